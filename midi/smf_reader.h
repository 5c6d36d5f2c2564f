// Reading one input file into the finished, sample-timed event array:
// Standard MIDI Files here, Recomposer songs and tracker modules through
// their own readers, and the light title scan the play list uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/playlist_expand.h"  // is_module_file_name
#include "midi/event.h"

struct Player;
class URL;

// Reads the file behind `url` (named `file_name`) and finishes it.  The
// array ends with one ME_EOT; empty when the file could not be read (the
// reason has been reported).  `count` (events, ME_EOT included) and
// `total_samples` may be null.
std::vector<MidiEvent> read_midi_file(Player& player, URL* url, const char* file_name,
                                      int32_t* count = nullptr, int32_t* total_samples = nullptr);

// Fills the file's MidiFileInfo (format, tracks, maker_id, sequence_name,
// first_text, karaoke_title) from as little of the file as it needs, and
// returns its title (none for format 2, damaged or blank-titled files).
std::optional<std::string> scan_midi_title(Player& player, const char* file_name);
// The same scan over an open stream (positioned at the start of the file).
std::optional<std::string> scan_midi_stream(Player& player, URL* url, const char* file_name);

// A variable-length quantity: the value, -1 at the end of the data, -2 for a
// quantity longer than four bytes (each reported with `file_name`).
int32_t read_variable_length(Player& player, URL* url, const char* file_name);

// The trimming of names and texts: leading blanks, tabs and line ends go;
// tabs and line ends become blanks; runs of blanks become one; one trailing
// blank goes.
std::string trim_text(const char* text, size_t length);

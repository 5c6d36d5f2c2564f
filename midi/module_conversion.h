// Tracker modules (MOD, S3M, XM, IT and the other libmikmod formats) turned
// into events.  Called by read_midi_file for module file names.
#pragma once

#include <optional>
#include <string>

struct Player;
class URL;

// 0 when the module was loaded and converted into the event list (*division
// is the time base of its events); -1 when it is not a module the loaders
// recognise, -2 when a loader took it but could not read it (said in a
// message); the caller then reads the file as a MIDI file.
int convert_module(Player& player, URL* url, const char* file_name, int* division);
// The module's own title, or none when it cannot be loaded.
std::optional<std::string> module_title(Player& player, URL* url, const char* file_name);

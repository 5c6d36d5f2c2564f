// Recomposer song files: RCP and R36 ("RCM-PC98V2.0(C)COME ON MUSIC", 4-byte
// records) and G18 and G36 ("COME ON MUSIC RECOMPOSER RCP3.0", 6-byte
// records).  Called by read_midi_file after begin_event_list with the stream
// just after the four bytes "RCM-" or "COME" (after a MacBinary header when
// there is one); fills the event list like a format-1 MIDI file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Player;
class URL;

// 0 on success (the event list holds the song; *division is its time base),
// -1 when the header cannot be read or is not a Recomposer header (reported).
// `magic` holds the four bytes the caller read.  A damaged track ends the
// reading but keeps what was read (still 0).
int read_recomposer_file(Player& player, URL* url, const uint8_t magic[4], const char* file_name,
                         int* division);

// The file kind (FILE_TYPE_RCP, _R36, _G18, _G36) of a file with 4-byte or
// 6-byte records: the name ending (".r36", ".g18", any case, optionally
// followed by one compression suffix) tells the kinds of a format apart.
int recomposer_file_kind(bool six_byte_records, const char* file_name);

// Expands an exclusive template into the bytes of a system-exclusive message
// after 0xF0: 0x80 becomes `first`, 0x81 `second`, 0x82 `channel`; 0x83
// restarts the running sum and 0x84 writes the checksum (128 minus the low
// seven bits of the sum, kept to seven bits); 0xF7 ends the message.  The
// result always ends with 0xF7 (appended after 1024 bytes or at the end of
// the template).
std::vector<uint8_t> expand_rcp_exclusive(const uint8_t* pattern, size_t length, int first,
                                          int second, int channel);

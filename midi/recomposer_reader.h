// Recomposer song files ("RCM-PC98V2.0(C)COME ON MUSIC", "COME ON MUSIC
// RECOMPOSER RCP3.0").  Called by read_midi_file after begin_event_list with
// the stream just after the four bytes "RCM-" or "COME" (after a MacBinary
// header when there is one); fills the event list.
#pragma once

#include <cstdint>

struct Player;
class URL;

// 0 on success (the event list holds the song; *division is its time base),
// -1 on failure (reported).
int read_recomposer_file(Player& player, URL* url, const char* file_name, int* division);

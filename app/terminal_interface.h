// The terminal interface (letter T, Linux only): a status line updated in
// place (song, time played / total, voices, volume) and single keys while a
// song plays: space pause, left/right seek 5 s, n next, p previous, +/-
// volume, q quit.  The keys are read raw through termios when standard input
// is a terminal; the terminal's settings come back on every way out (the end
// of the list, q, Ctrl-C, SIGTERM, a fatal error).
#pragma once

#include <memory>

#include "base/control.h"

struct Player;

// True where the terminal interface is built (Linux).
bool terminal_interface_built();

// The terminal interface of `player`, or null where it is not built.
std::unique_ptr<ControlInterface> make_terminal_interface(Player& player);

// True when standard output is a terminal (the terminal interface is then
// the default).
bool standard_output_is_terminal();

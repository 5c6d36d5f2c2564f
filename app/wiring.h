// The start-up wiring: the one place where the units are connected.  It
// builds the objects through which a lower unit reaches the units above it
// (see HACKING.md, "The wiring") and puts them into the player.
#pragma once

struct Player;

// Builds every piece from the player and connects it (all at once, so that
// no piece can be missing later at its first use).  A second call changes
// nothing.  init_drivers calls it; tests that
// put doubles in place call it first and then replace the piece they fake.
void connect_player(Player& player);

// The configuration file language: "bank", "drumset", program lines,
// "source", "dir", "map", "soundfont", "font", "altassign", "opt" and the
// extension statements fill the tone banks, drum sets, instrument maps,
// SoundFont list, search path and options.
#pragma once

struct Player;

// load_config results.
enum {
  CONFIG_OK = 0,
  CONFIG_ERRORS = 1,        // errors counted, or the file could not be opened or read
  CONFIG_SOURCE_LOOP = 2,   // "source" nesting deeper than 50; passes up at once
  CONFIG_EXIT_SUCCESS = 3,  // "opt -h" printed the help; passes up at once, the run ends with 0
};

// The deepest "source" nesting that is still read.
inline constexpr int CONFIG_MAX_NESTING = 50;
// Errors after which a file is given up.
inline constexpr int CONFIG_MAX_ERRORS = 10;

// Reads a configuration file found through the search path (is_text 0), or a
// configuration text given with -x (is_text 1, named "(configuration)" in
// messages).  Names in a configuration never open a command pipe.
int load_config(Player& p, const char* name_or_text, int is_text);

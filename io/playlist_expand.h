// Play-list expansion: the names the user gives (arguments, dropped files,
// play-list entries) become a flat list of playable names.  Play-list files
// (".m3u", ".m3u8", ".pls", ".asx", or any name after an at sign) are
// replaced by their entries, relative ones taken from the list's own
// folder; folders by their songs (depth first, in name order); archives by
// archive '#' member names.  Command pipes are never opened from play
// lists, folders or archives; a pipe name the user typed passes through.
//
// Work is bounded by what was read, not by how often it is named: within
// the expansion of one name the user gave, each play list and each folder
// (by its real path) is expanded once, and the whole result holds at most
// PLAYLIST_MAX_NAMES names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Player;

// Nesting of play lists (and of folders) beyond which expansion stops; for
// play lists with the error "Probable loop in playlist files", once.
inline constexpr int PLAYLIST_MAX_DEPTH = 16;

// Names one expansion gives at most (about 100 MB of names; several times
// the largest MIDI collections).  The rest is dropped with the error
// "Too many names to play: only the first 1000000 are kept".
inline constexpr size_t PLAYLIST_MAX_NAMES = 1000000;

// Longest play-list line taken as a name; no system has longer paths.
// Longer lines are skipped with a warning.
inline constexpr size_t PLAYLIST_MAX_LINE = 65535;

// The expanded names, in order.  Archives that cannot be opened are
// reported by report_archive_error (reporting is on while this runs).
std::vector<std::string> expand_names(Player& player, const std::vector<std::string>& names);

// True when `name` is longer than `extension` and ends with it (letters
// without regard to case); with `allow_compression` also when the extension
// is followed at the end by one of ".gz", ".bz2", ".Z", ".zip", ".lha",
// ".lzh", ".shn".
bool has_suffix(const char* name, const char* extension, bool allow_compression);

// True for the tracker-module name endings (".mod", ".xm" ..., optionally
// followed by one compression suffix), compared without regard to case.
bool is_module_file_name(const char* name);

// The order songs of a folder play in, the same on every system: letters
// without regard to case, runs of digits by their value ("track2" before
// "track10"), and names equal in that way by their bytes.  True when `a`
// comes before `b`.
bool song_name_less(const std::string& a, const std::string& b);

// Play-list expansion: the names the user gives (arguments, dropped files,
// play-list entries) become a flat list of playable names.  Play-list files
// (".m3u", ".pls", ".asx", or any name after an at sign) are replaced by
// their lines, folders by their entries (depth first), archives by
// archive '#' member names.  Command pipes are never opened from play
// lists, folders or archives; a pipe name the user typed passes through.
#pragma once

#include <string>
#include <vector>

struct Player;

// Nesting of play lists (and of folders) beyond which expansion stops; for
// play lists with the error "Probable loop in playlist files", once.
inline constexpr int PLAYLIST_MAX_DEPTH = 16;

// The expanded names, in order.  Archives that cannot be opened are
// reported by report_archive_error (reporting is on while this runs).
std::vector<std::string> expand_names(Player& player, const std::vector<std::string>& names);

// True when `name` is longer than `extension` and ends with it (letters
// without regard to case); with `allow_compression` also when the extension
// is followed at the end by one of ".gz", ".bz2", ".Z", ".zip", ".lha",
// ".lzh", ".shn".
bool has_suffix(const char* name, const char* extension, bool allow_compression);

// The texts of the console and the document window as their edit controls
// take them: line breaks as CR LF, control characters made visible.  Plain
// logic; the windows only put the results into their edits.
#pragma once

#include <cstddef>
#include <string>

struct Player;

// One message for the console log: every "\n" becomes CR LF; the rest is
// dropped once more than CONSOLE_TEXT_LIMIT - 2 characters were made (so
// the result fits the console's 512-byte line).
inline constexpr size_t CONSOLE_TEXT_LIMIT = 511;
std::string console_text(const std::string& text);

// A document as the document window shows it, at most DOCUMENT_TEXT_LIMIT
// characters (the conversion stops before an item that would not fit):
// - CR, LF and the pair CR LF each end a line, given as CR LF; a line
//   break at the very end is dropped, so a text never ends in an empty line;
// - control characters other than TAB as '^' and a letter (1 is "^A",
//   0 "^@", 31 "^_"), bytes of 128 and above unchanged;
// - with `shift_jis` (the Japanese interface) the result is then converted
//   to Shift_JIS, its Japanese code detected.
inline constexpr size_t DOCUMENT_TEXT_LIMIT = 65535;
std::string document_text(const Player& player, const std::string& data, bool shift_jis);

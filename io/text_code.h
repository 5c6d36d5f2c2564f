// Japanese text code conversion.
//
// Texts from songs (titles, lyrics, comments) are often Japanese, in
// Shift_JIS, EUC-JP or ISO-2022-JP (JIS).  Before a text is shown it passes
// through code_convert, which turns it into the display code chosen with -t
// ("SJIS" by default), or into plain ASCII, detecting the code of the input
// by itself.  MIME encoded words ("=?charset?B?...?=", "?Q?") are decoded
// first.  Half-width katakana become their full-width JIS X 0208 forms (a
// following voiced or semi-voiced mark merged in where a combined character
// exists), except with the K codes ("SJISK", "EUCK", "JISK"), which keep
// them half-width.
#pragma once

#include <cstddef>
#include <string>

struct Player;

// Passed as the output code: the K form of the -t code.
inline constexpr const char TEXT_CODE_K_FORM[] = "*K";

// Converts the zero-terminated `text` into `out` (at most `size` - 1 bytes,
// always terminated when `size` > 0; whole characters only, and JIS output
// always returns to ASCII).  `in_code`: "SJIS"/"sjis" reads Shift_JIS,
// "EUC"/"euc"/"ujis"/"JIS"/"jis" the EUC/JIS reader, null detects it.
// `out_code`: null uses the -t setting, TEXT_CODE_K_FORM its K form; any
// other code ("nocnv" and "ascii" in any letter case, "SJIS", "EUC", "JIS",
// the K codes) overrides the setting.  A pure printable-ASCII text is copied
// unchanged.  Callers give 6 x strlen(text) + 7 bytes to be sure of room.
void code_convert(const Player& player, const char* text, char* out, size_t size,
                  const char* in_code, const char* out_code);

// `length` bytes of a song's text (up to the first zero byte) in the -t
// code, with room for everything the conversion can produce.
std::string convert_output_text(const Player& player, const char* text, size_t length);

// The -t setting resolved to the plain output code ("SJIS", "EUC", "JIS",
// "ASCII" or "NOCNV"), or its K form ("SJISK", "EUCK", "JISK"; "ASCII" and
// "NOCNV" stay).
const char* resolve_output_text_code(const std::string& setting, bool k_form);

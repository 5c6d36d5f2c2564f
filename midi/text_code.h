// Texts from a song (lyrics, names, display texts) are shown in the output
// text code of -t.  The Japanese code converters belong to the stream layer;
// until they are in, texts pass through unchanged here.
#pragma once

#include <cstddef>
#include <string>

struct Player;

// The text converted to the output text code (at most 6 x length bytes).
std::string convert_output_text(const Player& player, const char* text, size_t length);

// The program's version string and banner.
#pragma once

#include <cstdio>

inline constexpr const char* SONDREL_VERSION = "0.1.0";

// The banner printed when the program is started without arguments.
void print_version_banner(FILE* out);

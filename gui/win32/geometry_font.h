// The font of a window's geometry record (the list and document windows):
// made from the record, and chosen by the user into it.
#pragma once

#include <windows.h>

#include "gui/settings_store.h"

// Face, height (the characters' own) and width from the record, fixed
// pitch (bit 0) and italic (bit 1) from its flags; null when it cannot be
// made.  The caller owns the font.
HFONT create_geometry_font(const WindowGeometry& g);

// "Choose Font" over the screen fonts, starting from the record's font; the
// face, height and width chosen go into the record.  False when cancelled.
bool choose_geometry_font(HWND owner, WindowGeometry& g);

/*
 * Builds a GDI font from a window's geometry record and lets the user pick another in the common
 * font dialog, which starts from the same values.
 */
#include "gui/win32/geometry_font.h"

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

BYTE pitch_of(const WindowGeometry& g) {
  return static_cast<BYTE>((g.fontFlags & 1) ? FIXED_PITCH : VARIABLE_PITCH);
}

}  // namespace

// A negative height asks GDI for character height, not cell height. The caller owns the font and
// must release it with DeleteObject.
HFONT create_geometry_font(const WindowGeometry& g) {
  return CreateFontA(-std::abs(g.fontHeight), g.fontWidth, 0, 0, FW_NORMAL,
                     (g.fontFlags & 2) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     static_cast<BYTE>(pitch_of(g) | FF_DONTCARE), g.fontName.c_str());
}

bool choose_geometry_font(HWND owner, WindowGeometry& g) {
  LOGFONTA font{};
  font.lfHeight = -std::abs(g.fontHeight);
  font.lfWidth = g.fontWidth;
  font.lfWeight = FW_NORMAL;
  font.lfItalic = (g.fontFlags & 2) ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = pitch_of(g);
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", g.fontName.c_str());
  CHOOSEFONTA c{};
  c.lStructSize = sizeof c;
  c.hwndOwner = owner;
  c.lpLogFont = &font;
  c.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
  // Cancel or a dialog error leaves the record untouched.
  if (!ChooseFontA(&c)) return false;
  g.fontName = std::string(font.lfFaceName).substr(0, 31);
  // Drops the sign that marks character height, so -16 is stored as 16.
  g.fontHeight = std::abs(static_cast<int>(font.lfHeight));
  g.fontWidth = static_cast<int>(font.lfWidth);
  return true;
}

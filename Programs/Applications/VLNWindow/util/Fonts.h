// Text drawing of the window module's generated pictures. The module's fonts are named as the
// pictures' design names them; a font map of the module's own maps those names onto the
// installed metric-compatible families (fontconfig rules of this file):
//   "MS UI Gothic", "ＭＳ Ｐゴシック"  -> IPAPGothic
//   "ＭＳ ゴシック"                  -> IPAGothic
//   "ＭＳ 明朝"                      -> IPAMincho
#pragma once

#include <string>

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace vlnwindow {

// The module's font map (made once, on the GUI thread; kept for the life of the process).
PangoFontMap* ModuleFontMap();

// A layout for cr in the module's font map, with the family (UTF-8) at a cell height of
// cellHeight pixels (ascent plus descent, as a font height of a positive LOGFONT value
// means), without antialiasing, so drawn text has exactly the source colour. The caller
// releases it with g_object_unref.
PangoLayout* CreateModuleLayout(cairo_t* cr, const std::string& family, int cellHeight);

}  // namespace vlnwindow

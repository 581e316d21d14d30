/*
 * Builds Pango layouts whose text keeps the look of the design's fonts on the installed ones. One
 * font map is made on first use with a fontconfig configuration of its own, which holds the
 * system's fonts plus the alias rules. Each layout then gets a fresh context from that map, with
 * antialiasing off and full hinting, and a font size worked out from the font's own metrics so
 * that it fits the wanted cell height.
 */
#include "Programs/Applications/VLNWindow/util/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace vlnwindow {
namespace {

// Assigning rules: the names of the design become the installed families.
constexpr char kAliasRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family" qual="any"><string>MS UI Gothic</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAPGothic</string></edit>
  </match>
  <match target="pattern">
    <test name="family" qual="any"><string>ＭＳ Ｐゴシック</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAPGothic</string></edit>
  </match>
  <match target="pattern">
    <test name="family" qual="any"><string>ＭＳ ゴシック</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAGothic</string></edit>
  </match>
  <match target="pattern">
    <test name="family" qual="any"><string>ＭＳ 明朝</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAMincho</string></edit>
  </match>
</fontconfig>
)";

PangoFontMap* MakeFontMap() {
    // The alias rules need a FreeType map, since only that kind takes a fontconfig configuration.
    // Where cairo cannot make one, its default map is used, without the rules unless it is a
    // fontconfig map too.
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) map = pango_cairo_font_map_new();
    if (map && PANGO_IS_FC_FONT_MAP(map)) {
        // This loads a separate configuration and does not make it the current one, so the aliases
        // do not change other text in the process.
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (config) {
            FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliasRules),
                                           FcTrue);
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
            FcConfigDestroy(config);  // the font map holds its own reference
        }
    }
    return map;
}

}  // namespace

PangoFontMap* ModuleFontMap() {
    static PangoFontMap* map = MakeFontMap();
    return map;
}

PangoLayout* CreateModuleLayout(cairo_t* cr, const std::string& family, int cellHeight) {
    PangoContext* context = pango_font_map_create_context(ModuleFontMap());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // The options set above win over those the update derives from the surface of cr, so the order
    // of the two calls does not matter. Without cr the context keeps its default resolution and
    // transformation.
    if (cr) pango_cairo_update_context(cr, context);

    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family.c_str());
    if (cellHeight < 1) cellHeight = 1;
    // First at an em of the cell height, then scaled so ascent plus descent fill the cell.
    pango_font_description_set_absolute_size(desc, cellHeight * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, desc, nullptr);
    if (metrics) {
        const int extent = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
        if (extent > 0) {
            // The extent is in Pango units, measured at an em of cellHeight. For a cell of 16 and
            // an extent of 20480 (20 pixels), em is 16 * 16 * 1024 / 20480 = 12.8 pixels. An
            // extent of 0 would divide by zero, so the first size then stays.
            const double em = static_cast<double>(cellHeight) * cellHeight * PANGO_SCALE / extent;
            pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
        }
        pango_font_metrics_unref(metrics);
    }
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // The layout holds its own reference to the context and its own copy of the description, so
    // both can be released here.
    g_object_unref(context);
    return layout;
}

}  // namespace vlnwindow

/*
 * Sets up fonts, palette, logos and symbols from the staged tree and generated data, then hands
 * them to the picture manager.
 */
#include "bench/sample_scene.h"

#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/text/codepage.h"

namespace vlnbench {

// The manager is given pointers to styles and logos; both are declared before it, so they are
// destroyed after it.
SampleScene::SampleScene() : manager(1280, 1024, &styles) {
    const std::string root = VLN_STAGE_DIR;
    gdi::SetFontConfigFile(root + "/Fonts/fonts.conf");
    std::vector<vlnmap::ColorRef> colours;
    int count = 0;
    vlnmap::ReadPaletteFile(text::Utf8ToUtf16(root + "/Palettes/標準.plx"), &colours, &count);
    data = vln::mapgen::GenerateSampleData();
    logos.LoadLogoTable(data.logo_table_bytes.data(), data.logo_table_bytes.size(), nullptr);
    vlnmap::CopyMapColours(colours, &palette);
    vlnmap::CopyLogoColours(logos.Colours().data(), logos.Colours().size(), &palette);
    manager.SetPalette(palette);
    manager.SetLogoTable(&logos);
    manager.SetSymbolSheet(vlnmap::LoadSymbolSheet(root + "/Resources/VLNMap/MapSymbols.bmp"));
}

}  // namespace vlnbench

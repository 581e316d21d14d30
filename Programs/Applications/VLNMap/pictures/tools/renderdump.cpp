// Debugging aid: builds the map pictures around the sample region's centre from the sample
// data and writes them as PNG files, one per ScaleID and Magnify.
//   vlnmap_renderdump <install folder> <output folder> [palette file name]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Programs/Applications/VLNMap/canvas/Palette.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/pictures/MapPictures.h"
#include "platform/gdi/font.h"
#include "platform/text/codepage.h"
#include "tools/mapgen/SampleData.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <install folder> <output folder> [palette]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1], out = argv[2];
    // A palette named on the command line is looked up in the same Palettes folder as the default.
    const std::string paletteName = argc > 3 ? argv[3] : "標準.plx";
    // Set before the first picture is built, so that text is drawn with the fonts of the install
    // folder.
    gdi::SetFontConfigFile(root + "/Fonts/fonts.conf");
    std::vector<vlnmap::ColorRef> colours;
    int count = 0;
    if (vlnmap::ReadPaletteFile(text::Utf8ToUtf16(root + "/Palettes/" + paletteName), &colours,
                                &count) != vlnmap::kPaletteOk) {
        std::fprintf(stderr, "no palette\n");
        return 1;
    }
    const vln::mapgen::SampleData data = vln::mapgen::GenerateSampleData();
    vlnmap::CLogoTable logos;
    logos.LoadLogoTable(data.logo_table_bytes.data(), data.logo_table_bytes.size(), nullptr);
    vlnmap::Palette palette{};
    // Map and logo colours go into the same palette, and both must be in place before SetPalette
    // hands it to the manager.
    vlnmap::CopyMapColours(colours, &palette);
    vlnmap::CopyLogoColours(logos.Colours().data(), logos.Colours().size(), &palette);
    vlnmap::MapStyleTables styles;
    // Declared after styles and logos, whose addresses it is given, so it is destroyed before
    // them.
    vlnmap::CMapPictureManager manager(1280, 1024, &styles);
    manager.SetPalette(palette);
    manager.SetLogoTable(&logos);
    manager.SetSymbolSheet(vlnmap::LoadSymbolSheet(root + "/Resources/VLNMap/MapSymbols.bmp"));
    for (int s = 0; s <= 12; ++s) {
        // The unit list holds about as many units as cover the desktop: store one ScaleID's.
        manager.ClearUnits();
        // Scales 0 and 3 are drawn from the units of the next scale, 1 and 4; the other scales use
        // their own.
        const int32_t ds = s == 0 || s == 3 ? s + 1 : s;
        // The reach grows with the unit size: ds 5 gives 3 << 5 = 96 position units to either side
        // of the centre, edges included.
        const int32_t near = 3 << ds;
        // Tiles are addressed in steps of 900 in longitude and 600 in latitude, so the centre is
        // divided down to compare with them.
        const int32_t px = s <= 2 ? data.city_area.west + 16 : data.centre_longitude / 900;
        const int32_t py = s <= 2 ? data.city_area.south + 16 : data.centre_latitude / 600;
        for (const auto& tile : data.tiles)
            if (tile.address.scaleId == ds && std::abs(tile.lon_units - px) <= near &&
                std::abs(tile.lat_units - py) <= near)
                manager.StoreDataUnit({tile.lon_units, tile.lat_units, ds}, tile.wire);
        for (int d = 1; d <= 2; ++d) {
            // The detailed scales exist only over the city area.
            const int32_t cx = s <= 2 ? data.city_area.west + 16 : data.centre_longitude / 900;
            const int32_t cy = s <= 2 ? data.city_area.south + 16 : data.centre_latitude / 600;
            const int32_t e = 1 << s;
            // The key must name a picture corner, so the offset from the origin is cut to a
            // multiple of e. At scale 5 an offset of 100 becomes 100 / 32 * 32 = 96.
            const vlnmap::MapPictureKey pk{
                (cx - vlnmap::kOriginLonUnits) / e * e + vlnmap::kOriginLonUnits,
                (cy - vlnmap::kOriginLatUnits) / e * e + vlnmap::kOriginLatUnits, s, 0, 0, d};
            manager.BuildPicture(pk);
            // The picture is built a second time, and the result of this call is the one printed
            // below.
            const int r = manager.BuildPicture(pk);
            std::shared_ptr<const vlnmap::MapPicture> picture;
            // Without a picture the key and the city bounds are printed, which shows whether the
            // key fell outside the city area; the loop then goes on to the next one.
            if (manager.GetPicture(pk, &picture) != 0) {
                std::printf("scale %d magnify %d: %d (picture %d,%d; city %d,%d-%d,%d)\n", s, d, r,
                            pk.lonUnits, pk.latUnits, data.city_area.west, data.city_area.south,
                            data.city_area.east, data.city_area.north);
                continue;
            }
            // Scale 5 at magnify 2 gives scale5_m2.png, so no two pictures of a run share a file.
            const std::string path = out + "/scale" + std::to_string(s) + "_m" + std::to_string(d) + ".png";
            gdi::SavePng24(path, picture->Bits().data(), vlnmap::MapPicture::kWidth,
                           vlnmap::MapPicture::kHeight, vlnmap::MapPicture::kStride, true);
            std::printf("%s: %d\n", path.c_str(), r);
        }
    }
    return 0;
}

// The sample region as the benchmarks draw it: the generated data, the standard palette with
// the logo colours, the logo table and the symbol sheet of the staged tree, and a picture
// manager over them.
#pragma once

#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/pictures/MapPictures.h"
#include "tools/mapgen/SampleData.h"

namespace vlnbench {

struct SampleScene {
    SampleScene();
    vlnmap::MapStyleTables styles;
    vlnmap::Palette palette{};
    vln::mapgen::SampleData data;
    vlnmap::CLogoTable logos;
    vlnmap::CMapPictureManager manager;
};

}  // namespace vlnbench

#include "Programs/Applications/VLNGps/engine/GpsIconLayer.h"

#include "core/Utility.h"

namespace vlngps {

using maplayericon::CIconLayerItem;
using maplayericon::ReadProperty;
using maplayericon::ValueI4;

void CGpsIconLayer::Create(IDispatch* item) {
    int32_t longitude = 0, latitude = 0;
    com::Variant v;
    if (!ReadProperty(item, u"Longitude", &v) || !ValueI4(v, &longitude)) longitude = 0;
    if (!ReadProperty(item, u"Latitude", &v) || !ValueI4(v, &latitude)) latitude = 0;
    MoveTo(longitude, latitude);
}

void CGpsIconLayer::MoveTo(int32_t longitude, int32_t latitude) {
    if (items_.size() == 1 && items_[0].second.iconId >= 0) {
        CIconLayerItem& mark = items_[0].second;
        if (mark.position.Longitude == longitude && mark.position.Latitude == latitude) return;
        CIconLayerItem moved = mark;
        moved.position = {longitude, latitude};
        items_.clear();
        items_.emplace_back(0, moved);
        return;
    }
    items_.clear();
    std::string folder;
    if (!core::GetPluginsFolder("Gps", &folder, false)) return;
    int32_t id = -1;
    if (AddIcon(folder + "/" + kPositionMarkFile, &id) != 0 || id < 0) return;
    CIconLayerItem mark;
    mark.position = {longitude, latitude};
    mark.HotSpotX = kPositionMarkHotSpotX;
    mark.HotSpotY = kPositionMarkHotSpotY;
    mark.iconId = id;
    items_.emplace_back(0, mark);
}

}  // namespace vlngps

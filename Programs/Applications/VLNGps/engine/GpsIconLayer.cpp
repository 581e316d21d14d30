/*
 * Keeps the GPS picture marks in their layers' item lists. A Create call reads coordinates from a
 * script item, with 0 for a value it cannot read, and passes them to MoveTo or Place. These load
 * pictures only while the layer lacks its full set of marks; after that they replace an item with
 * a copy at the new position, which keeps the icon id and hot spot.
 */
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
    // One item with a valid icon id means the picture is already loaded, so only the position has
    // to change. In any other state the list is rebuilt from the picture file.
    if (items_.size() == 1 && items_[0].second.iconId >= 0) {
        CIconLayerItem& mark = items_[0].second;
        if (mark.position.Longitude == longitude && mark.position.Latitude == latitude) return;
        // The copy has to be made before the clear, because mark refers to an element of items_
        // that the clear destroys.
        CIconLayerItem moved = mark;
        moved.position = {longitude, latitude};
        items_.clear();
        items_.emplace_back(0, moved);
        return;
    }
    items_.clear();
    std::string folder;
    // Returning here or after a failed AddIcon leaves the list empty, so the next MoveTo tries to
    // load the picture again.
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

void CGpsLogDivLayer::Create(IDispatch* item) {
    int32_t values[4] = {0, 0, 0, 0};
    const char16_t* names[4] = {u"StartLon", u"StartLat", u"GoalLon", u"GoalLat"};
    for (int i = 0; i < 4; ++i) {
        com::Variant v;
        if (!ReadProperty(item, names[i], &v) || !ValueI4(v, &values[i])) values[i] = 0;
    }
    Place(values[0], values[1], values[2], values[3]);
}

void CGpsLogDivLayer::Place(int32_t startLongitude, int32_t startLatitude,
                            int32_t goalLongitude, int32_t goalLatitude) {
    const maplayericon::MapCoordinate at[2] = {{startLongitude, startLatitude},
                                               {goalLongitude, goalLatitude}};
    if (items_.size() == 2 && items_[0].second.iconId >= 0 && items_[1].second.iconId >= 0) {
        // Each arrow moves only when its position changed (removed and added again).
        for (int i = 0; i < 2; ++i) {
            auto& arrow = items_[static_cast<size_t>(i)];
            if (arrow.second.position.Longitude == at[i].Longitude &&
                arrow.second.position.Latitude == at[i].Latitude)
                continue;
            Item moved = arrow;
            moved.second.position = at[i];
            // Erasing and inserting at the same index keeps the start arrow at 0 and the goal
            // arrow at 1, the order in which at[] is compared on the next call.
            items_.erase(items_.begin() + i);
            items_.insert(items_.begin() + i, moved);
        }
        return;
    }
    items_.clear();
    std::string folder;
    if (!core::GetPluginsFolder("Gps", &folder, false)) return;
    const char* files[2] = {kStartArrowFile, kGoalArrowFile};
    int32_t ids[2] = {-1, -1};
    // Both pictures must load before the first arrow is added. If one fails the list stays empty,
    // and the next Place starts again from the files.
    for (int i = 0; i < 2; ++i)
        if (AddIcon(folder + "/" + files[i], &ids[i]) != 0 || ids[i] < 0) return;
    for (int i = 0; i < 2; ++i) {
        CIconLayerItem arrow;
        arrow.position = at[i];
        arrow.HotSpotX = kArrowHotSpotX;
        arrow.HotSpotY = kArrowHotSpotY;
        arrow.iconId = ids[i];
        items_.emplace_back(i, arrow);
    }
}

}  // namespace vlngps

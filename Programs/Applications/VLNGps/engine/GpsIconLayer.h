// The position layer: one mark, "posMark.gif" of the GPS image folder (Plugins/Gps of the
// install folder) with its hot spot at (20, 38), at the receiver's position. Create(item)
// reads the item's Longitude and Latitude and moves the mark there (loading the picture the
// first time); a missing picture leaves the layer empty.
#pragma once

#include <cstdint>
#include <string>

#include "Programs/Applications/MapLayerIcon/MapLayerIcon.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlngps {

inline constexpr char kPositionMarkFile[] = "posMark.gif";
inline constexpr int32_t kPositionMarkHotSpotX = 20;
inline constexpr int32_t kPositionMarkHotSpotY = 38;

class CGpsIconLayer : public maplayericon::CMapLayerIconSTDImpl {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerLayer(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

    // The mark at the item's position.
    void Create(IDispatch* item) override;
    void LoadItems(IDispatch* item) override { Create(item); }
    // Moves the mark to the position (the same work as Create, without an item).
    void MoveTo(int32_t longitude, int32_t latitude);

protected:
    CGpsIconLayer() = default;
    ~CGpsIconLayer() override = default;
    template <class, class>
    friend class com::Object;
};

// The division arrows: "Gps_SeparateArrowBlue_N.gif" at the start and
// "Gps_SeparateArrowRed_N.gif" at the goal, hot spot (16, 9), from the GPS image folder.
// Create(item) reads StartLon, StartLat, GoalLon and GoalLat; a missing picture shows no arrow.
inline constexpr char kStartArrowFile[] = "Gps_SeparateArrowBlue_N.gif";
inline constexpr char kGoalArrowFile[] = "Gps_SeparateArrowRed_N.gif";
inline constexpr int32_t kArrowHotSpotX = 16;
inline constexpr int32_t kArrowHotSpotY = 9;

class CGpsLogDivLayer : public maplayericon::CMapLayerIconSTDImpl {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerLayer(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    void Create(IDispatch* item) override;
    void LoadItems(IDispatch* item) override { Create(item); }
    void Place(int32_t startLongitude, int32_t startLatitude, int32_t goalLongitude,
               int32_t goalLatitude);

protected:
    CGpsLogDivLayer() = default;
    ~CGpsLogDivLayer() override = default;
    template <class, class>
    friend class com::Object;
};

}  // namespace vlngps

// The layer interfaces through which other modules draw on the map. A module that shows
// something on the map (search results, bookmarks, positions, routes, measurements) hands the
// map an object with one of these interfaces; the map calls its Draw at every paint (screen
// layers, on the GUI thread) or while it builds map pictures (route layers, on the request
// thread, and on the GUI thread when printing). Modules are built separately, so the
// identifiers, the slot order and the layout of LayerDrawInfo never change.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/com/ptr.h"
#include "platform/gdi/types.h"  // HDC, the device context a layer draws into

// The drawing record, passed by address. The ratio fields relate a layer's own pixel sizes (icon
// sizes, line widths, font heights) to the device: a layer scales a length l as
// l * multiplier / divisor, and draws one to one when both multipliers equal their divisors.
struct LayerDrawInfo {
    // 1 when the layer being drawn is its storage's active entry and also the last entry, else 0.
    // Readers test only the low 16 bits.
    int32_t flag;
    int32_t xMultiplier;
    int32_t xDivisor;
    int32_t yMultiplier;
    int32_t yDivisor;
};
static_assert(sizeof(LayerDrawInfo) == 20, "LayerDrawInfo is five 32-bit integers");

// Whether the record marks the active, topmost layer.
inline bool IsActiveLayer(const LayerDrawInfo& info) { return (info.flag & 0xFFFF) != 0; }

// {C1241520-0A0D-40BA-AF5C-09D66B2DED4B}
inline constexpr IID IID_IMapLayer = {
    0xC1241520, 0x0A0D, 0x40BA, {0xAF, 0x5C, 0x09, 0xD6, 0x6B, 0x2D, 0xED, 0x4B}};
// {AFB23FFB-9481-4A69-97C9-82FDBA1F6AA0}
inline constexpr IID IID_IRouteLayer = {
    0xAFB23FFB, 0x9481, 0x4A69, {0x97, 0xC9, 0x82, 0xFD, 0xBA, 0x1F, 0x6A, 0xA0}};

// A layer drawn by a map view on the GUI thread. view is the map view being painted or the print
// view; the layer asks it by name for pixels (GetViewPoint), positions (GetMapPoint) and its range
// (GetMapRange). The device context is already clipped to the view rectangle. The map ignores
// the result.
struct IMapLayer : IUnknown {
    virtual HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) = 0;

protected:
    ~IMapLayer() = default;
};

// A layer drawn into the map pictures while they are built. view is the picture's route view,
// which answers GetMapRange and GetViewPoint for the picture. Called on the request thread (and
// on the GUI thread when printing), so an implementation must be callable from both and count
// its references atomically.
struct IRouteLayer : IUnknown {
    virtual HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) = 0;

protected:
    ~IRouteLayer() = default;
};

namespace com {
template <>
struct InterfaceId<IMapLayer> {
    static constexpr const IID& value = IID_IMapLayer;
};
template <>
struct InterfaceId<IRouteLayer> {
    static constexpr const IID& value = IID_IRouteLayer;
};
}  // namespace com

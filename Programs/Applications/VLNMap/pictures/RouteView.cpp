/*
 * Tells route layers where the tile being drawn lies, and calls them to draw on it.
 * DrawRouteLayers first puts the tile's key, scaling and origin into the view, then hands the view
 * to the layers, which call back through IDispatch for the map range or for the pixel of a
 * position. The view's state sits behind one mutex, and the last tile set is the one that answers.
 */
#include "Programs/Applications/VLNMap/pictures/RouteView.h"

namespace vlnmap {
namespace {

using Row = core::DispatchEntry<CRoadRouteView>;

}  // namespace

HRESULT CRoadRouteView::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CRoadRouteView>* CRoadRouteView::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    using H = CRoadRouteView;
    // The DISPIDs follow the row order from 1000, so moving a row or inserting one before it
    // changes the numbers callers use. The table is static because its address is returned.
    static const Row kRows[] = {
        {&H::GetMapRange, nullptr, M, u"GetMapRange", 4},    // 1000
        {&H::GetViewPoint, nullptr, M, u"GetViewPoint", 4},  // 1001
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

void CRoadRouteView::SetTile(const DataKey& key, const ScalingRecord& scaling, int32_t x0,
                             int32_t y0) {
    std::lock_guard<std::mutex> lock(mutex_);
    key_ = key;
    scaling_ = scaling;
    x0_ = x0;
    y0_ = y0;
}

void CRoadRouteView::SetPrintRange(const MapRange& range) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing here resets this flag: from now on Range ignores the tile key, while ViewPoint goes
    // on using it.
    printRange_ = true;
    range_ = range;
}

MapRange CRoadRouteView::Range() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (printRange_) return range_;
    const int64_t e = key_.scaleId >= 0 ? (int64_t{1} << key_.scaleId) : 1;
    return {static_cast<int32_t>(int64_t{key_.x} * 900), static_cast<int32_t>(int64_t{key_.y} * 600),
            static_cast<int32_t>((key_.x + e) * 900), static_cast<int32_t>((key_.y + e) * 600)};
}

void CRoadRouteView::ViewPoint(int32_t lon, int32_t lat, int32_t* x, int32_t* y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t e = key_.scaleId >= 0 ? (int64_t{1} << key_.scaleId) : 1;
    // t and u are the tile's width and height in pixels. With t = 960 at ScaleID 5, a position 100
    // units east of the west edge lies 100 * 960 / 28800 = 3 pixels from x0_.
    const int64_t t = int64_t{scaling_.xMultiplier} * 320 / (scaling_.xDivisor ? scaling_.xDivisor : 1);
    const int64_t u = int64_t{scaling_.yMultiplier} * 240 / (scaling_.yDivisor ? scaling_.yDivisor : 1);
    const int64_t px = x0_ + (int64_t{lon} - int64_t{key_.x} * 900) * t / (e * 900);
    // Latitude grows northwards but y grows downwards, so the offset is taken from the tile's
    // bottom edge, y0_ + u.
    const int64_t py = y0_ + u - (int64_t{lat} - int64_t{key_.y} * 600) * u / (e * 600);
    // A layer may ask for a position far outside the tile; its pixel is held at the 32-bit limits
    // instead of wrapping round.
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    *x = clamp(px);
    *y = clamp(py);
}

HRESULT CRoadRouteView::GetMapRange(DISPPARAMS* p, VARIANT*) {
    const core::DispArgs args(p);
    // One call takes all four corners under a single lock, so they belong to the same tile. Index
    // 0 is the caller's first argument.
    const MapRange r = Range();
    args.WriteLong(0, r.west);
    args.WriteLong(1, r.south);
    args.WriteLong(2, r.east);
    args.WriteLong(3, r.north);
    return S_OK;
}

HRESULT CRoadRouteView::GetViewPoint(DISPPARAMS* p, VARIANT*) {
    const core::DispArgs args(p);
    int32_t x = 0, y = 0;
    ViewPoint(args.Long(0), args.Long(1), &x, &y);
    args.WriteLong(2, x);
    args.WriteLong(3, y);
    return S_OK;
}

bool HasRouteLayers(IRouteLayerStorage* storage) {
    if (storage == nullptr) return false;
    com::Ptr<IEnumRouteLayer> layers = com::QueryAs<IEnumRouteLayer>(storage);
    int32_t count = 0;
    return layers && SUCCEEDED(layers->GetCount(&count)) && count > 0;
}

void DrawRouteLayers(gdi::DeviceContext* dc, int32_t x0, int32_t y0, const DataKey& key,
                     const ScalingRecord& scaling, CRoadRouteView* view,
                     IRouteLayerStorage* storage) {
    if (dc == nullptr || view == nullptr || storage == nullptr) return;
    view->SetTile(key, scaling, x0, y0);
    int32_t active = -1;
    // -1 matches no index, so without an active entry every layer gets flag 0.
    if (FAILED(storage->GetActiveIndex(&active))) active = -1;
    com::Ptr<IEnumRouteLayer> layers = com::QueryAs<IEnumRouteLayer>(storage);
    if (!layers) return;
    int32_t count = 0;
    if (FAILED(layers->GetCount(&count))) return;
    gdi::ScopedDCHandle handle(dc);
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IUnknown> item;
        if (FAILED(layers->GetItem(i, item.Out())) || !item) continue;
        com::Ptr<IRouteLayer> layer = item.As<IRouteLayer>();
        if (!layer) continue;
        // Filled anew for each layer, so a change one layer makes to it does not reach the next.
        LayerDrawInfo info{0, scaling.sizeMultiplier, scaling.sizeDivisor, scaling.sizeMultiplier,
                           scaling.sizeDivisor};
        // Written as a 16-bit value into the first field.
        info.flag = static_cast<int16_t>((i == active && i == count - 1) ? 1 : 0);
        // The result is not looked at: a layer that fails does not keep the later ones from
        // drawing.
        layer->Draw(handle.get(), view->Dispatch(), &info);
    }
}

com::Ptr<CRoadRouteView> CreateRoadRouteView() {
    return com::Make<CRoadRouteView, com::MultiThreaded>();
}

}  // namespace vlnmap

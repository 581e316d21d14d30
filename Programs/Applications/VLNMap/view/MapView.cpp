/*
 * Shows the map on screen from ready-made pictures and exposes the view to scripts. DrawInto works
 * out which pictures cover the rect, has RequestPictures ask the request thread for those not yet
 * complete, then paints what is there and gray for the rest. Answers come back through
 * OnCompleteMap, which invalidates the owner window so that a later paint picks them up. The tile
 * table, the cached range and the in-progress flag are shared between these steps and pair
 * OnStartScreen with OnEndScreen. Land-name and scale answers count only while the centre is still
 * the one asked about.
 */
#include "Programs/Applications/VLNMap/view/MapView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Programs/Applications/VLNMap/reqthread/RequestDataThread.h"
#include "Programs/Applications/VLNMap/view/Ornaments.h"
#include "Programs/Applications/VLNMap/view/ViewDC.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "platform/ui/clipboard.h"

namespace vlnmap {

using core::DispArgs;
using core::SetResultI2;
using core::SetResultI4;

namespace {
constexpr int32_t M = core::kDispatchMethod;
constexpr int32_t P = core::kDispatchProperty;

bool SameKey(const MapPictureKey& a, const MapPictureKey& b) { return a == b; }

gdi::Rect ToRect(const PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

// The table is a function-local static, so the returned pointer stays valid, and the kDispatchEnd
// row closes it. The numbers in the row comments run on by position, with the rows of
// ViewScriptRows filling the gap between 1013 and 1021, so a row inserted in the middle shifts
// those after it.
const core::DispatchEntry<CMapView>* CMapView::GetDispatchEntries() {
    using V = CMapView;
    static const auto rows = core::JoinRows<V>(
        std::array<core::DispatchEntry<V>, 14>{{
            {&V::GetViewPoint, nullptr, M, u"GetViewPoint", 4},                     // 1000
            {&V::GetLongitude, &V::PutLongitude, P, u"Longitude"},                  // 1001
            {&V::GetLatitude, &V::PutLatitude, P, u"Latitude"},                     // 1002
            {&V::GetMapPoint, nullptr, M, u"GetMapPoint", 4},                       // 1003
            {&V::Draw, nullptr, M, u"Draw", 2},                                     // 1004
            {&V::GetScale, &V::PutScale, P, u"Scale"},                              // 1005
            {&V::GetRealScale, &V::PutRealScale, P, u"RealScale"},                  // 1006
            {&V::Advise, nullptr, M, u"Advise", 2},                                 // 1007
            {&V::UnAdvise, nullptr, M, u"UnAdvise", 1},                             // 1008
            {&V::SetOwnerWindow, nullptr, M, u"SetOwnerWindow", 1},                 // 1009
            {&V::GetMapRange, nullptr, M, u"GetMapRange", 4},                       // 1010
            {&V::SetViewRange, nullptr, M, u"SetViewRange", 1},                     // 1011
            {&V::GetImage, nullptr, M, u"GetImage"},                                // 1012
            {&V::Reload, nullptr, M, u"Reload"},                                    // 1013
        }},
        ViewScriptRows<V>(),
        std::array<core::DispatchEntry<V>, 4>{{
            {&V::GetLGage, &V::PutLGage, P, u"LGage"},                              // 1021
            {&V::GetCenterMark, &V::PutCenterMark, P, u"CenterMark"},               // 1022
            {&V::GetMagnify, &V::PutMagnify, P, u"Magnify"},                        // 1023
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        }});
    return rows.data();
}

// Requests are posted with this view's pointer, so they are cancelled before the view goes away
// and before the host forgets it.
CMapView::~CMapView() {
    if (host_) {
        if (CRequestDataThread* t = host_->RequestThread()) t->CancelView(this);
        host_->RemoveView(this);
    }
}

// A view magnify of 0 means "use the host's"; without a host it is 1. A value that IsValidMagnify
// refuses also becomes 1, so the geometry functions get a checked value.
int32_t CMapView::EffectiveMagnify() const {
    int32_t m = magnify_ != 0 ? magnify_ : (host_ ? host_->MapMagnify() : 1);
    return IsValidMagnify(m) ? m : 1;
}

ViewGeometry CMapView::Geometry(int32_t magnify) const {
    return {{longitude_, latitude_}, rect_, scaleId_, magnify};
}

// The owner is kept as a handle and looked up on each call, so a window that is not found simply
// gets no repaint.
void CMapView::InvalidateOwner(const PixelRect* rect) {
    if (IViewWindow* w = LookupViewWindow(owner_)) w->InvalidateRect(rect, false);
}

// ---- IMapView ----

HRESULT CMapView::Reset() {
    // Emptying the table makes late answers harmless, as OnCompleteMap ignores keys it does not
    // find.
    tiles_.clear();
    // Scale -1 in both corners differs from the corners of any range with a scale from 0 up, so
    // the next DrawInto sees a change and requests everything again.
    cached_.southWest.scaleId = -1;
    cached_.northEast.scaleId = -1;
    landLongitude_ = -1;
    landLatitude_ = -1;
    InvalidateOwner(nullptr);
    return S_OK;
}

// Converts with the magnify fixed by the last DrawInto, not the current property, so points match
// the picture last drawn. Either output pointer may be null, here as in WorldToScreen and
// GetViewRange.
HRESULT CMapView::ScreenToWorld(int32_t x, int32_t y, int32_t* longitude, int32_t* latitude) {
    MapCoordinate c{0, 0};
    if (!vlnmap::ScreenToWorld(Geometry(effectiveMagnify_), x, y, &c)) return E_FAIL;
    if (longitude) *longitude = c.longitude;
    if (latitude) *latitude = c.latitude;
    return S_OK;
}

HRESULT CMapView::WorldToScreen(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) {
    int32_t px = 0, py = 0;
    if (!vlnmap::WorldToScreen(Geometry(effectiveMagnify_), {longitude, latitude}, &px, &py))
        return E_FAIL;
    if (x) *x = px;
    if (y) *y = py;
    return S_OK;
}

// The range is computed for the centre passed in, at this view's size and scale, so a caller can
// ask about a place the view is not showing.
HRESULT CMapView::GetViewRange(int32_t* west, int32_t* south, int32_t* east, int32_t* north,
                               int32_t centreLongitude, int32_t centreLatitude) {
    MapRange r{};
    if (!vlnmap::GetViewRange(Geometry(effectiveMagnify_), {centreLongitude, centreLatitude}, &r))
        return E_FAIL;
    if (west) *west = r.west;
    if (south) *south = r.south;
    if (east) *east = r.east;
    if (north) *north = r.north;
    return S_OK;
}

HRESULT CMapView::OnCompleteMap(const MapPictureKey& key, int32_t status) {
    // A key that is not in the table belongs to a range already left or reset, and its answer is
    // dropped.
    auto it = tiles_.find(key);
    if (it == tiles_.end()) return S_OK;
    ViewTileState& t = it->second;
    // Status 2 is retried until the count reaches kMaxPictureRetries; that last answer marks the
    // picture done, so a picture that keeps failing cannot hold the screen open forever. While a
    // retry is pending, done stays 0.
    if (status == 2) {
        ++t.retries;
        if (t.retries < kMaxPictureRetries) {
            if (host_ && host_->RequestThread())
                host_->RequestThread()->PostMap(key, t.visible, kRetryPriority, this);
        } else {
            t.done = 1;
        }
    } else {
        t.done = 1;
    }
    t.status = status;
    const bool allDone = std::all_of(tiles_.begin(), tiles_.end(),
                                     [](const auto& e) { return e.second.done != 0; });
    if (host_) {
        // The time is a reference into the host, so the interval is shared by its views and a
        // burst of answers does not cause a repaint for each. The answer that completes the screen
        // skips the interval, or the last pictures might stay unpainted.
        int64_t& last = host_->LastInvalidation();
        const int64_t now = host_->NowMs();
        if (now - last > kInvalidateIntervalMs || (allDone && inProgress_)) {
            InvalidateOwner(&rect_);
            last = now;
        }
    }
    if (allDone && inProgress_) {
        // Cleared before the event, so a sink that draws a new range from its handler starts a new
        // screen with its own OnStartScreen.
        inProgress_ = false;
        sinks_.Fire(u"OnEndScreen", {com::Variant(int32_t{0})});
    }
    return S_OK;
}

HRESULT CMapView::OnCompleteLandName(int32_t longitude, int32_t latitude,
                                     const std::u16string& text1, const std::u16string& text2) {
    // The answer carries the centre it was asked for; if the map has moved since, it describes
    // another place and is dropped.
    if (longitude != longitude_ || latitude != latitude_) return S_OK;
    sinks_.Fire(u"OnCompleteLandName", {com::Variant(std::u16string_view(text1)),
                                        com::Variant(std::u16string_view(text2))});
    return S_OK;
}

// Bit n of the mask stands for scale n. If the current scale's bit is clear, the next higher scale
// that is set, up to 12, is suggested instead of reporting the mask. With scale 3 and mask 0x60
// the search starts at 4, finds bit 5 and fires OnSuggestScale with 5. If none is found,
// OnCompleteScaleMask fires.
HRESULT CMapView::OnCompleteScaleMask(int32_t longitude, int32_t latitude, int32_t mask) {
    if (longitude != longitude_ || latitude != latitude_) return S_OK;
    const uint32_t bits = static_cast<uint32_t>(mask);
    // The range test comes first because shifting a 32-bit value by a negative count or by 32 or
    // more is undefined.
    const bool has = scaleId_ >= 0 && scaleId_ < 32 && (bits >> scaleId_ & 1u);
    if (!has && scaleId_ >= -1 && scaleId_ < 12) {
        // Scale -1 begins the search at bit 0.
        for (int32_t i = std::max(scaleId_ + 1, 0); i <= 12; ++i) {
            if (bits >> i & 1u) {
                sinks_.Fire(u"OnSuggestScale", {com::Variant(i)});
                return S_OK;
            }
        }
    }
    sinks_.Fire(u"OnCompleteScaleMask", {com::Variant(mask)});
    return S_OK;
}

HRESULT CMapView::Invalidate() {
    InvalidateOwner(nullptr);
    return S_OK;
}

HRESULT CMapView::SetDrawFlag(int32_t flag) {
    // Read by RequestPictures: any non-zero value sends the requests in batches instead of one by
    // one.
    drawFlag_ = static_cast<int16_t>(flag);
    return S_OK;
}

// ---- drawing ----

void CMapView::RequestPictures(const PictureRange& range) {
    CRequestDataThread* thread = host_ ? host_->RequestThread() : nullptr;
    CMapPictureManager* pictures = host_ ? host_->Pictures() : nullptr;
    if (!thread || !pictures) return;
    // Requests still waiting from the previous range are cancelled before new ones are posted, as
    // DrawInto has already emptied their entries from the table.
    thread->CancelView(this);
    // The picture lists keep room for the whole screen of every view.
    {
        size_t count = 0;
        PictureCursor all = StartPictures(range, 0);
        PictureStep any{};
        while (NextPicture(&all, &any)) ++count;
        host_->ViewNeedsPictures(this, count);
    }
    const bool batch = drawFlag_ != 0;
    PictureCursor cursor = StartPictures(range, batch ? 2 : 1);
    PictureStep step{};
    // Summed in 64 bits so that two large edges cannot overflow before the halving.
    const int64_t cx = (int64_t{rect_.left} + rect_.right) / 2;
    const int64_t cy = (int64_t{rect_.top} + rect_.bottom) / 2;
    bool requested = false;
    std::vector<MultiMapEntry> entries;
    int64_t prioritySum = 0;
    // Posts the collected entries under the average of their priorities: 100, 200 and 2148 give
    // 2448 / 3 = 816. The empty test also prevents a division by zero.
    auto flush = [&] {
        if (entries.empty()) return;
        thread->PostMultiMap(entries, static_cast<int32_t>(prioritySum /
                                                          static_cast<int64_t>(entries.size())),
                             this);
        entries.clear();
        prioritySum = 0;
    };
    while (NextPicture(&cursor, &step)) {
        const int state = pictures->QueryPicture(step.key);
        // Complete pictures never enter the table, so they play no part in deciding when the
        // screen has ended.
        if (state == kPictureComplete) continue;
        const int32_t cls = state == kPictureProvisional ? 2 : 0;
        auto it = tiles_.find(step.key);
        if (it == tiles_.end()) {
            // Priority is the distance from the picture's middle to the view's middle, capped at
            // 1023, plus 2048 if a provisional picture exists already. An offset of 300 by 400
            // gives 500, or 2548 when provisional. The cap keeps the two groups from overlapping.
            const double dx = static_cast<double>(step.x + kPictureWidth / 2 - cx);
            const double dy = static_cast<double>(step.y + kPictureHeight / 2 - cy);
            const int64_t d = static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
            ViewTileState t;
            t.visible = step.visible ? 1 : 0;
            t.priority = static_cast<int32_t>(std::min<int64_t>(d, 1023)) + 1024 * cls;
            it = tiles_.emplace(step.key, t).first;
        }
        if (it->second.done) continue;
        requested = true;
        if (!batch) {
            thread->PostMap(step.key, it->second.visible, it->second.priority, this);
        } else {
            MultiMapEntry e;
            e.visible = it->second.visible;
            e.loadNeeded = state == kPictureNoData ? 1 : 0;
            e.picturePriority = it->second.priority;
            e.key = step.key;
            e.data = DataKeyOf(step.key);
            entries.push_back(e);
            prioritySum += e.picturePriority;
            // Full batches leave here; the flush after the loop sends the remainder.
            if (entries.size() == kMaxBatch) flush();
        }
    }
    flush();
    // With nothing requested no answer will arrive to end the screen in OnCompleteMap, so it is
    // ended here.
    if (!requested) {
        inProgress_ = false;
        sinks_.Fire(u"OnEndScreen", {com::Variant(int32_t{0})});
    }
}

HRESULT CMapView::DrawInto(gdi::DeviceContext* dc, HDC handle, const PixelRect& rect,
                           bool copyright) {
    // The rect outlives this call: later coordinate conversions and the default size in GetImage
    // use it.
    rect_ = rect;
    // Fixed once per draw, so the range, the layers, the gauge and later conversions agree even if
    // the property changes in between.
    effectiveMagnify_ = EffectiveMagnify();
    PictureRange range{};
    const bool haveRange = TileRangeOfView(longitude_, latitude_, rect_, scaleId_,
                                           effectiveMagnify_, &range);
    if (haveRange) {
        // Only the corner keys are compared. Moving the centre by a few pixels within the same
        // pictures shifts their positions but starts no new requests.
        const bool changed = !SameKey(range.southWest, cached_.southWest) ||
                             !SameKey(range.northEast, cached_.northEast);
        if (changed) {
            tiles_.clear();
            // A range that changes while a screen is still loading continues that screen, so one
            // OnEndScreen answers one OnStartScreen.
            if (!inProgress_) {
                inProgress_ = true;
                sinks_.Fire(u"OnStartScreen");
            }
            cached_ = range;
            RequestPictures(range);
        }
        // The origin can move while the keys stay the same, so it is refreshed on each draw.
        cached_.x0 = range.x0;
        cached_.y0 = range.y0;
    }
    if (host_ && host_->RequestThread()) {
        host_->RequestThread()->PostLandName(longitude_, latitude_);
        host_->RequestThread()->PostScaleMask(longitude_, latitude_);
        landLongitude_ = longitude_;
        landLatitude_ = latitude_;
    }
    // Layers, sinks and ornaments also draw under this clip; the caller's own clip is put back at
    // the end.
    std::optional<gdi::Rect> savedClip;
    if (dc) {
        savedClip = dc->GetClip();
        dc->SetClip(ToRect(rect_));
    }
    if (haveRange && dc) {
        PictureCursor cursor = StartPictures(range, 0);
        PictureStep step{};
        CMapPictureManager* pictures = host_ ? host_->Pictures() : nullptr;
        while (NextPicture(&cursor, &step)) {
            std::shared_ptr<const MapPicture> picture;
            // The tests run left to right, so the picture is dereferenced only once it is known to
            // exist. A failed blit also ends in the gray fill.
            const bool drawn = pictures && pictures->GetPicture(step.key, &picture) == 0 &&
                               picture &&
                               dc->BitBlt(step.x, step.y, PictureView(*picture),
                                          gdi::RasterOp::kCopy);
            if (!drawn) {
                dc->FillRect({step.x, step.y, step.x + kPictureWidth, step.y + kPictureHeight},
                             kMissingPictureGray);
                // A picture that was built and has gone from the lists since is asked for
                // again; only a picture that failed stays missing.
                auto it = tiles_.find(step.key);
                if (it != tiles_.end() && it->second.done && it->second.status == 0 &&
                    host_ && host_->RequestThread()) {
                    // Set back to 0 before posting, so further paints do not post the same picture
                    // again while the answer is on its way, and the retry count starts afresh.
                    it->second.done = 0;
                    it->second.retries = 0;
                    host_->RequestThread()->PostMap(step.key, it->second.visible,
                                                    it->second.priority, this);
                }
            }
        }
    }
    int32_t west = 0, south = 0, east = 0, north = 0;
    GetViewRange(&west, &south, &east, &north, longitude_, latitude_);
    // Order matters from here on: layers go over the pictures, OnPainting lets scripts draw over
    // the layers, and the ornaments come last so that they stay on top.
    if (host_) {
        if (com::Ptr<CLayerStorage> storage = host_->LayerStorageOf(storageId_))
            storage->DrawLayers(handle, Dispatch(), ScreenDrawInfo(effectiveMagnify_));
    }
    // The event passes west, north, east, south, unlike GetViewRange, which returns west, south,
    // east, north.
    sinks_.Fire(u"OnPainting",
                {com::Variant(static_cast<uint32_t>(handle)), com::Variant(west),
                 com::Variant(north), com::Variant(east), com::Variant(south),
                 com::Variant(scaleId_)});
    if (dc && host_) {
        const gdi::Rect r = ToRect(rect_);
        if (host_->MapCenterMark() && centerMark_) DrawCentreMark(r, r, dc);
        if (host_->MapLGage() && lGage_)
            DrawLGauge(r, r, dc, longitude_, latitude_, scaleId_, effectiveMagnify_);
        if (copyright) DrawCopyright(r, r, dc, host_->MapCopyright());
    }
    if (dc) dc->SetClip(savedClip);
    return S_OK;
}

// ---- script names ----

HRESULT CMapView::Draw(DISPPARAMS* p, VARIANT*) {
    HDC handle = 0;
    gdi::DeviceContext* dc = nullptr;
    const PixelRect* rect = nullptr;
    const HRESULT hr = DrawTargetArgs(DispArgs(p), &handle, &dc, &rect);
    if (FAILED(hr)) return hr;
    return DrawInto(dc, handle, *rect, dispCopyright_);
}

HRESULT CMapView::UnAdvise(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    return sinks_.Remove(a.ULong(0)) ? S_OK : E_FAIL;
}

HRESULT CMapView::SetOwnerWindow(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    owner_ = a.ULong(0);
    return S_OK;
}

HRESULT CMapView::GetMapRange(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    int32_t lon = longitude_, lat = latitude_;
    // The first four arguments receive the range; a fifth and sixth, if given, replace the view's
    // centre for this question only.
    if (a.Count() >= 6) {
        lon = a.Long(4);
        lat = a.Long(5);
    }
    int32_t w = 0, s = 0, e = 0, n = 0;
    GetViewRange(&w, &s, &e, &n, lon, lat);
    WriteRangeArgs(a, w, s, e, n);
    return S_OK;
}

HRESULT CMapView::SetViewRange(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    // The argument is a handle to a rect, whose value is copied. Nothing is repainted or requested
    // until the next draw.
    const PixelRect* rect = LookupRect(a.ULong(0));
    if (!rect) return E_INVALIDARG;
    rect_ = *rect;
    return S_OK;
}

HRESULT CMapView::GetImage(DISPPARAMS* p, VARIANT* r) {
    DispArgs a(p);
    // Without an argument the image has the view's size, moved to the origin: a view at 100, 50,
    // 740, 530 gives 0, 0, 640, 480.
    PixelRect rect{0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top};
    // Automation passes an omitted optional argument as VT_ERROR, so that counts as not given,
    // like VT_EMPTY.
    if (a.Has(1) && a.Raw(0)->vt != VT_EMPTY && a.Raw(0)->vt != VT_ERROR) {
        const PixelRect* given = LookupRect(com::ToUI4(*a.Raw(0)));
        if (!given) return E_INVALIDARG;
        rect = *given;
    }
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    bool ok = false;
    // A side that is empty or over 8192 skips the drawing, and the script gets false with a
    // successful call.
    if (w > 0 && h > 0 && w <= 8192 && h <= 8192) {
        // The canvas reaches from the origin to the rect's right and bottom edges because DrawInto
        // uses the rect's coordinates as they are; the pixels are read back from its left and top.
        ImageDC image(rect.right, rect.bottom);
        gdi::ScopedDCHandle handle(&image);
        DrawInto(&image, handle.get(), rect, true);
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The colour holds red in its low byte, so 0x302010 is written as 0x10, 0x20,
                // 0x30.
                const gdi::ColorRef c = image.Pixel(rect.left + x, rect.top + y);
                uint8_t* q = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                q[0] = c & 0xFF;
                q[1] = (c >> 8) & 0xFF;
                q[2] = (c >> 16) & 0xFF;
            }
        ok = ui::PutRgbImageOnClipboard(rgb.data(), w, h, static_cast<size_t>(w) * 3);
    }
    return core::SetResult(r, com::Variant(ok));
}

HRESULT CMapView::Reload(DISPPARAMS*, VARIANT*) { return Reset(); }

HRESULT CMapView::SetRouteDrawer(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    if (!host_) return E_FAIL;
    com::Bstr id = IdentifierArg(a, 0);
    com::Ptr<IUnknown> layer;
    const VARIANT* o = a.Raw(1);
    // Anything but a non-null object counts as null. Reading punkVal for VT_DISPATCH as well works
    // because the variant's members share storage and IDispatch derives from IUnknown.
    const bool isNull = !((o->vt == VT_DISPATCH || o->vt == VT_UNKNOWN) && o->punkVal);
    if (!isNull) layer = com::QueryAs<IRouteLayer>(o->punkVal);
    if (com::Ptr<CRouteLayerStorage> s = host_->RouteLayerStorageOf(routeStorageId_))
        s->Add(id.Get(), layer.Get());
    // Passing null reloads the pictures at once. Setting a drawer does not; ActivateRouteDrawer
    // does the reload.
    if (isNull) {
        host_->QueueReload();
        host_->InvalidateViews();
    }
    return S_OK;
}

HRESULT CMapView::ActivateRouteDrawer(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    if (!host_) return E_FAIL;
    com::Bstr id = IdentifierArg(a, 0);
    if (com::Ptr<CRouteLayerStorage> s = host_->RouteLayerStorageOf(routeStorageId_))
        s->Activate(id.Get());
    host_->QueueReload();
    host_->InvalidateViews();
    return S_OK;
}

HRESULT CMapView::PutRouteStorageID(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    // SetRouteDrawer and ActivateRouteDrawer look up their storage by this id at the time of the
    // call, so it must be set before them to reach the intended storage.
    routeStorageId_ = com::ToI4(*a.PutValue());
    if (host_) host_->UsePictureRoutes(routeStorageId_);
    return S_OK;
}

HRESULT CMapView::GetDispCopyright(DISPPARAMS*, VARIANT* r) {
    // Reports true as -1, the Automation convention for VARIANT_TRUE.
    return SetResultI4(r, dispCopyright_ ? -1 : 0);
}
HRESULT CMapView::PutDispCopyright(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    dispCopyright_ = com::ToBool(*a.PutValue());
    return S_OK;
}
HRESULT CMapView::GetLGage(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, lGage_); }
HRESULT CMapView::PutLGage(DISPPARAMS* p, VARIANT*) {
    return PutShortValue(p, &lGage_);
}
HRESULT CMapView::GetCenterMark(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, centerMark_); }
HRESULT CMapView::PutCenterMark(DISPPARAMS* p, VARIANT*) {
    return PutShortValue(p, &centerMark_);
}
HRESULT CMapView::GetMagnify(DISPPARAMS*, VARIANT* r) {
    // Resolves 0 to the host's value as EffectiveMagnify does, but without the validity check, so
    // scripts read back the value as it was set.
    return SetResultI4(r, magnify_ != 0 ? magnify_ : (host_ ? host_->MapMagnify() : 1));
}

}  // namespace vlnmap

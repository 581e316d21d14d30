/*
 * Prints one map page into a device context and answers script calls about it. Draw checks its
 * arguments and hands over to DrawInto, which works out the tile grid, requests the tiles and
 * waits for them, then draws tiles, layers and ornaments in that order. Answers come back through
 * the OnComplete methods while WaitDraining drains the request thread's results. The coordinate
 * conversions use the rectangle, tile size and magnification left by the last DrawInto, so they
 * describe that page and need a draw first.
 */
#include "Programs/Applications/VLNMap/view/MapPrintView.h"

#include <algorithm>

#include "Programs/Applications/VLNMap/pictures/PrintUnits.h"
#include "Programs/Applications/VLNMap/reqthread/RequestDataThread.h"
#include "Programs/Applications/VLNMap/view/Ornaments.h"
#include "Programs/Applications/VLNMap/view/ViewDC.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"

namespace vlnmap {

using core::DispArgs;
using core::SetResultI2;
using core::SetResultI4;

namespace {
constexpr int32_t M = core::kDispatchMethod;
constexpr int32_t P = core::kDispatchProperty;
// Drawing order of a page, one mask per pass. DrawInto takes each mask over the whole grid before
// the next, so what a later pass draws lies above the earlier passes of neighbouring tiles too.
// The last entry joins three bits in one pass.
constexpr uint32_t kPasses[15] = {0x1,  0x2,    0x1002, 0x4,   0x8,     0x1008, 0x10, 0x20,
                                  0x40, 0x1040, 0x80,   0x1080, 0x10000, 0x100,  0xE00};

// Reads a palette of the install folder's Palettes folder; false when it cannot be read.
bool ReadNamedPalette(const std::u16string& name, std::vector<ColorRef>* colours) {
    // The name must be a single entry of the palette folder, so an empty name, one with a slash,
    // "." and ".." fail before a path is built.
    if (name.empty() || name.find(u'/') != std::u16string::npos || name == u"." || name == u"..")
        return false;
    std::string root;
    if (!core::GetInstallRoot(&root)) return false;
    int count = 0;
    // A file with fewer than 128 colours counts as unreadable. SetPrintPalette saves the same
    // number of entries.
    return ReadPaletteFile(text::Utf8ToUtf16(root + "/Palettes/") + name, colours, &count) ==
               kPaletteOk &&
           colours->size() >= 128;
}

}  // namespace

const core::DispatchEntry<CMapPrintView>* CMapPrintView::GetDispatchEntries() {
    using V = CMapPrintView;
    // The rows carry no number of their own; the comments count them by position from 1000. The
    // first block ends at 1013 and the last starts at 1021, so ViewScriptRows has to supply
    // exactly seven rows. A row inserted in the middle would shift the numbers after it. The table
    // is built once, on the first call, and ends with the kDispatchEnd row.
    static const auto rows = core::JoinRows<V>(
        std::array<core::DispatchEntry<V>, 14>{{
            {&V::Advise, nullptr, M, u"Advise", 2},                                 // 1000
            {&V::UnAdvise, nullptr, M, u"UnAdvise", 1},                             // 1001
            {&V::Draw, nullptr, M, u"Draw", 2},                                     // 1002
            {&V::GetMapPoint, nullptr, M, u"GetMapPoint", 4},                       // 1003
            {&V::GetViewPoint, nullptr, M, u"GetViewPoint", 4},                     // 1004
            {&V::GetLongitude, &V::PutLongitude, P, u"Longitude"},                  // 1005
            {&V::GetLatitude, &V::PutLatitude, P, u"Latitude"},                     // 1006
            {&V::GetScale, &V::PutScale, P, u"Scale"},                              // 1007
            {&V::GetRealScale, &V::PutRealScale, P, u"RealScale"},                  // 1008
            {nullptr, &V::PutMagnify, P, u"Magnify"},                               // 1009
            {&V::GetMapRange, nullptr, M, u"GetMapRange", 4},                       // 1010
            {&V::SetPrintPalette, nullptr, M, u"SetPrintPalette", 1},               // 1011
            {&V::ClearPrintPalette, nullptr, M, u"ClearPrintPalette"},              // 1012
            {&V::GetLandName, nullptr, M, u"GetLandName"},                          // 1013
        }},
        ViewScriptRows<V>(),
        std::array<core::DispatchEntry<V>, 3>{{
            {&V::GetDispLGauge, &V::PutDispLGauge, P, u"DispLGauge"},               // 1021
            {&V::GetDispCenterMark, &V::PutDispCenterMark, P, u"DispCenterMark"},   // 1022
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        }});
    return rows.data();
}

// The host is told to forget this view, so that it keeps no pointer to a destroyed object.
CMapPrintView::~CMapPrintView() {
    if (host_) host_->RemoveView(this);
}

// The counter is what tells DrawInto about a reset. An emptied request map alone would look like a
// page whose tiles have all arrived.
HRESULT CMapPrintView::Reset() {
    requests_.clear();
    ++resets_;
    return S_OK;
}

size_t CMapPrintView::PendingPrintTiles() const {
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                             [](const auto& e) { return e.second.done == 0; }));
}

// ---- conversions ----

HRESULT CMapPrintView::ScreenToWorld(int32_t x, int32_t y, int32_t* longitude, int32_t* latitude) {
    // tw_ and th_ are zero after a draw that found nothing to print, and this test keeps them out
    // of the divisions below.
    if (tw_ <= 0 || th_ <= 0 || scaleId_ < 0 || scaleId_ > 13) return E_FAIL;
    const int64_t e = int64_t{1} << scaleId_;
    const int64_t w = rect_.right - rect_.left;
    const int64_t h = rect_.bottom - rect_.top;
    const int64_t tm = int64_t{tw_} * printMagnify_;
    const int64_t hm = int64_t{th_} * printMagnify_;
    // One span of e * 900 longitude units is tm pixels wide. With scaleId_ 2, tw_ 320,
    // magnification 1 and a page 640 wide, the left edge is 640 * 3600 / 320 / 2 = 3600 units west
    // of the centre, and x 320 pixels further right gives the centre again.
    const int64_t lon = longitude_ - (w * e * 900 / tm) / 2 + (x - rect_.left) * e * 900 / tm;
    // Latitude grows upwards and y downwards, so the distance is taken from the bottom edge.
    const int64_t lat = latitude_ - (h * e * 600 / hm) / 2 + (rect_.bottom - y) * e * 600 / hm;
    // Either output may be null. The sums run in 64 bits and are clamped, so a far-off point gives
    // the limit instead of wrapping round.
    if (longitude) *longitude = static_cast<int32_t>(std::clamp<int64_t>(lon, INT32_MIN, INT32_MAX));
    if (latitude) *latitude = static_cast<int32_t>(std::clamp<int64_t>(lat, INT32_MIN, INT32_MAX));
    return S_OK;
}

HRESULT CMapPrintView::WorldToScreen(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) {
    if (tw_ <= 0 || th_ <= 0 || scaleId_ < 0 || scaleId_ > 13) return E_FAIL;
    const int64_t e = int64_t{1} << scaleId_;
    const int64_t w = rect_.right - rect_.left;
    const int64_t h = rect_.bottom - rect_.top;
    const int64_t tm = int64_t{tw_} * printMagnify_;
    const int64_t hm = int64_t{th_} * printMagnify_;
    // The inverse of ScreenToWorld, with the same half-page term so that both agree on the centre.
    // Both divide in integers, so a point converted there and back need not come out exactly the
    // same.
    const int64_t px =
        rect_.left + (int64_t{longitude} - longitude_ + (w * e * 900 / tm) / 2) * tm / (e * 900);
    const int64_t py =
        rect_.bottom - (int64_t{latitude} - latitude_ + (h * e * 600 / hm) / 2) * hm / (e * 600);
    if (x) *x = static_cast<int32_t>(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX));
    if (y) *y = static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX));
    return S_OK;
}

HRESULT CMapPrintView::GetViewRange(int32_t* west, int32_t* south, int32_t* east, int32_t* north,
                                    int32_t, int32_t) {
    int32_t w = 0, n = 0, e = 0, s = 0;
    // Two corners are enough: top left gives west and north, bottom right gives east and south.
    // The outputs are written only when both conversions succeed, so a caller's initial values
    // survive a failure. The last two parameters are not used.
    HRESULT hr = ScreenToWorld(rect_.left, rect_.top, &w, &n);
    if (SUCCEEDED(hr)) hr = ScreenToWorld(rect_.right, rect_.bottom, &e, &s);
    if (FAILED(hr)) return hr;
    if (west) *west = w;
    if (south) *south = s;
    if (east) *east = e;
    if (north) *north = n;
    return S_OK;
}

HRESULT CMapPrintView::OnCompletePrintMap(int32_t x, int32_t y, int32_t scaleId, int32_t status) {
    // An answer for a tile that is no longer requested is dropped. The status is stored but does
    // not affect the wait: a tile that failed counts as done as well.
    auto it = requests_.find(DataKey{x, y, scaleId});
    if (it != requests_.end()) {
        it->second.status = status;
        it->second.done = 1;
    }
    return S_OK;
}

HRESULT CMapPrintView::OnCompleteLandName(int32_t longitude, int32_t latitude,
                                          const std::u16string& text1,
                                          const std::u16string& text2) {
    // Only the answer for the position asked last is taken, so a late one for an earlier centre
    // cannot replace it.
    if (!asked_ || longitude != askedLongitude_ || latitude != askedLatitude_) return S_OK;
    answer_ = text1 + text2;
    answered_ = true;
    return S_OK;
}

// Waits until done() holds or the time is up. The results are drained here because the caller is
// blocked meanwhile, and IsDraining prevents a drain inside a drain. The time is tested after
// draining, so even a limit of 0 drains once. All the sleeps run in each turn, so {30, 100} can
// overrun the limit by about 130 ms.
void CMapPrintView::WaitDraining(int64_t limitMs, const std::function<bool()>& done,
                                 std::initializer_list<int64_t> sleeps) {
    if (!host_) return;
    CRequestDataThread* thread = host_->RequestThread();
    const int64_t start = host_->NowMs();
    while (!done()) {
        if (thread && !thread->IsDraining()) thread->DrainResults();
        if (done()) break;
        if (host_->NowMs() - start >= limitMs) break;
        for (int64_t ms : sleeps) host_->SleepMs(ms);
    }
}

// ---- drawing ----

HRESULT CMapPrintView::DrawInto(gdi::DeviceContext* dc, HDC handle, const PixelRect& rect,
                                const MapRange* range) {
    if (!host_ || scaleId_ < 0 || scaleId_ > 13) return E_FAIL;
    rect_ = rect;
    const int64_t W = rect.right - rect.left;
    const int64_t H = rect.bottom - rect.top;
    const int64_t e = int64_t{1} << scaleId_;
    if (range) {
        printed_ = *range;
    } else {
        // Without a given range the page spans twice f by twice g around the centre. For W 640 and
        // scaleId_ 2, f is 640 * 3600 / 320 = 7200, the range is 14400 wide, sw becomes 1280 and
        // tw_ 160. The page width cancels out, so tw_ is 160 and th_ 120 for ordinary page sizes.
        const int64_t f = W * e * 900 / 320;
        const int64_t g = H * e * 600 / 240;
        printed_ = {static_cast<int32_t>(longitude_ - f), static_cast<int32_t>(latitude_ - g),
                    static_cast<int32_t>(longitude_ + f), static_cast<int32_t>(latitude_ + g)};
    }
    // A magnification of 0 means the view has none of its own and takes the host's. A value that
    // is not valid falls back to 1.
    printMagnify_ = magnify_ != 0 ? magnify_ : host_->MapMagnify();
    if (!IsValidMagnify(printMagnify_)) printMagnify_ = 1;
    const int32_t m = printMagnify_;
    // sw and sh are the range's size in reference pixels, 320 by 240 for each e * 900 by e * 600
    // span. tw_ and th_ are the size of one such span on this page before magnification.
    const int32_t sw = gdi::MulDiv(printed_.east - printed_.west, 320, static_cast<int32_t>(e * 900));
    const int32_t sh = gdi::MulDiv(printed_.north - printed_.south, 240, static_cast<int32_t>(e * 600));
    tw_ = sw > 0 ? gdi::MulDiv(static_cast<int32_t>(W), 320, sw) : 0;
    th_ = sh > 0 ? gdi::MulDiv(static_cast<int32_t>(H), 240, sh) : 0;
    // An empty page or range, or a scale too large to print, draws nothing yet succeeds. Zeroing
    // the tile size makes later conversions fail instead of using half-made geometry.
    if (tw_ <= 0 || th_ <= 0 || W <= 0 || H <= 0 || scaleId_ > kMaxScaleId) {
        tw_ = th_ = 0;
        return S_OK;
    }
    // The data ScaleID: 0 and 3 are drawn from the next coarser data, twice as large.
    int32_t c = 1;
    // For scaleId_ 3, s becomes 4 and es 16 instead of 8, while c doubles the drawn size, so the
    // pixels per map unit stay the same.
    int32_t s = scaleId_;
    if (s == 0 || s == 3) {
        ++s;
        c = 2;
    }
    const int64_t es = int64_t{1} << s;
    const int64_t cw = int64_t{c} * m * tw_;
    const int64_t ch = int64_t{c} * m * th_;
    // x0 and y0 are the south-west corner of the tile that holds the centre, snapped to steps of
    // es counted from the grid's origin.
    const int64_t x0 = ((longitude_ / kLonUnit - kOriginLonUnits) / es) * es + kOriginLonUnits;
    const int64_t y0 = ((latitude_ / kLatUnit - kOriginLatUnits) / es) * es + kOriginLatUnits;
    // ox and oy are the centre's distance in pixels from that tile's left and bottom edges.
    const int64_t ox = cw * (longitude_ - x0 * 900) / (es * 900);
    const int64_t oy = ch * (latitude_ - y0 * 600) / (es * 600);
    // r is the centre tile's left edge on the page and v the columns needed to its left, rounded
    // up. With W 640, cw 160 and ox 40, r is 280, v is 2 and the first column starts at -40. Two
    // more columns follow on the right, five in all, reaching 760.
    const int64_t r = W / 2 - ox;
    const int64_t v = (r + cw - 1) / cw;
    // u and t are the bottom and top of the centre tile, measured down from the page top, and l is
    // the number of rows below it. With H 480, ch 120 and oy 30, u is 270, t is 150 and l is 2, so
    // the lowest row starts at 390 and passes the page's end.
    const int64_t u = oy + H / 2;
    const int64_t t = u - ch;
    const int64_t l = (H - t - 1) / ch;
    const int64_t tWest = x0 - es * v;
    const int64_t tSouth = y0 - es * l;
    const int64_t tEast = x0 + es * ((W - r - 1) / cw);
    const int64_t tNorth = y0 + es * ((u - 1) / ch);
    const int64_t left0 = rect.left + r - v * cw;
    const int64_t top0 = rect.top + t + l * ch;
    // A range of a few hundred tiles at most: anything larger is not a page.
    const int64_t cols = (tEast - tWest) / es + 1;
    const int64_t rows = (tNorth - tSouth) / es + 1;
    if (cols <= 0 || rows <= 0 || cols * rows > 4096) return E_FAIL;

    CRequestDataThread* thread = host_->RequestThread();
    CMapPrintManager* print = host_->PrintPictures();
    // Starts a full set of requests. Older ones of this view are cancelled first, and each tile is
    // entered in the map before it is posted, because OnCompletePrintMap ignores keys it does not
    // find.
    auto postTiles = [&] {
        requests_.clear();
        if (thread) thread->CancelView(this);
        for (int64_t j = 0; j < rows; ++j) {
            for (int64_t k = 0; k < cols; ++k) {
                const DataKey key{static_cast<int32_t>(tWest + k * es),
                                  static_cast<int32_t>(tSouth + j * es), s};
                ViewTileState st;
                st.visible = 1;
                requests_[key] = st;
                if (thread) thread->PostMapPrint(key.x, key.y, key.scaleId);
            }
        }
    };
    // A reset of the views while the page waits (the data changed, e.g. on going on-line)
    // drops the requests: they are made again within the same overall wait, so the page is
    // not printed from tiles that never came.
    const int64_t waitStart = host_->NowMs();
    // At most four rounds run, and they share one kPrintWaitMs rather than getting one each.
    for (int round = 0;; ++round) {
        // Read before posting, so a reset at any time after this is noticed.
        const uint32_t resets = resets_;
        postTiles();
        const int64_t left = kPrintWaitMs - (host_->NowMs() - waitStart);
        WaitDraining(std::max<int64_t>(left, 0),
                     [this, resets] { return resets_ != resets || PendingPrintTiles() == 0; },
                     {30});
        // The wait ends in the same way for a reset and for a full set of tiles; comparing the
        // counter tells them apart. When the time is up, the page is drawn with what has come.
        if (resets_ == resets || round >= 3 || host_->NowMs() - waitStart >= kPrintWaitMs) break;
    }

    std::optional<gdi::Rect> savedClip;
    if (dc) {
        savedClip = dc->GetClip();
        const gdi::Point o = dc->ViewportOrigin();
        // The clip needs the viewport origin added, while the drawing calls below use the page's
        // own coordinates.
        dc->SetClip(gdi::Rect{rect.left + o.x, rect.top + o.y, rect.right + o.x,
                                  rect.bottom + o.y});
    }
    // The picture manager comes from the host, so this view's route storage is set again for each
    // page.
    if (print && dc) {
        print->SetRouteStorage(com::Ptr<IRouteLayerStorage>(
            host_->RouteLayerStorageOf(routeStorageId_).Get()));
        // tEast and tNorth are the west and south edges of the last tiles, so one more step is
        // added to cover those tiles in full.
        if (CRoadRouteView* rv = print->RouteView())
            rv->SetPrintRange({static_cast<int32_t>(tWest * 900), static_cast<int32_t>(tSouth * 600),
                               static_cast<int32_t>((tEast + es) * 900),
                               static_cast<int32_t>((tNorth + es) * 600)});
        for (uint32_t mask : kPasses) {
            for (int64_t j = 0; j < rows; ++j) {
                for (int64_t k = 0; k < cols; ++k) {
                    const DataKey key{static_cast<int32_t>(tWest + k * es),
                                      static_cast<int32_t>(tSouth + j * es), s};
                    const int32_t px = static_cast<int32_t>(left0 + k * cw);
                    // Row 0 is the southernmost, so the rows climb the page as j grows.
                    const int32_t py = static_cast<int32_t>(top0 - j * ch);
                    // A tile that cannot be drawn leaves a white cell, and the page still
                    // succeeds.
                    if (!print->DrawPrintTile(dc, px, py, static_cast<int32_t>(cw),
                                              static_cast<int32_t>(ch), m, c, mask, key)) {
                        dc->FillRect({px, py, px + static_cast<int32_t>(cw),
                                      py + static_cast<int32_t>(ch)},
                                     0xFFFFFF);
                    }
                }
            }
        }
    }
    int32_t west = 0, south = 0, east = 0, north = 0;
    GetViewRange(&west, &south, &east, &north, longitude_, latitude_);
    // The layers receive this view's dispatch, so they can ask it for positions on the page just
    // set up. They and the sinks are called even when dc is null.
    if (com::Ptr<CLayerStorage> storage = host_->LayerStorageOf(storageId_))
        storage->DrawLayers(handle, Dispatch(), {0, m * tw_, 320, m * th_, 240});
    // The order here is west, north, east, south, unlike GetViewRange, which has south second.
    sinks_.Fire(u"OnPainting",
                {com::Variant(static_cast<uint32_t>(handle)), com::Variant(west),
                 com::Variant(north), com::Variant(east), com::Variant(south),
                 com::Variant(scaleId_)});
    if (dc) {
        const gdi::Rect ref{0, 0, sw, sh};
        const gdi::Rect pr{rect.left, rect.top, rect.right, rect.bottom};
        const int32_t cx = static_cast<int32_t>(rect.left + W / 2);
        const int32_t cy = static_cast<int32_t>(rect.top + H / 2);
        // The ornaments are laid out on a page m times as large and cut by the clip. The centre
        // mark's page grows around the centre, the gauge's from the bottom left corner. With W 640
        // and m 2, the mark's page runs 640 pixels to either side of cx.
        const int32_t mw = static_cast<int32_t>(W * m);
        const int32_t mh = static_cast<int32_t>(H * m);
        if (host_->MapCenterMark() && dispCenterMark_)
            DrawCentreMark(ref, {cx - mw / 2, cy - mh / 2, cx - mw / 2 + mw, cy - mh / 2 + mh}, dc);
        if (host_->MapLGage() && dispLGauge_)
            DrawLGauge(ref, {rect.left, rect.bottom - mh, rect.left + mw, rect.bottom}, dc,
                       longitude_, latitude_, scaleId_);
        if (dispCopyright_) DrawCopyright(pr, ref, dc, host_->MapCopyright());
    }
    // The returns above come before the clip is changed, so this is the one place that has to
    // restore it.
    if (dc) dc->SetClip(savedClip);
    return S_OK;
}

// ---- script names ----

HRESULT CMapPrintView::UnAdvise(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    sinks_.Remove(a.ULong(0));
    return S_OK;
}
HRESULT CMapPrintView::Draw(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    HDC handle = 0;
    gdi::DeviceContext* dc = nullptr;
    const PixelRect* rect = nullptr;
    const HRESULT hr = DrawTargetArgs(a, &handle, &dc, &rect);
    if (FAILED(hr)) return hr;
    MapRange range{};
    const MapRange* given = nullptr;
    // The range is optional, and VT_ERROR is how automation passes an argument left out.
    if (a.Count() >= 3 && a.Raw(2)->vt != VT_EMPTY && a.Raw(2)->vt != VT_ERROR) {
        const PixelRect* r = LookupRect(com::ToUI4(*a.Raw(2)));
        if (!r) return E_INVALIDARG;
        // The rectangle's fields are reused for map coordinates: top carries the south edge and
        // bottom the north edge.
        range = {r->left, r->top, r->right, r->bottom};
        given = &range;
    }
    return DrawInto(dc, handle, *rect, given);
}
HRESULT CMapPrintView::GetMapRange(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    int32_t w = 0, s = 0, e = 0, n = 0;
    // The result is not checked. When there is no page to convert from, the caller receives four
    // zeros and S_OK.
    GetViewRange(&w, &s, &e, &n, 0, 0);
    WriteRangeArgs(a, w, s, e, n);
    return S_OK;
}
HRESULT CMapPrintView::SetPrintPalette(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    CMapPrintManager* print = host_ ? host_->PrintPictures() : nullptr;
    if (!print) return SetResultI4(r, 1);
    Palette current = print->GetPalette();
    // The first 128 colours are kept for ClearPrintPalette. They are saved before the file is
    // read, so a name that fails still replaces the saved set.
    std::copy(current.begin(), current.begin() + 128, savedColours_.begin());
    print->ClearUnits();
    std::vector<ColorRef> colours;
    if (!ReadNamedPalette(a.Str(0), &colours)) return SetResultI4(r, 1);
    CopyMapColours(colours, &current);
    print->SetPalette(current);
    // Cleared again once the new palette is in place, so no unit from before the change is carried
    // over.
    print->ClearUnits();
    return SetResultI4(r, 0);
}
HRESULT CMapPrintView::ClearPrintPalette(DISPPARAMS*, VARIANT*) {
    CMapPrintManager* print = host_ ? host_->PrintPictures() : nullptr;
    if (!print) return S_OK;
    Palette current = print->GetPalette();
    // Only the first 128 entries go back to what the last SetPrintPalette saved; the rest stay as
    // they are now.
    std::copy(savedColours_.begin(), savedColours_.end(), current.begin());
    print->SetPalette(current);
    return S_OK;
}
HRESULT CMapPrintView::GetLandName(DISPPARAMS*, VARIANT* r) {
    // The name is asked for once per centre. After a time-out the call returns an empty text, and
    // a later call at the same centre does not ask again but returns the answer if it has arrived
    // since.
    if (!asked_ || askedLongitude_ != longitude_ || askedLatitude_ != latitude_) {
        // The question is recorded before it is posted, because OnCompleteLandName compares each
        // answer with it.
        asked_ = true;
        askedLongitude_ = longitude_;
        askedLatitude_ = latitude_;
        answered_ = false;
        answer_.clear();
        if (host_ && host_->RequestThread()) {
            host_->RequestThread()->PostLandName(longitude_, latitude_);
            WaitDraining(kLandNameWaitMs, [this] { return answered_; }, {30, 100});
        }
    }
    return core::SetResultStr(r, answer_);
}
HRESULT CMapPrintView::SetRouteDrawer(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    if (!host_) return E_FAIL;
    com::Bstr id = IdentifierArg(a, 0);
    com::Ptr<IUnknown> layer;
    // An argument that is not an object, or an object without IRouteLayer, reaches the storage as
    // a null layer under this identifier.
    const VARIANT* o = a.Raw(1);
    if ((o->vt == VT_DISPATCH || o->vt == VT_UNKNOWN) && o->punkVal)
        layer = com::QueryAs<IRouteLayer>(o->punkVal);
    if (com::Ptr<CRouteLayerStorage> s = host_->RouteLayerStorageOf(routeStorageId_))
        s->Add(id.Get(), layer.Get());
    return S_OK;
}
HRESULT CMapPrintView::ActivateRouteDrawer(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    if (!host_) return E_FAIL;
    com::Bstr id = IdentifierArg(a, 0);
    // An unknown storage is passed over, and the call still returns S_OK.
    if (com::Ptr<CRouteLayerStorage> s = host_->RouteLayerStorageOf(routeStorageId_))
        s->Activate(id.Get());
    return S_OK;
}
HRESULT CMapPrintView::PutRouteStorageID(DISPPARAMS* p, VARIANT*) {
    // DrawInto looks the storage up by this number for each page, so a change takes effect with
    // the next Draw.
    return PutLongValue(p, &routeStorageId_);
}
HRESULT CMapPrintView::GetDispCopyright(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, dispCopyright_); }
HRESULT CMapPrintView::PutDispCopyright(DISPPARAMS* p, VARIANT*) {
    return PutShortValue(p, &dispCopyright_);
}
HRESULT CMapPrintView::GetDispLGauge(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, dispLGauge_); }
// Turning this on shows the gauge only while the host's own setting is on too.
HRESULT CMapPrintView::PutDispLGauge(DISPPARAMS* p, VARIANT*) {
    return PutShortValue(p, &dispLGauge_);
}
HRESULT CMapPrintView::GetDispCenterMark(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, dispCenterMark_); }
HRESULT CMapPrintView::PutDispCenterMark(DISPPARAMS* p, VARIANT*) {
    return PutShortValue(p, &dispCenterMark_);
}

}  // namespace vlnmap

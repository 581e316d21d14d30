/*
 * Turns a GPS log into objects that scripts can read. CGpsLogMng resolves a script path to a file,
 * and CGpsDisp::Load scans it into a track, takes the centre of the track's bounds and picks a map
 * scale from the window size reported by the frame. Results are worked out once at load, and the
 * property getters hand out the stored values. A log that cannot be read or has no fix still gives
 * an object, with a Count of 0.
 */
#include "Programs/Applications/VLNGps/log/GpsDisp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "core/Distance.h"
#include "core/ScaleTable.h"
#include "platform/text/codepage.h"

namespace vlngps {

namespace {

constexpr int32_t kDefaultRealScale = 6250;
// The last index ChooseRealScale tries, where its step is 1 << 13 = 8192; also the scale used when
// the map window cannot be queried.
constexpr int32_t kLargestScaleIndex = 13;

// A 64-bit count as a script number: a 32-bit integer when it fits.
com::Variant Number(int64_t value) {
    // A larger value goes out as a double, so 3000000000 reaches the script as a number instead of
    // wrapping to a negative one.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return com::Variant(static_cast<int32_t>(value));
    return com::Variant(static_cast<double>(value));
}

// Gives local time to the minute, without seconds: 12 April 2007, 09:30 becomes "200704120930".
// The text is empty when the record yields no local time.
std::string LocalStamp(const CGpsInfo& record) {
    GpsClockTime local;
    if (!RecordLocalTime(record, &local)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", local.year, local.month, local.day,
                  local.hour, local.minute);
    return text;
}

// False for a null source, a failed read, and a property that was read but holds no object, so a
// caller can use *out without a further check after true.
bool GetObject(const com::DispPtr& from, const char16_t* name, com::DispPtr* out) {
    com::Variant v;
    if (!from || FAILED(from.GetPropertyByName(name, &v))) return false;
    *out = com::DispPtr(com::ToDispatch(v));
    return static_cast<bool>(*out);
}

}  // namespace

bool LoadGpsTrack(const std::string& file, GpsTrack* track) {
    *track = GpsTrack{};
    std::error_code ec;
    const bool ok = ScanGpsLogFile(file, [track](const GpsLogSentence& s) {
        // Returning true keeps the scan going past sentences that are not fixes. The index stored
        // below is the scanner's number for the sentence, not the position in fixes.
        if (!s.IsFix()) return true;
        GpsFix fix;
        fix.longitude = s.info.Longitude;
        fix.latitude = s.info.Latitude;
        fix.index = s.index;
        fix.time = LocalStamp(s.info);
        // The first fix sets the four bounds itself; starting from the zeros of an empty track
        // would stretch them to the point (0, 0).
        if (track->fixes.empty()) {
            fix.distance = 0;
            track->west = track->east = fix.longitude;
            track->south = track->north = fix.latitude;
        } else {
            const GpsFix& before = track->fixes.back();
            // The distance is measured from the previous fix and stored as a whole number. The
            // total adds these stored values, so it equals the sum of the items' Distance values.
            fix.distance = static_cast<int32_t>(core::MeasureDistance(
                before.longitude, before.latitude, fix.longitude, fix.latitude));
            track->west = std::min(track->west, fix.longitude);
            track->east = std::max(track->east, fix.longitude);
            track->south = std::min(track->south, fix.latitude);
            track->north = std::max(track->north, fix.latitude);
        }
        track->totalDistance += fix.distance;
        track->fixes.push_back(std::move(fix));
        return true;
    }, ec);
    // A scan that fails midway may already have added fixes; they are dropped, so the caller gets
    // a whole track or an empty one.
    if (!ok) *track = GpsTrack{};
    return ok;
}

// Tries indexes from 0 up, doubling the step each time, and returns the scale of the first at
// which both corners of the bounds fall inside the window around the base point. With magnify 1, a
// 640 wide window and a corner 9000 units east of the base, step 8 gives 9000 * 320 / 7200 = 400,
// too far from the centre, and step 16 gives 200, which is below 320: index 4.
int32_t ChooseRealScale(const GpsTrack& track, int32_t baseLongitude, int32_t baseLatitude,
                        const GpsMapWindow& window) {
    const int64_t corners[2][2] = {{track.west, track.south}, {track.east, track.north}};
    for (int32_t i = 0; i <= kLargestScaleIndex; ++i) {
        const int64_t step = int64_t{1} << i;
        bool fits = true;
        for (const auto& corner : corners) {
            const int64_t dx =
                std::llabs(window.magnify * (corner[0] - baseLongitude) * 320 / (step * 900));
            const int64_t dy =
                std::llabs(window.magnify * (corner[1] - baseLatitude) * 240 / (step * 600));
            // A corner exactly on the edge counts as outside. A window of zero width or height
            // therefore fits at no index, and the result is the largest one.
            if (dx >= window.width / 2 || dy >= window.height / 2) fits = false;
        }
        if (fits) return core::ScaleIndexToRealScale(i);
    }
    // The track may still be larger than the window here; there is no further index to try.
    return core::ScaleIndexToRealScale(kLargestScaleIndex);
}

bool QueryMapWindow(IDispatch* frameObject, GpsMapWindow* window) {
    const com::DispPtr frame(frameObject);
    com::DispPtr map, mainWindow;
    if (!GetObject(frame, u"Map", std::addressof(map)) ||
        !GetObject(frame, u"MainWindow", std::addressof(mainWindow)))
        return false;
    com::Variant magnify;
    if (FAILED(map.GetPropertyByName(u"Magnify", &magnify))) return false;
    LONG range[4] = {0, 0, 0, 0};
    com::Variant args[5];
    // IDispatch takes arguments in reverse order, so the window name, the first argument, sits in
    // the last element. The loop puts range[0] in args[3] and range[3] in args[0], which makes the
    // range west, south, east, north.
    args[4] = com::Variant(u"MapWindow");
    for (int i = 0; i < 4; ++i) args[3 - i] = com::Variant::ByRef(VT_I4, &range[i]);
    if (FAILED(mainWindow.InvokeN(u"GetMapRange", args, 5))) return false;
    // Uses the same reversed order; x and y are passed by reference and receive the view point of
    // the given coordinate.
    auto point = [&](int32_t longitude, int32_t latitude, LONG* x, LONG* y) {
        com::Variant a[5];
        a[4] = com::Variant(u"MapWindow");
        a[3] = com::Variant(longitude);
        a[2] = com::Variant(latitude);
        a[1] = com::Variant::ByRef(VT_I4, x);
        a[0] = com::Variant::ByRef(VT_I4, y);
        return SUCCEEDED(mainWindow.InvokeN(u"GetViewPoint", a, 5));
    };
    LONG left = 0, top = 0, right = 0, bottom = 0;
    // The top-left corner (west, north) and the bottom-right one (east, south).
    if (!point(range[0], range[3], &left, &top) || !point(range[2], range[1], &right, &bottom))
        return false;
    // The window is filled only after every call has succeeded, so a false return leaves it
    // unchanged. The differences are taken in 64 bits to avoid overflow.
    window->magnify = com::ToI4(magnify);
    window->width = int64_t{right} - left;
    window->height = int64_t{bottom} - top;
    return true;
}

// ---------------------------------------------------------------------------------------------
// CGpsDispItem
// ---------------------------------------------------------------------------------------------
const core::DispatchEntry<CGpsDispItem>* CGpsDispItem::GetDispatchEntries() {
    constexpr int32_t P = core::kDispatchProperty;
    using O = CGpsDispItem;
    // The position of a row decides its DISPID, so a new row belongs just before the end row; one
    // put in between would shift the ids after it.
    static const core::DispatchEntry<O> kRows[] = {
        {&O::GetDistance, nullptr, P, u"Distance"},    // 1000
        {&O::GetTime, nullptr, P, u"Time"},            // 1001
        {&O::GetLongitude, nullptr, P, u"Longitude"},  // 1002
        {&O::GetLatitude, nullptr, P, u"Latitude"},    // 1003
        {&O::GetIndex, nullptr, P, u"Index"},          // 1004
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// The item holds its own copy of the fix, so a script can keep it after the track it came from is
// gone.
com::Ptr<CGpsDispItem> CGpsDispItem::Make(const GpsFix& fix) {
    com::Ptr<CGpsDispItem> item = com::Make<CGpsDispItem>();
    if (item) item->fix_ = fix;
    return item;
}

HRESULT CGpsDispItem::GetDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(fix_.distance));
}
HRESULT CGpsDispItem::GetTime(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, text::Utf8ToUtf16(fix_.time));
}
HRESULT CGpsDispItem::GetLongitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(fix_.longitude));
}
HRESULT CGpsDispItem::GetLatitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(fix_.latitude));
}
HRESULT CGpsDispItem::GetIndex(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, Number(fix_.index));
}

// ---------------------------------------------------------------------------------------------
// CGpsDisp
// ---------------------------------------------------------------------------------------------
const core::DispatchEntry<CGpsDisp>* CGpsDisp::GetDispatchEntries() {
    constexpr int32_t P = core::kDispatchProperty;
    using O = CGpsDisp;
    // Row order matters here beyond the ids themselves: GetMemberKind finds Item by its place as
    // the second row.
    static const core::DispatchEntry<O> kRows[] = {
        {&O::GetCount, nullptr, P, u"Count"},                  // 1000
        {&O::GetItem, nullptr, P, u"Item", 1},                 // 1001
        {&O::GetTotalDistance, nullptr, P, u"TotalDistance"},  // 1002
        {&O::GetStartTime, nullptr, P, u"StartTime"},          // 1003
        {&O::GetGoalTime, nullptr, P, u"GoalTime"},            // 1004
        {&O::GetRealScale, nullptr, P, u"RealScale"},          // 1005
        {&O::GetBaseLongitude, nullptr, P, u"BaseLongitude"},  // 1006
        {&O::GetBaseLatitude, nullptr, P, u"BaseLatitude"},    // 1007
        {&O::GetRouteDrawer, nullptr, P, u"GpsRouteDrawer"},   // 1008
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// Null is returned only when the object itself cannot be made; a failed or empty load returns an
// object without fixes.
com::Ptr<CGpsDisp> CGpsDisp::Load(const std::string& file, IDispatch* frame) {
    com::Ptr<CGpsDisp> disp = com::Make<CGpsDisp>();
    if (!disp) return disp;
    if (!LoadGpsTrack(file, &disp->track_) || disp->track_.fixes.empty()) return disp;
    const GpsTrack& t = disp->track_;
    // Adding half of the 64-bit difference to the lower bound avoids the overflow that adding two
    // large 32-bit bounds could cause: west 100 and east 205 give 100 + 52 = 152.
    disp->baseLongitude_ =
        static_cast<int32_t>(t.west + (int64_t{t.east} - t.west) / 2);
    disp->baseLatitude_ =
        static_cast<int32_t>(t.south + (int64_t{t.north} - t.south) / 2);
    GpsMapWindow window;
    // The scale depends on the window as it is during the load; a later resize does not change it.
    // Without a frame, or when a query fails, the largest index is used.
    disp->realScale_ = QueryMapWindow(frame, &window)
                           ? ChooseRealScale(t, disp->baseLongitude_, disp->baseLatitude_, window)
                           : core::ScaleIndexToRealScale(kLargestScaleIndex);
    disp->startTime_ = t.fixes.front().time;
    disp->goalTime_ = t.fixes.back().time;
    disp->drawer_ = vlnroute::CRouteDrawer::Make();
    // The track remains usable when no drawer could be made; GetRouteDrawer then returns an empty
    // value.
    if (disp->drawer_) {
        std::vector<vlnroute::RoutePosition> positions;
        positions.reserve(t.fixes.size());
        for (const GpsFix& fix : t.fixes) positions.push_back({fix.longitude, fix.latitude});
        disp->drawer_->SetPositions(std::move(positions));
    }
    return disp;
}

HRESULT CGpsDisp::GetCount(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, Number(static_cast<int64_t>(track_.fixes.size())));
}

HRESULT CGpsDisp::GetMemberKind(DISPID dispid, MemberKind* pKind) {
    const HRESULT hr = IDispatchNoTIImpl::GetMemberKind(dispid, pKind);
    // The base class answers first, and its result is overridden only for DISPID 1001, Item, which
    // takes an index. Moving that row in the table means changing this number too.
    if (SUCCEEDED(hr) && dispid == core::kFirstTableDispId + 1)
        *pKind = MemberKind::PropertyWithArguments;
    return hr;
}

HRESULT CGpsDisp::GetItem(DISPPARAMS* p, VARIANT* r) {
    const int32_t n = core::DispArgs(p).Long(0);
    // Indexes start at 0, so a track of 3 fixes takes 0 to 2. The negative test comes first
    // because the cast would turn -1 into a huge unsigned value.
    if (n < 0 || static_cast<size_t>(n) >= track_.fixes.size()) return E_FAIL;
    // Each read makes a new item, so two reads of the same index give different objects with equal
    // values.
    com::Ptr<CGpsDispItem> item = CGpsDispItem::Make(track_.fixes[static_cast<size_t>(n)]);
    if (!item) return E_OUTOFMEMORY;
    return core::SetResult(r, com::Variant(item->Dispatch()));
}

HRESULT CGpsDisp::GetTotalDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, Number(track_.totalDistance));
}
HRESULT CGpsDisp::GetStartTime(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, text::Utf8ToUtf16(startTime_));
}
HRESULT CGpsDisp::GetGoalTime(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, text::Utf8ToUtf16(goalTime_));
}
HRESULT CGpsDisp::GetRealScale(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(realScale_));
}
HRESULT CGpsDisp::GetBaseLongitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(baseLongitude_));
}
HRESULT CGpsDisp::GetBaseLatitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(baseLatitude_));
}
HRESULT CGpsDisp::GetRouteDrawer(DISPPARAMS*, VARIANT* r) {
    if (!drawer_) return core::SetResult(r, com::Variant());
    return core::SetResult(r, com::Variant(drawer_->Dispatch()));
}

// ---------------------------------------------------------------------------------------------
// CGpsLogMng
// ---------------------------------------------------------------------------------------------
CGpsLogMng::CGpsLogMng() { GetGpsFolder(&folder_, true); }

const core::DispatchEntry<CGpsLogMng>* CGpsLogMng::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using O = CGpsLogMng;
    static const core::DispatchEntry<O> kRows[] = {
        {&O::DispLoad, nullptr, M, u"LoadGpsLog", 1},   // 1000
        {nullptr, &O::PutFrame, P, u"FrameInterface"},  // 1001
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// The script gives the path without its extension; ".dat" is added after the path has been
// expanded against the GPS folder.
com::Ptr<CGpsDisp> CGpsLogMng::LoadGpsLog(std::u16string_view path) {
    std::string file;
    // A path outside the GPS folder loads nothing: the result is empty.
    if (folder_.empty() || path.empty() ||
        !vlnbookmark::ExpandScriptPath(folder_, std::u16string(path), &file))
        file.clear();
    else file += ".dat";
    // A cleared name goes through Load as well, so the script receives an object with no fixes
    // rather than null. last_ holds the newest result and lets go of the previous one.
    last_ = CGpsDisp::Load(file, frame_.Get());
    return last_;
}

HRESULT CGpsLogMng::DispLoad(DISPPARAMS* p, VARIANT* r) {
    com::Ptr<CGpsDisp> disp = LoadGpsLog(core::DispArgs(p).Str(0));
    if (!disp) return E_OUTOFMEMORY;
    return core::SetResult(r, com::Variant(disp->Dispatch()));
}

// The frame has to be set before LoadGpsLog to have an effect on the scale; tracks loaded earlier
// keep theirs.
HRESULT CGpsLogMng::PutFrame(DISPPARAMS* p, VARIANT*) {
    frame_ = core::DispArgs(p).Obj(0);
    return S_OK;
}

}  // namespace vlngps

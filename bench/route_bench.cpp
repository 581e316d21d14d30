// The route library: parsing a 65535-record answer with guidance every 10 records and building
// its display list; drawing it into 320 x 240 map tiles at ScaleIDs 2, 6 and 10, for tiles the
// route crosses and tiles it misses; cutting it into the guide pages of a printed route.
#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"
#include "Programs/Applications/VLNRoute/RouteDisp.h"
#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/drive/DriveMap.h"
#include "core/MemoryStream.h"
#include "core/Dispatch.h"
#include "platform/gdi/image_dc.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"
#include "tools/routegen/RoutePlan.h"

namespace {

// The middle of the benchmarks' area: the planned route runs from 600000 west and 300000 south of
// this point to as far east and north of it, and BM_DrawTile places its tiles relative to it.
constexpr int32_t kLon = 128763765, kLat = 32837475;

const std::string& LongAnswer() {
    // The static is encoded on the first call and then kept, and each benchmark asks for it ahead
    // of its loop, so planning and encoding stay out of the timings.
    static const std::string bytes = routeanswer::Encode(
        routegen::PlanLong({kLon - 600000, kLat - 300000}, {kLon + 600000, kLat + 300000}, 65535, 10));
    return bytes;
}

vlnroute::RouteCondView View() {
    vlnroute::RouteCondView v;
    v.pointNames = {u"S", u"G"};
    return v;
}

void BM_ParseAndList(benchmark::State& state) {
    const std::string& bytes = LongAnswer();
    const vlnroute::RouteCondView view = View();
    for (auto _ : state) {
        // Answer and list are made anew each pass, so their set-up and release are timed too.
        vlnroute::RouteAnswer answer;
        int32_t code = 0;
        if (answer.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), view, &code) != 0)
            state.SkipWithError("parse failed");
        com::Ptr<vlnroute::CRouteDisp> list = vlnroute::CRouteDisp::Make();
        list->Build(answer);
        benchmark::DoNotOptimize(list->Count());
    }
    // kIsRate divides the total by the measured time: 10 passes in 2 s show as 327675 records/s.
    state.counters["records/s"] = benchmark::Counter(65535.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndList)->Unit(benchmark::kMillisecond);

// The guide pages of the long answer for a printable area of 700 x 900 pixels (no map: the
// detail pages are at 1:6250).
void BM_GuidePages(benchmark::State& state) {
    const std::string& bytes = LongAnswer();
    com::Ptr<vlnroute::CRouteCond> cond = vlnroute::CRouteCond::Make();
    cond->AddPoint(u"S", kLon - 600000, kLat - 300000);
    cond->AddPoint(u"G", kLon + 600000, kLat + 300000);
    core::CMemoryStream* raw = nullptr;
    if (FAILED(core::CreateMemoryStream(&raw))) {
        state.SkipWithError("no stream");
        return;
    }
    com::Ptr<IStream> stream(raw);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    // Writing leaves the position at the end; without the rewind LoadAnswer would start past the
    // last byte.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    com::Ptr<vlnroute::CRoutePackage> package = vlnroute::CRoutePackage::Make();
    int32_t code = 0;
    if (package->LoadAnswer(cond.Get(), stream.Get(), &code) != 0) {
        state.SkipWithError("parse failed");
        return;
    }
    com::Ptr<vlnroute::CDriveMap> map = vlnroute::CDriveMap::Make();
    // Loading is finished before the loop, so only the layout by Calc is timed.
    map->SetPackage(package.Get());
    int32_t pages = 0;
    for (auto _ : state) {
        if (FAILED(map->Calc(0, 0, 700, 900, &pages))) state.SkipWithError("layout failed");
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
    state.counters["records/s"] = benchmark::Counter(65535.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuidePages)->Unit(benchmark::kMillisecond);

// A map tile's route view: the tile's range and its pixels, north up.
class TileView : public core::CDispatchImpl<TileView> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    std::span<const core::DispRow<TileView>> DispRows() const {
        // Static, because FindRow in CDispatchImpl returns a pointer into these rows that Invoke
        // still uses after the span is gone.
        static const core::DispRow<TileView> rows[] = {
            {1000, u"GetMapRange", MemberKind::Method, 4, &TileView::Range, nullptr},
            {1001, u"GetViewPoint", MemberKind::Method, 4, &TileView::Point, nullptr},
        };
        return rows;
    }
    void Set(int32_t west, int32_t south, int32_t scaleId) {
        west_ = west;
        south_ = south;
        // Each ScaleID step doubles both sides: 3600 x 2400 at ScaleID 2, 921600 x 614400 at 10.
        width_ = (int64_t{900} << scaleId);
        height_ = (int64_t{600} << scaleId);
    }
    HRESULT Range(core::DispArgs& a, VARIANT*) {
        // The four arguments are references that receive west, south, east and north, in that
        // order; an argument WriteLong cannot write through is left alone and the call still
        // answers S_OK.
        a.WriteLong(0, west_);
        a.WriteLong(1, south_);
        a.WriteLong(2, static_cast<int32_t>(west_ + width_));
        a.WriteLong(3, static_cast<int32_t>(south_ + height_));
        return S_OK;
    }
    HRESULT Point(core::DispArgs& a, VARIANT*) {
        const int64_t lon = a.Long(0), lat = a.Long(1);
        // At ScaleID 2 a point 1800 east and 600 north of the corner gives x = 1800 * 320 / 3600 =
        // 160 and y = 240 - 600 * 240 / 2400 = 180. Nothing is clipped: 1800 west of the corner
        // gives x = -160.
        a.WriteLong(2, static_cast<int32_t>((lon - west_) * 320 / width_));
        a.WriteLong(3, static_cast<int32_t>(240 - (lat - south_) * 240 / height_));
        return S_OK;
    }

protected:
    TileView() = default;
    virtual ~TileView() = default;
    template <class, class>
    friend class com::Object;

private:
    int32_t west_ = 0, south_ = 0;
    // 1 rather than 0, so that Point can divide before Set has been called.
    int64_t width_ = 1, height_ = 1;
};

void BM_DrawTile(benchmark::State& state) {
    const int32_t scaleId = static_cast<int32_t>(state.range(0));
    const bool crossed = state.range(1) != 0;
    vlnroute::RouteAnswer answer;
    int32_t code = 0;
    const std::string& bytes = LongAnswer();
    answer.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), View(), &code);
    std::vector<vlnroute::RoutePosition> positions;
    for (const auto& p : answer.Points()) positions.push_back({p.longitude, p.latitude});
    com::Ptr<vlnroute::CRouteDrawer> drawer = vlnroute::CRouteDrawer::Make();
    drawer->SetPositions(positions);
    com::Ptr<TileView> view = com::Make<TileView, com::MultiThreaded>();
    // A tile on the route's middle, or one well north of it.
    const int32_t west = kLon - (450 << scaleId);
    // 450 and 300 are half of the 900 and 600 in TileView::Set, so a crossed tile is centred on
    // kLon, kLat. The missed tile's south edge lies 1700000 north of the route's northern end
    // point.
    const int32_t south = crossed ? kLat - (300 << scaleId) : kLat + 2000000;
    view->Set(west, south, scaleId);
    // The picture size must match the 320 and 240 that TileView::Point scales to.
    gdi::ImageDC dc(320, 240);
    gdi::ScopedDCHandle handle(&dc);
    LayerDrawInfo info{1, 1, 1, 1, 1};
    // Read after SetPositions, so only conversions made by the draws count; the difference is
    // averaged over the iterations, 5000 more after 100 draws giving 50 per tile.
    const uint64_t before = drawer->Conversions();
    for (auto _ : state) drawer->Draw(handle.get(), view->Dispatch(), &info);
    state.counters["converted/tile"] = benchmark::Counter(
        static_cast<double>(drawer->Conversions() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DrawTile)
    ->ArgsProduct({{2, 6, 10}, {1, 0}})
    ->ArgNames({"scale", "crossed"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

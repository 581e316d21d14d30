// An A4 portrait page at 600 dpi (4961 x 7016 device units) drawn by the map object's print
// view into a cairo PDF surface written to a temporary file. The range is the one the map print
// job gives for a page filled at the scale: the page's extent at 96 dpi around the default
// centre, so every print tile is drawn at the printer's density (about 2000 x 1500 units).
// The data comes from the warm disk cache: a first screen and a first page fill it, and every
// iteration starts a fresh map object over it (its print units are read from the cache again).
// The iteration time is the Draw; the counter pdf_finish_ms is the writing of the PDF file
// after it. Argument: the ScaleID.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Programs/Applications/VLNMap/view/MapPrintView.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "bench/map_session.h"

namespace {

using vlnbench::CallByName;
using vlnbench::MapBenchEnv;
using vlnbench::MapSession;

constexpr int32_t kPageWidth = 4961;   // 210 mm at 600 dpi
constexpr int32_t kPageHeight = 7016;  // 297 mm at 600 dpi
constexpr int32_t kDpi = 600;
constexpr double kPageWidthPt = 210.0 / 25.4 * 72;
constexpr double kPageHeightPt = 297.0 / 25.4 * 72;

struct PageRun {
    bool ok = false;
    std::string why;
    double drawSeconds = 0;
    double finishSeconds = 0;
    size_t pending = 0;  // print tiles still unanswered after the Draw
    size_t units = 0;    // print units the map held after it (tiles with and without data)
    uintmax_t bytes = 0;
};

// The range of a page filled at the scale: its extent at 96 dpi around the centre.
vlnmap::MapRange PageRange(int32_t scale) {
    const int64_t n = int64_t{1} << scale;
    const int64_t w96 = gdi::MulDiv(kPageWidth, 96, kDpi);
    const int64_t h96 = gdi::MulDiv(kPageHeight, 96, kDpi);
    const int64_t halfW = n * w96 * 900 / 320 / 2;
    const int64_t halfH = n * h96 * 600 / 240 / 2;
    const int64_t lon = vlnmap::kDefaultCentreLongitude, lat = vlnmap::kDefaultCentreLatitude;
    return {static_cast<int32_t>(lon - halfW), static_cast<int32_t>(lat - halfH),
            static_cast<int32_t>(lon + halfW), static_cast<int32_t>(lat + halfH)};
}

PageRun PrintPage(vlnmap::CMapObject* map, int32_t scale, const std::string& pdf) {
    using Clock = std::chrono::steady_clock;
    PageRun out;
    com::Ptr<IDispatch> pv;
    com::Variant ref = com::Variant::ByRef(VT_DISPATCH, pv.Out());
    if (FAILED(CallByName(map->Dispatch(), u"CreatePrintView", DISPATCH_METHOD, {ref})) || !pv) {
        out.why = "CreatePrintView failed";
        return out;
    }
    if (FAILED(CallByName(pv.Get(), u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(scale)}))) {
        out.why = "the scale was refused";
        return out;
    }
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), kPageWidthPt, kPageHeightPt);
    cairo_t* cr = cairo_create(surface);
    // One user unit is one printer dot.
    cairo_scale(cr, 72.0 / kDpi, 72.0 / kDpi);
    HRESULT hr = S_OK;
    {
        vlnmap::CairoDC dc(cr, kPageWidth, kPageHeight);
        gdi::ScopedDCHandle hdc(&dc);
        vlnmap::PixelRect page{0, 0, kPageWidth, kPageHeight};
        vlnmap::ScopedRectHandle ph(&page);
        const vlnmap::MapRange r = PageRange(scale);
        vlnmap::PixelRect range{r.west, r.south, r.east, r.north};
        vlnmap::ScopedRectHandle rh(&range);
        const Clock::time_point t0 = Clock::now();
        hr = CallByName(pv.Get(), u"Draw", DISPATCH_METHOD,
                  {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(ph.get()),
                   com::Variant(rh.get())});
        out.drawSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (auto* print = static_cast<vlnmap::CMapPrintView*>(
                com::QueryAs<vlnmap::IMapView>(pv.Get()).Get()))
            out.pending = print->PendingPrintTiles();
        out.units = map->PrintPictures()->UnitCount();
    }
    cairo_destroy(cr);
    const Clock::time_point t1 = Clock::now();
    cairo_surface_finish(surface);
    out.finishSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    std::error_code ec;
    out.bytes = std::filesystem::file_size(pdf, ec);
    if (FAILED(hr)) {
        out.why = "Draw failed";
    } else if (status != CAIRO_STATUS_SUCCESS) {
        out.why = std::string("PDF: ") + cairo_status_to_string(status);
    } else if (ec || out.bytes == 0) {
        out.why = "no PDF file written";
    } else if (out.units == 0) {
        // Not a page worth timing: every tile was drawn white.
        out.why = "the page was drawn without any print unit";
    } else {
        out.ok = true;
    }
    return out;
}

void BM_PrintA4At600Dpi(benchmark::State& state) {
    MapBenchEnv& env = MapBenchEnv::Get();
    if (!env.ok()) {
        state.SkipWithError(env.error().c_str());
        return;
    }
    const int32_t scale = static_cast<int32_t>(state.range(0));
    const std::string pdf = env.Path("page.pdf");
    // Warm the disk cache: the screen at the scale, then one page (the tiles around it).
    {
        MapSession session = env.StartMap();
        if (!session.ok()) {
            state.SkipWithError("the map object did not start and settle");
            return;
        }
        vlnmap::ImageDC image(1920, 1080);
        const vlnbench::ScreenRun screen =
            vlnbench::RunScreen(session.map.Get(), &image, scale, std::chrono::seconds(120));
        const PageRun first = screen.ended ? PrintPage(session.map.Get(), scale, pdf) : PageRun{};
        MapBenchEnv::EndMap(session);
        if (!screen.ended || !first.ok) {
            state.SkipWithError(("warming the cache: " + (screen.ended ? first.why : screen.why)).c_str());
            return;
        }
    }
    double finish = 0, pending = 0, bytes = 0, units = 0;
    for (auto _ : state) {
        MapSession session = env.StartMap();
        if (!session.ok()) {
            state.SkipWithError("the map object did not start and settle");
            break;
        }
        const PageRun run = PrintPage(session.map.Get(), scale, pdf);
        MapBenchEnv::EndMap(session);
        if (!run.ok) {
            state.SkipWithError(run.why.c_str());
            break;
        }
        state.SetIterationTime(run.drawSeconds);
        finish += run.finishSeconds;
        pending += static_cast<double>(run.pending);
        bytes += static_cast<double>(run.bytes);
        units += static_cast<double>(run.units);
    }
    using benchmark::Counter;
    state.counters["pdf_finish_ms"] = Counter(finish * 1000, Counter::kAvgIterations);
    state.counters["pending_tiles"] = Counter(pending, Counter::kAvgIterations);
    state.counters["pdf_bytes"] = Counter(bytes, Counter::kAvgIterations);
    state.counters["print_units"] = Counter(units, Counter::kAvgIterations);
}

BENCHMARK(BM_PrintA4At600Dpi)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vlnbench::RunMapBenchmarks(argc, argv); }

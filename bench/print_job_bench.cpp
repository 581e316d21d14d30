// The print module's jobs over the real map object (the stand-in map service, a warm disk
// cache): a whole A4 map print at 600 dpi to the PDF file destination (layout, the print
// view's map, header and footer, QR code, the PDF written), and a zoom-2 preview repaint of a
// script job's map page with the map picture cache and without it (time per page).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Programs/Applications/VLNPrint/ExtPrint.h"
#include "Programs/Applications/VLNPrint/MapPrint.h"
#include "Programs/Applications/VLNPrint/PrintRun.h"
#include "Programs/Applications/VLNPrint/dialogs/PreviewDlg.h"
#include "Programs/Applications/VLNMap/view/ViewScript.h"
#include "bench/map_session.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/font.h"
#include "platform/gdi/image_dc.h"

namespace {

using vlnbench::MapBenchEnv;
using vlnbench::MapSession;
using vlnprint::OptionList;
using Args = std::vector<com::Variant>;

// Answers the print run without any window or user: the dialogs return fixed codes, messages and
// progress are dropped, and cancelling is never reported. It keeps no state, so one object serves
// all iterations, and no time goes into waiting for input.
class QuietUI : public vlnprint::IPrintUI {
public:
    int32_t PageSetup(const vlnprint::PageSetupRequest&, vlnprint::PrintSettings*,
                      printing::PrinterSelection*, OptionList*) override { return 0; }
    int32_t Preview(const vlnprint::PageSetupRequest&, vlnprint::CPrintDev&,
                    const vlnprint::PrintSettings&, vlnprint::PreviewWindowState*) override { return 2; }
    void Message(std::u16string_view, std::u16string_view, int32_t) override {}
    void ProgressStart(std::u16string_view, std::u16string_view) override {}
    void ProgressPage(int32_t, int32_t) override {}
    bool Cancelled() override { return false; }
    void ProgressEnd() override {}
};

// A frame whose map is the session's map object, at the map's default centre.
struct PrintFrame {
    vln::testing::RecordingFrame frame;
    explicit PrintFrame(MapSession& session) {
        // The map hangs on the frame itself, while the centre and scale are properties of its
        // global object. The values are named variables because PutPropertyByName is given their
        // addresses.
        frame.frame->SetProperty(u"Map", com::Variant(session.map->Dispatch()));
        com::Variant lon(vlnmap::kDefaultCentreLongitude), lat(vlnmap::kDefaultCentreLatitude),
            scale(int32_t{25000});
        frame.global.PutPropertyByName(u"Longitude", &lon);
        frame.global.PutPropertyByName(u"Latitude", &lat);
        frame.global.PutPropertyByName(u"RealScale", &scale);
    }
};

// Common setup for both benchmarks, called before the map is started. On false the state already
// carries the error, so the caller only has to return.
bool Prepare(benchmark::State& state, const std::string& pdf) {
    MapBenchEnv& env = MapBenchEnv::Get();
    if (!env.ok()) {
        state.SkipWithError(env.error().c_str());
        return false;
    }
    gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf");
    // The last argument of 1 replaces an existing value, so each benchmark puts its own file in
    // place of the one set before it. The name before the equals sign must match the default
    // destination set below.
    setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf + "?dpi=600").c_str(), 1);
    setenv("VLN_PRINT_DEFAULT", "PDF", 1);
    return true;
}

void BM_MapPrintA4At600DpiToFile(benchmark::State& state) {
    MapBenchEnv& env = MapBenchEnv::Get();
    const std::string pdf = env.Path("map.pdf");
    if (!Prepare(state, pdf)) return;
    MapSession session = env.StartMap();
    if (!session.ok()) {
        state.SkipWithError("the map object did not start and settle");
        return;
    }
    PrintFrame frame(session);
    QuietUI ui;
    double bytes = 0;
    for (auto _ : state) {
        // Job, settings and selection are new for each print, so nothing in them carries over. The
        // map session is shared by all iterations.
        vlnprint::CMapPrint job;
        job.Attach(frame.frame.Dispatch());
        vlnprint::PrintSettings settings;
        settings.margins = {1000, 1000, 1000, 1000};
        vlnprint::PreviewWindowState preview;
        printing::PrinterSelection selection;
        // Only Init and RunPrint lie between the two clock readings; attaching, detaching and
        // reading the file size are left out.
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t init = job.Init(u"", u"", nullptr);
        // A failed Init skips the print and passes its own code on, so one check below covers both
        // steps.
        const int32_t status = init == 0 ? vlnprint::RunPrint(ui, job, 0, &settings, &preview, &selection) : init;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Detached before the status check, so the failure path is covered too.
        job.Detach();
        if (status != 0) {
            state.SkipWithError("the map print failed");
            // Leaves the loop rather than the function, so that EndMap still runs.
            break;
        }
        state.SetIterationTime(seconds);
        std::error_code ec;
        bytes += static_cast<double>(std::filesystem::file_size(pdf, ec));
    }
    // The sum is divided by the number of iterations, so the counter shows the mean size of one
    // PDF.
    state.counters["pdf_bytes"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    MapBenchEnv::EndMap(session);
}
// Manual time makes the library use the seconds given to SetIterationTime instead of its own
// clock.
BENCHMARK(BM_MapPrintA4At600DpiToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Arg 1: the map picture cache kept between repaints; 0: emptied before each.
void BM_PreviewZoom2Repaint(benchmark::State& state) {
    MapBenchEnv& env = MapBenchEnv::Get();
    if (!Prepare(state, env.Path("preview.pdf"))) return;
    MapSession session = env.StartMap();
    if (!session.ok()) {
        state.SkipWithError("the map object did not start and settle");
        return;
    }
    PrintFrame frame(session);
    // Stands in for the page script. Init and Calc answer with small result objects, here a single
    // page with status 0, and DrawBody draws through the object it receives as its first argument.
    com::Ptr<vln::testing::CScriptObject> body = vln::testing::MakeObject();
    body->SetMethod(u"Init", [](const Args&, VARIANT* r) {
        com::Ptr<vln::testing::CScriptObject> o = vln::testing::MakeObject();
        o->SetProperty(u"HeaderState", com::Variant(int32_t{2}));
        o->SetProperty(u"FooterState", com::Variant(int32_t{2}));
        return core::SetResultDispatch(r, o->Dispatch());
    });
    body->SetMethod(u"Calc", [](const Args&, VARIANT* r) {
        com::Ptr<vln::testing::CScriptObject> o = vln::testing::MakeObject();
        o->SetProperty(u"Status", com::Variant(int32_t{0}));
        o->SetProperty(u"PageCount", com::Variant(int32_t{1}));
        return core::SetResultDispatch(r, o->Dispatch());
    });
    body->SetMethod(u"DrawBody", [](const Args& a, VARIANT*) {
        com::DispPtr draw = com::ToDispatch(a.at(0));
        com::Variant args[9] = {com::Variant(), com::Variant(), com::Variant(int32_t{25000}),
                                com::Variant(vlnmap::kDefaultCentreLatitude),
                                com::Variant(vlnmap::kDefaultCentreLongitude), com::Variant(280.0),
                                com::Variant(200.0), com::Variant(20.0), com::Variant(10.0)};
        // A default Variant is empty, which is not the same as null, so the type of the first two
        // arguments is set by hand.
        args[0].vt = VT_NULL;
        args[1].vt = VT_NULL;
        draw.InvokeN(u"DrawMap", args, 9);
        return S_OK;
    });
    vlnprint::CExtPrint job;
    job.Attach(frame.frame.Dispatch());
    vlnprint::PrintSettings settings;
    settings.margins = {1000, 1000, 1000, 1000};
    printing::PrinterSelection selection;
    vlnprint::CPrintDev device;
    vlnprint::PageGeometry g;
    // The order matters, as each step feeds the next: the selection opens the device, its metrics
    // give the geometry, and the bands go to Calc. The comma operator puts SetSettings before
    // Calc, and the first failure stops the chain.
    if (job.Init(u"Search", u"検索", body->Dispatch()) != 0 ||
        !vlnprint::DefaultPrinterSelection(settings, &selection) || device.Open(selection) != 0 ||
        !vlnprint::ComputeGeometry(device.Metrics(), settings, &g) ||
        (job.SetSettings(settings), job.Calc(device, g.bands, job.GetUIList())) != 0) {
        state.SkipWithError("the script job did not lay out");
        MapBenchEnv::EndMap(session);
        return;
    }
    job.SetPreviewMode(true);
    const gdi::Rect page = vlnprint::PreviewPageSize(device.PaperWidth(), device.PaperHeight(), 2);
    // The picture is 20 pixels larger than the page each way, which leaves a border of 10 around
    // the target: a page 600 wide gives a screen of 620 and a target from 10 to 610.
    gdi::ImageDC screen(page.right + 20, page.bottom + 20, 0x505050);
    const gdi::Rect target{10, 10, 10 + page.right, 10 + page.bottom};
    vlnprint::ComposePage(screen, device, job, settings, target, 0, {0, 0});  // warms the disk cache
    const bool keep = state.range(0) != 0;
    for (auto _ : state) {
        // Emptying the cache is inside the timed part, so its cost counts towards the Arg 0
        // result.
        if (!keep) job.MapCache().clear();
        // Paints the page white again, so no repaint starts on top of the one before.
        screen.FillRect(target, 0xFFFFFF);
        vlnprint::ComposePage(screen, device, job, settings, target, 0, {0, 0});
    }
    // The job is ended and detached from the frame before the map session it draws from is closed.
    job.Term(false, {});
    job.Detach();
    MapBenchEnv::EndMap(session);
}
BENCHMARK(BM_PreviewZoom2Repaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vlnbench::RunMapBenchmarks(argc, argv); }

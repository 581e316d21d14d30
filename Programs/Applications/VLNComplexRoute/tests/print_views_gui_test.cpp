// The door-to-door print views in the real engine over the real objects of VLNComplexRoute.so
// and VLNPrint.so (created by their ProgIDs from the staged tree): a saved route loaded by the
// module object and printed to a PDF file destination (read back with the poppler tools), the
// layouts of bodies of several sizes, the options and the fares of the list.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNComplexRoute/CompRouteFile.h"
#include "Programs/Applications/VLNComplexRoute/tests/comp_package_fixture.h"
#include "core/Item.h"
#include "core/Utility.h"
#include "core/testing/RecordingFrame.h"
#include "platform/fs/fs.h"
#include "platform/gdi/font.h"
#include "platform/loop/loop.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/ui/backend.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_CompRoutePrintTest.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

class CompRoutePrint : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("comproute-print", {{"CompRoutePrintTest", vln_pages_CompRoutePrintTest_bundle()}});
        loopReady_ = loop::Init();
    }

    void SetUp() override {
        PageHost::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        auto backend = std::make_unique<ui::HeadlessBackend>();
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        pdf_ = UserEnv().Path("comproute.pdf");
        std::error_code removed;
        vfs::RemoveFile(pdf_, removed);
        ::setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf_).c_str(), 1);
        ::setenv("VLN_PRINT_DEFAULT", "PDF", 1);
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));

        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        printWork_ = core::NewItem();
        plugins_ = MakeObject("PluginManager", frame_->log);
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(object_.Get()).Detach(r);
            return S_OK;
        });
        plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(printWork_.Get()).Detach(r);
            return S_OK;
        });
        map_ = MakeObject("Map", frame_->log);
        map_->SetMethod(u"GetScaleMask", vln::testing::Returning(com::Variant(int32_t(0x3FFF))));
        map_->SetProperty(u"Magnify", com::Variant(int32_t(1)));
        vln::testing::CScriptObject& frame = *frame_->frame;
        frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame.SetProperty(u"Map", com::Variant(map_->Dispatch()));
        for (const char16_t* m : {u"LockExecPlugin", u"UnlockExecPlugin", u"StartProcess", u"StopProcess"})
            frame.SetMethod(m);
        frame_->AcceptSinks();
        frame_->mainWindow->SetMethod(u"GetHWND", vln::testing::Returning(com::Variant(0)));
        frame.SetMethod(u"ExecPlugin", [this](const std::vector<com::Variant>& a, VARIANT*) {
            if (a.size() < 2) return DISP_E_BADPARAMCOUNT;
            com::Variant job = a[1];
            core::PutItemProperty(printWork_, u"Wakeup", &job);
            return frame_->Fire(u"OnStartPlugin", {com::Variant(u"Print")});
        });
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        SetExternal(external_.Get());

        object_ = CreateConnected(u"Nvk.Veloranet.ComplexRouteObject.5", frame_->Dispatch());
        print_ = CreateConnected(u"Nvk.Veloranet.PrintObject.5", frame_->Dispatch());
        ASSERT_TRUE(object_ && print_);
        ASSERT_NO_FATAL_FAILURE(OpenRoute());
    }

    void TearDown() override {
        PageHost::TearDown();
        if (object_) CallName(object_.Get(), u"DisconnectFrame");
        if (print_) CallName(print_.Get(), u"DisconnectFrame");
        object_ = nullptr;
        print_ = nullptr;
        ::unsetenv("VLN_PRINT_DESTINATIONS");
        ::unsetenv("VLN_PRINT_DEFAULT");
        loop::Pump();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // The test route (ten combined entries) saved as a file and loaded by the module object into
    // the host page's `pkg`, with the module object as `obj`.
    void OpenRoute() {
        com::Ptr<vlncomproute::CRailLoader> rail = vlncomproute::CRailLoader::Make();
        com::Ptr<vlnroute::CRouteLoader> road = vlnroute::CRouteLoader::Make();
        com::Ptr<vlncomproute::CCompRouteCond> cond = vlncomproute::CCompRouteCond::Make();
        comptest::FillCond(cond.Get());
        com::Ptr<vlncomproute::CCompRoutePackage> package = comptest::CompletePackage(
            vlncomproute::CCompRouteLoader::Make(rail.Get(), road.Get()).Get(), rail.Get(), road.Get(), cond.Get());
        ASSERT_TRUE(package);
        std::string folder;
        ASSERT_TRUE(core::GetRouteFolder(&folder, true));
        const std::string path = folder + "/print.vlc";
        ASSERT_EQ(vlncomproute::SaveCompRouteFile(path, package.Get()), 0);
        if (!viewMade_) CreateView(320, 480);
        viewMade_ = true;
        Show("res://app/CompRoutePrintTest/PrintHost.html");
        ASSERT_TRUE(WaitFor("typeof CompRoute_Print === 'function'"));
        ASSERT_EQ(Run("var obj = window.external.Frame.PluginManager.GetPlugin('ComplexRoute');"
                      " var pkg = obj.Load('" + path + "'); String(pkg.DispList.Count)"),
                  "10");
    }

    // Prints through CompRoute_Print, the page setup answered with OK.
    void Print() {
        backend_->QueueDialogResult("print-page-setup", ui::IDOK);
        Run("var view = CompRoute_Print(obj, pkg, null); ''");
    }

    // The 96-dpi body of the last layout: left, top, right, bottom.
    std::vector<int> Body() {
        const std::string body = Run("var b = view.body; [b.left, b.top, b.right, b.bottom].join(',')");
        double v[4] = {};
        EXPECT_EQ(std::sscanf(body.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]), 4) << body;
        return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    }

    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }

    static inline bool loopReady_ = false;
    ui::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, map_;
    com::DispPtr printWork_, external_, object_, print_;
    bool viewMade_ = false;
    std::string pdf_;
};

constexpr int kDpi = 96;

// The index page and the list: the heading's texts and grey box, every entry once in the list
// under its heading row, the page numbers, and a numbered road point's red mark.
TEST_F(CompRoutePrint, PrintsTheIndexPageAndTheList) {
    Print();
    ASSERT_EQ(Run("String(view.pageCount)"), "2");
    ASSERT_EQ(print_test::PdfInfo(pdf_).pages, 2);
    const std::string first = print_test::PdfText(pdf_, 1);
    for (const char* text : {"S～G", "料金：500円", "総距離：", "所要時間：", "利用駅：A～E", "出発日：2025/4/1", "1/2",
                             "運賃・料金は改定される場合があります"})
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    const std::string list = print_test::PdfText(pdf_, 2);
    for (const char* text : {"路線・案内", "区間距離[km]", "料金[円]", "2/2"})
        EXPECT_NE(list.find(text), std::string::npos) << text << "\n" << list;
    // Three guidance points of the road legs, four rail sections of line L, the fare once.
    EXPECT_EQ(Count(list, "turn"), 3u) << list;
    EXPECT_EQ(Count(list, "\nL\n"), 4u) << list;
    EXPECT_EQ(Count(list, "\n500\n"), 1u) << list;
    // The index map: centred between the start and the goal, at the finest level that holds both.
    EXPECT_EQ(Run("var ix = view.indexLayout; [ix.lon - " + std::to_string(comptest::kLon) + ", ix.lat - " +
                  std::to_string(comptest::kLat) + ", ix.scale].join()"),
              "89600,0,100000");

    const std::vector<int> b = Body();
    ASSERT_EQ(b.size(), 4u);
    // The heading's box right of the logo on both pages, the list's heading row below it.
    EXPECT_EQ(print_test::PdfPixel(pdf_, kDpi, b[2] - 4, b[1] + 46, 1), "228 228 228");
    EXPECT_EQ(print_test::PdfPixel(pdf_, kDpi, b[2] - 4, b[1] + 46, 2), "228 228 228");
    const int listTop = b[1] + 52 + 18;
    EXPECT_EQ(print_test::PdfPixel(pdf_, kDpi, b[0] + 60, listTop + 15, 2), "228 228 228");
    // Row 1 is leg 1's guidance point: the red disc of a numbered point in the mark column.
    const std::string mark = print_test::PdfPixel(pdf_, kDpi, b[0] + 20 - 5, listTop + 30 + 24 + 12, 2);
    int r = 0, g = 0, bl = 0;
    ASSERT_EQ(std::sscanf(mark.c_str(), "%d %d %d", &r, &g, &bl), 3) << mark;
    EXPECT_GT(r, 150) << mark;
    EXPECT_LT(g, 100) << mark;
}

// Whole rows a page: a body without room for one, one too narrow for the heading, and one
// upside down answer -10; the others lay out as many list pages as the rows need.
TEST_F(CompRoutePrint, LayoutsByBody) {
    const struct {
        const char* body;
        bool index;
        const char* answer;  // status/page count/rows a page
    } cases[] = {
        {"{Left: 10, Top: 10, Right: 120, Bottom: 280}", false, "-10/0"},   // 110 mm wide
        {"{Left: 10, Top: 10, Right: 200, Bottom: 50}", false, "-10/0"},    // no row fits
        {"{Left: 10, Top: 100, Right: 200, Bottom: 10}", false, "-10/0"},   // upside down
        {"{Left: 10, Top: 10, Right: 200, Bottom: 57.2}", false, "0/11/1"}, // one row a page
        {"{Left: 10, Top: 10, Right: 200, Bottom: 110}", false, "0/3/9"},
        {"{Left: 10, Top: 10, Right: 200, Bottom: 110}", true, "0/1/9"},    // the index page only
        {"{Left: 10, Top: 10, Right: 200, Bottom: 287}", false, "0/2/37"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Run(std::string("var v = new CompRoutePrintView(obj, pkg, null); v.Init();"
                                  " var s = v.Calc({BodyRect: ") + c.body + ", PrintIndex: " +
                          (c.index ? "true" : "false") + ", MonochromePrint: false,"
                          " GetScaleMask: function () { return 0x3FFF; }}); v.Term(null);"
                          " s.Status + '/' + s.PageCount + (s.Status === 0 ? '/' + v.rows : '')"),
                  c.answer);
    }
}

// The options offered from the settings; "インデックスのみ印刷" prints the index page alone and is
// remembered in the "ComplexRoute" section.
TEST_F(CompRoutePrint, IndexOnlyAndTheOptions) {
    EXPECT_EQ(Run("var s = window.external.Frame.CreateItem(); s.MonochromePrint = '-1';"
                  " window.external.Frame.Profile.Write('Print', s);"
                  " var v = new CompRoutePrintView(obj, pkg, {PrintIndex: '-1'}); var o = v.Init().AddUIList; v.Term(null);"
                  " o.map(function (x) { return x.ValueName + ':' + x.Value + ':' + x.Class; }).join(',')"),
              "MonochromePrint:true:AUTOCHECKBOX,PrintIndex:true:AUTOCHECKBOX");
    Run("var s = window.external.Frame.CreateItem(); s.MonochromePrint = '0';"
        " window.external.Frame.Profile.Write('Print', s);"
        " var c = window.external.Frame.CreateItem(); c.PrintIndex = '-1';"
        " window.external.Frame.Profile.Write('ComplexRoute', c); ''");
    Print();
    EXPECT_EQ(print_test::PdfInfo(pdf_).pages, 1);
    const std::string only = print_test::PdfText(pdf_, 1);
    EXPECT_EQ(only.find("1/1"), std::string::npos) << only;
    EXPECT_NE(only.find("S～G"), std::string::npos) << only;
    EXPECT_EQ(Run("[window.external.Frame.Profile.Read('ComplexRoute').PrintIndex,"
                  " window.external.Frame.Profile.Read('Print').MonochromePrint].join()"),
              "-1,0");
}

// What an entry costs: road tolls; a rail section's fare with the first line of its surcharges
// and flight fares, empty fields left out; nothing to pay is an empty cell.
TEST_F(CompRoutePrint, EntryFares) {
    EXPECT_EQ(Run("function lines(f) { return {Count: f.length, Item: function (i) { return {Name: 'x', Fare: f[i]}; }}; }"
                  " [{Kind: 0, PartToll: 300}, {Kind: 0, PartToll: undefined}, {Kind: 0, PartToll: 0},"
                  "  {Kind: 1, KukanFare: 500, ExFare: lines([300, 700]), AirFare: lines([])},"
                  "  {Kind: 1, KukanFare: undefined, ExFare: lines([]), AirFare: lines([])},"
                  "  {Kind: 1, KukanFare: undefined, ExFare: lines([undefined]), AirFare: lines([9000, 6300])}"
                  " ].map(function (e) { return String(CRPV_EntryFare(e)); }).join()"),
              "300,null,null,800,null,9000");
    EXPECT_EQ(Run("String(new CompRoutePrintView(obj, pkg, null).TotalFare())"), "500");
}

}  // namespace

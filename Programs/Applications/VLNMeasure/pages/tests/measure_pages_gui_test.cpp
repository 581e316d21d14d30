// The measuring page over the real measuring object of VLNMeasure.so, created by its ProgID as
// the plug-in manager does, and the real print object for its print view; the module serves
// its own pages.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Distance.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/gdi/font.h"
#include "platform/loop/loop.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/web/testing/PageHost.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

// Positions count 1/256 of an arc second: a degree is 3600 * 256 = 921600 and a minute 60 * 256 =
// 15360. An offset of 32 * 256 in the tests is therefore 32 arc seconds.
constexpr int32_t kLon = 139 * 921600 + 42 * 15360;  // 139°42' E
constexpr int32_t kLat = 35 * 921600 + 41 * 15360;   // 35°41' N

std::u16string Prop(IDispatch* item, const char16_t* name) {
    com::Variant v;
    com::DispPtr(item).GetPropertyByName(name, &v);
    return com::ToStr(v);
}

class MeasurePages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("measure-pages");
        // The loop is started once for the suite; the result is kept so that each SetUp can stop
        // its test when this failed.
        loopReady_ = loop::Init();
    }

    void SetUp() override {
        PageHost::SetUp();
        // A fatal failure only leaves the function it happens in, so the base class's failure has
        // to be looked for here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The plain pointer is taken before ownership moves to the ui layer;
        // PrintsTheMapWithTheTotals needs it to queue a dialog answer.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        log_ = frame_->log;
        com::Variant lon(kLon), lat(kLat), scale(6250);
        core::PutItemProperty(frame_->global, u"Longitude", &lon);
        core::PutItemProperty(frame_->global, u"Latitude", &lat);
        core::PutItemProperty(frame_->global, u"RealScale", &scale);
        work_ = core::NewItem();
        printWork_ = core::NewItem();
        pdf_ = UserEnv().Path("measure.pdf");
        // A file left by an earlier run would end the print test's wait at once, so it goes first.
        // That it is usually not there is no error, hence the ignored code.
        std::error_code removed;
        vfs::RemoveFile(pdf_, removed);
        ::setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf_).c_str(), 1);
        ::setenv("VLN_PRINT_DEFAULT", "PDF", 1);
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        plugins_ = MakeObject("PluginManager", log_);
        // Answers the measuring object whatever name is asked for. obj_ is read at the time of the
        // call, so the method can be set up before the object is created below.
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(obj_.Get()).Detach(r);
            return S_OK;
        });
        // The print plug-in has a work item of its own; the others share work_. ExecPlugin below
        // puts its job into the same print item.
        plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>& a, VARIANT* r) {
            const bool print = !a.empty() && com::ToStr(a[0]) == u"Print";
            if (r) com::Variant(print ? printWork_.Get() : work_.Get()).Detach(r);
            return S_OK;
        });
        vln::testing::CScriptObject& frame = *frame_->frame;
        frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame.SetProperty(u"HelpURL", com::Variant(u"https://help.invalid/"));
        frame.SetMethod(u"LockExecPlugin", vln::testing::Returning(com::Variant(1)));
        // A place name with markup in it reaches the page as text.
        frame.SetMethod(u"GetPositionName", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(std::u16string_view(placeName_)).Detach(r);
            return S_OK;
        });
        for (const char16_t* m : {u"UnlockExecPlugin", u"SetObject", u"ActivateObject", u"StopPlugin"})
            frame.SetMethod(m);
        frame_->AcceptSinks();
        frame_->mainWindow->SetMethod(u"GetHWND", vln::testing::Returning(com::Variant(0)));
        // Plays the frame's part in starting the print plug-in. The job is stored as Wakeup before
        // OnStartPlugin is fired, so that a listener finds it there when the event arrives.
        frame.SetMethod(u"ExecPlugin", [this](const std::vector<com::Variant>& a, VARIANT*) {
            if (a.size() < 2) return DISP_E_BADPARAMCOUNT;
            com::Variant job = a[1];
            core::PutItemProperty(printWork_, u"Wakeup", &job);
            return frame_->Fire(u"OnStartPlugin", {com::Variant(u"Print")});
        });
        window_ = MakeObject("Window", log_);
        for (const char16_t* m : {u"CompleteOnLoad", u"CompleteOnUnload", u"MessageBox"})
            window_->SetMethod(m);
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        SetExternal(external_.Get());

        // std::addressof gives the address of the DispPtr itself, even if the class has its own
        // operator&. Both objects are connected here, before a page is shown; a failed step ends
        // SetUp, which can leave the later pointers null.
        for (auto [progId, out] : {std::pair{u"Nvk.Veloranet.MeasureObject.5", std::addressof(obj_)},
                                   std::pair{u"Nvk.Veloranet.PrintObject.5", std::addressof(print_)}}) {
            CLSID clsid{};
            ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
            ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                       reinterpret_cast<void**>(out->Out())),
                      S_OK);
            ASSERT_EQ(CallName(out->Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}), S_OK);
        }
    }
    // Runs even when SetUp stopped halfway, hence the check of each pointer. The page host goes
    // down first, while the objects are still connected to the frame.
    void TearDown() override {
        PageHost::TearDown();
        for (com::DispPtr* o : {std::addressof(obj_), std::addressof(print_)}) {
            if (*o) CallName(o->Get(), u"DisconnectFrame");
            *o = nullptr;
        }
        ::unsetenv("VLN_PRINT_DESTINATIONS");
        ::unsetenv("VLN_PRINT_DEFAULT");
        // Lets work still queued in the loop run while the backend and the install folder are in
        // place.
        loop::Pump();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // Makes the view on first use only, then waits until the page's script has its condition. The
    // null test is needed because typeof null is 'object' too.
    void ShowPage() {
        if (!View()) CreateView(360, 640);
        Show("res://app/VLNMeasure/Measure.html",
             [&] { return Run("String(typeof msCond === 'object' && msCond !== null)") == "true"; });
    }
    // A click on the map as the map window hands it on: first the check, then the spot.
    bool MapClick(int32_t lon, int32_t lat) {
        com::Variant id;
        CallName(obj_.Get(), u"OnCheckAddSpot", {com::Variant(u"Measure")}, &id);
        if (com::ToStr(id) != u"Measure") return false;
        return CallName(obj_.Get(), u"OnAddSpot",
                        {com::Variant(u"Measure"), com::Variant(lon), com::Variant(lat)}) == S_OK;
    }
    // Joins one column's cells over all rows of the list. An empty cell leaves an empty piece:
    // "|北|東" is a first spot without a direction, then north, then east.
    std::string Cells(int column) {
        return Run("Array.prototype.map.call(document.querySelectorAll('#SpotList tr'), function (r) {"
                   " return r.cells[" + std::to_string(column) + "].textContent; }).join('|')");
    }
    std::string Text(const char* id) {
        return Run(std::string("document.getElementById('") + id + "').textContent");
    }

    static inline bool loopReady_ = false;
    ui::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_;
    com::DispPtr work_, printWork_, external_, obj_, print_;
    std::u16string placeName_ = u"<b>東京</b>駅";
    std::string pdf_;
};

TEST_F(MeasurePages, MapClicksBecomeNamedSpotsWithDistancesDirectionsAndTotals) {
    ShowPage();
    // Before the page is up nothing is taken; once it is, clicks are offered to it.
    EXPECT_TRUE(MapClick(kLon, kLat));
    // The frame's GetPositionName reads this member at each call, so only the clicks from here on
    // have no name.
    placeName_ = u"";  // no name: the object's own
    // The second spot lies 32 arc seconds north of the first, the third 40 arc seconds east of the
    // second.
    EXPECT_TRUE(MapClick(kLon, kLat + 32 * 256));
    EXPECT_TRUE(MapClick(kLon + 40 * 256, kLat + 32 * 256));
    EXPECT_EQ(Cells(0), "0|1|2");
    EXPECT_EQ(Cells(1), "<b>東京</b>駅|名称不明|名称不明");
    // No b element came into being, so the markup in the name was shown as characters.
    EXPECT_EQ(Run("String(document.querySelectorAll('#SpotList b').length)"), "0");
    EXPECT_EQ(Cells(3), "|北|東");
    // Profile defaults: metres, 3 km/h.
    const double first = core::MeasureDistance(kLon, kLat, kLon, kLat + 32 * 256);
    const double second = core::MeasureDistance(kLon, kLat + 32 * 256, kLon + 40 * 256, kLat + 32 * 256);
    // The cast cuts the metres to whole ones, as the page does; the total is cut after adding, so
    // it may be one more than the sum of the cells.
    EXPECT_EQ(Cells(2), "|" + std::to_string(static_cast<int>(first)) + "m|" +
                            std::to_string(static_cast<int>(second)) + "m");
    EXPECT_EQ(Text("TotalDistance"), std::to_string(static_cast<int>(first + second)) + "m");
    // 3 km/h is 3000 / 3600 metres a second. With about 986 m and 1004 m, 1990 / 0.833 is 2388 s,
    // or 39.8 minutes, which rounds to 40: 0 hours 40 minutes.
    const int minutes = static_cast<int>(std::lround((first + second) / (3000.0 / 3600.0) / 60.0));
    EXPECT_EQ(Text("TotalTime"), std::to_string(minutes / 60) + "時間" + std::to_string(minutes % 60) + "分");
    // The layer went to the map and is the active object.
    EXPECT_FALSE(Calls("Frame.SetObject(Measure.Spot,[object]").empty())
        << ::testing::PrintToString(Calls("Frame.SetObject"));
    EXPECT_FALSE(Calls("Frame.ActivateObject(Measure.Spot").empty());

    // Kilometres at 60 km/h, written back to the profile as indexes.
    Run("document.getElementById('DistanceUnit').selectedIndex = 1; document.getElementById('Speed').selectedIndex = 13;"
        " MS_OnUnits(); ''");
    char km[32];
    // Whole metres are cut off first, then shown as kilometres: 1990.4 m gives 1.990km. The 1e-6
    // keeps a sum that rounding left just under a whole metre from losing one.
    std::snprintf(km, sizeof km, "%.3fkm", std::floor((first + second) + 1e-6) / 1000.0);
    // Only the first four characters are compared, such as "1.99", that is two decimals.
    EXPECT_EQ(Text("TotalDistance").substr(0, 4), std::string(km).substr(0, 4));
    com::DispPtr section = frame_->profile->Read(u"Measure");
    ASSERT_TRUE(section);
    EXPECT_EQ(Prop(section.Get(), u"DistanceUnit"), u"1");
    EXPECT_EQ(Prop(section.Get(), u"speed"), u"13");

    // Removing the middle spot measures the last from the first.
    Run("msSelected = 1; MS_DeleteSelected(); ''");
    EXPECT_EQ(Cells(1), "<b>東京</b>駅|名称不明");
    // The last spot is now 10240 east and 8192 north of the first, about 38.7 degrees above east,
    // which still counts as east-north-east and not as north-east.
    EXPECT_EQ(Cells(3), "|東北東");
}

TEST_F(MeasurePages, AreaModeShowsTheAreaAndTheProfileIndexesOutsideTheirListsReadAsZero) {
    com::DispPtr section = core::NewItem();
    // Index 9 and index -4 lie outside their lists and fall back to the first entry, metres and 3
    // km/h. Area unit 2 is valid and gives ha.
    for (auto [name, value] : {std::pair{u"disArea", u"1"}, std::pair{u"DistanceUnit", u"9"},
                               std::pair{u"AreaUnit", u"2"}, std::pair{u"speed", u"-4"}}) {
        com::Variant v{std::u16string_view(value)};
        core::PutItemProperty(section, name, &v);
    }
    // Written before the page is shown, because the page takes its settings from the profile as it
    // starts.
    frame_->profile->Write(u"Measure", section);
    ShowPage();
    EXPECT_EQ(Run("String(msCond.DistanceUnit) + ',' + msCond.AreaUnit + ',' + msCond.Speed + ',' + msCond.disArea"),
              "m,ha,3,1");
    // The corners of a rectangle of 40 by 32 arc seconds, in order round its edge so that the
    // sides do not cross.
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{10240, 0}, std::pair{10240, 8192}, std::pair{0, 8192}})
        ASSERT_TRUE(MapClick(kLon + dx, kLat + dy));
    EXPECT_EQ(Run("getComputedStyle(document.getElementById('AreaTotals')).display"), "block");
    const std::string area = Text("TotalArea");
    // Guards the subtraction below: size() is unsigned, and a shorter text would wrap round.
    ASSERT_GT(area.size(), 2u);
    EXPECT_EQ(area.substr(area.size() - 2), "ha");
    // About 1004 m by 986 m: 99 ha, cut to three decimals.
    const double ha = std::stod(area.substr(0, area.size() - 2));
    EXPECT_NEAR(ha, 99.0, 1.0);
    // Exactly three decimals before the unit: in "99.012ha" the point is at 2, and 2 + 4 equals 8
    // - 2.
    EXPECT_EQ(area.find('.') + 4, area.size() - 2);
}

TEST_F(MeasurePages, PrintsTheMapWithTheTotals) {
    ShowPage();
    ASSERT_TRUE(MapClick(kLon, kLat));
    ASSERT_TRUE(MapClick(kLon, kLat + 32 * 256));
    const std::string total = Text("TotalDistance");
    // The answer to the page setup dialog has to be queued before printing starts, since nobody is
    // there to press a button.
    backend_->QueueDialogResult("print-page-setup", ui::IDOK);
    Run("MS_Print(); ''");
    ASSERT_TRUE(WaitUntil([&] { return vfs::Exists(pdf_); }, 20000));
    EXPECT_EQ(print_test::PdfInfo(pdf_).pages, 1);
    const std::string text = print_test::PdfText(pdf_);
    EXPECT_NE(text.find("計測"), std::string::npos);
    EXPECT_NE(text.find("総距離: " + total), std::string::npos) << text;
}

TEST_F(MeasurePages, ClosingStopsTakingClicksAndTakesTheLayerAway) {
    ShowPage();
    ASSERT_TRUE(MapClick(kLon, kLat));
    // Leaving for an empty page unloads the measuring page. TearDown has not called
    // DisconnectFrame yet, so the empty id below comes from the page's closing.
    Show("about:blank");
    com::Variant id;
    CallName(obj_.Get(), u"OnCheckAddSpot", {com::Variant(u"Measure")}, &id);
    EXPECT_EQ(com::ToStr(id), u"");
    EXPECT_FALSE(Calls("Frame.SetObject(Measure.Spot,null)").empty());
    // The page's settings went to the profile.
    EXPECT_TRUE(frame_->profile->Read(u"Measure"));
}

}  // namespace

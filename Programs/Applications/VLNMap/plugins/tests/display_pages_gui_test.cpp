// The display-settings pages in the real engine over the real host, with the real plug-in
// object "MDisp" giving the page address, the recording frame and a scripted map behind them.
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNMap/plugins/MapPlugins.h"
#include "core/testing/RecordingFrame.h"
#include "core/Item.h"
#include "platform/text/codepage.h"
#include "platform/web/host.h"
#include "platform/web/html_window.h"
#include "platform/web/testdriver.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_VLNMap.h"

namespace {

namespace td = web::testdriver;
using vln::testing::MakeObject;

// Drives the display-settings page inside a real web view and checks what it shows, writes and
// calls. SetUp builds a scripted frame, map and window that share one call log, puts them behind
// the page's external object and asks the real plug-in for the page address. Show then loads that
// address and waits until the inner BodyPage document is ready. The tests read and click the
// controls by script through Body and compare the log. A test that wants other map or frame values
// has to set them before Show, because the page takes them over while it loads.
class DisplayPages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("display-pages", {{"VLNMap", vln_pages_VLNMap_bundle()}});
    }

    void SetUp() override {
        PageHost::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // looked for here before the set-up goes on.
        if (HasFatalFailure()) return;
        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        // Map and window record into the frame's log, so a single list keeps the order of calls
        // across all three objects.
        log_ = frame_->log;
        map_ = MakeObject("Map", log_);
        map_->SetProperty(u"Palette", com::Variant(u"暗い.plx"));
        map_->SetProperty(u"Note", com::Variant(u"Road"));
        // As the map answers them: 16-bit integers, -1 for on.
        for (const char16_t* name : {u"Division", u"Logo", u"Arrow"})
            map_->SetProperty(name, com::Variant(static_cast<int16_t>(-1)));
        for (const char16_t* name : {u"CenterMark", u"LGage", u"Signal"})
            map_->SetProperty(name, com::Variant(static_cast<int16_t>(0)));
        map_->SetProperty(u"Magnify", com::Variant(static_cast<int32_t>(2)));
        map_->SetMethod(u"ApplySetting");
        frame_->frame->SetProperty(u"Map", com::Variant(map_->Dispatch()));
        frame_->frame->SetProperty(u"HelpURL", com::Variant(u"http://product.invalid/manual/1000/"));
        frame_->frame->SetMethod(u"ChangeMagnify");
        window_ = MakeObject("Window", log_);
        window_->SetMethod(u"CompleteOnLoad");
        window_->SetMethod(u"CompleteOnUnload");
        // The item stands for the page's external object. PutItemProperty takes the address of a
        // variant, which is why the three values are named locals.
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch()), pane(core::NewItem().Get());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        core::PutItemProperty(external_, u"PluginWindow", &pane);

        com::Ptr<vlnmap::CVLNMapDisplayObject> display = com::Make<vlnmap::CVLNMapDisplayObject>();
        ASSERT_TRUE(display);
        com::Variant url;
        // The address is fetched by name through IDispatch, the way a script gets it, so the tests
        // load whatever page the plug-in really names.
        ASSERT_EQ(com::DispPtr(display->Dispatch()).Invoke0(u"GetURL", &url), S_OK);
        url_ = text::Utf16ToUtf8(com::ToStr(url));
    }
    // Creates the view, attaches the external object and only then loads, since the page needs
    // Frame and Window as soon as it loads.
    void Show() {
        CreateView(320, 560);
        ASSERT_FALSE(HasFatalFailure());
        SetExternal(external_.Get());
        WebKitSettings* settings = webkit_web_view_get_settings(View()->view());
        webkit_settings_set_enable_page_cache(settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        PageHost::Show(url_, [&] {
            std::string r;
            // A script that fails, for instance because BodyPage does not exist yet, counts as not
            // ready. The outer document alone would not do, as the controls live in the inner
            // frame.
            return td::RunScript(View(),
                                 "String(!!(frames.BodyPage.document.readyState === 'complete' &&"
                                 " frames.BodyPage.document.getElementById('Apply')))",
                                 &r) &&
                   r == "true";
        });
    }
    // The script must be an expression, because it becomes the argument of String; d is the inner
    // document. A comma expression needs its own parentheses, or String would convert only its
    // first part.
    std::string Body(const std::string& script) {
        return Run("(function (d) { return String(" + script + "); })(frames.BodyPage.document)");
    }
    // Palette, Note, the six check boxes (1/0), Magnify and the Apply button's state.
    std::string Controls() {
        return Body(
            "[d.getElementById('Palette').value, d.getElementById('Note').value,"
            " ['Division', 'CenterMark', 'LGage', 'Logo', 'Signal', 'Arrow'].map(function (id) {"
            "   return d.getElementById(id).checked ? 1 : 0; }).join(''),"
            " d.getElementById('Magnify2').checked ? 2 : (d.getElementById('Magnify1').checked ? 1 : 0),"
            " d.getElementById('Apply').disabled ? 'off' : 'on'].join(' ')");
    }
    // The id goes into a quoted script string unescaped, so it must not contain an apostrophe.
    void Click(const std::string& id) { Body("d.getElementById('" + id + "').click()"); }

    std::string url_;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> map_, window_;
    com::DispPtr external_;
};

TEST_F(DisplayPages, ShowsTheMapsSettings) {
    Show();
    EXPECT_EQ(url_, "res://app/VLNMap/MapDisplay.html");
    // The boxes read Division, CenterMark, LGage, Logo, Signal, Arrow: -1, 0, 0, -1, 0, -1 from
    // SetUp gives 100101. Apply is off while nothing has changed.
    EXPECT_EQ(Controls(), "暗い.plx Road 100101 2 off");
    EXPECT_EQ(Body("Array.prototype.map.call(d.getElementById('Palette').options, function (o) {"
                   " return o.value + '=' + o.text; }).join(',')"),
              "標準.plx=標準,明るい.plx=標準（明るい）,暗い.plx=標準（暗い）,道路を強調.plx=道路を強調,"
              "鉄道路線を強調.plx=鉄道路線を強調,モノクロ.plx=モノクロ,夜景.plx=夜景");
    EXPECT_EQ(Body("Array.prototype.map.call(d.getElementById('Note').options, function (o) {"
                   " return o.value + '=' + o.text; }).join(',')"),
              "AllDisplay=全て表示(標準),Address=住所を重視,Road=道路を重視,Railway=鉄道網を重視,"
              "NoDisplay=全て非表示");
    // The page reports its loading exactly once and hands back the PluginWindow item it found in
    // the external object.
    EXPECT_EQ(Calls("Window."), std::vector<std::string>{"Window.CompleteOnLoad(PluginWindow)"});
    EXPECT_TRUE(Calls("Map.ApplySetting").empty());
}

TEST_F(DisplayPages, WithoutAMapShowsTheDefaults) {
    // The null map has to be in place before Show, while the page has not yet asked for it.
    frame_->frame->SetProperty(u"Map", com::Variant::Null());
    Show();
    // The defaults turn Division and Arrow off and the four boxes between them on, hence 011110,
    // with Magnify 1.
    EXPECT_EQ(Controls(), "標準.plx AllDisplay 011110 1 off");
}

TEST_F(DisplayPages, DefaultButtonPutsTheDefaultsInAndEnablesApply) {
    Show();
    Click("Default");
    EXPECT_EQ(Controls(), "標準.plx AllDisplay 011110 1 on");
    // Nothing reaches the map before Apply.
    EXPECT_TRUE(Calls("Map.").empty());
}

TEST_F(DisplayPages, ApplyWritesEverySettingAndTellsTheFrameOfANewMagnify) {
    Show();
    Click("Default");
    // Dropping the calls made during loading leaves only those of Apply in the log.
    log_->clear();
    Click("Apply");
    // The whole list is compared, so the order counts: settings first, then the frame, then
    // ApplySetting. The check boxes are written as booleans although the map answers 16-bit
    // integers. Magnify goes from 2 to 1, so the frame is told.
    EXPECT_EQ(*log_, (std::vector<std::string>{
                         "Map.Palette=標準.plx", "Map.Note=AllDisplay", "Map.Division=false",
                         "Map.CenterMark=true", "Map.LGage=true", "Map.Logo=true",
                         "Map.Signal=true", "Map.Arrow=false", "Map.Magnify=1",
                         "Frame.ChangeMagnify(1)", "Map.ApplySetting()"}));
    EXPECT_EQ(Controls(), "標準.plx AllDisplay 011110 1 off");
    // The same Magnify again: the frame is not told.
    Click("Division");
    EXPECT_EQ(Controls(), "標準.plx AllDisplay 111110 1 on");
    log_->clear();
    Click("Apply");
    EXPECT_TRUE(Calls("Frame.ChangeMagnify").empty());
    EXPECT_EQ(Calls("Map.Division"), std::vector<std::string>{"Map.Division=true"});
    EXPECT_EQ(Calls("Map.ApplySetting"), std::vector<std::string>{"Map.ApplySetting()"});
}

TEST_F(DisplayPages, AnyChangeEnablesApply) {
    // Setting selectedIndex from script raises no change event, so the two lists dispatch one
    // themselves; click() raises its own. Each entry differs from the SetUp values: index 6 is
    // 夜景.plx, index 4 NoDisplay, Signal starts off and Magnify starts at 2.
    const char* changes[] = {
        "(d.getElementById('Palette').selectedIndex = 6, d.getElementById('Palette').dispatchEvent(new Event('change')))",
        "(d.getElementById('Note').selectedIndex = 4, d.getElementById('Note').dispatchEvent(new Event('change')))",
        "d.getElementById('Signal').click()",
        "d.getElementById('Magnify1').click()",
    };
    // The fixture's own TearDown still runs after the last round, so PageHost::TearDown has to
    // bear being called twice.
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        Show();
        EXPECT_EQ(Body("d.getElementById('Apply').disabled"), "true");
        Body(change);
        EXPECT_EQ(Body("d.getElementById('Apply').disabled"), "false");
        // Each change on a page of its own.
        PageHost::TearDown();
    }
}

TEST_F(DisplayPages, APaletteOutsideTheListIsKept) {
    map_->SetProperty(u"Palette", com::Variant(u"自作.plx"));
    Show();
    // An unrelated change is needed first, because a click on the disabled Apply button does
    // nothing.
    Click("Signal");
    log_->clear();
    Click("Apply");
    EXPECT_EQ(Calls("Map.Palette"), std::vector<std::string>{"Map.Palette=自作.plx"});
}

TEST_F(DisplayPages, TitleButtonsOpenTheHelpAndClose) {
    Show();
    // The title buttons get a mousedown and a mouseup, built with the constructor of their own
    // frame's window. The closing 1 gives the script a plain result.
    Run("var d = frames.TitlePage.document, w = frames.TitlePage;"
        " ['HelpButton', 'CloseButton'].forEach(function (id) { var b = d.getElementById(id);"
        "  b.dispatchEvent(new w.MouseEvent('mousedown', {button: 0}));"
        "  b.dispatchEvent(new w.MouseEvent('mouseup', {button: 0})); }); 1");
    EXPECT_EQ(Calls("Frame.StopPlugin"), std::vector<std::string>{"Frame.StopPlugin(MDisp)"});
    // The help window may be reported after the script has returned, so the test waits for it
    // before comparing.
    ASSERT_TRUE(WaitUntil([] { return !OpenedWindows().empty(); }));
    EXPECT_EQ(OpenedWindows(), std::vector<std::string>{"http://product.invalid/manual/1000/mapsetting.html"});
}

}  // namespace

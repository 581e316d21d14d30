// The System plug-in's pages in the real engine over the real host, with the main program's
// own objects behind them: the frame, the settings store, the plug-in manager with a record
// file, the shared position state, the home position and the system object. Only the window
// object is scripted.
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/Global.h"
#include "Programs/Applications/VLNMain/Home.h"
#include "Programs/Applications/VLNMain/PluginManager.h"
#include "Programs/Applications/VLNMain/SystemObject.h"
#include "core/Item.h"
#include "core/Profile.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/web/testdriver.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_VLNMain.h"

namespace {

namespace fs = std::filesystem;
using vln::testing::MakeObject;

// The plug-in records: three core modules, a fixed function and three normal ones.
constexpr char kVersionFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<VersionList>
<ProgramGroup><ID>Map</ID><Name>Map</Name><DispName>地図</DispName><LargeIcon></LargeIcon><SmallIcon></SmallIcon><ProgID></ProgID><Version>1</Version><Type>0</Type><Important>0</Important></ProgramGroup>
<ProgramGroup><ID>Help</ID><Name>Help</Name><DispName>ヘルプ</DispName><LargeIcon>Help.ico</LargeIcon><SmallIcon>Help.ico</SmallIcon><ProgID></ProgID><Version>1</Version><Type>1</Type><Important>1</Important></ProgramGroup>
<ProgramGroup><ID>Search</ID><Name>Search</Name><DispName>検索</DispName><LargeIcon>Search.ico</LargeIcon><SmallIcon>Search.ico</SmallIcon><ProgID></ProgID><Version>1</Version><Type>1</Type><Important>0</Important></ProgramGroup>
<ProgramGroup><ID>User</ID><Name>User</Name><DispName>ユーザー情報</DispName><LargeIcon>User.ico</LargeIcon><SmallIcon>User.ico</SmallIcon><ProgID></ProgID><Version>1</Version><Type>1</Type><Important>0</Important></ProgramGroup>
<ProgramGroup><ID>System</ID><Name>System</Name><DispName>設定</DispName><LargeIcon>System.ico</LargeIcon><SmallIcon>System.ico</SmallIcon><ProgID></ProgID><Version>1</Version><Type>1</Type><Important>0</Important></ProgramGroup>
</VersionList>
)";

// Goes through ToStr first, so a number and a text compare alike: a stored 125798400 reads as
// "125798400".
std::string Text(const com::Variant& v) { return text::Utf16ToUtf8(com::ToStr(v)); }

// Fixture that wires the frame, plug-in manager, settings, position state and home together for
// each test, then loads the System plug-in's page on demand. SetUp builds the objects and finds
// the page's URL, a test calls Show, and Leave unloads the page so that what it writes on closing
// can be checked. Page scripts run through Run and Body; calls on the scripted Sink and Window are
// read back with Calls.
class SystemPages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() { StartHost("system-pages", {{"VLNMain", vln_pages_VLNMain_bundle()}}); }

    void SetUp() override {
        PageHost::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // checked here before anything is built on it.
        if (HasFatalFailure()) return;
        // A new folder per test (install-1, install-2 and so on) keeps the plug-in records and
        // settings of one test out of the next.
        const std::string install = UserEnv().Path("install-" + std::to_string(++installs_));
        fs::create_directories(install + "/Version");
        fs::create_directories(install + "/System");
        std::ofstream(install + "/Version/CurrentVersion.xml") << kVersionFile;
        // Has to come before LoadVersionFile below, which is to read the record file just written
        // under this folder.
        vfs::SetInstallFolderOverride(install);

        frame_ = com::Make<vlnmain::CFrameObject>(static_cast<vlnmain::IFrameHost*>(nullptr));
        profile_ = com::Make<core::CProfile>();
        frame_->SetProfile(profile_->Dispatch());
        plugins_ = com::Make<vlnmain::CPluginManager>();
        // The manager gets the System plug-in's object from this factory. An empty pointer tells
        // it that the object could not be made.
        plugins_->SetSystemObjectFactory([]() -> com::DispPtr {
            com::Ptr<vlnmain::CVLNSystemObject> system = com::Make<vlnmain::CVLNSystemObject>();
            return system ? com::DispPtr(system->Dispatch()) : com::DispPtr();
        });
        frame_->SetPluginManager(plugins_.Get());
        // Frame and manager refer to each other, so both directions are set here and both are
        // taken back in TearDown.
        plugins_->ConnectFrame(frame_->Dispatch());
        ASSERT_EQ(plugins_->LoadVersionFile(), S_OK);
        global_ = com::Make<vlnmain::CGlobal>();
        frame_->SetGlobal(global_.Get());
        home_ = com::Make<vlnmain::CHome>();
        frame_->SetHome(home_->Dispatch());

        // The rest of the program hears the frame's events.
        sink_ = MakeObject("Sink", log_);
        // The frame passes over sinks that lack an event's name, so only these four events show up
        // in the log. A test on another event must add its name here.
        for (const char16_t* name : {u"OnChangeMenuSize", u"OnChangedLayout", u"OnStartPlugin", u"OnStopPlugin"})
            sink_->SetMethod(name);
        com::Variant cookie(0);
        com::Variant sinkArg(sink_->Dispatch());
        // Advise writes the registration number through this reference. The type has to be VT_UI4,
        // since the frame refuses a reference to a signed integer.
        com::Variant cookieRef = com::Variant::ByRef(VT_UI4, &cookie_);
        ASSERT_EQ(com::DispPtr(frame_->Dispatch()).Invoke2(u"Advise", &sinkArg, &cookieRef), S_OK);

        window_ = MakeObject("Window", log_);
        // The page takes its first menu size from this property; a test that wants another value
        // sets it before Show.
        window_->SetProperty(u"MenuSize", com::Variant(u"Normal"));
        window_->SetMethod(u"CompleteOnLoad");
        window_->SetMethod(u"CompleteOnUnload");
        // The item stands for the page's external object. The page reaches the frame and the
        // window through its Frame and Window entries, and names PluginWindow when it reports that
        // it has loaded.
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch()), pane(core::NewItem().Get());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        core::PutItemProperty(external_, u"PluginWindow", &pane);
        SetExternal(external_.Get());

        // The page is the system object's, as the window module shows it.
        com::Variant system, url;
        com::Variant id(u"System");
        // The System object comes out of the manager by its ID, and the address of the page is
        // asked from that object instead of being written down here.
        ASSERT_EQ(com::DispPtr(plugins_->Dispatch()).Invoke1(u"GetPlugin", &id, &system), S_OK);
        system_ = com::ToDispatch(system);
        ASSERT_TRUE(system_);
        ASSERT_EQ(system_.Invoke0(u"GetURL", &url), S_OK);
        url_ = Text(url);
    }

    // SetUp can stop early, so plugins_ and frame_ may still be null here. The links between the
    // objects are undone by hand because they refer to each other.
    void TearDown() override {
        PageHost::TearDown();
        if (plugins_) plugins_->DisconnectFrame();
        if (frame_) {
            // If SetUp stopped before Advise, cookie_ is still 0. Registration numbers start at 1,
            // so this call then removes nothing.
            com::Variant cookie(static_cast<int32_t>(cookie_));
            com::DispPtr(frame_->Dispatch()).Invoke1(u"UnAdvise", &cookie);
            frame_->SetPluginManager(nullptr);
            frame_->SetGlobal(nullptr);
            frame_->SetHome(nullptr);
            frame_->SetProfile(nullptr);
        }
        vfs::SetInstallFolderOverride("");
    }

    // Shows the page and waits for the body of the selected tab.
    void Show(const char* body) {
        // The view is made at the first Show of a test and used again by later ones, as when the
        // page is left and shown a second time.
        if (!View()) {
            CreateView(520, 480);
            ASSERT_FALSE(HasFatalFailure());
            WebKitSettings* settings = webkit_web_view_get_settings(View()->view());
            // With the page cache on, WebKit may keep a page it has left suspended instead of
            // unloading it, and Leave waits for the call made at unload.
            webkit_settings_set_enable_page_cache(settings, FALSE);
        }
        // The base's Show has to be named in full, because this method hides it and would
        // otherwise call itself.
        PageHost::Show(url_, [&] { return BodyReady(body); });
    }
    // A complete document is not enough: the frame's former page, or an empty one, is complete
    // too. The address must also contain the wanted file name, which matters when a tab press
    // swaps MenuBody.html for HomeBody.html.
    bool BodyReady(const std::string& body) {
        std::string r;
        return web::testdriver::RunScript(View(), "String(!!(frames.BodyPage && frames.BodyPage.document.readyState === "
                                          "'complete' && frames.BodyPage.location.href.indexOf('" + body +
                                          "') >= 0 && frames.BodyPage.document.body))",
                                          &r) &&
               r == "true";
    }
    // Leaves the page as the window module does when the plug-in stops.
    void Leave() {
        // The comma expression gives Run a plain text result, whatever location.replace returns.
        Run("location.replace('about:blank'), 'ok'");
        // The log grows over the whole test, so the wait is for one call more than were counted
        // before. The second Leave of a test needs two entries, not one.
        ASSERT_TRUE(WaitUntil([&] { return Calls("Window.CompleteOnUnload").size() > unloads_; }));
        unloads_ = Calls("Window.CompleteOnUnload").size();
    }
    // The script is put inside String(...), so it must be a single expression, not statements. In
    // it, d is the body frame's document and w its window.
    std::string Body(const std::string& script) {
        return Run("(function (d, w) { return String(" + script + "); })(frames.BodyPage.document, frames.BodyPage)");
    }
    // A press and release of the left button on an image button of doc (a frame's document).
    std::string Press(const std::string& doc, const std::string& id) {
        // The events go out in the order a real click gives. The status attribute is read after
        // them, so the answer is the button's state after the press, such as "disable" once
        // ApplyButton has done its work.
        return Run("(function (d) { var b = d.getElementById('" + id + "');"
                   " ['mousedown', 'mouseup', 'click'].forEach(function (t) {"
                   "  b.dispatchEvent(new MouseEvent(t, {button: 0, bubbles: true})); });"
                   " return b.getAttribute('status'); })(" + doc + ")");
    }
    // Gives the rows from top to bottom, joined by commas, with a star before the selected one:
    // "*検索,ユーザー情報,設定".
    std::string Rows() {
        return Body("Array.prototype.map.call(w.frames.ListFrame.document.querySelectorAll('.item'), function (r) {"
                    " return (r.className.indexOf('selected') >= 0 ? '*' : '') + r.textContent; }).join(',')");
    }
    // Reads the IDs from the manager's own list, not from the page. The fixed Help function is in
    // it, although the page does not offer it.
    std::vector<std::string> Order() {
        com::Variant list;
        // EXPECT is used because ASSERT can only stand in a function that returns void.
        EXPECT_EQ(com::DispPtr(plugins_->Dispatch()).Invoke0(u"GetPluginList", &list), S_OK);
        com::DispPtr c(com::ToDispatch(list));
        com::Variant count;
        c.GetPropertyByName(u"Count", &count);
        std::vector<std::string> ids;
        for (int i = 0; i < com::ToI4(count); ++i) {
            com::Variant index(i), item, id;
            c.Invoke1(u"Item", &index, &item);
            com::DispPtr(com::ToDispatch(item)).GetPropertyByName(u"ID", &id);
            ids.push_back(Text(id));
        }
        return ids;
    }
    std::string Section(const char16_t* name) {
        com::DispPtr s = profile_->Read(u"HomePosition");
        if (!s) return "<none>";
        com::Variant v;
        s.GetPropertyByName(name, &v);
        return v.vt == VT_EMPTY ? "<missing>" : Text(v);
    }

    // Static, because each test gets a new fixture object and the folder number has to go on
    // counting across them.
    static inline int installs_ = 0;
    com::Ptr<vlnmain::CFrameObject> frame_;
    com::Ptr<core::CProfile> profile_;
    com::Ptr<vlnmain::CPluginManager> plugins_;
    com::Ptr<vlnmain::CGlobal> global_;
    com::Ptr<vlnmain::CHome> home_;
    com::Ptr<vln::testing::CScriptObject> sink_, window_;
    com::DispPtr external_, system_;
    uint32_t cookie_ = 0;
    // Number of CompleteOnUnload calls that earlier Leave calls have already accounted for.
    size_t unloads_ = 0;
    std::string url_;
};

// Moves rows on the page, then follows the new order from the Apply button into the manager and on
// into the saved settings.
TEST_F(SystemPages, MovedFunctionIsAppliedToTheMenu) {
    Show("MenuBody.html");
    EXPECT_EQ(url_, "res://app/VLNMain/system.html");
    EXPECT_EQ(Run("document.title"), "設定");
    EXPECT_EQ(Calls("Window.CompleteOnLoad"), std::vector<std::string>{"Window.CompleteOnLoad(PluginWindow)"});
    // The normal functions in their order; the fixed one is not offered.
    ASSERT_TRUE(WaitFor("frames.BodyPage.frames.ListFrame.document.querySelectorAll('.item').length === 3"));
    // The first row starts out selected. That explains the button states below: it cannot go up,
    // it can go down, and with nothing moved there is nothing to apply.
    EXPECT_EQ(Rows(), "*検索,ユーザー情報,設定");
    EXPECT_EQ(Body("['UpButton', 'DownButton', 'ApplyButton'].map(function (id) {"
                   " return d.getElementById(id).getAttribute('status'); }).join(',')"),
              "disable,enable,disable");

    // The first down twice, the second row up once: 検索 ends last.
    Press("frames.BodyPage.document", "DownButton");
    // The selection travels with the row, so a second press on the same button moves 検索 again and
    // not the row that took its place.
    EXPECT_EQ(Rows(), "ユーザー情報,*検索,設定");
    Press("frames.BodyPage.document", "DownButton");
    EXPECT_EQ(Rows(), "ユーザー情報,設定,*検索");
    EXPECT_EQ(Body("d.getElementById('DownButton').getAttribute('status')"), "disable");
    // A mousedown alone selects a row. Index 1 is 設定 at this point, and one step up brings it to
    // the top.
    Body("w.frames.ListFrame.document.querySelectorAll('.item')[1].dispatchEvent(new MouseEvent('mousedown'))");
    Press("frames.BodyPage.document", "UpButton");
    EXPECT_EQ(Rows(), "*設定,ユーザー情報,検索");
    EXPECT_TRUE(Calls("Sink.OnChangedLayout").empty()) << "nothing applied before the button";

    EXPECT_EQ(Press("frames.BodyPage.document", "ApplyButton"), "disable");
    // Help keeps its place in front and the page's three rows follow in their new order. The Map
    // record is not part of this list.
    EXPECT_EQ(Order(), (std::vector<std::string>{"Help", "System", "User", "Search"}));
    EXPECT_EQ(Calls("Sink.OnChangedLayout").size(), 1u);
    // The order is the one the settings keep.
    com::DispPtr(plugins_->Dispatch()).Invoke0(u"OnQuitApplication");
    com::DispPtr pmng = profile_->Read(u"PMng");
    ASSERT_TRUE(pmng);
    com::Variant saved;
    pmng.GetPropertyByName(u"FunctionList", &saved);
    // Only the movable functions are saved, as IDs joined by commas. Help is missing here although
    // the manager's list begins with it.
    EXPECT_EQ(Text(saved), "System,User,Search");
}

// Checks both directions: a choice on the page goes out as a frame event, and a change made at the
// frame comes back to the page.
TEST_F(SystemPages, MenuSizeChoicesSwitchTheMenuAndFollowIt) {
    // Set before Show, so that the page opens on a value other than the fixture's "Normal".
    window_->SetProperty(u"MenuSize", com::Variant(u"Minimize"));
    Show("MenuBody.html");
    EXPECT_EQ(Body("d.getElementById('SizeNormal').checked + ',' + d.getElementById('SizeMinimize').checked"),
              "false,true");
    Body("d.getElementById('SizeNormal').click()");
    // One click must give exactly one event. The page also hears of size changes, and an echo of
    // its own choice would add a second entry.
    EXPECT_EQ(Calls("Sink.OnChangeMenuSize"), std::vector<std::string>{"Sink.OnChangeMenuSize(Normal)"});
    EXPECT_EQ(Body("d.getElementById('SizeNormal').checked"), "true");

    // A change from elsewhere (the menu's own button) reaches the page through the system object.
    com::Variant size(u"Minimize");
    ASSERT_EQ(com::DispPtr(frame_->Dispatch()).Invoke1(u"ChangeMenuSize", &size), S_OK);
    ASSERT_TRUE(WaitFor("frames.BodyPage.document.getElementById('SizeMinimize').checked"));
    EXPECT_EQ(Body("d.getElementById('SizeNormal').checked"), "false");

    // Once the page is gone the system object calls nothing.
    Leave();
    com::Variant normal(u"Normal");
    EXPECT_EQ(com::DispPtr(frame_->Dispatch()).Invoke1(u"ChangeMenuSize", &normal), S_OK);
}

// Sets the home from the map's centre, leaves the page, reads the stored section, and shows the
// page again to see the choice come back.
TEST_F(SystemPages, HomePositionAndStartChoiceAreWrittenAtTheEnd) {
    Show("MenuBody.html");
    // No start choice in the settings yet: "0", start where the program was left.
    EXPECT_EQ(Run("String(System_Work().StartPosition)"), "0");
    Press("frames.TabPage.document", "TabHome");
    // The tab loads its body asynchronously, so the test polls for the new file name before it
    // looks into the frame.
    ASSERT_TRUE(WaitUntil([&] { return BodyReady("HomeBody.html"); }));
    EXPECT_EQ(Run("frames.TabPage.document.getElementById('TabHome').getAttribute('checked') + ',' +"
                  " frames.TabPage.document.getElementById('TabMenu').getAttribute('checked')"),
              "true,false");
    // With no home set the name shows a placeholder and the position stays empty.
    EXPECT_EQ(Body("d.getElementById('HomeName').textContent + '|' + d.getElementById('HomePosition').textContent"),
              "(設定されていません)|");
    EXPECT_EQ(Body("d.getElementById('StartLast').checked"), "true");

    // The map's centre becomes the home.
    global_->SetLongitude(125798400);  // 136.30.0.0
    // Positions count 1/256 of an arc second: 35 × 3600 × 256 = 32256000, and 136.5 × 3600 × 256 =
    // 125798400.
    global_->SetLatitude(32256000);   // 35.0.0.0
    global_->SetRealScale(6250);
    global_->SetLandName(u"名古屋市");
    Press("frames.BodyPage.document", "SetHomeButton");
    // The home object changes at the press of the button, while the page is still open. The
    // settings section is looked at after the page has gone.
    EXPECT_EQ(home_->Longitude(), 125798400);
    EXPECT_EQ(Body("d.getElementById('HomeName').textContent + '|' + d.getElementById('HomePosition').textContent"),
              "名古屋市|(E136.30.0.0 N35.0.0.0 1/6,250)");
    Body("d.getElementById('StartHome').click()");

    Leave();
    EXPECT_EQ(Section(u"Longitude"), "125798400");
    EXPECT_EQ(Section(u"Latitude"), "32256000");
    EXPECT_EQ(Section(u"RealScale"), "6250");
    EXPECT_EQ(Section(u"LandName"), "名古屋市");
    // The start choice is kept as a number: -1 for starting at the home, 0 for starting where the
    // program was left.
    EXPECT_EQ(Section(u"StartPosition"), "-1");

    // The next showing opens the tab left last, with the stored choice.
    Show("HomeBody.html");
    // The radio button is set again from the stored -1, which shows that the value is read back as
    // well as written.
    EXPECT_EQ(Body("d.getElementById('StartHome').checked"), "true");
    Body("d.getElementById('StartLast').click()");
    Leave();
    EXPECT_EQ(Section(u"StartPosition"), "0");
}

TEST_F(SystemPages, HelpAndCloseButtons) {
    com::Variant help;
    ASSERT_EQ(com::DispPtr(frame_->Dispatch()).GetPropertyByName(u"HelpURL", &help), S_OK);
    com::Variant id(u"System");
    // The plug-in is started through the frame first, so that the close button has a running
    // plug-in to stop and the event carries its ID.
    ASSERT_EQ(com::DispPtr(frame_->Dispatch()).Invoke1(u"StartPlugin", &id), S_OK);
    Show("MenuBody.html");
    // The count is taken before the press, so that the wait ends on the window this press opens
    // and not on an earlier one.
    const size_t opened = OpenedWindows().size();
    Press("frames.TabPage.document", "HelpButton");
    ASSERT_TRUE(WaitUntil([&] { return OpenedWindows().size() > opened; }));
    // The help address is the frame's HelpURL followed directly by the page's own file name.
    EXPECT_EQ(OpenedWindows().back(), Text(help) + "system.html");
    Press("frames.TabPage.document", "CloseButton");
    EXPECT_EQ(Calls("Sink.OnStopPlugin"), std::vector<std::string>{"Sink.OnStopPlugin(System)"});
}

}  // namespace

// The menu pages in the real engine over the real host: a test frame with a plug-in list, a
// test window object and the menu pane's item as window.external. Events reach the page as the
// pane delivers them: through the functions the page registered on the pane's item.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/controls/testing/ScriptControls.h"

#include "core/testing/ScriptObject.h"
#include "core/Item.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/web/host.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_VLNWindow.h"

namespace {

using vln::testing::CallHandler;
using vln::testing::MakeObject;

// One row of the plug-in list that the test frame hands out. The ID also gives the icon path, and
// the name serves as both Name and DispName. Records with important set are expected in the
// FixedButtons row, the others in PluginButtons.
struct PluginRecord {
    std::u16string id, name;
    bool important;
};

// A 24-bit bitmap file of one colour.
void WriteBmp(const std::string& path, int w, int h) {
    // Bitmap rows are padded to a multiple of four bytes: for a width of 62, 186 + 3 = 189 is
    // masked down to 188.
    const int row = (w * 3 + 3) & ~3;
    // The pixels start after a 14-byte file header and a 40-byte info header, hence 54. A 62 x 54
    // picture has 188 * 54 = 10152 pixel bytes and is 10206 bytes long.
    const uint32_t bits = static_cast<uint32_t>(row * h), size = 54 + bits;
    std::vector<unsigned char> b(size, 0);
    // The fields of the format are little-endian, so the low byte goes first whatever the byte
    // order of the machine.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    // Planes and bits per pixel are 16-bit fields. Only their low bytes are set; the high bytes
    // stay zero from the vector's initial fill.
    b[26] = 1;
    b[28] = 24;
    put32(34, bits);
    for (uint32_t i = 54; i < size; ++i) b[i] = 0x80;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the folder is registered.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), size);
}

// Fixture with two lifetimes: the host and the skin folder are made once per test suite and kept
// in statics, while the scriptable objects, the log lines a test looks at and the plug-in list are
// set up for each test. A test changes the members that the handlers read, calls Show, then drives
// the page by script and by Fire.
class MenuPages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        // If the host does not start, skinReady_ keeps its value, at first false, and the
        // assertion in SetUp then stops the test early.
        if (!StartHost("menu-pages", {{"VLNWindow", vln_pages_VLNWindow_bundle()}})) return;
        skin_ = UserEnv().Path("skin");
        std::filesystem::create_directories(skin_);
        // The one picture written to the folder. Other skin pictures are checked by their address
        // only, so they need no file.
        WriteBmp(skin_ + "/nml_Search_N.bmp", 62, 54);
        skinReady_ = web::RegisterLocalFolder("skin", skin_);
    }

    void SetUp() override {
        PageHost::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failure in the base SetUp
        // has to be asked for here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(skinReady_);
        // Two important records and three others, to fill both rows. The last one has a quote in
        // its ID and markup in its name, which would break a page that pasted them into HTML
        // unescaped.
        plugins_ = {{u"Search", u"検索", true}, {u"Route", u"ルート", true}, {u"Bookmark", u"ブックマーク", false},
                    {u"Gps", u"GPS", false}, {u"x\"y", u"<b>Bold</b>&amp;", false}};

        // The start scale of the map: the slider test expects its knob at the position of 6250
        // before an event has come.
        global_ = core::NewItem();
        com::Variant scale(static_cast<int32_t>(6250));
        core::PutItemProperty(global_, u"RealScale", &scale);
        menuItem_ = core::NewItem();

        pluginManager_ = MakeObject("PluginManager", log_);
        // The list is built anew from plugins_ at each call. That is why a test can replace
        // plugins_, fire OnChangedLayout and find the new rows on the page.
        pluginManager_->SetMethod(u"GetPluginList", [this](const std::vector<com::Variant>&, VARIANT* r) {
            com::Ptr<core::CContainer> list = core::NewContainer();
            for (const PluginRecord& p : plugins_) {
                com::DispPtr item = core::NewItem();
                // COM's true is -1, not 1, so the flag is given as -1 or 0.
                com::Variant id(p.id), name(p.name), icon(u"/icons/" + p.id + u".ico"),
                    important(static_cast<int16_t>(p.important ? -1 : 0));
                core::PutItemProperty(item, u"ID", &id);
                core::PutItemProperty(item, u"Name", &name);
                core::PutItemProperty(item, u"DispName", &name);
                core::PutItemProperty(item, u"LargeIconPath", &icon);
                core::PutItemProperty(item, u"Important", &important);
                list->Add(item.Get());
            }
            // The comma expression first moves the container into the result and then yields S_OK.
            // Without a result pointer the list is simply released.
            return r ? (com::Variant(list->Dispatch()).Detach(r), S_OK) : S_OK;
        });
        profile_ = MakeObject("Profile", log_);
        // Answers with a new section holding the current menuSize_, whatever section was asked
        // for. The menu page is picked from it, so a test has to set menuSize_ before Show.
        profile_->SetMethod(u"Read", [this](const std::vector<com::Variant>&, VARIANT* r) {
            com::DispPtr section = core::NewItem();
            com::Variant size(menuSize_);
            core::PutItemProperty(section, u"MenuWindowDisplaySize", &size);
            if (r) com::Variant(section.Get()).Detach(r);
            return S_OK;
        });
        net_ = MakeObject("NetConnect", log_);
        // Starts offline. The test of a running process sets this to true before Show, to begin
        // with a connection.
        net_->SetProperty(u"bOnLine", com::Variant(false));
        // The requests have no handler and leave just a log line. No connection event follows by
        // itself; the test fires OnChangedOnLine or OnChangedOffLine when it wants the answer to
        // arrive.
        net_->SetMethod(u"RequestOnLine");
        net_->SetMethod(u"RequestOffLine");

        frame_ = MakeObject("Frame", log_);
        frame_->SetProperty(u"PluginManager", com::Variant(pluginManager_->Dispatch()));
        frame_->SetProperty(u"Profile", com::Variant(profile_->Dispatch()));
        frame_->SetProperty(u"NetConnect", com::Variant(net_->Dispatch()));
        frame_->SetProperty(u"Global", com::Variant(global_.Get()));
        // These calls are logged without an effect, so a change on the page after one of them
        // comes from the page itself or from an event the test fires.
        for (const char16_t* name : {u"StartPlugin", u"StopPlugin", u"SetRealScale", u"SetActiveSpot", u"ExecPlugin"})
            frame_->SetMethod(name);
        frame_->SetMethod(u"CreateItem", [](const std::vector<com::Variant>&, VARIANT* r) {
            com::DispPtr item = core::NewItem();
            if (r) com::Variant(item.Get()).Detach(r);
            return S_OK;
        });
        // The frame fires OnChangeMenuSize, which the window object hands to the menu pane.
        frame_->SetMethod(u"ChangeMenuSize", [this](const std::vector<com::Variant>& args, VARIANT*) {
            // The page's handler runs inside the page's own call of ChangeMenuSize, and its result
            // goes back to the caller. at() throws if the page passes no size.
            return CallHandler(menuItem_.Get(), u"OnChangeMenuSize", {args.at(0)});
        });

        window_ = MakeObject("Window", log_);
        window_->SetProperty(u"LogoFilePath", com::Variant(u"/install/Images/Cmn_MenuTitle.gif"));
        window_->SetMethod(u"GetSkinFolder", [](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(text::Utf8ToUtf16(skin_)).Detach(r);
            return S_OK;
        });
        for (const char16_t* name : {u"CompleteOnLoad", u"CompleteOnUnload", u"MenuMinimize", u"MenuNormalize"})
            window_->SetMethod(name);
        // The control models that the pages create are collected in models_, so a test can count
        // them and read them from the native side.
        vlnwindow::testing::AddCreateControl(*window_, &models_);
        // Answers at once without a box on the screen, so a check that shows a message goes on;
        // the text is found in the log.
        window_->SetMethod(u"MessageBox", [](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(static_cast<int32_t>(1)).Detach(r);
            return S_OK;
        });
        // The popup menu: its entries are read and the chosen one's Click is called with it.
        window_->SetMethod(u"ShowContextMenu", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            // The third argument is the script array of entries. Its length is read as a property
            // and its elements by their decimal names "0", "1" and so on, as script arrays expose
            // them.
            com::DispPtr items(com::ToDispatch(args.at(2)));
            int32_t length = 0;
            items.GetI4(u"length", &length);
            // Cleared for each menu, so menuEntries_ describes the last one shown.
            menuEntries_.clear();
            for (int32_t i = 0; i < length; ++i) {
                com::Variant entry;
                items.GetPropertyByName(text::Utf8ToUtf16(std::to_string(i)).c_str(), &entry);
                com::DispPtr e(com::ToDispatch(entry));
                std::u16string label;
                com::Variant checked;
                e.GetStr(u"Text", &label);
                e.GetPropertyByName(u"Checked", &checked);
                menuEntries_.push_back(text::Utf16ToUtf8(label) + (com::ToBool(checked) ? "*" : ""));
                // With choose_ at its initial -1 no index matches: the entries are only recorded,
                // as if the user had closed the menu.
                if (i == choose_) {
                    com::Variant click, arg(e.Get());
                    e.GetPropertyByName(u"Click", &click);
                    // DISPID_VALUE calls the function object itself. An entry without a Click
                    // function is passed over, but it is still returned as the chosen one.
                    if (click.vt == VT_DISPATCH && click.pdispVal) com::DispPtr(click.pdispVal).Invoke1(DISPID_VALUE, &arg);
                    // Detach moves the entry out of arg, so it has to come after the call that
                    // uses arg.
                    if (r) arg.Detach(r);
                }
            }
            return S_OK;
        });

        // This item is the page's window.external. It must be complete before Show creates the
        // view, since the pages use the frame and the window while they load.
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch()), m(menuItem_.Get());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        core::PutItemProperty(external_, u"MenuWindow", &m);
        SetExternal(external_.Get());
    }

    // Shows the menu in a pane of the given width and waits for its CompleteOnLoad.
    void Show(int width = 1000, int height = 74) {
        // The view's name comes back as the argument of CompleteOnLoad and CompleteOnUnload, which
        // the log lines are matched against.
        CreateView(width, height, "MenuWindow");
        if (HasFatalFailure()) return;
        // As the window module sets up every view of its panes: no back-forward cache (pages
        // must unload), and frames of one module's pages reach each other's scripts.
        WebKitSettings* settings = webkit_web_view_get_settings(View()->view());
        webkit_settings_set_enable_page_cache(settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        // Waits for the menu's own report instead of the engine's load event, so that the scripts
        // that follow find the nested frames ready.
        PageHost::Show(web::PageUrl("VLNWindow", "Menu.html"),
                       [&] { return Count("Window.CompleteOnLoad(MenuWindow)") == 1; });
        if (HasFatalFailure()) return;
        // Helpers kept in the top page, which stays when the size changes. They look up MenuPage
        // at each call, so they reach the new page after a switch. An empty frame name means the
        // menu page itself. Mouse positions count from the element's left edge, 1 pixel in by
        // default, and the event is made with the constructor of the element's own window. press
        // sends down and up, without a click event. The final 1 gives Run a plain value.
        Run("window.T = {"
            "  page: function () { return frames.MenuPage; },"
            "  part: function (n) { return frames.MenuPage.frames[n]; },"
            "  el: function (n, id) { return (n ? frames.MenuPage.frames[n] : frames.MenuPage).document.getElementById(id); },"
            "  mouse: function (el, type, x, extra) {"
            "    var r = el.getBoundingClientRect();"
            "    var o = {button: 0, bubbles: true, cancelable: true, clientX: x === undefined ? r.left + 1 : r.left + x, clientY: r.top + 1};"
            "    if (extra) for (var k in extra) o[k] = extra[k];"
            "    el.dispatchEvent(new el.ownerDocument.defaultView.MouseEvent(type, o)); },"
            "  press: function (el) { T.mouse(el, 'mousedown'); T.mouse(el, 'mouseup'); }"
            "}; 1");
    }

    // Counts whole log lines that are equal to the text, arguments included; a part of a line does
    // not match.
    size_t Count(const std::string& line) const { return static_cast<size_t>(std::count(log_->begin(), log_->end(), line)); }
    std::string Log() const {
        std::string s;
        for (const std::string& l : *log_) s += l + "\n";
        return s;
    }
    // Delivers an event by calling the function the page registered on the pane's item. The
    // assertion only leaves Fire, so after a failed delivery the test itself goes on.
    void Fire(const char16_t* name, std::vector<com::Variant> args = {}) {
        ASSERT_EQ(CallHandler(menuItem_.Get(), name, std::move(args)), S_OK) << text::Utf16ToUtf8(name);
    }
    // The plug-in IDs of a button frame's buttons, in order, with "*" for the checked ones.
    std::string Buttons(const std::string& part) {
        // Reads the rows from the document in their order. Only the attribute text "true" counts
        // as checked; a missing attribute does not.
        return Run("Array.prototype.map.call(T.part('" + part + "').document.querySelectorAll('img[data-plugin]'),"
                   " function (b) { return b.getAttribute('data-plugin') + (b.getAttribute('checked') === 'true' ? '*' : ''); }).join(',')");
    }

    // Static because the folder is registered once per suite while gtest makes a new fixture
    // object for each test.
    static inline bool skinReady_ = false;
    static inline std::string skin_;

    std::vector<PluginRecord> plugins_;
    std::u16string menuSize_ = u"Normal";
    std::vector<std::string> menuEntries_;
    // Index of the entry that ShowContextMenu picks; -1 picks none.
    int32_t choose_ = -1;
    com::DispPtr global_, menuItem_, external_;
    com::Ptr<vln::testing::CScriptObject> pluginManager_, profile_, net_, frame_, window_;
    std::vector<com::DispPtr> models_;  // the control models the pages made
};

TEST_F(MenuPages, RegistersItsHandlersOnceAllPartsHaveLoaded) {
    Show();
    for (const char16_t* name : {u"OnStartPlugin", u"OnStopPlugin", u"OnChangedRealScale", u"OnStartProcess",
                                 u"OnStopProcess", u"OnChangedOnLine", u"OnChangedOffLine", u"OnChangedLayout",
                                 u"OnChangedScaleMask", u"OnChangeMenuSize"}) {
        // A fresh variant in each round, so a handler that was not registered cannot pass with the
        // value of the one before it.
        com::Variant v;
        com::DispPtr(menuItem_).GetPropertyByName(name, &v);
        EXPECT_EQ(v.vt, VT_DISPATCH) << text::Utf16ToUtf8(name);
    }
    EXPECT_EQ(Run("T.page().location.pathname.replace(/.*\\//, '')"), "MenuNormal.html");
    // Loading the nested pages must not be reported as leaving the menu.
    EXPECT_EQ(Count("Window.CompleteOnUnload(MenuWindow)"), 0u);
}

TEST_F(MenuPages, SmallMenuFromTheSettingsAndUnloadReported) {
    menuSize_ = u"Minimize";
    Show();
    EXPECT_EQ(Run("T.page().location.pathname.replace(/.*\\//, '')"), "MenuMinimize.html");
    // The skin folder holds no min_ picture, so 20x18 has to come from the page's own layout and
    // not from an image file.
    EXPECT_EQ(Run("var b = T.el('FixedButtons', 'Search'); b.getAttribute('imgNormal') + ' ' + b.width + 'x' + b.height"),
              "vlnfile://skin/min_Search_N.bmp 20x18");
    // Leaving the menu: the handlers go and the pane hears of the unload once all parts went.
    ASSERT_EQ(View()->Navigate(std::string("about:blank")), S_OK);
    // The parts unload while the main loop runs, so the report is waited for. The log is printed
    // if it does not come.
    ASSERT_TRUE(WaitUntil([&] { return Count("Window.CompleteOnUnload(MenuWindow)") == 1; })) << Log();
    com::Variant v;
    com::DispPtr(menuItem_).GetPropertyByName(u"OnStartPlugin", &v);
    // A script null can arrive as VT_NULL or as a dispatch variant without a pointer. Either one
    // means that the handler is gone.
    EXPECT_TRUE(v.vt == VT_NULL || (v.vt == VT_DISPATCH && !v.pdispVal)) << v.vt;
}

TEST_F(MenuPages, OneButtonPerPluginInItsRowWithTheSkinPictures) {
    Show();
    // The five records are split by their important flag, and each row keeps the order of the
    // list.
    EXPECT_EQ(Buttons("FixedButtons"), "Search,Route");
    EXPECT_EQ(Buttons("PluginButtons"), "Bookmark,Gps,x\"y");
    // The generated images of the skin folder, by size word, ID and state.
    EXPECT_EQ(Run("var b = T.el('FixedButtons', 'Search'); [b.getAttribute('imgNormal'), b.getAttribute('imgDown'),"
                  " b.getAttribute('imgRolOver'), b.getAttribute('title'), b.width + 'x' + b.height].join(' ')"),
              "vlnfile://skin/nml_Search_N.bmp vlnfile://skin/nml_Search_P.bmp vlnfile://skin/nml_Search_H.bmp 検索 62x54");
    // Pictures load asynchronously. A natural width of 62, the width WriteBmp was given, shows
    // that the file really came through the registered folder and that the address is not just
    // well formed.
    ASSERT_TRUE(WaitUntil([&] { return Run("T.el('FixedButtons', 'Search').naturalWidth") == "62"; }));
    // Names from the plug-in records are text: the markup in a name stays a tooltip.
    EXPECT_EQ(Run("var b = T.el('PluginButtons', 'x\"y'); b.getAttribute('title') + '|' +"
                  " T.part('PluginButtons').document.getElementsByTagName('b').length"),
              "<b>Bold</b>&amp;|0");
}

TEST_F(MenuPages, ButtonsStartAndStopPluginsThroughTheFrame) {
    Show();
    Run("T.press(T.el('PluginButtons', 'Gps')); T.press(T.el('PluginButtons', 'x\"y')); 1");
    // The prefix matches StartPlugin and StopPlugin alike, so an unwanted stop would show up here
    // too.
    EXPECT_EQ(Calls("Frame.St"), (std::vector<std::string>{"Frame.StartPlugin(Gps)", "Frame.StartPlugin(x\"y)"}));
    EXPECT_EQ(Buttons("PluginButtons"), "Bookmark,Gps,x\"y");  // not checked before the event
    Fire(u"OnStartPlugin", {com::Variant(u"Gps")});
    EXPECT_EQ(Buttons("PluginButtons"), "Bookmark,Gps*,x\"y");
    // A running plug-in's button stops it and is unchecked at once, before any event.
    log_->clear();
    // The button acts on its checked state: the same press that started the plug-in before now has
    // to ask for a stop.
    Run("T.press(T.el('PluginButtons', 'Gps')); 1");
    EXPECT_EQ(Calls("Frame.St"), std::vector<std::string>{"Frame.StopPlugin(Gps)"});
    EXPECT_EQ(Buttons("PluginButtons"), "Bookmark,Gps,x\"y");
    // Events for a plug-in of the other row must reach that row's buttons as well.
    Fire(u"OnStartPlugin", {com::Variant(u"Search")});
    EXPECT_EQ(Buttons("FixedButtons"), "Search*,Route");
    Fire(u"OnStopPlugin", {com::Variant(u"Search")});
    EXPECT_EQ(Buttons("FixedButtons"), "Search,Route");
}

TEST_F(MenuPages, LayoutChangeRebuildsTheRowAndKeepsRunningFlags) {
    Show();
    // Gps is marked as running before the list changes, so there is a flag that could get lost in
    // the rebuild.
    Fire(u"OnStartPlugin", {com::Variant(u"Gps")});
    // The new list swaps Gps and Bookmark and drops the fifth plug-in, so the order, the removal
    // and the kept flag all show in one comparison.
    plugins_ = {{u"Search", u"検索", true}, {u"Route", u"ルート", true}, {u"Gps", u"GPS", false},
                {u"Bookmark", u"ブックマーク", false}};
    Fire(u"OnChangedLayout");
    EXPECT_EQ(Buttons("PluginButtons"), "Gps*,Bookmark");
    EXPECT_EQ(Buttons("FixedButtons"), "Search,Route");
}

TEST_F(MenuPages, FunctionListShowsTheRowWhenItOverflows) {
    // Ten records without the important flag all go into the PluginButtons row, which is too long
    // for a window of 700 pixels.
    plugins_.clear();
    for (int i = 0; i < 10; ++i) {
        const std::u16string n = text::Utf8ToUtf16("P" + std::to_string(i));
        plugins_.push_back({n, u"機能" + n, false});
    }
    Show(700);
    EXPECT_EQ(Run("T.el('', 'FunctionList').style.visibility"), "visible");
    Fire(u"OnStartPlugin", {com::Variant(u"P3")});
    // Has to be set before the mouse event: the menu is shown, and the choice made, inside the
    // handling of the mousedown.
    choose_ = 5;
    Run("T.mouse(T.el('', 'FunctionList'), 'mousedown'); 1");
    // The list offers the whole row, not just the buttons that were cut off.
    ASSERT_EQ(menuEntries_.size(), 10u);
    EXPECT_EQ(menuEntries_[3], "機能P3*");
    EXPECT_EQ(menuEntries_[4], "機能P4");
    // The chosen entry's Click starts its plug-in.
    EXPECT_EQ(Calls("Frame.St"), std::vector<std::string>{"Frame.StartPlugin(P5)"});
}

TEST_F(MenuPages, FunctionListIsHiddenWhileTheRowFits) {
    plugins_ = {{u"Gps", u"GPS", false}};
    // A single button in 1200 pixels fits, so the list has nothing to add and must stay hidden.
    Show(1200);
    EXPECT_EQ(Run("T.el('', 'FunctionList').style.visibility"), "hidden");
}

TEST_F(MenuPages, OnOffButtonAsksTheConnectionAndFollowsItsEvents) {
    Show();
    EXPECT_EQ(Run("var b = T.el('', 'OnOffButton'); b.title + '|' + b.getAttribute('data-picture')"),
              "サーバーに接続します|nml_OnOff_offbase.gif");
    // The picture is saved between mousedown and mouseup within one script, since the pressed look
    // could be replaced by the time a second Run reads it.
    Run("var b = T.el('', 'OnOffButton'); T.mouse(b, 'mousedown'); window.__down = b.getAttribute('data-picture');"
        " T.mouse(b, 'mouseup'); T.mouse(b, 'mouseout'); 1");
    EXPECT_EQ(Run("window.__down + '|' + T.el('', 'OnOffButton').getAttribute('data-picture')"),
              "nml_OnOff_onoffbase.gif|nml_OnOff_onoffbase.gif");  // the request is pending
    // The press asks once and shows no connection yet; the title and the checked state change only
    // with the event below.
    EXPECT_EQ(Calls("NetConnect."), std::vector<std::string>{"NetConnect.RequestOnLine()"});
    Fire(u"OnChangedOnLine");
    EXPECT_EQ(Run("var b = T.el('', 'OnOffButton'); b.title + '|' + b.getAttribute('data-picture') + '|' + b.getAttribute('checked')"),
              "サーバーの接続を解除します|nml_OnOff_onbase.gif|true");
    Fire(u"OnStartProcess");
    EXPECT_EQ(Run("T.el('', 'OnOffButton').getAttribute('data-picture')"), "nml_OnOff_animebase.gif");
    // After the animation the picture returns to the state of the connection, here online, and not
    // to the one the button started with.
    Fire(u"OnStopProcess");
    EXPECT_EQ(Run("T.el('', 'OnOffButton').getAttribute('data-picture')"), "nml_OnOff_onbase.gif");
    Run("var b = T.el('', 'OnOffButton'); T.mouse(b, 'mousedown'); T.mouse(b, 'mouseup'); 1");
    // The log was not cleared, so the list has both requests. Exactly one request per press and
    // the right direction are checked together.
    EXPECT_EQ(Calls("NetConnect."),
              (std::vector<std::string>{"NetConnect.RequestOnLine()", "NetConnect.RequestOffLine()"}));
    Fire(u"OnChangedOffLine");
    EXPECT_EQ(Run("T.el('', 'OnOffButton').title"), "サーバーに接続します");
}

TEST_F(MenuPages, ProcessThatRunsAcrossASizeChangeIsShownOnTheNewPage) {
    // Set before Show, because the page reads the connection while it loads.
    net_->SetProperty(u"bOnLine", com::Variant(true));
    Show();
    // The event reaches the normal page only. The small page loads later and does not get it, so
    // the running process has to be remembered outside the page that goes away.
    Fire(u"OnStartProcess");
    Run("T.press(T.el('', 'SizeButton')); 1");
    ASSERT_TRUE(WaitUntil([&] {
        // The new address alone is not enough: the parts of the page load separately, and
        // menuLoaded in the top page has to be true for each of them before they are used.
        return Run("T.page().location.pathname.replace(/.*\\//, '') + ':' + (top.menuLoaded.every(function (f) { return f; }))") ==
               "MenuMinimize.html:true";
    }));
    EXPECT_EQ(Run("T.el('', 'OnOffButton').getAttribute('data-picture')"), "min_OnOffButton_anime.gif");
    // While the pointer is on the small button the animation is not shown.
    Fire(u"OnStopProcess");
    Run("T.mouse(T.el('', 'OnOffButton'), 'mouseover'); 1");
    Fire(u"OnStartProcess");
    EXPECT_EQ(Run("T.el('', 'OnOffButton').getAttribute('data-picture')"), "min_OnOffButton_on.gif");
}

TEST_F(MenuPages, ScaleSliderPlacesTheKnobAndSetsTheScale) {
    Show();
    // Gives the knob's left edge and the slider picture in one string, so a scale whose knob and
    // picture disagree fails.
    auto knob = [&] {
        return Run("var f = T.el('ScaleSlider', 'SliderFrame'); T.el('ScaleSlider', 'SliderKnob').style.left + ' ' +"
                   " f.getAttribute('data-picture')");
    };
    // Gives the status of the wider button first and of the more detailed one second.
    auto buttons = [&] {
        return Run("T.el('ScaleSlider', 'WideButton').getAttribute('status') + ',' +"
                   " T.el('ScaleSlider', 'DetailButton').getAttribute('status')");
    };
    // 1/6,250 is position 10: floor(78 * 10 / 13 + 11) - 6.
    EXPECT_EQ(knob(), "65px nml_slider6250.gif");
    Run("T.press(T.el('ScaleSlider', 'DetailButton')); 1");
    // One step further is position 11: 78 * 11 / 13 + 11 - 6 = 71. The test frame only logs
    // SetRealScale and fires no event, so the page moves the knob by itself.
    EXPECT_EQ(knob(), "71px nml_slider3125.gif");
    EXPECT_EQ(Calls("Frame.SetRealScale"), std::vector<std::string>{"Frame.SetRealScale(MapWindow,3125)"});
    Fire(u"OnChangedRealScale", {com::Variant(static_cast<int32_t>(6400000))});
    // 1/6,400,000 is position 0, which gives 0 + 11 - 6 = 5. That is the left end, so the wider
    // button is disabled.
    EXPECT_EQ(knob(), "5px nml_slider6400000.gif");
    EXPECT_EQ(buttons(), "disable,enable");
    // A scale that is not on the slider changes nothing.
    Fire(u"OnChangedRealScale", {com::Variant(static_cast<int32_t>(5000))});
    EXPECT_EQ(knob(), "5px nml_slider6400000.gif");
    // Without the two widest scales, position 2 is the widest one allowed.
    Fire(u"OnChangedScaleMask", {com::Variant(static_cast<int32_t>(0x0FFF))});
    // The mask 0x0FFF has bits 12 and 13 clear. With fourteen positions, 0 to 13, these stand for
    // the two widest, so the positions count down from the highest bit. 1/1,600,000 is position 2,
    // now the end of the allowed range.
    Fire(u"OnChangedRealScale", {com::Variant(static_cast<int32_t>(1600000))});
    EXPECT_EQ(buttons(), "disable,enable");
    // 1/781 is position 13, the most detailed one, so the states of the two buttons are reversed.
    Fire(u"OnChangedRealScale", {com::Variant(static_cast<int32_t>(781))});
    EXPECT_EQ(buttons(), "enable,disable");
    // Drops the call made by the detail button above, so that the click on the groove is the only
    // one in the list.
    log_->clear();
    // A click on the groove at x = 50: floor((50 - 11) / 78 * 13) = position 6.
    Run("var f = T.el('ScaleSlider', 'SliderFrame'); T.mouse(f, 'mousedown', 50); T.mouse(f, 'mouseup', 50); 1");
    // 39 / 78 * 13 is 6.5, which is rounded down to 6, the position of 1/100,000.
    EXPECT_EQ(Calls("Frame.SetRealScale"), std::vector<std::string>{"Frame.SetRealScale(MapWindow,100000)"});
    // Dragging the knob past the right end stops at the most detailed position.
    Run("var f = T.el('ScaleSlider', 'SliderFrame'), k = T.el('ScaleSlider', 'SliderKnob');"
        " T.mouse(k, 'mousedown'); T.mouse(f, 'mousemove', 300); T.mouse(f, 'mouseup', 300); 1");
    // Position 13 gives 78 + 11 - 6 = 83, although the pointer at 300 is far beyond the groove.
    EXPECT_EQ(knob(), "83px nml_slider781.gif");
    // Only the last call counts here: the log still has the click on the groove.
    EXPECT_EQ(Calls("Frame.SetRealScale").back(), "Frame.SetRealScale(MapWindow,781)");
}

TEST_F(MenuPages, SizeSwitchSwapsThePagesAndKeepsTheSearch) {
    Show();
    // Setting a value by script raises no event, so change and input are sent by hand. Without
    // them the page would not learn of the new kind and text.
    Run("T.el('SimpleSearch', 'SearchKind').value = '2'; T.el('SimpleSearch', 'SearchKind').dispatchEvent(new Event('change'));"
        " var box = T.part('SimpleSearch').document.querySelector('#SearchBox input'); box.value = '1000001';"
        " box.dispatchEvent(new Event('input')); 1");
    Run("T.press(T.el('', 'SizeButton')); 1");
    EXPECT_EQ(Calls("Frame.ChangeMenuSize"), std::vector<std::string>{"Frame.ChangeMenuSize(Minimize)"});
    // Both calls are in the log right after the press, without a wait: the test frame runs the
    // page's OnChangeMenuSize handler while the button is still being handled.
    EXPECT_EQ(Count("Window.MenuMinimize()"), 1u);
    ASSERT_TRUE(WaitUntil([&] {
        return Run("T.page().location.pathname.replace(/.*\\//, '') + ':' + (top.menuLoaded.every(function (f) { return f; }))") ==
               "MenuMinimize.html:true";
    }));
    // The kind and the text come from the page that was replaced, while the picture name and the
    // tag of the button show that this is the small page.
    EXPECT_EQ(Run("T.el('SimpleSearch', 'SearchKind').value + '|' +"
                  " T.part('SimpleSearch').document.querySelector('#SearchBox input').value + '|' +"
                  " T.el('FixedButtons', 'Search').getAttribute('imgNormal') + '|' + T.el('', 'OnOffButton').tagName"),
              "2|1000001|vlnfile://skin/min_Search_N.bmp|IMG");
    Run("T.press(T.el('', 'SizeButton')); 1");
    EXPECT_EQ(Count("Window.MenuNormalize()"), 1u);
    ASSERT_TRUE(WaitUntil([&] {
        return Run("T.page().location.pathname.replace(/.*\\//, '') + ':' + (top.menuLoaded.every(function (f) { return f; }))") ==
               "MenuNormal.html:true";
    }));
    // The way back loads the normal page a second time, so the search has to survive two changes
    // of page.
    EXPECT_EQ(Run("T.el('SimpleSearch', 'SearchKind').value + '|' +"
                  " T.part('SimpleSearch').document.querySelector('#SearchBox input').value"),
              "2|1000001");
    // Swapping the inner page is no load or unload of the menu: the count is still the one from
    // Show.
    EXPECT_EQ(Count("Window.CompleteOnLoad(MenuWindow)"), 1u);
    EXPECT_EQ(Count("Window.CompleteOnUnload(MenuWindow)"), 0u);
}

// The simple search fits its frame in both menu sizes at the window widths users have: the
// kind list, the box and the whole search button inside the frame.
class MenuPagesAtWidth : public MenuPages,
                         public ::testing::WithParamInterface<std::tuple<const char16_t*, int>> {};

TEST_P(MenuPagesAtWidth, SimpleSearchFitsItsFrame) {
    const auto [size, width] = GetParam();
    // Show reads the size through the profile, so it is set first.
    menuSize_ = size;
    // The two menus have different pane heights, 74 and 28. The string is built because comparing
    // the bare pointers would compare addresses and not text.
    Show(width, std::u16string(size) == u"Normal" ? 74 : 28);
    if (HasFatalFailure()) return;
    // An element counts as fitting only if it is also wider than 8 pixels; one squeezed to nothing
    // would otherwise lie inside the frame and pass.
    const std::string fits = Run(
        "var f = T.part('SimpleSearch'), d = f.document, w = f.innerWidth, h = f.innerHeight;"
        " ['SearchKind', 'SearchBox', 'SearchButton'].map(function (id) {"
        "   var r = d.getElementById(id).getBoundingClientRect();"
        "   return id + ':' + (r.width > 8 && r.left >= 0 && r.right <= w && r.top >= 0 && r.bottom <= h); }).join(',')");
    EXPECT_EQ(fits, "SearchKind:true,SearchBox:true,SearchButton:true");
    // The menu as the user sees it.
    for (int i = 0; i < 100; ++i) {
        // Does not block if no event is waiting. A hundred rounds of 2 ms give the engine at least
        // 200 ms to paint before the picture is taken.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    // The picture is a by-product for people to look at, such as menu_Minimize_800.png. Without a
    // window or a shot it is left out and the test goes on.
    if (GdkWindow* window = gtk_widget_get_window(Window())) {
        if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, width, gdk_window_get_height(window))) {
            const std::string file = std::string(VLN_TEST_BINARY_DIR) + "/menu_" +
                                     text::Utf16ToUtf8(size) + "_" + std::to_string(width) + ".png";
            // No error is collected, so a failed save does not fail the test. The pixbuf belongs
            // to the caller and is released in the next line.
            gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
            g_object_unref(shot);
        }
    }
    // The button has to keep a usable width and not merely fit. The width is rounded first, so
    // 23.5 still counts as 24.
    EXPECT_GE(std::stoi(Run("String(Math.round(T.el('SimpleSearch', 'SearchButton').getBoundingClientRect().width))")), 24);
}

// Two sizes with two widths give four tests, each with its own view.
INSTANTIATE_TEST_SUITE_P(SizesAndWidths, MenuPagesAtWidth,
                         ::testing::Combine(::testing::Values(u"Normal", u"Minimize"),
                                            ::testing::Values(800, 1024)));

TEST_F(MenuPages, EnterStartsTheSearchWithTheKindAndText) {
    Show();
    // With an empty box there is nothing to search for. The input event below is what tells the
    // page that text has come.
    EXPECT_EQ(Run("T.el('SimpleSearch', 'SearchButton').getAttribute('status')"), "disable");
    Run("var box = T.part('SimpleSearch').document.querySelector('#SearchBox input'); box.value = '東京駅';"
        " box.dispatchEvent(new Event('input')); box.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); 1");
    // The search is handed to the Search plug-in as an item. Its SearchSelect is 0 because the
    // kind list was not touched.
    EXPECT_EQ(Calls("Frame.ExecPlugin"),
              std::vector<std::string>{"Frame.ExecPlugin(Search,{Search:Keyword,SearchSelect:0,SearchString:東京駅})"});
    // The text went into the native history model, the one model of the menu.
    ASSERT_EQ(models_.size(), 1u);
    // Read from the script side first; the lines below read the same model through its native
    // pointer, which shows that both sides see one object.
    EXPECT_EQ(Run("var h = top.searchHistoryModel.HistoryItems; h.Count + ':' + h.Item(0).text"), "1:東京駅");
    com::Variant items, count;
    ASSERT_EQ(models_[0].GetPropertyByName(u"HistoryItems", &items), S_OK);
    ASSERT_EQ(com::DispPtr(com::ToDispatch(items)).GetPropertyByName(u"Count", &count), S_OK);
    EXPECT_EQ(com::ToI4(count), 1);
    // The history stays while the menu changes its size: the small menu's box offers it.
    Run("T.press(T.el('', 'SizeButton')); 1");
    ASSERT_TRUE(WaitUntil([&] {
        return Run("T.page().location.pathname.replace(/.*\\//, '') + ':' + (top.menuLoaded.every(function (f) { return f; }))") ==
               "MenuMinimize.html:true";
    }));
    EXPECT_EQ(Run("Array.prototype.map.call(T.part('SimpleSearch').document.querySelectorAll('#SearchBox option'),"
                  " function (o) { return o.value; }).join(',')"),
              "東京駅");
    // The small page uses the model that is already there. A second one would begin with an empty
    // history.
    EXPECT_EQ(models_.size(), 1u);
}

// The checks of the search text; each row: kind, text, whether the search goes on, and the
// call the check made (a message or a position), if any.
TEST_F(MenuPages, SearchChecks) {
    Show();
    struct Case {
        // The value of the kind list that is passed to SearchCheck.
        int kind;
        // Put between single quotes in the script, so a text must not contain a quote or a
        // backslash.
        const char* text;
        const char* passes;
        // The expected log line, or an empty string if the check must stay silent. Its first
        // letter tells which of the two methods is meant.
        const char* call;
    };
    // The table below keeps pointers into these two strings, so they have to live as long as it
    // does.
    const std::string longMsg = "Window.MessageBox(検索文字列が長すぎます。\nキーワードを入力しなおしてください。,検索,16)";
    const std::string latLonMsg =
        "Window.MessageBox(入力内容が不正です。\n正しい入力例)\n  E139.46.13.9 N35.40.39.8\n  139.7673178 35.68094827\n"
        "  13946.03907 3540.856896,検索,16)";
    // Kind 7 gives "false" even for valid positions, because the check goes to the place itself
    // and no search follows. Its first two rows name one point in two notations, degrees and
    // degrees with minutes: 13946.03907 is 139 + 46.03907 / 60 = 139.7673178, so both expect the
    // same call. Full-width digits and letters are accepted like the plain ones.
    const Case cases[] = {
        {2, "１２３－４５６７", "true", ""},
        {2, "12", "false", "Window.MessageBox(郵便番号は3桁以上7桁以内で入力して下さい。,検索,16)"},
        {2, "12a", "false", "Window.MessageBox(郵便番号は数字を入力して下さい。,検索,16)"},
        {4, "03-1234-5678", "true", ""},
        {4, "031234567", "false", "Window.MessageBox(電話番号は10桁以上11桁以内で入力して下さい。,検索,16)"},
        {1, "0123456789012345678901234567890", "false", longMsg.c_str()},
        {0, "東京都", "true", ""},
        {7, "139.7673178 35.68094827", "false", "Frame.SetActiveSpot(,128812492,32880563,N35.40.39.7,E139.46.13.8)"},
        {7, "13946.03907 3540.856896", "false", "Frame.SetActiveSpot(,128812492,32880563,N35.40.39.7,E139.46.13.8)"},
        {7, "ｅ139.46.13.9 N35.40.39.8", "false", "Frame.SetActiveSpot(,128812518,32880588,N35.40.39.8,E139.46.13.9)"},
        {7, "70.0 139.0", "false", latLonMsg.c_str()},
        {7, "35.6,,139.7", "false", latLonMsg.c_str()},
    };
    for (const Case& c : cases) {
        // All cases share one page and one log, so the calls of the case before have to go.
        log_->clear();
        EXPECT_EQ(Run("String(SearchCheck(" + std::to_string(c.kind) + ", " + "'" + c.text + "'))"), c.passes) << c.text;
        const std::vector<std::string> calls = Calls(c.call[0] == 'W' ? "Window.MessageBox" : "Frame.SetActiveSpot");
        if (*c.call) {
            EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.text;
        }
        // Counts both methods together: a silent case must have made no call, and another one
        // exactly one, so a message in addition to a jump fails.
        EXPECT_EQ(Calls("Window.MessageBox").size() + Calls("Frame.SetActiveSpot").size(), *c.call ? 1u : 0u) << c.text;
    }
}

}  // namespace

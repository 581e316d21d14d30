// The shared page scripts and the controller page in the real engine: image button looks and
// handlers, the page guards, and the controller's repeated moves and home button (with a
// window.external of the test's own, put in before the page's scripts run).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/tests/web_view.h"
#include "platform/testing/scratch_env.h"

namespace {

// Records the controller page's calls in window.__calls.
constexpr char kFakeExternal[] = R"JS(
window.__calls = [];
window.__home = {Longitude: 0, Latitude: 0, RealScale: 0};
(function () {
  var frame = {
    MoveMap: function (id, dx, dy) { __calls.push("MoveMap:" + id + "," + dx + "," + dy); },
    SetActiveSpot: function (id, lon, lat, name) { __calls.push("SetActiveSpot:" + [id, lon, lat, name].join(",")); },
    SetRealScale: function (id, scale) { __calls.push("SetRealScale:" + id + "," + scale); }
  };
  Object.defineProperty(frame, "Home", {get: function () { return window.__home; }});
  var external = {
    Frame: frame,
    Window: {
      CompleteOnLoad: function (n) { __calls.push("CompleteOnLoad:" + n); },
      CompleteOnUnload: function (n) { __calls.push("CompleteOnUnload:" + n); }
    }
  };
  Object.defineProperty(window, "external", {value: external, configurable: true, writable: true});
})();
)JS";

// Each test gets a content manager and a view of its own, so calls recorded by one page cannot
// show up in the next test. The tests then follow one path: Load a page, drive it through Js with
// made events, and read the outcome back as a string.
class WinPageScriptsGui : public ::testing::Test {
protected:
    void SetUp() override {
        // StartGui answers with the reason it could not start, or an empty string. The skip
        // returns from SetUp here, so the test body does not run.
        const std::string failure = vlnwindow_test::StartGui();
        if (!failure.empty()) GTEST_SKIP() << failure;
        ASSERT_TRUE(env_.ok());
        manager_ = webkit_user_content_manager_new();
        // Injection at document start puts the fake window.external in place before the page's own
        // scripts look for it. Added any later, the controller page's load report would be missed
        // by __calls.
        WebKitUserScript* script = webkit_user_script_new(kFakeExternal, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager_, script);
        webkit_user_script_unref(script);
        view_.Open(300, 300, manager_);
    }
    void TearDown() override {
        view_.Close();
        // TearDown also runs after a skipped or failed SetUp, when manager_ is still null. The
        // view is closed first because it was opened with this manager.
        if (manager_) g_object_unref(manager_);
        vlnwindow_test::PumpBriefly();
    }

    // The assertion ends only this helper, not the calling test: after a failed load the test goes
    // on, and its later checks fail as well.
    void Load(const std::string& path) {
        const std::string uri = "file://" + path;
        ASSERT_TRUE(view_.Load(uri)) << uri;
    }
    static bool Wait(const std::function<bool()>& done, int ms) { return vlnwindow_test::BareWebView::Wait(done, ms); }
    // The script's value as a string.
    std::string Js(const std::string& script) { return view_.Js(script); }

    static std::string Source(const char* relative) {
        return std::string(VLN_TEST_SOURCE_DIR) + "/" + relative;
    }

    // Declared first, so the scratch environment exists before SetUp starts the GUI and is
    // destroyed after view_, members going in reverse order.
    vln::testing::ScratchUserEnv env_{"vlnwindow-pages"};
    WebKitUserContentManager* manager_ = nullptr;
    vlnwindow_test::BareWebView view_;
};

// These functions are sent along with a test's first script and stay global in the page, so later
// Js calls use them alone. fire takes an id or an element and returns dispatchEvent's answer,
// false when a handler cancelled the event; button defaults to 0, the left one. src reads the
// attribute as written, "n.png", where the src property would give a full address.
constexpr char kHelpers[] = R"JS(
function fire(id, type, button) {
  var el = typeof id === "string" ? document.getElementById(id) : id;
  return el.dispatchEvent(new MouseEvent(type, {bubbles: true, cancelable: true, button: button || 0}));
}
function src(id) { return document.getElementById(id).getAttribute("src"); }
)JS";

TEST_F(WinPageScriptsGui, ImageButtonLooksAndHandlers) {
    Load(Source("tests/pages/page_scripts_test.html"));
    // ImageButtonInit has to run before any event is fired, as it fills in the pictures and states
    // checked below. The closing 'ok' only gives the script a string value.
    Js(std::string(kHelpers) + "ImageButtonInit(); 'ok'");

    // Only imgNormal: the same picture in every state.
    EXPECT_EQ(Js("var s = [src('only')]; fire('only','mouseover'); s.push(src('only')); fire('only','mousedown');"
                 "s.push(src('only')); fire('only','mouseup'); s.push(src('only')); s.join()"),
              "n.png,n.png,n.png,n.png");
    EXPECT_EQ(Js("var b = document.getElementById('only'); [b.imgRolOver, b.imgDown, b.imgDisable, b.imgChecked, b.checked].join()"),
              "n.png,n.png,n.png,n.png,false");

    // Hover, press and release on the button, then the click.
    EXPECT_EQ(Js("log = []; var s = [src('full')]; fire('full','mouseover'); s.push(src('full'));"
                 "fire('full','mousedown'); s.push(src('full')); fire('full','mouseup'); s.push(src('full'));"
                 "fire('full','click'); s.join() + '|' + log.join()"),
              "n.png,h.png,d.png,h.png|over:full,down,up,click");
    // Pressed, moved off and released elsewhere: down and out, no up.
    EXPECT_EQ(Js("log = []; fire('full','mousedown'); fire('full','mouseout'); fire('div','mouseup');"
                 "src('full') + '|' + log.join()"),
              "n.png|down,out");
    // Only the left button presses.
    EXPECT_EQ(Js("log = []; fire('full','mousedown', 2); src('full') + '|' + log.join()"), "n.png|");

    // Checked buttons rest on imgChecked (defaulting to imgDown).
    EXPECT_EQ(Js("src('checked')"), "d.png");
    // Leaving a checked button brings back its checked picture, not imgNormal.
    EXPECT_EQ(Js("fire('checked','mouseover'); fire('checked','mouseout'); src('checked')"), "d.png");
    // Setting checked changes the property alone. The picture stays n.png until RefreshStatus
    // applies it, then becomes c.png.
    EXPECT_EQ(Js("var b = document.getElementById('full'); b.checked = true; var before = src('full');"
                 "b.RefreshStatus(); before + ',' + src('full')"),
              "n.png,c.png");

    // Not buttons: no imgNormal, or no type.
    EXPECT_EQ(Js("[src('plain'), src('notype'), typeof document.getElementById('plain').RefreshStatus].join()"),
              "p.png,q.png,undefined");
}

// The steps build on each other: the button starts disabled, its status property is changed, and
// only RefreshStatus brings the change into force.
TEST_F(WinPageScriptsGui, DisabledButtonsWaitForRefreshStatus) {
    Load(Source("tests/pages/page_scripts_test.html"));
    Js(std::string(kHelpers) + "ImageButtonInit(); 'ok'");
    EXPECT_EQ(Js("var b = document.getElementById('off'); b.status + ',' + src('off')"), "disable,x.png");
    EXPECT_EQ(Js("log = []; fire('off','mouseover'); fire('off','mousedown'); fire('off','mouseup'); fire('off','click');"
                 "src('off') + '|' + log.join()"),
              "x.png|");
    // With status already 'enable' but no refresh, the hover changes no picture and calls no
    // handler.
    EXPECT_EQ(Js("document.getElementById('off').status = 'enable'; log = []; fire('off','mouseover');"
                 "src('off') + '|' + log.join()"),
              "x.png|");
    EXPECT_EQ(Js("document.getElementById('off').RefreshStatus(); log = []; var s = [src('off')];"
                 "fire('off','mouseover'); s.push(src('off')); fire('off','click'); s.join() + '|' + log.join()"),
              "n.png,h.png|off-over,off-click");
}

TEST_F(WinPageScriptsGui, PageGuards) {
    Load(Source("tests/pages/page_scripts_test.html"));
    // Each helper returns dispatchEvent's result, which is how a cancelled event is seen from
    // outside. The events must be cancelable, or the result would be true whatever the page did.
    // key(null) aims at the body, standing for a press with no field in focus.
    Js(R"JS(
function key(id) {
  var el = id ? document.getElementById(id) : document.body;
  return el.dispatchEvent(new KeyboardEvent("keydown", {bubbles: true, cancelable: true, key: "Backspace", keyCode: 8}));
}
function menu(id) {
  return document.getElementById(id).dispatchEvent(new MouseEvent("contextmenu", {bubbles: true, cancelable: true, button: 2}));
}
function drag(id) {
  return document.getElementById(id).dispatchEvent(new DragEvent("dragstart", {bubbles: true, cancelable: true}));
}
'ok')JS");
    // true: the event went on; false: the page cancelled it.
    EXPECT_EQ(Js("[key(null), key('div'), key('text'), key('password'), key('area'), key('check')].join()"),
              "false,false,true,true,true,false");
    // The menu is kept for editable text only: a disabled text field and a check box lose it just
    // as a plain div does.
    EXPECT_EQ(Js("[menu('text'), menu('disabled'), menu('area'), menu('div'), menu('check')].join()"),
              "true,false,true,false,false");
    EXPECT_EQ(Js("[drag('div'), drag('text')].join()"), "false,false");
    // The same div that had Backspace cancelled lets the letter through, so the guard looks at the
    // key and not only at the target.
    EXPECT_EQ(Js("document.getElementById('div').dispatchEvent(new KeyboardEvent('keydown', {bubbles: true, cancelable: true, key: 'a', keyCode: 65}))"),
              "true");
    EXPECT_EQ(Js("cmn_GetExternal() === window.external"), "true");
}

// The press on cellEast stays in force through the next steps until the mouseup on cellSouth, so
// the blocks cannot be reordered or run alone.
TEST_F(WinPageScriptsGui, ControllerMovesWhileHeldAndGoesHome) {
    Load(Source("pages/Controler.html"));
    // The whole record is compared, so the load report must be the only call made so far; any
    // earlier move would make this wait run out.
    ASSERT_TRUE(Wait([&] { return Js("__calls.join()") == "CompleteOnLoad:ControlerWindow"; }, 10000))
        << Js("__calls.join()");
    // The fake looks up __calls anew at each call, so putting in a fresh array is enough to clear
    // the record.
    Js(std::string(kHelpers) + "__calls = []; 'ok'");

    // At once on the press, then again while held.
    EXPECT_EQ(Js("fire('cellEast','mousedown'); __calls.join()"), "MoveMap:MapWindow,32,0");
    // The first entry came from the press itself, so three entries mean at least two repeats.
    ASSERT_TRUE(Wait([&] { return Js("String(__calls.length >= 3)") == "true"; }, 10000));
    // Onto another cell: the direction follows.
    Js("fire('cellEast','mouseout'); fire('cellNorthWest','mouseover'); __calls = []; 'ok'");
    // Leaving, entering and clearing ran in one script, so no timer could fire in between; the
    // first entry below already belongs to the new cell.
    ASSERT_TRUE(Wait([&] { return Js("String(__calls.length >= 2)") == "true"; }, 10000));
    EXPECT_EQ(Js("__calls[0]"), "MoveMap:MapWindow,-32,-32");
    // Off every cell: paused; back on one: going again.
    Js("fire('cellNorthWest','mouseout'); __calls = []; 'ok'");
    vlnwindow_test::PumpBriefly();
    // A condition that is never true turns Wait into a plain delay with the main loop running,
    // which gives a stray repeat 150 ms to show itself.
    Wait([] { return false; }, 150);
    EXPECT_EQ(Js("String(__calls.length)"), "0");
    // No new mousedown is sent: the pause kept the button counted as held, and entering a cell is
    // enough to go on.
    Js("fire('cellSouth','mouseover'); 'ok'");
    ASSERT_TRUE(Wait([&] { return Js("String(__calls.length >= 1)") == "true"; }, 10000));
    EXPECT_EQ(Js("__calls[0]"), "MoveMap:MapWindow,0,32");
    // Released: no more moves.
    Js("fire('cellSouth','mouseup'); __calls = []; 'ok'");
    Wait([] { return false; }, 150);
    EXPECT_EQ(Js("String(__calls.length)"), "0");

    // Home: nothing while a number is 0, else the spot and the scale.
    EXPECT_EQ(Js("__home = {Longitude: 500, Latitude: 0, RealScale: 6250}; fire('cellHome','mousedown');"
                 "fire('cellHome','mouseup'); __calls.join()"),
              "");
    // The spot is set before the scale. The blank ahead of 500 is the id argument; join writes an
    // empty string, null and undefined alike, so this does not tell which was passed.
    EXPECT_EQ(Js("__home = {Longitude: 500, Latitude: 600, RealScale: 6250}; fire('cellHome','mousedown');"
                 "fire('cellHome','mouseup'); __calls.join('|')"),
              "SetActiveSpot:,500,600,ホームポジション|SetRealScale:MapWindow,6250");
}

}  // namespace

// The window object on a test frame, with fake main, map and pane windows: its name table, the
// external item as pages see it, the frame events it routes, its message boxes (recorded by a
// backend of the UI service), the button images of Create and the shut-down steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Programs/Applications/VLNWindow/object/WindowObject.h"
#include "Programs/Applications/VLNWindow/object/tests/object_fakes.h"
#include "core/Item.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace {

using namespace winobj_test;
using vlnwindow::CVLNWindowObject;

// Records each box with the frame's exec-plugin lock count at the time it is shown.
class RecordingBackend final : public ui::Backend {
public:
    // Text and caption are copied because the views passed to MessageBox need not stay valid after
    // the call.
    struct Box {
        std::u16string text, caption;
        uint32_t style = 0;
        bool owned = false;
        int32_t execLock = 0;
    };
    explicit RecordingBackend(std::vector<Box>* boxes, int answer) : boxes_(boxes), answer_(answer) {}
    int MessageBox(ui::WindowRef owner, std::u16string_view text, std::u16string_view caption,
                   uint32_t style) override {
        vlnwindow_test::WindowFrame* frame = CurrentFrame();
        // The lock count is -99 when there is no current frame, a value that cannot be confused
        // with a real count of 0 or 1.
        boxes_->push_back({std::u16string(text), std::u16string(caption), style, !owner.empty(),
                           frame ? frame->execLock : -99});
        return answer_;
    }
    int RunModalDialog(const ui::ModalDialog&) override { return ui::IDCANCEL; }
    bool IsHeadless() const override { return true; }

private:
    std::vector<Box>* boxes_;
    int answer_;
};

// Goes the way a script call goes: look up the name, then invoke the id. An unknown name therefore
// returns the lookup's error and nothing is invoked.
HRESULT CallByName(IDispatch* target, const char16_t* name, std::vector<com::Variant> args,
                   VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // DISPPARAMS holds the last argument first, so callers can write the arguments in reading
    // order and have them turned round here. References survive the copying, as the copies still
    // point at the caller's variables.
    std::vector<com::Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    return target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                          nullptr);
}

com::Variant Str(std::u16string_view s) { return com::Variant(s); }
com::Variant I4(int32_t v) { return com::Variant(v); }

class WindowObjectTest : public ::testing::Test, protected WindowObjectRig {
protected:
    // The recording backend is in place before the object exists, so a message box shown at any
    // later point, also by a failing Create, lands in boxes_ instead of on a screen.
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ui::SetBackend(std::make_unique<RecordingBackend>(&boxes_, ui::IDYES));
        ASSERT_EQ(StartObject(), S_OK);
        frame_->frame->SetProperty(u"MainWindow", com::Variant(object_->Dispatch()));
    }
    void TearDown() override {
        StopObject();
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // ConnectWindow, then Create with one ordinary plug-in record that has an icon.
    void ConnectAndCreate() {
        // Connecting comes before Create, which needs the frame to reach the plug-in list.
        ASSERT_EQ(object_->ConnectWindow(frame_->Dispatch()), S_OK);
        frame_->AddRecord(u"Search", 3, u"res://app/VLNSearch/Search.html", env_.Path("icon.ico"),
                          kRecordName);
        // A failing Create reports its reason in a message box, so the text of the first recorded
        // box is put into the test's failure message.
        ASSERT_EQ(object_->Create(), S_OK) << (boxes_.empty() ? "" : Narrow(boxes_[0].text));
        // Known only now: the factory sets it while Create runs.
        main_ = LastMainWindow();
        ASSERT_NE(main_, nullptr);
        // Drops the lines that Create produced, such as main.CreateMainWindow, so that the tests
        // compare just what their own calls cause.
        SharedLog()->clear();
    }

    HRESULT Fire(const char16_t* name, std::vector<com::Variant> args) {
        return frame_->Fire(name, std::move(args));
    }
    // Swapping empties the shared vector in place, so the fakes' pointers to it stay good and the
    // next TakeLog starts from nothing.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(*SharedLog());
        return out;
    }

    vln::testing::ScratchUserEnv env_{"winobj"};
    std::vector<RecordingBackend::Box> boxes_;
    FakeMainWindow* main_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The name table
// ---------------------------------------------------------------------------------------------
TEST_F(WindowObjectTest, NameTableGivesEachNameItsRowAndKind) {
    // The expected table is written out in full, because a page may hold on to an id: inserting a
    // name in the middle would shift the ones behind it. Ids run without a gap from 1000, so
    // SubMapVisible in row 7 is 1007.
    struct Row {
        const char16_t* name;
        DISPID id;
        MemberKind kind;
    };
    // The getters marked P are published as properties without their Get, for example GetMenuSize
    // as MenuSize; methods such as GetMapRange keep it.
    const MemberKind M = MemberKind::Method, P = MemberKind::Property;
    const Row rows[] = {
        {u"OnChangedPosition", 1000, M}, {u"OnChangedLandName", 1001, M}, {u"OnMoveMap", 1002, M},
        {u"OnChangedScaleMask", 1003, M}, {u"OnChangedRealScale", 1004, M}, {u"GetMapRange", 1005, M},
        {u"RefreshMap", 1006, M}, {u"SubMapVisible", 1007, P}, {u"GetViewPoint", 1008, M},
        {u"GetScreenViewPoint", 1009, M}, {u"OnStartProcess", 1010, M}, {u"OnStopProcess", 1011, M},
        {u"OnStartPlugin", 1012, M}, {u"OnStopPlugin", 1013, M}, {u"OnSetObject", 1014, M},
        {u"OnActivateObject", 1015, M}, {u"OnSetRouteDrawer", 1016, M},
        {u"OnActivateRouteDrawer", 1017, M}, {u"OnChangedOnLine", 1018, M},
        {u"OnChangedOffLine", 1019, M}, {u"CompleteOnLoad", 1020, M}, {u"CompleteOnUnload", 1021, M},
        {u"WindowNormalize", 1022, M}, {u"WindowMinimize", 1023, M}, {u"WindowMaximize", 1024, M},
        {u"MenuMinimize", 1025, M}, {u"MenuNormalize", 1026, M}, {u"GetHWND", 1027, M},
        {u"MessageBox", 1028, M}, {u"MessageBoxAPI", 1029, M}, {u"WindowActivate", 1030, M},
        {u"GetSkinFolder", 1031, M}, {u"OnCompleteGetLogoInfo", 1032, M}, {u"CopyMap", 1033, M},
        {u"OnChangedLayout", 1034, M}, {u"OnDispNews", 1035, M}, {u"CloseNews", 1036, M},
        {u"ShowContextMenu", 1037, M}, {u"OnQuitApplication", 1038, M},
        {u"GetSpotPluginName", 1039, M}, {u"DispVersionInfo", 1040, M},
        {u"OnChangeMenuSize", 1041, M}, {u"OnChangedMagnify", 1042, M}, {u"LogoFilePath", 1043, P},
        {u"StartLon", 1044, P}, {u"StartLat", 1045, P}, {u"StartScale", 1046, P},
        {u"MenuSize", 1047, P}, {u"CreateControl", 1048, M},
    };
    IDispatch* d = object_->Dispatch();
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.name));
        LPOLESTR names[1] = {const_cast<LPOLESTR>(row.name)};
        DISPID id = 0;
        ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(com::GetMemberKind(d, id), row.kind);
    }
    // Names with another case, and events the object does not take.
    for (const char16_t* name : {u"onchangedposition", u"OnCheckAddSpot", u"OnAddSpot", u"Frame"}) {
        // Lookup is case-sensitive. Frame is refused too, because it is a property of the external
        // item and not of the window object.
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME) << Narrow(name);
    }
}

TEST_F(WindowObjectTest, PropertiesAreReadOnlyAndGettersNeedAResult) {
    // The start position can be set and read back with no frame connected and no main window made.
    object_->SetStartPosition(128812400, 32880550, 3125);
    com::Variant r;
    ASSERT_EQ(CallByName(object_->Dispatch(), u"StartLon", {}, &r, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 128812400);
    // A property put is refused with E_FAIL, while a read without a place for the result gives
    // E_POINTER. GetHWND, though a method, follows the same rule for its result.
    EXPECT_EQ(CallByName(object_->Dispatch(), u"StartLat", {I4(1)}, nullptr, DISPATCH_PROPERTYPUT),
              E_FAIL);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"StartScale", {}, nullptr, DISPATCH_PROPERTYGET),
              E_POINTER);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"GetHWND", {}, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------------------------
// Connection and the external item
// ---------------------------------------------------------------------------------------------
TEST_F(WindowObjectTest, ExternalItemAsAPageSeesIt) {
    // The item exists as soon as FinalConstruct is done. Holding a reference here keeps it alive
    // past the disconnection, so the test can still look into it at the end.
    com::DispPtr external = object_->External();
    ASSERT_TRUE(external);
    com::Variant window;
    ASSERT_EQ(external.GetPropertyByName(u"Window", &window), S_OK);
    ASSERT_EQ(window.vt, VT_DISPATCH);
    EXPECT_EQ(window.pdispVal, object_->Dispatch());
    com::Variant frame;
    external.GetPropertyByName(u"Frame", &frame);
    EXPECT_EQ(frame.vt, VT_EMPTY);  // until ConnectWindow

    ASSERT_EQ(object_->ConnectWindow(frame_->Dispatch()), S_OK);
    ASSERT_EQ(frame_->sinks.size(), 1u);
    EXPECT_EQ(frame_->log->at(0), "Frame.Advise(,0)");
    // The sink travels as VT_UNKNOWN. The cookie 41 comes from the test frame, must be kept by the
    // object, and goes back as VT_UI4 when the sink is taken away.
    EXPECT_EQ(frame_->sinkArgTypes, std::vector<VARTYPE>{VT_UNKNOWN});
    EXPECT_EQ(object_->AdviseCookie(), 41u);
    ASSERT_EQ(external.GetPropertyByName(u"Frame", &frame), S_OK);
    ASSERT_EQ(frame.vt, VT_DISPATCH);
    EXPECT_EQ(frame.pdispVal, frame_->Dispatch());

    // A page calls the object through the item by name.
    com::DispPtr scriptWindow(window.pdispVal);
    com::Variant size;
    // MenuSize has an answer even before Create: without a main window to ask it is "Normal", just
    // as GetHWND is 0.
    ASSERT_EQ(scriptWindow.GetPropertyByName(u"MenuSize", &size), S_OK);
    EXPECT_EQ(size.StrView(), u"Normal");
    com::Variant hwnd;
    ASSERT_EQ(scriptWindow.Invoke0(u"GetHWND", &hwnd), S_OK);
    EXPECT_EQ(hwnd.vt, VT_I4);
    EXPECT_EQ(hwnd.lVal, 0);  // no main window yet

    // Pane items put in by the main window are items like any other.
    com::DispPtr menu = core::NewItem();
    com::Variant menuValue(menu.Get());
    ASSERT_EQ(core::PutItemProperty(external.Get(), u"MenuWindow", &menuValue), S_OK);

    ASSERT_EQ(object_->DisconnectWindow(), S_OK);
    EXPECT_EQ(frame_->log->back(), "Frame.UnAdvise(41)");
    EXPECT_EQ(frame_->sinkArgTypes, (std::vector<VARTYPE>{VT_UNKNOWN, VT_UI4}));
    EXPECT_TRUE(frame_->sinks.empty());
    // Disconnecting undoes both directions: the object lets go of the frame and of the item, and
    // the item loses Frame and Window. The item and the object refer to each other, so emptying
    // Window is what ends that loop.
    EXPECT_FALSE(object_->Frame());
    ASSERT_EQ(external.GetPropertyByName(u"Frame", &frame), S_OK);
    EXPECT_EQ(frame.vt, VT_EMPTY);
    ASSERT_EQ(external.GetPropertyByName(u"Window", &window), S_OK);
    EXPECT_EQ(window.vt, VT_EMPTY);
    EXPECT_FALSE(object_->External());
    // A second disconnection finds nothing to do.
    EXPECT_EQ(object_->DisconnectWindow(), S_OK);
    EXPECT_EQ(object_->ConnectWindow(nullptr), E_INVALIDARG);
}

TEST_F(WindowObjectTest, DisconnectDisconnectsTheMainWindowFirst) {
    ConnectAndCreate();
    ASSERT_TRUE(main_->context.frame);
    // The main window is given the very same item as the object holds, not a copy, so what it adds
    // there is visible to the pages.
    EXPECT_EQ(main_->context.external.Get(), object_->External().Get());
    object_->DisconnectWindow();
    // The main window has its own reference to the frame in its context, so dropping the object's
    // reference is not enough; it has to be told as well.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"main.DisconnectFrame"});
    EXPECT_FALSE(main_->context.frame);
    EXPECT_TRUE(frame_->sinks.empty());
}

// ---------------------------------------------------------------------------------------------
// Frame events
// ---------------------------------------------------------------------------------------------
TEST_F(WindowObjectTest, ChangedPositionMovesOnlyTheNamedMapWindows) {
    // An empty id means both map windows. The menu pane is not told about positions. The plug-in
    // pane is told only for the main map and while a function is open, and it alone gets the
    // window id as an extra first argument. An unknown id, or one in the wrong case, is ignored
    // with S_OK.
    ConnectAndCreate();
    struct Case {
        const char16_t* id;
        bool functionOpen;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {u"", false,
         {"map.SetPosition(100,200)", "map.RepaintNow", "status.OnChangedPosition(100,200,'Spot')",
          "sub.SetPosition(100,200)", "sub.RepaintNow"}},
        {u"MapWindow", true,
         {"map.SetPosition(100,200)", "map.RepaintNow", "status.OnChangedPosition(100,200,'Spot')",
          "plugin.OnChangedPosition('MapWindow',100,200,'Spot')"}},
        {u"SubMapWindow", true, {"sub.SetPosition(100,200)", "sub.RepaintNow"}},
        {u"Other", true, {}},
        {u"mapwindow", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.id));
        // Set straight on the fake, so no plug-in has to be started and the log holds nothing but
        // the position event.
        main_->functionOpen = c.functionOpen;
        ASSERT_EQ(Fire(u"OnChangedPosition", {Str(c.id), I4(100), I4(200), Str(u"Spot")}), S_OK);
        EXPECT_EQ(TakeLog(), c.expected);
    }
}

TEST_F(WindowObjectTest, ExactArgumentsRefuseOtherTypes) {
    ConnectAndCreate();
    // Event arguments are not converted: the number 0 for the id or 1.5 for the longitude is a
    // type mismatch, and a missing argument is a wrong count. The empty log below shows that the
    // refusal comes before any window is touched.
    EXPECT_EQ(Fire(u"OnChangedPosition", {I4(0), I4(100), I4(200), Str(u"")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Fire(u"OnChangedPosition", {Str(u""), com::Variant(1.5), I4(200), Str(u"")}),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Fire(u"OnMoveMap", {Str(u"")}), DISP_E_BADPARAMCOUNT);
    EXPECT_TRUE(TakeLog().empty());
    // The converted arguments of GetViewPoint take any number form.
    int32_t x = 0, y = 0;
    // With pointOffset at 0 the fake returns its input, so "5" and 7.0 must come out as 5 and 7,
    // which proves the conversion to whole numbers.
    com::Variant refX = com::Variant::ByRef(VT_I4, &x), refY = com::Variant::ByRef(VT_I4, &y);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"GetViewPoint",
                         {Str(u"MapWindow"), Str(u"5"), com::Variant(7.0), refX, refY}),
              S_OK);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
}

TEST_F(WindowObjectTest, RealScaleOfTheOverviewStillRefreshesTheMap) {
    ConnectAndCreate();
    main_->functionOpen = true;
    // A new overview scale repaints the overview and tells no pane, not even the open plug-in
    // pane, yet the map is refreshed. Map.Refresh comes last in both cases, after the repaint and
    // the panes, and an unknown window id does not cause it.
    ASSERT_EQ(Fire(u"OnChangedRealScale", {Str(u"SubMapWindow"), I4(25000)}), S_OK);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"sub.SetRealScale(25000)", "sub.RepaintNow",
                                                   "Map.Refresh()"}));
    ASSERT_EQ(Fire(u"OnChangedRealScale", {Str(u"MapWindow"), I4(3125)}), S_OK);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "map.SetRealScale(3125)", "map.RepaintNow",
                             "menu.OnChangedRealScale(3125)", "status.OnChangedRealScale(3125)",
                             "plugin.OnChangedRealScale('MapWindow',3125)", "Map.Refresh()"}));
    ASSERT_EQ(Fire(u"OnChangedRealScale", {Str(u"Other"), I4(3125)}), S_OK);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(WindowObjectTest, LandNameGoesIntoGlobalAndThePanes) {
    ConnectAndCreate();
    // The name is stored in the frame's Global object and passed to the status pane. The menu pane
    // is not told, and the plug-in pane is left out because no function is open.
    ASSERT_EQ(Fire(u"OnChangedLandName", {Str(u"Chiyoda")}), S_OK);
    com::Variant name;
    ASSERT_EQ(frame_->global.GetPropertyByName(u"LandName", &name), S_OK);
    EXPECT_EQ(name.StrView(), u"Chiyoda");
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"status.OnChangedLandName('Chiyoda')"});
}

TEST_F(WindowObjectTest, MoveMapAndLayersGoToTheMainMapWindow) {
    ConnectAndCreate();
    Fire(u"OnMoveMap", {Str(u""), I4(3), I4(-4)});
    // Moving the overview is not supported: the event is accepted but adds no line to the log
    // below.
    Fire(u"OnMoveMap", {Str(u"SubMapWindow"), I4(3), I4(-4)});
    Fire(u"OnSetObject", {Str(u"Search.Result"), com::Variant(frame_->Dispatch())});
    // A null layer is a valid argument and reaches the map window as a null pointer.
    Fire(u"OnSetObject", {Str(u"Search.Result"), com::Variant::Null()});
    // The map window's own answer must come back through the event unchanged, so a value is used
    // that the window object would hardly produce by itself.
    main_->map->layerAnswer = E_ABORT;
    EXPECT_EQ(Fire(u"OnActivateRouteDrawer", {Str(u"Route")}), E_ABORT);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"map.MoveMap(3,-4)",
                                                   "map.SetObject(Search.Result,layer)",
                                                   "map.SetObject(Search.Result,null)",
                                                   "map.ActivateRouteDrawer(Route)"}));
}

TEST_F(WindowObjectTest, ViewPointsOfTheNamedWindows) {
    ConnectAndCreate();
    // The two offsets tell the windows apart: for the input (1,2) the main map answers (11,12) and
    // the overview (21,22).
    main_->map->pointOffset = 10;
    main_->sub->pointOffset = 20;
    struct Case {
        const char16_t* name;
        const char16_t* id;
        HRESULT hr;
        int32_t x, y;
    };
    const Case cases[] = {
        {u"GetViewPoint", u"", S_OK, 21, 22},  // the overview's pixel is written last
        {u"GetViewPoint", u"MapWindow", S_OK, 11, 12},
        {u"GetViewPoint", u"SubMapWindow", S_OK, 21, 22},
        {u"GetViewPoint", u"Nothing", S_OK, -1, -1},
        {u"GetScreenViewPoint", u"", S_OK, 1011, 2012},
        {u"GetScreenViewPoint", u"SubMapWindow", S_OK, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name) + " " + Narrow(c.id));
        // Start at -1 so that an untouched output is visible: an unknown id answers S_OK but
        // writes nothing. GetScreenViewPoint serves only the main map, so the empty id gives 11 +
        // 1000 and 12 + 2000, and SubMapWindow leaves both at -1.
        int32_t x = -1, y = -1;
        com::Variant refX = com::Variant::ByRef(VT_I4, &x), refY = com::Variant::ByRef(VT_I4, &y);
        EXPECT_EQ(CallByName(object_->Dispatch(), c.name, {Str(c.id), I4(1), I4(2), refX, refY}), c.hr);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // With an empty id a failure of the main map does not stop the overview from being asked, but
    // it does decide the answer. The caller gets E_FAIL together with the overview's point.
    main_->map->viewPointFails = true;
    int32_t x = -1, y = -1;
    com::Variant refX = com::Variant::ByRef(VT_I4, &x), refY = com::Variant::ByRef(VT_I4, &y);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"GetViewPoint", {Str(u""), I4(1), I4(2), refX, refY}),
              E_FAIL);
    EXPECT_EQ(x, 21);  // the overview still answered
    EXPECT_EQ(CallByName(object_->Dispatch(), u"GetScreenViewPoint",
                         {Str(u"MapWindow"), I4(1), I4(2), refX, refY}),
              E_FAIL);
    // Outputs that are not references are refused.
    EXPECT_EQ(CallByName(object_->Dispatch(), u"GetViewPoint",
                         {Str(u"SubMapWindow"), I4(1), I4(2), I4(0), I4(0)}),
              E_INVALIDARG);
}

TEST_F(WindowObjectTest, MapRangeGoesToTheNamedViewWithTheOtherArguments) {
    ConnectAndCreate();
    com::Ptr<vln::testing::CScriptObject> mainView = MakeView("mainView"), subView = MakeView("subView");
    main_->map->view = com::DispPtr(mainView->Dispatch());
    main_->sub->view = com::DispPtr(subView->Dispatch());
    int32_t edges[4] = {0, 0, 0, 0};
    // Builds the call with or without the two centre values, that is seven or five arguments. The
    // id is used to choose the view and is not passed on, so the view must see six or four.
    auto call = [&](const char16_t* id, bool withCentre) {
        std::vector<com::Variant> args{Str(id)};
        for (int32_t& e : edges) args.push_back(com::Variant::ByRef(VT_I4, &e));
        if (withCentre) {
            args.push_back(I4(500));
            args.push_back(I4(600));
        }
        return CallByName(object_->Dispatch(), u"GetMapRange", args);
    };
    EXPECT_EQ(call(u"SubMapWindow", true), S_OK);
    // The view numbers its references from 1, so 1 in the first edge and 4 in the last show that
    // the id was removed and the order kept. S_OK comes back although both views answer E_FAIL.
    EXPECT_EQ(edges[0], 1);
    EXPECT_EQ(edges[3], 4);
    EXPECT_EQ(call(u"MapWindow", false), S_OK);
    EXPECT_EQ(call(u"", false), S_OK);  // no view has an empty name
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"subView.GetMapRange(ref,ref,ref,ref,500,600)",
                                                   "mainView.GetMapRange(ref,ref,ref,ref)"}));
}

TEST_F(WindowObjectTest, OverviewPluginSetsTheVisibleFlag) {
    ConnectAndCreate();
    com::Variant visible;
    CallByName(object_->Dispatch(), u"SubMapVisible", {}, &visible, DISPATCH_PROPERTYGET);
    // The flag is read as a real VARIANT_BOOL and not as the number the object stores. It is false
    // until the overview plug-in starts.
    EXPECT_EQ(visible.vt, VT_BOOL);
    EXPECT_EQ(visible.boolVal, VARIANT_FALSE);
    // The name SubM is handled by the window object itself: it sets the flag, shows the overview
    // and refreshes the map, and no function pane opens. Stopping does the reverse and then gives
    // the focus to the main map.
    Fire(u"OnStartPlugin", {Str(u"SubM")});
    CallByName(object_->Dispatch(), u"SubMapVisible", {}, &visible, DISPATCH_PROPERTYGET);
    EXPECT_EQ(visible.boolVal, VARIANT_TRUE);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.OnStartPlugin('SubM')", "sub.Show",
                                                   "Map.Refresh()"}));
    Fire(u"OnStopPlugin", {Str(u"SubM")});
    CallByName(object_->Dispatch(), u"SubMapVisible", {}, &visible, DISPATCH_PROPERTYGET);
    EXPECT_EQ(visible.boolVal, VARIANT_FALSE);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.OnStopPlugin('SubM')", "sub.Hide",
                                                   "Map.Refresh()", "map.Focus"}));
    // Controler is the second name with its own handling. It shows or hides the controls without
    // refreshing the map, and stopping it also ends with the focus on the map.
    Fire(u"OnStartPlugin", {Str(u"Controler")});
    Fire(u"OnStopPlugin", {Str(u"Controler")});
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.OnStartPlugin('Controler')",
                                                   "main.ShowControler",
                                                   "menu.OnStopPlugin('Controler')",
                                                   "main.HideControler", "map.Focus"}));
}

TEST_F(WindowObjectTest, FunctionPluginsOpenThePaneOnlyForFuncType3) {
    ConnectAndCreate();
    // FuncType 1 is the counter-example: the menu pane hears of the start, the record is looked
    // up, and nothing opens.
    frame_->AddRecord(u"Info", 1, u"", "", kRecordName);
    Fire(u"OnStartPlugin", {Str(u"Info")});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"menu.OnStartPlugin('Info')"});
    // The frame writes this lookup into its own log and not into the shared one, which is why it
    // is missing from TakeLog above.
    EXPECT_EQ(frame_->log->back(), "PluginManager.GetPlugin(Info)");
    EXPECT_FALSE(main_->functionOpen);

    // The function is opened before its page is loaded, so the pane is already in place when the
    // navigation starts.
    Fire(u"OnStartPlugin", {Str(u"Search")});
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "menu.OnStartPlugin('Search')", "main.OpenFunction(Search)",
                             "plugin.Navigate(res://app/VLNSearch/Search.html)"}));
    // Events now reach the plug-in pane too.
    Fire(u"OnStartProcess", {});
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.OnStartProcess()", "plugin.OnStartProcess()"}));
    // Closing runs in a fixed order: the menu is told, the function closed, the pane sent to its
    // idle page, and the focus returned to the map.
    Fire(u"OnStopPlugin", {Str(u"Search")});
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.OnStopPlugin('Search')", "main.CloseFunction",
                                                   "plugin.NavigateIdle", "map.Focus"}));
    // A plug-in without a record: the lookup succeeds with FuncType -1.
    Fire(u"OnStopPlugin", {Str(u"Nobody")});
    // FuncType -1 is not an error, so stopping still ends with the focus on the map although no
    // pane is closed. Compare the next case, where a failed lookup leaves the focus alone.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.OnStopPlugin('Nobody')", "map.Focus"}));
    // No plug-in list: the lookup fails and nothing more happens.
    frame_->noPluginList = true;
    Fire(u"OnStopPlugin", {Str(u"Search")});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"menu.OnStopPlugin('Search')"});
}

TEST_F(WindowObjectTest, FailingPageOfAPluginKeepsThePaneClosed) {
    ConnectAndCreate();
    frame_->AddRecord(u"Broken", 3, u"", "", kRecordName);
    // The record itself is found and has FuncType 3; what fails is asking for its page. No
    // OpenFunction in the log means that the address is fetched before the pane is opened, so a
    // failure cannot leave an empty pane behind.
    frame_->plugins[u"Broken"]->SetMethod(u"GetURL", [](const std::vector<com::Variant>&, VARIANT*) { return E_FAIL; });
    Fire(u"OnStartPlugin", {Str(u"Broken")});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"menu.OnStartPlugin('Broken')"});
}

// Pages make their controls' models through the window object, each call a new model; a
// class that is not one of the two controls is refused.
TEST_F(WindowObjectTest, CreateControlMakesANewModelForEachPage) {
    com::Variant first, second, refused;
    const char16_t* kHistoryEdit = u"clsid:F1E3DD9F-904D-4046-83AF-7B0F472ECC13";
    ASSERT_EQ(CallByName(object_->Dispatch(), u"CreateControl", {Str(kHistoryEdit)}, &first), S_OK);
    ASSERT_EQ(CallByName(object_->Dispatch(), u"CreateControl", {Str(kHistoryEdit)}, &second), S_OK);
    ASSERT_EQ(first.vt, VT_DISPATCH);
    ASSERT_EQ(second.vt, VT_DISPATCH);
    // Different pointers alone would not rule out shared data, so one model is given an entry and
    // the other must still count 0.
    EXPECT_NE(first.pdispVal, second.pdispVal);
    // Each model keeps its own history.
    ASSERT_EQ(CallByName(first.pdispVal, u"AddHistoryItem", {Str(u"東京駅")}), S_OK);
    com::Variant items, count;
    ASSERT_EQ(CallByName(second.pdispVal, u"HistoryItems", {}, &items, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(CallByName(items.pdispVal, u"Count", {}, &count, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(com::ToI4(count), 0);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"CreateControl", {Str(u"clsid:91B83473-AA78-476C-8448-114202F7BB0C")},
                         &refused),
              E_INVALIDARG);
    // A refused class must leave the result empty, so that a page cannot take it for an object.
    EXPECT_EQ(refused.vt, VT_EMPTY);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"CreateControl", {}, &refused), DISP_E_BADPARAMCOUNT);
}

TEST_F(WindowObjectTest, PanesLoadAndUnload) {
    ConnectAndCreate();
    // MapWindow is in the list to show that a name that is not a pane is ignored.
    for (const char16_t* pane : {u"MenuWindow", u"PluginWindow", u"StatusWindow", u"MapWindow"}) {
        CallByName(object_->Dispatch(), u"CompleteOnLoad", {Str(pane)});
    }
    for (const char16_t* pane : {u"MenuWindow", u"PluginWindow"}) {
        CallByName(object_->Dispatch(), u"CompleteOnUnload", {Str(pane)});
    }
    // Unloading matters for the plug-in pane only: the menu page's unload leaves no line.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.PageLoaded", "plugin.PageLoaded",
                                                   "status.PageLoaded", "plugin.PageUnloading"}));
}

TEST_F(WindowObjectTest, MenuSizeAndWindowStates) {
    ConnectAndCreate();
    // The menu already has its normal size, so nothing is sent to the pane; the change to Minimize
    // is sent once.
    Fire(u"OnChangeMenuSize", {Str(u"Normal")});
    EXPECT_TRUE(TakeLog().empty());
    Fire(u"OnChangeMenuSize", {Str(u"Minimize")});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"menu.OnChangeMenuSize('Minimize')"});
    // The script call leaves no line of its own: the log compared further down starts with the
    // first OnMaximize.
    CallByName(object_->Dispatch(), u"MenuMinimize", {});
    com::Variant size;
    CallByName(object_->Dispatch(), u"MenuSize", {}, &size, DISPATCH_PROPERTYGET);
    EXPECT_EQ(size.StrView(), u"Minimize");

    // Minimised from maximised, then normalised: maximised again.
    CallByName(object_->Dispatch(), u"WindowMaximize", {});
    // Minimising tells no pane but swaps the two flags, and the state before it, maximised, is
    // kept as the previous one.
    CallByName(object_->Dispatch(), u"WindowMinimize", {});
    EXPECT_TRUE(main_->minimized);
    EXPECT_FALSE(main_->maximized);
    // The first normalise finds the window minimised with maximised as the previous state, so it
    // goes back to maximised and the menu hears OnMaximize a second time. The next one starts from
    // maximised and really restores, with OnNormalize.
    CallByName(object_->Dispatch(), u"WindowNormalize", {});
    EXPECT_EQ(main_->current, vlnwindow::kShowMaximized);
    EXPECT_TRUE(main_->maximized);
    EXPECT_FALSE(main_->minimized);
    CallByName(object_->Dispatch(), u"WindowNormalize", {});
    EXPECT_EQ(main_->current, vlnwindow::kShowRestore);
    EXPECT_FALSE(main_->maximized);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"menu.OnMaximize()", "menu.OnMaximize()",
                                                   "menu.OnNormalize()"}));
    CallByName(object_->Dispatch(), u"WindowActivate", {});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"main.Activate(normal)"});
}

TEST_F(WindowObjectTest, SpotPluginNameNeedsAnOpenFunctionThatTakesSpots) {
    ConnectAndCreate();
    com::Variant r;
    // With no function open the result is an empty string, not an empty variant or an error, so a
    // page can compare it directly.
    CallByName(object_->Dispatch(), u"GetSpotPluginName", {}, &r);
    EXPECT_EQ(r.StrView(), u"");
    main_->functionOpen = true;
    main_->functionName = u"Route";
    CallByName(object_->Dispatch(), u"GetSpotPluginName", {}, &r);
    EXPECT_EQ(r.StrView(), u"Route");
    // An open function is not enough: the frame is asked whether that plug-in takes spots, and its
    // refusal below turns the answer back into an empty string.
    EXPECT_EQ(frame_->log->back(), "Frame.CheckAddSpot(Route)");
    frame_->checkAddSpot = false;
    CallByName(object_->Dispatch(), u"GetSpotPluginName", {}, &r);
    EXPECT_EQ(r.StrView(), u"");
}

TEST_F(WindowObjectTest, MagnifyAnswersWhatTheStatusPaneAnswered) {
    ConnectAndCreate();
    com::Variant r;
    EXPECT_EQ(CallByName(object_->Dispatch(), u"OnChangedMagnify", {I4(2)}, &r), S_OK);
    // The status pane's failure becomes the answer of the call itself, unlike GetMapRange, where
    // the view's failure is swallowed.
    main_->status->answer = E_FAIL;
    EXPECT_EQ(CallByName(object_->Dispatch(), u"OnChangedMagnify", {I4(1)}, &r), E_FAIL);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"status.OnChangedMagnify(2)",
                                                   "status.OnChangedMagnify(1)"}));
    com::Variant copied;
    // A failed copy to the clipboard is reported in the result as VARIANT_FALSE, so a page has to
    // look at the value.
    main_->map->copyAnswer = false;
    CallByName(object_->Dispatch(), u"CopyMap", {}, &copied);
    EXPECT_EQ(copied.vt, VT_BOOL);
    EXPECT_EQ(copied.boolVal, VARIANT_FALSE);
}

TEST_F(WindowObjectTest, NewsAndQuit) {
    ConnectAndCreate();
    Fire(u"OnDispNews", {});
    // The fake's news handle is 0 at this point, so quitting leaves no CloseNews line in the log.
    Fire(u"OnQuitApplication", {});  // the news window has no window: nothing closes
    CallByName(object_->Dispatch(), u"DispVersionInfo", {});
    // A news handle that names no window in the table cannot own the dialog. The owner falls back
    // to 0, as in the call before.
    main_->newsHandle = 12345;  // not a window of the handle table
    CallByName(object_->Dispatch(), u"DispVersionInfo", {});
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"main.ShowNews", "main.ShowVersionDialog(0)",
                                                   "main.ShowVersionDialog(0)"}));
}

// ---------------------------------------------------------------------------------------------
// Message boxes and logo information
// ---------------------------------------------------------------------------------------------
TEST_F(WindowObjectTest, MessageBoxHoldsTheExecLockWhileOpen) {
    // Connecting is enough for a message box: no main window has been made, and the exec-plugin
    // lock is taken on the frame.
    ASSERT_EQ(object_->ConnectWindow(frame_->Dispatch()), S_OK);
    com::Variant r;
    ASSERT_EQ(CallByName(object_->Dispatch(), u"MessageBox",
                         {Str(u"Text"), Str(u""), I4(ui::MB_YESNO | ui::MB_ICONQUESTION)}, &r),
              S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, ui::IDYES);
    ASSERT_EQ(boxes_.size(), 1u);
    // An empty caption is replaced by the application's name; a caption that is given, like "Cap"
    // below, is used as it is.
    EXPECT_EQ(boxes_[0].caption, u"Norvik Veloranet");
    EXPECT_EQ(boxes_[0].text, u"Text");
    EXPECT_EQ(boxes_[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(boxes_[0].execLock, 1);
    // The count of 1 seen inside the box and 0 here show that the lock is held for exactly as long
    // as the box is open.
    EXPECT_EQ(frame_->execLock, 0);

    // MessageBoxAPI: an owner id that names no window shows the box unowned.
    ASSERT_EQ(CallByName(object_->Dispatch(), u"MessageBoxAPI",
                         {I4(0x7FFF1234), Str(u"T2"), Str(u"Cap"), I4(0)}, nullptr),
              S_OK);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].caption, u"Cap");
    EXPECT_FALSE(boxes_[1].owned);
    EXPECT_EQ(boxes_[1].execLock, 1);
    // A caption that is not a string is refused before anything is shown.
    EXPECT_EQ(CallByName(object_->Dispatch(), u"MessageBox", {Str(u"T"), I4(0), I4(0)}, &r),
              DISP_E_TYPEMISMATCH);
    // Still two boxes: the type check runs before the box is shown.
    EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(WindowObjectTest, LogoInformation) {
    ConnectAndCreate();
    // A negative code means that the logo information could not be had. The code is written into
    // the text as "[07,-3]", and the logo dialog is not shown, as the empty log proves.
    ASSERT_EQ(Fire(u"OnCompleteGetLogoInfo", {I4(-3), com::Variant::Null()}), S_OK);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(u"[07,-3]"), std::u16string::npos);
    EXPECT_EQ(boxes_[0].caption, u"ウインドウ");
    EXPECT_EQ(boxes_[0].style, ui::MB_ICONERROR);
    EXPECT_TRUE(TakeLog().empty());

    com::Ptr<core::CContainer> logos = core::NewContainer();
    ASSERT_EQ(Fire(u"OnCompleteGetLogoInfo", {I4(0), com::Variant(logos->Dispatch())}), S_OK);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"main.ShowLogoInfo"});
    // The logo dialog runs under the same exec-plugin lock as a message box: 1 while it is open, 0
    // after it.
    EXPECT_EQ(main_->lockDuringLogo, 1);
    EXPECT_EQ(frame_->execLock, 0);
}

// ---------------------------------------------------------------------------------------------
// Create
// ---------------------------------------------------------------------------------------------
TEST_F(WindowObjectTest, CreateWithoutPluginsFailsWithTheStartMessage) {
    ASSERT_EQ(object_->ConnectWindow(frame_->Dispatch()), S_OK);
    // With no records the button images cannot be made, and that step comes before the main
    // window: the factory was never called, so LastMainWindow() is still null and the error box
    // has no owner.
    EXPECT_EQ(object_->Create(), E_FAIL);
    ASSERT_EQ(boxes_.size(), 1u);
    // The second number tells the failures apart: -1 for a missing list of records here, -5 for a
    // bad record name in the last test.
    EXPECT_NE(boxes_[0].text.find(u"（機能ボタン生成失敗）[14, -1]"), std::u16string::npos);
    EXPECT_EQ(boxes_[0].caption, u"Norvik Veloranet");
    EXPECT_EQ(boxes_[0].style, ui::MB_ICONERROR);
    EXPECT_FALSE(boxes_[0].owned);
    EXPECT_EQ(LastMainWindow(), nullptr);
}

TEST_F(WindowObjectTest, CreateBuildsTheButtonImagesIntoTheSkinFolder) {
    ConnectAndCreate();
    com::Variant folder;
    ASSERT_EQ(CallByName(object_->Dispatch(), u"GetSkinFolder", {}, &folder), S_OK);
    const std::u16string expected16(folder.StrView());
    // Copies the string unit by unit, which is right as long as the scratch folder's path is plain
    // ASCII.
    const std::string path(expected16.begin(), expected16.end());
    EXPECT_EQ(path, env_.data() + "/Norvik Veloranet/Window/Default");
    // The image's file name contains the record's name, Search, so each plug-in gets its own file
    // in the skin folder under the user's data.
    EXPECT_TRUE(std::ifstream(path + "/nml_Search_N.bmp").good()) << path;
    com::Variant logo;
    ASSERT_EQ(CallByName(object_->Dispatch(), u"LogoFilePath", {}, &logo, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_NE(logo.StrView().find(u"/Images/Cmn_MenuTitle.gif"), std::u16string_view::npos);
}

TEST_F(WindowObjectTest, CreateWithABadRecordNameFails) {
    ASSERT_EQ(object_->ConnectWindow(frame_->Dispatch()), S_OK);
    // The record name becomes part of an image file name, where a slash would point into another
    // folder. Such a name makes the whole Create fail rather than just leaving out that button.
    frame_->AddRecord(u"a/b", 3, u"", "", kRecordName);
    EXPECT_EQ(object_->Create(), E_FAIL);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(u"[14, -5]"), std::u16string::npos);
}

}  // namespace

/*
 * Connects the application frame and page scripts with the main window. Calls arrive by name
 * through the dispatch table; each handler checks its arguments and passes them to the map
 * windows, the HTML panes or the dialogs behind IShellMainWindow. ConnectWindow has to come before
 * Create, because Create builds the button images from the frame's plug-in list; DisconnectWindow
 * undoes the connection. m_pMainWindow and m_pFrame may be null, so handlers test them, and many
 * test the main window again after a call that can run page code.
 */
#include "Programs/Applications/VLNWindow/object/WindowObject.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/controls/ControlModels.h"
#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"
#include "Programs/Applications/VLNWindow/object/WindowHandles.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"
#include "core/EnableAppWindows.h"
#include "core/Item.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlnwindow {
namespace {

using core::DispArgs;

constexpr char16_t kProductCaption[] = u"Norvik Veloranet";
constexpr char16_t kWindowCaption[] = u"ウインドウ";
constexpr char16_t kMapWindowId[] = u"MapWindow";
constexpr char16_t kSubMapWindowId[] = u"SubMapWindow";
constexpr char16_t kControlerName[] = u"Controler";
constexpr char16_t kSubMapName[] = u"SubM";
// The FuncType of plug-ins whose page is shown in the plug-in pane; OnStartPlugin and OnStopPlugin
// leave the pane alone for other types.
constexpr int32_t kFuncTypePane = 3;
constexpr int32_t kButtonFailureCode = 14;

MainWindowFactory& Factory() {
    // Allocated once and never deleted, so no destructor runs at process exit, and the first use
    // creates it whatever the order of static initialisation.
    static MainWindowFactory* factory = new MainWindowFactory();
    return *factory;
}

// An empty id addresses both maps: IsMapId and IsSubMapId are then both true, and an event reaches
// the main map and the overview in turn.
bool IsMapId(std::u16string_view id) { return id.empty() || id == kMapWindowId; }
bool IsSubMapId(std::u16string_view id) { return id.empty() || id == kSubMapWindowId; }

std::u16string Decimal(int32_t v) {
    const std::string s = std::to_string(v);
    // Digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
    return std::u16string(s.begin(), s.end());
}

// The bracket carries the fixed code and the failing result: a value of -1 ends the first line
// with [14, -1].
std::u16string ButtonFailureText(int32_t value) {
    return u"起動に失敗しました。（機能ボタン生成失敗）[" + Decimal(kButtonFailureCode) + u", " +
           Decimal(value) + u"]\nエラーメッセージをお控えの上、サポートまでお問合わせください。";
}

std::u16string LogoFailureText(int32_t status) {
    return u"ロゴマーク情報の取得に失敗しました。 [07," + Decimal(status) +
           u"]\n一度オフラインにしてからオンラインにしたのち、もう一度お試しください。";
}

// A null source, a failed read and a value that is no object all come out as a null pointer, so
// callers have one test to make.
com::DispPtr GetObjectProperty(const com::DispPtr& from, const char16_t* name) {
    if (!from) return {};
    com::Variant v;
    if (FAILED(from.GetPropertyByName(name, &v))) return {};
    return com::DispPtr(com::ToDispatch(v));
}

std::u16string StringProperty(const com::DispPtr& item, const char16_t* name) {
    com::Variant v;
    if (!item || FAILED(item.GetPropertyByName(name, &v))) return {};
    return com::ToStr(v);
}

// How a show command shows every top-level window of the GUI thread.
ui::TopLevelShow TopLevelShowFor(int32_t cmd) {
    if (cmd == 0) return ui::TopLevelShow::kHide;
    // 2, 6 and 7 all iconify. Commands not named here, kShowRestore among them, fall through to a
    // plain show.
    if (cmd == kShowMinimized || cmd == 2 || cmd == 7) return ui::TopLevelShow::kIconify;
    return cmd == kShowMaximized ? ui::TopLevelShow::kShowMaximized : ui::TopLevelShow::kShow;
}

}  // namespace

void SetMainWindowFactory(MainWindowFactory factory) { Factory() = std::move(factory); }
const MainWindowFactory& GetMainWindowFactory() { return Factory(); }

// ---------------------------------------------------------------------------------------------
// Name table
// ---------------------------------------------------------------------------------------------
const core::DispatchEntry<CVLNWindowObject>* CVLNWindowObject::GetDispatchEntries() {
    using W = CVLNWindowObject;
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    // One table serves all instances. The kDispatchEnd entry closes it and must stay last; the
    // numbers at the line ends are the positions from 0 to 48.
    static const core::DispatchEntry<W> entries[] = {
        {&W::OnChangedPosition, nullptr, M, u"OnChangedPosition"},            // 0
        {&W::OnChangedLandName, nullptr, M, u"OnChangedLandName", 1},         // 1
        {&W::OnMoveMap, nullptr, M, u"OnMoveMap"},                            // 2
        {&W::OnChangedScaleMask, nullptr, M, u"OnChangedScaleMask", 1},       // 3
        {&W::OnChangedRealScale, nullptr, M, u"OnChangedRealScale"},          // 4
        {&W::GetMapRange, nullptr, M, u"GetMapRange", 1},                     // 5
        {&W::RefreshMap, nullptr, M, u"RefreshMap"},                          // 6
        {&W::GetSubMapVisible, nullptr, P, u"SubMapVisible"},                 // 7
        {&W::GetViewPoint, nullptr, M, u"GetViewPoint"},                      // 8
        {&W::GetScreenViewPoint, nullptr, M, u"GetScreenViewPoint"},          // 9
        {&W::OnStartProcess, nullptr, M, u"OnStartProcess"},                  // 10
        {&W::OnStopProcess, nullptr, M, u"OnStopProcess"},                    // 11
        {&W::OnStartPlugin, nullptr, M, u"OnStartPlugin", 1},                 // 12
        {&W::OnStopPlugin, nullptr, M, u"OnStopPlugin", 1},                   // 13
        {&W::OnSetObject, nullptr, M, u"OnSetObject"},                        // 14
        {&W::OnActivateObject, nullptr, M, u"OnActivateObject", 1},           // 15
        {&W::OnSetRouteDrawer, nullptr, M, u"OnSetRouteDrawer"},              // 16
        {&W::OnActivateRouteDrawer, nullptr, M, u"OnActivateRouteDrawer", 1}, // 17
        {&W::OnChangedOnLine, nullptr, M, u"OnChangedOnLine"},                // 18
        {&W::OnChangedOffLine, nullptr, M, u"OnChangedOffLine"},              // 19
        {&W::CompleteOnLoad, nullptr, M, u"CompleteOnLoad", 1},               // 20
        {&W::CompleteOnUnload, nullptr, M, u"CompleteOnUnload", 1},           // 21
        {&W::WindowNormalize, nullptr, M, u"WindowNormalize"},                // 22
        {&W::WindowMinimize, nullptr, M, u"WindowMinimize"},                  // 23
        {&W::WindowMaximize, nullptr, M, u"WindowMaximize"},                  // 24
        {&W::MenuMinimize, nullptr, M, u"MenuMinimize"},                      // 25
        {&W::MenuNormalize, nullptr, M, u"MenuNormalize"},                    // 26
        {&W::GetHWND, nullptr, M, u"GetHWND"},                                // 27
        {&W::MessageBox, nullptr, M, u"MessageBox"},                          // 28
        {&W::MessageBoxAPI, nullptr, M, u"MessageBoxAPI"},                    // 29
        {&W::WindowActivate, nullptr, M, u"WindowActivate"},                  // 30
        {&W::GetSkinFolder, nullptr, M, u"GetSkinFolder"},                    // 31
        {&W::OnCompleteGetLogoInfo, nullptr, M, u"OnCompleteGetLogoInfo"},    // 32
        {&W::CopyMap, nullptr, M, u"CopyMap"},                                // 33
        {&W::OnChangedLayout, nullptr, M, u"OnChangedLayout"},                // 34
        {&W::OnDispNews, nullptr, M, u"OnDispNews"},                          // 35
        {&W::CloseNews, nullptr, M, u"CloseNews"},                            // 36
        {&W::ShowContextMenu, nullptr, M, u"ShowContextMenu"},                // 37
        {&W::OnQuitApplication, nullptr, M, u"OnQuitApplication"},            // 38
        {&W::GetSpotPluginName, nullptr, M, u"GetSpotPluginName"},            // 39
        {&W::DispVersionInfo, nullptr, M, u"DispVersionInfo"},                // 40
        {&W::OnChangeMenuSize, nullptr, M, u"OnChangeMenuSize", 1},           // 41
        {&W::OnChangedMagnify, nullptr, M, u"OnChangedMagnify", 1},           // 42
        {&W::GetLogoFilePath, nullptr, P, u"LogoFilePath"},                   // 43
        {&W::GetStartLon, nullptr, P, u"StartLon"},                           // 44
        {&W::GetStartLat, nullptr, P, u"StartLat"},                           // 45
        {&W::GetStartScale, nullptr, P, u"StartScale"},                       // 46
        {&W::GetMenuSize, nullptr, P, u"MenuSize"},                           // 47
        {&W::CreateControl, nullptr, M, u"CreateControl", 1},                 // 48
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return entries;
}

// ---------------------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------------------
HRESULT CVLNWindowObject::InternalQueryInterface(REFIID riid, void** ppv) {
    if (AnswerDispatch(riid, ppv)) return S_OK;
    if (riid == IID_IVLNWindowObject) {
        *ppv = static_cast<IVLNWindowObject*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CVLNWindowObject::FinalConstruct() {
    m_pExternal = core::NewItem();
    if (!m_pExternal) return E_OUTOFMEMORY;
    // The external item refers back to this object under "Window". DisconnectWindow empties that
    // property again, so the two do not keep pointing at each other.
    com::Variant self(Dispatch());
    return core::PutItemProperty(m_pExternal.Get(), u"Window", &self);
}

CVLNWindowObject::~CVLNWindowObject() {
    // The main window goes first: it may still hold the external item.
    m_pMainWindow.reset();
    m_pExternal.Reset();
    m_pFrame.Reset();
}

// ---------------------------------------------------------------------------------------------
// IVLNWindowObject
// ---------------------------------------------------------------------------------------------
HRESULT CVLNWindowObject::ConnectWindow(IDispatch* pFrameInterface) {
    if (!pFrameInterface) return E_INVALIDARG;
    ConnectFrame(pFrameInterface);
    com::Variant sink(static_cast<IUnknown*>(static_cast<IVLNWindowObject*>(this)));
    // The cookie goes by reference, so the frame writes it straight into m_dwCookie.
    // DisconnectWindow later hands it to UnAdvise to end the subscription.
    com::Variant cookie = com::Variant::ByRef(VT_UI4, &m_dwCookie);
    m_pFrame.Invoke2(u"Advise", &sink, &cookie);
    if (m_pExternal) {
        // Gives page scripts that hold the external item a way to the frame.
        com::Variant frame(pFrameInterface);
        core::PutItemProperty(m_pExternal.Get(), u"Frame", &frame);
    }
    return S_OK;
}

HRESULT CVLNWindowObject::DisconnectWindow() {
    // The main window lets go of the frame first, while the external item and the frame connection
    // still exist.
    if (m_pMainWindow) m_pMainWindow->DisconnectFrame();
    if (m_pExternal) {
        // Both properties are emptied before our reference is dropped: another holder may keep the
        // item alive, and it must no longer lead to the frame or to this object.
        com::Variant empty;
        core::PutItemProperty(m_pExternal.Get(), u"Frame", &empty);
        core::PutItemProperty(m_pExternal.Get(), u"Window", &empty);
        m_pExternal.Reset();
    }
    if (m_pFrame) {
        // Our own reference: the frame may release its sink reference on us meanwhile.
        com::DispPtr frame = m_pFrame;
        com::Variant cookie(static_cast<uint32_t>(m_dwCookie));
        frame.Invoke1(u"UnAdvise", &cookie);
        DisconnectFrame();
    }
    return S_OK;
}

HRESULT CVLNWindowObject::Create() {
    // Needs a connected frame. Without one the plug-in list cannot be read, the result is -1, and
    // the error box appears before any window is made.
    const int32_t built = BuildButtonImages();
    if (built < 0) {
        ui::MessageBox(ui::WindowRef(), ButtonFailureText(built), kProductCaption,
                       ui::MB_ICONERROR);
        return E_FAIL;
    }
    const MainWindowFactory& factory = GetMainWindowFactory();
    if (!factory) return E_NOTIMPL;  // no main window code is linked in
    // The main window receives the frame, this object and the external item together, so all three
    // must be set up before the factory runs.
    MainWindowContext context{m_pFrame, com::DispPtr(Dispatch()), m_pExternal};
    m_pMainWindow = factory(context);
    if (!m_pMainWindow) return E_OUTOFMEMORY;
    m_pMainWindow->CreateMainWindow();  // a window that could not be made still answers S_OK
    return S_OK;
}

HRESULT CVLNWindowObject::Destroy() {
    // The main window object can exist without a live window, before creation or after the user
    // closed it; the handle table tells the two apart.
    if (m_pMainWindow && IsWindowHandle(m_pMainWindow->Handle())) m_pMainWindow->DestroyWindow();
    return S_OK;
}

HRESULT CVLNWindowObject::ShowWindow(LONG lCmdShow) {
    // Acts on all top-level windows of the thread, not on the main window alone, but only while
    // the main window is alive.
    if (m_pMainWindow && IsWindowHandle(m_pMainWindow->Handle())) ui::ShowEveryTopLevel(TopLevelShowFor(lCmdShow));
    return S_OK;
}

// Only stores the values; pages fetch them through the StartLon, StartLat and StartScale
// properties.
HRESULT CVLNWindowObject::SetStartPosition(LONG lStartLon, LONG lStartLat, LONG lStartScale) {
    m_lStartLon = lStartLon;
    m_lStartLat = lStartLat;
    m_lStartScale = lStartScale;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------
HRESULT CVLNWindowObject::ToPane(IShellPane* pane, const char16_t* name,
                                 std::initializer_list<com::Variant> args, VARIANT* result) {
    // A missing pane is not an error: the call is dropped and the event counts as handled.
    if (!pane) return S_OK;
    // Copies the arguments into one contiguous block that CallPage reads as an array of VARIANT.
    // This holds only while com::Variant adds no data members to VARIANT.
    std::vector<com::Variant> values(args);
    return pane->CallPage(name, values.data(), static_cast<int>(values.size()), result);
}

// The menu page gets the call in any case, the plug-in page only while a function plug-in is open.
void CVLNWindowObject::ToMenuAndFunction(const char16_t* name) {
    if (!m_pMainWindow) return;
    ToPane(m_pMainWindow->MenuPane(), name, {});
    if (m_pMainWindow && m_pMainWindow->IsFunctionOpen()) ToPane(m_pMainWindow->PluginPane(), name, {});
}

// Needs the exact id that belongs to the chosen map. Unlike IsMapId and IsSubMapId it gives null
// for an empty id.
IShellMapWindow* CVLNWindowObject::MapFor(std::u16string_view id, bool sub) {
    if (!m_pMainWindow) return nullptr;
    if (!sub && id == kMapWindowId) return m_pMainWindow->MapWindow();
    if (sub && id == kSubMapWindowId) return m_pMainWindow->SubMapWindow();
    return nullptr;
}

// Goes through the frame's Map object instead of the windows here, so it works without a main
// window; E_FAIL means the frame offers no map.
HRESULT CVLNWindowObject::MapRefresh() {
    com::DispPtr map = GetObjectProperty(m_pFrame, u"Map");
    if (!map) return E_FAIL;
    return map.Invoke0(u"Refresh");
}

void CVLNWindowObject::LockExecPlugin(bool lock) {
    if (!m_pFrame) return;
    // A reference of our own keeps the frame alive during the call, even if the call leads to
    // m_pFrame being released.
    com::DispPtr frame = m_pFrame;
    frame.Invoke0(lock ? u"LockExecPlugin" : u"UnlockExecPlugin");
}

// Works in two steps: the plug-in list gives the FuncType for the name, then GetPlugin gives the
// object whose GetURL answers the page. url is filled only for pane plug-ins. A name that is not
// in the list leaves funcType at -1 and can still answer S_OK, so callers have to test the type as
// well.
HRESULT CVLNWindowObject::LookupFunctionPlugin(std::u16string_view name, int32_t* funcType,
                                               std::u16string* url) {
    *funcType = -1;
    com::DispPtr manager = GetObjectProperty(m_pFrame, u"PluginManager");
    if (!manager) return E_FAIL;
    com::Variant listValue;
    if (FAILED(manager.Invoke0(u"GetPluginList", &listValue))) return E_FAIL;
    com::DispPtr list(com::ToDispatch(listValue));
    int32_t count = 0;
    if (!list || FAILED(list.GetI4(u"Count", &count)) || count < 1) return E_FAIL;
    const com::Variant wanted{std::u16string_view(name)};
    for (int32_t i = 0; i < count; ++i) {
        com::Variant index(i);
        com::Variant itemValue;
        // An entry that cannot be read is passed over, so one bad entry does not hide the plug-in
        // looked for.
        if (FAILED(list.Invoke1(u"Item", &index, &itemValue))) continue;
        com::DispPtr item(com::ToDispatch(itemValue));
        com::Variant id;
        if (!item || FAILED(item.GetPropertyByName(u"ID", &id))) continue;
        // The ID must be a string and match exactly, including upper and lower case.
        if (id.vt != VT_BSTR || id.StrView() != name) continue;
        com::Variant type;
        if (SUCCEEDED(item.GetPropertyByName(u"FuncType", &type))) *funcType = com::ToI4(type);
        break;
    }
    com::Variant plugin;
    manager.Invoke1(u"GetPlugin", &wanted, &plugin);
    if (*funcType == kFuncTypePane) {
        com::DispPtr object(com::ToDispatch(plugin));
        if (!object) return E_FAIL;
        com::Variant page;
        if (FAILED(object.Invoke0(u"GetURL", &page))) return E_FAIL;
        *url = com::ToStr(page);
    }
    return S_OK;
}

// Answers 0 on success and a negative number on failure, which Create prints in its error box. -1
// stands for a missing folder, manager, list or entry; other values may come from
// BuildPluginButtonImages.
int32_t CVLNWindowObject::BuildButtonImages() {
    std::string folder;
    if (!core::GetProductDataFolder(&folder, true)) return -1;
    // The same folder that GetSkinFolder reports to the pages. It is created before the images are
    // written into it.
    folder += "/Window/Default";
    core::CreateDirectoryTree(folder);
    com::DispPtr manager = GetObjectProperty(m_pFrame, u"PluginManager");
    if (!manager) return -1;
    com::Variant listValue;
    if (FAILED(manager.Invoke0(u"GetPluginList", &listValue))) return -1;
    com::DispPtr list(com::ToDispatch(listValue));
    int32_t count = 0;
    // An empty list is a failure here, just like an unreadable one.
    if (!list || FAILED(list.GetI4(u"Count", &count)) || count < 1) return -1;
    for (int32_t i = 0; i < count; ++i) {
        com::Variant index(i);
        com::Variant itemValue;
        // Stricter than LookupFunctionPlugin: a single unreadable entry ends the whole build,
        // because its button would have no images.
        if (FAILED(list.Invoke1(u"Item", &index, &itemValue))) return -1;
        com::DispPtr record(com::ToDispatch(itemValue));
        if (!record) return -1;
        com::Variant important;
        record.GetPropertyByName(u"Important", &important);
        const int result = BuildPluginButtonImages(
            text::Utf16ToUtf8(StringProperty(record, u"LargeIconPath")),
            text::Utf16ToUtf8(StringProperty(record, u"ID")), StringProperty(record, u"DispName"),
            folder, com::ToBool(important));
        // Stops at the first plug-in that fails and passes its code on; images already built for
        // earlier plug-ins stay.
        if (result < 0) return result;
    }
    return 0;
}

// Shows a modal box while the application's other windows are disabled and plug-in starts are
// locked. Returns the button pressed. MessageBox and MessageBoxAPI both end here and differ only
// in where the owner comes from.
int32_t CVLNWindowObject::ShowLockedBox(uint32_t owner, std::u16string_view text,
                                        std::u16string_view caption, uint32_t style) {
    // An unknown or zero id gives a null parent, and the box is shown without an owner.
    GtkWindow* parent = LookupWindowHandle(owner);
    int32_t button = 0;
    {
        // Our own references: the box's loop may run events that disconnect us.
        com::Ptr<CVLNWindowObject> self(this);
        // Declared after self and so destroyed before it: the windows are released while this
        // object is still sure to exist. After the block only the local button is read, so nothing
        // touches the object once self is gone.
        std::unique_ptr<core::CEnableAppWindows2> lock;
        // The lock is made only when there is a display to hold windows.
        if (ui::HasDisplay()) {
            lock = std::make_unique<core::CEnableAppWindows2>(parent);
        }
        // Paired with the unlock after the box closes; both calls go to the frame, and do nothing
        // without one.
        LockExecPlugin(true);
        // An empty caption is replaced by the product caption.
        const std::u16string shown = caption.empty() ? std::u16string(kProductCaption)
                                                     : std::u16string(caption);
        button = ui::MessageBox(ui::WindowRef(parent), text, shown, style);
        LockExecPlugin(false);
    }
    return button;
}

// ---------------------------------------------------------------------------------------------
// Frame events
// ---------------------------------------------------------------------------------------------
HRESULT CVLNWindowObject::OnChangedPosition(DISPPARAMS* p, VARIANT*) {
    // DispArgs counts arguments in source order, so 0 is the id. All four are checked before
    // anything is changed: a wrong type returns its error with neither map moved.
    const DispArgs a(p);
    std::u16string id, name;
    int32_t lon = 0, lat = 0;
    HRESULT hr;
    if (FAILED(hr = a.ExactStr(0, &id)) || FAILED(hr = a.ExactLong(1, &lon)) ||
        FAILED(hr = a.ExactLong(2, &lat)) || FAILED(hr = a.ExactStr(3, &name))) {
        return hr;
    }
    if (!m_pMainWindow) return S_OK;
    if (IsMapId(id)) {
        if (IShellMapWindow* map = m_pMainWindow->MapWindow()) {
            // The position is set before the repaint, which draws the view as it stands at that
            // moment.
            map->SetPosition(lon, lat);
            map->RepaintNow();
        }
        if (!m_pMainWindow) return S_OK;
        // The status page gets longitude, latitude and name; the plug-in page below gets the id in
        // front of them as well.
        ToPane(m_pMainWindow->StatusPane(), u"OnChangedPosition",
               {com::Variant(lon), com::Variant(lat), com::Variant(std::u16string_view(name))});
        if (m_pMainWindow && m_pMainWindow->IsFunctionOpen()) {
            ToPane(m_pMainWindow->PluginPane(), u"OnChangedPosition",
                   {com::Variant(std::u16string_view(id)), com::Variant(lon), com::Variant(lat),
                    com::Variant(std::u16string_view(name))});
        }
    }
    // Not an else branch: with an empty id the overview follows the main map to the same position.
    if (IsSubMapId(id) && m_pMainWindow) {
        if (IShellMapWindow* sub = m_pMainWindow->SubMapWindow()) {
            sub->SetPosition(lon, lat);
            sub->RepaintNow();
        }
    }
    return S_OK;
}

HRESULT CVLNWindowObject::OnChangedLandName(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string name;
    if (HRESULT hr = a.ExactStr(0, &name); FAILED(hr)) return hr;
    // The name is stored on the frame before the pages are told, so a page that reads LandName in
    // its handler finds the new value. This happens even without a main window.
    if (m_pFrame) SetGlobalProperty(m_pFrame.Get(), u"LandName", com::Variant(std::u16string_view(name)));
    if (!m_pMainWindow) return S_OK;
    ToPane(m_pMainWindow->StatusPane(), u"OnChangedLandName", {com::Variant(std::u16string_view(name))});
    if (m_pMainWindow && m_pMainWindow->IsFunctionOpen()) {
        ToPane(m_pMainWindow->PluginPane(), u"OnChangedLandName",
               {com::Variant(std::u16string_view(name))});
    }
    return S_OK;
}

HRESULT CVLNWindowObject::OnMoveMap(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string id;
    int32_t x = 0, y = 0;
    HRESULT hr;
    if (FAILED(hr = a.ExactStr(0, &id)) || FAILED(hr = a.ExactLong(1, &x)) ||
        FAILED(hr = a.ExactLong(2, &y))) {
        return hr;
    }
    // Only the main map scrolls by pixels; an event for the overview's id is accepted and ignored.
    if (IsMapId(id) && m_pMainWindow) {
        if (IShellMapWindow* map = m_pMainWindow->MapWindow()) map->MoveMap(x, y);
    }
    return S_OK;
}

HRESULT CVLNWindowObject::OnChangedScaleMask(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    int32_t mask = 0;
    if (HRESULT hr = a.ExactLong(0, &mask); FAILED(hr)) return hr;
    // Only the menu page is told about the mask.
    if (m_pMainWindow) ToPane(m_pMainWindow->MenuPane(), u"OnChangedScaleMask", {com::Variant(mask)});
    return S_OK;
}

HRESULT CVLNWindowObject::OnChangedRealScale(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string id;
    int32_t scale = 0;
    HRESULT hr;
    if (FAILED(hr = a.ExactStr(0, &id)) || FAILED(hr = a.ExactLong(1, &scale))) return hr;
    // An id of some other view ends here, before the refresh at the end that would redraw every
    // view.
    if (!IsMapId(id) && !IsSubMapId(id)) return S_OK;
    if (IsMapId(id) && m_pMainWindow) {
        if (IShellMapWindow* map = m_pMainWindow->MapWindow()) {
            map->SetRealScale(scale);
            map->RepaintNow();
        }
        if (m_pMainWindow) {
            // Menu and status pages get the scale alone, while the plug-in page also gets the id
            // as it was received, which may be empty.
            ToPane(m_pMainWindow->MenuPane(), u"OnChangedRealScale", {com::Variant(scale)});
        }
        if (m_pMainWindow) {
            ToPane(m_pMainWindow->StatusPane(), u"OnChangedRealScale", {com::Variant(scale)});
        }
        if (m_pMainWindow && m_pMainWindow->IsFunctionOpen()) {
            ToPane(m_pMainWindow->PluginPane(), u"OnChangedRealScale",
                   {com::Variant(std::u16string_view(id)), com::Variant(scale)});
        }
    }
    if (IsSubMapId(id) && m_pMainWindow) {
        if (IShellMapWindow* sub = m_pMainWindow->SubMapWindow()) {
            sub->SetRealScale(scale);
            sub->RepaintNow();
        }
    }
    // Every view redraws, so the main map's frame of the overview's range follows too.
    MapRefresh();
    return S_OK;
}

HRESULT CVLNWindowObject::GetMapRange(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string id;
    if (HRESULT hr = a.ExactStr(0, &id); FAILED(hr)) return hr;
    IShellMapWindow* window = nullptr;
    // The id must match exactly. An empty one selects no window here, and the call then answers
    // S_OK with the caller's variables untouched.
    if (m_pMainWindow && id == kMapWindowId) window = m_pMainWindow->MapWindow();
    if (m_pMainWindow && id == kSubMapWindowId) window = m_pMainWindow->SubMapWindow();
    if (!window) return S_OK;
    com::DispPtr view = window->View();
    if (!view) return S_OK;
    // Every argument after the first, unchanged and in the same order (rgvarg holds the last
    // argument first, so the first argument is the one left out at the end).
    view.InvokeN(u"GetMapRange", p->rgvarg, static_cast<int>(p->cArgs - 1));
    return S_OK;
}

HRESULT CVLNWindowObject::RefreshMap(DISPPARAMS*, VARIANT*) { return MapRefresh(); }

HRESULT CVLNWindowObject::GetSubMapVisible(DISPPARAMS*, VARIANT* r) {
    // Answers the flag kept by OnStartPlugin and OnStopPlugin, without asking the overview window
    // itself.
    return core::SetResult(r, com::Variant(m_nSubMapVisible != 0));
}

HRESULT CVLNWindowObject::GetViewPoint(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string id;
    int32_t lon = 0, lat = 0;
    HRESULT hr;
    // Coordinates may come in any type that converts to a long, unlike in the frame events, which
    // insist on the exact type.
    if (FAILED(hr = a.ExactStr(0, &id)) || FAILED(hr = a.ConvertedLong(1, &lon)) ||
        FAILED(hr = a.ConvertedLong(2, &lat))) {
        return hr;
    }
    // Arguments 3 and 4 are the variables that receive x and y, so five arguments are required
    // before they are fetched.
    if (!a.Has(5)) return DISP_E_BADPARAMCOUNT;
    VARIANT* refX = a.RawMutable(3);
    VARIANT* refY = a.RawMutable(4);
    HRESULT answer = S_OK;
    // Asks the main map first, then the overview. For an empty id both are asked, and the
    // overview's pixel, written last, is the one the caller ends up with. If one view fails the
    // answer is E_FAIL, even when the other one delivered a point.
    for (bool sub : {false, true}) {
        if (!(sub ? IsSubMapId(id) : IsMapId(id)) || !m_pMainWindow) continue;
        IShellMapWindow* window = sub ? m_pMainWindow->SubMapWindow() : m_pMainWindow->MapWindow();
        if (!window) continue;
        int32_t x = 0, y = 0;
        if (FAILED(window->GetViewPoint(lon, lat, &x, &y))) {
            answer = E_FAIL;
            continue;
        }
        if (!core::WriteRef(refX, x) || !core::WriteRef(refY, y)) return E_INVALIDARG;
    }
    return answer;
}

HRESULT CVLNWindowObject::GetScreenViewPoint(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string id;
    int32_t lon = 0, lat = 0;
    HRESULT hr;
    if (FAILED(hr = a.ExactStr(0, &id)) || FAILED(hr = a.ConvertedLong(1, &lon)) ||
        FAILED(hr = a.ConvertedLong(2, &lat))) {
        return hr;
    }
    if (!a.Has(5)) return DISP_E_BADPARAMCOUNT;
    // Serves the main map only; any other id answers S_OK and leaves the caller's variables as
    // they were.
    if (!IsMapId(id) || !m_pMainWindow) return S_OK;
    IShellMapWindow* map = m_pMainWindow->MapWindow();
    if (!map) return S_OK;
    int32_t x = 0, y = 0;
    if (FAILED(map->GetViewPoint(lon, lat, &x, &y))) return E_FAIL;
    // The view answers client pixels of the map window; this shifts them to screen coordinates,
    // the form ShowContextMenu expects.
    map->ClientToScreen(&x, &y);
    if (!core::WriteRef(a.RawMutable(3), x) || !core::WriteRef(a.RawMutable(4), y)) return E_INVALIDARG;
    return S_OK;
}

HRESULT CVLNWindowObject::OnStartProcess(DISPPARAMS*, VARIANT*) {
    ToMenuAndFunction(u"OnStartProcess");
    return S_OK;
}

HRESULT CVLNWindowObject::OnStopProcess(DISPPARAMS*, VARIANT*) {
    ToMenuAndFunction(u"OnStopProcess");
    return S_OK;
}

HRESULT CVLNWindowObject::OnStartPlugin(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string name;
    if (HRESULT hr = a.ExactStr(0, &name); FAILED(hr)) return hr;
    if (m_pMainWindow) {
        // The menu page hears of every start, whatever kind of plug-in it is. The name then
        // decides: controller, overview, or a function plug-in with a page.
        ToPane(m_pMainWindow->MenuPane(), u"OnStartPlugin", {com::Variant(std::u16string_view(name))});
    }
    if (name == kControlerName) {
        if (m_pMainWindow) m_pMainWindow->ShowControler(true);
        return S_OK;
    }
    if (name == kSubMapName) {
        // Set before the window is shown and the map refreshed, so code that reads SubMapVisible
        // during either call already gets true.
        m_nSubMapVisible = 1;
        if (m_pMainWindow) {
            if (IShellMapWindow* sub = m_pMainWindow->SubMapWindow()) sub->ShowWindow();
        }
        // Redraws the views, so the main map can show the overview's range again.
        MapRefresh();
        return S_OK;
    }
    int32_t funcType = -1;
    std::u16string url;
    // All three conditions are needed: a name that is not in the list may succeed with type -1,
    // and the lookup's calls into the plug-in may have changed the main window.
    if (SUCCEEDED(LookupFunctionPlugin(name, &funcType, &url)) && funcType == kFuncTypePane &&
        m_pMainWindow) {
        // The function is marked open before its page is loaded, so events arriving during
        // navigation already count the pane as in use.
        m_pMainWindow->OpenFunction(name);
        if (m_pMainWindow) {
            if (IShellPane* pane = m_pMainWindow->PluginPane()) pane->Navigate(url);
        }
    }
    return S_OK;
}

HRESULT CVLNWindowObject::OnStopPlugin(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string name;
    if (HRESULT hr = a.ExactStr(0, &name); FAILED(hr)) return hr;
    // Hands the keyboard to the main map after something was closed, since the window or pane that
    // held the focus may be gone from view.
    auto focusMap = [this] {
        if (!m_pMainWindow) return;
        if (IShellMapWindow* map = m_pMainWindow->MapWindow()) map->Focus();
    };
    if (m_pMainWindow) {
        ToPane(m_pMainWindow->MenuPane(), u"OnStopPlugin", {com::Variant(std::u16string_view(name))});
    }
    if (name == kControlerName) {
        if (m_pMainWindow) m_pMainWindow->ShowControler(false);
        focusMap();
        return S_OK;
    }
    if (name == kSubMapName) {
        // Cleared before the refresh, so the redraw already finds the overview reported as hidden.
        m_nSubMapVisible = 0;
        if (m_pMainWindow) {
            if (IShellMapWindow* sub = m_pMainWindow->SubMapWindow()) sub->HideWindow();
        }
        MapRefresh();
        focusMap();
        return S_OK;
    }
    int32_t funcType = -1;
    std::u16string url;
    if (FAILED(LookupFunctionPlugin(name, &funcType, &url))) return S_OK;
    if (funcType == kFuncTypePane && m_pMainWindow) {
        // Mirrors the start: the function is closed first, which stops page calls that depend on
        // IsFunctionOpen, and then the pane goes back to its empty page.
        m_pMainWindow->CloseFunction();
        if (m_pMainWindow) {
            if (IShellPane* pane = m_pMainWindow->PluginPane()) pane->NavigateIdle();
        }
    }
    focusMap();
    return S_OK;
}

// An identifier and a layer, or an identifier alone, handed to the map window (when there is
// one): the arguments must have their types as they stand.
HRESULT CVLNWindowObject::LayerToMap(DISPPARAMS* p,
                                     HRESULT (IShellMapWindow::*call)(std::u16string_view, IDispatch*)) {
    // Shared by OnSetObject and OnSetRouteDrawer, which differ only in the map method they pass
    // in.
    const DispArgs a(p);
    std::u16string id;
    IDispatch* layer = nullptr;
    HRESULT hr;
    if (FAILED(hr = a.ExactStr(0, &id)) || FAILED(hr = a.ExactObject(1, &layer))) return hr;
    IShellMapWindow* map = m_pMainWindow ? m_pMainWindow->MapWindow() : nullptr;
    // The map's own result goes back to the caller, unlike in the position and scale events, which
    // answer S_OK whatever the map says. Without a map there is nothing to do and the answer is
    // S_OK.
    return map ? (map->*call)(id, layer) : S_OK;
}

// The same for calls that carry only an id; here the id names a layer for the map, not one of the
// two windows.
HRESULT CVLNWindowObject::IdToMap(DISPPARAMS* p,
                                  HRESULT (IShellMapWindow::*call)(std::u16string_view)) {
    const DispArgs a(p);
    std::u16string id;
    if (HRESULT hr = a.ExactStr(0, &id); FAILED(hr)) return hr;
    IShellMapWindow* map = m_pMainWindow ? m_pMainWindow->MapWindow() : nullptr;
    return map ? (map->*call)(id) : S_OK;
}

HRESULT CVLNWindowObject::OnSetObject(DISPPARAMS* p, VARIANT*) {
    return LayerToMap(p, &IShellMapWindow::SetObject);
}
HRESULT CVLNWindowObject::OnActivateObject(DISPPARAMS* p, VARIANT*) {
    return IdToMap(p, &IShellMapWindow::ActivateObject);
}
HRESULT CVLNWindowObject::OnSetRouteDrawer(DISPPARAMS* p, VARIANT*) {
    return LayerToMap(p, &IShellMapWindow::SetRouteDrawer);
}
HRESULT CVLNWindowObject::OnActivateRouteDrawer(DISPPARAMS* p, VARIANT*) {
    return IdToMap(p, &IShellMapWindow::ActivateRouteDrawer);
}

HRESULT CVLNWindowObject::OnChangedOnLine(DISPPARAMS*, VARIANT*) {
    ToMenuAndFunction(u"OnChangedOnLine");
    if (!m_pMainWindow) return S_OK;
    if (IShellMapWindow* map = m_pMainWindow->MapWindow()) map->RepaintNow();
    // The overview is repainted only while it is switched on; the main map is repainted each time.
    if (m_pMainWindow && m_nSubMapVisible) {
        if (IShellMapWindow* sub = m_pMainWindow->SubMapWindow()) sub->RepaintNow();
    }
    return S_OK;
}

HRESULT CVLNWindowObject::OnChangedOffLine(DISPPARAMS*, VARIANT*) {
    ToMenuAndFunction(u"OnChangedOffLine");
    return S_OK;
}

HRESULT CVLNWindowObject::CompleteOnLoad(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string pane;
    if (HRESULT hr = a.ExactStr(0, &pane); FAILED(hr)) return hr;
    if (!m_pMainWindow) return S_OK;
    IShellPane* target = nullptr;
    if (pane == u"MenuWindow") target = m_pMainWindow->MenuPane();
    if (pane == u"PluginWindow") target = m_pMainWindow->PluginPane();
    if (pane == u"StatusWindow") target = m_pMainWindow->StatusPane();
    // Delivers the calls that were queued while the page was loading. A name that matches no pane
    // is ignored.
    if (target) target->PageLoaded();
    return S_OK;
}

HRESULT CVLNWindowObject::CompleteOnUnload(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string pane;
    if (HRESULT hr = a.ExactStr(0, &pane); FAILED(hr)) return hr;
    // Only the plug-in pane changes its page during a session through this object, so only its
    // unloading is passed on.
    if (pane == u"PluginWindow" && m_pMainWindow) {
        if (IShellPane* target = m_pMainWindow->PluginPane()) target->PageUnloading();
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Window states and the menu size
// ---------------------------------------------------------------------------------------------
HRESULT CVLNWindowObject::WindowNormalize(DISPPARAMS*, VARIANT*) {
    if (!m_pMainWindow) return S_OK;
    // A window that was maximised before it was minimised returns to maximised: current 6 with
    // previous 3 takes this branch, and the menu page is told OnMaximize. Any other combination is
    // restored to normal size below and announced as OnNormalize.
    if (m_pMainWindow->CurrentDisplayState() == kShowMinimized &&
        m_pMainWindow->PreviousDisplayState() == kShowMaximized) {
        m_pMainWindow->SetMaximizedFlag(true);
        m_pMainWindow->SetMinimizedFlag(false);
        m_pMainWindow->SetDisplayState(kShowMaximized);
        if (m_pMainWindow) ToPane(m_pMainWindow->MenuPane(), u"OnMaximize", {});
        return S_OK;
    }
    m_pMainWindow->SetDisplayState(kShowRestore);
    m_pMainWindow->SetMaximizedFlag(false);
    m_pMainWindow->SetMinimizedFlag(false);
    if (m_pMainWindow) ToPane(m_pMainWindow->MenuPane(), u"OnNormalize", {});
    return S_OK;
}

HRESULT CVLNWindowObject::WindowMinimize(DISPPARAMS*, VARIANT*) {
    if (!m_pMainWindow) return S_OK;
    // Both flags are set before the display state changes. No page is told; WindowNormalize later
    // uses the previous state to decide what to return to.
    m_pMainWindow->SetMinimizedFlag(true);
    m_pMainWindow->SetMaximizedFlag(false);
    m_pMainWindow->SetDisplayState(kShowMinimized);
    return S_OK;
}

HRESULT CVLNWindowObject::WindowMaximize(DISPPARAMS*, VARIANT*) {
    if (!m_pMainWindow) return S_OK;
    // The flags exclude each other, so setting one always comes with clearing the other.
    m_pMainWindow->SetMinimizedFlag(false);
    m_pMainWindow->SetMaximizedFlag(true);
    m_pMainWindow->SetDisplayState(kShowMaximized);
    if (m_pMainWindow) ToPane(m_pMainWindow->MenuPane(), u"OnMaximize", {});
    return S_OK;
}

HRESULT CVLNWindowObject::MenuMinimize(DISPPARAMS*, VARIANT*) {
    // false selects the "Minimize" layout, true in MenuNormalize selects "Normal".
    if (m_pMainWindow) m_pMainWindow->SetMenuSize(false);
    return S_OK;
}

HRESULT CVLNWindowObject::MenuNormalize(DISPPARAMS*, VARIANT*) {
    if (m_pMainWindow) m_pMainWindow->SetMenuSize(true);
    return S_OK;
}

HRESULT CVLNWindowObject::OnChangeMenuSize(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    std::u16string size;
    if (HRESULT hr = a.ExactStr(0, &size); FAILED(hr)) return hr;
    // An unchanged size is not forwarded. A changed one is only announced to the menu page; the
    // layout itself changes through MenuMinimize or MenuNormalize.
    if (!m_pMainWindow || size == m_pMainWindow->MenuSizeName()) return S_OK;
    ToPane(m_pMainWindow->MenuPane(), u"OnChangeMenuSize", {com::Variant(std::u16string_view(size))});
    return S_OK;
}

HRESULT CVLNWindowObject::WindowActivate(DISPPARAMS*, VARIANT*) {
    // Passing on the current placement brings a maximised window to the front without shrinking
    // it.
    if (m_pMainWindow) m_pMainWindow->Activate(m_pMainWindow->IsPlacementMaximized());
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Message boxes, handles, folders
// ---------------------------------------------------------------------------------------------
HRESULT CVLNWindowObject::GetHWND(DISPPARAMS*, VARIANT* r) {
    // Scripts get the id from the handle table, not a pointer, and can pass it to MessageBoxAPI as
    // the owner. 0 means there is no window.
    const uint32_t handle = m_pMainWindow ? m_pMainWindow->Handle() : 0;
    return core::SetResultI4(r, static_cast<int32_t>(handle));
}

HRESULT CVLNWindowObject::MessageBox(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    std::u16string text, caption;
    int32_t style = 0;
    HRESULT hr;
    if (FAILED(hr = a.ExactStr(0, &text)) || FAILED(hr = a.ExactStr(1, &caption)) ||
        FAILED(hr = a.ExactLong(2, &style))) {
        return hr;
    }
    const uint32_t owner = m_pMainWindow ? m_pMainWindow->Handle() : 0;
    const int32_t button = ShowLockedBox(owner, text, caption, static_cast<uint32_t>(style));
    // A caller that wants no result passes null, and the button is then dropped.
    if (r) core::SetResultI4(r, button);
    return S_OK;
}

HRESULT CVLNWindowObject::MessageBoxAPI(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    int32_t owner = 0, style = 0;
    std::u16string text, caption;
    HRESULT hr;
    if (FAILED(hr = a.ExactLong(0, &owner)) || FAILED(hr = a.ExactStr(1, &text)) ||
        FAILED(hr = a.ExactStr(2, &caption)) || FAILED(hr = a.ExactLong(3, &style))) {
        return hr;
    }
    // The owner is an id of the window handle table; an unknown one shows the box unowned.
    const int32_t button =
        ShowLockedBox(static_cast<uint32_t>(owner), text, caption, static_cast<uint32_t>(style));
    if (r) core::SetResultI4(r, button);
    return S_OK;
}

HRESULT CVLNWindowObject::GetSkinFolder(DISPPARAMS*, VARIANT* r) {
    std::string folder;
    // If the folder cannot be found the suffix is left off as well.
    if (core::GetProductDataFolder(&folder, false)) folder += "/Window/Default";
    return core::SetResultStr(r, text::Utf8ToUtf16(folder));
}

HRESULT CVLNWindowObject::GetLogoFilePath(DISPPARAMS*, VARIANT* r) {
    std::string path;
    if (core::GetImagesFolder(&path, false)) path += "/Cmn_MenuTitle.gif";
    return core::SetResultStr(r, text::Utf8ToUtf16(path));
}

HRESULT CVLNWindowObject::OnCompleteGetLogoInfo(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    int32_t status = 0;
    IDispatch* container = nullptr;
    HRESULT hr;
    if (FAILED(hr = a.ExactLong(0, &status)) || FAILED(hr = a.ExactObject(1, &container))) {
        return hr;
    }
    // A status other than 0 means the logo data did not arrive: the frame shows the message with
    // that status in its bracket, and no dialog opens.
    if (status != 0) {
        if (m_pFrame) FrameMessageBox(m_pFrame.Get(), LogoFailureText(status), kWindowCaption, ui::MB_ICONERROR);
        return S_OK;
    }
    // Keeps the container alive while the dialog runs, since the caller's arguments only lend it.
    com::DispPtr held(container);
    // Plug-in starts stay locked for as long as the dialog is open, as in ShowLockedBox.
    LockExecPlugin(true);
    if (m_pMainWindow) m_pMainWindow->ShowLogoInfo(held.Get());
    LockExecPlugin(false);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Map copy, news, menus, properties
// ---------------------------------------------------------------------------------------------
HRESULT CVLNWindowObject::CopyMap(DISPPARAMS*, VARIANT* r) {
    IShellMapWindow* map = m_pMainWindow ? m_pMainWindow->MapWindow() : nullptr;
    // Without a map window the answer is false, the same as for a failed copy.
    const bool copied = map && map->CopyToClipboard();
    return core::SetResult(r, com::Variant(copied));
}

HRESULT CVLNWindowObject::OnChangedLayout(DISPPARAMS*, VARIANT*) {
    ToMenuAndFunction(u"OnChangedLayout");
    return S_OK;
}

HRESULT CVLNWindowObject::OnDispNews(DISPPARAMS*, VARIANT*) {
    if (m_pMainWindow) m_pMainWindow->ShowNews();
    return S_OK;
}

HRESULT CVLNWindowObject::CloseNews(DISPPARAMS*, VARIANT*) {
    if (m_pMainWindow) m_pMainWindow->CloseNews();
    return S_OK;
}

HRESULT CVLNWindowObject::OnQuitApplication(DISPPARAMS*, VARIANT*) {
    // Closes the news window if it is still alive; the main window is taken down separately
    // through Destroy.
    if (m_pMainWindow && IsWindowHandle(m_pMainWindow->NewsHandle())) m_pMainWindow->CloseNews();
    return S_OK;
}

HRESULT CVLNWindowObject::ShowContextMenu(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    int32_t x = 0, y = 0;
    HRESULT hr;
    if (FAILED(hr = a.ConvertedLong(0, &x)) || FAILED(hr = a.ConvertedLong(1, &y))) return hr;
    com::Variant items;
    if (FAILED(hr = a.Converted(2, VT_DISPATCH, &items))) return hr;
    // A null array or a missing main window gives the same S_FALSE as an empty menu, so the script
    // sees one answer for nothing shown.
    if (!items.pdispVal || !m_pMainWindow) return S_FALSE;
    return m_pMainWindow->ShowContextMenu(x, y, items.pdispVal, r);
}

HRESULT CVLNWindowObject::GetSpotPluginName(DISPPARAMS*, VARIANT* r) {
    std::u16string name;
    if (m_pMainWindow && m_pMainWindow->IsFunctionOpen() && m_pFrame) {
        const std::u16string open = m_pMainWindow->OpenFunctionName();
        com::Variant arg{std::u16string_view(open)};
        com::Variant answer;
        // The open function's name is reported only if the frame's CheckAddSpot accepts it; in
        // every other case, including a failed call, the answer is an empty string.
        if (SUCCEEDED(m_pFrame.Invoke1(u"CheckAddSpot", &arg, &answer)) && com::ToBool(answer)) {
            name = open;
        }
    }
    return core::SetResultStr(r, name);
}

HRESULT CVLNWindowObject::DispVersionInfo(DISPPARAMS*, VARIANT*) {
    if (!m_pMainWindow) return S_OK;
    const uint32_t news = m_pMainWindow->NewsHandle();
    // The news window owns the dialog while it is alive; otherwise 0 asks for a dialog without an
    // owner.
    m_pMainWindow->ShowVersionDialog(IsWindowHandle(news) ? news : 0);
    return S_OK;
}

HRESULT CVLNWindowObject::OnChangedMagnify(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    int32_t magnify = 0;
    if (HRESULT hr = a.ExactLong(0, &magnify); FAILED(hr)) return hr;
    if (!m_pMainWindow) return S_OK;
    // Passes r to the page call, so the status page's answer reaches the caller, and returns that
    // call's result.
    return ToPane(m_pMainWindow->StatusPane(), u"OnChangedMagnify", {com::Variant(magnify)}, r);
}

HRESULT CVLNWindowObject::GetStartLon(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, m_lStartLon); }
HRESULT CVLNWindowObject::GetStartLat(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, m_lStartLat); }
HRESULT CVLNWindowObject::GetStartScale(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, m_lStartScale);
}

HRESULT CVLNWindowObject::GetMenuSize(DISPPARAMS*, VARIANT* r) {
    // Before the main window exists the size is reported as "Normal".
    return core::SetResultStr(r, m_pMainWindow ? m_pMainWindow->MenuSizeName() : std::u16string(u"Normal"));
}

// The model of a page control, for the page's component (the page's OBJECT element): the
// argument is the control's class identifier; only the module's two controls are made.
HRESULT CVLNWindowObject::CreateControl(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    std::u16string classId;
    HRESULT hr;
    if (FAILED(hr = a.ConvertedStr(0, &classId))) return hr;
    IDispatch* model = nullptr;
    if (FAILED(hr = CreateControlModel(classId, &model))) return hr;
    com::DispPtr held(model);
    // CreateControlModel hands over one reference and held takes its own; releasing the first
    // leaves held as the only owner here, so the model is freed if storing the result fails.
    model->Release();
    return core::SetResultDispatch(r, held.Get());
}

}  // namespace vlnwindow

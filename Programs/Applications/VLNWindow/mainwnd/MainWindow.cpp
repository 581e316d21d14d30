/*
 * Runs the application's main window: it builds the skinned window with its panes, map and popups,
 * and turns keys, mouse and window manager events into layout changes or calls on the frame.
 * CreateMainWindow makes the window and OnCreate fills it from the stored settings, which
 * OnDestroy writes back. Sizes pass from ComputeRects through LayoutFor to the children, based on
 * menuHeight_, paneWidth_ and functionOpen_. Caption buttons are marked on the press and act on
 * the release through the window object or the frame. The resulting state returns in OnWindowState
 * and is settled by OnSizeState.
 */
#include "Programs/Applications/VLNWindow/mainwnd/MainWindow.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"
#include "Programs/Applications/VLNWindow/util/workarea/WindowWorkArea.h"
#include "core/Item.h"
#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "platform/winlock/winlock.h"

namespace vlnwindow {

namespace {

constexpr char16_t kSection[] = u"window";
constexpr char16_t kHomeSpotName[] = u"ホームポジション";
constexpr int kDescriptionLimit = 5119;
constexpr int kWindowIconResource = 399;

// Answers false without a frame as well as for an unreadable value, so callers can pass null to
// the readers in MainLayout and get their defaults.
bool ReadText(IDispatch* frame, const char16_t* section, const char16_t* name, std::u16string* out) {
    return frame && ProfileReadString(frame, section, name, out) == S_OK;
}

std::u16string NumberText(int64_t v) { return text::Utf8ToUtf16(std::to_string(v)); }

// The window's small and big icons: icon resource 399 at 16 and 32 pixels, magenta transparent.
void SetWindowIcons(GtkWindow* window) {
    std::string folder;
    // Without a resource folder the window simply gets no icons of its own.
    if (!GetResourceFolder(&folder)) return;
    GList* icons = nullptr;
    for (int size : {16, 32}) {
        Dib dib;
        if (LoadIconFileToDIB(folder + "/" + std::to_string(kWindowIconResource) + ".ico", size,
                              size, &dib) != 0)
            continue;
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, dib.Width(), dib.Height());
        if (!pixbuf) continue;
        // Rows may be padded beyond width * 4 bytes, so each pixel is addressed through the row
        // stride.
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        guchar* px = gdk_pixbuf_get_pixels(pixbuf);
        for (int32_t y = 0; y < dib.Height(); ++y)
            for (int32_t x = 0; x < dib.Width(); ++x) {
                const COLORREF c = dib.GetPixel(x, y);
                guchar* p = px + y * stride + x * 4;
                p[0] = RedOf(c);
                p[1] = GreenOf(c);
                p[2] = BlueOf(c);
                p[3] = c == kMagenta ? 0 : 255;
            }
        icons = g_list_append(icons, pixbuf);
    }
    // GTK takes its own references to the pictures, so the list and ours are released right after.
    if (icons) gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}

}  // namespace

CMainWindow::CMainWindow(MainWindowParts parts) : parts_(std::move(parts)) {
    // The handler captures this, so the message window must not outlive the object; the destructor
    // drops it explicitly.
    messages_ = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t wparam, intptr_t lparam) { return HandleMessage(msg, wparam, lparam); });
    preTranslate_ = core::PreTranslateHandler{&CMainWindow::PreTranslate, this};
}

CMainWindow::~CMainWindow() {
    DestroyMainWindow();
    // Dropped after the window and before the children, so that no late message runs HandleMessage
    // on a half dismantled object.
    messages_.reset();
    // The children go before the window object and the external item are let go.
    news_.reset();
    subMap_.reset();
    controler_.reset();
    status_.reset();
    map_.reset();
    plugin_.reset();
    menu_.reset();
    windowObject_ = nullptr;
    external_ = nullptr;
}

void CMainWindow::SetWindowObject(IDispatch* windowObject) { windowObject_ = windowObject; }
void CMainWindow::SetExternal(IDispatch* external) { external_ = external; }

GtkWindow* CMainWindow::Window() const { return Widget() ? GTK_WINDOW(Widget()) : nullptr; }

int32_t CMainWindow::Width() const {
    if (!Widget()) return 0;
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(Widget()), &w, &h);
    return w;
}

int32_t CMainWindow::Height() const {
    if (!Widget()) return 0;
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(Widget()), &w, &h);
    return h;
}

Rect CMainWindow::WorkArea() const { return WorkAreaOf(Widget()); }

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------

bool CMainWindow::CreateMainWindow() {
    // A second call while the window exists changes nothing and answers false.
    if (IsWindow()) return false;
    maximized_ = resizing_ = splitterDrag_ = false;
    Rect stored;
    const bool haveStored = m_pFrame && ProfileReadRect(m_pFrame, kSection, u"MainWindow", &stored) == S_OK;
    // A rectangle stored on another desktop (a screen since removed, a smaller resolution)
    // would open the window where nobody can reach it: it is brought into the work area.
    const Rect rect = FitMainRect(haveStored ? &stored : nullptr, WorkArea());
    if (!CreateSkinWindow(nullptr, kMainWindowText, rect, true)) return false;
    GtkWidget* w = Widget();
    gtk_window_set_role(GTK_WINDOW(w), kMainWindowRole);
    SetWindowIcons(GTK_WINDOW(w));
    // The same minimum that RubberRect enforces for the size grip is given to the window manager,
    // which may resize the window by its own means.
    GdkGeometry hints{};
    hints.min_width = kMainMinWidth;
    hints.min_height = kMainMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(w), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_resize(GTK_WINDOW(w), rect.Width(), rect.Height());
    gtk_widget_add_events(w, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_SCROLL_MASK);
    gtk_widget_set_has_tooltip(w, TRUE);
    g_signal_connect(w, "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(w, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(w, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(w, "scroll-event", G_CALLBACK(OnScroll), this);
    g_signal_connect(w, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
    g_signal_connect(w, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
    // The widget holds a bare pointer to a member, so this object must stay at its address, and
    // OnDestroy clears the entry.
    g_object_set_data(G_OBJECT(w), core::kPreTranslateKey, &preTranslate_);
    normalRect_ = rect;
    // Remembering the size now keeps a first configure event with the same size from laying
    // everything out again.
    lastWidth_ = rect.Width();
    lastHeight_ = rect.Height();
    // OnCreate has to run before the region is built and the window shown: it sets menuHeight_,
    // which BuildRegion takes, and maximizeAtStart_, which is read below.
    OnCreate();
    // Shown in the normal state at its place.
    gtk_window_move(GTK_WINDOW(w), rect.left, rect.top);
    skin_.BuildRegion(w, 0, 0, rect.Width(), rect.Height(), menuHeight_);
    ShowSkinWindow();
    // The request goes through the window object, so SetWindowObject must have been called before;
    // without one the window stays in the normal state.
    if (maximizeAtStart_) InvokeWindowObject(u"WindowMaximize");
    return true;
}

void CMainWindow::ComputeRects() { ComputeRects(Width(), Height()); }

// The size is a parameter because LayoutFor also prepares sizes that the window has yet to take.
void CMainWindow::ComputeRects(int32_t width, int32_t height) {
    layout_ = ComputeMainLayout(width, height, menuHeight_, functionOpen_, paneWidth_);
    grip_ = SizeGripRect(width, height);
}

// Puts a fresh item under the name in the external item, where RemoveItem later overwrites it with
// an empty value. Both do nothing when no external item is set.
void CMainWindow::AddItem(const char16_t* name) {
    if (!external_) return;
    com::DispPtr item = core::NewItem();
    com::Variant v(item.Get());
    core::PutItemProperty(external_, name, &v);
}

void CMainWindow::RemoveItem(const char16_t* name) {
    if (!external_) return;
    com::Variant empty;
    core::PutItemProperty(external_, name, &empty);
}

// The item is added before the pane receives the external item, so the pane finds its entry there
// from the start. Its frame connection comes last.
void CMainWindow::ConnectPane(IMainPane* pane, const char16_t* item) {
    AddItem(item);
    pane->SetExternal(external_.Get());
    if (m_pFrame) pane->ConnectFrame(m_pFrame);
}

// A null pane is allowed. The pane lets go of the external item before its own entry is emptied,
// and loses its frame after that.
void CMainWindow::DisconnectPane(IMainPane* pane, const char16_t* item) {
    if (!pane) return;
    pane->ReleaseExternal();
    RemoveItem(item);
    pane->DisconnectFrame();
}

// Only the width and height of the work area are passed on, so a stored popup rectangle is judged
// against an area that starts at 0, 0.
Rect CMainWindow::PopupRect(const char16_t* key, bool controler) {
    Rect stored;
    const bool have = m_pFrame && ProfileReadRect(m_pFrame, kSection, key, &stored) == S_OK;
    const Rect work = WorkArea();
    return controler ? ControlerRectFrom(have ? &stored : nullptr, work.Width(), work.Height())
                     : SubMapRectFrom(have ? &stored : nullptr, work.Width(), work.Height());
}

// Fills the new window step by step: menu height first, since every rectangle depends on it, then
// the panes, the map, the two popups and the news object. The start position and the last function
// plug-in follow once those children are connected.
void CMainWindow::OnCreate() {
    GtkWidget* fixed = Container();
    // Menu size.
    std::u16string text;
    const bool small = MenuIsSmallFrom(ReadText(m_pFrame, kSection, u"MenuWindowDisplaySize", &text) ? &text : nullptr);
    menuHeight_ = small ? kMenuSmallHeight : kMenuNormalHeight;
    menuSizeName_ = small ? kMenuSizeSmall : kMenuSizeNormal;
    ComputeRects();
    std::u16string url;
    // The panes.
    if (parts_.makePane) {
        menu_ = parts_.makePane(MainWindowParts::Pane::kMenu);
        plugin_ = parts_.makePane(MainWindowParts::Pane::kPlugin);
        status_ = parts_.makePane(MainWindowParts::Pane::kStatus);
    }
    if (menu_ && menu_->Create(fixed, layout_.menu)) {
        ConnectPane(menu_.get(), u"MenuWindow");
        if (core::GetResourceURL("VLNWindow", "Menu.html", &url)) menu_->Navigate(url);
    }
    // Created over the whole middle area; LayoutFor gives it an empty rectangle as long as no
    // function is open.
    if (plugin_ && plugin_->Create(fixed, layout_.middle)) ConnectPane(plugin_.get(), u"PluginWindow");
    paneWidth_ = 0;
    if (status_ && status_->Create(fixed, layout_.status)) {
        ConnectPane(status_.get(), u"StatusWindow");
        if (core::GetResourceURL("VLNWindow", "Status.html", &url)) status_->Navigate(url);
    }
    // The map window.
    if (parts_.makeMapWindow) map_ = parts_.makeMapWindow();
    if (map_) {
        AddItem(u"MapWindow");
        map_->SetWindowObject(windowObject_.Get());
        if (m_pFrame) map_->ConnectFrame(m_pFrame);
        // A map window that cannot be created is dropped, which is why the other methods test map_
        // before they use it.
        if (!map_->Create(fixed, layout_.middle)) map_.reset();
    }
    areaHeight_ = layout_.middle.Height();
    mapArea_ = layout_.middle;
    if (map_) map_->SetOwner(messages_->id());
    // The controller: a hidden popup owned by this window.
    controler_ = std::make_unique<CControlerWindow>(parts_.controlerHost);
    if (controler_->Create(Window(), PopupRect(u"ControlerWindow", true))) {
        AddItem(u"ControlerWindow");
        controler_->SetExternal(external_.Get());
        if (m_pFrame) controler_->ConnectFrame(m_pFrame);
        if (core::GetResourceURL("VLNWindow", "Controler.html", &url)) controler_->Navigate(url);
    } else {
        // Dropping the controller turns ShowControler and the controller's later steps into
        // no-ops.
        controler_.reset();
    }
    // The overview map.
    if (parts_.makeSubMapWindow) subMap_ = parts_.makeSubMapWindow();
    if (subMap_) {
        AddItem(u"SubMapWindow");
        subMap_->SetWindowObject(windowObject_.Get());
        if (m_pFrame) subMap_->ConnectFrame(m_pFrame);
        if (!subMap_->Create(Window(), PopupRect(u"SubMapWindow", false))) subMap_.reset();
    }
    // Both popups must exist by now, because a visible one is shown here and its plug-in started.
    ApplyPopupVisibility(u"SubMapVisible", false);
    ApplyPopupVisibility(u"ControlerVisible", true);
    // The news window object (its window comes with the news display).
    if (parts_.makeNewsWindow) news_ = parts_.makeNewsWindow();
    if (news_) {
        AddItem(u"NewsWindow");
        // Remembers that the entry was added, so DisconnectFrame removes it once.
        newsItem_ = true;
    }
    // Maximised at start.
    maximizeAtStart_ =
        DisplaySizeFrom(ReadText(m_pFrame, kSection, u"MainWindowDisplaySize", &text) ? &text : nullptr) ==
        kDisplayMaximized;
    // Every sink learns the start position.
    if (m_pFrame && map_) {
        CallFrameSetPosition(m_pFrame, map_->Longitude(), map_->Latitude(), u"MapWindow");
        CallFrameSetRealScale(m_pFrame, u"MapWindow", map_->RealScale());
    }
    if (m_pFrame && subMap_) CallFrameSetRealScale(m_pFrame, u"SubMapWindow", subMap_->RealScale());
    // The function plug-in that was open at the last end.
    if (ReadText(m_pFrame, kSection, u"VisibleFunction", &text) && !text.empty())
        CallFrameStartPlugin(m_pFrame, text);
    if (map_) map_->Focus();
}

// Applies a stored visibility. A missing or unreadable value changes nothing; a stored "0" hides
// the overview but leaves the controller alone, which starts hidden. A visible popup also has its
// plug-in started through the frame.
void CMainWindow::ApplyPopupVisibility(const char16_t* key, bool controler) {
    std::u16string text;
    bool present = false;
    const bool visible = SettingBoolFrom(ReadText(m_pFrame, kSection, key, &text) ? &text : nullptr, &present);
    if (!present) return;  // the popup keeps its state
    if (controler) {
        if (visible && controler_) controler_->Show();
        if (visible && m_pFrame) CallFrameStartPlugin(m_pFrame, u"Controler");
    } else {
        if (subMap_) subMap_->ShowNormal(visible);
        if (visible && m_pFrame) CallFrameStartPlugin(m_pFrame, u"SubM");
    }
}

// ---------------------------------------------------------------------------------------------
// Shut-down
// ---------------------------------------------------------------------------------------------

void CMainWindow::DestroyMainWindow() {
    HideSplitterBar();
    // The bar is a top-level popup of its own and would not go with the main window, so it is
    // destroyed here.
    if (splitterBar_) {
        gtk_widget_destroy(splitterBar_);
        splitterBar_ = nullptr;
    }
    DestroySkinWindow();
}

void CMainWindow::OnDestroy() {
    // The entry points into this object and must not be found on the widget any more once the
    // shut-down begins.
    if (Widget()) g_object_set_data(G_OBJECT(Widget()), core::kPreTranslateKey, nullptr);
    if (timerOn_ && messages_) loop::KillTimer(messages_->id(), kButtonTimer);
    timerOn_ = false;
    // Saved before the children are destroyed, because the map window is still asked for its
    // position and scale.
    SaveSettings();
    if (controler_) controler_->Destroy();
    if (subMap_) subMap_->Destroy();
    if (news_) news_->Close();
    if (map_) map_->Destroy();
    if (menu_) menu_->Destroy();
    if (plugin_) plugin_->Destroy();
    if (status_) status_->Destroy();
}

void CMainWindow::SaveSettings() {
    if (!m_pFrame) return;
    // The normal rectangle is stored even while the window is maximised, so a later return to
    // normal has a sensible size.
    const Rect& r = normalRect_;
    ProfileWriteRect(m_pFrame, u"MainWindow", r.left, r.top, r.right, r.bottom);
    // With no function open paneWidth_ is 0, and CloseFunction has already stored the last real
    // width.
    if (functionOpen_) ProfileWrite(m_pFrame, kSection, u"FunctionWindowWidth", NumberText(paneWidth_));
    // The placement's show command: maximised, minimised or normal.
    const int32_t show = maximized_ ? 3 : (minimized_ ? 2 : 1);
    // At the next start OnCreate reads this number back and compares it with kDisplayMaximized to
    // decide on maximising.
    ProfileWrite(m_pFrame, kSection, u"MainWindowDisplaySize", NumberText(show));
    if (map_) {
        const std::u16string pos = NumberText(map_->Longitude()) + u"," + NumberText(map_->Latitude()) +
                                   u"," + NumberText(map_->RealScale());
        ProfileWrite(m_pFrame, u"Map", u"MapWindowPosition", pos);
    }
    // An empty name means no function was open, and OnCreate then starts none.
    ProfileWrite(m_pFrame, kSection, u"VisibleFunction", functionName_);
    ProfileWrite(m_pFrame, kSection, u"MenuWindowDisplaySize", menuSizeName_);
}

// Unhooks each child from the window object or external item, empties its entry and disconnects it
// from the frame, and only then disconnects this window. The children stay alive; releasing them
// is the destructor's work.
bool CMainWindow::DisconnectFrame() {
    if (subMap_) {
        subMap_->SetWindowObject(nullptr);
        RemoveItem(u"SubMapWindow");
        subMap_->DisconnectFrame();
    }
    if (controler_) {
        controler_->SetExternal(nullptr);
        RemoveItem(u"ControlerWindow");
        controler_->DisconnectFrame();
    }
    DisconnectPane(status_.get(), u"StatusWindow");
    if (map_) {
        map_->SetWindowObject(nullptr);
        RemoveItem(u"MapWindow");
        map_->DisconnectFrame();
    }
    DisconnectPane(plugin_.get(), u"PluginWindow");
    DisconnectPane(menu_.get(), u"MenuWindow");
    if (newsItem_) {
        RemoveItem(u"NewsWindow");
        newsItem_ = false;
    }
    return core::CConnectFrame<CMainWindow>::DisconnectFrame();
}

// ---------------------------------------------------------------------------------------------
// Layout, display states, menu size, function plug-ins
// ---------------------------------------------------------------------------------------------

void CMainWindow::Layout() { LayoutFor(Width(), Height()); }

// Places all children for a given size, which need not be the current one: MoveWindowTo and
// SetDisplayState call it before the window itself changes. The map is asked to refresh only after
// it has its new rectangle.
void CMainWindow::LayoutFor(int32_t width, int32_t height) {
    ComputeRects(width, height);
    if (menu_) menu_->Move(layout_.menu);
    if (status_) status_->Move(layout_.status);
    areaHeight_ = layout_.middle.Height();
    if (functionOpen_) {
        splitter_ = layout_.splitter;
        if (plugin_) plugin_->Move(layout_.plugin);
    } else if (plugin_) {
        // An empty rectangle takes the pane out of the way while no function is open.
        plugin_->Move(Rect{});
    }
    if (map_) map_->Move(layout_.map);
    mapArea_ = layout_.mapArea;
    InvokeWindowObject(u"RefreshMap");
    Invalidate();
}

void CMainWindow::SetDisplayState(int32_t showCommand) {
    // Repeating the current state must not overwrite previousState_, or a minimised window would
    // forget that it came from maximised.
    if (showCommand != currentState_) {
        previousState_ = currentState_;
        currentState_ = showCommand;
    }
    if (!Widget()) return;
    GtkWindow* w = GTK_WINDOW(Widget());
    switch (showCommand) {
        case kDisplayMaximized:
            gtk_window_deiconify(w);
            gtk_window_maximize(w);
            break;
        case kDisplayMinimized:
        // The plain number 2 is also a minimise command, the same one SaveSettings writes for a
        // minimised window.
        case 2:
            gtk_window_iconify(w);
            break;
        default:
            // Back to the normal place: the children first take the normal size.
            if (maximized_) LayoutFor(normalRect_.Width(), normalRect_.Height());
            gtk_window_deiconify(w);
            gtk_window_unmaximize(w);
            break;
    }
}

void CMainWindow::OnSizeState(int32_t showCommand) {
    // A state the window manager set is kept as SetDisplayState keeps one: the state it left
    // becomes the previous one, so a restore knows what it was minimised from.
    auto become = [this](int32_t state) {
        if (state == currentState_) return;
        previousState_ = currentState_;
        currentState_ = state;
    };
    if (showCommand == kDisplayMinimized) {
        minimized_ = true;
        maximized_ = false;
        become(kDisplayMinimized);
        // A minimised window has no useful size, so the children keep their last layout.
        return;
    }
    if (showCommand == kDisplayMaximized) {
        // The menu page hears of the change only when the window was not maximised already, not on
        // each repeated event.
        const bool was = maximized_;
        minimized_ = false;
        maximized_ = true;
        become(kDisplayMaximized);
        if (!was && menu_) menu_->CallPage(u"OnMaximize", nullptr, 0, nullptr);
    } else {
        minimized_ = false;
        // Three ways back are told apart here. Leaving maximised becomes normal. A window
        // minimised from maximised has maximized_ false, previous state maximised and current
        // state minimised, and is maximised again. Anything else is a plain restore.
        if (maximized_) {
            maximized_ = false;
            become(kDisplayRestored);
            if (menu_) menu_->CallPage(u"OnNormalize", nullptr, 0, nullptr);
        } else if (previousState_ == kDisplayMaximized && currentState_ == kDisplayMinimized) {
            // Minimised from maximised and restored: maximised again.
            maximized_ = true;
            become(kDisplayMaximized);
            if (menu_) menu_->CallPage(u"OnMaximize", nullptr, 0, nullptr);
            if (Widget()) gtk_window_maximize(GTK_WINDOW(Widget()));
        } else {
            become(kDisplayRestored);
        }
    }
    Layout();
}

void CMainWindow::ShowControler(bool show) {
    if (!controler_) return;
    if (show)
        controler_->Show();
    else
        controler_->Hide();
}

bool CMainWindow::IsPlacementMaximized() const {
    GdkWindow* g = Widget() ? gtk_widget_get_window(Widget()) : nullptr;
    // The flag alone is not enough: OnSizeState clears it when the window is minimised, while GDK
    // may still report the maximised bit.
    return maximized_ || (g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_MAXIMIZED));
}

void CMainWindow::Activate(bool maximized) {
    if (!Widget()) return;
    GtkWindow* w = GTK_WINDOW(Widget());
    // Brought back from the icon first, so that maximising and presenting act on a visible window.
    gtk_window_deiconify(w);
    if (maximized) gtk_window_maximize(w);
    gtk_window_present(w);
}

// The name is kept alongside the height because SaveSettings stores the name; the new height takes
// effect through Layout.
void CMainWindow::SetMenuSize(bool normal) {
    menuSizeName_ = normal ? kMenuSizeNormal : kMenuSizeSmall;
    menuHeight_ = normal ? kMenuNormalHeight : kMenuSmallHeight;
    Layout();
}

void CMainWindow::OpenFunction(const std::u16string& name) {
    functionOpen_ = true;
    functionName_ = name;
    std::u16string text;
    paneWidth_ = FunctionWidthFrom(ReadText(m_pFrame, kSection, u"FunctionWindowWidth", &text) ? &text : nullptr);
    // While minimised the stored width is taken as it is, since the window's size gives no
    // reliable area to bound it by.
    if (!minimized_) {
        ComputeRects();
        const Rect& a = layout_.middle;
        // The width is turned into an x position, bounded and turned back. With a middle area from
        // 6 to 794, a stored 900 becomes 906, then 790, then a width of 784.
        paneWidth_ = ClampSplitterCursor(a, a.left + paneWidth_) - a.left;
    }
    Layout();
}

void CMainWindow::CloseFunction() {
    functionOpen_ = false;
    functionName_.clear();
    // The width is stored before it is reset to 0, so the next OpenFunction finds it again.
    if (m_pFrame) ProfileWrite(m_pFrame, kSection, u"FunctionWindowWidth", NumberText(paneWidth_));
    paneWidth_ = 0;
    Layout();
}

// ---------------------------------------------------------------------------------------------
// News, version dialog, logo information
// ---------------------------------------------------------------------------------------------

void CMainWindow::ShowNews() {
    // The news window is opened with this window passed along, so nothing happens before the
    // window exists.
    if (!news_ || !Window()) return;
    std::u16string url;
    if (!core::GetResourceURL("VLNWindow", "NewsWindow.html", &url)) return;
    news_->Open(Window(), m_pFrame.Get(), external_.Get(), url);
}

void CMainWindow::CloseNews() {
    if (news_) news_->Close();
}

void CMainWindow::ShowVersionDialog() {
    if (parts_.versionDialog) parts_.versionDialog(news_ ? news_->Window() : nullptr, m_pFrame.Get());
}

// Reads one logo's properties into plain byte strings in code page 932. A property that is
// missing, empty or null gives an empty string, and a null item gives an entry with all texts
// empty.
LogoEntry LogoEntryFromItem(IDispatch* item) {
    LogoEntry e;
    com::DispPtr p(item);
    auto text = [&](const char16_t* name, size_t limit) {
        com::Variant v;
        if (!p || p.GetPropertyByName(name, &v) != S_OK || v.vt == VT_EMPTY || v.vt == VT_NULL) return std::string();
        // Limits count text bytes only and the copy is given one more: 256 for a name, 5120 for
        // the description.
        return core::CopySjisString(text::EncodeLenient(text::CodePage::Cp932, com::ToStr(v)), limit + 1);
    };
    e.name = text(u"Name", 255);
    e.address = text(u"Address", 255);
    // The description holds at most 5119 bytes before its line breaks become CR LF, which at
    // most doubles it within the field's 10240 bytes.
    e.description = core::LfToCrLf(text(u"Description", kDescriptionLimit));
    e.tel = text(u"Tel", 255);
    e.genreName = text(u"LGenreName", 255);
    e.author = text(u"Author", 255);
    com::Variant image;
    if (p && p.GetPropertyByName(u"Image", &image) == S_OK) e.image = com::ToI4(image);
    return e;
}

void CMainWindow::ShowLogoInfo(IDispatch* container) {
    com::DispPtr list(container);
    if (!list) return;
    com::Variant count;
    if (list.GetPropertyByName(u"Count", &count) != S_OK) return;
    const int32_t n = com::ToI4(count);
    if (n <= 0) return;
    std::vector<LogoEntry> entries;
    for (int32_t i = 0; i < n; ++i) {
        com::Variant index(i), item;
        // An item that cannot be fetched is left out and the rest are still listed.
        if (list.Invoke1(u"Item", &index, &item) != S_OK) continue;
        entries.push_back(LogoEntryFromItem(com::ToDispatch(item)));
    }
    if (!parts_.logoDialog) return;
    // The lock lasts until this method returns, so it covers the whole call of the dialog, which
    // also receives it.
    winlock::AppWindowLock lock(Window());
    parts_.logoDialog(Window(), &lock, entries);
}

// ---------------------------------------------------------------------------------------------
// Accelerators and their commands
// ---------------------------------------------------------------------------------------------

intptr_t CMainWindow::PreTranslate(void* data, GtkWidget*, uint32_t message, GdkEvent* event) {
    auto* me = static_cast<CMainWindow*>(data);
    if (message != core::kPreTranslateMessage || !event || event->type != GDK_KEY_PRESS) return 0;
    // Accelerators count only while this window is the active one; keys typed in another window of
    // the application do not trigger them.
    if (!me->Widget() || !gtk_window_is_active(GTK_WINDOW(me->Widget()))) return 0;
    const auto state = static_cast<GdkModifierType>(event->key.state);
    const uint16_t command =
        AcceleratorCommand(event->key.keyval, state & GDK_CONTROL_MASK, state & GDK_SHIFT_MASK, state & GDK_MOD1_MASK);
    if (command) me->OnCommand(command);
    // The key goes on to the window that has the focus as usual.
    return 0;
}

void CMainWindow::OnCommand(uint16_t command) {
    switch (command) {
        case kCmdPrint: CallFrameStartPlugin(m_pFrame, u"Print"); break;
        case kCmdCloseFunction:
            // The frame is asked to stop the plug-in by name; the pane is not closed here
            // directly.
            if (functionOpen_) CallFrameStopPlugin(m_pFrame, functionName_);
            break;
        case kCmdMapCopy: CallFrameStartPlugin(m_pFrame, u"MCopy"); break;
        case kCmdSearch: CallFrameStartPlugin(m_pFrame, u"Search"); break;
        case kCmdRoute: CallFrameStartPlugin(m_pFrame, u"Route"); break;
        case kCmdBookmark: CallFrameStartPlugin(m_pFrame, u"Bookmark"); break;
        case kCmdHelp: OpenHelp(); break;
        case kCmdZoomIn: Zoom(-1); break;
        case kCmdZoomOut: Zoom(1); break;
        case kCmdHome: GoHome(); break;
        case kCmdUser: CallFrameStartPlugin(m_pFrame, u"User"); break;
        default: break;
    }
}

void CMainWindow::Zoom(int step) {
    // The zoom keys work only while the map window has the keyboard focus.
    if (!map_ || !map_->HasFocus() || !m_pFrame) return;
    const int32_t id = core::RealScaleToScaleIndex(map_->RealScale()) + step;
    // Steps beyond either end of the scale table are ignored: at index 0 a zoom in would ask for
    // -1 and nothing is sent.
    if (id < 0 || id > GetMaxScaleIndex()) return;
    CallFrameSetRealScale(m_pFrame, u"MapWindow", ScaleIndexToRealScale(id));
}

void CMainWindow::GoHome() {
    int32_t lon = 0, lat = 0, scale = 0;
    if (!m_pFrame || GetHomePosition(m_pFrame, &lon, &lat, &scale) != S_OK) return;
    // A zero in any of the three values counts as no home position being set.
    if (!lon || !lat || !scale) return;
    CallFrameSetActiveSpot(m_pFrame, lon, lat, kHomeSpotName);
    CallFrameSetRealScale(m_pFrame, u"MapWindow", scale);
}

void CMainWindow::OpenHelp() {
    if (!m_pFrame) return;
    com::Variant v;
    if (m_pFrame.GetPropertyByName(u"HelpURL", &v) != S_OK) return;
    std::string url;
    // Only a web address that fits the help buffer is handed to the browser.
    if (!AcceptHelpUrl(com::ToStr(v), &url)) return;
    // A supplied opener takes the place of the desktop's own handler; the address has passed
    // AcceptHelpUrl in both cases.
    if (parts_.openUrl) {
        parts_.openUrl(url);
        return;
    }
    gtk_show_uri_on_window(Window(), url.c_str(), GDK_CURRENT_TIME, nullptr);
}

// Without a window object the call is dropped silently, so callers need no test of their own.
void CMainWindow::InvokeWindowObject(const char16_t* name) {
    if (windowObject_) windowObject_.Invoke0(name);
}

// ---------------------------------------------------------------------------------------------
// Frame drawing, caption buttons, hit test
// ---------------------------------------------------------------------------------------------

std::u16string CMainWindow::ButtonTooltip(Button b) const {
    switch (b) {
        case kHelp: return u"オンラインヘルプ";
        case kMinimize: return u"最小化";
        case kMaximize: return maximized_ ? u"元のサイズに戻す" : u"最大化";
        case kClose: return u"終了";
    }
    return {};
}

void CMainWindow::PaintFrame(cairo_t* cr) {
    // The flag alone does not stop the painting, because a press on the minimise button sets it
    // too; GDK must also report the window as iconified.
    if (minimized_ && Widget() && gtk_widget_get_window(Widget()) &&
        (gdk_window_get_state(gtk_widget_get_window(Widget())) & GDK_WINDOW_STATE_ICONIFIED))
        return;
    const int32_t w = Width(), h = Height();
    skin_.Paint(Widget(), cr, 0, 0, w, h, menuHeight_);
    const CaptionButtonRects rects = CaptionButtonsFor(w, h);
    // The button rectangles are refreshed on each paint, and the hit tests, tooltips and presses
    // work with the ones stored here.
    buttons_[kHelp].rect = rects.help;
    buttons_[kMinimize].rect = rects.minimize;
    buttons_[kMaximize].rect = rects.maximize;
    buttons_[kClose].rect = rects.close;
    grip_ = SizeGripRect(w, h);
    // While the minimise button is pressed and minimising is under way, the caption buttons are
    // left undrawn.
    if (!(minimized_ && buttons_[kMinimize].state == 2)) {
        skin_.DrawButton(cr, buttons_[kHelp].rect, 0, buttons_[kHelp].state);
        skin_.DrawButton(cr, buttons_[kMinimize].rect, 1, buttons_[kMinimize].state);
        // The maximise button changes its picture with the state, 3 while maximised and 2
        // otherwise, as its tooltip and its action do.
        skin_.DrawButton(cr, buttons_[kMaximize].rect, maximized_ ? 3 : 2, buttons_[kMaximize].state);
        skin_.DrawButton(cr, buttons_[kClose].rect, 4, buttons_[kClose].state);
    }
    // The splitter grip, while a function plug-in is open and it lies inside the middle area.
    if (functionOpen_ && splitter_.right <= layout_.middle.right && splitter_.left >= layout_.middle.left)
        skin_.DrawGrip(cr, splitter_);
}

int CMainWindow::OnQueryTooltip(GtkWidget*, int x, int y, int, void* tooltip, void* self) {
    auto* me = static_cast<CMainWindow*>(self);
    for (int b = kHelp; b <= kClose; ++b) {
        const Rect& r = me->buttons_[b].rect;
        if (!r.Contains(x, y)) continue;
        gtk_tooltip_set_text(GTK_TOOLTIP(tooltip), text::Utf16ToUtf8(me->ButtonTooltip(static_cast<Button>(b))).c_str());
        // Tying the tip to the button's rectangle lets GTK ask again once the pointer moves off
        // that button.
        GdkRectangle area{r.left, r.top, r.Width(), r.Height()};
        gtk_tooltip_set_tip_area(GTK_TOOLTIP(tooltip), &area);
        return TRUE;
    }
    return FALSE;
}

bool CMainWindow::HitButtons(int32_t x, int32_t y) {
    bool on = false;
    // HitTest stands before the || so that it runs for each button; the other order would skip the
    // buttons after the first hit and leave their state stale.
    for (CSkinButton& b : buttons_) on = b.HitTest(x, y) || on;
    return on;
}

void CMainWindow::RedrawButtons() {
    for (const CSkinButton& b : buttons_) Invalidate(b.rect);
}

void CMainWindow::SetCursor(const char* name) {
    // An unchanged name is skipped, as this runs on every pointer move.
    if (!Widget() || !gtk_widget_get_window(Widget()) || cursorName_ == name) return;
    cursorName_ = name;
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(Widget()), name);
    gdk_window_set_cursor(gtk_widget_get_window(Widget()), cursor);
    // GDK keeps its own reference to the cursor, so ours is given back here.
    if (cursor) g_object_unref(cursor);
}

HitArea CMainWindow::HitTest(int32_t x, int32_t y) { return NcHitTest(x, y, true); }

// Decides what a point belongs to, in order: splitter, caption buttons, dragging strip, size grip.
// The buttons lie inside the strip, so they must be tested before it. The method also sets the
// cursor and starts the button timer; press tells a real press from a mere move.
HitArea CMainWindow::NcHitTest(int32_t x, int32_t y, bool press) {
    const int32_t w = Width(), h = Height();
    if (functionOpen_) {
        if (splitter_.Contains(x, y)) {
            SetCursor("ew-resize");
            return HitArea::kClient;
        }
        SetCursor("default");
    }
    if (HitButtons(x, y)) {
        if (!(minimized_ && buttons_[kMinimize].rect.Contains(x, y)))
            RedrawButtons();
        else
            minimized_ = false;
        // The timer watches the pointer while it is on a button, because a pointer that leaves the
        // window sends no further moves to undo the highlight.
        if (messages_ && loop::SetTimer(messages_->id(), kButtonTimer, 100)) timerOn_ = true;
        return HitArea::kClient;
    }
    if (InCaptionArea(x, y, w, h)) {
        SetCursor("default");
        // A press there activates the window; a maximised window cannot be dragged.
        if (maximized_) {
            if (press && Widget()) gtk_window_present(GTK_WINDOW(Widget()));
            return HitArea::kClient;
        }
        return HitArea::kCaption;
    }
    if (maximized_) {
        SetCursor("default");
        return HitArea::kClient;
    }
    // Only the cursor is set here; OnLeftButtonDown starts the resizing itself.
    if (grip_.Contains(x, y)) SetCursor("nwse-resize");
    return HitArea::kClient;
}

intptr_t CMainWindow::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    if (msg == kMapDrawnMessage) {
        OnMapDrawn();
        return 0;
    }
    if (msg == loop::kTimerMessage && wparam == kButtonTimer) {
        int32_t x = -1, y = -1;
        // An unknown pointer position becomes -1, -1, a point outside the buttons, which lets the
        // highlight end.
        if (!PointerPosition(&x, &y)) x = y = -1;
        // The timer runs on while the pointer is on a button; the first tick off all of them
        // redraws the buttons and stops it.
        if (!HitButtons(x, y)) {
            if (!(minimized_ && buttons_[kMinimize].state == 2)) RedrawButtons();
            loop::KillTimer(messages_->id(), kButtonTimer);
            timerOn_ = false;
        }
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Mouse: caption buttons, size grip, splitter
// ---------------------------------------------------------------------------------------------

Point CMainWindow::ToScreen(int32_t x, int32_t y) const {
    int ox = 0, oy = 0;
    if (Widget() && gtk_widget_get_window(Widget())) gdk_window_get_origin(gtk_widget_get_window(Widget()), &ox, &oy);
    return Point{ox + x, oy + y};
}

void CMainWindow::MoveWindowTo(const Rect& r) {
    if (!Widget()) return;
    // The children are placed for the new size first: the window cannot become smaller than
    // what its children take.
    LayoutFor(r.Width(), r.Height());
    gtk_window_move(GTK_WINDOW(Widget()), r.left, r.top);
    gtk_window_resize(GTK_WINDOW(Widget()), r.Width(), r.Height());
}

void CMainWindow::OnLeftButtonDown(int32_t x, int32_t y) {
    // A press clears the flag before the buttons are looked at; only a press on the minimise
    // button sets it again.
    minimized_ = false;
    for (int b = kHelp; b <= kClose; ++b) {
        CSkinButton& button = buttons_[b];
        if (!button.rect.Contains(x, y)) continue;
        button.state = 2;
        button.held = true;
        if (b == kMinimize) minimized_ = true;
        Invalidate(button.rect);
        return;
    }
    if (grip_.Contains(x, y) && !maximized_) {
        const Point origin = ToScreen(0, 0);
        // Start rectangle and cursor are kept in screen coordinates and stay fixed during the
        // drag, so each step is computed from the start and rounding or clamping cannot add up.
        rubberStart_ = rubberRect_ = Rect{origin.x, origin.y, origin.x + Width(), origin.y + Height()};
        rubberCursor_ = ToScreen(x, y);
        resizing_ = true;
        return;
    }
    if (functionOpen_ && y >= layout_.middle.top && y < layout_.middle.bottom) {
        const Rect& a = layout_.middle;
        // The offset includes the area's left edge: with the area at 6 and a pane of 318 the
        // splitter stands at 324, and a grab at x 326 gives 8. A cursor at 400 then puts the
        // splitter at 400 + 6 - 8 = 398, the same 74 pixels further.
        grabOffset_ = x - std::min(paneWidth_, std::max(0, a.Width()));
        splitter_ = ClampSplitterRect(a, a.left + paneWidth_);
        splitterStart_ = splitter_;
        splitterDrag_ = true;
        ShowSplitterBar(splitter_);
    }
}

void CMainWindow::OnMouseMove(int32_t x, int32_t y) {
    if (resizing_) {
        const Rect next = RubberRect(rubberStart_, rubberCursor_, ToScreen(x, y), kMainMinWidth, kMainMinHeight,
                                     0, 0, WorkArea());
        // One size is worked off at a time: further moves are skipped while a redraw is pending.
        // No position is lost, since the release computes the final rectangle anew.
        if (redrawPending_ || next == rubberRect_) return;
        rubberRect_ = next;
        MoveWindowTo(next);
        // A map window without width has nothing to draw, so waiting for its drawing would hold up
        // the rest of the drag.
        if (!(functionOpen_ && map_ && map_->ClientWidth() == 0)) redrawPending_ = true;
        return;
    }
    if (splitterDrag_) {
        const Rect& a = layout_.middle;
        const int32_t cx = ClampSplitterCursor(a, x);
        // The splitter rectangle alone moves during the drag; paneWidth_ keeps its old value until
        // EndSplitterDrag, so an abandoned drag has nothing else to undo.
        splitter_ = ClampSplitterRect(a, cx + a.left - grabOffset_);
        ShowSplitterBar(splitter_);
        return;
    }
    NcHitTest(x, y, false);
}

void CMainWindow::OnLeftButtonUp(int32_t x, int32_t y) {
    minimized_ = false;
    // The pressed states are read up front, before the actions below can change the buttons or the
    // window.
    const bool helpPressed = buttons_[kHelp].state == 2;
    const bool minPressed = buttons_[kMinimize].state == 2;
    const bool maxPressed = buttons_[kMaximize].state == 2;
    const bool closePressed = buttons_[kClose].state == 2;
    // The mouse button is up: no caption button is held any longer.
    for (CSkinButton& b : buttons_) b.held = false;
    if (helpPressed) {
        OpenHelp();
    } else if (minPressed) {
        // Set before the window object is called, so that paints during the minimising already see
        // it.
        minimized_ = true;
        InvokeWindowObject(u"WindowMinimize");
    } else if (maxPressed) {
        InvokeWindowObject(maximized_ ? u"WindowNormalize" : u"WindowMaximize");
    } else if (closePressed) {
        // The frame's quit takes the restart flag: a close is a plain quit.
        if (m_pFrame) {
            com::Variant restart(int32_t{0});
            m_pFrame.Invoke1(u"QuitApplication", &restart);
        }
    } else if (resizing_) {
        const Rect final = RubberRect(rubberStart_, rubberCursor_, ToScreen(x, y), kMainMinWidth,
                                      kMainMinHeight, 0, 0, WorkArea());
        // The drag is ended before the window moves, so events caused by the last resize no longer
        // find one in progress.
        resizing_ = false;
        redrawPending_ = false;
        rubberRect_ = final;
        MoveWindowTo(final);
        Invalidate();
    } else if (splitterDrag_) {
        EndSplitterDrag();
    }
}

void CMainWindow::EndSplitterDrag() {
    HideSplitterBar();
    // The width is taken from the bounded splitter, not from the cursor: a splitter at 398 in an
    // area starting at 6 gives 392.
    paneWidth_ = splitter_.left - layout_.middle.left;
    splitterDrag_ = false;
    Layout();
}

void CMainWindow::ShowSplitterBar(const Rect& r) {
    // The bar that follows the drag: a small popup above everything, in the screen's place of
    // the splitter; the panes move only when the button is released.
    if (!splitterBar_) {
        // Made on the first drag, then only hidden and shown again until DestroyMainWindow
        // destroys it.
        splitterBar_ = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_widget_set_app_paintable(splitterBar_, TRUE);
        g_signal_connect(splitterBar_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                             cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
                             cairo_paint(cr);
                             return TRUE;
                         }),
                         nullptr);
    }
    const Point p = ToScreen(r.left, r.top);
    // GTK accepts only positive sizes, so an empty rectangle still asks for one pixel each way.
    gtk_window_resize(GTK_WINDOW(splitterBar_), std::max(1, r.Width()), std::max(1, r.Height()));
    gtk_window_move(GTK_WINDOW(splitterBar_), p.x, p.y);
    gtk_widget_show(splitterBar_);
}

void CMainWindow::HideSplitterBar() {
    if (splitterBar_) gtk_widget_hide(splitterBar_);
}

// Ends a drag whose release may never arrive, called when the window stops being active. A resize
// keeps the size reached so far; the splitter returns to where the drag began, and as the panes
// had not moved no new layout is needed.
void CMainWindow::AbandonDrags() {
    if (resizing_) {
        resizing_ = false;
        redrawPending_ = false;
    }
    if (splitterDrag_) {
        HideSplitterBar();
        splitter_ = splitterStart_;
        splitterDrag_ = false;
        Invalidate(splitter_);
    }
}

// ---------------------------------------------------------------------------------------------
// Window events
// ---------------------------------------------------------------------------------------------

int CMainWindow::OnConfigure(GtkWidget*, void* event, void* self) {
    auto* me = static_cast<CMainWindow*>(self);
    auto* e = static_cast<GdkEventConfigure*>(event);
    // The normal rectangle follows moves and resizes only in the normal state, so a maximised size
    // is never remembered as the one to return to.
    if (!me->maximized_ && !me->minimized_) {
        int x = e->x, y = e->y;
        // The position GTK reports is the one that suits gtk_window_move, so the stored place can
        // be used unchanged at the next start.
        if (me->Widget()) gtk_window_get_position(GTK_WINDOW(me->Widget()), &x, &y);
        me->normalRect_ = Rect{x, y, x + e->width, y + e->height};
    }
    // A mere move ends here: the region and the layout depend on the size alone.
    if (e->width != me->lastWidth_ || e->height != me->lastHeight_) {
        me->lastWidth_ = e->width;
        me->lastHeight_ = e->height;
        me->skin_.BuildRegion(me->Widget(), 0, 0, e->width, e->height, me->menuHeight_);
        if (!me->minimized_) me->Layout();
    }
    return FALSE;
}

int CMainWindow::OnWindowState(GtkWidget*, void* event, void* self) {
    auto* me = static_cast<CMainWindow*>(self);
    auto* e = static_cast<GdkEventWindowState*>(event);
    // Other state changes, such as the focus, must not set off a new layout.
    if (!(e->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED))) return FALSE;
    // Iconified is tested first because a window minimised from maximised can carry both bits.
    if (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
        me->OnSizeState(kDisplayMinimized);
    else if (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)
        me->OnSizeState(kDisplayMaximized);
    else
        me->OnSizeState(kDisplayRestored);
    return FALSE;
}

int CMainWindow::OnDeleteEvent(GtkWidget*, void*, void* self) {
    auto* me = static_cast<CMainWindow*>(self);
    // The frame closes the application.
    if (me->m_pFrame) {
        com::Variant restart(int32_t{0});
        me->m_pFrame.Invoke1(u"QuitApplication", &restart);
    }
    // TRUE keeps GTK from destroying the window by itself; closing is left to the frame.
    return TRUE;
}

int CMainWindow::OnScroll(GtkWidget*, void* event, void* self) {
    auto* me = static_cast<CMainWindow*>(self);
    // The wheel is the map window's while it has the keyboard focus, wherever the pointer is:
    // a wheel that reaches the main window goes on to it.
    if (!me->map_ || !me->map_->HasFocus() || !me->Widget()) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(me->Widget()));
    if (!focus) return FALSE;
    // The event is handed to the focused widget itself, and TRUE ends its handling here.
    gtk_widget_event(focus, static_cast<GdkEvent*>(event));
    return TRUE;
}

void CMainWindow::OnActiveChanged(GtkWidget* widget, void*, void* self) {
    // The signal reports both directions; only the loss of the active state ends the drags.
    if (!gtk_window_is_active(GTK_WINDOW(widget))) static_cast<CMainWindow*>(self)->AbandonDrags();
}

}  // namespace vlnwindow

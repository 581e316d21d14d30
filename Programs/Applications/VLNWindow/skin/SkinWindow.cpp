/*
 * Runs a borderless GTK window for a subclass that paints and hit-tests it. CreateSkinWindow
 * connects static callbacks with this as their data, and they forward drawing and mouse events to
 * the virtual methods. However the window ends, the handlers are disconnected and window_ is
 * cleared, which is why methods check window_ first. The CloseBox methods share a button's state
 * and held: moves and presses set them, a release reads the state, and the timer resets both.
 */
#include "Programs/Applications/VLNWindow/skin/SkinWindow.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNWindow/skin/Skin.h"
#include "platform/loop/loop.h"

namespace vlnwindow {

// A subclass that needs OnDestroy must call DestroySkinWindow from its own destructor.
CSkinWindowBase::~CSkinWindowBase() {
    // The subclass is gone by now: no OnDestroy from here, only the window itself.
    if (window_) {
        GtkWidget* w = window_;
        g_signal_handlers_disconnect_by_data(w, this);
        window_ = nullptr;
        fixed_ = nullptr;
        gtk_widget_destroy(w);
    }
}

bool CSkinWindowBase::CreateSkinWindow(GtkWindow* owner, const std::string& title, const Rect& rect,
                                       bool resizable) {
    if (window_) return false;
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(w), resizable);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), owner != nullptr);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(w), owner);
    gtk_widget_set_app_paintable(w, TRUE);
    // GTK sizes a non-resizable window by its size request and not by its default size, so the
    // request is needed here.
    if (!resizable) gtk_widget_set_size_request(w, rect.Width(), rect.Height());
    gtk_window_set_default_size(GTK_WINDOW(w), rect.Width(), rect.Height());
    gtk_window_move(GTK_WINDOW(w), rect.left, rect.top);
    gtk_widget_add_events(w, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                 GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(w), fixed);
    gtk_widget_show(fixed);
    g_signal_connect(w, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(w, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(w, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(w, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(w, "destroy", G_CALLBACK(OnWidgetDestroyed), this);
    window_ = w;
    fixed_ = fixed;
    return true;
}

void CSkinWindowBase::DestroySkinWindow() {
    // The destroying_ flag makes a nested call from OnDestroy return here instead of running
    // OnDestroy again.
    if (!window_ || destroying_) return;
    // The subclass sees the window while it still stands (shown, at its place).
    destroying_ = true;
    OnDestroy();
    GtkWidget* w = window_;
    // Disconnected before gtk_widget_destroy, so OnWidgetDestroyed does not report the same window
    // to OnDestroy a second time.
    g_signal_handlers_disconnect_by_data(w, this);
    window_ = nullptr;
    fixed_ = nullptr;
    destroying_ = false;
    gtk_widget_destroy(w);
}

// Reached when GTK ends the window itself, as its default answer to a delete-event does. The
// widget is already being destroyed, so this does the steps of DestroySkinWindow without the
// destroy call.
void CSkinWindowBase::OnWidgetDestroyed(GtkWidget*, void* self) {
    auto* me = static_cast<CSkinWindowBase*>(self);
    if (!me->window_) return;
    me->destroying_ = true;
    me->OnDestroy();
    g_signal_handlers_disconnect_by_data(me->window_, me);
    me->window_ = nullptr;
    me->fixed_ = nullptr;
    me->destroying_ = false;
}

bool CSkinWindowBase::IsVisible() const { return window_ && gtk_widget_get_visible(window_); }

void CSkinWindowBase::ShowSkinWindow() {
    if (window_) gtk_widget_show(window_);
}

void CSkinWindowBase::HideSkinWindow() {
    if (window_) gtk_widget_hide(window_);
}

Rect CSkinWindowBase::NormalRect() const {
    if (!window_) return {};
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return Rect{x, y, x + w, y + h};
}

void CSkinWindowBase::Invalidate(const Rect& rect) {
    if (window_) gtk_widget_queue_draw_area(window_, rect.left, rect.top, rect.Width(), rect.Height());
}

void CSkinWindowBase::Invalidate() {
    if (window_) gtk_widget_queue_draw(window_);
}

bool CSkinWindowBase::PointerPosition(int32_t* x, int32_t* y) const {
    if (!window_) return false;
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    // There is no GdkWindow until the widget is realized. On a false return x and y are left as
    // they were.
    if (!gdkWindow) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdkWindow));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    int px = 0, py = 0;
    gdk_window_get_device_position(gdkWindow, pointer, &px, &py, nullptr);
    *x = px;
    *y = py;
    return true;
}

int CSkinWindowBase::OnDraw(GtkWidget*, cairo_t* cr, void* self) {
    static_cast<CSkinWindowBase*>(self)->PaintFrame(cr);
    return FALSE;  // the children are drawn after the frame
}

int CSkinWindowBase::OnMotion(GtkWidget*, void* event, void* self) {
    auto* e = static_cast<GdkEventMotion*>(event);
    static_cast<CSkinWindowBase*>(self)->OnMouseMove(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y));
    return FALSE;
}

int CSkinWindowBase::OnButtonPress(GtkWidget* widget, void* event, void* self) {
    auto* me = static_cast<CSkinWindowBase*>(self);
    auto* e = static_cast<GdkEventButton*>(event);
    // A double click also sends a GDK_2BUTTON_PRESS event besides its plain presses; skipping it
    // gives one call per press.
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    const int32_t x = static_cast<int32_t>(e->x), y = static_cast<int32_t>(e->y);
    if (me->HitTest(x, y) == HitArea::kCaption) {
        // The window manager takes over the drag and needs root coordinates and the event's time.
        // The subclass gets no OnLeftButtonDown for this press.
        gtk_window_begin_move_drag(GTK_WINDOW(widget), static_cast<int>(e->button),
                                   static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time);
        return TRUE;
    }
    me->OnLeftButtonDown(x, y);
    return TRUE;
}

int CSkinWindowBase::OnButtonRelease(GtkWidget*, void* event, void* self) {
    auto* e = static_cast<GdkEventButton*>(event);
    if (e->button != 1) return FALSE;
    // No matching press is required, so a release may come without OnLeftButtonDown;
    // CloseBoxButtonUp therefore tests the box's state.
    static_cast<CSkinWindowBase*>(self)->OnLeftButtonUp(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y));
    return TRUE;
}

void CSkinWindowBase::CloseBoxMouseMove(CSkinButton& box, int32_t x, int32_t y,
                                        loop::MessageWindow* messages, uintptr_t timer) {
    if (!box.rect.Contains(x, y)) {
        // Off the button: it loses its hover or pressed look, so a release there closes nothing.
        if (box.state != 0 || box.held) {
            box.HitTest(x, y);
            Invalidate(box.rect);
        }
        return;
    }
    // Gives the pressed look while held is set, else the hover look. Leaving the box after a press
    // clears held, so on return the state is 1 and a release posts nothing.
    box.HitTest(x, y);
    Invalidate(box.rect);
    if (messages) loop::SetTimer(messages->id(), timer, 100);
}

void CSkinWindowBase::CloseBoxButtonDown(CSkinButton& box, int32_t x, int32_t y) {
    if (!box.rect.Contains(x, y)) return;
    box.state = 2;
    box.held = true;
    Invalidate(box.rect);
}

void CSkinWindowBase::CloseBoxButtonUp(const CSkinButton& box, loop::MessageWindow* messages,
                                       uint32_t closeMessage) {
    if (box.state == 2 && messages) loop::Post(messages->id(), closeMessage, 0, 0);
}

void CSkinWindowBase::CloseBoxTimer(CSkinButton& box, loop::MessageWindow* messages,
                                    uintptr_t timer) {
    int32_t x = -1, y = -1;
    // A pointer that leaves the window straight from the box causes no further motion event there,
    // so each tick asks for its position. While it is still on the box nothing changes and the
    // timer is not killed.
    if (!PointerPosition(&x, &y) || !box.rect.Contains(x, y)) {
        // The point -1, -1 stands for one outside the box, which makes HitTest clear both state
        // and held.
        box.HitTest(-1, -1);
        Invalidate(box.rect);
        if (messages) loop::KillTimer(messages->id(), timer);
    }
}

}  // namespace vlnwindow

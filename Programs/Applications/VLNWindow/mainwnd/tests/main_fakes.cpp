/*
 * Records what the main window asks of its child windows, while real but empty GTK widgets keep
 * the geometry. Children::Parts gives the makers to the main window, and each object made there
 * writes into a Record inside Children, so a test can still read the calls after the window has
 * deleted the object. Children must therefore stay in place and outlive the window. The panes and
 * the map share the area helpers below; the overview map is a toplevel of its own.
 */
#include "Programs/Applications/VLNWindow/mainwnd/tests/main_fakes.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/text/codepage.h"

namespace mainwnd_test {

namespace {

// Sizes are clamped at 0 because GTK takes -1 as "natural size" and rejects anything lower.
GtkWidget* PlaceArea(GtkWidget* parent, const vlnwindow::Rect& rect) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, std::max(0, rect.Width()), std::max(0, rect.Height()));
    gtk_fixed_put(GTK_FIXED(parent), area, rect.left, rect.top);
    gtk_widget_show(area);
    return area;
}

void MoveArea(GtkWidget* area, const vlnwindow::Rect& rect) {
    if (!area) return;
    GtkWidget* parent = gtk_widget_get_parent(area);
    if (parent) gtk_fixed_move(GTK_FIXED(parent), area, rect.left, rect.top);
    gtk_widget_set_size_request(area, std::max(0, rect.Width()), std::max(0, rect.Height()));
}

void DestroyArea(GtkWidget** area) {
    if (!*area) return;
    // Matched by the slot's address, the data WatchArea connected with; the slot is then cleared
    // here instead of by the handler.
    g_signal_handlers_disconnect_matched(*area, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, area);
    gtk_widget_destroy(*area);
    *area = nullptr;
}

// The widget pointer is cleared when GTK destroys the widget with its window.
void WatchArea(GtkWidget** area) {
    // The slot is a member of the fake, so its address must stay valid while connected; the fakes'
    // destructors call Destroy, which disconnects it.
    g_signal_connect(*area, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer slot) {
                         *static_cast<GtkWidget**>(slot) = nullptr;
                     }),
                     area);
}

}  // namespace

bool FakePane::Create(GtkWidget* parent, const vlnwindow::Rect& rect) {
    r_->created = rect;
    widget = PlaceArea(parent, rect);
    WatchArea(&widget);
    return true;
}
void FakePane::Move(const vlnwindow::Rect& rect) {
    r_->moves.push_back(rect);
    MoveArea(widget, rect);
}
void FakePane::Destroy() {
    // Stays false when GTK destroyed the widget first, since the pointer is already null then.
    if (widget) r_->destroyed = true;
    DestroyArea(&widget);
}
HRESULT FakePane::CallPage(const char16_t* name, const VARIANT*, int, VARIANT*) {
    r_->pageCalls.push_back(text::Utf16ToUtf8(name));
    return S_OK;
}

bool FakeMap::Create(GtkWidget* parent, const vlnwindow::Rect& rect) {
    r_->created = rect;
    width_ = rect.Width();
    widget_ = PlaceArea(parent, rect);
    WatchArea(&widget_);
    return true;
}
void FakeMap::Move(const vlnwindow::Rect& rect) {
    r_->moves.push_back(rect);
    width_ = std::max(0, rect.Width());
    MoveArea(widget_, rect);
    // Lets a test have a drawing reported after each move without calling Drawn itself.
    if (postAfterMove) Drawn();
}
void FakeMap::Destroy() {
    if (widget_) r_->destroyed = true;
    DestroyArea(&widget_);
}
void FakeMap::Drawn() { loop::Post(owner_, vlnwindow::kMapDrawnMessage, 0, 0); }

bool FakeSubMap::Create(GtkWindow* owner, const vlnwindow::Rect& rect) {
    r_->created = rect;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_transient_for(GTK_WINDOW(window_), owner);
    gtk_window_set_default_size(GTK_WINDOW(window_), rect.Width(), rect.Height());
    gtk_window_move(GTK_WINDOW(window_), rect.left, rect.top);
    return true;
}
void FakeSubMap::ShowNormal(bool show) {
    visible_ = show;
    if (window_) gtk_widget_set_visible(window_, show);
}
void FakeSubMap::Destroy() {
    if (window_) {
        r_->destroyed = true;
        gtk_widget_destroy(window_);
        window_ = nullptr;
    }
}

// The makers capture this. The news, controller and dialog entries stay empty.
vlnwindow::MainWindowParts Children::Parts() {
    vlnwindow::MainWindowParts parts;
    parts.makePane = [this](vlnwindow::MainWindowParts::Pane pane) -> std::unique_ptr<vlnwindow::IMainPane> {
        switch (pane) {
            case vlnwindow::MainWindowParts::Pane::kMenu: return std::make_unique<FakePane>(&menu);
            case vlnwindow::MainWindowParts::Pane::kPlugin: return std::make_unique<FakePane>(&plugin);
            case vlnwindow::MainWindowParts::Pane::kStatus: return std::make_unique<FakePane>(&status);
        }
        return nullptr;
    };
    parts.makeMapWindow = [this]() -> std::unique_ptr<vlnwindow::IMainMapWindow> {
        auto m = std::make_unique<FakeMap>(&map);
        // Taken before ownership passes on; valid only while the main window keeps the map.
        mapWindow = m.get();
        return m;
    };
    parts.makeSubMapWindow = [this]() -> std::unique_ptr<vlnwindow::IMainSubMapWindow> {
        return std::make_unique<FakeSubMap>(&subMap);
    };
    parts.openUrl = [this](const std::string& url) {
        urls.push_back(url);
        return true;
    };
    return parts;
}

}  // namespace mainwnd_test

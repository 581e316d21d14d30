/*
 * Shows a job's pages in a modal GTK window with paging, zoom and scrolling, and for the job
 * titled ルート lets the user tick the pages to print. RunPreviewDialog copies the job's page choice
 * into a PreviewState, Build makes the widgets, and the signal handlers change that state.
 * UpdateBars and Draw both take the scroll geometry from Axes, so the bars and the picture agree.
 * Draw has ComposePage render into a memory image and copies that to cairo. While the code itself
 * sets a bar or the check box, the updating flag keeps the resulting signals from being taken for
 * user input.
 */
#include "platform/text/codepage.h"
#include "Programs/Applications/VLNPrint/dialogs/PreviewDlg.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/gdi/handles.h"
#include "platform/gdi/image_dc.h"
#include "platform/ui/dialog.h"

namespace vlnprint {

// The longer side becomes 480 and the other follows in proportion, then both are doubled per zoom
// step. Paper 2100 x 2970 at zoom 1 gives 339 x 480, doubled to 678 x 960. Paper without a size
// gives an empty rectangle.
gdi::Rect PreviewPageSize(int32_t w, int32_t h, int32_t zoom) {
    if (w <= 0 || h <= 0) return {};
    int32_t pw = 480, ph = 480;
    if (w >= h)
        ph = MulDiv(480, h, w);
    else
        pw = MulDiv(480, w, h);
    const int32_t f = 1 << std::clamp(zoom, 0, 2);
    return {0, 0, pw * f, ph * f};
}

// Writes the clamped scroll position back through the pointer, so a position left from a larger
// zoom or a smaller window is corrected here.
PreviewAxis PreviewLayout(int32_t pageSize, int32_t client, int32_t bar, int32_t* position) {
    PreviewAxis a;
    // A page that does not fit gets 10 pixels on either side plus room for the bar. A 480 page in
    // a 400 client with a bar of 16 has the extent 516.
    if (client < pageSize + bar + 20) {
        a.start = 10;
        a.extent = pageSize + bar + 20;
    } else {
        // A page that fits is centred in the client less the bar: 480 in 600 starts at 292 - 240 =
        // 52.
        a.start = (client - bar) / 2 - pageSize / 2;
        a.extent = client;
    }
    a.page = a.extent > 0 ? MulDiv(client, 101, a.extent) : 101;
    // The second test also catches a page of exactly 100, which would make the divisor below zero.
    if (a.page >= 101 || 100 - a.page <= 0) {
        *position = 0;
        a.offset = 0;
    } else {
        *position = std::clamp(*position, 0, 100 - a.page + 1);
        // With client 400 and extent 516 the page is 78, so position 11 gives 11 x 116 / 22 = 58
        // pixels. The last position, 23, would give 121 and is held to 116, the end of the extent.
        a.offset = MulDiv(*position, a.extent - client, 100 - a.page);
        a.offset = std::clamp(a.offset, 0, std::max(0, a.extent - client));
    }
    return a;
}

namespace {

enum { kNext = 202, kPrev = 203, kZoomIn = 204, kZoomOut = 205, kRouteOk = 208 };

// Lives on the stack of RunPreviewDialog and is handed to the signal handlers by pointer, so it
// must outlast the dialog's widgets.
struct PreviewState {
    const PageSetupRequest* request = nullptr;
    CPrintDev* device = nullptr;
    const PrintSettings* settings = nullptr;
    PreviewWindowState* placement = nullptr;
    bool route = false;
    int32_t page = 0, zoom = 0, hpos = 0, vpos = 0;
    // One byte a page, 1 for print and 0 for skip. It is a working copy: the job sees it only when
    // the route dialog ends with OK.
    std::vector<uint8_t> selection;
    GtkWidget* dialog = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* hbar = nullptr;
    GtkWidget* vbar = nullptr;
    GtkWidget* next = nullptr;
    GtkWidget* prev = nullptr;
    GtkWidget* zoomIn = nullptr;
    GtkWidget* zoomOut = nullptr;
    GtkWidget* check = nullptr;
    GtkWidget* all = nullptr;
    GtkWidget* none = nullptr;
    GtkWidget* count = nullptr;
    bool updating = false;

    int32_t Pages() const { return request->job->GetPageCount(); }
};

constexpr int kBar = 16;

// Brings the buttons, the check box and the page count in line with the state and asks for a
// redraw. Setting the check box emits "toggled", and without the updating flag OnCheck would come
// back here.
void UpdateControls(PreviewState* st) {
    st->updating = true;
    const int32_t n = st->Pages();
    gtk_widget_set_sensitive(st->next, st->page < n - 1);
    gtk_widget_set_sensitive(st->prev, st->page > 0);
    gtk_widget_set_sensitive(st->zoomIn, st->zoom < 2);
    gtk_widget_set_sensitive(st->zoomOut, st->zoom > 0);
    if (st->route) {
        const bool on = st->page < static_cast<int32_t>(st->selection.size()) && st->selection[static_cast<size_t>(st->page)];
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(st->check), on);
        const int32_t selected = static_cast<int32_t>(std::count(st->selection.begin(), st->selection.end(), 1));
        gtk_widget_set_sensitive(st->all, selected < n);
        gtk_widget_set_sensitive(st->none, selected > 0);
        char buf[64];
        std::snprintf(buf, sizeof buf, "印刷ページ数：%d/%d", selected, n);
        gtk_label_set_text(GTK_LABEL(st->count), buf);
    }
    st->updating = false;
    gtk_widget_queue_draw(st->area);
}

// The axes of the current page and zoom in the frame's client area.
void Axes(PreviewState* st, PreviewAxis* h, PreviewAxis* v) {
    // PreviewLayout may change hpos and vpos, so the caller has to read them after this call, not
    // before.
    const int cw = gtk_widget_get_allocated_width(st->area), ch = gtk_widget_get_allocated_height(st->area);
    const gdi::Rect page = PreviewPageSize(st->device->PaperWidth(), st->device->PaperHeight(), st->zoom);
    *h = PreviewLayout(page.right, cw, kBar, &st->hpos);
    *v = PreviewLayout(page.bottom, ch, kBar, &st->vpos);
}

// Must run after a change of zoom, window size or wheel position, since these alter the bar's page
// or value.
void UpdateBars(PreviewState* st) {
    PreviewAxis h, v;
    Axes(st, &h, &v);
    st->updating = true;
    for (auto [bar, axis, pos] : {std::tuple{st->hbar, h, st->hpos}, std::tuple{st->vbar, v, st->vpos}}) {
        GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bar));
        // The upper bound 101 with a page size of 78 lets GTK move the value up to 23, the same
        // last position that PreviewLayout allows. A page of 101 leaves no travel, and the bar is
        // greyed below.
        gtk_adjustment_configure(adj, pos, 0, 101, 1, std::max(1, axis.page), std::min(101, std::max(1, axis.page)));
        gtk_widget_set_sensitive(bar, axis.page < 101);
    }
    st->updating = false;
}

// Renders the whole visible area anew at each draw, off screen first.
gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* st = static_cast<PreviewState*>(data);
    const int cw = gtk_widget_get_allocated_width(widget), ch = gtk_widget_get_allocated_height(widget);
    if (cw <= 0 || ch <= 0) return FALSE;
    PreviewAxis h, v;
    Axes(st, &h, &v);
    const gdi::Rect page = PreviewPageSize(st->device->PaperWidth(), st->device->PaperHeight(), st->zoom);
    gdi::ImageDC off(cw, ch, 0x505050);
    // The target keeps the full page size and may reach outside the window, with negative edges
    // when scrolled. ComposePage needs it uncut to keep the scale; only the white sheet below is
    // trimmed to the window.
    const gdi::Rect target{h.start - h.offset, v.start - v.offset, h.start - h.offset + page.right,
                           v.start - v.offset + page.bottom};
    off.FillRect({std::max(0, target.left), std::max(0, target.top), std::min(cw, target.right),
                  std::min(ch, target.bottom)}, 0xFFFFFF);
    ComposePage(off, *st->device, *st->request->job, *st->settings, target, st->page, {0, 0});
    off.SetClip(std::nullopt);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cw, ch);
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < ch; ++y) {
        const uint8_t* src = off.Bits().data() + static_cast<size_t>(y) * off.Stride();
        auto* row = reinterpret_cast<uint32_t*>(dst + y * stride);
        // The source has three bytes a pixel, blue first; the cairo format wants a 32-bit word
        // with red in bits 16 to 23. Both strides are used because rows may be padded.
        for (int x = 0; x < cw; ++x, src += 3) row[x] = (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
    }
    cairo_surface_mark_dirty(s);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(s);
    return FALSE;
}

// Stores the bar's position, not pixels; the next Draw turns it into an offset through Axes.
void OnScroll(GtkRange* range, gpointer data) {
    auto* st = static_cast<PreviewState*>(data);
    if (st->updating) return;
    const int32_t pos = static_cast<int32_t>(gtk_range_get_value(range));
    (GTK_WIDGET(range) == st->hbar ? st->hpos : st->vpos) = pos;
    gtk_widget_queue_draw(st->area);
}

gboolean OnWheel(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* st = static_cast<PreviewState*>(data);
    if (e->direction == GDK_SCROLL_UP) st->vpos -= 3;
    else if (e->direction == GDK_SCROLL_DOWN) st->vpos += 3;
    else return FALSE;
    // This is the coarse limit. UpdateBars then narrows the position to the range of the current
    // page size, and to 0 when the page fits.
    st->vpos = std::clamp(st->vpos, 0, 100);
    UpdateBars(st);
    gtk_widget_queue_draw(st->area);
    return TRUE;
}

void OnSize(GtkWidget*, GdkRectangle*, gpointer data) { UpdateBars(static_cast<PreviewState*>(data)); }

// Handles the buttons that act inside the dialog. The bounds are tested again here, so page stays
// below the page count and zoom within 0 to 2.
void OnResponse(GtkDialog* d, int response, gpointer data) {
    auto* st = static_cast<PreviewState*>(data);
    const int32_t n = st->Pages();
    bool handled = true;
    switch (response) {
        case kNext: if (st->page < n - 1) ++st->page; break;
        case kPrev: if (st->page > 0) --st->page; break;
        case kZoomIn: if (st->zoom < 2) ++st->zoom; break;
        case kZoomOut: if (st->zoom > 0) --st->zoom; break;
        case 210: std::fill(st->selection.begin(), st->selection.end(), 1); break;
        case 3: std::fill(st->selection.begin(), st->selection.end(), 0); break;
        default: handled = false; break;
    }
    if (!handled) return;
    // Handlers connected after this one do not see the response, so paging or zooming does not
    // count as an answer to the dialog. OK, print, cancel and close return above and go on to
    // them.
    g_signal_stop_emission_by_name(d, "response");
    // The bars come first because a new zoom changes the scroll range; UpdateControls then queues
    // the redraw.
    UpdateBars(st);
    UpdateControls(st);
}

// Records the tick for the page on show, then refreshes the count and the two buttons that tick or
// clear all pages.
void OnCheck(GtkToggleButton* b, gpointer data) {
    auto* st = static_cast<PreviewState*>(data);
    if (st->updating) return;
    if (st->page < static_cast<int32_t>(st->selection.size()))
        st->selection[static_cast<size_t>(st->page)] = gtk_toggle_button_get_active(b) ? 1 : 0;
    UpdateControls(st);
}

// Creates the widgets for one of two layouts. The check box, the count and the tick-all and
// clear-all buttons exist only with route set, so UpdateControls touches them only then.
GtkWidget* Build(PreviewState* st) {
    GtkWidget* d = gtk_dialog_new();
    st->dialog = d;
    gtk_window_set_title(GTK_WINDOW(d), "印刷プレビュー");
    gtk_window_set_default_size(GTK_WINDOW(d), 780, 597);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(d));
    if (st->route) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        st->check = gtk_check_button_new_with_label("このページを印刷する");
        g_signal_connect(st->check, "toggled", G_CALLBACK(OnCheck), st);
        st->count = gtk_label_new("");
        gtk_box_pack_start(GTK_BOX(row), st->check, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), st->count, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 4);
    }
    GtkWidget* grid = gtk_grid_new();
    st->area = gtk_drawing_area_new();
    gtk_widget_set_hexpand(st->area, TRUE);
    gtk_widget_set_vexpand(st->area, TRUE);
    // A drawing area gets no wheel events unless it asks for them.
    gtk_widget_add_events(st->area, GDK_SCROLL_MASK);
    g_signal_connect(st->area, "draw", G_CALLBACK(Draw), st);
    g_signal_connect(st->area, "scroll-event", G_CALLBACK(OnWheel), st);
    g_signal_connect(st->area, "size-allocate", G_CALLBACK(OnSize), st);
    st->hbar = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, gtk_adjustment_new(0, 0, 101, 1, 10, 101));
    st->vbar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, gtk_adjustment_new(0, 0, 101, 1, 10, 101));
    g_signal_connect(st->hbar, "value-changed", G_CALLBACK(OnScroll), st);
    g_signal_connect(st->vbar, "value-changed", G_CALLBACK(OnScroll), st);
    gtk_grid_attach(GTK_GRID(grid), st->area, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), st->vbar, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), st->hbar, 0, 1, 1, 1);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 10);
    gtk_box_pack_start(GTK_BOX(content), grid, TRUE, TRUE, 0);
    if (st->route) {
        gtk_dialog_add_button(GTK_DIALOG(d), "OK", kRouteOk);
        gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", ui::IDCANCEL);
        st->next = gtk_dialog_add_button(GTK_DIALOG(d), "次頁(F)", kNext);
        st->prev = gtk_dialog_add_button(GTK_DIALOG(d), "前頁(B)", kPrev);
        st->zoomIn = gtk_dialog_add_button(GTK_DIALOG(d), "拡大(L)", kZoomIn);
        st->zoomOut = gtk_dialog_add_button(GTK_DIALOG(d), "縮小(S)", kZoomOut);
        st->all = gtk_dialog_add_button(GTK_DIALOG(d), "全てチェック", 210);
        st->none = gtk_dialog_add_button(GTK_DIALOG(d), "全て外す", 3);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(d), "印刷(P)", ui::IDOK);
        st->next = gtk_dialog_add_button(GTK_DIALOG(d), "次頁(F)", kNext);
        st->prev = gtk_dialog_add_button(GTK_DIALOG(d), "前頁(B)", kPrev);
        st->zoomIn = gtk_dialog_add_button(GTK_DIALOG(d), "拡大(L)", kZoomIn);
        st->zoomOut = gtk_dialog_add_button(GTK_DIALOG(d), "縮小(S)", kZoomOut);
        gtk_dialog_add_button(GTK_DIALOG(d), "閉じる(X)", ui::IDCANCEL);
    }
    g_signal_connect(d, "response", G_CALLBACK(OnResponse), st);
    const PreviewWindowState& p = *st->placement;
    // A stored maximized state wins over the stored rectangle. An empty rectangle leaves the
    // default size, and a smaller one is raised to 780 x 597.
    if (p.maximized) {
        gtk_window_maximize(GTK_WINDOW(d));
    } else if (!p.rect.Empty()) {
        gtk_window_move(GTK_WINDOW(d), p.rect.left, p.rect.top);
        gtk_window_set_default_size(GTK_WINDOW(d), std::max(780, p.rect.right - p.rect.left),
                                    std::max(597, p.rect.bottom - p.rect.top));
    }
    gtk_widget_show_all(content);
    UpdateControls(st);
    return d;
}

}  // namespace

// Fills the state, runs the dialog and translates its result. Only the route dialog changes the
// job, and only on its own OK.
int32_t RunPreviewDialog(const PageSetupRequest& request, CPrintDev& device, const PrintSettings& settings,
                         PreviewWindowState* placement) {
    PreviewState st;
    st.request = &request;
    st.device = &device;
    st.settings = &settings;
    st.placement = placement;
    st.route = request.title == u"ルート";
    for (int32_t i = 0; i < request.job->GetPageCount(); ++i)
        st.selection.push_back(request.job->IsPageSelected(i) ? 1 : 0);
    ui::ModalDialog dialog;
    dialog.id = st.route ? "print-route-preview" : "print-preview";
    dialog.owner = ui::WindowRef(gdi::Handles<GtkWindow, gdi::HandleKind::kWindow>::Lookup(request.owner));
    dialog.build = [&]() -> GtkWidget* { return Build(&st); };
    // The placement is read from the window while it still exists, whatever the result; the caller
    // decides whether to keep it.
    dialog.finish = [&](GtkWidget* d, int) {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(GTK_WINDOW(d), &x, &y);
        gtk_window_get_size(GTK_WINDOW(d), &w, &h);
        placement->maximized = gtk_window_is_maximized(GTK_WINDOW(d)) ? 1 : 0;
        placement->rect = {x, y, x + w, y + h};
    };
    const int result = ui::RunModalDialog(dialog);
    if (st.route) {
        if (result == kRouteOk)
            for (size_t i = 0; i < st.selection.size(); ++i)
                request.job->SetPageSelected(static_cast<int32_t>(i), st.selection[i] != 0);
        return result == kRouteOk ? kRouteOk : 2;
    }
    // Any end other than the print button counts as closed.
    return result == ui::IDOK ? 1 : 2;
}

}  // namespace vlnprint

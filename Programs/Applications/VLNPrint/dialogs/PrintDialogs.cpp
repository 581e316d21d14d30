// The GTK side of the print run: the page setup dialog with the job's options, the printer
// chooser, the printing progress dialog with its cancel button, message boxes and the
// application window lock.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "Programs/Applications/VLNPrint/MapPrint.h"
#include "Programs/Applications/VLNPrint/PrintObject.h"
#include "Programs/Applications/VLNPrint/dialogs/PreviewDlg.h"
#include "core/EnableAppWindows.h"
#include "platform/gdi/handles.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlnprint {

namespace {

// The response of the preview button. FinishPageSetup accepts it like OK, and PageSetup reports it
// as 2.
constexpr int kPreviewResponse = 226;
// The first created option control gets this id and the following ones count up in list order.
constexpr int kFirstControlId = 4649;

GtkWindow* OwnerWindow(uint32_t owner) {
    return gdi::Handles<GtkWindow, gdi::HandleKind::kWindow>::Lookup(owner);
}

std::string U8(std::u16string_view s) { return ::text::Utf16ToUtf8(s); }
// The settings and option captions are held in Shift_JIS while GTK takes UTF-8, so the text goes
// through UTF-16.
std::string U8Sjis(const std::string& s) { return ::text::Utf16ToUtf8(FromSjis(s)); }

// Pairs of menu label and the text it inserts. The strings are static, so menu items can hold
// plain pointers to them.
const char* const kSpecifierLabels[6][2] = {
    {"スケール %s", "%s"}, {"中心緯度経度 %c", "%c"}, {"地名 %l", "%l"},
    {"日付 %d", "%d"},     {"時間 %t", "%t"},         {"アクティブスポット %a", "%a"},
};

// The option area's growth by the title.
int OptionAreaHeight(const std::u16string& title, size_t count) {
    // Counts 17 pixels an option and corrects by title: three options give 53 for the map print,
    // 47 for ルート and 64 for a title not listed here.
    const int n = static_cast<int>(count) * 17;
    if (title == kMapPrintTitle || title == u"検索" || title == u"ブックマーク") return n + 2;
    if (title == u"ルート") return n - 4;
    return n + 13;
}

// What the widgets and callbacks of one page setup share. It lives on the stack of PageSetup, and
// the settings, selection and options it points to are the caller's.
struct PageSetupState {
    const PageSetupRequest* request = nullptr;
    PrintSettings* settings = nullptr;
    printing::PrinterSelection* selection = nullptr;
    OptionList* options = nullptr;
    std::vector<printing::Destination> destinations;
    GtkWidget* dialog = nullptr;
    GtkWidget* printerLabel = nullptr;
    GtkWidget* paper = nullptr;
    GtkWidget* source = nullptr;
    GtkWidget* portrait = nullptr;
    GtkWidget* landscape = nullptr;
    GtkWidget* margins[4] = {};
    GtkWidget* texts[6] = {};
    GtkWidget* picture = nullptr;
    GtkWidget* ok = nullptr;
    // Set by the button that opened the menu, because the items of all six menus share one
    // handler.
    GtkWidget* target = nullptr;  // the entry the specifier menu fills
    // Runs parallel to the options, one entry each in the same order, with null for a class name
    // that gets no widget. Lookups by index rely on this.
    std::vector<GtkWidget*> controls;

    // Finds the selected printer by name. The result points into destinations, so it holds only
    // while that list is unchanged; null means the selection names no listed printer.
    const printing::Destination* Destination() const {
        for (const auto& d : destinations)
            if (d.name == selection->destination) return &d;
        return nullptr;
    }
    int Index(const char* valueName) const {
        for (size_t i = 0; i < options->size(); ++i)
            if ((*options)[i].valueName == valueName) return static_cast<int>(i);
        return -1;
    }
    // Null for an option that is missing or has no widget, so callers test before use. It may be
    // called only once the controls of the whole list have been pushed.
    GtkWidget* Control(const char* valueName) const {
        const int i = Index(valueName);
        return i >= 0 ? controls[static_cast<size_t>(i)] : nullptr;
    }
};

// Refills the paper and source lists for the selected printer. It runs while the dialog is built
// and again after another printer is chosen, hence the clearing first. Without a known printer
// both lists stay empty.
void FillMedia(PageSetupState* st) {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(st->paper));
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(st->source));
    const printing::Destination* d = st->Destination();
    gtk_label_set_text(GTK_LABEL(st->printerLabel), d ? d->name.c_str() : "");
    if (!d) return;
    for (const auto& m : d->media)
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(st->paper), m.name.c_str(), printing::MediumDisplayName(m.name).c_str());
    // The entry's id is the medium's own name while the user reads the display name. When the
    // stored medium is not offered by this printer, the first entry is taken; the selection itself
    // changes only in FinishPageSetup.
    if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(st->paper), st->selection->medium.c_str()))
        gtk_combo_box_set_active(GTK_COMBO_BOX(st->paper), 0);
    for (const auto& s : d->sources) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(st->source), s.c_str(), s.c_str());
    if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(st->source), st->selection->source.c_str()))
        gtk_combo_box_set_active(GTK_COMBO_BOX(st->source), 0);
}

// The mode picture of the map print: one sheet, the same sheet with the map reduced, or the
// 3 x 3 grid of sheets.
gboolean DrawModePicture(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* st = static_cast<PageSetupState*>(data);
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_paint(cr);
    // A missing option or one that is not a toggle counts as off.
    auto checked = [&](const char* name) {
        GtkWidget* c = st->Control(name);
        return c && GTK_IS_TOGGLE_BUTTON(c) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c));
    };
    // Draws a white sheet with a 4 pixel inner margin, a checked pattern standing for the map, and
    // a black edge. A smaller cell makes the map look reduced.
    auto sheet = [&](double x, double y, double sw, double sh, double cell) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y, sw, sh);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.55, 0.75, 0.55);
        for (double yy = y + 4; yy < y + sh - 4; yy += cell)
            for (double xx = x + 4; xx < x + sw - 4; xx += cell)
                if (static_cast<int>((xx - x) / cell + (yy - y) / cell) % 2 == 0) {
                    // The last cell of a row or column is cut at the inner margin, so the pattern
                    // does not run over the edge.
                    cairo_rectangle(cr, xx, yy, std::min(cell, x + sw - 4 - xx), std::min(cell, y + sh - 4 - yy));
                    cairo_fill(cr);
                }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        // The half pixel puts the one pixel line on pixel centres, which keeps it sharp.
        cairo_rectangle(cr, x + 0.5, y + 0.5, sw - 1, sh - 1);
        cairo_stroke(cr);
    };
    if (checked("DecaPrint")) {
        // In the 160 x 140 picture a grid step is about 46.7 by 40, and the sheets are 2 pixels
        // smaller, which leaves the gaps between them.
        const double sw = (w - 20) / 3.0, sh = (h - 20) / 3.0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) sheet(10 + c * sw, 10 + r * sh, sw - 2, sh - 2, 12);
    } else {
        // One sheet 90 wide, centred: from 35 to 125 in a width of 160. Cells of 6 instead of 14
        // show the reduced map.
        sheet(w / 2.0 - 45, 10, 90, h - 20, checked("SqueezePrint") ? 6 : 14);
    }
    return FALSE;
}

// Keeps the options that depend on "DecaPrint" in step with it: its label and comment are usable
// only when it is on, and the choice of area only when it is off.
void UpdateModeControls(PageSetupState* st) {
    GtkWidget* deca = st->Control("DecaPrint");
    const bool on = deca && GTK_IS_TOGGLE_BUTTON(deca) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(deca));
    for (const char* n : {"DecaPrintLabel", "DecaPrintLabelComment"})
        if (GtkWidget* c = st->Control(n)) gtk_widget_set_sensitive(c, on);
    GtkWidget* a1 = st->Control("PrintArea1");
    GtkWidget* a2 = st->Control("PrintArea2");
    // Turning this on emits "toggled" and comes back through OnToggled. The nested call finds the
    // button already active and does not set it again, so the recursion ends.
    if (on && a1 && GTK_IS_TOGGLE_BUTTON(a1)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(a1), TRUE);
    if (a1) gtk_widget_set_sensitive(a1, !on);
    if (a2) gtk_widget_set_sensitive(a2, !on);
    if (st->picture) gtk_widget_queue_draw(st->picture);
}

// Copies the state of check boxes and radio buttons into the option list. Labels and group boxes
// carry no state, so their values stay as they were.
void ReadOptionValues(PageSetupState* st) {
    for (size_t i = 0; i < st->options->size(); ++i) {
        GtkWidget* c = st->controls[i];
        PrintOption& o = (*st->options)[i];
        if (c && GTK_IS_TOGGLE_BUTTON(c) && (o.className == "AUTOCHECKBOX" || o.className == "AUTORADIOBUTTON"))
            o.SetBool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c)));
    }
}

// Reads back the whole list instead of one option, because a click on a radio button also changes
// another button of its group.
void OnToggled(GtkToggleButton*, gpointer data) {
    auto* st = static_cast<PageSetupState*>(data);
    ReadOptionValues(st);
    if (st->request->title == kMapPrintTitle) UpdateModeControls(st);
}

// Appends the specifier at the end of the entry, wherever the cursor stands: "%d" followed by the
// time item becomes "%d%t".
void OnSpecifier(GtkMenuItem* item, gpointer data) {
    auto* st = static_cast<PageSetupState*>(data);
    const char* spec = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vln-specifier"));
    if (!st->target || !spec) return;
    std::string t = gtk_entry_get_text(GTK_ENTRY(st->target));
    t += spec;
    gtk_entry_set_text(GTK_ENTRY(st->target), t.c_str());
}

// Builds a menu for the clicked button. The entry belonging to the button was attached to it as
// object data in BuildPageSetup.
void OnSpecifierButton(GtkButton* button, gpointer data) {
    auto* st = static_cast<PageSetupState*>(data);
    st->target = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(button), "vln-entry"));
    GtkWidget* menu = gtk_menu_new();
    for (const auto& s : kSpecifierLabels) {
        GtkWidget* item = gtk_menu_item_new_with_label(s[0]);
        g_object_set_data(G_OBJECT(item), "vln-specifier", const_cast<char*>(s[1]));
        g_signal_connect(item, "activate", G_CALLBACK(OnSpecifier), st);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(button), nullptr);
    gtk_menu_popup_at_widget(GTK_MENU(menu), GTK_WIDGET(button), GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
}

// Lets the user pick another printer in a nested modal dialog, then resets the paper choices to
// that printer's defaults.
void OnPrinterButton(GtkButton*, gpointer data) {
    auto* st = static_cast<PageSetupState*>(data);
    std::string chosen;
    ui::ModalDialog chooser;
    chooser.id = "print-printer-chooser";
    chooser.owner = ui::WindowRef(GTK_WINDOW(st->dialog));
    GtkWidget* combo = nullptr;
    chooser.build = [&]() -> GtkWidget* {
        GtkWidget* d = gtk_dialog_new_with_buttons("プリンタの選択", GTK_WINDOW(st->dialog), GTK_DIALOG_MODAL,
                                                   "OK", ui::IDOK, "キャンセル", ui::IDCANCEL, nullptr);
        combo = gtk_combo_box_text_new();
        for (const auto& dest : st->destinations)
            gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), dest.name.c_str(), dest.name.c_str());
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), st->selection->destination.c_str());
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
        gtk_container_set_border_width(GTK_CONTAINER(area), 10);
        gtk_box_pack_start(GTK_BOX(area), gtk_label_new("プリンタ名:"), FALSE, FALSE, 4);
        gtk_box_pack_start(GTK_BOX(area), combo, FALSE, FALSE, 4);
        gtk_widget_show_all(area);
        return d;
    };
    // The combo is read here, while the dialog's widgets are still there; the name is copied into
    // chosen for use after the dialog has ended.
    chooser.finish = [&](GtkWidget*, int result) {
        if (result != ui::IDOK || !combo) return;
        if (const char* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo))) chosen = id;
    };
    ui::RunModalDialog(chooser);
    // Cancelling or picking the same printer leaves the paper and source lists untouched.
    if (chosen.empty() || chosen == st->selection->destination) return;
    for (const auto& dest : st->destinations)
        if (dest.name == chosen) {
            *st->selection = printing::DefaultSelection(dest);
            FillMedia(st);
        }
}

// The border is set on the child, so the space lies between the frame's line and its content.
GtkWidget* Frame(const char* title, GtkWidget* child) {
    GtkWidget* f = gtk_frame_new(title);
    gtk_container_set_border_width(GTK_CONTAINER(child), 6);
    gtk_container_add(GTK_CONTAINER(f), child);
    return f;
}

// Builds the dialog from the current settings, selection and options. The printer list must have
// been fetched before, since the paper lists are filled from it.
GtkWidget* BuildPageSetup(PageSetupState* st) {
    const PageSetupRequest& rq = *st->request;
    GtkWidget* d = gtk_dialog_new();
    st->dialog = d;
    gtk_window_set_title(GTK_WINDOW(d), U8(rq.title).c_str());
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
    gtk_container_set_border_width(GTK_CONTAINER(area), 8);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_box_pack_start(GTK_BOX(area), grid, FALSE, FALSE, 0);

    // Paper: printer, size, source.
    GtkWidget* paperGrid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(paperGrid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(paperGrid), 6);
    st->printerLabel = gtk_label_new("");
    st->paper = gtk_combo_box_text_new();
    st->source = gtk_combo_box_text_new();
    gtk_grid_attach(GTK_GRID(paperGrid), gtk_label_new("プリンタ:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(paperGrid), st->printerLabel, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(paperGrid), gtk_label_new("サイズ(Z):"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(paperGrid), st->paper, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(paperGrid), gtk_label_new("給紙方法(S):"), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(paperGrid), st->source, 1, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), Frame("用紙", paperGrid), 0, 0, 2, 1);
    // Needs the label and both combo boxes created above.
    FillMedia(st);

    // Orientation and margins.
    GtkWidget* orient = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    st->portrait = gtk_radio_button_new_with_label(nullptr, "縦(O)");
    st->landscape = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(st->portrait), "横(A)");
    gtk_box_pack_start(GTK_BOX(orient), st->portrait, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(orient), st->landscape, FALSE, FALSE, 0);
    // Orientation 2 is landscape; any other value, such as an unset -1, shows portrait.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(st->selection->orientation == 2 ? st->landscape : st->portrait), TRUE);
    gtk_grid_attach(GTK_GRID(grid), Frame("印刷の向き", orient), 0, 1, 1, 1);
    GtkWidget* marginGrid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(marginGrid), 4);
    const char* marginLabels[4] = {"左(L):", "上(T):", "右(R):", "下(B):"};
    for (int i = 0; i < 4; ++i) {
        st->margins[i] = gtk_entry_new();
        gtk_entry_set_width_chars(GTK_ENTRY(st->margins[i]), 6);
        gtk_entry_set_text(GTK_ENTRY(st->margins[i]), MarginText(st->settings->margins[static_cast<size_t>(i)]).c_str());
        // The index order left, top, right, bottom gives two rows of two. Index 2, right, has its
        // label in column 0 and its entry in column 1 of the second row.
        gtk_grid_attach(GTK_GRID(marginGrid), gtk_label_new(marginLabels[i]), (i % 2) * 2, i / 2, 1, 1);
        gtk_grid_attach(GTK_GRID(marginGrid), st->margins[i], (i % 2) * 2 + 1, i / 2, 1, 1);
    }
    gtk_grid_attach(GTK_GRID(grid), Frame("余白 (ミリ)", marginGrid), 1, 1, 1, 1);

    // Header and footer texts with their specifier menus.
    GtkWidget* textGrid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(textGrid), 2);
    gtk_grid_set_row_spacing(GTK_GRID(textGrid), 4);
    gtk_grid_attach(GTK_GRID(textGrid), gtk_label_new("ヘッダー"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(textGrid), gtk_label_new("フッター"), 0, 1, 1, 1);
    for (int i = 0; i < 6; ++i) {
        st->texts[i] = gtk_entry_new();
        // A character takes at most two bytes in Shift_JIS, so 64 characters fit the 128 bytes
        // that FinishPageSetup cuts to.
        gtk_entry_set_max_length(GTK_ENTRY(st->texts[i]), 64);
        gtk_entry_set_width_chars(GTK_ENTRY(st->texts[i]), 10);
        gtk_entry_set_text(GTK_ENTRY(st->texts[i]), U8Sjis(st->settings->texts[static_cast<size_t>(i)]).c_str());
        GtkWidget* button = gtk_button_new_with_label("▼");
        g_object_set_data(G_OBJECT(button), "vln-entry", st->texts[i]);
        g_signal_connect(button, "clicked", G_CALLBACK(OnSpecifierButton), st);
        // Texts 0 to 2 are the header row and 3 to 5 the footer row, each entry followed by its
        // button. Text 4 lands in column 3 of row 1, its button in column 4.
        gtk_grid_attach(GTK_GRID(textGrid), st->texts[i], 1 + (i % 3) * 2, i / 3, 1, 1);
        gtk_grid_attach(GTK_GRID(textGrid), button, 2 + (i % 3) * 2, i / 3, 1, 1);
        if (!rq.editable) {
            gtk_widget_set_sensitive(st->texts[i], FALSE);
            gtk_widget_set_sensitive(button, FALSE);
        }
    }
    gtk_grid_attach(GTK_GRID(grid), Frame("ヘッダーとフッター", textGrid), 0, 2, 2, 1);

    // The job's options, each at its rectangle of the option area.
    if (!st->options->empty()) {
        // When the job asks for it, the area choice goes back to "PrintArea1". This is done on the
        // option values before any widget exists, so the buttons start from the new state.
        if (rq.job && rq.job->GetAreaReset() &&
            (rq.title == kMapPrintTitle || rq.title == u"検索" || rq.title == u"ブックマーク")) {
            const int a1 = st->Index("PrintArea1"), a2 = st->Index("PrintArea2");
            if (a1 >= 0) (*st->options)[static_cast<size_t>(a1)].SetBool(true);
            if (a2 >= 0) (*st->options)[static_cast<size_t>(a2)].SetBool(false);
        }
        // The third option of ルート shows the page count, for example 3/12. A count of -1 leaves the
        // caption as it came, and the size test guards the access to index 2.
        if (rq.title == u"ルート" && rq.job && rq.job->GetSelectedPageCount() != -1 && st->options->size() > 2) {
            char caption[64];
            std::snprintf(caption, sizeof caption, "%d/%d", rq.job->GetSelectedPageCount(), rq.job->GetPageCount());
            (*st->options)[2].caption = ToSjis(u"印刷ページ数：" + ::text::Utf8ToUtf16(caption), kMaxOptionTextBytes);
        }
        GtkWidget* fixed = gtk_fixed_new();
        gtk_widget_set_size_request(fixed, 420, OptionAreaHeight(rq.title, st->options->size()) + 20);
        GSList* group = nullptr;
        int id = kFirstControlId;
        for (PrintOption& o : *st->options) {
            const std::string caption = U8Sjis(o.caption);
            GtkWidget* c = nullptr;
            if (o.className == "AUTOCHECKBOX") {
                c = gtk_check_button_new_with_label(caption.c_str());
            } else if (o.className == "AUTORADIOBUTTON") {
                // These two names start a new radio group; other radio buttons join the group of
                // the one before. Without the reset the area and mode choices would exclude each
                // other.
                if (o.valueName == "PrintArea1" || o.valueName == "NormalPrint") group = nullptr;
                c = gtk_radio_button_new_with_label(group, caption.c_str());
                group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(c));
            } else if (o.className == "GROUPBOX") {
                c = gtk_frame_new(caption.c_str());
            } else if (o.className == "STATIC") {
                c = gtk_label_new(caption.c_str());
                gtk_label_set_xalign(GTK_LABEL(c), 0.0f);
            }
            // Pushed even when null, to keep the controls aligned with the options.
            st->controls.push_back(c);
            if (!c) continue;
            o.controlId = id++;
            o.control = c;
            // At least 1 is asked for, because GTK reads -1 as the natural size. The 10 pixels
            // added to the position below are the inset that the extra 20 of the area's size
            // allows for.
            gtk_widget_set_size_request(c, std::max(1, o.rect.right - o.rect.left), std::max(1, o.rect.bottom - o.rect.top));
            gtk_fixed_put(GTK_FIXED(fixed), c, o.rect.left + 10, o.rect.top + 10);
        }
        for (size_t i = 0; i < st->options->size(); ++i) {
            GtkWidget* c = st->controls[i];
            if (c && GTK_IS_TOGGLE_BUTTON(c)) {
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), (*st->options)[i].BoolValue());
                g_signal_connect(c, "toggled", G_CALLBACK(OnToggled), st);
            }
        }
        if (rq.title == kMapPrintTitle) {
            st->picture = gtk_drawing_area_new();
            gtk_widget_set_size_request(st->picture, 160, 140);
            g_signal_connect(st->picture, "draw", G_CALLBACK(DrawModePicture), st);
            gtk_fixed_put(GTK_FIXED(fixed), st->picture, 238 + 10, 40 + 10);
            // Sets the dependent options for the starting state, before the user has toggled
            // anything.
            UpdateModeControls(st);
        }
        gtk_grid_attach(GTK_GRID(grid), fixed, 0, 3, 2, 1);
    }

    // Buttons: preview, OK, cancel, printer.
    gtk_dialog_add_button(GTK_DIALOG(d), rq.title == u"ルート" ? "印刷ページ指定" : "ﾌﾟﾚﾋﾞｭｰ(V)...", kPreviewResponse);
    st->ok = gtk_dialog_add_button(GTK_DIALOG(d), "_OK", ui::IDOK);
    gtk_dialog_set_default_response(GTK_DIALOG(d), ui::IDOK);
    gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", ui::IDCANCEL);
    GtkWidget* printer = gtk_button_new_with_label("ﾌﾟﾘﾝﾀの設定(P)...");
    g_signal_connect(printer, "clicked", G_CALLBACK(OnPrinterButton), st);
    // The button goes into the dialog's button row, but it is meant to open the chooser, not to
    // answer the dialog.
    gtk_dialog_add_action_widget(GTK_DIALOG(d), printer, 1026);
    // GtkDialog connects the click of an action widget to a response, with the dialog as data.
    // Matching on that data removes this handler and keeps OnPrinterButton, which was connected
    // with st; otherwise a click would also emit response 1026.
    g_signal_handlers_disconnect_matched(printer, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, d);
    // With no page picked there is nothing to print, so OK is off until pages are chosen through
    // the other button.
    if (rq.title == u"ルート" && rq.job && rq.job->GetSelectedPageCount() == 0)
        gtk_widget_set_sensitive(st->ok, FALSE);
    gtk_widget_show_all(area);
    gtk_widget_grab_focus(st->paper);
    return d;
}

// Copies the widgets into the caller's settings, selection and options. The preview needs the same
// values as printing, so both responses store them; a cancel stores nothing here.
void FinishPageSetup(PageSetupState* st, int result) {
    if (result != ui::IDOK && result != kPreviewResponse) return;
    // An empty list has no active id, and the earlier medium or source is kept.
    if (const char* m = gtk_combo_box_get_active_id(GTK_COMBO_BOX(st->paper))) st->selection->medium = m;
    if (const char* s = gtk_combo_box_get_active_id(GTK_COMBO_BOX(st->source))) st->selection->source = s;
    st->selection->orientation = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(st->landscape)) ? 2 : 1;
    for (int i = 0; i < 4; ++i) {
        int32_t m = 0;
        // A margin that does not parse keeps its earlier value, without a message.
        if (ParseMarginText(gtk_entry_get_text(GTK_ENTRY(st->margins[i])), &m)) st->settings->margins[static_cast<size_t>(i)] = m;
    }
    // Entries that could not be edited are not read back, so their stored texts are not cut or
    // converted again.
    if (st->request->editable)
        for (int i = 0; i < 6; ++i)
            st->settings->texts[static_cast<size_t>(i)] =
                ToSjis(::text::Utf8ToUtf16(gtk_entry_get_text(GTK_ENTRY(st->texts[i]))), kMaxHeaderBytes);
    ReadOptionValues(st);
}

// The GTK implementation of the print run's user interface. The progress members work as a
// session: ProgressStart creates the window, ProgressPage and Cancelled serve its events, and
// ProgressEnd must follow to release it.
class GtkPrintUI : public IPrintUI {
public:
    int32_t PageSetup(const PageSetupRequest& request, PrintSettings* settings,
                      printing::PrinterSelection* selection, OptionList* options) override {
        // The state outlasts the modal run, so the lambdas and signal handlers can refer to it.
        PageSetupState st;
        st.request = &request;
        st.settings = settings;
        st.selection = selection;
        st.options = options;
        ui::ModalDialog dialog;
        dialog.id = "print-page-setup";
        dialog.owner = ui::WindowRef(OwnerWindow(request.owner));
        dialog.build = [&]() -> GtkWidget* {
            // Fetched before BuildPageSetup, whose FillMedia looks up the selected printer in this
            // list.
            st.destinations = printing::ListDestinations();
            return BuildPageSetup(&st);
        };
        dialog.finish = [&](GtkWidget*, int result) { FinishPageSetup(&st, result); };
        const int result = ui::RunModalDialog(dialog);
        // The option list lives on after the dialog, and these widget pointers must not. The
        // control ids stay.
        for (PrintOption& o : *options) o.control = nullptr;
        if (result == ui::IDOK) return 0;
        if (result == kPreviewResponse) return 2;
        if (result == ui::IDCANCEL) return 1;
        // Any other end of the dialog is reported as a failure.
        return -2;
    }

    int32_t Preview(const PageSetupRequest& request, CPrintDev& device, const PrintSettings& settings,
                    PreviewWindowState* placement) override {
        return RunPreviewDialog(request, device, settings, placement);
    }

    void Message(std::u16string_view text, std::u16string_view caption, int32_t style) override {
        ui::MessageBox(ui::WindowRef(OwnerWindow(owner_)), text, caption, static_cast<uint32_t>(style));
    }

    void ProgressStart(std::u16string_view title, std::u16string_view printer) override {
        // A cancel from an earlier job must not stop this one.
        cancelled_ = false;
        // Without a display window_ and progress_ stay null, so the other progress calls do
        // nothing and Cancelled answers false.
        if (!ui::HasDisplay()) return;
        window_ = gtk_dialog_new();
        // This reference is the class's own; ProgressEnd drops it after destroying the window.
        g_object_ref_sink(window_);
        gtk_window_set_title(GTK_WINDOW(window_), "印刷中...");
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
        GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(window_));
        gtk_box_set_spacing(GTK_BOX(box), 6);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new("印刷中"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new(U8(title).c_str()), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new("を"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new(U8(printer).c_str()), FALSE, FALSE, 0);
        progress_ = gtk_label_new("");
        gtk_box_pack_start(GTK_BOX(box), progress_, FALSE, FALSE, 0);
        GtkWidget* cancel = gtk_button_new_with_label("ｷｬﾝｾﾙ");
        g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                             auto* me = static_cast<GtkPrintUI*>(self);
                             // The click arrives while Pump serves events. It only sets the flag
                             // and hides the window; destroying it is left to ProgressEnd, and the
                             // page loop learns of it from Cancelled.
                             me->cancelled_ = true;
                             if (me->window_) gtk_widget_hide(me->window_);
                         }), this);
        gtk_box_pack_start(GTK_BOX(box), cancel, FALSE, FALSE, 0);
        gtk_widget_show_all(window_);
        // The window gets drawn only when events are served, so this is done before the printing
        // goes on.
        Pump();
    }

    // Shows the numbers as passed in. The events are served at once, so the new text can appear
    // before the page's work begins.
    void ProgressPage(int32_t page, int32_t count) override {
        if (!progress_) return;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d / %d ページ出力中", page, count);
        gtk_label_set_text(GTK_LABEL(progress_), buf);
        Pump();
    }

    bool Cancelled() override {
        // Events are served first, so a click still waiting in the queue counts in this answer.
        Pump();
        return cancelled_;
    }

    void ProgressEnd() override {
        if (window_) {
            gtk_widget_destroy(window_);
            g_object_unref(window_);
        }
        // Cleared so that a later ProgressPage or Pump does nothing until the next ProgressStart.
        window_ = progress_ = nullptr;
    }

    void SetOwner(uint32_t owner) { owner_ = owner; }

private:
    // Serves waiting events without blocking. The limit of 1000 keeps a steady stream of events
    // from holding up the printing.
    void Pump() {
        if (!window_) return;
        for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    }
    GtkWidget* window_ = nullptr;
    GtkWidget* progress_ = nullptr;
    bool cancelled_ = false;
    uint32_t owner_ = 0;
};

}  // namespace

std::unique_ptr<IPrintUI> MakeGtkPrintUI() { return std::make_unique<GtkPrintUI>(); }

// The rectangle of the primary monitor in desktop coordinates, or an empty one when there is no
// display or monitor. A 1280 x 1024 monitor at 1920, 0 gives right 3200 and bottom 1024.
gdi::Rect DesktopRect() {
    if (!ui::HasDisplay()) return {0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {0, 0, 0, 0};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // GDK may know no primary monitor; the first one is taken then.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {0, 0, 0, 0};
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// Runs fn with the lock held for its whole duration. The lock is released when this function is
// left, also by an exception. Without a display fn runs with no lock.
void WithAppWindowsLocked(uint32_t owner, const std::function<void()>& fn) {
    std::unique_ptr<core::CEnableAppWindows2> lock;
    if (ui::HasDisplay()) lock = std::make_unique<core::CEnableAppWindows2>(OwnerWindow(owner));
    fn();
}

}  // namespace vlnprint

/*
 * Gives wizard pages their widget life cycle and the helpers they are built with. Create makes the
 * box, lets the derived page fill it through Build and leaves it hidden; Show reveals it and then
 * calls OnShow. Controls are found by their id written as the widget name, so NameControl and
 * FindControl must agree on that form. Button actions are heap-allocated PageClick objects owned
 * by their signal connections. Those actions often capture the page, so the widget must not
 * outlive it.
 */
#include <gtk/gtk.h>

#include <string>

#include "Programs/Components/VLNImport/pages/WizardPage.h"

#include "Programs/Components/VLNImport/ImportIds.h"
#include "platform/text/codepage.h"

namespace vlnimport {

CWizardPage::~CWizardPage() { DestroyWidget(); }

GtkWidget* CWizardPage::Create(GtkWidget* parent, loop::WindowId main) {
    // A second call replaces the earlier widget instead of leaking it.
    DestroyWidget();
    main_ = main;
    widget_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    // Takes a reference of the page's own, so widget_ stays valid even after a parent lets go of
    // it.
    g_object_ref_sink(widget_);
    gtk_container_set_border_width(GTK_CONTAINER(widget_), 12);
    // widget_ is already set here, so Build can look up controls through widget().
    Build(widget_);
    // The children are made visible and then the page alone is hidden. The flag set last keeps a
    // later gtk_widget_show_all on the dialog from revealing all pages at once.
    gtk_widget_show_all(widget_);
    gtk_widget_hide(widget_);
    gtk_widget_set_no_show_all(widget_, TRUE);
    if (parent) {
        if (GTK_IS_BOX(parent)) {
            gtk_box_pack_start(GTK_BOX(parent), widget_, TRUE, TRUE, 0);
        } else {
            gtk_container_add(GTK_CONTAINER(parent), widget_);
        }
    }
    return widget_;
}

void CWizardPage::Show() {
    if (!widget_) return;
    gtk_widget_show(widget_);
    OnShow();
}

void CWizardPage::Hide() {
    if (widget_) gtk_widget_hide(widget_);
}

void CWizardPage::DestroyWidget() {
    if (!widget_) return;
    GtkWidget* widget = widget_;
    // Cleared before the teardown, so handlers that run during it find no widget and a nested call
    // returns at once.
    widget_ = nullptr;
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
    gtk_widget_destroy(widget);
    // Gives back the reference taken in Create; until here it kept the widget alive after its
    // removal from the parent.
    g_object_unref(widget);
}

void CWizardPage::Post(uint32_t msg, uintptr_t wparam) const { loop::Post(main_, msg, wparam, 0); }

// The row packs from its end, so the button made first stands outermost: back, forward, cancel in
// reading order.
GtkWidget* CWizardPage::AddWizardButtons(GtkWidget* page, const char* next,
                                         std::function<void()> onNext,
                                         std::function<void()> onBack, int nextId) {
    GtkWidget* buttons = ButtonRow(page);
    PageButton(buttons, static_cast<int>(kIdCancel), "キャンセル",
               [this] { Post(kCommandMessage, kIdCancel); });
    GtkWidget* forward = PageButton(buttons, nextId, next, std::move(onNext));
    gtk_widget_set_sensitive(forward, FALSE);
    if (!onBack) onBack = [this] { Post(kPreviousPageMessage); };
    PageButton(buttons, kIdBack, "戻る", std::move(onBack));
    return forward;
}

namespace {

// Searches depth first, starting with the widget itself, and stops at the first match.
GtkWidget* Find(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) {
        found = Find(static_cast<GtkWidget*>(c->data), name);
    }
    // Frees the list alone; the widgets still belong to their container.
    g_list_free(children);
    return found;
}

}  // namespace

GtkWidget* FindControl(GtkWidget* root, int id) {
    if (!root) return nullptr;
    return Find(root, std::to_string(id).c_str());
}

GtkWidget* PageLabel(GtkWidget* box, int id, std::u16string_view text) {
    GtkWidget* label = NameControl(gtk_label_new(text::Utf16ToUtf8(text).c_str()), id);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // A wrapping label asks for no more width than this, so the page keeps the dialog's size.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    return label;
}

// The id must name a label. A missing control is passed over silently.
void SetControlText(GtkWidget* root, int id, std::u16string_view text) {
    if (GtkWidget* w = FindControl(root, id)) {
        gtk_label_set_text(GTK_LABEL(w), text::Utf16ToUtf8(text).c_str());
    }
}

void EnableControl(GtkWidget* root, int id, bool on) {
    if (GtkWidget* w = FindControl(root, id)) gtk_widget_set_sensitive(w, on);
}

GtkWindow* OwnerOf(GtkWidget* widget) {
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    // GTK answers the topmost ancestor even if it is no window, as with a page not yet placed in a
    // dialog, hence the type check.
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void OnPageClicked(GtkButton*, gpointer data) { (*static_cast<PageClick*>(data))(); }
void FreePageClick(void* data, GClosure*) { delete static_cast<PageClick*>(data); }

GtkWidget* PageButton(GtkWidget* box, int id, const char* text, PageClick click, bool pack_end) {
    GtkWidget* button = NameControl(gtk_button_new_with_mnemonic(text), id);
    // The click is moved to the heap because it must live as long as the connection, which frees
    // it through FreePageClick when the button goes.
    g_signal_connect_data(button, "clicked", G_CALLBACK(OnPageClicked),
                          new PageClick(std::move(click)), FreePageClick, GConnectFlags(0));
    if (pack_end) {
        gtk_box_pack_end(GTK_BOX(box), button, FALSE, FALSE, 0);
    } else {
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    }
    return button;
}

GtkWidget* ButtonRow(GtkWidget* page) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // Packed from the end, so the row stays at the bottom even when content is added to the page
    // later.
    gtk_box_pack_end(GTK_BOX(page), row, FALSE, FALSE, 0);
    return row;
}

GtkWidget* Scrolled(GtkWidget* child) {
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    // A child that scrolls natively, such as a tree view, becomes the direct child here;
    // CImportDlg4::ShowEnd depends on that to find the frame.
    gtk_container_add(GTK_CONTAINER(scroll), child);
    return scroll;
}

GtkWidget* NameControl(GtkWidget* widget, int id) {
    gtk_widget_set_name(widget, std::to_string(id).c_str());
    return widget;
}

}  // namespace vlnimport

#include <gtk/gtk.h>

#include <string>

#include "Programs/Components/VLNImport/pages/WizardPage.h"

namespace vlnimport {

CWizardPage::~CWizardPage() { DestroyWidget(); }

GtkWidget* CWizardPage::Create(GtkWidget* parent, loop::WindowId main) {
    DestroyWidget();
    main_ = main;
    widget_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    g_object_ref_sink(widget_);
    gtk_container_set_border_width(GTK_CONTAINER(widget_), 12);
    Build(widget_);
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
    if (widget_) gtk_widget_show(widget_);
}

void CWizardPage::Hide() {
    if (widget_) gtk_widget_hide(widget_);
}

void CWizardPage::DestroyWidget() {
    if (!widget_) return;
    GtkWidget* widget = widget_;
    widget_ = nullptr;
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}

void CWizardPage::Post(uint32_t msg, uintptr_t wparam) const { loop::Post(main_, msg, wparam, 0); }

namespace {

GtkWidget* Find(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) {
        found = Find(static_cast<GtkWidget*>(c->data), name);
    }
    g_list_free(children);
    return found;
}

}  // namespace

GtkWidget* FindControl(GtkWidget* root, int id) {
    if (!root) return nullptr;
    return Find(root, std::to_string(id).c_str());
}

GtkWidget* NameControl(GtkWidget* widget, int id) {
    gtk_widget_set_name(widget, std::to_string(id).c_str());
    return widget;
}

}  // namespace vlnimport

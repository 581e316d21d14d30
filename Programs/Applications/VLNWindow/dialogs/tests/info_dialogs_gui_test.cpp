// The logo dialog on a display: its buttons follow the logo shown.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/dialogs/InfoDialogs.h"
#include "Programs/Applications/VLNWindow/dialogs/tests/dialog_fixtures.h"
#include "platform/ui/backend.h"

namespace {

// Finds the button labelled label below widget.
GtkWidget* FindButton(GtkWidget* widget, const char* label) {
    if (GTK_IS_BUTTON(widget)) {
        const char* l = gtk_button_get_label(GTK_BUTTON(widget));
        if (l && std::string(l) == label) return widget;
    }
    // A button is a container too, so one whose label does not match falls through to here and its
    // children are searched as well.
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    // Depth first, ending at the first match. The list is a copy owned by this call and is freed
    // on a hit or a miss alike; the widgets in it are not.
    for (GList* c = children; c && !found; c = c->next) {
        found = FindButton(GTK_WIDGET(c->data), label);
    }
    g_list_free(children);
    return found;
}

TEST(LogoInfoDialogGui, ButtonsFollowTheLogo) {
    // Set before gtk_init, which is when GTK decides whether to load the accessibility bridge.
    setenv("NO_AT_BRIDGE", "1", 1);
    gtk_init(nullptr, nullptr);
    ui::SetBackend(ui::CreateGtkBackend());

    vlnwindow::CLogoInfoDlg dlg;
    for (const char16_t* n : {u"A", u"B"}) {
        dlg.AddLogo(vlnwindow::LogoRecordFromItem(
            dialogtest::NewItem(
                {{u"Name", dialogtest::Text(n)}, {u"Image", com::Variant(int32_t{5})}})
                .Get()));
    }
    int drawn = 0;
    dlg.SetImageSource([&drawn](int32_t handle, vlnwindow::LogoPixels* out) {
        EXPECT_EQ(handle, 5);
        ++drawn;
        *out = vlnwindow::LogoPixels{10, 5, std::vector<uint32_t>(50, 0x123456)};
        return true;
    });
    // Each default is the opposite of what the checks after Show expect, so a callback that never
    // gets as far as the buttons fails the test.
    struct Seen {
        bool prevAtStart = true, nextAtStart = false, prevAtEnd = false, nextAtEnd = true;
        size_t end = 0;
    } seen;
    // The timeout callback has to convert to a plain function pointer and so captures nothing; it
    // reaches the test's locals through this.
    struct Ctx {
        vlnwindow::CLogoInfoDlg* dlg;
        Seen* seen;
        int* drawn;
        // Counts the ticks with the dialog up but nothing drawn. At 50 ms each the 100th goes on
        // regardless, after about 5 seconds, and the check on drawn reports the missing picture.
        int ticks = 0;
    } ctx{&dlg, &seen, &drawn};
    g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
            auto* c = static_cast<Ctx*>(data);
            GtkWindow* dialog = nullptr;
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next) {
                const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
                if (t && std::string(t) == "ロゴマーク情報") dialog = GTK_WINDOW(l->data);
            }
            g_list_free(all);
            if (!dialog) return G_SOURCE_CONTINUE;
            // Waits (a bounded number of ticks) for the picture to be drawn.
            if (*c->drawn == 0 && ++c->ticks < 100) return G_SOURCE_CONTINUE;
            GtkWidget* prev = FindButton(GTK_WIDGET(dialog), "前を表示");
            GtkWidget* next = FindButton(GTK_WIDGET(dialog), "次を表示");
            c->seen->prevAtStart = gtk_widget_get_sensitive(prev);
            c->seen->nextAtStart = gtk_widget_get_sensitive(next);
            // Runs the click handlers before it returns, so the states read next already belong to
            // logo 2.
            gtk_button_clicked(GTK_BUTTON(next));
            c->seen->prevAtEnd = gtk_widget_get_sensitive(prev);
            c->seen->nextAtEnd = gtk_widget_get_sensitive(next);
            c->seen->end = c->dlg->Current();
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
            // One pass is enough: the response ends the modal loop, and ctx lives on the test's
            // stack.
            return G_SOURCE_REMOVE;
        },
        &ctx);
    // Blocks until the callback sends its response, so the timeout has to be installed first.
    EXPECT_EQ(dlg.Show(ui::WindowRef()), ui::IDCANCEL);
    EXPECT_FALSE(seen.prevAtStart);
    EXPECT_TRUE(seen.nextAtStart);
    EXPECT_TRUE(seen.prevAtEnd);
    EXPECT_FALSE(seen.nextAtEnd);
    EXPECT_EQ(seen.end, 2u);
    EXPECT_GT(drawn, 0);
    ui::SetBackend(nullptr);
}

}  // namespace

// The application window lock on real GTK windows, on the test process's own X server.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/testing/gtk_session.h"
#include "platform/winlock/winlock.h"

namespace {

// Counts the warnings and critical messages of GLib and GTK (misused objects, signals).
int g_complaints = 0;

void CountComplaint(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    ++g_complaints;
    ADD_FAILURE() << "GLib or GTK complained: " << message;
}

class WindowLock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ui_test::PrepareGtk();
        if (!gtk_init_check(nullptr, nullptr)) {
            setup_error_ = "GTK cannot open the test display";
            return;
        }
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        for (const char* domain : {"GLib", "GLib-GObject", "Gtk", "Gdk"}) {
            g_log_set_handler(domain, levels, CountComplaint, nullptr);
        }
    }

    void SetUp() override {
        if (!setup_error_.empty()) FAIL() << setup_error_;
        g_complaints = 0;
    }
    void TearDown() override {
        for (GtkWidget* w : windows_) gtk_widget_destroy(w);
        windows_.clear();
        Pump();
        EXPECT_EQ(g_complaints, 0);
    }

    // A top-level window that the test destroys at its end (unless the test did).
    GtkWindow* Make(const char* title, bool shown, GtkWindow* transient_for = nullptr) {
        GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (title != nullptr) gtk_window_set_title(GTK_WINDOW(w), title);
        gtk_window_set_default_size(GTK_WINDOW(w), 120, 80);
        if (transient_for != nullptr) gtk_window_set_transient_for(GTK_WINDOW(w), transient_for);
        if (shown) gtk_widget_show(w);
        windows_.push_back(w);
        return GTK_WINDOW(w);
    }
    void Destroy(GtkWindow* window) {
        std::erase(windows_, GTK_WIDGET(window));
        gtk_widget_destroy(GTK_WIDGET(window));
    }

    static bool Sensitive(GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)); }

    static void Pump() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // Serves the display until done() holds; false when it did not within the hang guard.
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static inline std::string setup_error_;
    std::vector<GtkWidget*> windows_;
};

TEST_F(WindowLock, LocksShownTitledWindowsOwnerFirstAndRestoresOnlyWhatItChanged) {
    GtkWindow* main = Make("Norvik Veloranet", true);
    GtkWindow* tool = Make("Tool", true, main);
    GtkWindow* hidden = Make("Hidden", false);
    GtkWindow* disabled = Make("Disabled", true);
    gtk_widget_set_sensitive(GTK_WIDGET(disabled), FALSE);
    GtkWindow* untitled = Make(nullptr, true);
    GtkWindow* under_untitled = Make("Under untitled", true, untitled);
    GtkWindow* hidden_owner = Make("Hidden owner", false);
    GtkWindow* under_hidden = Make("Under hidden", true, hidden_owner);

    auto lock = std::make_unique<winlock::AppWindowLock>(main);
    EXPECT_EQ(lock->LockedCount(), 3u);  // main, tool, disabled
    EXPECT_FALSE(Sensitive(main));
    EXPECT_FALSE(Sensitive(tool));
    EXPECT_FALSE(Sensitive(disabled));
    // Hidden and untitled windows are not locked, nor searched for windows of their own.
    EXPECT_TRUE(Sensitive(hidden));
    EXPECT_TRUE(Sensitive(untitled));
    EXPECT_TRUE(Sensitive(under_untitled));
    EXPECT_TRUE(Sensitive(hidden_owner));
    EXPECT_TRUE(Sensitive(under_hidden));

    // The dialog, made after the lock, stays usable and is kept above the parent.
    GtkWindow* dialog = Make("Cache maintenance", false);
    lock->SetDialog(dialog);
    gtk_widget_show(GTK_WIDGET(dialog));
    EXPECT_EQ(lock->GetDialog(), dialog);
    EXPECT_TRUE(Sensitive(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), main);

    // A window made while the lock lives is none of its business.
    GtkWindow* later = Make("Later", true);
    gtk_widget_set_sensitive(GTK_WIDGET(later), FALSE);

    lock.reset();
    EXPECT_TRUE(Sensitive(main));
    EXPECT_TRUE(Sensitive(tool));
    EXPECT_FALSE(Sensitive(disabled)) << "it was insensitive before the lock";
    EXPECT_FALSE(Sensitive(later));
    EXPECT_TRUE(Sensitive(dialog));
    EXPECT_TRUE(Sensitive(untitled));
}

TEST_F(WindowLock, ADialogThatExistsAlreadyIsLeftOutAndALockWithoutParentUsesTheFirstWindow) {
    GtkWindow* main = Make("Main", true);
    GtkWindow* dialog = Make("Progress", true);
    {
        winlock::AppWindowLock lock(nullptr, dialog);
        EXPECT_EQ(lock.LockedCount(), 1u);
        EXPECT_FALSE(Sensitive(main));
        EXPECT_TRUE(Sensitive(dialog));
        EXPECT_EQ(gtk_window_get_transient_for(dialog), main);
    }
    EXPECT_TRUE(Sensitive(main));
}

TEST_F(WindowLock, WindowsDestroyedWhileLockedAreSkipped) {
    GtkWindow* main = Make("Main", true);
    GtkWindow* tool = Make("Tool", true, main);
    GtkWindow* kept = Make("Kept alive", true);
    GtkWindow* other = Make("Other", true);
    auto lock = std::make_unique<winlock::AppWindowLock>(main);
    GtkWindow* dialog = Make("Dialog", true);
    lock->SetDialog(dialog);
    ASSERT_EQ(lock->LockedCount(), 4u);

    // One window is destroyed outright, one is destroyed while someone still holds a
    // reference to it, and the dialog and the parent go too.
    Destroy(tool);
    g_object_ref(kept);
    Destroy(kept);
    Destroy(dialog);
    EXPECT_EQ(lock->GetDialog(), nullptr);
    Destroy(main);
    Pump();

    lock.reset();  // must touch none of them
    EXPECT_TRUE(Sensitive(other));
    EXPECT_FALSE(Sensitive(kept)) << "a destroyed window is not given its state back";
    g_object_unref(kept);
}

TEST_F(WindowLock, NestedLocksUndoInTurn) {
    GtkWindow* main = Make("Main", true);
    auto outer = std::make_unique<winlock::AppWindowLock>(main);
    GtkWindow* first = Make("First dialog", true);
    outer->SetDialog(first);

    auto inner = std::make_unique<winlock::AppWindowLock>(first);
    GtkWindow* second = Make("Second dialog", true);
    inner->SetDialog(second);
    EXPECT_EQ(inner->LockedCount(), 2u);  // main (insensitive already) and the first dialog
    EXPECT_FALSE(Sensitive(first));
    EXPECT_TRUE(Sensitive(second));
    EXPECT_EQ(gtk_window_get_transient_for(second), first);

    inner.reset();
    EXPECT_TRUE(Sensitive(first));
    EXPECT_FALSE(Sensitive(main));
    outer.reset();
    EXPECT_TRUE(Sensitive(main));
}

TEST_F(WindowLock, OnlyTheFirstWindowsOfTheApplicationAreLookedAt) {
    std::vector<GtkWindow*> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(Make(("Window " + std::to_string(i)).c_str(), true));
    }
    size_t locked = 0;
    {
        winlock::AppWindowLock lock(many[0]);
        for (GtkWindow* w : many) locked += Sensitive(w) ? 0 : 1;
        EXPECT_EQ(lock.LockedCount(), winlock::kWindowsPerScan);
    }
    EXPECT_EQ(locked, winlock::kWindowsPerScan);
    for (GtkWindow* w : many) EXPECT_TRUE(Sensitive(w));
}

TEST_F(WindowLock, ActivatingALockedWindowBringsTheDialogBack) {
    GtkWindow* main = Make("Main", true);
    auto lock = std::make_unique<winlock::AppWindowLock>(main);
    GtkWindow* dialog = Make("Dialog", false);
    lock->SetDialog(dialog);
    gtk_widget_show(GTK_WIDGET(dialog));
    gtk_window_present(dialog);
    ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(dialog); }));

    // Count the times the locked window is given the focus.
    int main_activated = 0;
    g_signal_connect(main, "notify::is-active",
                     G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer count) {
                         if (gtk_window_is_active(GTK_WINDOW(w))) ++*static_cast<int*>(count);
                     }),
                     &main_activated);

    gtk_window_present(main);
    ASSERT_TRUE(PumpUntil([&] { return main_activated > 0 && gtk_window_is_active(dialog); }));
    // The hand-back has settled: the dialog keeps the focus.
    Pump();
    EXPECT_TRUE(gtk_window_is_active(dialog));
    EXPECT_FALSE(gtk_window_is_active(main));

    // Without the lock the window keeps the focus it is given.
    lock.reset();
    gtk_window_present(main);
    EXPECT_TRUE(PumpUntil([&] { return gtk_window_is_active(main); }));
    Pump();
    EXPECT_TRUE(gtk_window_is_active(main));
}

}  // namespace

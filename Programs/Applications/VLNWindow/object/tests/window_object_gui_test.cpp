// The window object's message boxes on real GTK windows (private X server): while a box is
// open the application's windows are locked and the exec-plugin lock is held; afterwards both
// are given back. Also the window handle table and ShowWindow over every top-level window.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/object/WindowHandles.h"
#include "Programs/Applications/VLNWindow/object/WindowObject.h"
#include "Programs/Applications/VLNWindow/object/tests/object_fakes.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"

namespace {

using namespace winobj_test;

// The starting values are the opposite of what a locked box must show (sensitive windows, lock
// count -1), so a box that never opened cannot pass the checks.
struct Seen {
    bool mainSensitive = true;
    bool otherSensitive = true;
    int32_t execLock = -1;
    GtkWindow* owner = nullptr;
    int boxes = 0;
};

// Looks at the windows while the box is "open".
class ProbingBackend final : public ui::Backend {
public:
    // Holds plain pointers: the results and both windows must outlive the backend.
    ProbingBackend(Seen* seen, GtkWindow* main, GtkWindow* other)
        : seen_(seen), main_(main), other_(other) {}
    // Answers at once instead of running a dialog, so the state it samples is exactly what the
    // window object set up just before showing the box.
    int MessageBox(ui::WindowRef owner, std::u16string_view, std::u16string_view, uint32_t) override {
        seen_->mainSensitive = gtk_widget_get_sensitive(GTK_WIDGET(main_));
        seen_->otherSensitive = gtk_widget_get_sensitive(GTK_WIDGET(other_));
        seen_->execLock = CurrentFrame() ? CurrentFrame()->execLock : -1;
        seen_->owner = owner.gtk_window();
        ++seen_->boxes;
        return ui::IDOK;
    }
    int RunModalDialog(const ui::ModalDialog&) override { return ui::IDCANCEL; }

private:
    Seen* seen_;
    GtkWindow* main_;
    GtkWindow* other_;
};

void Pump() {
    // FALSE means that an iteration does not wait; the loop ends as soon as no event is pending.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

class WindowObjectGui : public ::testing::Test, protected WindowObjectRig {
protected:
    // GTK is started once for the whole suite; the text it answers is empty on success and
    // otherwise becomes the skip message of each test.
    static void SetUpTestSuite() {
        setupError_ = vlnwindow_test::StartGtk();
    }

    void SetUp() override {
        // After a skip the test body is left out but TearDown still runs, with no object, frame or
        // windows made. This is why the clean-up checks for null.
        if (!setupError_.empty()) GTEST_SKIP() << setupError_;
        ASSERT_TRUE(env_.ok());
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ASSERT_EQ(StartObject(), S_OK);
        main_ = MakeWindow("NORVIK Veloranet");
        other_ = MakeWindow("Other");
        // The backend comes last because it takes the pointers of the two windows made just above.
        ui::SetBackend(std::make_unique<ProbingBackend>(&seen_, main_, other_));
    }
    void TearDown() override {
        // StopObject removes the backend, which points at both windows, and the factory, which
        // captures this fixture, before the windows are destroyed.
        StopObject();
        if (main_) gtk_widget_destroy(GTK_WIDGET(main_));
        if (other_) gtk_widget_destroy(GTK_WIDGET(other_));
        Pump();
    }

    static GtkWindow* MakeWindow(const char* title) {
        GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w), title);
        gtk_window_set_default_size(GTK_WINDOW(w), 120, 80);
        gtk_widget_show(w);
        return GTK_WINDOW(w);
    }

    // A fake main window whose handle names main_.
    FakeMainWindow* InstallMain() {
        object_->ConnectWindow(frame_->Dispatch());
        // Create makes button images from the plug-in records and fails when there are none, so
        // one record with an icon is needed to get as far as the main window.
        frame_->AddRecord(u"Search", 3, u"", env_.Path("icon.ico"), kRecordName);
        // Replaces the factory that StartObject installed, so this has to run after StartObject
        // and before Create. The difference is the handle, which names a real GTK window instead
        // of staying 0.
        vlnwindow::SetMainWindowFactory([this](const vlnwindow::MainWindowContext& c) {
            auto main = std::make_unique<FakeMainWindow>(c);
            main->handle = vlnwindow::RegisterWindowHandle(main_);
            LastMainWindow() = main.get();
            return std::unique_ptr<vlnwindow::IShellMainWindow>(std::move(main));
        });
        return nullptr;
    }

    static inline std::string setupError_;
    vln::testing::ScratchUserEnv env_{"winobj-gui"};
    Seen seen_;
    GtkWindow* main_ = nullptr;
    GtkWindow* other_ = nullptr;
};

// Registering the same window twice gives the same id, and 0 is never a window. An id not given
// out, here id + 1000, is looked up as null rather than as some other window.
TEST_F(WindowObjectGui, HandleTableChecksIds) {
    const uint32_t id = vlnwindow::RegisterWindowHandle(other_);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(vlnwindow::RegisterWindowHandle(other_), id);
    EXPECT_EQ(vlnwindow::LookupWindowHandle(id), other_);
    EXPECT_EQ(vlnwindow::LookupWindowHandle(0), nullptr);
    EXPECT_EQ(vlnwindow::LookupWindowHandle(id + 1000), nullptr);
    gtk_widget_destroy(GTK_WIDGET(other_));
    // Cleared so that TearDown does not destroy the window a second time. The lookup that follows
    // shows that destroying a window is enough to take it out of the table, without an explicit
    // unregister.
    other_ = nullptr;
    EXPECT_EQ(vlnwindow::LookupWindowHandle(id), nullptr);
    const uint32_t again = vlnwindow::RegisterWindowHandle(main_);
    vlnwindow::UnregisterWindowHandle(again);
    EXPECT_EQ(vlnwindow::LookupWindowHandle(again), nullptr);
    EXPECT_NE(vlnwindow::RegisterWindowHandle(main_), again);  // ids are never reused
}

TEST_F(WindowObjectGui, MessageBoxLocksTheApplicationWhileOpen) {
    object_->ConnectWindow(frame_->Dispatch());
    const uint32_t mainId = vlnwindow::RegisterWindowHandle(main_);
    // MessageBoxAPI with the main window as owner.
    com::DispPtr window(object_->Dispatch());
    // InvokeN takes the arguments last one first, so this is MessageBoxAPI(owner, text, caption,
    // style) read backwards.
    com::Variant params[4] = {com::Variant(int32_t{0}), com::Variant(u"Cap"), com::Variant(u"Text"),
                              com::Variant(static_cast<int32_t>(mainId))};
    com::Variant result;
    ASSERT_EQ(window.InvokeN(u"MessageBoxAPI", params, 4, &result), S_OK);
    EXPECT_EQ(result.lVal, ui::IDOK);
    EXPECT_EQ(seen_.boxes, 1);
    EXPECT_EQ(seen_.owner, main_);
    EXPECT_FALSE(seen_.mainSensitive);
    // The second window is locked as well although it does not own the box: the lock covers the
    // application's top-level windows, not just the owner.
    EXPECT_FALSE(seen_.otherSensitive);
    EXPECT_EQ(seen_.execLock, 1);
    // Given back afterwards.
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(main_)));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(other_)));
    EXPECT_EQ(frame_->execLock, 0);

    // A window that was insensitive before stays so.
    gtk_widget_set_sensitive(GTK_WIDGET(other_), FALSE);
    // Again last argument first: text "Again", an empty caption, style 0.
    com::Variant box[3] = {com::Variant(int32_t{0}), com::Variant(u""), com::Variant(u"Again")};
    ASSERT_EQ(window.InvokeN(u"MessageBox", box, 3, &result), S_OK);
    EXPECT_EQ(seen_.boxes, 2);
    EXPECT_FALSE(seen_.mainSensitive);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(main_)));
    // Giving the windows back must restore what was there before and not simply enable everything,
    // or a window disabled for another reason would come alive after a box.
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(other_)));
}

TEST_F(WindowObjectGui, MessageBoxIsOwnedByTheMainWindow) {
    // InstallMain comes first because Create takes the main window from the factory in place at
    // that moment.
    InstallMain();
    ASSERT_EQ(object_->Create(), S_OK);
    com::DispPtr window(object_->Dispatch());
    com::Variant hwnd;
    ASSERT_EQ(window.Invoke0(u"GetHWND", &hwnd), S_OK);
    // The number a script gets from GetHWND is an id of the handle table, and looking it up leads
    // back to the GTK window. MessageBox finds its owner without being given one.
    EXPECT_EQ(vlnwindow::LookupWindowHandle(static_cast<uint32_t>(hwnd.lVal)), main_);
    com::Variant box[3] = {com::Variant(int32_t{0}), com::Variant(u""), com::Variant(u"Text")};
    com::Variant result;
    ASSERT_EQ(window.InvokeN(u"MessageBox", box, 3, &result), S_OK);
    EXPECT_EQ(seen_.owner, main_);
    EXPECT_FALSE(seen_.mainSensitive);
    EXPECT_EQ(seen_.execLock, 1);
}

TEST_F(WindowObjectGui, ShowWindowHidesAndShowsEveryTopLevel) {
    InstallMain();
    ASSERT_EQ(object_->Create(), S_OK);
    // Command 0 hides and 5 shows. The second window was made by the test and is unknown to the
    // main window, so its change proves that the call walks the top-level windows of the
    // application.
    ASSERT_EQ(object_->ShowWindow(0), S_OK);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main_)));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(other_)));
    ASSERT_EQ(object_->ShowWindow(5), S_OK);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main_)));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(other_)));
    ASSERT_EQ(object_->Destroy(), S_OK);
    EXPECT_EQ(SharedLog()->back(), "main.DestroyWindow");
}

}  // namespace

// The splash window and the pre-translation chain, on a private X server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/FrameStartup.h"
#include "Programs/Applications/VLNMain/Splash.h"
#include "core/WindowObject.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/testing/gtk_session.h"

namespace {

// Tests the splash window, the clipboard text and the offering of keys inside the test process,
// against a real GTK display. The fixture starts GTK and provides a scratch folder, where
// WritePicture puts the bitmap that ShowSplash is then given. NewEvent builds input events by
// hand, which the tests pass either to gtk_main_do_event or straight to PreTranslateKeyEvent.
// Offer hangs a recording handler on a widget, and the order of names in the shared log shows who
// was asked. The splash and its permission are not owned by the fixture, so TearDown resets both
// for the next test.
class ProgramGui : public ::testing::Test {
protected:
    void SetUp() override {
        ui_test::PrepareGtk();
        // gtk_init_check reports a missing display as FALSE, where gtk_init would end the whole
        // test process.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ASSERT_TRUE(scratch_.ok());
    }
    void TearDown() override {
        vlnmain::DestroySplash();
        vlnmain::AllowSplash(false);
        // Lets GTK finish what the destroyed windows left queued, so that it does not run into the
        // next test.
        Pump();
    }
    // Handles what is already queued and returns; FALSE keeps an iteration from blocking when
    // there is nothing to do.
    static void Pump() {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    std::string Picture() const { return scratch_.Path("splash.bmp"); }

    // A 24-bit uncompressed picture of width x height in one colour.
    void WritePicture(int width, int height) {
        // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets
        // 16, while 200 needs 600 and gets no padding.
        const int row = (width * 3 + 3) & ~3;
        const uint32_t imageSize = static_cast<uint32_t>(row * height);
        std::string bmp(54 + imageSize, '\0');
        auto put32 = [&](size_t at, uint32_t v) {
            // Writes the low byte first, as the format demands, whatever the byte order of the
            // machine.
            for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        // The pixels follow a 14-byte file header and a 40-byte info header, hence 54; a 200 x 120
        // picture makes 54 + 72000 = 72054 bytes.
        put32(2, 54 + imageSize);
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(width));
        put32(22, static_cast<uint32_t>(height));
        bmp[26] = 1;
        // Planes and bits per pixel are 16-bit fields whose high bytes stay zero from the fill, as
        // does the compression field, which means uncompressed.
        bmp[28] = 24;
        put32(34, imageSize);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
                bmp[at] = static_cast<char>(0x20);      // blue
                bmp[at + 1] = static_cast<char>(0x80);  // green
                bmp[at + 2] = static_cast<char>(0xC0);  // red
            }
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before anything reads it.
        std::ofstream(Picture(), std::ios::binary) << bmp;
    }

    vln::testing::ScratchUserEnv scratch_{"vlnmain-gui"};
};

// The widget must be realized, since its GdkWindow goes into the event. Every type other than the
// two key types is filled in as a button event, so pass only key or button types. The caller frees
// the result with gdk_event_free.
GdkEvent* NewEvent(GdkEventType type, GtkWidget* window) {
    GdkEvent* event = gdk_event_new(type);
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) {
        // gdk_event_free drops a reference to the window, so the event needs one of its own.
        event->key.window = GDK_WINDOW(g_object_ref(gdkWindow));
        event->key.keyval = GDK_KEY_a;
        event->key.send_event = TRUE;
        // GTK asks an event for its device while dispatching it, and a hand-made event has none
        // until it is set.
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    } else {
        event->button.window = GDK_WINDOW(g_object_ref(gdkWindow));
        event->button.button = 1;
        event->button.send_event = TRUE;
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    }
    return event;
}

TEST_F(ProgramGui, SplashShowsThePictureAtItsSize) {
    WritePicture(200, 120);  // shown at 400 x 240 whatever the file's size
    EXPECT_FALSE(vlnmain::ShowSplash(Picture())) << "not allowed yet";
    vlnmain::AllowSplash(true);
    ASSERT_TRUE(vlnmain::ShowSplash(Picture()));
    GtkWidget* window = vlnmain::SplashWidget();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_widget_get_mapped(window));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Norvik Veloranet");
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
    EXPECT_EQ(gtk_widget_get_allocated_width(window), 400);
    EXPECT_EQ(gtk_widget_get_allocated_height(window), 240);
    // At most one: a second show keeps the first.
    EXPECT_TRUE(vlnmain::ShowSplash(Picture()));
    EXPECT_EQ(vlnmain::SplashWidget(), window);
    vlnmain::DestroySplash();
    EXPECT_FALSE(vlnmain::IsSplashShown());
    vlnmain::DestroySplash();  // again: nothing
}

TEST_F(ProgramGui, NoPictureNoSplash) {
    vlnmain::AllowSplash(true);
    // No file has been written yet, so this is the missing picture; the next one exists but cannot
    // be decoded.
    EXPECT_FALSE(vlnmain::ShowSplash(Picture()));
    std::ofstream(Picture(), std::ios::binary) << "not a picture";
    EXPECT_FALSE(vlnmain::ShowSplash(Picture()));
    EXPECT_FALSE(vlnmain::IsSplashShown());
}

TEST_F(ProgramGui, KeyOrClickRemovesTheSplash) {
    WritePicture(400, 240);
    vlnmain::AllowSplash(true);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_BUTTON_PRESS}) {
        // Each round needs a fresh splash, because the event of the round before has removed it.
        ASSERT_TRUE(vlnmain::ShowSplash(Picture()));
        GtkWidget* window = vlnmain::SplashWidget();
        GdkEvent* event = NewEvent(type, window);
        // Dispatches at once, without the queue, so the result can be checked without Pump.
        gtk_main_do_event(event);
        gdk_event_free(event);
        EXPECT_FALSE(vlnmain::IsSplashShown()) << type;
    }
}

TEST_F(ProgramGui, ClipboardTakesTheText) {
    vlnmain::CFrameStartup program;
    // The text goes in as code page 932 bytes and is read back from GTK as UTF-8, so the
    // conversion is checked along with the clipboard.
    EXPECT_TRUE(program.SetClipboardText(text::ToCp932(u"東京駅 E139.46.0.0")));
    gchar* read = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read, "東京駅 E139.46.0.0");
    g_free(read);
}

// --- Pre-translation chain ---------------------------------------------------------------------

struct Offer {
    std::vector<std::string>* log;
    std::string name;
    intptr_t answer;
    // Holds the address of this object, so an Offer must not be copied or moved once attached, and
    // must outlive its use by the widget.
    core::PreTranslateHandler handler{&Offer::Call, this};
    static intptr_t Call(void* data, GtkWidget*, uint32_t message, GdkEvent* event) {
        auto* self = static_cast<Offer*>(data);
        // A message other than the expected one leaves a "?" in the log, which makes the
        // comparison in the test fail.
        self->log->push_back(self->name + (message == core::kPreTranslateMessage ? "" : "?") +
                             (event->type == GDK_KEY_RELEASE ? " release" : ""));
        return self->answer;
    }
    void Attach(GtkWidget* widget) {
        // Stores only the pointer; the widget neither copies nor frees the handler.
        g_object_set_data(G_OBJECT(widget), core::kPreTranslateKey, &handler);
    }
};

TEST_F(ProgramGui, KeysGoFromTheFocusUpToTheMainWindow) {
    std::vector<std::string> log;
    GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // This link is what leads from the popup on to the main window, as neither contains the other.
    gtk_window_set_transient_for(GTK_WINDOW(popup), GTK_WINDOW(main));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(box), entry);
    gtk_container_add(GTK_CONTAINER(popup), box);
    gtk_widget_show_all(main);
    gtk_widget_show_all(popup);
    gtk_window_set_focus(GTK_WINDOW(popup), entry);
    Pump();

    Offer onEntry{&log, "entry", 0};
    Offer onPopup{&log, "popup", 0};
    Offer onMain{&log, "main", 0};
    onEntry.Attach(entry);
    onPopup.Attach(popup);
    onMain.Attach(main);

    // Nobody takes it: every widget on the way is asked, innermost first, and GTK gets it.
    GdkEvent* press = NewEvent(GDK_KEY_PRESS, popup);
    // The event names the popup's window, yet the entry is asked first: the way starts at the
    // focus widget. The box between them has no handler and so leaves no trace in the log.
    EXPECT_FALSE(vlnmain::PreTranslateKeyEvent(press));
    EXPECT_EQ(log, (std::vector<std::string>{"entry", "popup", "main"}));

    // The first that answers non-zero takes it; nobody after it is asked.
    log.clear();
    // Stays 1 to the end of the test, which is why the release and the last press are taken too.
    onPopup.answer = 1;
    EXPECT_TRUE(vlnmain::PreTranslateKeyEvent(press));
    EXPECT_EQ(log, (std::vector<std::string>{"entry", "popup"}));

    // Releases are offered as well; other events are not.
    log.clear();
    GdkEvent* release = NewEvent(GDK_KEY_RELEASE, popup);
    EXPECT_TRUE(vlnmain::PreTranslateKeyEvent(release));
    EXPECT_EQ(log, (std::vector<std::string>{"entry release", "popup release"}));
    log.clear();
    GdkEvent* click = NewEvent(GDK_BUTTON_PRESS, popup);
    EXPECT_FALSE(vlnmain::PreTranslateKeyEvent(click));
    EXPECT_TRUE(log.empty());

    // While a modal window holds the grab, its own loop runs: nothing is offered.
    log.clear();
    GtkWidget* modal = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_modal(GTK_WINDOW(modal), TRUE);
    gtk_widget_show(modal);
    EXPECT_FALSE(vlnmain::PreTranslateKeyEvent(press));
    EXPECT_TRUE(log.empty());
    gtk_widget_destroy(modal);
    // The same press is taken again once the modal window is gone, so the grab alone had held it
    // back.
    EXPECT_TRUE(vlnmain::PreTranslateKeyEvent(press));

    gdk_event_free(press);
    gdk_event_free(release);
    gdk_event_free(click);
    g_object_set_data(G_OBJECT(entry), core::kPreTranslateKey, nullptr);
    gtk_widget_destroy(popup);
    gtk_widget_destroy(main);
    Pump();
}

}  // namespace

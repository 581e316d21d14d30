// The staged VLNImport as real processes on the test's display: a second start brings the
// first one's window to the front and ends with -1 (status 255) while the first runs on.
#include <gtest/gtest.h>

#include "platform/ipc/ipc.h"
#include "platform/proc/proc.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/testing/gtk_session.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

// Xlib's macros that collide with names above.
#undef Status
#undef None

namespace {

constexpr char kWindowName[] = "NORVIK Veloranet::ImportWindow";

std::string Program() { return std::string(VLN_STAGE_DIR) + "/System/VLNImport"; }

void Pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The top-level windows of the display, bottom to top.
std::vector<Window> Stack(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

// The mapped top-level window of process pid (its _NET_WM_PID), or 0.
Window WindowOf(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (Window w : Stack(display)) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(display, w, &attrs) || attrs.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data) {
            const long value = items == 1 ? *reinterpret_cast<long*>(data) : 0;
            XFree(data);
            if (value == pid) return w;
        }
    }
    return 0;
}

int StackIndex(Display* display, Window w) {
    const std::vector<Window> stack = Stack(display);
    for (size_t i = 0; i < stack.size(); ++i) {
        if (stack[i] == w) return static_cast<int>(i);
    }
    return -1;
}

TEST(ImportProgram, SecondStartBringsTheFirstToTheFrontAndEndsWith255) {
    vln::testing::ScratchUserEnv env("import-program");
    ASSERT_TRUE(env.ok());
    ui_test::PrepareGtk();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

    pid_t first = 0;
    std::error_code ec;
    ASSERT_TRUE(proc::Spawn(Program(), {}, &first, ec)) << ec.message();
    Window importWindow = 0;
    for (int i = 0; i < 600 && !(ipc::Find(kWindowName) && importWindow); ++i) {
        g_usleep(50000);
        importWindow = WindowOf(display, first);
    }
    ASSERT_TRUE(ipc::Find(kWindowName));
    ASSERT_NE(importWindow, 0u);

    // A window of the test's own covers it.
    GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(cover), 300, 200);
    gtk_widget_show_all(cover);
    Pump();
    const Window coverWindow = GDK_WINDOW_XID(gtk_widget_get_window(cover));
    XRaiseWindow(display, coverWindow);
    XSync(display, False);
    ASSERT_GT(StackIndex(display, coverWindow), StackIndex(display, importWindow));

    pid_t second = 0;
    ASSERT_TRUE(proc::Spawn(Program(), {}, &second, ec)) << ec.message();
    proc::ExitStatus status;
    ASSERT_EQ(proc::Wait(second, 30000, &status, ec), proc::WaitResult::kEnded);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 255);

    // The first instance came to the front and runs on.
    bool raised = false;
    for (int i = 0; i < 100 && !raised; ++i) {
        XSync(display, False);
        raised = StackIndex(display, importWindow) > StackIndex(display, coverWindow);
        if (!raised) g_usleep(50000);
    }
    EXPECT_TRUE(raised);
    EXPECT_TRUE(proc::IsRunning(first));
    EXPECT_TRUE(ipc::Find(kWindowName));

    gtk_widget_destroy(cover);
    Pump();
    kill(first, SIGTERM);
    proc::Wait(first, 30000, &status, ec);
}

// The close box of an idle tool asks the exit question; answered "はい" (the headless backend's
// default button), the program ends with 0.
TEST(ImportProgram, CloseBoxAsksAndEndsWithZero) {
    vln::testing::ScratchUserEnv env("import-program");
    ASSERT_TRUE(env.ok());
    ui_test::PrepareGtk();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

    setenv("VLN_UI", "headless", 1);
    pid_t pid = 0;
    std::error_code ec;
    const bool started = proc::Spawn(Program(), {}, &pid, ec);
    unsetenv("VLN_UI");
    ASSERT_TRUE(started) << ec.message();
    Window window = 0;
    for (int i = 0; i < 600 && !(ipc::Find(kWindowName) && window); ++i) {
        g_usleep(50000);
        window = WindowOf(display, pid);
    }
    ASSERT_NE(window, 0u);

    // What a window manager sends for the close box.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    proc::ExitStatus status;
    ASSERT_EQ(proc::Wait(pid, 30000, &status, ec), proc::WaitResult::kEnded);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_FALSE(ipc::Find(kWindowName));
}

}  // namespace

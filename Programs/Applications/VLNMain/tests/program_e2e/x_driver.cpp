/*
 * Drives a program under test through its X server and reads back what the server shows. One
 * display connection, opened by the constructor, serves every call, and the methods use it
 * unchecked, so it must have opened first. Input goes in as XTest fake events, each gesture built
 * from small steps that are synced and spaced with pauses. Output comes back as a list of viewable
 * top-level windows or as a picture of the whole root window, both taken afresh on each call.
 */
#include "Programs/Applications/VLNMain/tests/program_e2e/x_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cctype>
#include <chrono>
#include <thread>

namespace e2e {
namespace {

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME; a window with neither gives an empty
// string. The length limit of 4096 counts 32-bit units, so up to 16384 bytes are read.
std::string NetName(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == utf8 && format == 8) name.assign(reinterpret_cast<char*>(data), count);
        // Xlib can hand back a buffer even when the type does not match, so it is freed whether or
        // not a name was taken.
        XFree(data);
    }
    if (!name.empty()) return name;
    char* plain = nullptr;
    if (XFetchName(d, w, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

}  // namespace

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

XDriver::XDriver() {
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
}

XDriver::~XDriver() {
    if (display_) XCloseDisplay(display_);
}

// Flushes the queued requests and waits until the server has handled them; False keeps pending
// events in the queue.
void XDriver::Sync() const { XSync(display_, False); }

// Lists the root's children in the order XQueryTree gives, bottom of the stack first, so Find and
// FindContaining return the lowest match when several fit.
std::vector<TopWindow> XDriver::Windows() const {
    std::vector<TopWindow> out;
    Window root = DefaultRootWindow(display_), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
        int x = 0, y = 0;
        Window child = 0;
        // Maps the window's inner corner to root coordinates, which leaves out its border, as the
        // width and height do.
        XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
        out.push_back(TopWindow{children[i], NetName(display_, children[i]), Box{x, y, a.width, a.height}});
    }
    if (children) XFree(children);
    return out;
}

std::optional<TopWindow> XDriver::Find(const std::string& name) const {
    for (const TopWindow& w : Windows()) {
        if (w.name == name) return w;
    }
    return std::nullopt;
}

std::optional<TopWindow> XDriver::FindContaining(const std::string& part) const {
    for (const TopWindow& w : Windows()) {
        if (w.name.find(part) != std::string::npos) return w;
    }
    return std::nullopt;
}

// Returns a default Shot if the attributes or the image cannot be had. Pixels are stored row by
// row.
Shot XDriver::Grab() const {
    Shot shot;
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, root, &a)) return shot;
    XImage* image = XGetImage(display_, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Packs a pixel as 0xRRGGBB and drops higher bits. The fixed shifts expect red in bits
            // 16 to 23, green in 8 to 15 and blue in 0 to 7.
            shot.pixels[static_cast<size_t>(y) * a.width + x] =
                static_cast<uint32_t>(((p & image->red_mask) >> 16 & 0xFF) << 16 |
                                      ((p & image->green_mask) >> 8 & 0xFF) << 8 | (p & image->blue_mask & 0xFF));
        }
    }
    XDestroyImage(image);
    return shot;
}

// Screen -1 means the one the pointer is on; CurrentTime is zero here, a delay of none.
void XDriver::MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    Sync();
}

void XDriver::Press(int button) {
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
    Sync();
}

void XDriver::Release(int button) {
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
    Sync();
}

void XDriver::Click(int x, int y, int button) {
    MoveTo(x, y);
    Pause(150);
    Press(button);
    Pause(100);
    Release(button);
    Pause(100);
}

void XDriver::Drag(int fromX, int fromY, int toX, int toY) {
    MoveTo(fromX, fromY);
    Pause(200);
    Press(1);
    Pause(150);
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: a move of 5
        // pixels gives 0 at step 1 and 5 at step 10.
        MoveTo(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps);
        Pause(40);
    }
    // Held still before the release, so that nothing glides on.
    Pause(400);
    Release(1);
    Pause(100);
}

// Shift goes down before the key and up after it, so the key's press and release both fall inside
// it.
void XDriver::KeyCode(unsigned code, bool shift) {
    const unsigned shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    Sync();
    Pause(20);
}

void XDriver::Key(const char* keysym) {
    KeyCode(XKeysymToKeycode(display_, XStringToKeysym(keysym)), false);
}

void XDriver::Chord(const char* modifier, const char* keysym) {
    const unsigned mod = XKeysymToKeycode(display_, XStringToKeysym(modifier));
    const unsigned key = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display_, mod, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XTestFakeKeyEvent(display_, mod, False, CurrentTime);
    Sync();
    Pause(20);
}

// The modifier is synced and given 50 ms before the press, and is let go only after the button is
// up.
void XDriver::ClickWith(const char* modifier, int x, int y, int button) {
    const unsigned mod = XKeysymToKeycode(display_, XStringToKeysym(modifier));
    MoveTo(x, y);
    Pause(150);
    XTestFakeKeyEvent(display_, mod, True, CurrentTime);
    Sync();
    Pause(50);
    Press(button);
    Pause(100);
    Release(button);
    Pause(50);
    XTestFakeKeyEvent(display_, mod, False, CurrentTime);
    Sync();
    Pause(100);
}

void XDriver::Type(const std::string& text) {
    for (char c : text) {
        // The cctype functions need a non-negative value, which a plain char above 127 may not be.
        const unsigned char u = static_cast<unsigned char>(c);
        KeySym sym = NoSymbol;
        bool shift = false;
        if (std::isupper(u)) {
            // A keycode names a key, not a letter case, so 'C' becomes XK_a + 2 with shift held.
            sym = XK_a + (u - 'A');
            shift = true;
        } else if (std::islower(u)) {
            sym = XK_a + (u - 'a');
        } else if (std::isdigit(u)) {
            sym = XK_0 + (u - '0');
        } else if (c == '-') {
            sym = XK_minus;
        } else if (c == '.') {
            sym = XK_period;
        } else if (c == ' ') {
            sym = XK_space;
        } else {
            continue;  // not needed by the tests
        }
        KeyCode(XKeysymToKeycode(display_, sym), shift);
    }
}

}  // namespace e2e

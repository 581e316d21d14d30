// Driving a display from outside the program under test: the top-level windows with their
// names and places, screenshots of the root window, and synthetic pointer and key input
// (XTest), as a user at the screen would give it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool Contains(int px, int py) const { return px >= x && px < Right() && py >= y && py < Bottom(); }
};

struct TopWindow {
    unsigned long id = 0;
    std::string name;  // _NET_WM_NAME (UTF-8), else WM_NAME
    Box box;           // on the screen
};

// A picture of the screen, 0xRRGGBB per pixel.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline constexpr uint32_t Rgb(int r, int g, int b) {
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

class XDriver {
public:
    // Opens the display of DISPLAY; ok() tells whether it did and XTest is there.
    XDriver();
    ~XDriver();
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;
    bool ok() const { return display_ != nullptr && xtest_; }

    // The mapped children of the root window, top-most last.
    std::vector<TopWindow> Windows() const;
    std::optional<TopWindow> Find(const std::string& name) const;
    // The first mapped window whose name holds part.
    std::optional<TopWindow> FindContaining(const std::string& part) const;

    Shot Grab() const;

    void MoveTo(int x, int y);
    void Press(int button);
    void Release(int button);
    void Click(int x, int y, int button = 1);
    // A left-button drag in steps, held still at the end before the release (no glide).
    void Drag(int fromX, int fromY, int toX, int toY);
    void Key(const char* keysym);
    // A key pressed while a modifier is held, e.g. ("Control_L", "a").
    void Chord(const char* modifier, const char* keysym);
    // A click while a modifier key is held, e.g. ("Control_L", x, y).
    void ClickWith(const char* modifier, int x, int y, int button = 1);
    // ASCII text, with Shift for capitals.
    void Type(const std::string& text);

private:
    void Sync() const;
    void KeyCode(unsigned code, bool shift);

    _XDisplay* display_ = nullptr;
    bool xtest_ = false;
};

// Sleeps a short while between input steps so that the program sees them as a user's.
void Pause(int ms);

}  // namespace e2e

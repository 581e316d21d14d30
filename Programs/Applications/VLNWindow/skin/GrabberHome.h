// The anchor marker of the map windows' continuous scrolling: a 32 x 32 window shaped from
// bitmap 396 (its non-blue pixels) that shows that bitmap.
#pragma once

#include "Programs/Applications/VLNWindow/skin/Skin.h"

typedef struct _GtkWindow GtkWindow;

namespace vlnwindow {

class CGrabberHome {
public:
    static constexpr int kBitmap = 396;
    static constexpr int32_t kSize = 32;

    CGrabberHome();
    ~CGrabberHome();
    CGrabberHome(const CGrabberHome&) = delete;
    CGrabberHome& operator=(const CGrabberHome&) = delete;

    // Creates the window hidden with its top-left corner at (x, y) of the screen, above owner.
    bool Create(GtkWindow* owner, int32_t x, int32_t y);
    void Destroy();
    void MoveTo(int32_t x, int32_t y);
    void Show();
    void Hide();

    GtkWidget* Widget() const { return window_; }
    const Region& region() const { return region_; }

private:
    static int OnDraw(GtkWidget* widget, cairo_t* cr, void* self);
    static void OnDestroyed(GtkWidget* widget, void* self);

    Dib bitmap_;
    Region region_;
    GtkWidget* window_ = nullptr;
};

}  // namespace vlnwindow

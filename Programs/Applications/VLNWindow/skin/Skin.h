// Skins: a skinned window's outline is a region built from bitmaps (pure blue pixels lie
// outside it), its frame is painted from bitmap pieces, and the few buttons painted on a frame
// are CSkinButton hit areas with three looks.
//
// Painting goes to a cairo context over the window (its "device context"); a window is a GTK
// widget whose shape (the X SHAPE region) becomes the skin's region. Bitmaps are the module's
// bitmap resources (util/Resources.h); a missing one is a null picture, which draws nothing
// and gives the plain rectangle as its region.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Programs/Applications/VLNWindow/dib/Dib.h"
#include "Programs/Applications/VLNWindow/dib/Geometry.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_region cairo_region_t;
typedef struct _GtkWidget GtkWidget;

namespace vlnwindow {

// An owned window region.
class Region {
public:
    Region();  // empty
    explicit Region(const Rect& rect);
    Region(const Region& other);
    Region(Region&&) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&&) noexcept;
    ~Region();

    void Union(const Rect& rect);
    void Union(const Region& other);
    Region Translated(int32_t dx, int32_t dy) const;
    bool Contains(int32_t x, int32_t y) const;
    bool IsEmpty() const;
    Rect Extents() const;
    int RectangleCount() const;
    Rect RectangleAt(int i) const;
    friend bool operator==(const Region& a, const Region& b);

    cairo_region_t* Get() const { return region_; }

private:
    cairo_region_t* region_;
};

// The whole bitmap stretched into the rectangle enlarged by extra pixels to the right and to
// the bottom. A null bitmap draws nothing.
void StretchBitmapToRect(cairo_t* cr, const Rect& rect, const Dib& bitmap, int32_t extra);
// With a bitmap, the region of its pixels that are not pure blue, scaled to the rectangle's
// size when one is given (else at the bitmap's size), relative to the target's origin; without
// a bitmap, the plain rectangle (empty without one).
Region CreateSkinRegion(const Rect* rect, const Dib* bitmap);
// Sets a window's region (its X shape); a null widget is left alone.
void SetWindowRegion(GtkWidget* window, const Region& region);

class CSkinButton {
public:
    CSkinButton() = default;
    virtual ~CSkinButton() = default;

    // 1 when the point lies in the rectangle (state 2 when the held flag is set, else 1);
    // otherwise state 0, held flag cleared, 0.
    int HitTest(int32_t x, int32_t y);

    Rect rect;
    int state = 0;  // 0 normal, 1 hover, 2 pressed
    bool held = false;
};

// The main window's skin: ten frame pieces, the splitter grip and five sets of caption button
// faces (0 help, 1 minimise, 2 maximise, 3 restore, 4 close; states 0, 1, 2).
class CMainSkin {
public:
    CMainSkin();
    virtual ~CMainSkin() = default;

    // Builds the window region for the size and menu height and sets it on window (when not
    // null); keeps the size, menu height and status rectangle.
    void BuildRegion(GtkWidget* window, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int32_t menuHeight);
    // Rebuilds the region when the size or the menu height changed, then draws the frame
    // pieces, leaving out the status rectangle.
    void Paint(GtkWidget* window, cairo_t* cr, int32_t left, int32_t top, int32_t right,
               int32_t bottom, int32_t menuHeight);
    // Face [set][state]; a set above 4 or a state above 2 draws nothing.
    void DrawButton(cairo_t* cr, const Rect& rect, int set, int state) const;
    void DrawGrip(cairo_t* cr, const Rect& rect) const;

    const Region& region() const { return region_; }
    const Rect& statusRect() const { return status_; }
    // How many times the region was built (each build sets the window's shape once).
    int regionBuilds() const { return builds_; }

private:
    Dib topLeft_, top_, topRight_, leftUpper_, leftLower_, rightUpper_, rightLower_;
    Dib bottomLeft_, bottom_, bottomRight_, grip_;
    std::array<std::array<Dib, 3>, 5> buttons_;
    Region cornerTL_, cornerTR_, cornerBL_, cornerBR_;
    Region region_;
    int32_t width_ = -1, height_ = -1, menuHeight_ = -1;
    Rect status_;
    int builds_ = 0;
};

// A fixed-size skin with square corner bitmaps, a background and a close button: the
// controller window's (CCtrlSkin) and the news window's (CNewsSkin).
class CCornerSkin {
public:
    struct Design {
        int32_t width, height, corner;
        int topLeft, topRight, bottomLeft, bottomRight, background;
        int closeNormal, closeHover, closePressed;
        Rect pageInsets;  // page area: (left, top, width - right, height - bottom)
    };
    explicit CCornerSkin(const Design& design);
    virtual ~CCornerSkin() = default;

    // Builds and sets the region the first time; then draws the background over the window
    // rectangle and each corner over its corner, leaving out the page area.
    void Paint(GtkWidget* window, cairo_t* cr);
    // The close button face of the state (0, 1, 2) into the rectangle.
    void DrawButton(cairo_t* cr, const Rect& rect, int state) const;

    bool built() const { return built_; }
    const Region& region() const { return region_; }
    const Rect& windowRect() const { return window_; }
    const Rect& pageArea() const { return page_; }
    const Design& design() const { return design_; }

private:
    void Build(GtkWidget* window);

    Design design_;
    Dib tl_, tr_, bl_, br_, background_;
    std::array<Dib, 3> close_;
    Region cornerTL_, cornerTR_, cornerBL_, cornerBR_;
    Region region_;
    bool built_ = false;
    Rect window_, page_;
};

class CCtrlSkin : public CCornerSkin {
public:
    CCtrlSkin();
    static const Design& ControllerDesign();
};

class CNewsSkin : public CCornerSkin {
public:
    CNewsSkin();
    static const Design& NewsDesign();
};

}  // namespace vlnwindow

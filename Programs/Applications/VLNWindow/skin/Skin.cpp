/*
 * Cuts window outlines out of bitmaps and paints the matching frames with cairo. Region owns a
 * cairo region; CreateSkinRegion turns a bitmap's non-blue pixels into one, and the skins join
 * such corner regions with plain rectangles and pass the result to SetWindowRegion. Frame pieces
 * and buttons are drawn through StretchBitmapToRect. Paint builds the outline on demand, in
 * CMainSkin again after a change of size or menu height, in CCornerSkin once.
 */
#include "Programs/Applications/VLNWindow/skin/Skin.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <utility>

namespace vlnwindow {
namespace {

// Rect holds its right and bottom edges while cairo wants a size: {16, 0, 692, 30} becomes x 16, y
// 0, width 676, height 30.
cairo_rectangle_int_t ToCairo(const Rect& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

// --- Region ------------------------------------------------------------------------------------

Region::Region() : region_(cairo_region_create()) {}
Region::Region(const Rect& rect) : region_(nullptr) {
    if (rect.IsEmpty()) {
        region_ = cairo_region_create();
    } else {
        const cairo_rectangle_int_t r = ToCairo(rect);
        region_ = cairo_region_create_rectangle(&r);
    }
}
Region::Region(const Region& other) : region_(cairo_region_copy(other.region_)) {}
// The source gets a new empty region instead of null, because the other methods hand region_ to
// cairo without a null check.
Region::Region(Region&& other) noexcept : region_(other.region_) { other.region_ = cairo_region_create(); }
Region& Region::operator=(const Region& other) {
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(other.region_);
        cairo_region_destroy(region_);
        region_ = copy;
    }
    return *this;
}
Region& Region::operator=(Region&& other) noexcept {
    if (this != &other) std::swap(region_, other.region_);
    return *this;
}
Region::~Region() { cairo_region_destroy(region_); }

void Region::Union(const Rect& rect) {
    if (rect.IsEmpty()) return;
    const cairo_rectangle_int_t r = ToCairo(rect);
    cairo_region_union_rectangle(region_, &r);
}
void Region::Union(const Region& other) { cairo_region_union(region_, other.region_); }
Region Region::Translated(int32_t dx, int32_t dy) const {
    Region r(*this);
    cairo_region_translate(r.region_, dx, dy);
    return r;
}
bool Region::Contains(int32_t x, int32_t y) const { return cairo_region_contains_point(region_, x, y); }
bool Region::IsEmpty() const { return cairo_region_is_empty(region_); }
Rect Region::Extents() const {
    cairo_rectangle_int_t r;
    cairo_region_get_extents(region_, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
int Region::RectangleCount() const { return cairo_region_num_rectangles(region_); }
Rect Region::RectangleAt(int i) const {
    cairo_rectangle_int_t r;
    // The index must lie between 0 and RectangleCount() - 1; it is not checked here.
    cairo_region_get_rectangle(region_, i, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
bool operator==(const Region& a, const Region& b) { return cairo_region_equal(a.region_, b.region_); }

// --- Bitmap helpers ------------------------------------------------------------------------------

void StretchBitmapToRect(cairo_t* cr, const Rect& rect, const Dib& bitmap, int32_t extra) {
    if (!cr || bitmap.IsNull()) return;
    const int32_t w = rect.Width() + extra;
    const int32_t h = rect.Height() + extra;
    if (w <= 0 || h <= 0) return;
    cairo_surface_t* surface = bitmap.ToSurface();
    if (!surface) return;
    cairo_save(cr);
    // The clip is set before the scaling, in the caller's units. It intersects the caller's clip,
    // so an area cut out by a Paint method stays untouched.
    cairo_rectangle(cr, rect.left, rect.top, w, h);
    cairo_clip(cr);
    cairo_translate(cr, rect.left, rect.top);
    cairo_scale(cr, static_cast<double>(w) / bitmap.Width(), static_cast<double>(h) / bitmap.Height());
    cairo_set_source_surface(cr, surface, 0, 0);
    // Filter and extend belong to the pattern that cairo_set_source_surface has just made, so they
    // must follow it. NEAREST keeps hard pixel edges, and PAD repeats the border pixels so that
    // sampling at the rim picks up no transparency.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

Region CreateSkinRegion(const Rect* rect, const Dib* bitmap) {
    // Without a picture the rectangle keeps its own position, whereas the scan below gives
    // coordinates counted from 0.
    if (!bitmap || bitmap->IsNull()) return rect ? Region(*rect) : Region();
    // The 64-bit sizes keep the products below from overflowing before the division.
    const int64_t w = bitmap->Width();
    const int64_t h = bitmap->Height();
    const int64_t W = rect ? rect->Width() : w;
    const int64_t H = rect ? rect->Height() : h;
    Region region;
    for (int32_t row = 0; row < h; ++row) {
        // Neighbouring rows share an edge, so they meet without gap or overlap: with h = 30 and H
        // = 45, row 1 covers 1 to 3 and row 2 covers 3 to 4. When shrinking, a row may get no
        // height, and Union then drops it.
        const int32_t top = static_cast<int32_t>(row * H / h);
        const int32_t bottom = static_cast<int32_t>((row + 1) * H / h);
        int32_t x = 0;
        // Each run of non-blue pixels gives one rectangle. With w = 5 and W = 10, a row of blue,
        // blue, red, red, blue gives start 2 and x 4, hence left 4 and right 8.
        while (x < w) {
            while (x < w && bitmap->GetPixel(x, row) == kSkinKeyBlue) ++x;
            if (x >= w) break;
            const int32_t start = x;
            while (x < w && bitmap->GetPixel(x, row) != kSkinKeyBlue) ++x;
            const int32_t left = static_cast<int32_t>(start * W / w);
            const int32_t right = x >= w ? static_cast<int32_t>(W) : static_cast<int32_t>(x * W / w);
            region.Union(Rect{left, top, right, bottom});
        }
    }
    return region;
}

void SetWindowRegion(GtkWidget* window, const Region& region) {
    if (!window) return;
    // GTK keeps a copy of the region and applies it on realizing the widget, so the shape may be
    // set before the window is shown.
    gtk_widget_shape_combine_region(window, region.Get());
}

// --- CSkinButton ---------------------------------------------------------------------------------

int CSkinButton::HitTest(int32_t x, int32_t y) {
    // A point outside also drops held, so dragging off a pressed button and back gives the hover
    // state, not the pressed one.
    if (rect.Contains(x, y)) {
        state = held ? 2 : 1;
        return 1;
    }
    state = 0;
    held = false;
    return 0;
}

// --- CMainSkin -----------------------------------------------------------------------------------

CMainSkin::CMainSkin()
    : topLeft_(LoadBitmapResource(273)),
      top_(LoadBitmapResource(270)),
      topRight_(LoadBitmapResource(277)),
      leftUpper_(LoadBitmapResource(278)),
      leftLower_(LoadBitmapResource(271)),
      rightUpper_(LoadBitmapResource(274)),
      rightLower_(LoadBitmapResource(275)),
      bottomLeft_(LoadBitmapResource(272)),
      bottom_(LoadBitmapResource(269)),
      bottomRight_(LoadBitmapResource(276)),
      grip_(LoadBitmapResource(349)) {
    // Rows are button sets and columns are states, the same indexes that DrawButton takes, so the
    // order matters although the numbers do not run in sequence.
    static constexpr int kFaces[5][3] = {
        {337, 338, 339}, {343, 344, 334}, {340, 341, 342}, {348, 347, 346}, {345, 335, 336}};
    for (int set = 0; set < 5; ++set)
        for (int state = 0; state < 3; ++state) buttons_[set][state] = LoadBitmapResource(kFaces[set][state]);
    // A null rectangle gives each corner at its bitmap's own size, starting at 0, 0; BuildRegion
    // moves it into place. A missing bitmap yields an empty region, which leaves that corner
    // outside the outline.
    cornerTL_ = CreateSkinRegion(nullptr, &topLeft_);
    cornerTR_ = CreateSkinRegion(nullptr, &topRight_);
    cornerBL_ = CreateSkinRegion(nullptr, &bottomLeft_);
    cornerBR_ = CreateSkinRegion(nullptr, &bottomRight_);
}

void CMainSkin::BuildRegion(GtkWidget* window, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int32_t menuHeight) {
    const int32_t w = right - left;
    const int32_t h = bottom - top;
    // Plain rectangles fill the space between the corners. For w = 800 and h = 600 they are the
    // middle 0, 30, 800, 575, the bottom strip 8, 575, 748, 600 and the top strip 16, 0, 692, 30.
    // Paint uses the same offsets, so both must change together.
    Region region(Rect{0, 30, w, h - 25});
    region.Union(Rect{8, h - 25, w - 52, h});
    region.Union(Rect{16, 0, w - 108, 30});
    region.Union(cornerTL_);
    region.Union(cornerTR_.Translated(w - 108, 0));
    region.Union(cornerBL_.Translated(0, h - 25));
    region.Union(cornerBR_.Translated(w - 52, h - 25));
    region_ = std::move(region);
    SetWindowRegion(window, region_);
    width_ = w;
    height_ = h;
    menuHeight_ = menuHeight;
    // For w = 800 and h = 600 this is 8, 583, 748, 598, which lies inside the bottom strip.
    status_ = Rect{8, h - 25 + 8, w - 52, h - 2};
    ++builds_;
}

void CMainSkin::Paint(GtkWidget* window, cairo_t* cr, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, int32_t menuHeight) {
    const int32_t w = right - left;
    const int32_t h = bottom - top;
    // The stored sizes start at -1, so the first call builds. This comes before the null check on
    // cr, so a call without a context still updates the shape.
    if (w != width_ || h != height_ || menuHeight != menuHeight_)
        BuildRegion(window, left, top, right, bottom, menuHeight);
    if (!cr) return;
    cairo_save(cr);
    // The window rectangle without the status rectangle.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // Under the even-odd rule the status rectangle is counted twice and becomes a hole in the
    // clip.
    cairo_rectangle(cr, 0, 0, w, h);
    if (!status_.IsEmpty())
        cairo_rectangle(cr, status_.left, status_.top, status_.Width(), status_.Height());
    cairo_clip(cr);
    const int32_t m = menuHeight;
    // The sides are split at the menu's lower edge: with m = 20 the upper pieces run from y 30 to
    // 50, the lower ones from 50 to h - 25. The interior of the window is not painted here.
    StretchBitmapToRect(cr, Rect{0, 30, 5, 30 + m}, leftUpper_, 0);
    StretchBitmapToRect(cr, Rect{w - 5, 30, w, 30 + m}, rightUpper_, 0);
    StretchBitmapToRect(cr, Rect{0, 30 + m, 6, h - 25}, leftLower_, 0);
    StretchBitmapToRect(cr, Rect{w - 6, 30 + m, w, h - 25}, rightLower_, 0);
    StretchBitmapToRect(cr, Rect{0, 0, 16, 30}, topLeft_, 0);
    StretchBitmapToRect(cr, Rect{w - 108, 0, w, 30}, topRight_, 0);
    StretchBitmapToRect(cr, Rect{0, h - 25, 8, h}, bottomLeft_, 0);
    StretchBitmapToRect(cr, Rect{w - 52, h - 25, w, h}, bottomRight_, 0);
    StretchBitmapToRect(cr, Rect{16, 0, w - 108, 30}, top_, 0);
    StretchBitmapToRect(cr, Rect{8, h - 25, w - 52, h}, bottom_, 0);
    cairo_restore(cr);
}

void CMainSkin::DrawButton(cairo_t* cr, const Rect& rect, int set, int state) const {
    if (set < 0 || set > 4 || state < 0 || state > 2) return;
    StretchBitmapToRect(cr, rect, buttons_[set][state], 0);
}

void CMainSkin::DrawGrip(cairo_t* cr, const Rect& rect) const { StretchBitmapToRect(cr, rect, grip_, 0); }

// --- CCornerSkin ---------------------------------------------------------------------------------

CCornerSkin::CCornerSkin(const Design& design)
    : design_(design),
      tl_(LoadBitmapResource(design.topLeft)),
      tr_(LoadBitmapResource(design.topRight)),
      bl_(LoadBitmapResource(design.bottomLeft)),
      br_(LoadBitmapResource(design.bottomRight)),
      background_(LoadBitmapResource(design.background)),
      close_{LoadBitmapResource(design.closeNormal), LoadBitmapResource(design.closeHover),
             LoadBitmapResource(design.closePressed)} {
    cornerTL_ = CreateSkinRegion(nullptr, &tl_);
    cornerTR_ = CreateSkinRegion(nullptr, &tr_);
    cornerBL_ = CreateSkinRegion(nullptr, &bl_);
    cornerBR_ = CreateSkinRegion(nullptr, &br_);
}

void CCornerSkin::Build(GtkWidget* window) {
    const int32_t w = design_.width, h = design_.height, c = design_.corner;
    Region region(Rect{0, c, w, h - c});
    region.Union(Rect{c, 0, w - c, c});
    region.Union(Rect{c, h - c, w - c, h});
    region.Union(cornerTL_);
    region.Union(cornerTR_.Translated(w - c, 0));
    region.Union(cornerBL_.Translated(0, h - c));
    region.Union(cornerBR_.Translated(w - c, h - c));
    region_ = std::move(region);
    SetWindowRegion(window, region_);
    window_ = Rect{0, 0, w, h};
    // The right and bottom insets are distances from the far edges, not coordinates: insets 9, 21,
    // 9, 13 in a 146 by 162 window leave the page 9, 21, 137, 149.
    page_ = Rect{design_.pageInsets.left, design_.pageInsets.top, w - design_.pageInsets.right,
                 h - design_.pageInsets.bottom};
    built_ = true;
}

void CCornerSkin::Paint(GtkWidget* window, cairo_t* cr) {
    // Build runs only once, so the first call must pass the real widget; one passed later is not
    // shaped.
    if (!built_) Build(window);
    if (!cr) return;
    const int32_t w = window_.Width(), h = window_.Height(), c = design_.corner;
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_rectangle(cr, page_.left, page_.top, page_.Width(), page_.Height());
    cairo_clip(cr);
    // The background covers the whole window, corners included, so it has to be drawn before them.
    StretchBitmapToRect(cr, window_, background_, 0);
    StretchBitmapToRect(cr, Rect{0, 0, c, c}, tl_, 0);
    StretchBitmapToRect(cr, Rect{w - c, 0, w, c}, tr_, 0);
    StretchBitmapToRect(cr, Rect{0, h - c, c, h}, bl_, 0);
    StretchBitmapToRect(cr, Rect{w - c, h - c, w, h}, br_, 0);
    cairo_restore(cr);
}

void CCornerSkin::DrawButton(cairo_t* cr, const Rect& rect, int state) const {
    if (state < 0 || state > 2) return;
    StretchBitmapToRect(cr, rect, close_[state], 0);
}

const CCornerSkin::Design& CCtrlSkin::ControllerDesign() {
    static const Design d{146, 162, 8, 383, 386, 382, 385, 389, 387, 378, 379, Rect{9, 21, 9, 13}};
    return d;
}
CCtrlSkin::CCtrlSkin() : CCornerSkin(ControllerDesign()) {}

const CCornerSkin::Design& CNewsSkin::NewsDesign() {
    // The values follow the field order of Design; the 4 after the size is the corner's side.
    static const Design d{531, 253, 4, 403, 405, 402, 404, 406, 409, 407, 408, Rect{4, 36, 4, 4}};
    return d;
}
CNewsSkin::CNewsSkin() : CCornerSkin(NewsDesign()) {}

}  // namespace vlnwindow

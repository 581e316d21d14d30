// Skin regions from bitmaps, skin buttons, the main window's and the controller's skins over a
// small fixture skin, and the staged skin artwork.
#include "Programs/Applications/VLNWindow/skin/Skin.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/tests/test_images.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace {

using vlnwindow::CreateSkinRegion;
using vlnwindow::Dib;
using vlnwindow::MakeRgb;
using vlnwindow::Rect;
using vlnwindow::Region;

constexpr vlnwindow::COLORREF B = vlnwindow::kSkinKeyBlue;
constexpr vlnwindow::COLORREF M = vlnwindow::kMagenta;
// Neither of the two key colours, so it stands for ordinary artwork.
constexpr vlnwindow::COLORREF X = MakeRgb(10, 20, 30);

// Fills a bitmap row by row from the left. The list should hold w * h colours: a shorter one
// leaves the remaining pixels as the Dib made them.
Dib Pattern(int w, int h, std::initializer_list<vlnwindow::COLORREF> pixels) {
    Dib d(w, h);
    int i = 0;
    for (vlnwindow::COLORREF c : pixels) {
        d.SetPixel(i % w, i / w, c);
        ++i;
    }
    return d;
}

TEST(WinSkinRegion, BlueIsOutsideAndMagentaInside) {
    const Dib d = Pattern(4, 2, {B, M, M, B, X, B, X, X});
    const Region r = CreateSkinRegion(nullptr, &d);
    // Row 0 is B M M B and row 1 is X B X X. Only blue falls outside; magenta counts as inside
    // like any other colour.
    const bool inside[2][4] = {{false, true, true, false}, {true, false, true, true}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(r.Contains(x, y), inside[y][x]) << x << "," << y;
    EXPECT_FALSE(r.Contains(4, 1));
    EXPECT_EQ(r.Extents(), (Rect{0, 0, 4, 2}));
}

TEST(WinSkinRegion, ScalesToTheTargetAndStaysAtItsOrigin) {
    const Dib d = Pattern(4, 2, {B, M, M, B, X, B, X, X});
    // An 8 x 4 target for a 4 x 2 bitmap. The region is expected to start at 0, 0 and not at 10,
    // 10: only the target's size is used.
    const Rect target{10, 10, 18, 14};  // twice the size
    const Region r = CreateSkinRegion(&target, &d);
    // Source columns 1 and 2 of the first row become x 2 to 6. In the second row column 0 becomes
    // 0 to 2, and columns 2 and 3 become 4 to 8.
    Region expected(Rect{2, 0, 6, 2});
    expected.Union(Rect{0, 2, 2, 4});
    expected.Union(Rect{4, 2, 8, 4});
    EXPECT_TRUE(r == expected);

    // Odd sizes: columns and rows map by integer division, a run ending the row reaches W.
    const Dib row = Pattern(3, 1, {B, X, X});
    const Rect five{0, 0, 5, 3};
    Region odd = CreateSkinRegion(&five, &row);
    // Source column i starts at i * 5 / 3, which gives 0, 1 and 3. The blue column therefore
    // covers only x 0, and the two others run from 1 to the full width of 5. The single row fills
    // all 3 lines.
    EXPECT_TRUE(odd == Region(Rect{1, 0, 5, 3}));
}

TEST(WinSkinRegion, AllBlueIsEmptyAndNoBitmapIsTheRectangle) {
    const Dib blue = vlnwindow_test::Solid(5, 3, B);
    EXPECT_TRUE(CreateSkinRegion(nullptr, &blue).IsEmpty());
    const Rect r{3, 4, 10, 12};
    // Without a bitmap the rectangle is returned where it lies, at 3, 4, unlike the scaled case,
    // which starts at 0, 0. An empty Dib counts as no bitmap.
    EXPECT_TRUE(CreateSkinRegion(&r, nullptr) == Region(r));
    const Dib none;
    EXPECT_TRUE(CreateSkinRegion(&r, &none) == Region(r));
    EXPECT_TRUE(CreateSkinRegion(nullptr, nullptr).IsEmpty());
}

TEST(WinSkinButton, HitTestStates) {
    // Inside, the state becomes 2 if the button is held and 1 if not. Outside it becomes 0 and a
    // held button is let go, so coming back in does not press it again.
    const struct {
        bool held;
        int x, y;
        int answer, state;
        bool heldAfter;
    } cases[] = {
        {false, 5, 5, 1, 1, false}, {true, 5, 5, 1, 2, true},  {true, 20, 5, 0, 0, false},
        {false, 20, 5, 0, 0, false}, {true, 10, 10, 0, 0, false},  // right and bottom edges lie outside
        {true, 0, 0, 1, 2, true},
    };
    for (const auto& c : cases) {
        vlnwindow::CSkinButton b;
        b.rect = Rect{0, 0, 10, 10};
        b.held = c.held;
        // Starting from 1 makes a move to 0 or 2 visible as a change.
        b.state = 1;
        EXPECT_EQ(b.HitTest(c.x, c.y), c.answer);
        EXPECT_EQ(b.state, c.state);
        EXPECT_EQ(b.held, c.heldAfter);
    }
}

// A skin whose pieces are single colours; the top-left corner has a blue notch at (0, 0).
class WinFixtureSkin : public ::testing::Test {
protected:
    // The number names the bitmap resource, and w and h are the size at which it is written.
    struct Piece {
        int number, w, h;
        vlnwindow::COLORREF colour;
    };
    // No two pieces share a colour, so a pixel read back from a painted surface tells which piece
    // was drawn there.
    static constexpr Piece kPieces[] = {
        {273, 16, 30, MakeRgb(1, 0, 0)}, {270, 32, 30, MakeRgb(2, 0, 0)}, {277, 108, 30, MakeRgb(3, 0, 0)},
        {278, 5, 32, MakeRgb(4, 0, 0)},  {271, 6, 32, MakeRgb(5, 0, 0)},  {274, 5, 32, MakeRgb(6, 0, 0)},
        {275, 6, 32, MakeRgb(7, 0, 0)},  {272, 8, 25, MakeRgb(8, 0, 0)},  {269, 32, 25, MakeRgb(9, 0, 0)},
        {276, 52, 25, MakeRgb(10, 0, 0)}, {349, 4, 32, MakeRgb(11, 0, 0)},
        {383, 8, 8, MakeRgb(0, 1, 0)},   {386, 8, 8, MakeRgb(0, 2, 0)},   {382, 8, 8, MakeRgb(0, 3, 0)},
        {385, 8, 8, MakeRgb(0, 4, 0)},   {389, 146, 162, MakeRgb(0, 5, 0)},
        {387, 9, 9, MakeRgb(0, 6, 0)},   {378, 9, 9, MakeRgb(0, 7, 0)},   {379, 9, 9, MakeRgb(0, 8, 0)},
        {345, 15, 15, MakeRgb(0, 0, 1)}, {335, 15, 15, MakeRgb(0, 0, 2)}, {336, 15, 15, MakeRgb(0, 0, 3)},
    };

    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        folder_ = env_.Path("skin");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(folder_, ec));
        for (const Piece& p : kPieces) {
            Dib d = vlnwindow_test::Solid(p.w, p.h, p.colour);
            // These two are the top-left corners of the main window's and the controller's skin;
            // the blue pixel must cut a hole in the region at 0, 0.
            if (p.number == 273 || p.number == 383) d.SetPixel(0, 0, B);
            ASSERT_TRUE(vlnwindow_test::WriteResource(folder_, p.number, d));
        }
        // The folder is a setting shared by the whole program, so it is set before a test makes
        // its skin and cleared again in TearDown.
        vlnwindow::SetResourceFolder(folder_);
    }
    void TearDown() override { vlnwindow::SetResourceFolder(""); }

    // A surface filled with a sentinel colour, painted by f, read back.
    template <class F>
    static Dib PaintInto(int w, int h, F f) {
        // This grey is none of the piece colours, so a pixel that still has it was not painted.
        Dib sentinel = vlnwindow_test::Solid(w, h, MakeRgb(200, 200, 200));
        cairo_surface_t* s = sentinel.ToSurface();
        cairo_t* cr = cairo_create(s);
        f(cr);
        cairo_destroy(cr);
        Dib out = Dib::FromSurface(s);
        cairo_surface_destroy(s);
        return out;
    }

    vln::testing::ScratchUserEnv env_{"vlnwindow-skin"};
    std::string folder_;
};

TEST_F(WinFixtureSkin, MainSkinRegionAndRebuilds) {
    vlnwindow::CMainSkin skin;
    const int w = 400, h = 300, menu = 74;
    skin.BuildRegion(nullptr, 0, 0, w, h, menu);
    const Region& r = skin.region();
    EXPECT_FALSE(r.Contains(0, 0));   // the corner's blue notch
    EXPECT_TRUE(r.Contains(1, 0));
    EXPECT_TRUE(r.Contains(w - 1, 0));
    EXPECT_TRUE(r.Contains(w - 1, h - 1));
    EXPECT_TRUE(r.Contains(200, 150));
    EXPECT_EQ(r.Extents(), (Rect{0, 0, w, h}));
    // For 400 x 300 this is {8, 283, 348, 298}. The side margins of 8 and 52 equal the widths of
    // the bottom corner pieces 272 and 276.
    EXPECT_EQ(skin.statusRect(), (Rect{8, h - 17, w - 52, h - 2}));
    EXPECT_EQ(skin.regionBuilds(), 1);

    // The size and menu height match the BuildRegion call, so the region is reused. The null cairo
    // context leaves only this bookkeeping to test.
    skin.Paint(nullptr, nullptr, 0, 0, w, h, menu);
    EXPECT_EQ(skin.regionBuilds(), 1);
    skin.Paint(nullptr, nullptr, 0, 0, w, h, 24);  // only the menu height changed
    EXPECT_EQ(skin.regionBuilds(), 2);
    // A single pixel of extra width is enough to make the region out of date.
    skin.Paint(nullptr, nullptr, 0, 0, w + 1, h, 24);
    EXPECT_EQ(skin.regionBuilds(), 3);
}

TEST_F(WinFixtureSkin, MainSkinPaintsThePiecesAndLeavesOutTheStatus) {
    vlnwindow::CMainSkin skin;
    const int w = 400, h = 300, menu = 74;
    const Dib out = PaintInto(w, h, [&](cairo_t* cr) { skin.Paint(nullptr, cr, 0, 0, w, h, menu); });
    const struct {
        int x, y;
        vlnwindow::COLORREF c;
    } probes[] = {
        {5, 5, MakeRgb(1, 0, 0)},           {100, 10, MakeRgb(2, 0, 0)},      {w - 50, 10, MakeRgb(3, 0, 0)},
        {2, 40, MakeRgb(4, 0, 0)},          {2, 30 + menu + 5, MakeRgb(5, 0, 0)},
        {w - 2, 40, MakeRgb(6, 0, 0)},      {w - 2, 30 + menu + 5, MakeRgb(7, 0, 0)},
        {3, h - 3, MakeRgb(8, 0, 0)},       {100, h - 22, MakeRgb(9, 0, 0)}, {w - 3, h - 3, MakeRgb(10, 0, 0)},
        {100, h - 10, MakeRgb(200, 200, 200)},  // status rectangle left out
        {200, 150, MakeRgb(200, 200, 200)},     // client area not painted
    };
    // The side borders change piece below the menu: the title takes 30 rows and the menu 74, so y
    // 40 shows the upper piece and y 109 the lower one. The bottom strip starts at 275, which puts
    // y 278 above the status rectangle's top edge at 283.
    for (const auto& p : probes) EXPECT_EQ(out.GetPixel(p.x, p.y), p.c) << p.x << "," << p.y;

    // Set 4 in state 1 must give piece 335. Both invalid calls aim at the second rectangle, so one
    // grey pixel there shows that neither drew anything.
    const Dib buttons = PaintInto(40, 20, [&](cairo_t* cr) {
        skin.DrawButton(cr, Rect{0, 0, 15, 15}, 4, 1);
        skin.DrawButton(cr, Rect{20, 0, 35, 15}, 5, 0);  // no such set
        skin.DrawButton(cr, Rect{20, 0, 35, 15}, 4, 3);  // no such state
    });
    EXPECT_EQ(buttons.GetPixel(7, 7), MakeRgb(0, 0, 2));
    EXPECT_EQ(buttons.GetPixel(27, 7), MakeRgb(200, 200, 200));
}

TEST_F(WinFixtureSkin, ControllerSkinRegionPageAreaAndPaint) {
    vlnwindow::CCtrlSkin skin;
    // The skin is not built by its constructor; the first Paint does it, so the rectangles and the
    // region are read only after that.
    EXPECT_FALSE(skin.built());
    const Dib out = PaintInto(146, 162, [&](cairo_t* cr) {
        skin.Paint(nullptr, cr);
        // State 2 picks piece 379, the last of the three button pictures, and the probe at 135, 7
        // lies inside this rectangle.
        skin.DrawButton(cr, Rect{131, 3, 140, 12}, 2);
    });
    EXPECT_TRUE(skin.built());
    // A page area of 128 x 128 inside the 146 x 162 frame.
    EXPECT_EQ(skin.pageArea(), (Rect{9, 21, 137, 149}));
    EXPECT_EQ(skin.windowRect(), (Rect{0, 0, 146, 162}));
    EXPECT_FALSE(skin.region().Contains(0, 0));
    EXPECT_TRUE(skin.region().Contains(145, 161));
    EXPECT_EQ(skin.region().Extents(), (Rect{0, 0, 146, 162}));
    EXPECT_EQ(out.GetPixel(3, 3), MakeRgb(0, 1, 0));
    EXPECT_EQ(out.GetPixel(140, 158), MakeRgb(0, 4, 0));
    EXPECT_EQ(out.GetPixel(70, 12), MakeRgb(0, 5, 0));
    EXPECT_EQ(out.GetPixel(70, 80), MakeRgb(200, 200, 200));  // the page area is left out
    EXPECT_EQ(out.GetPixel(135, 7), MakeRgb(0, 8, 0));
}

TEST_F(WinFixtureSkin, MissingBitmapsDrawNothingAndGivePlainRegions) {
    // Replaces the folder SetUp chose with one that holds no bitmaps; TearDown clears the setting
    // as usual.
    vlnwindow::SetResourceFolder(env_.Path("empty"));
    vlnwindow::CNewsSkin skin;
    const Dib out = PaintInto(531, 253, [&](cairo_t* cr) { skin.Paint(nullptr, cr); });
    EXPECT_EQ(out.GetPixel(0, 0), MakeRgb(200, 200, 200));
    // The bands stand; the corners, having no bitmap, add nothing.
    EXPECT_TRUE(skin.region().Contains(4, 0));
    EXPECT_TRUE(skin.region().Contains(0, 4));
    // The corner squares are 4 x 4, so 4, 0 and 0, 4 already belong to the bands while 0, 0 needs
    // the missing corner bitmap.
    EXPECT_FALSE(skin.region().Contains(0, 0));
    // The page area comes from the window size alone: 531 - 4 gives 527 and 253 - 4 gives 249, so
    // missing artwork does not move it.
    EXPECT_EQ(skin.pageArea(), (Rect{4, 36, 527, 249}));
}

// The artwork the build stages: every bitmap the skins and button builders load, at its size.
TEST(WinStagedSkin, HoldsEveryBitmapAtItsSize) {
    // Reads the staged files directly, without the fixture's folder, so it checks the artwork
    // itself and not the code that draws it.
    const std::string folder = std::string(VLN_STAGE_DIR) + "/Skins/Window";
    const struct {
        int number, w, h;
    } expected[] = {
        {273, 16, 30}, {270, 32, 30}, {277, 108, 30}, {278, 5, 32}, {271, 6, 32}, {274, 5, 32},
        {275, 6, 32},  {272, 8, 25},  {269, 32, 25},  {276, 52, 25}, {349, 4, 32},
        {337, 17, 17}, {338, 17, 17}, {339, 17, 17},  {343, 15, 15}, {344, 15, 15}, {334, 15, 15},
        {340, 15, 15}, {341, 15, 15}, {342, 15, 15},  {348, 15, 15}, {347, 15, 15}, {346, 15, 15},
        {345, 15, 15}, {335, 15, 15}, {336, 15, 15},
        {383, 8, 8},   {386, 8, 8},   {382, 8, 8},    {385, 8, 8},   {389, 146, 162},
        {387, 9, 9},   {378, 9, 9},   {379, 9, 9},
        {403, 4, 4},   {405, 4, 4},   {402, 4, 4},    {404, 4, 4},   {406, 531, 253},
        {409, 9, 9},   {407, 9, 9},   {408, 9, 9},    {396, 32, 32},
        {369, 62, 54}, {365, 62, 54}, {368, 62, 54},  {391, 62, 54}, {390, 62, 54}, {392, 62, 54},
        {366, 20, 18}, {367, 20, 18}, {370, 20, 18},  {394, 20, 18}, {393, 20, 18}, {395, 20, 18},
    };
    for (const auto& e : expected) {
        Dib d;
        // A bitmap that cannot be loaded ends the test, as its size would mean nothing. Wrong
        // sizes are only noted, so one run lists them all.
        ASSERT_TRUE(vlnwindow::LoadBmpFile(folder + "/" + std::to_string(e.number) + ".bmp", &d)) << e.number;
        EXPECT_EQ(d.Width(), e.w) << e.number;
        EXPECT_EQ(d.Height(), e.h) << e.number;
    }
    // Corners are rounded: their outer pixel lies outside the window.
    Dib corner;
    ASSERT_TRUE(vlnwindow::LoadBmpFile(folder + "/273.bmp", &corner));
    EXPECT_EQ(corner.GetPixel(0, 0), B);
    // The last pixel of the 16 x 30 piece, the one nearest the window's middle, must not be the
    // key colour.
    EXPECT_NE(corner.GetPixel(15, 29), B);
}

}  // namespace

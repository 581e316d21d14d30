// Skinned windows on a real X server: the window's X shape leaves out the blue pixels of its
// skin bitmaps, the screen shows the skin, and the controller's close button and settings.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/skin/ControlerWindow.h"
#include "Programs/Applications/VLNWindow/skin/GrabberHome.h"
#include "core/testing/RecordingFrame.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/tests/test_images.h"
#include "Programs/Applications/VLNWindow/tests/xshape_probe.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace {

using vlnwindow::Dib;
using vlnwindow::MakeRgb;
using vlnwindow::Rect;
using vlnwindow::Region;

// Neither colour is the key blue and they differ from each other, so one sampled pixel tells a
// corner or marker bitmap from the background bitmap.
constexpr vlnwindow::COLORREF kBack = MakeRgb(20, 160, 60);
constexpr vlnwindow::COLORREF kCorner = MakeRgb(220, 120, 20);

// The bounding shape the X server holds for a window.
Region XShapeOf(GtkWidget* widget) {
    // No rectangles from the server give an empty region, which the tests tell apart from a shape
    // that has arrived.
    Region region;
    for (const Rect& r : vlnwindow_test::XShapeRectangles(widget)) region.Union(r);
    return region;
}

// A screen pixel (root window coordinates).
vlnwindow::COLORREF ScreenPixel(int x, int y) {
    // Reading the root window gives what the server shows at that point, so a place cut out of a
    // window's shape yields whatever lies behind it.
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
    // This value stands for a failed read; MainSkinWithTheStagedArtwork polls until it no longer
    // comes back.
    if (!shot) return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const vlnwindow::COLORREF c = MakeRgb(p[0], p[1], p[2]);
    g_object_unref(shot);
    return c;
}

class WinSkinWindowGui : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = vlnwindow_test::StartGui();
        // Without a usable GUI the test is skipped, not failed; a skip or a fatal failure in SetUp
        // keeps the test body from running, but TearDown still runs.
        if (!failure.empty()) GTEST_SKIP() << failure;
        ASSERT_TRUE(env_.ok());
        folder_ = env_.Path("skin");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(folder_, ec));
        // Controller corners: the outer 3 x 3 pixels of each corner are blue.
        const int corners[4] = {383, 386, 382, 385};
        for (int i = 0; i < 4; ++i) {
            Dib d = vlnwindow_test::Solid(8, 8, kCorner);
            // Odd i is a right corner and i of 2 or 3 a bottom one, so the blue starts at 0 or 5
            // on each axis: i = 1 (386) has it at x 5 to 7, y 0 to 2, the top right.
            const int x0 = i % 2 ? 5 : 0, y0 = i / 2 ? 5 : 0;
            for (int y = y0; y < y0 + 3; ++y)
                for (int x = x0; x < x0 + 3; ++x) d.SetPixel(x, y, vlnwindow::kSkinKeyBlue);
            ASSERT_TRUE(vlnwindow_test::WriteResource(folder_, corners[i], d));
        }
        // The controller tests expect the window to be exactly this size, 146 x 162, whatever
        // right and bottom they pass to Create.
        ASSERT_TRUE(vlnwindow_test::WriteResource(folder_, 389, vlnwindow_test::Solid(146, 162, kBack)));
        // The 9 x 9 size agrees with the close button rectangle {131, 3, 140, 12} expected below.
        // The remainder keeps the blue part within a byte: 387 gives 131, 378 gives 122 and 379
        // gives 123.
        for (int n : {387, 378, 379})
            ASSERT_TRUE(vlnwindow_test::WriteResource(folder_, n, vlnwindow_test::Solid(9, 9, MakeRgb(0, 0, n % 256))));
        // The anchor marker: blue except a 16 x 16 square in the middle.
        Dib marker = vlnwindow_test::Solid(32, 32, vlnwindow::kSkinKeyBlue);
        // The loop ends are exclusive like a Rect's right and bottom, so the square is Rect{8, 8,
        // 24, 24}, the region the grabber test expects.
        for (int y = 8; y < 24; ++y)
            for (int x = 8; x < 24; ++x) marker.SetPixel(x, y, kCorner);
        ASSERT_TRUE(vlnwindow_test::WriteResource(folder_, 396, marker));
        vlnwindow::SetResourceFolder(folder_);
    }
    // The folder is set through a free function and would outlast the fixture, so it is cleared
    // here, also after a test that chose another folder.
    void TearDown() override { vlnwindow::SetResourceFolder(""); }

    // Asks for the GdkWindow as well as the mapped flag, and accepts a null widget, so it can be
    // polled at any stage of creation.
    static bool Mapped(GtkWidget* w) { return w && gtk_widget_get_mapped(w) && gtk_widget_get_window(w); }

    static void Click(GtkWidget* widget, GdkEventType type, double x, double y) {
        vlnwindow_test::SendButton(widget, type, x, y);
    }
    static void Move(GtkWidget* widget, double x, double y) { vlnwindow_test::SendMotion(widget, x, y); }

    vln::testing::ScratchUserEnv env_{"vlnwindow-gui"};
    std::string folder_;
    vln::testing::RecordingFrame frame_;
};

TEST_F(WinSkinWindowGui, ControllerShapeLeavesOutTheBlueCorners) {
    vlnwindow::CControlerWindow controller;
    // The rectangle is 200 x 180, yet only its origin shows in the checks below: the extents are
    // those of the 146 x 162 skin.
    ASSERT_TRUE(controller.Create(nullptr, Rect{100, 120, 300, 300}));
    controller.ConnectFrame(frame_.Dispatch());
    controller.Show();
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return Mapped(controller.Widget()); }));

    const Region shape = XShapeOf(controller.Widget());
    ASSERT_FALSE(shape.IsEmpty());
    EXPECT_EQ(shape.Extents(), (Rect{0, 0, 146, 162}));
    // The expected edges follow from the 8 x 8 corner bitmaps. The top right one starts at 146 - 8
    // = 138 and its blue at 138 + 5 = 143, so (143, 2) is outside and (142, 0) inside; at the
    // bottom the blue starts at 162 - 8 + 5 = 159.
    const struct {
        int x, y;
        bool inside;
    } probes[] = {
        {0, 0, false},   {2, 2, false},   {3, 0, true},    {0, 3, true},   {145, 0, false},
        {143, 2, false}, {142, 0, true},  {0, 161, false}, {145, 161, false}, {142, 161, true},
        {70, 80, true},  {145, 80, true},
    };
    for (const auto& p : probes) EXPECT_EQ(shape.Contains(p.x, p.y), p.inside) << p.x << "," << p.y;

    // On the screen: the skin inside, the root window where the shape leaves it out.
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return ScreenPixel(100 + 70, 120 + 10) == kBack; }));
    // Window pixel (4, 4) belongs to the corner bitmap but lies past its blue pixels 0 to 2.
    EXPECT_EQ(ScreenPixel(100 + 4, 120 + 4), kCorner);
    // What lies behind the window is not known here, so the cut-out pixel is only checked not to
    // be the corner colour or the key blue.
    EXPECT_NE(ScreenPixel(100 + 1, 120 + 1), kCorner);
    EXPECT_NE(ScreenPixel(100 + 1, 120 + 1), vlnwindow::kSkinKeyBlue);
    controller.Destroy();
}

TEST_F(WinSkinWindowGui, ControllerCloseButtonAndSettings) {
    vlnwindow::CControlerWindow controller;
    ASSERT_TRUE(controller.Create(nullptr, Rect{200, 150, 0, 0}));
    controller.ConnectFrame(frame_.Dispatch());
    controller.Show();
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return Mapped(controller.Widget()); }));
    GtkWidget* w = controller.Widget();
    EXPECT_EQ(controller.closeButton().rect, (Rect{131, 3, 140, 12}));

    // Pressed, moved off and released: nothing closes.
    Click(w, GDK_BUTTON_PRESS, 135, 7);
    // State 2 is the pressed look; the hover test below sees 1 under the pointer and 0 at rest.
    EXPECT_EQ(controller.closeButton().state, 2);
    Move(w, 60, 60);
    Click(w, GDK_BUTTON_RELEASE, 60, 60);
    // A call that must not happen gives nothing to wait for, so the loop gets a short run before
    // the log is checked.
    vlnwindow_test::PumpBriefly();
    EXPECT_TRUE(frame_.Calls("Frame.").empty());

    // Pressed and released on it: the frame is asked to stop the controller.
    Click(w, GDK_BUTTON_PRESS, 135, 7);
    Click(w, GDK_BUTTON_RELEASE, 135, 7);
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return !frame_.Calls("Frame.").empty(); }));
    // Comparing the whole list also proves that the click made one call and that the earlier,
    // abandoned press added none.
    EXPECT_EQ(frame_.Calls("Frame."), std::vector<std::string>{"Frame.StopPlugin(Controler)"});

    // Hiding writes the rectangle; destroying writes it again with the visibility.
    controller.Hide();
    EXPECT_FALSE(controller.visible());
    Rect stored;
    ASSERT_EQ(vlnwindow::ProfileReadRect(frame_.Dispatch(), u"window", u"ControlerWindow", &stored), S_OK);
    // Create was given zero for right and bottom, so the stored size can only come from the skin,
    // while left and top are the ones passed in.
    EXPECT_EQ(stored.Width(), 146);
    EXPECT_EQ(stored.Height(), 162);
    EXPECT_EQ(stored.left, 200);
    EXPECT_EQ(stored.top, 150);
    controller.Destroy();
    std::u16string visible;
    ASSERT_EQ(vlnwindow::ProfileReadString(frame_.Dispatch(), u"window", u"ControlerVisible", &visible), S_OK);
    EXPECT_EQ(visible, u"0");
}

TEST_F(WinSkinWindowGui, ControllerWritesVisibleWhenDestroyedShown) {
    vlnwindow::CControlerWindow controller;
    ASSERT_TRUE(controller.Create(nullptr, Rect{10, 10, 0, 0}));
    controller.ConnectFrame(frame_.Dispatch());
    controller.Show();
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return Mapped(controller.Widget()); }));
    controller.Destroy();
    std::u16string visible;
    ASSERT_EQ(vlnwindow::ProfileReadString(frame_.Dispatch(), u"window", u"ControlerVisible", &visible), S_OK);
    // The shown state is stored as the text of VARIANT_TRUE, which is -1, and the hidden one as 0.
    EXPECT_EQ(visible, u"-1");
}

TEST_F(WinSkinWindowGui, GrabberIsShapedFromItsBitmap) {
    vlnwindow::CGrabberHome grabber;
    ASSERT_TRUE(grabber.Create(nullptr, 400, 300));
    grabber.Show();
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return Mapped(grabber.Widget()); }));
    const Region expected(Rect{8, 8, 24, 24});
    // The shape is read again until it matches, because it may reach the server after the window
    // is mapped.
    EXPECT_TRUE(vlnwindow_test::PumpUntil([&] { return XShapeOf(grabber.Widget()) == expected; }))
        << "shape extents " << XShapeOf(grabber.Widget()).Extents().right;
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return ScreenPixel(400 + 16, 300 + 16) == kCorner; }));
    grabber.Destroy();
}

TEST_F(WinSkinWindowGui, CloseButtonHoverEndsWhenThePointerHasLeft) {
    vlnwindow::CControlerWindow controller;
    ASSERT_TRUE(controller.Create(nullptr, Rect{600, 400, 0, 0}));
    controller.Show();
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return Mapped(controller.Widget()); }));
    // The pointer of the X server stays where it is (not on the button), so the 100 ms check
    // finds it gone and the button goes back to its normal look.
    Move(controller.Widget(), 135, 7);
    // Checked straight after the move, before the wait below gives the timed check a chance to
    // reset the state.
    EXPECT_EQ(controller.closeButton().state, 1);
    EXPECT_TRUE(vlnwindow_test::PumpUntil([&] { return controller.closeButton().state == 0; }));
    controller.Destroy();
}

// A window skinned by the main skin with the staged artwork: rounded corners outside the shape.
class MainSkinnedWindow : public vlnwindow::CSkinWindowBase {
public:
    // Region, painting and window rectangle share these sizes; if one differed, the shape would no
    // longer fit the picture.
    static constexpr int kW = 420, kH = 320, kMenu = 74;
    vlnwindow::CMainSkin skin;
    // Needs the widget, so call it after CreateSkinWindow; the test does so before showing the
    // window.
    void Build() { skin.BuildRegion(Widget(), 0, 0, kW, kH, kMenu); }
    // The window goes while skin and the PaintFrame override still exist; once this destructor has
    // ended, a virtual call would no longer reach them.
    ~MainSkinnedWindow() override { DestroySkinWindow(); }

protected:
    void PaintFrame(cairo_t* cr) override { skin.Paint(Widget(), cr, 0, 0, kW, kH, kMenu); }
    vlnwindow::HitArea HitTest(int32_t, int32_t) override { return vlnwindow::HitArea::kClient; }
};

TEST_F(WinSkinWindowGui, MainSkinWithTheStagedArtwork) {
    // Replaces the fixture's generated bitmaps and must come before the window and its region are
    // built.
    vlnwindow::SetResourceFolder(std::string(VLN_STAGE_DIR) + "/Skins/Window");
    MainSkinnedWindow window;
    ASSERT_TRUE(window.CreateSkinWindow(nullptr, "Main", Rect{50, 40, 50 + MainSkinnedWindow::kW, 40 + MainSkinnedWindow::kH}, true));
    window.Build();
    window.ShowSkinWindow();
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return Mapped(window.Widget()); }));
    const int w = MainSkinnedWindow::kW, h = MainSkinnedWindow::kH;
    Region shape;
    // The predicate stores each reading in shape, so the checks below use the very region that
    // ended the wait.
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] {
        shape = XShapeOf(window.Widget());
        return !shape.IsEmpty();
    }));
    EXPECT_EQ(shape.Extents(), (Rect{0, 0, w, h}));
    const struct {
        int x, y;
        bool inside;
    } probes[] = {{0, 0, false},     {w - 1, 0, false}, {0, h - 1, false}, {w - 1, h - 1, false},
                  {8, 0, true},      {w / 2, 0, true},  {0, h / 2, true},  {w / 2, h / 2, true},
                  {w - 1, h / 2, true}};
    for (const auto& p : probes) EXPECT_EQ(shape.Contains(p.x, p.y), p.inside) << p.x << "," << p.y;
    // The top band shows the artwork's frame colour, not the key blue.
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return ScreenPixel(50 + w / 2, 40 + 10) != 0xFFFFFFFF; }));
    const vlnwindow::COLORREF band = ScreenPixel(50 + w / 2, 40 + 10);
    EXPECT_NE(band, vlnwindow::kSkinKeyBlue);
    Dib art;
    ASSERT_TRUE(vlnwindow::LoadBmpFile(std::string(VLN_STAGE_DIR) + "/Skins/Window/270.bmp", &art));
    // The screen is sampled at window column 210 and the artwork at column 0, both in row 10, so
    // this relies on the band having one colour along that row.
    EXPECT_TRUE(vlnwindow_test::PumpUntil([&] { return ScreenPixel(50 + w / 2, 40 + 10) == art.GetPixel(0, 10); }));
}

}  // namespace

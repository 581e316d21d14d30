// Settings values and rectangles through the frame's Profile, frame calls by name, the home
// position, message boxes through the main window, the scale texts, and the rule of a
// rectangle on the desktop.
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"
#include "Programs/Applications/VLNWindow/util/workarea/WindowWorkArea.h"

#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"

namespace {

using vlnwindow::Rect;
// GoogleTest builds a new fixture object for each TEST_F, so each test starts with a
// RecordingFrame of its own and sets up whatever profile entries or properties it reads.
class WinWindowUtil : public ::testing::Test {
protected:
    IDispatch* frame() { return frame_.Dispatch(); }
    vln::testing::RecordingFrame frame_;
};

// The writer takes left, top, right, bottom but stores top, left, bottom, right: 50, 100, 250, 400
// becomes "100,50,400,250". It takes no section name, and the read from "window" pins the one it
// uses. Four different numbers make any swapped pair visible.
TEST_F(WinWindowUtil, RectangleRoundTripsInTopLeftBottomRightOrder) {
    ASSERT_EQ(vlnwindow::ProfileWriteRect(frame(), u"ControlerWindow", 50, 100, 250, 400), S_OK);
    std::u16string stored;
    ASSERT_EQ(vlnwindow::ProfileReadString(frame(), u"window", u"ControlerWindow", &stored), S_OK);
    EXPECT_EQ(stored, u"100,50,400,250");

    Rect r;
    // Reading back must undo the swap. The text check above is still needed, because a writer and
    // a reader that shared the same wrong order would pass this half alone.
    ASSERT_EQ(vlnwindow::ProfileReadRect(frame(), u"window", u"ControlerWindow", &r), S_OK);
    EXPECT_EQ(r, (Rect{50, 100, 250, 400}));
}

// The second write must leave the first name in place; a write that replaced the whole section
// would lose "A".
TEST_F(WinWindowUtil, WriteMergesIntoTheExistingSection) {
    ASSERT_EQ(vlnwindow::ProfileWrite(frame(), u"window", u"A", u"1"), S_OK);
    ASSERT_EQ(vlnwindow::ProfileWrite(frame(), u"window", u"B", u"2"), S_OK);
    std::u16string a, b;
    EXPECT_EQ(vlnwindow::ProfileReadString(frame(), u"window", u"A", &a), S_OK);
    EXPECT_EQ(vlnwindow::ProfileReadString(frame(), u"window", u"B", &b), S_OK);
    EXPECT_EQ(a, u"1");
    EXPECT_EQ(b, u"2");
}

// The texts are in stored order, so "30,10,630,810" means top 30, left 10, bottom 630, right 810
// and reads as {10, 30, 810, 630}. Negative numbers are accepted; three numbers, letters and an
// empty text are refused.
TEST_F(WinWindowUtil, ReadRectRefusesTextsThatAreNotFourNumbers) {
    const struct {
        const char16_t* text;
        bool ok;
        Rect rect;
    } cases[] = {
        {u"30,10,630,810", true, {10, 30, 810, 630}},
        {u"-5,-7,100,200", true, {-7, -5, 200, 100}},
        {u"100,50,400", false, {}},
        {u"a,b,c,d", false, {}},
        {u"", false, {}},
    };
    for (const auto& c : cases) {
        if (*c.text) ASSERT_EQ(vlnwindow::ProfileWrite(frame(), u"window", u"R", c.text), S_OK);
        else ASSERT_EQ(vlnwindow::ProfileWrite(frame(), u"window", u"R", u""), S_OK);
        // The rectangle starts with recognisable values because a refused text must leave it
        // untouched. "100,50,400" holds three good numbers, so a reader that stored each one as it
        // went would be caught here.
        Rect r{1, 2, 3, 4};
        const HRESULT hr = vlnwindow::ProfileReadRect(frame(), u"window", u"R", &r);
        // Names the failing text in the output. Each char16_t is narrowed to a char, which keeps
        // the text readable only while the table holds plain ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(SUCCEEDED(hr), c.ok);
        EXPECT_EQ(r, c.ok ? c.rect : (Rect{1, 2, 3, 4}));
    }
}

TEST_F(WinWindowUtil, ReadFailsForMissingSectionsAndNames) {
    com::Variant v;
    EXPECT_EQ(vlnwindow::ProfileRead(frame(), u"nosuch", u"X", &v), E_FAIL);
    // The section has to exist before "Never" is looked up, so that the failure comes from the
    // missing name. The null frame is then asked for a name that is present, which leaves the null
    // pointer as the only cause of that failure.
    ASSERT_EQ(vlnwindow::ProfileWrite(frame(), u"window", u"Present", u"x"), S_OK);
    EXPECT_EQ(vlnwindow::ProfileRead(frame(), u"window", u"Never", &v), E_FAIL);
    EXPECT_EQ(vlnwindow::ProfileRead(nullptr, u"window", u"Present", &v), E_FAIL);
    EXPECT_EQ(vlnwindow::ProfileRead(frame(), u"window", u"Present", &v), S_OK);
    EXPECT_EQ(v.StrView(), u"x");
}

// The helpers do not take their arguments in the order the frame receives them: SetPosition is
// called with 1000, 2000, "MapWindow" and recorded as (MapWindow,1000,2000).
TEST_F(WinWindowUtil, FrameCallsPassTheirArgumentsInOrder) {
    EXPECT_EQ(vlnwindow::CallFrameStartPlugin(frame(), u"SubM"), S_OK);
    EXPECT_EQ(vlnwindow::CallFrameStopPlugin(frame(), u"Controler"), S_OK);
    EXPECT_EQ(vlnwindow::CallFrameSetPosition(frame(), 1000, 2000, u"MapWindow"), S_OK);
    EXPECT_EQ(vlnwindow::CallFrameSetRealScale(frame(), u"SubMapWindow", 6250), S_OK);
    EXPECT_EQ(vlnwindow::CallFrameSetActiveSpot(frame(), 3, 4, u"Spot"), S_OK);
    // SetActiveSpot reaches the frame with an empty first argument that its caller never passes,
    // hence the leading comma in the last entry.
    const std::vector<std::string> expected = {
        "Frame.StartPlugin(SubM)", "Frame.StopPlugin(Controler)", "Frame.SetPosition(MapWindow,1000,2000)",
        "Frame.SetRealScale(SubMapWindow,6250)", "Frame.SetActiveSpot(,3,4,Spot)"};
    EXPECT_EQ(frame_.Calls("Frame."), expected);

    // The replaced method fails with a specific code, and the helper must hand back that same code
    // instead of S_OK or a general failure.
    frame_.frame->SetMethod(u"StartPlugin", [](const std::vector<com::Variant>&, VARIANT*) { return E_ACCESSDENIED; });
    EXPECT_EQ(vlnwindow::CallFrameStartPlugin(frame(), u"X"), E_ACCESSDENIED);
}

TEST_F(WinWindowUtil, GlobalPropertyIsPut) {
    com::Variant name(std::u16string_view(u"渋谷"));
    ASSERT_EQ(vlnwindow::SetGlobalProperty(frame(), u"LandName", name), S_OK);
    std::u16string read;
    // The value is read straight from the recorded global object and not through a helper, so the
    // put must really have arrived there.
    ASSERT_EQ(frame_.global.GetStr(u"LandName", &read), S_OK);
    EXPECT_EQ(read, u"渋谷");
}

TEST_F(WinWindowUtil, HomePositionNeedsAllThreeNumbers) {
    // The latitude is deliberately a string: "200" has to come out as the number 200, just like
    // the values stored as integers.
    com::Variant lon(int32_t{100}), lat(std::u16string_view(u"200")), scale(int32_t{6250});
    core::PutItemProperty(frame_.home, u"Longitude", &lon);
    core::PutItemProperty(frame_.home, u"Latitude", &lat);
    core::PutItemProperty(frame_.home, u"RealScale", &scale);
    int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(vlnwindow::GetHomePosition(frame(), &a, &b, &c), S_OK);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(c, 6250);

    // Only the latitude is spoilt; longitude and scale stay readable, so this shows that one bad
    // value is enough to fail the whole call.
    com::Variant bad(std::u16string_view(u"north"));
    core::PutItemProperty(frame_.home, u"Latitude", &bad);
    // The value 7 reveals early writes. The longitude is still a good 100, so a getter that stored
    // it before checking the latitude would change a.
    a = b = c = 7;
    EXPECT_EQ(vlnwindow::GetHomePosition(frame(), &a, &b, &c), E_FAIL);
    EXPECT_EQ(a, 7);
}

TEST_F(WinWindowUtil, MessageBoxGoesThroughTheMainWindow) {
    // Kept so that the second half of the test can put the recorded main window back after the
    // property has been emptied.
    const com::Variant mainWindow = frame_.frame->Property(u"MainWindow");
    frame_.frame->SetProperty(u"MainWindow", com::Variant());
    EXPECT_EQ(vlnwindow::FrameMessageBox(frame(), u"t", u"c", 16), 0);  // no main window
    EXPECT_TRUE(frame_.Calls("MainWindow.").empty());
    // The recorded window answers 6, and the helper must return that answer. Its flags 0x24 appear
    // in the recorded call in decimal, as 36.
    frame_.mainWindowAnswer = 6;
    frame_.frame->SetProperty(u"MainWindow", mainWindow);
    EXPECT_EQ(vlnwindow::FrameMessageBox(frame(), u"本文", u"題", 0x24), 6);
    EXPECT_EQ(frame_.Calls("MainWindow."), std::vector<std::string>{"MainWindow.MessageBox(本文,題,36)"});
    EXPECT_EQ(vlnwindow::FrameMessageBox(nullptr, u"t", u"c", 0), 0);
}

// Digits are grouped in threes and a scale below 1000 is padded to three digits: 50 gives "1/050",
// 6250 gives "1/6,250". The pairs 781 and 1000, and 999999 and 1600000, lie on either side of the
// points where another group appears.
TEST(WinScaleText, Formats) {
    const struct {
        int32_t scale;
        const char16_t* text;
    } cases[] = {{50, u"1/050"},          {781, u"1/781"},         {1000, u"1/1,000"},
                 {6250, u"1/6,250"},      {100000, u"1/100,000"},  {999999, u"1/999,999"},
                 {1600000, u"1/1,600,000"}, {6400000, u"1/6,400,000"}};
    for (const auto& c : cases) EXPECT_EQ(vlnwindow::FormatScaleText(c.scale), c.text) << c.scale;
}

TEST(WinScaleText, IndexTable) {
    const int32_t table[] = {781,    1562,   3125,   6250,    12500,   25000,   50000,
                             100000, 200000, 400000, 800000, 1600000, 3200000, 6400000};
    // The loop limit comes from the function, so the table needs GetMaxScaleIndex() + 1 entries,
    // which is 14 for the expected maximum of 13. A new scale step needs a new entry here.
    for (int i = 0; i <= vlnwindow::GetMaxScaleIndex(); ++i)
        EXPECT_EQ(vlnwindow::ScaleIndexToRealScale(i), table[i]);
    EXPECT_EQ(vlnwindow::GetMaxScaleIndex(), 13);
    // An index outside 0 to 13, on either side, falls back to 6250, the same scale as index 3.
    EXPECT_EQ(vlnwindow::ScaleIndexToRealScale(14), 6250);
    EXPECT_EQ(vlnwindow::ScaleIndexToRealScale(-1), 6250);
}

// A stored window rectangle is used only when it lies wholly on the desktop: edges included,
// any edge beyond refuses it, and an inverted rectangle never counts as on it.
TEST(WinWorkArea, RectangleOnTheDesktop) {
    // Both rectangles are given as left, top, right, bottom. The refused cases are chosen close to
    // the limit: 845 to 1025 is one past the right edge 1024. The rectangle inverted across, 300
    // to 200, has all its edges inside the desktop, so comparing edges alone would accept it; the
    // empty one at 200 shows that equal edges still count as ordered.
    struct Case {
        Rect rect, desktop;
        bool on;
    } cases[] = {
        {{100, 50, 280, 257}, {0, 0, 1024, 768}, true},
        {{0, 0, 1024, 768}, {0, 0, 1024, 768}, true},       // the whole desktop
        {{-1, 50, 179, 257}, {0, 0, 1024, 768}, false},     // left beyond
        {{100, -1, 280, 206}, {0, 0, 1024, 768}, false},    // top beyond
        {{845, 50, 1025, 257}, {0, 0, 1024, 768}, false},   // right beyond
        {{900, 600, 1080, 807}, {0, 0, 1024, 768}, false},  // right and bottom beyond
        {{100, 562, 280, 769}, {0, 0, 1024, 768}, false},   // bottom beyond
        {{300, 300, 200, 507}, {0, 0, 1024, 768}, false},   // inverted across
        {{100, 300, 280, 200}, {0, 0, 1024, 768}, false},   // inverted down
        {{200, 200, 200, 200}, {0, 0, 1024, 768}, true},    // empty, on it
        // A work area that does not start at the origin (a panel on the left and the top).
        {{64, 27, 244, 234}, {64, 27, 1024, 768}, true},
        {{10, 100, 190, 307}, {64, 27, 1024, 768}, false},
        {{100, 0, 280, 207}, {64, 27, 1024, 768}, false},
        // A second monitor left of the first.
        {{-1200, 100, -1020, 307}, {-1280, 0, 0, 1024}, true},
        {{-100, 100, 80, 307}, {-1280, 0, 0, 1024}, false},
        // No work area (no display): nothing is on it.
        {{0, 0, 1, 1}, {}, false},
    };
    // The cases have no names, so a failure prints both rectangles to identify the one that broke.
    for (const Case& c : cases)
        EXPECT_EQ(vlnwindow::IsRectOnDesktop(c.rect, c.desktop), c.on)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << " on "
            << c.desktop.left << "," << c.desktop.top << "," << c.desktop.right << "," << c.desktop.bottom;
}

}  // namespace

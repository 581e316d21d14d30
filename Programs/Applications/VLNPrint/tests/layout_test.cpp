// Page geometry, margin texts, glue-margin numbers, specifier texts, the QR zoom and text, and
// the preview's layout arithmetic.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNPrint/MapPrint.h"
#include "Programs/Applications/VLNPrint/PageLayout.h"
#include "Programs/Applications/VLNPrint/PrintQR.h"
#include "Programs/Applications/VLNPrint/dialogs/PreviewDlg.h"
#include "core/ScaleTable.h"
#include "platform/text/codepage.h"

using namespace vlnprint;

namespace {

printing::DeviceMetrics A4At300(int left, int top, int right, int bottom) {
    printing::Destination d;
    d.name = "P";
    d.dpi = 300;
    d.media.push_back({"iso_a4_210x297mm", 21000, 29700, left, top, right, bottom});
    printing::DeviceMetrics m;
    EXPECT_TRUE(printing::MetricsFor(d, {"P", "iso_a4_210x297mm", "", 1}, &m));
    return m;
}

}  // namespace

TEST(PrintLayout, MarginTexts) {
    const struct {
        int32_t m;
        const char* text;
    } rows[] = {{1050, "10.5"}, {1025, "10.25"}, {1000, "10"}, {0, "0"}, {5, "0.05"}, {2540, "25.4"}};
    for (const auto& r : rows) {
        EXPECT_EQ(MarginText(r.m), r.text) << r.m;
        int32_t back = -1;
        ASSERT_TRUE(ParseMarginText(r.text, &back));
        EXPECT_EQ(back, r.m);
    }
    int32_t v = 7;
    EXPECT_FALSE(ParseMarginText("", &v));
    EXPECT_FALSE(ParseMarginText("abc", &v));
    EXPECT_FALSE(ParseMarginText("-3", &v));
    ASSERT_TRUE(ParseMarginText("1e30", &v));
    EXPECT_EQ(v, 2000000000);  // saturated, never wrapped
}

TEST(PrintLayout, BandsMarginsAndOwnHardwareMarginPerSide) {
    // Hardware margins 3 mm left, 4 top, 12 right, 5 bottom; requested margins 10 mm, but the
    // right one 5 mm, under the printer's 12.
    const printing::DeviceMetrics m = A4At300(300, 400, 1200, 500);
    PrintSettings s;
    s.margins = {1000, 1000, 500, 1000};
    PageGeometry g;
    ASSERT_TRUE(ComputeGeometry(m, s, &g));
    EXPECT_EQ(g.paper, (gdi::Rect{0, 0, 2480, 3507}));
    const int32_t mm10x = MarginPixels(1000, m.horzRes, m.horzSize);
    const int32_t mm10y = MarginPixels(1000, m.vertRes, m.vertSize);
    EXPECT_NEAR(mm10x, 118, 1);
    EXPECT_EQ(g.printable.left, mm10x);
    EXPECT_EQ(g.printable.top, mm10y);
    EXPECT_EQ(g.printable.right, 2480 - 141);  // the right hardware margin, 12 mm, wins
    EXPECT_EQ(g.printable.bottom, 3507 - mm10y);
    // Header and footer bands of 10 pixels at 96 dpi, the body between them.
    EXPECT_EQ(g.bands.header, (gdi::Rect{g.printable.left, g.printable.top, g.printable.right, g.printable.top + 31}));
    EXPECT_EQ(g.bands.footer.top, g.printable.bottom - 31);
    EXPECT_EQ(g.bands.body.top, g.bands.header.bottom);
    EXPECT_EQ(g.bands.body.bottom, g.bands.footer.top);
    // The label boxes sit in the margins around the body's centre lines.
    EXPECT_EQ(g.labels.top.right - g.labels.top.left, MarginPixels(1600, m.horzRes, m.horzSize));
    EXPECT_LE(g.labels.top.bottom, g.printable.top);
    EXPECT_GE(g.labels.top.top, m.physicalOffsetY);
    EXPECT_LE(g.labels.right.right, 2480 - 141);
    // A printer offset beyond the margin: the printable area starts at the offset.
    s.margins = {0, 0, 0, 0};
    ASSERT_TRUE(ComputeGeometry(m, s, &g));
    EXPECT_EQ(g.printable.left, m.physicalOffsetX);
    EXPECT_EQ(g.printable.top, m.physicalOffsetY);
    // Margins that leave no body refuse the layout.
    s.margins = {10000, 15000, 10000, 15000};
    EXPECT_FALSE(ComputeGeometry(m, s, &g));
    printing::DeviceMetrics zero = m;
    zero.horzSize = 0;
    EXPECT_FALSE(ComputeGeometry(zero, PrintSettings{}, &g));
}

TEST(PrintLayout, PageTransformMapsThePaperOntoTheTarget) {
    const PageTransform id = PageTransform::Make(2480, 3507, {0, 0, 2480, 3507});
    EXPECT_EQ(id.Map(gdi::Rect{10, 20, 30, 40}), (gdi::Rect{10, 20, 30, 40}));
    const PageTransform t = PageTransform::Make(2480, 3507, {10, 10, 10 + 248, 10 + 350});
    EXPECT_EQ(t.Map(0, 0), (gdi::Point{10, 10}));
    EXPECT_EQ(t.Map(2480, 3507).x, 258);
    EXPECT_EQ(t.Length(100), 10);
}

TEST(PrintLayout, MulDivRoundsSaturatesAndRefusesZero) {
    EXPECT_EQ(MulDiv(7, 50, 13), 27);
    EXPECT_EQ(MulDiv(-7, 50, 13), -27);
    EXPECT_EQ(MulDiv(1, 1, 2), 1);
    EXPECT_EQ(MulDiv(1, 1, 0), 0);
    EXPECT_EQ(MulDiv(int64_t{1} << 40, 1 << 20, 1), INT32_MAX);
}

TEST(MapPrintLayout, GlueNumbersOfTheGrid) {
    const struct {
        int32_t page;
        std::array<int32_t, 4> numbers;  // top, bottom, left, right
    } rows[] = {
        {0, {0, 3, 0, 1}}, {1, {0, 4, 1, 2}},  {2, {0, 5, 2, 0}},   {3, {3, 8, 0, 6}},
        {4, {4, 9, 6, 7}}, {5, {5, 10, 7, 0}}, {6, {8, 0, 0, 11}}, {8, {10, 0, 12, 0}},
    };
    for (const auto& r : rows) EXPECT_EQ(GlueNumbers(r.page), r.numbers) << r.page;
}

TEST(MapPrintLayout, Specifiers) {
    SpecifierSource src;
    src.longitude = 503 * 3600 * 256 / 4;  // E125.45.0.0
    src.latitude = 35 * 3600 * 256;
    src.realScale = 25000;
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 19;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    tm.tm_isdst = -1;
    src.now = std::mktime(&tm);
    src.landName = [] { return std::u16string(u"%s町"); };
    auto expand = [&](const char16_t* t) {
        return ::text::FromCp932(ExpandSpecifiers(::text::ToCp932(t), src));
    };
    EXPECT_EQ(expand(u"%d %t"), u"2026/12/19  9:05:03");
    EXPECT_EQ(expand(u"%s"), u"1/25,000");
    EXPECT_EQ(expand(u"%u %r"), u"25000 " + ::text::Utf8ToUtf16(std::to_string(core::RealScaleToScaleIndex(25000))));
    // A replacement is never expanded again.
    EXPECT_EQ(expand(u"[%l]"), u"[%s町]");
    EXPECT_EQ(expand(u"%c"), u"E125.45.0.0 N35.0.0.0");
    EXPECT_EQ(expand(u"%q"), u"E125.45.0.0N35.0.0.0");
    EXPECT_EQ(expand(u"100% %x"), u"100% %x");
    src.landName = [] { return std::u16string(); };
    EXPECT_EQ(expand(u"%l"), u"地名情報なし");
    src.activeSpotSet = true;
    EXPECT_EQ(expand(u"%a"), u"アクティブスポット情報なし");
    src.activeSpotSet = false;
    EXPECT_EQ(expand(u"<%a>"), u"<>");
    EXPECT_EQ(expand(u""), u"");
    // Long results are cut to 128 bytes without splitting a character.
    std::u16string many;
    for (int i = 0; i < 100; ++i) many += u"地";
    const std::string cut = ExpandSpecifiers(::text::ToCp932(u"a" + many), src);
    EXPECT_EQ(cut.size(), 127u);
    EXPECT_EQ(::text::FromCp932(cut).size(), 64u);
}

TEST(PrintQR, ZoomAndText) {
    EXPECT_EQ(QRZoom(781), 12);
    EXPECT_EQ(QRZoom(1562), 12);
    EXPECT_EQ(QRZoom(6400000), 0);
    EXPECT_EQ(QRText("http://qr.invalid/qr.cgi?", 503 * 3600 * 256 / 4, 35 * 3600 * 256, 1562),
              "http://qr.invalid/qr.cgi?MAP=E125.45.0.0N35.0.0.0&ZM=12&PID=PJIi8539");
    EXPECT_EQ(QRBaseAddress().substr(0, 7), "http://");
}

TEST(PrintPreviewLayout, PageRectAndScrollBars) {
    // A4 portrait fits 480 high; zoom 2 four times that.
    EXPECT_EQ(PreviewPageSize(2480, 3507, 0), (gdi::Rect{0, 0, 339, 480}));
    EXPECT_EQ(PreviewPageSize(2480, 3507, 2), (gdi::Rect{0, 0, 1356, 1920}));
    EXPECT_EQ(PreviewPageSize(3507, 2480, 0), (gdi::Rect{0, 0, 480, 339}));
    // A page larger than the client starts 10 pixels in and scrolls.
    int32_t pos = 50;
    PreviewAxis a = PreviewLayout(1356, 760, 16, &pos);
    EXPECT_EQ(a.start, 10);
    EXPECT_EQ(a.extent, 1356 + 16 + 20);
    EXPECT_EQ(a.page, MulDiv(760, 101, 1392));
    // The position stops where the bar's page reaches the end, the offset at the extent's end.
    EXPECT_EQ(pos, 100 - a.page + 1);
    EXPECT_EQ(a.offset, 1392 - 760);
    pos = 10;
    a = PreviewLayout(1356, 760, 16, &pos);
    EXPECT_EQ(a.offset, MulDiv(10, 1392 - 760, 100 - a.page));
    // A page that fits is centred and the bar's page covers the range.
    pos = 30;
    a = PreviewLayout(339, 760, 16, &pos);
    EXPECT_EQ(a.start, (760 - 16) / 2 - 339 / 2);
    EXPECT_EQ(a.extent, 760);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(a.offset, 0);
}

// Destinations from the environment, paper and source codes, device metrics and jobs to a file
// destination, checked with the poppler tools on the written PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <cairo.h>

#include "platform/gdi/font.h"
#include "platform/gdi/printer_dc.h"
#include "platform/print/print.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/testing/scratch_folder.h"

using namespace printing;

namespace {

// Gives each test two file destinations in a scratch folder of its own, with PDF as the default,
// and takes the variables away again so that later tests do not see them.
class PrintFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        pdf_ = folder_.Path("out.pdf");
        // Entries are parted by semicolons. Other comes first and names its dpi, PDF comes second
        // and names none, so the tests can tell list order from the chosen default and a given
        // resolution from the assumed one.
        setenv("VLN_PRINT_DESTINATIONS", ("Other=file://" + folder_.Path("other.pdf") + "?dpi=600;PDF=file://" + pdf_).c_str(), 1);
        setenv("VLN_PRINT_DEFAULT", "PDF", 1);
    }
    void TearDown() override {
        unsetenv("VLN_PRINT_DESTINATIONS");
        unsetenv("VLN_PRINT_DEFAULT");
    }
    vln::testing::ScratchFolder folder_{"print"};
    std::string pdf_;
};

}  // namespace

TEST(PrintCodes, PaperAndSourceCodesMapToPwgNamesAndBack) {
    const struct {
        int32_t code;
        const char* medium;
        // Sizes are in hundredths of a millimetre: 210 mm is 21000, and letter's 8.5 inches are
        // 8.5 x 2540 = 21590.
        int32_t w, h;
    } rows[] = {{9, "iso_a4_210x297mm", 21000, 29700}, {8, "iso_a3_297x420mm", 29700, 42000},
                {12, "jis_b4_257x364mm", 25700, 36400}, {13, "jis_b5_182x257mm", 18200, 25700},
                {1, "na_letter_8.5x11in", 21590, 27940}, {43, "jpn_hagaki_100x148mm", 10000, 14800}};
    for (const auto& r : rows) {
        EXPECT_EQ(PaperCodeOfMedium(r.medium), r.code) << r.medium;
        EXPECT_EQ(MediumOfPaperCode(r.code), r.medium);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(MediumSizeFromName(r.medium, &w, &h)) << r.medium;
        EXPECT_EQ(w, r.w) << r.medium;
        EXPECT_EQ(h, r.h) << r.medium;
    }
    // Unknown values do not fail loudly: a name without a code gives -1, a code without a name an
    // empty string.
    EXPECT_EQ(PaperCodeOfMedium("custom_min_10x10mm"), -1);
    EXPECT_EQ(MediumOfPaperCode(999), "");
    int32_t w = 0, h = 0;
    // A size is read only from a name that has both the dimensions and their unit; "a4" lacks both
    // and the next name lacks the "mm".
    EXPECT_FALSE(MediumSizeFromName("a4", &w, &h));
    EXPECT_FALSE(MediumSizeFromName("iso_a4_210x297", &w, &h));
    EXPECT_EQ(SourceCodeOf("auto"), 7);
    EXPECT_EQ(SourceOfCode(7), "auto");
    EXPECT_EQ(SourceCodeOf("tray-9"), -1);
}

TEST(PrintCodes, PrinterIdentityIsStableAndNeverZero) {
    // Only equality and difference are checked, not the actual numbers, so the way the identity is
    // computed may change while these rules hold.
    const auto a = PrinterIdentity("Office");
    EXPECT_EQ(a, PrinterIdentity("Office"));
    EXPECT_NE(a, PrinterIdentity("Office2"));
    for (const char* n : {"", "a", "PDF", "Office"})
        EXPECT_NE(PrinterIdentity(n), (std::array<uint16_t, 4>{})) << n;
}

TEST(PrintMetrics, EachSideUsesItsOwnMarginAndLandscapeTurnsThem) {
    Destination d;
    d.name = "P";
    d.dpi = 600;
    // A4 with unequal margins: left 3 mm, top 4 mm, right 5 mm, bottom 12 mm.
    d.media.push_back({"iso_a4_210x297mm", 21000, 29700, 300, 400, 500, 1200});
    PrinterSelection s{"P", "iso_a4_210x297mm", "", 1};
    DeviceMetrics m;
    ASSERT_TRUE(MetricsFor(d, s, &m));
    // Lengths become pixels with the fraction dropped: 21000 x 600 / 2540 = 4960.6 gives 4960, and
    // 29700 gives 7015.7, so 7015.
    EXPECT_EQ(m.physicalWidth, 4960);
    EXPECT_EQ(m.physicalHeight, 7015);
    // The offsets are the left and top margins: 3 mm at 600 dpi is 70.9, cut to 70, and 4 mm is
    // 94.5, cut to 94.
    EXPECT_EQ(m.physicalOffsetX, 70);
    EXPECT_EQ(m.physicalOffsetY, 94);
    // The printable width is the paper less both side margins, each cut to whole pixels by itself:
    // 5 mm gives 118, leaving 4772. The height loses 94 and 283 in the same way.
    EXPECT_EQ(m.horzRes, 4960 - 70 - 118);
    EXPECT_EQ(m.vertRes, 7015 - 94 - 283);
    // In millimetres: 210 less the 3 on the left and the 5 on the right.
    EXPECT_EQ(m.horzSize, 202);
    // Landscape is a quarter turn counter-clockwise: the portrait top becomes the left edge and
    // the portrait right the top, so the margins move with the paper's edges.
    s.orientation = 2;
    ASSERT_TRUE(MetricsFor(d, s, &m));
    EXPECT_EQ(m.physicalWidth, 7015);
    EXPECT_EQ(m.physicalHeight, 4960);
    EXPECT_EQ(m.physicalOffsetX, 94);   // the portrait top
    EXPECT_EQ(m.physicalOffsetY, 118);  // the portrait right
    // The name is well formed, but the destination lists only A4, and metrics exist only for
    // listed media.
    s.medium = "iso_a3_297x420mm";
    EXPECT_FALSE(MetricsFor(d, s, &m));
}

TEST_F(PrintFileTest, DestinationsComeFromTheEnvironment) {
    const auto all = ListDestinations();
    // At least two, not exactly two, because the machine's own printers may be listed as well;
    // those from the environment come first.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].name, "Other");
    EXPECT_EQ(all[0].dpi, 600);
    EXPECT_EQ(all[1].name, "PDF");
    EXPECT_EQ(all[1].filePath, pdf_);
    EXPECT_EQ(all[1].dpi, 300);
    EXPECT_NE(all[1].FindMedium("jis_b5_182x257mm"), nullptr);
    auto def = DefaultDestination();
    ASSERT_TRUE(def);
    EXPECT_EQ(def->name, "PDF");
    unsetenv("VLN_PRINT_DEFAULT");
    def = DefaultDestination();
    ASSERT_TRUE(def);
    // Without the variable the default is either a system printer or the first entry of the list,
    // depending on the machine that runs the test.
    EXPECT_TRUE(def->name == "Other" || def->system);
    // The variable is read again on lookup, so emptying it removes the destination at once.
    setenv("VLN_PRINT_DESTINATIONS", "", 1);
    EXPECT_FALSE(FindDestination("PDF"));
}

TEST_F(PrintFileTest, AJobWritesAPdfOfThePaperWithRealText) {
    auto d = DefaultDestination();
    ASSERT_TRUE(d);
    // Both rounds write the same path, so the second also shows that a job replaces an existing
    // file.
    for (int orientation : {1, 2}) {
        PrinterSelection s = DefaultSelection(*d);
        s.orientation = orientation;
        std::string error;
        auto job = PrintJob::Start(*d, s, "Veloranet", &error);
        ASSERT_TRUE(job) << error;
        for (int page = 0; page < 2; ++page) {
            gdi::DeviceContext* dc = job->StartPage();
            ASSERT_NE(dc, nullptr);
            // The low byte of a colour is red, so 0x0000FF is pure red. The check below looks at
            // pixel (20, 15) at 30 dpi, which is (200, 150) at the job's 300 dpi and so inside
            // this rectangle.
            dc->FillRect({100, 100, 400, 300}, 0x0000FF);
            gdi::LogFont lf;
            lf.height = -60;
            lf.face = u"ＭＳ 明朝";
            dc->SelectFont(gdi::CreateFont(lf));
            gdi::Rect r{0, 400, dc->Width(), 500};
            dc->DrawText(page == 0 ? u"地図印刷 Page one" : u"Page two", &r, gdi::kDtCenter);
            EXPECT_TRUE(job->EndPage());
        }
        ASSERT_TRUE(job->Finish(&error)) << error;
        const print_test::PdfFacts f = print_test::PdfInfo(pdf_);
        EXPECT_EQ(f.pages, 2);
        // 210 mm is 595.3 points and 297 mm is 841.9; the tolerance of one point covers sizes
        // rounded to whole pixels.
        EXPECT_NEAR(f.width, orientation == 1 ? 595.3 : 841.9, 1.0);
        EXPECT_NEAR(f.height, orientation == 1 ? 841.9 : 595.3, 1.0);
        // Text can be extracted only if the PDF stores characters; glyphs drawn as plain outlines
        // or as an image would give nothing here.
        const std::string text = print_test::PdfText(pdf_);
        EXPECT_NE(text.find("地図印刷 Page one"), std::string::npos) << text;
        EXPECT_NE(text.find("Page two"), std::string::npos) << text;
        // The red rectangle at (100, 100) device pixels of 300 dpi from the paper corner.
        EXPECT_EQ(print_test::PdfPixel(pdf_, 30, 20, 15), "255 0 0");
    }
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder_.path())) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(PrintFileTest, ACancelledOrFailedJobLeavesNoFile) {
    auto d = DefaultDestination();
    ASSERT_TRUE(d);
    std::string error;
    auto job = PrintJob::Start(*d, DefaultSelection(*d), "x", &error);
    ASSERT_TRUE(job);
    job->StartPage()->FillRect({0, 0, 10, 10}, 0);
    job->EndPage();
    job->Cancel();
    // A cancelled job can still be finished without harm to the folder: the call answers false and
    // the file does not appear.
    EXPECT_FALSE(job->Finish(&error));
    EXPECT_FALSE(std::filesystem::exists(pdf_));

    // A folder that cannot take the file: the job fails with a text and writes nothing.
    d->filePath = folder_.Path("missing/out.pdf");
    job = PrintJob::Start(*d, DefaultSelection(*d), "x", &error);
    // Start does not notice the missing folder; the failure shows only in Finish, so callers must
    // check that result too.
    ASSERT_TRUE(job);
    job->StartPage();
    job->EndPage();
    EXPECT_FALSE(job->Finish(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(d->filePath));

    // A medium the destination does not have cannot start.
    PrinterSelection s = DefaultSelection(*d);
    s.medium = "iso_a0_841x1189mm";
    EXPECT_FALSE(PrintJob::Start(*d, s, "x", &error));
}

TEST(PrinterPageDC, ViewportOriginShiftsDrawingAndTextMeasures) {
    ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
        // The inner scope ends the device context before the surface is read and before cr, which
        // it draws through, is destroyed.
        gdi::PrinterPageDC dc(cr, 200, 100);
        dc.SetViewportOrigin({-10, -20});
        // With the origin at (-10, -20) the rectangle from (20, 30) to (30, 40) lands on (10, 10)
        // to (20, 20).
        dc.FillRect({20, 30, 30, 40}, 0x000000);
        gdi::LogFont lf;
        lf.height = -20;
        lf.face = u"ＭＳ ゴシック";
        dc.SelectFont(gdi::CreateFont(lf));
        gdi::Rect r{0, 0, 0, 0};
        // Starts from an empty rectangle, so the right and bottom edges read below are purely the
        // measured size, without the viewport shift.
        dc.DrawText(u"ABCD", &r, gdi::kDtCalcRect);
        EXPECT_EQ(r.right, 40);  // four half-width characters of a 20-pixel em
        EXPECT_EQ(r.bottom, dc.CurrentFont()->Height());
    }
    // Cairo requires a flush before the pixels of a surface are read directly.
    cairo_surface_flush(s);
    auto px = [&](int x, int y) {
        // The stride counts bytes, so the row is found before the cast to 32-bit pixels; the mask
        // drops the top byte, which RGB24 leaves undefined.
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                           y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
    };
    // The right and bottom edges are exclusive: (19, 19) is still black, while (20, 20) and (9,
    // 10) keep the white background.
    EXPECT_EQ(px(10, 10), 0u);
    EXPECT_EQ(px(19, 19), 0u);
    EXPECT_EQ(px(20, 20), 0xFFFFFFu);
    EXPECT_EQ(px(9, 10), 0xFFFFFFu);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

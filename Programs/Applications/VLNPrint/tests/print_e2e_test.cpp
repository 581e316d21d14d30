// The whole program prints its map: Ctrl+P in the main window and the map window's 印刷 entry
// start the map print, whose page setup is answered with OK; the map goes to a PDF file
// destination, read back with the poppler tools and a QR decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "platform/print/testing/pdf_probe.h"

namespace {

using e2e::MapWindow;
using e2e::PollUntil;

using print_test::Output;

class PrintE2E : public e2e::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        pdf_ = env_->Path("map.pdf");
        programEnv_ = {"VLN_PRINT_DESTINATIONS=PDF=file://" + pdf_, "VLN_PRINT_DEFAULT=PDF"};
    }

    // Answers the page setup with OK and waits for the written document.
    void PrintThroughThePageSetup() {
        std::optional<e2e::TopWindow> setup;
        ASSERT_TRUE(PollUntil([&] { return (setup = x_->Find("地図印刷")).has_value(); },
                              std::chrono::seconds(20)))
            << "no page setup";
        e2e::Pause(500);
        x_->Chord("Alt_L", "o");
        ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(pdf_); }, std::chrono::seconds(60)))
            << "no document";
        ASSERT_TRUE(PollUntil([&] { return !x_->Find("地図印刷"); }, std::chrono::seconds(20)));
    }

    void CheckDocument() {
        if (const char* shots = std::getenv("VLN_TEST_SHOTS"))
            std::filesystem::copy_file(pdf_, std::string(shots) + "/map.pdf",
                                       std::filesystem::copy_options::overwrite_existing);
        const print_test::PdfFacts f = print_test::PdfInfo(pdf_);
        EXPECT_EQ(f.pages, 1);
        EXPECT_NEAR(f.width, 595.3, 1.0);
        EXPECT_NEAR(f.height, 841.9, 1.0);
        // The footer's position and scale texts, as text.
        const std::string text = print_test::PdfText(pdf_);
        EXPECT_NE(text.find(" N"), std::string::npos) << text;
        EXPECT_NE(text.find("1/"), std::string::npos) << text;
        // Map pixels in the body: the share of land-coloured pixels of a 50 dpi rendering.
        const std::string ppm = Output("pdftoppm -r 50 -f 1 -l 1 '" + pdf_ + "'");
        ASSERT_GT(ppm.size(), 100u);
        int width = 0, height = 0, max = 0, used = 0;
        ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &used), 3);
        const unsigned char* px = reinterpret_cast<const unsigned char*>(ppm.data()) + used + 1;
        size_t land = 0, all = 0;
        for (int y = height / 4; y < height * 3 / 4; ++y)
            for (int x = width / 4; x < width * 3 / 4; ++x, ++all) {
                const unsigned char* p = px + (static_cast<size_t>(y) * width + x) * 3;
                for (uint32_t c : e2e::kLandColours)
                    if (std::abs(p[0] - static_cast<int>((c >> 16) & 255)) < 8 &&
                        std::abs(p[1] - static_cast<int>((c >> 8) & 255)) < 8 &&
                        std::abs(p[2] - static_cast<int>(c & 255)) < 8) {
                        ++land;
                        break;
                    }
            }
        EXPECT_GT(static_cast<double>(land) / all, 0.2) << "no map in the body";
        const std::string qr = print_test::PdfQrCodes(pdf_, 1, env_->Path(""));
        EXPECT_NE(qr.find("qr.cgi?MAP=E"), std::string::npos) << qr;
        EXPECT_NE(qr.find("&PID=PJIi8539"), std::string::npos) << qr;
    }

    std::string pdf_;
};

TEST_F(PrintE2E, CtrlPAndTheMapMenuPrintTheMapToAFile) {
    Start();
    const e2e::TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const e2e::Box map = MapWindow(main.box);
    SettledMap(map);
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;

    x_->Click(cx, cy);
    e2e::Pause(300);
    x_->Chord("Control_L", "p");
    PrintThroughThePageSetup();
    if (HasFatalFailure()) return;
    CheckDocument();

    std::filesystem::remove(pdf_);
    x_->Click(cx, cy, 3);
    e2e::Pause(600);
    x_->Key("Up");  // the last entry of the map's menu: 印刷
    e2e::Pause(200);
    x_->Key("Return");
    PrintThroughThePageSetup();
    if (HasFatalFailure()) return;
    CheckDocument();
    Quit(main.box);
}

}  // namespace

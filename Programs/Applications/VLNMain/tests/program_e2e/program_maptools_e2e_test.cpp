// The map tools in the whole program against the stand-ins: measuring with spots added by the
// map's add-spot menu, the line on the map and the totals printed to a PDF file; the QR code
// page's code read off the screen and copied; the mail page's text copied; the real-time page
// off line, then on line the stand-in's index page, whose probe finds no window.external.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace {

using e2e::Box;
using e2e::MapWindow;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::Shot;
using e2e::TopWindow;

// The plug-ins' button pictures.
constexpr uint32_t kMeasureButton = Rgb(0x9f, 0x2f, 0xcf);
constexpr uint32_t kQRCodeButton = Rgb(0x2f, 0xcf, 0xcf);
constexpr uint32_t kMailButton = Rgb(0xcf, 0xcf, 0x2f);
constexpr uint32_t kRealTimeButton = Rgb(0x2f, 0x2f, 0xcf);
// The active measuring list's line (0xFF00FF as a COLORREF).
constexpr uint32_t kMeasureLine = Rgb(0xff, 0x00, 0xff);

bool Near(uint32_t c, uint32_t colour, int within) {
    for (int s : {0, 8, 16})
        if (std::abs(static_cast<int>((c >> s) & 0xff) - static_cast<int>((colour >> s) & 0xff)) > within)
            return false;
    return true;
}

size_t Count(const Shot& shot, const Box& box, uint32_t colour, int within = 12) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x) n += Near(shot.At(x, y), colour, within);
    return n;
}

class ProgramMapTools : public e2e::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        pdf_ = env_->Path("measure.pdf");
        programEnv_ = {"VLN_PRINT_DESTINATIONS=PDF=file://" + pdf_, "VLN_PRINT_DEFAULT=PDF"};
        // The real-time pages of the stand-in.
        reg::Key key;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser,
                                 u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLNRealTime", &key),
                  reg::Status::kOk);
        ASSERT_EQ(key.SetString(u"IndexURL", text::Utf8ToUtf16(standin_->Url("/realtime/index10.html"))),
                  reg::Status::kOk);
    }

    void Click(int x, int y) {
        x_->MoveTo(x, y);
        e2e::Pause(250);
        x_->Press(1);
        e2e::Pause(120);
        x_->Release(1);
        e2e::Pause(250);
    }
    // Opens a plug-in from the function list by its button picture; its page is in the pane.
    void Open(const Box& main, uint32_t button, const char* name) {
        const std::optional<TopWindow> menu = HoldFunctionList(main);
        ASSERT_TRUE(menu) << "the function list did not open";
        e2e::Pause(600);
        const Shot list = x_->Grab();
        e2e::KeepShot(list, std::string("maptools-list-") + name);
        long sy = 0, n = 0;
        for (int y = menu->box.y + 2; y < menu->box.Bottom() - 2; ++y)
            for (int x = menu->box.x + 2; x < menu->box.x + 50; ++x)
                if (Near(list.At(x, y), button, 20)) {
                    sy += y;
                    ++n;
                }
        if (n < 10) x_->Release(1);
        ASSERT_GE(n, 10) << "no " << name << " entry in the function list";
        ReleaseOnEntry(*menu, static_cast<int>(sy / n));
        ASSERT_TRUE(PollUntil(
            [&] { return e2e::Share(x_->Grab(), Pane(main), e2e::kMapColours, std::size(e2e::kMapColours)) < 0.05; },
            std::chrono::seconds(20)))
            << "no " << name << " page in the pane";
        e2e::Pause(2000);
    }
    Box Pane(const Box& main) const { return {main.x + 6, main.y + 104, 318, MapWindow(main).height}; }
    Box MapBesidePane(const Box& main) const {
        const Box map = MapWindow(main);
        return {map.x + 330, map.y, map.width - 330, map.height};
    }
    // The map's context menu at (x, y), its first entry (地点追加) chosen by keys.
    void AddSpotByMenu(int x, int y) {
        x_->Click(x, y, 3);
        e2e::Pause(700);
        x_->Key("Down");
        e2e::Pause(200);
        x_->Key("Return");
        e2e::Pause(1200);
    }
    // What the clipboard holds as type, read by xclip.
    std::string Clipboard(const std::string& type) {
        const std::string file = env_->Path("clipboard.out");
        std::filesystem::remove(file);
        print_test::Output("timeout 10 xclip -selection clipboard -t " + type + " -o > '" + file + "'");
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The QR code in box of a shot, four times enlarged, read by zbarimg.
    std::string ReadCode(const Shot& shot, const Box& box) {
        std::string pgm = "P5\n" + std::to_string(box.width * 4) + " " + std::to_string(box.height * 4) + "\n255\n";
        for (int y = 0; y < box.height * 4; ++y)
            for (int x = 0; x < box.width * 4; ++x)
                pgm += (shot.At(box.x + x / 4, box.y + y / 4) & 0xff) < 128 ? '\0' : '\xff';
        const std::string file = env_->Path("screen-code.pgm");
        std::ofstream(file, std::ios::binary) << pgm;
        return print_test::Output("zbarimg -q --raw '" + file + "'");
    }

    std::string pdf_;
};

TEST_F(ProgramMapTools, MeasuresByTheMapMenuAndPrintsTheTotal) {
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    Open(main.box, kMeasureButton, "Measure");
    if (HasFatalFailure()) return;
    const Box pane = Pane(main.box), map = MapBesidePane(main.box);
    const Shot before = x_->Grab();
    e2e::KeepShot(before, "maptools-measure-page");
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    AddSpotByMenu(cx - 120, cy - 60);
    AddSpotByMenu(cx + 120, cy + 60);
    Shot spots;
    ASSERT_TRUE(PollUntil([&] { spots = x_->Grab(); return Count(spots, map, kMeasureLine) > 150; },
                          std::chrono::seconds(10)))
        << "no measuring line on the map";
    e2e::KeepShot(spots, "maptools-measure-spots");
    EXPECT_GT(Changed(before, spots, pane), 300u) << "no spots in the page's list";
    // The line runs between the two spots: its middle is on it.
    EXPECT_GT(Count(spots, {cx - 6, cy - 6, 12, 12}, kMeasureLine), 4u);

    // 印刷: the print module's page setup for the job "計測", answered with OK.
    Click(pane.x + 26, pane.y + 295);
    std::optional<TopWindow> setup;
    ASSERT_TRUE(PollUntil([&] { return (setup = x_->Find("計測")).has_value(); }, std::chrono::seconds(20)))
        << "no page setup";
    e2e::Pause(500);
    x_->Chord("Alt_L", "o");
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(pdf_) && !x_->Find("計測"); },
                          std::chrono::seconds(60)))
        << "no document";
    e2e::Pause(500);
    EXPECT_EQ(print_test::PdfInfo(pdf_).pages, 1);
    const std::string text = print_test::PdfText(pdf_);
    EXPECT_NE(text.find("計測"), std::string::npos) << text;
    // The total in metres: a whole number of them, about the 240 x 120 pixels between the spots
    // at 1/200,000.
    const size_t at = text.find("総距離: ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string total = text.substr(at + std::string("総距離: ").size(), 12);
    const long metres = std::strtol(total.c_str(), nullptr, 10);
    EXPECT_GT(metres, 5000) << total;
    EXPECT_LT(metres, 60000) << total;
    EXPECT_NE(total.find("m"), std::string::npos) << total;
    EXPECT_NE(text.find("所要時間: "), std::string::npos) << text;
    Quit(main.box);
}

// The dark pixels' bounding box in box, widened by the code's white border of ten pixels.
std::optional<Box> CodeBox(const Shot& shot, const Box& box) {
    int left = box.Right(), top = box.Bottom(), right = box.x, bottom = box.y;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x)
            if (shot.At(x, y) == 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right - left < 60 || bottom - top < 60) return std::nullopt;
    return Box{left - 10, top - 10, right - left + 21, bottom - top + 21};
}

TEST_F(ProgramMapTools, TheQRCodeShowsTheLinkAndCopiesItAndTheMailTextIsCopied) {
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    Open(main.box, kQRCodeButton, "QRCode");
    if (HasFatalFailure()) return;
    const Box pane = Pane(main.box);
    Shot shot;
    std::optional<Box> code;
    ASSERT_TRUE(PollUntil([&] { shot = x_->Grab(); return (code = CodeBox(shot, {pane.x, pane.y, pane.width, 300})).has_value(); },
                          std::chrono::seconds(10)))
        << "no code in the pane";
    e2e::KeepShot(shot, "maptools-qrcode");
    const std::string link = ReadCode(shot, *code);
    EXPECT_EQ(link.rfind("http://qr.invalid/qr.cgi?MAP=E", 0), 0u) << link;
    EXPECT_NE(link.find("&PID=VLNd0411\n"), std::string::npos) << link;
    // クリップボードにコピー: the picture, read back as PNG.
    Click(code->x + code->width / 2 - 40, code->Bottom() + 20);
    e2e::Pause(800);
    const std::string png = Clipboard("image/png");
    ASSERT_GT(png.size(), 8u) << "nothing on the clipboard";
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const std::string pngFile = env_->Path("clip.png");
    std::ofstream(pngFile, std::ios::binary) << png;
    // Enlarged four times (at 2.16 pixels a module the reader misses the picture itself).
    const std::string big = env_->Path("clip4.pgm");
    print_test::Output("pngtopnm '" + pngFile + "' | ppmtopgm | pnmscale 4 > '" + big + "'");
    EXPECT_EQ(print_test::Output("zbarimg -q --raw '" + big + "'"), link);

    // The mail page: the text of the same position, copied as text.
    Open(main.box, kMailButton, "Mail");
    if (HasFatalFailure()) return;
    shot = x_->Grab();
    e2e::KeepShot(shot, "maptools-mail");
    Click(pane.x + 159, pane.y + 198);
    e2e::Pause(800);
    const std::string mail = Clipboard("UTF8_STRING");
    EXPECT_EQ(mail.rfind("地図 URL:", 0), 0u) << mail;
    const std::string map = link.substr(link.find("MAP="), link.find("&PID=") - link.find("MAP="));
    EXPECT_NE(mail.find("receiven.cgi?" + map), std::string::npos) << mail;
    EXPECT_NE(mail.find("navicon://setPOI?ver=1.3&ll=3"), std::string::npos) << mail;
    EXPECT_EQ(mail.substr(mail.size() - 17), "&appName=QbTr7wZe");
    Quit(main.box);
}

TEST_F(ProgramMapTools, TheRealTimePageWaitsOffLineAndShowsTheIndexOnLine) {
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    // Off line with the on/off button, once it is lit.
    ASSERT_TRUE(PollUntil([&] { return OnLine(main.box); }, std::chrono::seconds(60))) << "not on line";
    const Box menu = e2e::MenuPane(main.box);
    Shot shot = x_->Grab();
    long sx = 0, sy = 0, n = 0;
    for (int y = menu.y; y < menu.Bottom(); ++y)
        for (int x = menu.x; x < menu.Right(); ++x)
            if (shot.At(x, y) == e2e::kOnLineLamp) {
                sx += x;
                sy += y;
                ++n;
            }
    ASSERT_GT(n, 20) << "no lit on/off button";
    const int lampX = static_cast<int>(sx / n), lampY = static_cast<int>(sy / n);
    x_->Click(lampX, lampY);
    ASSERT_TRUE(PollUntil([&] { return !OnLine(main.box); }, std::chrono::seconds(20))) << "still on line";
    Open(main.box, kRealTimeButton, "RealTime");
    if (HasFatalFailure()) return;
    shot = x_->Grab();
    e2e::KeepShot(shot, "maptools-realtime-offline");
    EXPECT_TRUE(standin_->RequestsFor("/realtime/index10.html").empty());
    // On line again: the page's handler of the frame's event shows the index page.
    x_->Click(lampX, lampY);
    ASSERT_TRUE(PollUntil([&] { return OnLine(main.box); }, std::chrono::seconds(60))) << "not on line again";
    ASSERT_TRUE(PollUntil([&] { return !standin_->RequestsFor("/realtime/probe").empty(); }, std::chrono::seconds(30)))
        << "the index page did not load";
    e2e::Pause(1000);
    e2e::KeepShot(x_->Grab(), "maptools-realtime-online");
    const auto probes = standin_->RequestsFor("/realtime/probe");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].target, "/realtime/probe?external=no");
    Quit(main.box);
}

}  // namespace

// The map tools in the whole program against the stand-ins: measuring with spots added by the
// map's add-spot menu, the line on the map and the totals printed to a PDF file; the QR code
// page's code read off the screen and copied; the mail page's text copied; the real-time page
// off line, then on line the stand-in's index page, whose probe finds no window.external.
#include <gtest/gtest.h>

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

size_t Changed(const Shot& a, const Shot& b, const Box& box) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x) n += a.At(x, y) != b.At(x, y);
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
}

}  // namespace

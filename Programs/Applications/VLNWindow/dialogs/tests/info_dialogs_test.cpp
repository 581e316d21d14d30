// The logo information and version dialogs without a display: what they show, and that they
// run through the UI service under their names.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/dialogs/InfoDialogs.h"
#include "Programs/Applications/VLNWindow/dialogs/tests/dialog_fixtures.h"
#include "platform/fs/fs.h"
#include "platform/gdi/bitmaps.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace {

using dialogtest::NewItem;
using dialogtest::Text;
using vlnwindow::CLogoInfoDlg;
using vlnwindow::LogoRecord;

// A record with a name and nothing else. The temporary item lives to the end of the full
// expression, so the pointer from Get() stays valid during the call.
LogoRecord Logo(const char16_t* name) {
    return vlnwindow::LogoRecordFromItem(NewItem({{u"Name", Text(name)}}).Get());
}

// ShowLogo, Previous and Next are called without Show, so the paging state is tested with no
// widgets created. With one logo both buttons are off: 1 is not above 1, and the count is not
// above 1 either.
TEST(LogoInfoDialog, PagingButtons) {
    struct Step {
        void (CLogoInfoDlg::*action)();
        size_t current;
        bool previous, next;
        const char16_t* page;
    };
    CLogoInfoDlg one;
    one.AddLogo(Logo(u"A"));
    one.ShowLogo(1);
    EXPECT_FALSE(one.PreviousEnabled());
    EXPECT_FALSE(one.NextEnabled());
    EXPECT_EQ(one.PageText(), u"1件中1件目");

    CLogoInfoDlg three;
    for (const char16_t* n : {u"A", u"B", u"C"}) three.AddLogo(Logo(n));
    three.ShowLogo(1);
    EXPECT_FALSE(three.PreviousEnabled());
    EXPECT_TRUE(three.NextEnabled());
    // The rows run in order on the same dialog, each starting where the one before ended. The
    // third row presses Next on the last logo and expects it to stay at 3 instead of wrapping
    // round or running past the end.
    const Step steps[] = {
        {&CLogoInfoDlg::Next, 2, true, true, u"3件中2件目"},
        {&CLogoInfoDlg::Next, 3, true, false, u"3件中3件目"},
        {&CLogoInfoDlg::Next, 3, true, false, u"3件中3件目"},
        {&CLogoInfoDlg::Previous, 2, true, true, u"3件中2件目"},
        {&CLogoInfoDlg::Previous, 1, false, true, u"3件中1件目"},
    };
    for (const Step& s : steps) {
        (three.*s.action)();
        EXPECT_EQ(three.Current(), s.current);
        EXPECT_EQ(three.PreviousEnabled(), s.previous);
        EXPECT_EQ(three.NextEnabled(), s.next);
        EXPECT_EQ(three.PageText(), s.page);
    }
    // The steps end on logo 1, so the name must be back to the first one.
    EXPECT_EQ(three.NameText(), u"A");
}

// The information text has one labelled line for each field that has a value; the name is not
// among them. The first case shows that a lone phone line still ends in CR LF, the second that the
// provider line, which comes last, does not, and that a line feed inside the comment becomes CR
// LF. An item with no properties gives an empty text.
TEST(LogoInfoDialog, InformationLines) {
    struct Case {
        std::vector<std::pair<const char16_t*, com::Variant>> values;
        std::u16string info;
    };
    const Case cases[] = {
        {{{u"Name", Text(u"店")}, {u"Tel", Text(u"03-1234")}}, u"TEL:03-1234\r\n"},
        {{{u"LGenreName", Text(u"コンビニ")},
          {u"Address", Text(u"東京")},
          {u"Tel", Text(u"1")},
          {u"Description", Text(u"一行目\n二行目")},
          {u"Author", Text(u"提供")}},
         u"ジャンル:コンビニ\r\n住所:東京\r\nTEL:1\r\nコメント:一行目\r\n二行目\r\n情報提供元:"
         u"提供"},
        {{}, u""},
    };
    for (const Case& c : cases) {
        CLogoInfoDlg dlg;
        dlg.AddLogo(vlnwindow::LogoRecordFromItem(NewItem(c.values).Get()));
        dlg.ShowLogo(1);
        EXPECT_EQ(dlg.InformationText(), c.info);
    }
}

TEST(LogoInfoDialog, LongTextsAreCutToTheirFields) {
    // 200 double-byte characters are 400 bytes: the name field keeps 127 of them.
    const std::u16string longName(200, u'地');
    LogoRecord r = vlnwindow::LogoRecordFromItem(
        NewItem({{u"Name", Text(longName)}, {u"Image", com::Variant(int32_t{77})}}).Get());
    // The 256-byte field leaves 255 bytes for text once the terminating zero is counted. 127
    // characters take 254 of them, and the one byte left cannot hold half of the next character.
    EXPECT_EQ(r.name.size(), 254u);
    EXPECT_EQ(r.image, 77);
}

TEST(LogoInfoDialog, PicturePlacementAndTransparency) {
    struct Case {
        int bw, bh;
        vlnwindow::LogoPlacement expected;
    };
    // In the first row y is half the frame height less half the bitmap height, each rounded down:
    // 21 / 2 - 9 / 2 = 10 - 4 = 6. Narrow bitmaps stay at the left edge, since x is 0 throughout.
    const Case cases[] = {
        {40, 9, {0, 10 - 4, 40, 9}},  // lower than the frame: moved to the middle
        {200, 30, {0, 0, 146, 21}},   // larger: clipped
        {146, 21, {0, 0, 146, 21}},
    };
    for (const Case& c : cases) {
        const auto p = vlnwindow::PlaceLogo(c.bw, c.bh, vlnwindow::kLogoFrameWidth,
                                            vlnwindow::kLogoFrameHeight);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
    // A 2 x 2 bitmap whose top-left pixel is transparent, over a 4 x 4 frame.
    vlnwindow::LogoPixels bmp{2, 2, {vlnwindow::kLogoTransparent, 0xFF0000, 0x00FF00, 0x0000FF}};
    // One background colour that the bitmap does not contain, so a pixel left alone can be told
    // from one that was drawn.
    std::vector<uint32_t> frame(16, 0xABCDEF);
    const auto at = vlnwindow::PlaceLogo(2, 2, 4, 4);
    // 4 / 2 - 2 / 2 = 1, so the bitmap covers rows 1 and 2 and columns 0 and 1 of the frame.
    EXPECT_EQ(at.y, 1);
    vlnwindow::BlendLogo(bmp, at, frame.data(), 4);
    // The transparent pixel lets the background through; the other three replace it.
    EXPECT_EQ(frame[4 * 1 + 0], 0xABCDEFu);
    EXPECT_EQ(frame[4 * 1 + 1], 0xFF0000u);
    EXPECT_EQ(frame[4 * 2 + 0], 0x00FF00u);
    EXPECT_EQ(frame[4 * 2 + 1], 0x0000FFu);
    // Row 0 lies above the placement and must not change.
    EXPECT_EQ(frame[0], 0xABCDEFu);
    // A bitmap whose pixels do not match its size draws nothing.
    vlnwindow::LogoPixels shortBmp{2, 2, {0xFF0000}};
    // The bitmap claims 2 x 2 but holds one pixel where four are needed, so even that one must not
    // be drawn.
    std::vector<uint32_t> untouched(16, 7);
    vlnwindow::BlendLogo(shortBmp, at, untouched.data(), 4);
    EXPECT_EQ(untouched, std::vector<uint32_t>(16, 7));
}

// Logo pictures come from the process-wide bitmap table, in the frame's colour order.
TEST(LogoInfoDialog, PicturesComeFromBitmapHandles) {
    // Three different channel values, so swapped red and blue would show as 0x563412. The second
    // pixel checks that the transparent colour survives the conversion and still matches
    // kLogoTransparent.
    const gdi::ColorRef px[2] = {gdi::Rgb(0x12, 0x34, 0x56), gdi::Rgb(1, 1, 1)};
    const uint32_t handle = gdi::CreateBitmapHandle(2, 1, px);
    ASSERT_NE(handle, 0u);
    vlnwindow::LogoPixels out;
    ASSERT_TRUE(vlnwindow::LogoPixelsOfBitmapHandle(static_cast<int32_t>(handle), &out));
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(out.rgb, (std::vector<uint32_t>{0x123456, vlnwindow::kLogoTransparent}));
    // Once deleted, the same number must no longer resolve. Zero and a negative handle are refused
    // in the same way.
    gdi::DeleteBitmapHandle(handle);
    EXPECT_FALSE(vlnwindow::LogoPixelsOfBitmapHandle(static_cast<int32_t>(handle), &out));
    EXPECT_FALSE(vlnwindow::LogoPixelsOfBitmapHandle(0, &out));
    EXPECT_FALSE(vlnwindow::LogoPixelsOfBitmapHandle(-5, &out));
}

TEST(InfoDialogs, RunThroughTheUiService) {
    auto backend = std::make_unique<ui::HeadlessBackend>();
    // Kept because the move below gives the backend away; the pointer is used only while that
    // backend is installed.
    ui::HeadlessBackend* ui = backend.get();
    ui::SetBackend(std::move(backend));
    // Only the version dialog gets a queued answer. The logo dialog has none and is expected to
    // come back as cancelled.
    ui->QueueDialogResult(vlnwindow::kVersionInfoDialog, ui::IDOK);
    CLogoInfoDlg logos;
    logos.AddLogo(Logo(u"A"));
    EXPECT_EQ(logos.Show(ui::WindowRef()), ui::IDCANCEL);
    EXPECT_EQ(logos.Current(), 1u);
    // A null frame is allowed: the dialog still runs and returns its result.
    vlnwindow::CVersionInfoDlg version(nullptr);
    EXPECT_EQ(version.Show(ui::WindowRef()), ui::IDOK);
    ASSERT_EQ(ui->calls().size(), 2u);
    EXPECT_EQ(ui->calls()[0].dialog, vlnwindow::kLogoInfoDialog);
    EXPECT_EQ(ui->calls()[1].dialog, vlnwindow::kVersionInfoDialog);
    // Comes last, since the checks above still read the calls recorded by the backend.
    ui::SetBackend(nullptr);
}

TEST(VersionDialog, ProductAndModules) {
    vln::testing::ScratchUserEnv env("verdlg");
    ASSERT_TRUE(env.ok());
    const std::string install = env.Path("install");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(install + "/Version", ec));
    // Points the module list at the scratch tree, so the test does not depend on an installed
    // product. It stays in force until it is reset at the end of the test.
    vfs::SetInstallFolderOverride(install);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Load reads it. The second group has no Version element on purpose.
    std::ofstream(install + "/Version/CurrentVersion.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VersionList>\n"
           "<ProgramGroup><ID>Map</ID><Name>Map</Name><Version>10.1.3</Version></ProgramGroup>\n"
           "<ProgramGroup><ID>X</ID><Name>NoVersion</Name></ProgramGroup>\n</VersionList>\n";

    struct Case {
        com::Variant name, version, copyright;
        std::u16string product, copyrightText;
    };
    const Case cases[] = {
        {Text(u"Veloranet"), Text(u"10.0"), Text(u"(C) Norvik"), u"Veloranet 10.0", u"(C) Norvik"},
        {Text(u"Veloranet"), com::Variant(int32_t{10}), com::Variant(), u"", u""},
    };
    for (const Case& c : cases) {
        com::DispPtr info =
            NewItem({{u"Name", c.name}, {u"Version", c.version}, {u"Copyright", c.copyright}});
        com::DispPtr frame = NewItem({{u"ProductInfo", com::Variant(info.Get())}});
        vlnwindow::CVersionInfoDlg dlg(frame.Get());
        dlg.Load();
        EXPECT_EQ(dlg.ProductText(), c.product);
        EXPECT_EQ(dlg.CopyrightText(), c.copyrightText);
        // Stops here on a wrong count, before the entries are indexed.
        ASSERT_EQ(dlg.Modules().size(), 2u);
        EXPECT_EQ(dlg.Modules()[0],
                  std::make_pair(std::u16string(u"Map"), std::u16string(u"10.1.3")));
        // A module without a version is still listed, with an empty version text.
        EXPECT_EQ(dlg.Modules()[1], std::make_pair(std::u16string(u"NoVersion"), std::u16string()));
        // The scratch tree has no Images/verinfo.bmp, so there is no background to name.
        EXPECT_TRUE(dlg.BackgroundPath().empty());
    }
    vfs::SetInstallFolderOverride("");
}

}  // namespace

// The bookmark plug-in as a user meets it in the whole program: opened from its button in the
// menu, a bookmark added at the map centre through the bookmark dialog, its icon on the map;
// after the map has been dragged away, a click on the bookmark's name moves the map back to it.
// Bookmarks and folders dragged in the page's tree: a move too deep refused, a bookmark of a
// name the folder holds replaced once the user agrees. A chosen bookmark printed to PDF, moved
// to the map's centre once the map has left it, and sent to the memo service. The page's
// choices kept from one run to the next.
// Bookmarks handed over from outside through the cooperation interface (the staged vlncoop)
// land in the user's bookmark tree and in the page's list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"
#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/fs/fs.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/text/codepage.h"

namespace {

using e2e::Box;
using e2e::MapWindow;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::SameIn;
using e2e::Shot;
using e2e::TopWindow;

// The plug-in's button picture and the default bookmark icon's colour.
constexpr uint32_t kBookmarkButton = Rgb(0xcf, 0x5f, 0x2f);
constexpr uint32_t kBookmarkIcon = Rgb(0xd0, 0x30, 0x30);
// The second icon's colour and the list's chosen row.
constexpr uint32_t kSecondIcon = Rgb(0xe0, 0x70, 0x20);
constexpr uint32_t kChosen = Rgb(0x00, 0x00, 0xff);

bool Near(uint32_t c, uint32_t colour, int within) {
    for (int s : {0, 8, 16}) {
        if (std::abs(static_cast<int>((c >> s) & 0xff) - static_cast<int>((colour >> s) & 0xff)) > within)
            return false;
    }
    return true;
}

// The centre of the pixels near colour in box, when there are at least min of them.
std::optional<std::pair<int, int>> Find(const Shot& shot, const Box& box, uint32_t colour, int min) {
    long sx = 0, sy = 0, n = 0;
    for (int y = box.y; y < box.Bottom(); ++y) {
        for (int x = box.x; x < box.Right(); ++x) {
            if (!Near(shot.At(x, y), colour, 20)) continue;
            sx += x;
            sy += y;
            ++n;
        }
    }
    if (n < min) return std::nullopt;
    return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

class ProgramBookmark : public e2e::ProgramFixture {
protected:
    void Click(int x, int y) {
        x_->MoveTo(x, y);
        e2e::Pause(250);
        x_->Press(1);
        e2e::Pause(120);
        x_->Release(1);
        e2e::Pause(250);
    }
    // Opens the plug-in from the function list: the list button pressed, the entry with the
    // bookmark picture chosen while it is held; the page is up once its trees are drawn.
    void OpenBookmark(const Box& main) {
        const std::optional<TopWindow> menu = HoldFunctionList(main);
        ASSERT_TRUE(menu) << "the function list did not open";
        e2e::Pause(600);
        const Shot list = x_->Grab();
        e2e::KeepShot(list, "bookmark-function-list");
        const auto entry = Find(list, {menu->box.x + 2, menu->box.y + 2, 48, menu->box.height - 4},
                                kBookmarkButton, 10);
        if (!entry) x_->Release(1);
        ASSERT_TRUE(entry) << "no bookmark entry in the function list";
        ReleaseOnEntry(*menu, entry->second);
        e2e::Pause(3000);
    }
    // The function pane at the main window's left (the plug-in's page).
    Box Pane(const Box& main) const { return {main.x + 6, main.y + 104, 318, 470}; }
    // The map beside the open function pane.
    Box MapBesidePane(const Box& main) const {
        const Box map = MapWindow(main);
        return {map.x + 330, map.y, map.width - 330, map.height};
    }

    // The staged vlncoop, as another program of the same user runs it, started with the
    // arguments; its output and standard error go to files of the scratch user.
    struct CoopRun {
        pid_t pid = -1;
        std::string out, err;
        int code = -1;
    };
    CoopRun StartCoop(const std::vector<std::string>& args) {
        CoopRun run;
        const std::string n = std::to_string(++coopRuns_);
        run.out = env_->Path("coop-" + n + ".out");
        run.err = env_->Path("coop-" + n + ".err");
        std::vector<std::string> argv = {VLNCOOP_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = programtest::InheritedEnvironment({"VLN_"});
        env.push_back("VLN_COOP_PORT=" + CoopPort());
        run.pid = programtest::Spawn(argv, env, run.err, run.out);
        return run;
    }
    // Waits for it: its exit status, its standard error in err.
    int Finish(CoopRun& run, std::string* err = nullptr) {
        int status = 0;
        if (run.pid <= 0) return -1;
        if (!programtest::WaitUntil([&] { return waitpid(run.pid, &status, WNOHANG) == run.pid; })) {
            ADD_FAILURE() << "vlncoop did not end";
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
        }
        if (err) *err = programtest::ReadFile(run.err);
        run.out = programtest::ReadFile(run.out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int coopRuns_ = 0;
};

// The number of a "name=value" line of vlncoop's output, or -1.
long Value(const std::string& out, const std::string& name) {
    const std::string key = "\n" + name + "=";
    const size_t at = ("\n" + out).find(key);
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + key.size() - 1);
}

// The ".dat" files of a folder, by name.
std::vector<std::string> DatFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(folder, &entries, ec);
    for (const vfs::DirEntry& e : entries) {
        if (e.name.size() > 4 && e.name.substr(e.name.size() - 4) == ".dat") names.push_back(e.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ProgramBookmark, AddsABookmarkAtTheCentreAndMovesTheMapBackToIt) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box& w = main.box;
    SettledMap(MapWindow(w));
    Shot shot = x_->Grab();
    e2e::KeepShot(shot, "bookmark-1-start");
    OpenBookmark(w);
    if (HasFatalFailure()) return;
    shot = x_->Grab();
    e2e::KeepShot(shot, "bookmark-2-page");
    std::fprintf(stderr, "main window %d,%d %dx%d\n", w.x, w.y, w.width, w.height);

    // The top entry chosen, Add: the dialog proposes the centre's place name; Enter takes it.
    Click(w.x + 70, w.y + 172);
    Click(w.x + 203, w.y + 482);
    std::optional<TopWindow> dialog;
    ASSERT_TRUE(PollUntil([&] { return (dialog = x_->Find("ブックマークの編集")).has_value(); },
                          std::chrono::seconds(10)))
        << "the bookmark dialog did not open";
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "bookmark-3-dialog");
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("ブックマークの編集"); }, std::chrono::seconds(10)));
    e2e::Pause(1500);
    const Box map = MapBesidePane(w);
    const Shot added = SettledMap(map);
    e2e::KeepShot(added, "bookmark-4-added");
    // Its file in the user's tree, its icon at the map's centre.
    const std::string root = env_->data() + "/NVK Velora Common/RegistPoint";
    bool written = false;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(root, &entries, ec);
    for (const vfs::DirEntry& e : entries) {
        if (e.name.size() > 4 && e.name.substr(e.name.size() - 4) == ".dat") written = true;
    }
    EXPECT_TRUE(written) << "no bookmark file in " << root;
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    EXPECT_TRUE(Find(added, {cx - 24, cy - 24, 48, 48}, kBookmarkIcon, 20))
        << "no bookmark icon at the map's centre";

    // The map dragged away; the bookmark's name clicked: the map is back at it.
    x_->Drag(cx, cy, cx - 150, cy + 100);
    x_->MoveTo(map.x + 10, map.y + 10);
    const Shot away = SettledMap(map);
    e2e::KeepShot(away, "bookmark-5-away");
    ASSERT_FALSE(SameIn(away, added, map)) << "the drag did not move the map";
    Click(w.x + 100, w.y + 300);  // empty space: the selection goes
    Click(w.x + 80, w.y + 190);   // the bookmark's name
    e2e::Pause(1500);
    const Shot back = SettledMap(map);
    e2e::KeepShot(back, "bookmark-6-back");
    EXPECT_TRUE(Find(back, {cx - 24, cy - 24, 48, 48}, kBookmarkIcon, 20))
        << "the map did not move back to the bookmark";

    // Icons off; the page's choices stay in the settings the program leaves behind.
    Click(w.x + 20, w.y + 507);
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "bookmark-7-icons-off");
    Quit(w);
    if (HasFatalFailure()) return;
    std::ifstream in(SettingsFile(), std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconCheck"), "0") << settings;
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconTitle"), "IconTitle") << settings;
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "QR"), "-1");
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "ListFrameSize"), "60%,40%");
}

TEST_F(ProgramBookmark, BookmarksHandedOverThroughTheCooperationInterface) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box& w = main.box;
    SettledMap(MapWindow(w));
    e2e::KeepShot(x_->Grab(), "coop-bookmark-1-start");

    // Two places near the map's centre, at the shown scale, into a folder of their own.
    CoopRun where = StartCoop({"get-lon-lat"});
    ASSERT_EQ(Finish(where), 0);
    const std::vector<long> centre = {Value(where.out, "Longitude"), Value(where.out, "Latitude")};
    ASSERT_GT(centre[0], 0) << where.out;
    ASSERT_GT(centre[1], 0) << where.out;
    CoopRun scale = StartCoop({"get-real-scale"});
    ASSERT_EQ(Finish(scale), 0);
    const std::vector<long> shown = {Value(scale.out, "RealScale")};
    ASSERT_GT(shown[0], 0) << scale.out;
    struct Mark {
        std::string name;
        long longitude, latitude;
        std::string icon, comment;
    };
    const std::vector<Mark> marks = {
        {"港浜の店", centre[0] + 2560, centre[1] + 1280, "Bookmark_Icon002.ico", "駐車場あり"},
        {"北口公園", centre[0] - 3840, centre[1] - 2560, "Bookmark_Icon001.ico", ""},
    };
    auto Lines = [&](const std::vector<Mark>& list) {
        std::string text;
        for (const Mark& m : list) {
            text += m.name + "\t" + std::to_string(m.longitude) + "\t" + std::to_string(m.latitude) +
                    "\t" + std::to_string(shown[0]) + "\t" + m.icon + "\t" + m.comment + "\n";
        }
        return text;
    };
    const std::string input = env_->Path("marks.txt");
    programtest::WriteFile(input, Lines(marks));
    CoopRun add = StartCoop({"add-bookmark", "連携", input});
    std::string err;
    ASSERT_EQ(Finish(add, &err), 0) << err;

    // Their files in the user's tree, read back through the bookmark file reader.
    const std::string folder = env_->data() + "/NVK Velora Common/RegistPoint/連携";
    std::vector<std::string> expected;
    for (const Mark& m : marks) expected.push_back(m.name + ".dat");
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(PollUntil([&] { return DatFiles(folder) == expected; }, std::chrono::seconds(10)))
        << ::testing::PrintToString(DatFiles(folder));
    const std::string icons = InstallRoot() + "/Plugins/Bookmark/DispIcon";
    for (const Mark& m : marks) {
        core::CMapShortcutRecord read;
        ASSERT_EQ(vlnbookmark::ReadBookmarkFile(folder + "/" + m.name + ".dat", icons, &read), 1)
            << m.name;
        EXPECT_EQ(text::Utf16ToUtf8(read.Name), m.name);
        EXPECT_EQ(read.Longitude, m.longitude) << m.name;
        EXPECT_EQ(read.Latitude, m.latitude) << m.name;
        EXPECT_EQ(read.RealScale, shown[0]) << m.name;
        EXPECT_EQ(text::Utf16ToUtf8(read.Icon), m.icon) << m.name;
        EXPECT_EQ(text::Utf16ToUtf8(read.Comment), m.comment) << m.name;
    }
    // The page is open with the folder's list: the first bookmark (its icon 02) chosen above
    // the second (icon 01); the map shows the first.
    e2e::Pause(2000);
    const Shot listed = x_->Grab();
    e2e::KeepShot(listed, "coop-bookmark-2-listed");
    const Box pane = Pane(w);
    const Box tree{pane.x + 10, pane.y + 60, pane.width - 20, 180};
    const auto first = Find(listed, tree, kSecondIcon, 20);
    const auto second = Find(listed, tree, kBookmarkIcon, 20);
    ASSERT_TRUE(first && second) << "the bookmarks are not in the page's list";
    EXPECT_LT(first->second, second->second);
    EXPECT_TRUE(Find(listed, {first->first + 8, first->second - 8, 120, 16}, kChosen, 30))
        << "the first bookmark is not the chosen one";
    CoopRun moved = StartCoop({"get-lon-lat"});
    ASSERT_EQ(Finish(moved), 0);
    EXPECT_EQ(Value(moved.out, "Longitude"), marks[0].longitude) << moved.out;
    EXPECT_EQ(Value(moved.out, "Latitude"), marks[0].latitude) << moved.out;

    // A list with a name the name rule refuses: the page says so and writes none of it.
    std::vector<Mark> refused = {{"南口広場", centre[0] + 1280, centre[1], "Bookmark_Icon001.ico", ""},
                                 {"駅*前", centre[0], centre[1] + 1280, "Bookmark_Icon001.ico", ""}};
    programtest::WriteFile(input, Lines(refused));
    CoopRun bad = StartCoop({"add-bookmark", "連携", input});
    std::optional<TopWindow> box;
    const bool said = PollUntil([&] { return (box = x_->Find("ブックマーク作成")).has_value(); },
                                std::chrono::seconds(15));
    if (said) {
        e2e::Pause(800);
        e2e::KeepShot(x_->Grab(), "coop-bookmark-3-refused");
        x_->Key("Return");
        EXPECT_TRUE(PollUntil([&] { return !x_->Find("ブックマーク作成"); }, std::chrono::seconds(10)));
    }
    EXPECT_TRUE(said) << "no message for the refused name";
    EXPECT_EQ(Finish(bad, &err), 0) << err;
    e2e::Pause(1000);
    e2e::KeepShot(x_->Grab(), "coop-bookmark-4-after");
    EXPECT_EQ(DatFiles(folder), expected);
    Quit(w);
}

// The program started and logged in, the user's bookmark tree made (folders, and bookmarks
// at the map's centre, each a path below the root without ".dat" and its comment), then the
// bookmark page opened.
class ProgramBookmarkTree : public ProgramBookmark {
protected:
    void StartWithTree(bool leakCheck, std::initializer_list<const char*> folders,
                       std::initializer_list<std::pair<const char*, const char16_t*>> marks) {
        Start(leakCheck);
        main_ = WaitForMainWindow().box;
        LogIn(main_);
        if (HasFatalFailure()) return;
        SettledMap(MapWindow(main_));
        CoopRun where = StartCoop({"get-lon-lat"});
        ASSERT_EQ(Finish(where), 0);
        CoopRun scale = StartCoop({"get-real-scale"});
        ASSERT_EQ(Finish(scale), 0);
        root_ = env_->data() + "/NVK Velora Common/RegistPoint";
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(root_, ec));
        for (const char* folder : folders) ASSERT_TRUE(vfs::CreateDirectories(root_ + "/" + folder, ec)) << folder;
        for (const auto& [path, comment] : marks) {
            const std::string leaf = std::string(path).substr(std::string(path).rfind('/') + 1);
            core::CMapShortcutRecord mark;
            mark.Name = text::Utf8ToUtf16(leaf);
            mark.Comment = comment;
            mark.Longitude = static_cast<int32_t>(Value(where.out, "Longitude"));
            mark.Latitude = static_cast<int32_t>(Value(where.out, "Latitude"));
            mark.RealScale = static_cast<int32_t>(Value(scale.out, "RealScale"));
            ASSERT_EQ(vlnbookmark::WriteBookmark(root_ + "/" + path + ".dat", mark), 1) << path;
        }
        OpenBookmark(main_);
    }

    // The tree of one bookmark, 港浜の店 at the map's centre with a comment, and choosing it
    // by its name (the first row below the top entry).
    void StartWithShop(bool leakCheck = true) { StartWithTree(leakCheck, {}, {{"港浜の店", u"駐車場あり"}}); }
    void ChooseShop() { Click(main_.x + 80, main_.y + 191); }

    // The place button at the foot of the page, the upload button at its head; the height of
    // the icon-only choice below the icon check box.
    Box EditPosButton() const { return {main_.x + 14, main_.y + 471, 60, 18}; }
    Box UploadButton() const { return {main_.x + 14, main_.y + 135, 48, 18}; }
    static constexpr int kIconOnlyY = 543;
    // The check box and the two icon choices.
    Box Choices() const { return {main_.x + 8, main_.y + 498, 300, 60}; }

    Box main_;
    std::string root_;
};

// The user's tree, made once the program runs and before the page opens:
//   あお/かき/さし   a folder three deep
//   いろ/x/y         a folder with two levels below it
//   うみ/駅.dat      a bookmark named as the one in the root
//   駅.dat
// The page lists folders before bookmarks, each by reading, so the rows are known.
TEST_F(ProgramBookmarkTree, DragsRefuseTooDeepMovesAndAskBeforeReplacing) {
    StartWithTree(true, {"あお/かき/さし", "いろ/x/y", "うみ"}, {{"うみ/駅", u"元の方"}, {"駅", u"移した方"}});
    if (HasFatalFailure()) return;
    const Box& w = main_;
    const std::string& root = root_;
    // Rows of the bookmark list, 18 px each below the top entry; a level indents 16 px.
    const int left = w.x + 16;
    auto row = [&](int r) { return w.y + 173 + 18 * r; };
    auto answer = [&](const char* caption, const char* name) {
        std::optional<TopWindow> box;
        const bool shown = PollUntil([&] { return (box = x_->Find(caption)).has_value(); }, std::chrono::seconds(10));
        EXPECT_TRUE(shown) << "no message: " << name;
        if (!shown) return;
        e2e::Pause(600);
        e2e::KeepShot(x_->Grab(), std::string("bookmark-drag-") + name);
        x_->Key("Return");
        // Gone, or followed by another message of the same caption.
        const bool gone = PollUntil([&] {
            const std::optional<TopWindow> now = x_->Find(caption);
            return !now || now->id != box->id;
        }, std::chrono::seconds(20));
        if (!gone) e2e::KeepShot(x_->Grab(), std::string("bookmark-drag-") + name + "-stays");
        EXPECT_TRUE(gone) << "the message stays: " << name;
        e2e::Pause(400);
    };
    // あお and かき opened: rows あお, かき, さし, いろ, うみ, 駅.
    Click(left + 8, row(1));
    Click(left + 24, row(2));
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "bookmark-drag-1-open");

    // いろ dragged onto さし, a folder three deep: refused, then nothing moved.
    x_->Drag(left + 40, row(4), left + 72, row(3));
    answer("移動", "2-too-deep");
    answer("移動", "3-nothing-moved");
    EXPECT_TRUE(vfs::IsDirectory(root + "/いろ/x/y"));
    EXPECT_FALSE(vfs::Exists(root + "/あお/かき/さし/いろ"));

    // いろ dragged onto うみ: it goes in; うみ opens with it and its 駅.
    x_->Drag(left + 40, row(4), left + 40, row(5));
    e2e::Pause(1000);
    EXPECT_TRUE(vfs::IsDirectory(root + "/うみ/いろ/x/y"));
    EXPECT_FALSE(vfs::Exists(root + "/いろ"));
    e2e::KeepShot(x_->Grab(), "bookmark-drag-4-folder-moved");

    // Rows now: あお, かき, さし, うみ, いろ, 駅 (in うみ), 駅. The root's 駅 dragged onto うみ:
    // asked before replacing; Yes replaces.
    x_->Drag(left + 60, row(7), left + 40, row(4));
    answer("移動", "5-replace");
    EXPECT_TRUE(PollUntil([&] { return !vfs::Exists(root + "/駅.dat"); }, std::chrono::seconds(5)));
    const std::string icons = InstallRoot() + "/Plugins/Bookmark/DispIcon";
    core::CMapShortcutRecord read;
    ASSERT_EQ(vlnbookmark::ReadBookmarkFile(root + "/うみ/駅.dat", icons, &read), 1);
    EXPECT_EQ(text::Utf16ToUtf8(read.Comment), "移した方");

    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "bookmark-drag-6-replaced");
    Quit(w);
}

// The chosen bookmark printed through the page's print button and the page setup, which bears
// the function's name, to a PDF file. The program's end is not checked for leaks here: the
// real print dialogs leave one allocation made inside a system library, whose stack cannot be
// read (the same print code runs leak-checked in the page tests).
TEST_F(ProgramBookmarkTree, PrintsTheChosenBookmarkToPdf) {
    const std::string pdf = env_->Path("bookmark.pdf");
    programEnv_ = {"VLN_PRINT_DESTINATIONS=PDF=file://" + pdf, "VLN_PRINT_DEFAULT=PDF"};
    StartWithShop(/*leakCheck=*/false);
    if (HasFatalFailure()) return;
    const Box& w = main_;
    ChooseShop();  // the print button enabled
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "bookmark-print-1-chosen");
    Click(w.x + 94, w.y + 144);
    std::optional<TopWindow> setup;
    ASSERT_TRUE(PollUntil([&] { return (setup = x_->Find("ブックマーク")).has_value(); },
                          std::chrono::seconds(20)))
        << "no page setup";
    e2e::Pause(600);
    e2e::KeepShot(x_->Grab(), "bookmark-print-2-page-setup");
    x_->Chord("Alt_L", "o");
    ASSERT_TRUE(PollUntil([&] { return vfs::Exists(pdf) && print_test::PdfInfo(pdf).pages > 0; },
                          std::chrono::seconds(60)))
        << "no document";
    EXPECT_EQ(print_test::PdfInfo(pdf).pages, 1);
    const std::string text = print_test::PdfText(pdf);
    EXPECT_NE(text.find("港浜の店"), std::string::npos) << text;
    EXPECT_NE(text.find("駐車場あり"), std::string::npos) << text;
    Quit(w);
}

// The place button at the foot of the page is enabled once the map no longer shows the chosen
// bookmark's place; pressed and answered Yes, it moves the bookmark to the map's centre and is
// disabled again.
TEST_F(ProgramBookmarkTree, PlaceButtonFollowsTheMapAndMovesTheBookmarkToTheCentre) {
    StartWithShop();
    if (HasFatalFailure()) return;
    const Box& w = main_;
    const Box button = EditPosButton();
    const Box map = MapBesidePane(w);
    ChooseShop();  // the map shows its place already
    x_->MoveTo(map.x + 10, map.y + 10);
    e2e::Pause(800);
    const Shot atIt = x_->Grab();
    e2e::KeepShot(atIt, "bookmark-place-1-chosen");

    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    x_->Drag(cx, cy, cx - 150, cy + 100);
    x_->MoveTo(map.x + 10, map.y + 10);
    SettledMap(map);
    e2e::Pause(800);
    const Shot away = x_->Grab();
    e2e::KeepShot(away, "bookmark-place-2-away");
    ASSERT_GT(e2e::Changed(atIt, away, button), 30u) << "the place button stays as it was";

    Click(button.x + button.width / 2, button.y + button.height / 2);
    std::optional<TopWindow> ask;
    ASSERT_TRUE(PollUntil([&] { return (ask = x_->Find("ブックマークの編集")).has_value(); },
                          std::chrono::seconds(10)))
        << "no question";
    e2e::Pause(600);
    e2e::KeepShot(x_->Grab(), "bookmark-place-3-ask");
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("ブックマークの編集"); }, std::chrono::seconds(10)));

    CoopRun where = StartCoop({"get-lon-lat"});
    ASSERT_EQ(Finish(where), 0);
    const std::string icons = InstallRoot() + "/Plugins/Bookmark/DispIcon";
    core::CMapShortcutRecord read;
    ASSERT_TRUE(PollUntil([&] {
        return vlnbookmark::ReadBookmarkFile(root_ + "/港浜の店.dat", icons, &read) == 1 &&
               read.Longitude == Value(where.out, "Longitude");
    }, std::chrono::seconds(5)));
    EXPECT_EQ(read.Longitude, Value(where.out, "Longitude"));
    EXPECT_EQ(read.Latitude, Value(where.out, "Latitude"));
    EXPECT_EQ(text::Utf16ToUtf8(read.Comment), "駐車場あり");
    x_->MoveTo(map.x + 10, map.y + 10);
    e2e::Pause(1000);
    const Shot moved = x_->Grab();
    e2e::KeepShot(moved, "bookmark-place-4-moved");
    EXPECT_EQ(e2e::Changed(atIt, moved, button), 0u) << "the place button is still enabled";
    Quit(w);
}

// The chosen bookmark sent to the memo service: asked first, then sent with the session of
// the login; the service receives its name, place and comment.
TEST_F(ProgramBookmarkTree, UploadsTheChosenBookmarkToTheMemoService) {
    StartWithShop();
    if (HasFatalFailure()) return;
    const Box& w = main_;
    ChooseShop();
    e2e::Pause(800);
    const Box upload = UploadButton();
    Click(upload.x + upload.width / 2, upload.y + upload.height / 2);
    std::optional<TopWindow> dialog;
    ASSERT_TRUE(PollUntil([&] { return (dialog = x_->Find("Velora Web転送")).has_value(); },
                          std::chrono::seconds(10)))
        << "no upload dialog";
    e2e::Pause(600);
    e2e::KeepShot(x_->Grab(), "bookmark-upload-1-ask");
    EXPECT_EQ(programtest::ReadFile(MemoLog()), "") << "sent before the user agreed";
    x_->Key("Return");
    std::string log;
    ASSERT_TRUE(PollUntil([&] { return !(log = programtest::ReadFile(MemoLog())).empty(); },
                          std::chrono::seconds(15)))
        << "nothing reached the memo service";
    e2e::Pause(1000);
    e2e::KeepShot(x_->Grab(), "bookmark-upload-2-done");
    x_->Key("Return");
    EXPECT_TRUE(PollUntil([&] { return !x_->Find("Velora Web転送"); }, std::chrono::seconds(10)))
        << "the upload dialog stays";
    // One line, its fields apart by tabs.
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    const std::string line = "\t" + log.substr(0, log.size() - 1) + "\t";
    for (const char* field : {"\tNAME=港浜の店\t", "\tCOMMENT=駐車場あり\t", "\tSESSION=known\t"})
        EXPECT_NE(line.find(field), std::string::npos) << field << " in " << log;
    for (const char* name : {"\tID=", "\tMAP=", "\tZM="}) {
        const size_t at = line.find(name);
        ASSERT_NE(at, std::string::npos) << name << " in " << log;
        EXPECT_NE(line[at + std::string(name).size()], '\t') << name << " is empty in " << log;
    }
    EXPECT_EQ(line.find("PW="), std::string::npos);
    Quit(w);
}

// The page's choices outlive the program: the icon check box and the icon-only choice made in
// one run, the print view's QR choice and the lists' proportions kept from an earlier run,
// are shown by the next run's page and written back unchanged at its end.
TEST_F(ProgramBookmarkTree, ARestartKeepsThePageChoices) {
    StartWithShop();
    if (HasFatalFailure()) return;
    const Box& w = main_;
    const Box choices = Choices();
    Click(w.x + 39, w.y + kIconOnlyY);  // icons only
    Click(w.x + 20, w.y + 507);          // no icons
    x_->MoveTo(w.x + 200, w.y + 300);
    e2e::Pause(800);
    const Shot chosen = x_->Grab();
    e2e::KeepShot(chosen, "bookmark-restart-1-chosen");
    Quit(w);
    if (HasFatalFailure()) return;
    std::string settings = programtest::ReadFile(SettingsFile());
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconCheck"), "0") << settings;
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconTitle"), "Icon") << settings;
    // As an earlier run's print view and frame border leave them.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"<QR>-1</QR>", "<QR>0</QR>"},
                                   {"<ListFrameSize>60%,40%</ListFrameSize>",
                                    "<ListFrameSize>40%,60%</ListFrameSize>"}}) {
        const size_t at = settings.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << settings;
        settings.replace(at, from.size(), to);
    }
    programtest::WriteFile(SettingsFile(), settings);

    Start();
    main_ = WaitForMainWindow().box;
    LogIn(main_);
    if (HasFatalFailure()) return;
    // The page open at the end of the last run is open again.
    e2e::Pause(3000);
    x_->MoveTo(main_.x + 200, main_.y + 300);
    e2e::Pause(800);
    const Shot again = x_->Grab();
    e2e::KeepShot(again, "bookmark-restart-2-again");
    EXPECT_TRUE(SameIn(chosen, again, choices))
        << "the check box and the icon choice are not as they were left";
    Quit(main_);
    if (HasFatalFailure()) return;
    settings = programtest::ReadFile(SettingsFile());
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconCheck"), "0") << settings;
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconTitle"), "Icon") << settings;
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "QR"), "0") << settings;
    const std::vector<long> rows = e2e::Numbers(e2e::SettingValue(settings, "Bookmark", "ListFrameSize"));
    ASSERT_EQ(rows.size(), 2u) << settings;
    EXPECT_NEAR(rows[0], 40, 1) << settings;
    EXPECT_EQ(rows[0] + rows[1], 100) << settings;
}

}  // namespace

// Installing packages made with gcab into a scratch install tree: replace, create, read-only,
// register, run, the version merge and the record; broken and hostile packages leave the tree
// as it was.
#include "Programs/Applications/VLnet/Install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_folder.h"
#include "platform/ui/backend.h"

namespace vlnet {
namespace {

// A file that cannot be opened reads as an empty string, which the polling loop for the program's
// mark relies on. Binary mode also lets it load whole modules as package content.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the data can be read back as soon as
// this returns.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The installed state before a merge: Map is to be replaced by the package's version, Update is in
// no package and has to survive.
const char kCurrent[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VersionList>\n"
    "\t<ProgramGroup><ID>Map</ID><Name>Map</Name><Version>10.1.3</Version></ProgramGroup>\n"
    "\t<ProgramGroup><ID>Update</ID><Name>Update</Name><Version>10.1.3</Version></ProgramGroup>\n"
    "</VersionList>\n";

// Program groups follow the declaration directly, with no element around them. Map meets an
// existing group, Extra is new, so one merge covers both replacing and adding.
const char kVersionInfo[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
    "<ProgramGroup><ID>Map</ID><Name>Map</Name><Version>10.2.0.0</Version></ProgramGroup>\r\n"
    "<ProgramGroup><ID>Extra</ID><Name>Extra</Name><Version>1.0.0.0</Version></ProgramGroup>\r\n";

// Gives each test a fresh install tree in a scratch folder, a headless message box backend whose
// calls can be inspected, and a free space figure the test sets itself.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loop::Init());
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // Ownership moves to the ui layer on the next line; ui_ only borrows the backend, and no
        // test may use it after TearDown has replaced it.
        ui_ = backend.get();
        ui::SetBackend(std::move(backend));
        root_ = dir_.Path("install");
        std::error_code ec;
        // Uninstall and Temp/Extract are left out on purpose of this list: the tests that look
        // into them expect the installation to have made them.
        for (const char* f : {"System", "Version", "Temp/Download"}) {
            vfs::CreateDirectories(root_ + "/" + f, ec);
        }
        WriteAll(root_ + "/Version/CurrentVersion.xml", kCurrent);
        WriteAll(root_ + "/System/a.txt", "old a");
        // Lies beside the install folder, as a target for packages that try to reach out of it.
        WriteAll(dir_.Path("outside.txt"), "outside");
    }
    void TearDown() override {
        ui::SetBackend(nullptr);
        loop::Shutdown();
    }

    // A package in the download folder; files: name in the cabinet -> content.
    std::string Package(const std::string& name, std::map<std::string, std::string> files) {
        // The "src-" prefix matters: Snapshot skips such names, so package sources do not count as
        // changes to the tree.
        const std::string src = dir_.Path("src-" + name);
        std::error_code ec;
        vfs::CreateDirectories(src, ec);
        const std::string cabinet = root_ + "/Temp/Download/" + name;
        // Changing into the source folder lets the files be passed by bare name. Names are put
        // between single quotes for the shell, so they must not contain one.
        std::string cmd = "cd '" + src + "' && '" VLN_GCAB "' -c -n '" + cabinet + "'";
        for (const auto& [file, content] : files) {
            WriteAll(src + "/" + file, content);
            cmd += " '" + file + "'";
        }
        EXPECT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
        return cabinet;
    }

    // Overwrites the first match of from inside a finished cabinet. Both strings need the same
    // length, or the offsets stored in the cabinet would no longer fit. The ASSERT leaves only
    // this function, not the calling test.
    static void Patch(const std::string& path, const std::string& from, const std::string& to) {
        std::string data = ReadAll(path);
        const size_t at = data.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        data.replace(at, from.size(), to);
        WriteAll(path, data);
    }

    // Each call uses a new CInstall, so nothing but the files on disk carries over from one
    // installation to the next. The result 1 for "no package" cannot be confused with an
    // InstallResult, as those are zero or negative.
    int Install() {
        CInstall install(root_);
        install.SetSpaceQuery([this](const std::string&, uint64_t* out) {
            *out = space_;
            return true;
        });
        if (!install.CollectPackages()) return 1;
        return install.Apply();
    }

    // Every file of the install tree and beside it, with its content.
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> out;
        std::error_code ec;
        // Folders are not recorded, so a newly made empty Temp/Extract is no difference. Links are
        // noted as "link" without reading their target, which still shows a file turning into a
        // link or back.
        vfs::WalkTree(dir_.path(), [&](const std::string& rel, const vfs::FileInfo& info) {
            if (rel.rfind("src-", 0) == 0) return true;
            if (info.type == vfs::EntryType::kFile) out[rel] = ReadAll(dir_.Path(rel));
            if (info.type == vfs::EntryType::kSymlink) out[rel] = "link";
            return true;
        }, ec);
        return out;
    }

    vln::testing::ScratchFolder dir_{"vlnet-install"};
    std::string root_;
    ui::HeadlessBackend* ui_ = nullptr;
    // 2^40 bytes, 1 TiB: ample unless a test lowers it.
    uint64_t space_ = uint64_t{1} << 40;
};

TEST(InstallLinesTest, LinesAndRecordNames) {
    // relative is compared only for accepted lines. Several cases turn on the seven numbers being
    // taken from the end: "x.txt,1,0,0,0,0,0,1,1" has eight, so the first 1 falls to the name and
    // gives "x.txt,1".
    struct Case {
        std::string line;
        bool ok;
        std::string relative;
    } cases[] = {
        {"System\\VLNMap.so,1,0,0,0,1,0,1", true, "System/VLNMap.so"},
        {"Data\\New,0,0,0,0,0,0,1", true, "Data/New"},
        {"a,b.txt,1,0,0,0,0,0,1", true, "a,b.txt"},
        {"x.txt,1,0,0,0,0,0,1 ", true, "x.txt"},
        {"\x83\x5c.txt,1,0,0,0,0,0,1", true, "\xe3\x82\xbd.txt"},  // CP932 trail byte 0x5C
        {"..\\x.txt,1,0,0,0,0,0,1", false, ""},
        {"System\\..\\..\\x,1,0,0,0,0,0,1", false, ""},
        {"\\etc\\x,1,0,0,0,0,0,1", false, ""},
        {"/etc/x,1,0,0,0,0,0,1", false, ""},
        {"C:\\x,1,0,0,0,0,0,1", false, ""},
        {"System\\\\x,1,0,0,0,0,0,1", false, ""},
        {"System\\.\\x,1,0,0,0,0,0,1", false, ""},
        {"a\x01,1,0,0,0,0,0,1", false, ""},
        {"x.txt,1,0,0,0,0,1", false, ""},      // six numbers
        {"x.txt,1,0,0,0,0,0,1,1", true, "x.txt,1"},  // the name takes the first comma
        {"x.txt,1,0,0,0,0,0,-1", false, ""},
        {"x.txt,1,0,0,0,0,0,9999999999", false, ""},
        {",1,0,0,0,0,0,1", false, ""},
        {std::string(92, 'n') + ",1,0,0,0,0,0,1", false, ""},  // 106 bytes
        {std::string(85, 'n') + ",1,0,0,0,0,0,1", true, std::string(85, 'n')},  // 99 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        InstallEntry e;
        EXPECT_EQ(ParseInstallLine(c.line, &e), c.ok);
        if (c.ok) {
            EXPECT_EQ(e.relative, c.relative);
        }
    }
    // The blank line between the two entries is skipped, hence size 2. Line b has its 1 in second
    // place, so flags[1], read-only, is set. In the second list a good first line does not make up
    // for a bad one after it.
    std::vector<InstallEntry> entries;
    EXPECT_TRUE(ParseInstallList("a,1,0,0,0,0,0,1\r\n\r\nb,0,1,0,0,0,0,1\n", &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].flags[1], 1);
    EXPECT_FALSE(ParseInstallList("a,1,0,0,0,0,0,1\n../b,0,1,0,0,0,0,1\n", &entries));

    // "VLNMap0203.cab" is cut before its first 0, so packages differing only from there on share a
    // record name. Without a digit nothing is cut, and ".vll" follows the whole name, extension
    // included.
    EXPECT_EQ(RecordFileName("VLNMap0203.cab"), "VLNMap.vll");
    EXPECT_EQ(RecordFileName("VLNData12.cab"), "VLNData.vll");
    EXPECT_EQ(RecordFileName("VLNPlain.cab"), "VLNPlain.cab.vll");
}

TEST_F(InstallTest, ReplacesCreatesMergesAndRecordsThenDeletesThePackage) {
    std::error_code ec;
    // The old file starts read-only, so replacing it has to work despite that; its list line asks
    // for read-only again, which is checked below.
    vfs::SetReadOnly(root_ + "/System/a.txt", true, ec);
    // Data\New has no file in the package: its line makes the folder that b.txt needs next. The
    // last line has process 0, so ignored.txt must not be installed although the package holds it.
    const std::string list =
        "System\\a.txt,1,1,0,0,0,0,1\r\n"
        "Data\\New,0,0,0,0,0,0,1\r\n"
        "Data\\New\\b.txt,1,0,0,0,0,0,1\r\n"
        "System\\ignored.txt,1,0,0,0,0,0,0\r\n";
    const std::string cabinet = Package("VLNMap0203.cab", {{"VLNInstall.txt", list},
                                                           {"a.txt", "new a"},
                                                           {"b.txt", "new b"},
                                                           {"ignored.txt", "no"},
                                                           {"VersionInfo.ver", kVersionInfo}});
    // The leading "-" keeps this name out of the "VLN*.cab" pattern; it must be neither installed
    // nor deleted.
    std::ofstream(root_ + "/Temp/Download/-VLNOther.cab") << "partial";
    EXPECT_EQ(Install(), kInstallOk);
    EXPECT_EQ(ReadAll(root_ + "/System/a.txt"), "new a");
    bool ro = false;
    EXPECT_TRUE(vfs::IsReadOnly(root_ + "/System/a.txt", &ro, ec) && ro);
    EXPECT_EQ(ReadAll(root_ + "/Data/New/b.txt"), "new b");
    EXPECT_FALSE(vfs::Exists(root_ + "/System/ignored.txt"));
    EXPECT_FALSE(vfs::Exists(cabinet));
    EXPECT_TRUE(vfs::Exists(root_ + "/Temp/Download/-VLNOther.cab"));
    // The record runs in reverse list order, so b.txt comes before the folder holding it. The
    // seventh number, process, is dropped, and even the line with process 0 is recorded.
    EXPECT_EQ(ReadAll(root_ + "/Uninstall/VLNMap.vll"),
              "Veloranet Installation Information\n"
              "System\\ignored.txt,1,0,0,0,0,0\n"
              "Data\\New\\b.txt,1,0,0,0,0,0\n"
              "Data\\New,0,0,0,0,0,0\n"
              "System\\a.txt,1,1,0,0,0,0\n");
    // The merged list carries the Shift_JIS declaration although the old one said UTF-8. Map keeps
    // its place before Update with the new version, and Extra goes to the end.
    const std::string merged = ReadAll(root_ + "/Version/CurrentVersion.xml");
    EXPECT_EQ(merged.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u) << merged;
    const size_t map = merged.find("<ID>Map</ID><Name>Map</Name><Version>10.2.0.0</Version>");
    const size_t update = merged.find("<ID>Update</ID>");
    const size_t extra = merged.find("<ID>Extra</ID>");
    EXPECT_NE(map, std::string::npos) << merged;
    EXPECT_LT(map, update);
    EXPECT_LT(update, extra);
    EXPECT_EQ(merged.find("10.1.3</Version></ProgramGroup><ProgramGroup><ID>Update"),
              std::string::npos);
    EXPECT_NE(merged.find("<ID>Update</ID><Name>Update</Name><Version>10.1.3</Version>"),
              std::string::npos);
    std::vector<vfs::DirEntry> left;
    ASSERT_TRUE(vfs::ListFolder(root_ + "/Temp/Extract", &left, ec));
    EXPECT_TRUE(left.empty());
    // A successful installation opens no message box.
    EXPECT_TRUE(ui_->calls().empty());
}

// The fifth number registers a module, the sixth runs a program; each of the two lines sets just
// one of them. Real binaries go through the cabinet, and the marks beside the installed files
// prove that both steps took place.
TEST_F(InstallTest, RegistersModulesAndRunsPrograms) {
    const std::string list =
        "System\\VLNTestMark.so,1,0,0,0,1,0,1\n"
        "System\\vlnet_test_program,1,0,0,0,0,1,1\n";
    Package("VLNTest01.cab", {{"VLNInstall.txt", list},
                              {"VLNTestMark.so", ReadAll(VLN_TEST_MODULE)},
                              {"vlnet_test_program", ReadAll(VLN_TEST_PROGRAM)},
                              {"VersionInfo.ver", kVersionInfo}});
    // A cabinet keeps no permission bits: the installer makes a program it runs runnable.
    EXPECT_EQ(Install(), kInstallOk);
    EXPECT_TRUE(vfs::Exists(root_ + "/System/VLNTestMark.so.registered"));
    // The program runs on its own: its mark may exist before its line is written.
    const std::string mark = root_ + "/System/vlnet_test_program.ran";
    // Waits up to 1500 times 20 ms, 30 seconds. A missing or still empty mark reads as "" and just
    // goes round again.
    for (int i = 0; i < 1500 && ReadAll(mark) != "0\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ReadAll(mark), "0\n");
}

// The version list must stay as it was, so a failed registration has to end the run before the
// merge. The cabinet goes all the same, so the next start does not meet the same failing package
// again.
TEST_F(InstallTest, AFailedRegistrationStopsTheInstallationAndDropsThePackage) {
    const std::string cabinet =
        Package("VLNTest01.cab", {{"VLNInstall.txt", "System\\VLNTestFail.so,1,0,0,0,1,0,1\n"},
                                  {"VLNTestFail.so", ReadAll(VLN_TEST_MODULE_FAILING)},
                                  {"VersionInfo.ver", kVersionInfo}});
    EXPECT_EQ(Install(), kInstallRegister);
    EXPECT_FALSE(vfs::Exists(cabinet));
    EXPECT_EQ(ReadAll(root_ + "/Version/CurrentVersion.xml"), kCurrent);
}

// Each list starts with a valid line for System\a.txt, yet a.txt has to keep its old content: one
// bad part must stop the whole package before the first file is replaced.
TEST_F(InstallTest, BrokenAndHostilePackagesLeaveTheTreeAsItWas) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        // Both empty when the list alone makes the package bad. The names are patched in
        // afterwards because the source files could not be created under them. The explicit
        // lengths keep the closing zero byte in the string, so a patch hits a whole name; "A.TXT"
        // then collides with "a.txt" by ignoring case.
        std::string from, to;  // patched into the cabinet
    } cases[] = {
        {"flipped data byte",
         {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\n"}, {"a.txt", "new a, long enough"}},
         "new a, long enough", "new A, long enough"},
        {"dot-dot name", {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\n"}, {"abcd", "x"}},
         std::string("abcd\0", 5), std::string("..\\x\0", 5)},
        {"absolute name", {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\n"}, {"ab", "x"}},
         std::string("ab\0", 3), std::string("/x\0", 3)},
        {"duplicate", {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\n"}, {"a.txt", "1"},
                       {"b.txt", "2"}},
         std::string("b.txt\0", 6), std::string("A.TXT\0", 6)},
        {"list leaving the tree",
         {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\n..\\outside.txt,1,0,0,0,0,0,1\n"},
          {"a.txt", "new a"}, {"outside.txt", "pwned"}}, "", ""},
        {"list line too long",
         {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\n" + std::string(120, 'x') +
                                 ",1,0,0,0,0,0,1\n"},
          {"a.txt", "new a"}}, "", ""},
        {"file missing from the package",
         {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\nSystem\\z.txt,1,0,0,0,0,0,1\n"},
          {"a.txt", "new a"}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the package exists, so equality afterwards also requires that the cabinet
        // is gone and no extracted file is left behind.
        const auto before = Snapshot();
        const std::string cabinet = Package("VLNBad01.cab", c.files);
        if (!c.from.empty()) Patch(cabinet, c.from, c.to);
        // The backend collects calls across cases; without clearing, the count of exactly one box
        // would fail from the second case on.
        ui_->ClearCalls();
        EXPECT_EQ(Install(), kInstallExtract);
        EXPECT_FALSE(vfs::Exists(cabinet));
        EXPECT_EQ(Snapshot(), before);
        ASSERT_EQ(ui_->calls().size(), 1u);
        EXPECT_NE(ui_->calls()[0].text.find(u"の解凍に失敗しました。"), std::u16string::npos);
        EXPECT_EQ(ReadAll(dir_.Path("outside.txt")), "outside");
    }
}

// Covers a linked folder on the way to the target and a link as the target itself. Both links
// point outside the install folder, and both are refused as a failed extraction with the files
// behind them unchanged.
TEST_F(InstallTest, ALinkOnTheWayIsNeverWrittenThrough) {
    std::error_code ec;
    vfs::CreateDirectories(dir_.Path("elsewhere"), ec);
    WriteAll(dir_.Path("elsewhere/a.txt"), "keep");
    ASSERT_EQ(::symlink(dir_.Path("elsewhere").c_str(), (root_ + "/Linked").c_str()), 0);
    ASSERT_EQ(::symlink(dir_.Path("outside.txt").c_str(), (root_ + "/System/l.txt").c_str()), 0);
    for (const char* line : {"Linked\\a.txt,1,0,0,0,0,0,1\n", "System\\l.txt,1,0,0,0,0,0,1\n"}) {
        SCOPED_TRACE(line);
        Package("VLNLink01.cab", {{"VLNInstall.txt", line}, {"a.txt", "new"}, {"l.txt", "new"}});
        EXPECT_EQ(Install(), kInstallExtract);
        EXPECT_EQ(ReadAll(dir_.Path("elsewhere/a.txt")), "keep");
        EXPECT_EQ(ReadAll(dir_.Path("outside.txt")), "outside");
    }
}

TEST_F(InstallTest, SpaceMissingPackagesAndAFailedMerge) {
    const std::string cabinet = Package("VLNMap0203.cab", {{"VLNInstall.txt", "System\\a.txt,1,0,0,0,0,0,1\n"},
                                                           {"a.txt", "new a"}});
    // 31457280 is 30 * 1024 * 1024. Free space equal to the margin leaves nothing for the
    // package's own files, so even this tiny package is refused.
    space_ = 31457280;  // the margin, but not the files
    EXPECT_EQ(Install(), kInstallSpace);
    // Unlike a broken package, one that lacks space stays in the download folder; the next Install
    // below picks up this same cabinet.
    EXPECT_TRUE(vfs::Exists(cabinet));
    ASSERT_EQ(ui_->calls().size(), 1u);
    EXPECT_NE(ui_->calls()[0].text.find(u"1.00KB"), std::u16string::npos);
    EXPECT_EQ(ReadAll(root_ + "/System/a.txt"), "old a");

    // No VersionInfo.ver: the files are in, but the merge failed and says so.
    space_ = uint64_t{1} << 40;
    // A failed merge does not undo the files: a.txt is already new while the version list is
    // unchanged.
    EXPECT_EQ(Install(), kInstallVersion);
    EXPECT_EQ(ReadAll(root_ + "/System/a.txt"), "new a");
    EXPECT_EQ(ReadAll(root_ + "/Version/CurrentVersion.xml"), kCurrent);

    // A package without a list is dropped; nothing else happens.
    const std::string empty = Package("VLNEmpty1.cab", {{"readme.txt", "x"}});
    EXPECT_EQ(Install(), kInstallOk);
    EXPECT_FALSE(vfs::Exists(empty));
    // Also shows that the package with the failed merge was deleted, since it would otherwise be
    // collected again here.
    EXPECT_EQ(Install(), 1);  // nothing left to install
}

}  // namespace
}  // namespace vlnet

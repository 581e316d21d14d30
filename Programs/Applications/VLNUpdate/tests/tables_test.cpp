// Version numbers, size texts, package names and hosts, the download folder's listing, and the
// update list built from a package list against the installed groups.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Programs/Applications/VLNUpdate/UpdateList.h"
#include "Programs/Applications/VLNUpdate/common/FuncVersion.h"
#include "Programs/Applications/VLNUpdate/common/Packages.h"
#include "platform/testing/scratch_folder.h"

namespace vlnupdate {
namespace {

// The four parts are added up as a*2^24 + b*2^16 + c*2^8 + d, modulo 2^32, with no range check on
// a part. So 256 in the last part equals 1 in the third, 256 in the first vanishes, and 1.2.3.-1
// is 0x01020300 - 1 = 0x010202FF. Blanks before a number and text after the fourth are accepted; a
// missing or unreadable part makes the whole version 0.
TEST(FuncVersionTest, FourPartsPackedAndAnythingElseZero) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1.0.0.9", 0x01000009u},
        {"1.0.0.10", 0x0100000Au},
        {"10.1.3.0", 0x0A010300u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"1.0.0.256", 0x01000100u},  // carries into the third part
        {"1.0.1.0", 0x01000100u},
        {"256.0.0.0", 0u},           // wraps
        {" 1. 2. 3. 4", 0x01020304u},
        {"1.2.3.4beta", 0x01020304u},
        {"10.1.3", 0u},
        {"", 0u},
        {"a.b.c.d", 0u},
        {"1..2.3", 0u},
        {"99999999999.0.0.1", 0u},   // beyond the range of a number
        {"1.2.3.-1", 0x010202FFu},  // -1 wraps as the packing does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CFuncVersion::Parse(std::string_view(c.text)), c.value);
    }
    EXPECT_LT(CFuncVersion::Compare(u"1.0.0.9", u"1.0.0.10"), 0);
    EXPECT_LT(CFuncVersion::Compare(u"10.1.3", u"0.0.0.1"), 0);
    EXPECT_EQ(CFuncVersion::Compare(u"1.0.0.256", u"1.0.1.0"), 0);
    EXPECT_GT(CFuncVersion::Compare(u"2.0.0.0", u"1.255.255.255"), 0);
}

// Up to and including 1048576 bytes the text is in KB, above that in MB, with no larger unit:
// 5368709120 / 1048576 gives 5120.00MB. Anything under one KB is shown as 1.00KB, zero included.
TEST(PackagesTest, SizeTexts) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "1.00KB"},        {100, "1.00KB"},          {1024, "1.00KB"},
        {1536, "1.50KB"},     {1048576, "1024.00KB"},   {1048577, "1.00MB"},
        {26214400, "25.00MB"}, {5368709120ull, "5120.00MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

// A package name is the last path segment, and an empty result means the path is refused. The VLN
// prefix and the .cab ending match in either case, at least one character must stand between them,
// and the path must start at the root.
TEST(PackagesTest, PackagePathsAndHosts) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/download/Update/VLNMap0203.cab", "VLNMap0203.cab"},
        {"/vlnX.CAB", "vlnX.CAB"},
        {"download/VLNMap0203.cab", ""},       // not from the root
        {"/download/VLN.cab", ""},             // nothing between
        {"/download/VLNMap 02.cab", ""},       // blank
        {"/download/VLNMap\t02.cab", ""},
        {"/download/VLNMap\x01.cab", ""},
        {"/download/..\\VLNMap.cab", ""},      // backslash
        {"/download/Map0203.cab", ""},
        {"/download/VLNMap0203.exe", ""},
        {"/download/VLNMap0203.cab/", ""},
        {"/download/VLNMap0203.cab?x=1", ""},  // the name must end in .cab
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PackageFileName(c.path), c.name) << c.path;
    EXPECT_TRUE(IsPlainHost("127.0.0.1:8443"));
    EXPECT_TRUE(IsPlainHost("update.veloranet.invalid"));
    // A plain host is a name or address with an optional port. A scheme, path, user part, blank or
    // line break would change the meaning of a URL built from it.
    for (const char* bad : {"", "http://x", "a/b", "user@host", "a b", "x\r\n"}) {
        EXPECT_FALSE(IsPlainHost(bad)) << bad;
    }
}

// Without partial ones, only names that fit the package rule count; with them, a leading "-" is
// accepted too. The ".cab.entity" companion of a partial file is left out in both cases.
TEST(PackagesTest, TheDownloadFolderListsPackagesAndOptionallyPartialOnes) {
    vln::testing::ScratchFolder dir("upd-list");
    for (const char* name : {"VLNMap0203.cab", "vlnData12.CAB", "-VLNMap0204.cab", "VLN.cab",
                             "Other.cab", "VLNMap.txt", "-VLNMap0204.cab.entity"}) {
        std::ofstream(dir.Path(name)) << "x";
    }
    // A folder and a symbolic link with fitting names must not be listed. The link points at a
    // real package, so following it would raise the count to 3.
    ASSERT_EQ(::mkdir(dir.Path("VLNFolder.cab").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("VLNMap0203.cab", dir.Path("VLNLink.cab").c_str()), 0);
    std::vector<std::string> paths;
    CCheckDownloadFolder folder(dir.path());
    EXPECT_EQ(folder.ListPackages(false, &paths), 2);
    // The order here agrees with byte order, not with a comparison that ignores case: "V" comes
    // before "v", and "-" before both.
    EXPECT_EQ(paths, (std::vector<std::string>{dir.Path("VLNMap0203.cab"),
                                               dir.Path("vlnData12.CAB")}));
    EXPECT_EQ(folder.ListPackages(true, &paths), 3);
    EXPECT_EQ(paths.front(), dir.Path("-VLNMap0204.cab"));
}

// Three cases for the list: Map with one newer group, Same with a group equal to what is
// installed, and Mixed with a newer, an older and a missing group. Mixed has no version, date or
// size of its own, so parsing must accept a package without them. The text is pure ASCII, which
// reads the same under the declared Shift_JIS.
const char kList[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
    "<PackageList>"
    "<Package><Name>Map</Name><Version>1.0.0.10</Version><Date>2026/12/01</Date>"
    "<Size>120</Size><Description>&lt;b&gt;map&lt;/b&gt;</Description><ProgramGroupList>"
    "<ProgramGroup><ID>Map</ID><Version>1.0.0.10</Version><Host>h1</Host><Path>/VLNMap1.cab</Path>"
    "</ProgramGroup></ProgramGroupList></Package>"
    "<Package><Name>Same</Name><Version>1.0.0.9</Version><ProgramGroupList>"
    "<ProgramGroup><ID>Map</ID><Version>1.0.0.9</Version><Host>h</Host><Path>/VLNSame.cab</Path>"
    "</ProgramGroup></ProgramGroupList></Package>"
    "<Package><Name>Mixed</Name><ProgramGroupList>"
    "<ProgramGroup><ID>Map</ID><Version>1.0.0.11</Version><Host>a</Host><Path>/VLNa.cab</Path>"
    "</ProgramGroup>"
    "<ProgramGroup><ID>Old</ID><Version>0.0.0.1</Version><Host>b</Host><Path>/VLNb.cab</Path>"
    "</ProgramGroup>"
    "<ProgramGroup><ID>New</ID><Version>1.0.0.0</Version><Host>c</Host><Path>/VLNc.cab</Path>"
    "</ProgramGroup></ProgramGroupList></Package>"
    "</PackageList>";

TEST(UpdateListTest, PackagesNewerOrMissingAreListedWithTheirPaths) {
    std::vector<Package> packages;
    ASSERT_TRUE(ParsePackageList(kList, &packages));
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[0].description, u"<b>map</b>");  // text, kept as text
    const std::vector<std::pair<std::u16string, std::u16string>> installed = {
        {u"Map", u"1.0.0.9"}, {u"Old", u"1.0.0.0"}};
    const std::vector<UpdateItem> items = BuildUpdateList(packages, installed);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, u"Map");
    EXPECT_EQ(items[0].status, 2);
    EXPECT_EQ(items[0].paths, (decltype(items[0].paths){{u"h1", u"/VLNMap1.cab"}}));
    EXPECT_EQ(items[1].name, u"Mixed");
    EXPECT_EQ(items[1].status, 1);  // a missing group outranks an older one
    EXPECT_EQ(items[1].paths, (decltype(items[1].paths){{u"a", u"/VLNa.cab"}, {u"c", u"/VLNc.cab"}}));

    // With each group installed at an equal or higher version nothing is offered; an equal
    // version, as for New, is not an update.
    EXPECT_TRUE(BuildUpdateList(packages, {{u"Map", u"2.0.0.0"}, {u"Old", u"1.0.0.0"},
                                           {u"New", u"1.0.0.0"}})
                    .empty());
    // Broken XML is a failure, while well-formed XML with another root is a success with no
    // packages. The vector held three packages before, so it must be emptied and not added to.
    EXPECT_FALSE(ParsePackageList("<PackageList>", &packages));
    EXPECT_TRUE(ParsePackageList("<Other/>", &packages));
    EXPECT_TRUE(packages.empty());
}

}  // namespace
}  // namespace vlnupdate

/*
 * Runs the first-run migration on a scratch disk and checks the folders it leaves behind. A test
 * builds an install folder's Defaults tree, often a previous version's tree too, starts
 * core::MigrateFirstRun with a callback in place of the message box, then reads back the names,
 * bytes and XML values found on disk. The fixture's paths tie these steps together: builders and
 * checks both work from them, so the trees have to be in place before the migration runs. A
 * product folder that already exists makes the migration do nothing, which is why tests that run
 * it more than once remove that folder in between.
 */
#include "core/FirstRun.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "core/tests/scratch_install.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace fs = std::filesystem;

namespace {

// One call of the message callback. It owns its strings, because the callback is handed views that
// need not outlive the call.
struct Box {
    std::u16string text;
    std::u16string caption;
    uint32_t style;
};

constexpr char16_t kWarningText[] =
    u"ブックマーク名が長すぎるためコピーに失敗したファイルがあります。";
constexpr char16_t kWarningCaption[] = u"ブックマークデータの引継ぎ";
constexpr uint32_t kWarningStyle = 0x30;  // OK button, warning icon

// The default settings document of the fixture's install folder.
constexpr char16_t kDefaultSettings[] =
    u"<ObjectCollection>\n\t<Map>\n\t\t<DataFolder>/default/maps</DataFolder>\n"
    u"\t\t<Palette>Normal</Palette>\n\t</Map>\n\t<HomePosition>\n"
    u"\t\t<Longitude>503712000</Longitude>\n\t\t<Latitude>128304000</Latitude>\n"
    u"\t\t<RealScale>25000</RealScale>\n\t</HomePosition>\n</ObjectCollection>\n";

// ---------------------------------------------------------------------------------------------
// A scratch user (HOME and the XDG folders) and install folder, with builders for the Defaults
// tree and for the previous version's tree.
// ---------------------------------------------------------------------------------------------
class FirstRunTest : public vln::testing::ScratchInstallTest {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it is tested for
    // before paths are built on the base's folders. Only outside_ is created here: product_ and
    // old_ stay absent, as they are for a new user, until a test makes them.
    void SetUp() override {
        ScratchInstallTest::SetUp();
        if (HasFatalFailure()) return;
        outside_ = root_ + "/outside";
        product_ = data_ + "/Norvik Veloranet";
        old_ = data_ + "/Norvik Veloranet (previous version)";
        fs::create_directories(outside_);
    }

    // The body is converted to CP932 so that its bytes agree with the Shift_JIS declaration in
    // front of it. The declaration itself is plain ASCII and needs no conversion.
    static void WriteSjisDocument(const std::string& path, std::u16string_view body) {
        WriteBytes(path, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n" + text::ToCp932(body));
    }
    // Names in a folder (links included, not followed), sorted.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> out;
        // With the error code, a folder that does not exist gives an empty list instead of an
        // exception. An empty result therefore means "missing or empty"; a test that must tell
        // them apart also needs fs::exists.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            out.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the expected lists depend on this sort. It goes by
        // byte value: "A.llx" comes before "駅.LLX", whose first UTF-8 byte is above the ASCII
        // range.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Lays out the two halves, Data and Settings, that the migration merges into one product
    // folder: Temp and Bookmark come from the first, Settings from the second. Passing false
    // leaves out Bookmark, which makes copying bookmarks fail and so brings up the warning.
    void MakeDefaults(bool withBookmarkFolder = true) {
        const std::string defaults = install_ + "/Defaults";
        WriteBytes(defaults + "/Data/Norvik Veloranet/Temp/VLGenreCode.xml", "<GenreList/>");
        if (withBookmarkFolder)
            fs::create_directories(defaults + "/Data/Norvik Veloranet/Bookmark");
        WriteSjisDocument(defaults + "/Settings/Norvik Veloranet/Settings/VLnet.xml",
                          kDefaultSettings);
        WriteBytes(defaults + "/Settings/Norvik Veloranet/Settings/VLKeyTemplate.xml", "tmpl");
    }

    // The previous version's tree: two bookmarks (one with an upper-case extension), a file and a
    // folder that are not bookmarks, the three settings files and a palette.
    void MakeOldTree() {
        WriteSjisDocument(old_ + "/Favorites/A.llx",
                          u"<MapShortcut><Longitude>1</Longitude>"
                          u"<Latitude>2</Latitude></MapShortcut>");
        // Its content is not XML, and the tests expect it to arrive byte for byte, so bookmarks
        // have to be copied without being parsed.
        WriteBytes(old_ + "/Favorites/駅.LLX", "second");
        WriteBytes(old_ + "/Favorites/note.txt", "not a bookmark");
        // The folder's own name ends in .llx, so a filter that looked at the extension alone would
        // pick it up. Neither the folder nor the file inside may reach Bookmark.
        WriteBytes(old_ + "/Favorites/Folder.llx/inner.llx", "inside a folder");
        WriteSjisDocument(old_ + "/Settings/VLnet.xml",
                          u"<ObjectCollection><LocalData><DataFolder>/srv/地図</DataFolder>"
                          u"</LocalData></ObjectCollection>");
        // HomePosition is the document element here, whereas in the product's VLnet.xml it sits
        // below ObjectCollection. All three values differ from the defaults, so a value that was
        // not carried over shows up.
        WriteSjisDocument(old_ + "/Settings/VLCommon.xml",
                          u"<HomePosition><Longitude>111</Longitude><Latitude>222</Latitude>"
                          u"<RealScale>6250</RealScale></HomePosition>");
        // The control bytes show that the key file is copied as binary. A hex escape runs on over
        // hex digits: "\x01k" ends before the k, but a text starting with a to f would be drawn
        // into the escape.
        WriteBytes(old_ + "/Settings/VLKey.xml", "\x01key bytes\x02");
        WriteBytes(old_ + "/Palettes/Night.plx", "palette");
    }

    // Runs the migration, which always answers true, and answers the boxes it showed.
    std::vector<Box> Migrate() {
        std::vector<Box> boxes;
        // EXPECT rather than ASSERT, since the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(core::MigrateFirstRun(
            [&boxes](std::u16string_view text, std::u16string_view caption, uint32_t style) {
                // Copies both views into strings, as the list is read after the migration has
                // returned.
                boxes.push_back({std::u16string(text), std::u16string(caption), style});
                return 1;
            }));
        return boxes;
    }

    // Texts of the product's settings document.
    std::u16string Setting(std::u16string_view xpath) const {
        // Loads the file afresh on each call, so the answer is what is on disk now. Failures come
        // back as bracketed texts, which then appear in the message of the failing comparison.
        xml::Document doc;
        if (!doc.LoadFile(product_ + "/Settings/VLnet.xml")) return u"(no document)";
        xml::Node node = doc.AsNode().SelectSingleNode(xpath);
        return node ? node.Text() : u"(missing)";
    }

    // Compares the complete list, so a folder that kept its old name fails as well as one that
    // vanished. It fits trees that had all three folders, as MakeOldTree makes them.
    void ExpectOldFoldersMovedAside() {
        EXPECT_EQ(Names(old_), (std::vector<std::string>{"~Favorites", "~Palettes", "~Settings"}));
    }

    // outside_ holds the targets of links and must come through a migration unchanged. product_
    // and old_ are neighbours in data_, which lets a listing of data_ reveal work folders left
    // behind.
    std::string outside_, product_, old_;
};

// ---------------------------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------------------------

TEST_F(FirstRunTest, ExistingProductFolderIsLeftAlone) {
    MakeDefaults();
    MakeOldTree();
    // "mine" is not XML, so the test would also notice the document being loaded and written
    // again. The lone Settings folder below shows that no defaults are merged in, and the old
    // folders keep their names.
    WriteBytes(product_ + "/Settings/VLnet.xml", "mine");

    EXPECT_TRUE(Migrate().empty());
    EXPECT_EQ(Names(product_), std::vector<std::string>{"Settings"});
    EXPECT_EQ(ReadBytes(product_ + "/Settings/VLnet.xml"), "mine");
    EXPECT_EQ(Names(old_), (std::vector<std::string>{"Favorites", "Palettes", "Settings"}));
}

TEST_F(FirstRunTest, FreshInstallationIsSeededFromTheDefaults) {
    MakeDefaults();

    EXPECT_TRUE(Migrate().empty());
    EXPECT_EQ(Names(product_), (std::vector<std::string>{"Bookmark", "Settings", "Temp"}));
    EXPECT_EQ(ReadBytes(product_ + "/Temp/VLGenreCode.xml"), "<GenreList/>");
    EXPECT_EQ(ReadBytes(product_ + "/Settings/VLKeyTemplate.xml"), "tmpl");
    // With no previous version at all the default folder stands. This differs from an old settings
    // document without a DataFolder, which yields the old folder's Data folder.
    EXPECT_EQ(Setting(u"/ObjectCollection/Map/DataFolder"), u"/default/maps");
    EXPECT_EQ(Setting(u"/ObjectCollection/Map/Palette"), u"Normal");
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Longitude"), u"503712000");
    // Nothing of the work is left beside the product data folder.
    EXPECT_EQ(Names(data_), std::vector<std::string>{"Norvik Veloranet"});
}

TEST_F(FirstRunTest, CarriesThePreviousVersionOverAndMovesItAside) {
    MakeDefaults();
    MakeOldTree();
    // Read before the migration, which renames Favorites to ~Favorites and so takes the file away
    // from this path.
    const std::string bookmarkA = ReadBytes(old_ + "/Favorites/A.llx");

    EXPECT_TRUE(Migrate().empty());
    EXPECT_EQ(Names(product_ + "/Bookmark"), (std::vector<std::string>{"A.llx", "駅.LLX"}));
    EXPECT_EQ(ReadBytes(product_ + "/Bookmark/A.llx"), bookmarkA);
    EXPECT_EQ(ReadBytes(product_ + "/Bookmark/駅.LLX"), "second");
    EXPECT_EQ(ReadBytes(product_ + "/Settings/VLKey.xml"), "\x01key bytes\x02");
    EXPECT_EQ(Setting(u"/ObjectCollection/Map/DataFolder"), u"/srv/地図");
    // The old documents hold no palette setting, and the default must survive: single values are
    // written into the seeded document, which is not replaced as a whole.
    EXPECT_EQ(Setting(u"/ObjectCollection/Map/Palette"), u"Normal");
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Longitude"), u"111");
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Latitude"), u"222");
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/RealScale"), u"6250");
    ExpectOldFoldersMovedAside();
    EXPECT_EQ(ReadBytes(old_ + "/~Palettes/Night.plx"), "palette");
    EXPECT_EQ(Names(data_), (std::vector<std::string>{"Norvik Veloranet",
                                                      "Norvik Veloranet (previous version)"}));

    // A later first run finds nothing to carry over a second time.
    fs::remove_all(product_);
    // The old folders now carry the "~" prefix and are no longer found under their former names.
    // Longitude is therefore the default 503712000 again instead of 111.
    EXPECT_TRUE(Migrate().empty());
    EXPECT_TRUE(Names(product_ + "/Bookmark").empty());
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Longitude"), u"503712000");
}

struct SettingsCase {
    const char* label;
    std::optional<std::u16string> oldSettings;  // body of the old VLnet.xml; nullopt: none
    std::optional<std::u16string> oldCommon;    // body of the old VLCommon.xml
    std::u16string dataFolder;                  // "" stands for the old folder + "/Data"
    // Expected values after the migration, as text. A value the old documents do not supply is
    // expected to be the default one.
    std::u16string longitude, latitude, realScale;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// SettingsCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.label; }

class FirstRunSettingsTest : public FirstRunTest,
                             public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(FirstRunSettingsTest, CarriesDataFolderAndHomePosition) {
    const SettingsCase& c = GetParam();
    MakeDefaults();
    // The Settings folder is made even when a case writes no document, so a nullopt means a
    // missing file and not a missing folder.
    fs::create_directories(old_ + "/Settings");
    if (c.oldSettings) WriteSjisDocument(old_ + "/Settings/VLnet.xml", *c.oldSettings);
    if (c.oldCommon) WriteSjisDocument(old_ + "/Settings/VLCommon.xml", *c.oldCommon);

    EXPECT_TRUE(Migrate().empty());
    // The scratch path is not known when the table of cases is built, so an empty string there is
    // replaced here by the old folder's Data path.
    const std::u16string dataFolder =
        c.dataFolder.empty() ? text::Utf8ToUtf16(old_ + "/Data") : c.dataFolder;
    EXPECT_EQ(Setting(u"/ObjectCollection/Map/DataFolder"), dataFolder);
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Longitude"), c.longitude);
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Latitude"), c.latitude);
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/RealScale"), c.realScale);
}

// The "values" row lists its elements in reverse order (RealScale 1, Latitude 2, Longitude 3) to
// show that they are found by name; the space and the trailing slash of its folder must survive.
// "no data folder" supplies a Longitude alone, giving 5 beside the default Latitude and RealScale.
// In the last row neither text is well-formed XML, and a document that fails to load counts as
// absent: DataFolder stays /default/maps and does not become the old Data folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRunSettingsTest,
    ::testing::Values(
        SettingsCase{"values",
                     u"<ObjectCollection><LocalData><DataFolder>/mnt/古い 地図/</DataFolder>"
                     u"</LocalData></ObjectCollection>",
                     u"<HomePosition><RealScale>1</RealScale><Latitude>2</Latitude>"
                     u"<Longitude>3</Longitude></HomePosition>",
                     u"/mnt/古い 地図/", u"3", u"2", u"1"},
        // An empty or missing DataFolder names the old folder's Data folder; a HomePosition
        // that is not the document element is not read.
        SettingsCase{"empty data folder",
                     u"<ObjectCollection><LocalData><DataFolder/></LocalData></ObjectCollection>",
                     u"<ObjectCollection><HomePosition><Longitude>9</Longitude></HomePosition>"
                     u"</ObjectCollection>",
                     u"", u"503712000", u"128304000", u"25000"},
        SettingsCase{"no data folder", u"<ObjectCollection/>",
                     u"<HomePosition><Longitude>5</Longitude></HomePosition>", u"", u"5",
                     u"128304000", u"25000"},
        // Folders that cannot stand on this system keep the default.
        SettingsCase{"windows path",
                     u"<ObjectCollection><LocalData><DataFolder>C:\\Maps</DataFolder></LocalData>"
                     u"</ObjectCollection>",
                     std::nullopt, u"/default/maps", u"503712000", u"128304000", u"25000"},
        SettingsCase{"parent part",
                     u"<ObjectCollection><LocalData><DataFolder>/srv/../etc</DataFolder>"
                     u"</LocalData></ObjectCollection>",
                     std::nullopt, u"/default/maps", u"503712000", u"128304000", u"25000"},
        SettingsCase{"relative path",
                     u"<ObjectCollection><LocalData><DataFolder>maps</DataFolder></LocalData>"
                     u"</ObjectCollection>",
                     std::nullopt, u"/default/maps", u"503712000", u"128304000", u"25000"},
        SettingsCase{"documents that do not load", u"<ObjectCollection>", u"HomePosition",
                     u"/default/maps", u"503712000", u"128304000", u"25000"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
        // GoogleTest does not accept spaces in a test name, so "empty data folder" becomes
        // "empty_data_folder". The names must also be unique, so two labels may not differ merely
        // in a space against an underscore.
        std::string name = info.param.label;
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

TEST_F(FirstRunTest, MigratedSettingsAreWrittenIntoTheDocument) {
    MakeDefaults();
    const std::string file = root_ + "/VLnet.xml";

    // Missing elements are appended without indentation; empty values leave elements empty.
    WriteSjisDocument(file, u"<ObjectCollection><Other>x</Other></ObjectCollection>");
    // A read-only document must still be written, and the check further down expects it to be
    // writable afterwards.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_TRUE(core::WriteMigratedSettings(file, "/maps", u"1", u"", u"3"));
    // Compares whole files, which pins the encoding line, the order in which new elements are
    // appended and the closing newline.
    EXPECT_EQ(ReadBytes(file),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<ObjectCollection>"
              "<Other>x</Other><Map><DataFolder>/maps</DataFolder></Map><HomePosition>"
              "<Longitude>1</Longitude><Latitude/><RealScale>3</RealScale></HomePosition>"
              "</ObjectCollection>\n");
    bool readOnly = true;
    std::error_code ec;
    ASSERT_TRUE(vfs::IsReadOnly(file, &readOnly, ec));
    EXPECT_FALSE(readOnly);

    // Another document element is not a settings document.
    WriteSjisDocument(file, u"<Settings/>");
    const std::string before = ReadBytes(file);
    EXPECT_FALSE(core::WriteMigratedSettings(file, "/maps", u"1", u"2", u"3"));
    EXPECT_EQ(ReadBytes(file), before);

    // A missing document starts as the default one.
    fs::remove(file);
    // The empty data folder leaves the default one in place, while the 7 replaces the default
    // Latitude 128304000.
    EXPECT_TRUE(core::WriteMigratedSettings(file, "", u"", u"7", u""));
    EXPECT_NE(ReadBytes(file).find("<Latitude>7</Latitude>"), std::string::npos);
    EXPECT_NE(ReadBytes(file).find("<DataFolder>/default/maps</DataFolder>"), std::string::npos);

    // ... and without defaults there is nothing to write into.
    fs::remove(file);
    fs::remove_all(install_ + "/Defaults");
    EXPECT_FALSE(core::WriteMigratedSettings(file, "/maps", u"1", u"2", u"3"));
    // The failed call must not leave an empty or partial document behind.
    EXPECT_FALSE(fs::exists(file));
}

// ---------------------------------------------------------------------------------------------
// The bookmark-copy warning
// ---------------------------------------------------------------------------------------------

TEST_F(FirstRunTest, WarnsOnceWhenTheBookmarkFolderIsMissing) {
    MakeDefaults(/*withBookmarkFolder=*/false);
    MakeOldTree();

    std::vector<Box> boxes = Migrate();
    // Fatal on purpose, because the next lines index boxes[0]. Both bookmarks of the old tree fail
    // to copy, yet one box is expected for the two.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kWarningText);
    EXPECT_EQ(boxes[0].caption, kWarningCaption);
    EXPECT_EQ(boxes[0].style, kWarningStyle);
    // Copying must not create the missing folder by itself.
    EXPECT_FALSE(fs::exists(product_ + "/Bookmark"));
    // The rest of the migration went on.
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Longitude"), u"111");
    ExpectOldFoldersMovedAside();
}

TEST_F(FirstRunTest, BookmarkNamesAreMeasuredWhereTheFilesEndUp) {
    // The name is measured in CP932 bytes (two for each "駅", three in UTF-8) against the path
    // in the product data folder, whatever folder the work is done in.
    const std::string prefix = product_ + "/Bookmark/";
    struct Case {
        size_t pathBytes;  // CP932 length of the bookmark's final path
        bool copied;
    };
    for (const Case& c : {Case{259, true}, Case{260, false}}) {
        SCOPED_TRACE(c.pathBytes);
        // Each pass starts over. A product folder left from the last pass would stop the migration
        // at once, and the old tree would still hold its renamed folders.
        fs::remove_all(product_);
        fs::remove_all(old_);
        MakeDefaults();
        std::string name;
        for (int i = 0; i < 10; ++i) name += "駅";
        // Fills the name up to the wanted length: 20 is ten "駅" at two CP932 bytes, 4 is ".llx".
        // With a prefix of 60 bytes and a path of 259, that gives 175 n's, and 60 + 20 + 175 + 4 =
        // 259. In UTF-8 the same path has 269 bytes, so measuring that would wrongly refuse it.
        // The prefix must be ASCII and at most 235 bytes long, or the unsigned subtraction wraps
        // around.
        name += std::string(c.pathBytes - prefix.size() - 20 - 4, 'n') + ".llx";
        // Common file systems allow 255 bytes for one name, counted in UTF-8. For the 260 case the
        // name has 270 bytes less the prefix, so the prefix needs at least 15.
        ASSERT_LT(name.size(), 256u);
        WriteBytes(old_ + "/Favorites/" + name, "long");
        WriteBytes(old_ + "/Favorites/short.llx", "short");

        std::vector<Box> boxes = Migrate();
        EXPECT_EQ(boxes.size(), c.copied ? 0u : 1u);
        EXPECT_EQ(fs::exists(prefix + name), c.copied);
        // One refused name must not keep the other bookmarks from being copied.
        EXPECT_EQ(ReadBytes(prefix + "short.llx"), "short");
    }
}

// ---------------------------------------------------------------------------------------------
// Symbolic links
// ---------------------------------------------------------------------------------------------

TEST_F(FirstRunTest, LinksInsideTheOldTreeAreNotFollowed) {
    MakeDefaults();
    MakeOldTree();
    WriteBytes(outside_ + "/secret.llx", "secret");
    fs::create_directories(outside_ + "/folder.llx");
    WriteBytes(outside_ + "/palettes/Day.plx", "outside palette");
    WriteBytes(outside_ + "/VLKey.xml", "outside key");
    WriteSjisDocument(outside_ + "/VLnet.xml",
                      u"<ObjectCollection><LocalData><DataFolder>/outside</DataFolder>"
                      u"</LocalData></ObjectCollection>");
    WriteSjisDocument(outside_ + "/VLCommon.xml",
                      u"<HomePosition><Longitude>1</Longitude></HomePosition>");
    fs::create_symlink(outside_ + "/secret.llx", old_ + "/Favorites/Link.llx");
    fs::create_symlink(outside_ + "/folder.llx", old_ + "/Favorites/LinkedFolder.llx");
    for (const char* name : {"VLKey.xml", "VLnet.xml", "VLCommon.xml"}) {
        // create_symlink fails if the name is already taken, so the real file goes first.
        fs::remove(old_ + "/Settings/" + name);
        fs::create_symlink(outside_ + "/" + name, old_ + "/Settings/" + name);
    }
    fs::remove_all(old_ + "/Palettes");
    fs::create_symlink(outside_ + "/palettes", old_ + "/Palettes");
    // Taken before the run, to compare with the listing afterwards.
    const std::vector<std::string> outside = Names(outside_);

    // Links are passed over without a warning; the box is for bookmarks that could not be copied.
    EXPECT_TRUE(Migrate().empty());
    EXPECT_EQ(Names(product_ + "/Bookmark"), (std::vector<std::string>{"A.llx", "駅.LLX"}));
    EXPECT_FALSE(fs::exists(product_ + "/Settings/VLKey.xml"));
    // Following the links would have given /outside here and 1 for the longitude. A linked
    // document is treated like one that does not exist.
    EXPECT_EQ(Setting(u"/ObjectCollection/Map/DataFolder"), u"/default/maps");
    EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Longitude"), u"503712000");
    // The palette link was moved as a link; what the links point at is untouched.
    EXPECT_TRUE(fs::is_symlink(old_ + "/~Palettes"));
    EXPECT_EQ(Names(outside_), outside);
    EXPECT_EQ(ReadBytes(outside_ + "/palettes/Day.plx"), "outside palette");
}

TEST_F(FirstRunTest, LinksInPlaceOfFoldersAreNotFollowed) {
    // A tree elsewhere with content that would be carried over, reached through links.
    const std::string tree = outside_ + "/tree";
    WriteBytes(tree + "/Favorites/X.llx", "x");
    WriteBytes(tree + "/Settings/VLKey.xml", "outside key");
    WriteSjisDocument(tree + "/Settings/VLnet.xml",
                      u"<ObjectCollection><LocalData><DataFolder>/outside</DataFolder>"
                      u"</LocalData></ObjectCollection>");
    WriteSjisDocument(tree + "/Settings/VLCommon.xml",
                      u"<HomePosition><Longitude>1</Longitude></HomePosition>");
    fs::create_directories(tree + "/Palettes");
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> links;  // link -> target
        bool oldFoldersMoved;
    };
    const Case cases[] = {
        {"sub-folders",
         {{old_ + "/Favorites", tree + "/Favorites"}, {old_ + "/Settings", tree + "/Settings"}},
         true},
        {"old folder", {{old_, tree}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(product_);
        fs::remove_all(old_);  // a link is removed as a link
        MakeDefaults();
        // The case with two links needs a real old folder to put them in. In the other case the
        // link itself takes the place of old_, so nothing may exist there.
        if (c.links.size() > 1) fs::create_directories(old_);
        for (const auto& [link, target] : c.links) fs::create_symlink(target, link);

        EXPECT_TRUE(Migrate().empty());
        EXPECT_TRUE(Names(product_ + "/Bookmark").empty());
        EXPECT_FALSE(fs::exists(product_ + "/Settings/VLKey.xml"));
        EXPECT_EQ(Setting(u"/ObjectCollection/Map/DataFolder"), u"/default/maps");
        EXPECT_EQ(Setting(u"/ObjectCollection/HomePosition/Longitude"), u"503712000");
        if (c.oldFoldersMoved) {
            // Two names and not three, since this case makes no Palettes folder.
            EXPECT_EQ(Names(old_), (std::vector<std::string>{"~Favorites", "~Settings"}));
            EXPECT_TRUE(fs::is_symlink(old_ + "/~Favorites"));
            // Calls the copy step directly with a source folder that is a link. The key file
            // behind it is a regular file, so checking the file alone would not be enough to
            // refuse it.
            core::CopyKeyFile(old_ + "/~Settings", product_ + "/Settings");
            EXPECT_FALSE(fs::exists(product_ + "/Settings/VLKey.xml"));
        } else {
            EXPECT_TRUE(fs::is_symlink(old_));
        }
        // Had the linked old folder been followed, these would now carry the "~" prefix.
        EXPECT_EQ(Names(tree), (std::vector<std::string>{"Favorites", "Palettes", "Settings"}));
        EXPECT_EQ(Names(tree + "/Favorites"), std::vector<std::string>{"X.llx"});
        EXPECT_EQ(ReadBytes(tree + "/Settings/VLKey.xml"), "outside key");
    }
}

TEST_F(FirstRunTest, ProductFolderMadeMeanwhileIsKept) {
    MakeDefaults(/*withBookmarkFolder=*/false);
    MakeOldTree();
    const std::string product = product_;
    // Leaving out the Bookmark folder makes the warning appear, and the callback uses that moment,
    // halfway through the work, to create the product folder. The migration must then give way: it
    // still answers true, drops its own work and leaves the old folders unrenamed.
    EXPECT_TRUE(
        core::MigrateFirstRun([product](std::u16string_view, std::u16string_view, uint32_t) {
            WriteBytes(product + "/mine.txt", "mine");
            return 1;
        }));
    EXPECT_EQ(Names(product_), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(Names(old_), (std::vector<std::string>{"Favorites", "Palettes", "Settings"}));
    EXPECT_EQ(Names(data_), (std::vector<std::string>{"Norvik Veloranet",
                                                      "Norvik Veloranet (previous version)"}));
}

// ---------------------------------------------------------------------------------------------
// Stopped runs
// ---------------------------------------------------------------------------------------------

TEST_F(FirstRunTest, RunStoppedOnTheWayLeavesNoMarkAndIsDoneAgain) {
    // The fast style forks the running test, so the child sees the trees built below. The
    // threadsafe style would start the program again and go through the test, SetUp included, a
    // second time.
    GTEST_FLAG_SET(death_test_style, "fast");
    MakeDefaults();
    MakeOldTree();
    // A bookmark too long for its place makes the migration stop at the warning, in the middle
    // of its work: the process ends there, as a crash would end it.
    const std::string tooLong = std::string(250, 'n') + ".llx";
    WriteBytes(old_ + "/Favorites/" + tooLong, "long");
    const std::string product = product_;
    EXPECT_EXIT(
        core::MigrateFirstRun([product](std::u16string_view, std::u16string_view, uint32_t) -> int {
            // _exit ends the child without running destructors or the fixture's TearDown, so the
            // half-done work stays on disk for the parent to inspect. Code 42 says that the
            // product folder did not exist yet at the warning; 1 would say that it did.
            _exit(vfs::Exists(product) ? 1 : 42);
        }),
        ::testing::ExitedWithCode(42), "");

    // Not marked as done, and the previous version's folders are still there to carry over.
    EXPECT_FALSE(fs::exists(product_));
    EXPECT_EQ(Names(old_), (std::vector<std::string>{"Favorites", "Palettes", "Settings"}));

    // The next start does the whole migration.
    std::vector<Box> boxes = Migrate();
    // The overlong bookmark is still in Favorites and is refused again, hence one box. The other
    // two are copied.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Names(product_ + "/Bookmark"), (std::vector<std::string>{"A.llx", "駅.LLX"}));
    EXPECT_EQ(ReadBytes(product_ + "/Settings/VLKey.xml"), "\x01key bytes\x02");
    EXPECT_EQ(Setting(u"/ObjectCollection/Map/DataFolder"), u"/srv/地図");
    ExpectOldFoldersMovedAside();
    // The work folder of the stopped run must be gone as well.
    EXPECT_EQ(Names(data_), (std::vector<std::string>{"Norvik Veloranet",
                                                      "Norvik Veloranet (previous version)"}));
}

TEST_F(FirstRunTest, LeftoversOfAStoppedRunAreDiscardedOrCompleted) {
    struct Case {
        const char* suffix;  // the folder a stopped run left beside the product data folder
        bool completed;      // true: it held finished work, which is kept
    };
    // A ".first-run" folder is unfinished work: it is thrown away and the migration starts again,
    // so A.llx arrives and left.txt does not. A ".first-run-done" folder becomes the product
    // folder as it stands, so left.txt is there and no bookmark is copied.
    for (const Case& c : {Case{".first-run", false}, Case{".first-run-done", true}}) {
        SCOPED_TRACE(c.suffix);
        fs::remove_all(product_);
        fs::remove_all(old_);
        MakeDefaults();
        MakeOldTree();
        WriteBytes(product_ + c.suffix + "/left.txt", "left");

        std::vector<Box> boxes = Migrate();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(fs::exists(product_ + "/left.txt"), c.completed);
        EXPECT_EQ(fs::exists(product_ + "/Bookmark/A.llx"), !c.completed);
        // Holds for both cases: taking over finished work also includes moving the old folders
        // aside.
        ExpectOldFoldersMovedAside();
        EXPECT_EQ(Names(data_), (std::vector<std::string>{"Norvik Veloranet",
                                                          "Norvik Veloranet (previous version)"}));
    }

    // A leftover that is a link is removed as a link.
    fs::remove_all(product_);
    WriteBytes(outside_ + "/kept.txt", "kept");
    // The link bears the name of finished work, so following it or renaming it into place would
    // turn outside_ into the product folder. Instead a real folder has to be built from the
    // Defaults that the loop left in place.
    fs::create_symlink(outside_, product_ + ".first-run-done");
    EXPECT_TRUE(Migrate().empty());
    EXPECT_FALSE(fs::is_symlink(product_));
    EXPECT_TRUE(fs::is_directory(product_ + "/Settings"));
    EXPECT_FALSE(fs::exists(product_ + "/kept.txt"));
    EXPECT_EQ(Names(outside_), std::vector<std::string>{"kept.txt"});
}

}  // namespace

// The genre list: loading the user copy (seeded from the default copy), listing levels of the
// tree, finding genres by code and by name, and storing a downloaded copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "Programs/Applications/VLNSearch/GenreList.h"
#include "Programs/Applications/VLNSearch/tests/search_test_support.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace vlnsearch {
namespace {

using searchtest::At;
using searchtest::Count;
using searchtest::Properties;

std::string Doc(const std::string& version) {
    return text::ToCp932(text::Utf8ToUtf16(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><gl><Version>" + version + "</Version>"
        "<g name=\"買う\" code=\"01\"><g name=\"コンビニ\" code=\"0101\"/></g>"
        "<g name=\"食べる\" code=\"03\"><g name=\"飲食店\" code=\"0301\">"
        "<g name=\"和食\"><g name=\"そば\" code=\"030101\"/></g></g>"
        "<g name=\"洋食店\" code=\"0302\"><g name=\"和食\"><g name=\"天ぷら\" code=\"030299\"/>"
        "</g></g></g></gl>"));
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(core::CContainer* list) {
    std::vector<std::string> out;
    for (LONG i = 0; i < Count(list); ++i)
        out.push_back(searchtest::Utf8(com::ToStr(searchtest::Prop(At(list, i).Get(), u"name"))));
    return out;
}

class GenreTest : public ::testing::Test {
protected:
    vln::testing::ScratchUserEnv env_{"genre"};
    std::string user_ = env_.Path("VLGenreCode.xml");
    std::string defaults_ = env_.Path("default.xml");
};

TEST_F(GenreTest, LoadSeedsTheUserCopyAndReadsTheVersion) {
    CGenreList genres(user_, defaults_);
    EXPECT_EQ(genres.XMLLoad(), -11);  // neither copy
    EXPECT_FALSE(genres.GenreList(u"", u""));
    Write(defaults_, Doc("7"));
    ASSERT_EQ(genres.XMLLoad(), 0);
    EXPECT_EQ(genres.Version(), "7");
    std::ifstream copied(user_, std::ios::binary);
    EXPECT_TRUE(copied.good());
    // The user copy is never overwritten by the default one.
    Write(defaults_, Doc("8"));
    CGenreList again(user_, defaults_);
    ASSERT_EQ(again.XMLLoad(), 0);
    EXPECT_EQ(again.Version(), "7");
    // A second load reads the version again from the loaded document.
    again.SetVersion("0");
    ASSERT_EQ(again.XMLLoad(), 0);
    EXPECT_EQ(again.Version(), "7");
}

TEST_F(GenreTest, BrokenUserCopy) {
    Write(user_, "<gl><Version>1");
    CGenreList genres(user_, defaults_);
    EXPECT_EQ(genres.XMLLoad(), -11);
}

TEST_F(GenreTest, LevelsAndLookUps) {
    Write(user_, Doc("7"));
    CGenreList genres(user_, defaults_);
    EXPECT_FALSE(genres.GenreList(u"", u""));  // not loaded yet
    ASSERT_EQ(genres.XMLLoad(), 0);
    com::Ptr<core::CContainer> top = genres.GenreList(u"", u"");
    // The Version element is never listed.
    EXPECT_EQ(Names(top.Get()), (std::vector<std::string>{"買う", "食べる"}));
    EXPECT_EQ(Properties(At(top.Get(), 0).Get()),
              (std::vector<std::string>{"name='買う'", "code='01'", "child=1"}));
    EXPECT_EQ(Names(genres.GenreList(u"", u"03").Get()),
              (std::vector<std::string>{"飲食店", "洋食店"}));
    com::Ptr<core::CContainer> shops = genres.GenreList(u"飲食店", u"0301");
    ASSERT_EQ(Count(shops.Get()), 1);
    EXPECT_EQ(Properties(At(shops.Get(), 0).Get()),
              (std::vector<std::string>{"name='和食'", "child=1"}));
    // A group without a code is found by its name below the genre whose code shares the
    // first four bytes with the wanted code.
    EXPECT_EQ(Names(genres.GenreList(u"和食", u"030101").Get()), (std::vector<std::string>{"そば"}));
    EXPECT_EQ(Names(genres.GenreList(u"和食", u"030299").Get()),
              (std::vector<std::string>{"天ぷら"}));
    EXPECT_EQ(Count(genres.GenreList(u"", u"030101").Get()), 0);  // a leaf: empty
    EXPECT_FALSE(genres.GenreList(u"x", u"9999"));
}

TEST_F(GenreTest, StoredDownloadReplacesTheCopy) {
    Write(user_, Doc("7"));
    ::chmod(user_.c_str(), 0444);
    CGenreList genres(user_, defaults_);
    ASSERT_EQ(genres.XMLLoad(), 0);
    EXPECT_EQ(genres.StoreDownload("<gl><Version>"), -10);
    EXPECT_EQ(genres.Version(), "7");  // a failed download keeps the list
    ASSERT_EQ(genres.StoreDownload(Doc("9")), 0);
    EXPECT_FALSE(genres.Loaded());
    EXPECT_TRUE(genres.Version().empty());
    EXPECT_FALSE(genres.GenreList(u"", u""));
    ASSERT_EQ(genres.XMLLoad(), 0);
    EXPECT_EQ(genres.Version(), "9");
    EXPECT_EQ(Count(genres.GenreList(u"", u"").Get()), 2);
}

TEST_F(GenreTest, LongVersionIsCut) {
    Write(user_, Doc(std::string(1000, '5')));
    CGenreList genres(user_, defaults_);
    ASSERT_EQ(genres.XMLLoad(), 0);
    EXPECT_EQ(genres.Version(), std::string(kMaxGenreVersion, '5'));
}

// A fresh profile lists the genres of the default copy that the install stages, before any
// download: more than fuel stations and parking to search nearby.
TEST_F(GenreTest, AFreshProfileListsTheStagedDefaultGenres) {
    setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
    CGenreList genres;
    ASSERT_FALSE(genres.DefaultPath().empty());
    ASSERT_EQ(genres.XMLLoad(), 0);
    EXPECT_FALSE(genres.Version().empty());
    com::Ptr<core::CContainer> top = genres.GenreList(u"", u"");
    ASSERT_TRUE(top);
    const std::vector<std::string> names = Names(top.Get());
    EXPECT_GE(names.size(), 8u);
    EXPECT_NE(std::find(names.begin(), names.end(), "グルメ"), names.end());
    for (LONG i = 0; i < Count(top.Get()); ++i) {
        SCOPED_TRACE(names[static_cast<size_t>(i)]);
        const std::u16string code = com::ToStr(searchtest::Prop(At(top.Get(), i).Get(), u"code"));
        EXPECT_EQ(code.size(), 2u);
        com::Ptr<core::CContainer> sub = genres.GenreList(u"", code);
        ASSERT_TRUE(sub);
        EXPECT_GT(Count(sub.Get()), 0);
    }
}

}  // namespace
}  // namespace vlnsearch

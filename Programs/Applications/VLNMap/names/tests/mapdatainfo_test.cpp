// The map data description: HTTP dates, reading the document and what an answer changes.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNMap/names/MapDataInfo.h"
#include "platform/text/codepage.h"

namespace vlnmap::names {
namespace {

// OLE dates count days, so one second is this fraction.
constexpr double kSecond = 1.0 / 86400.0;

TEST(HttpDateTest, ValidDates) {
    struct Case {
        const char* text;
        double expected;
    };
    // 05:41:26 is 20486 seconds into the day. The third case shows what is tolerated: any text
    // before the comma, no space after it, a full month name and one-digit times. In the last, the
    // day is -1 and a quarter day is counted away from zero, giving -1.25.
    const Case cases[] = {
        {"Sat, 19 Dec 2026 05:41:26 GMT", 46375 + 20486 * kSecond},
        {"Tue, 29 Feb 2000 00:00:00 GMT", 36585},
        {"x,29 December 2000 0:0:0 GMT", 36889},
        {"Fri, 29 Dec 1899 06:00:00 GMT", -1.25},
    };
    for (const Case& c : cases) {
        double date = 7;
        EXPECT_TRUE(ParseHttpDate(c.text, &date)) << c.text;
        // Compared to within a hundredth of a second, since the fraction of a day is not exact in
        // binary.
        EXPECT_NEAR(date, c.expected, kSecond / 100) << c.text;
    }
}

TEST(HttpDateTest, MalformedDatesAreRefusedAndLeaveTheDate) {
    // Most entries change a single thing in a valid date, so that one check alone has to refuse
    // them. Without a zone, the word after the time is empty and differs from "GMT"; without
    // seconds, the second colon is missing.
    const char* cases[] = {
        "Sat 19 Dec 2026 05:41:26 GMT",     // no comma
        "Sat, 19 Foo 2026 05:41:26 GMT",    // no such month
        "Sat, 19 dec 2026 05:41:26 GMT",    // month names are compared exactly
        "Sat, 19 De 2026 05:41:26 GMT",     // too short
        "Sat, 32 Dec 2026 05:41:26 GMT",    // day
        "Sun, 29 Feb 2026 05:41:26 GMT",    // not a leap year
        "Sat, 0 Dec 2026 05:41:26 GMT",     // day 0
        "Sat, 19 Dec 2026 24:00:00 GMT",    // hour
        "Sat, 19 Dec 2026 05:60:00 GMT",    // minute
        "Sat, 19 Dec 2026 05:41:26",        // no zone
        "Sat, 19 Dec 2026 05:41:26 JST",    // another zone
        "Sat, 19 Dec 2026 05:41:26 GMT x",  // trailing text
        "Sat, 19 Dec 2026 05:41 GMT",       // no seconds
        "Sat, 19 Dec 99 05:41:26 GMT",      // year
        "Sat, ",
        "",
    };
    for (const char* text : cases) {
        // 7 is a marker that none of the texts could produce, so any write shows.
        double date = 7;
        EXPECT_FALSE(ParseHttpDate(text, &date)) << text;
        EXPECT_EQ(date, 7) << text;
    }
}

// The declaration names Shift_JIS, so text outside ASCII must be passed in as CP932 bytes. An
// empty argument leaves its node out.
std::string Document(const std::string& lastModified, const std::string& copyright) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><MapDataInfo>" + lastModified +
           copyright + "</MapDataInfo>";
}

TEST(ReadMapDataInfoTest, ReadsDateAndCopyright) {
    const std::string copyrightCp932 = text::ToCp932(u"(C) 地図");
    const std::string body =
        Document("<Last-Modified>Sat, 19 Dec 2026 05:41:26 GMT</Last-Modified>",
                 "<Copyright>" + copyrightCp932 + "</Copyright>");
    std::string copyright = "old";
    double date = 0;
    bool dateRead = false;
    EXPECT_EQ(ReadMapDataInfo(body, &copyright, &date, &dateRead), kMapDataInfoRead);
    EXPECT_TRUE(dateRead);
    EXPECT_NEAR(date, 46375 + 20486 * kSecond, kSecond / 100);
    EXPECT_EQ(copyright, copyrightCp932);
}

TEST(ReadMapDataInfoTest, MissingNodesAndBadDatesLeaveValues) {
    std::string copyright = "old";
    double date = 5;
    // Starts as true to show that the call resets it even when no date is read.
    bool dateRead = true;
    // No comma: the date stays, the copyright is still taken.
    EXPECT_EQ(ReadMapDataInfo(Document("<Last-Modified>19 Dec 2026 05:41:26 GMT</Last-Modified>",
                                       "<Copyright>new</Copyright>"),
                              &copyright, &date, &dateRead),
              kMapDataInfoRead);
    EXPECT_FALSE(dateRead);
    EXPECT_EQ(date, 5);
    EXPECT_EQ(copyright, "new");
    // Both nodes missing.
    EXPECT_EQ(ReadMapDataInfo(Document("", ""), &copyright, &date, &dateRead), kMapDataInfoRead);
    // The expected values carry over from the call before: 5 was never overwritten, and "new" came
    // from the first document.
    EXPECT_EQ(date, 5);
    EXPECT_EQ(copyright, "new");
    // Not a document at all, or cut short.
    const std::string good = Document(
        "<Last-Modified>Sat, 19 Dec 2026 05:41:26 GMT</Last-Modified>", "<Copyright>x</Copyright>");
    // The first 60 bytes end inside the Last-Modified start tag, after "<Last", so the document
    // has an opened root that is never closed.
    for (const std::string& body : {std::string("not xml"), std::string(), good.substr(0, 60)}) {
        EXPECT_EQ(ReadMapDataInfo(body, &copyright, &date, &dateRead), kMapDataInfoNotLoaded);
        EXPECT_EQ(date, 5);
        EXPECT_EQ(copyright, "new");
        EXPECT_FALSE(dateRead);
    }
}

TEST(ReadMapDataInfoTest, LongCopyrightIsCutWithoutSplittingACharacter) {
    std::u16string wide(200, u'あ');  // 400 bytes in CP932
    const std::string body = Document("", "<Copyright>" + text::ToCp932(wide) + "</Copyright>");
    std::string copyright;
    double date = 0;
    // A null flag is accepted; the document has no date node either.
    ASSERT_EQ(ReadMapDataInfo(body, &copyright, &date, nullptr), kMapDataInfoRead);
    // The limit of 263 is odd: 131 two-byte characters take 262 bytes, and a 132nd would end at
    // 264.
    EXPECT_EQ(copyright.size(), 262u);
    EXPECT_EQ(text::FromCp932(copyright), std::u16string(131, u'あ'));

    const std::string ascii(300, 'c');
    ASSERT_EQ(ReadMapDataInfo(Document("", "<Copyright>" + ascii + "</Copyright>"), &copyright,
                              &date, nullptr),
              kMapDataInfoRead);
    // Single-byte characters use the limit in full, 263 bytes.
    EXPECT_EQ(copyright, ascii.substr(0, kMaxCopyrightBytes));
}

TEST(MapDataInfoAnswerTest, AnswerFeedsThreadAndLoader) {
    const std::string body =
        Document("<Last-Modified>Tue, 29 Feb 2000 00:00:00 GMT</Last-Modified>",
                 "<Copyright>c1</Copyright>");
    MapDataInfoState state;
    state.copyright = "old";
    double loader = 0;
    // A failed GET changes nothing.
    EXPECT_FALSE(ApplyMapDataInfoAnswer(false, body, &state, &loader));
    EXPECT_EQ(state.mapDataDate, 0);
    EXPECT_EQ(state.copyright, "old");
    EXPECT_EQ(loader, 0);

    EXPECT_TRUE(ApplyMapDataInfoAnswer(true, body, &state, &loader));
    // Midnight leaves no fraction, so the dates can be compared exactly.
    EXPECT_EQ(state.mapDataDate, 36585);
    EXPECT_EQ(state.copyright, "c1");
    EXPECT_EQ(loader, 36585);

    // A malformed date keeps both dates; the copyright is renewed.
    EXPECT_FALSE(ApplyMapDataInfoAnswer(
        true,
        Document("<Last-Modified>Tue, 31 Feb 2000 00:00:00 GMT</Last-Modified>",
                 "<Copyright>c2</Copyright>"),
        &state, &loader));
    EXPECT_EQ(state.mapDataDate, 36585);
    EXPECT_EQ(loader, 36585);
    EXPECT_EQ(state.copyright, "c2");

    // An answer that is no document keeps everything.
    EXPECT_FALSE(ApplyMapDataInfoAnswer(true, "<MapDataInfo>", &state, &loader));
    EXPECT_EQ(state.copyright, "c2");
    EXPECT_EQ(loader, 36585);
}

TEST(UpdateObjectNameTest, SettingOrDefault) {
    EXPECT_EQ(UpdateObjectName(nullptr), "VLUpdate2.xml");
    const std::string empty;
    // An empty setting counts as absent.
    EXPECT_EQ(UpdateObjectName(&empty), "VLUpdate2.xml");
    const std::string own = "/data/Update.xml";
    EXPECT_EQ(UpdateObjectName(&own), own);
    // 260 bytes is the last length accepted. One byte more selects the default name; the setting
    // is not cut to fit.
    const std::string longest(260, 'a');
    EXPECT_EQ(UpdateObjectName(&longest), longest);
    const std::string tooLong(261, 'a');
    EXPECT_EQ(UpdateObjectName(&tooLong), "VLUpdate2.xml");
}

}  // namespace
}  // namespace vlnmap::names

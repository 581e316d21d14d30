// The answer readers on fixture answers (statuses, lists, malformed and oversized answers),
// the status mapping, the distance and the syllabary rows.
#include <gtest/gtest.h>

#include <memory>

#include <cmath>

#include "Programs/Applications/VLNSearch/Readers.h"
#include "Programs/Applications/VLNSearch/tests/reader_answers.h"
#include "Programs/Applications/VLNSearch/tests/search_test_support.h"
#include "core/Distance.h"
#include "core/MemoryStream.h"
#include "platform/text/codepage.h"

namespace vlnsearch {
namespace {

using searchtest::At;
using searchtest::Count;
using searchtest::Properties;
using searchtest::Prop;

using searchtest::kSpot;
using searchtest::SpotAnswer;

// Answers built as strings are fed to the readers, which return a small result code and hand out
// their objects through pointer arguments. Code 0 is success, 1 is no data and the negative ones
// are failures, though some codes other than 0 still come with a list. The readers do not share
// one status table: status 500 is -2 for spots but -1 for fuel. Input that cannot be read gives -3
// from all four readers. MapReaderResult then turns reader codes into the script's statuses, so a
// new code needs a place in both.
TEST(SpotReader, StatusesAndList) {
    struct Case {
        int status;
        bool withSpot;
        int result;
    };
    // An empty spot list turns 200, 206 and even the unknown 999 into 1, so for these statuses the
    // list decides before the status does.
    const Case cases[] = {
        {200, true, 0},   {206, true, 3},    {204, true, 1},   {413, true, 2},  {400, true, -1},
        {500, true, -2},  {-400, true, -3},  {-500, true, -4}, {-304, true, 4}, {999, true, -99},
        {200, false, 1},  {206, false, 1},   {999, false, 1},
    };
    for (const Case& c : cases) {
        // A fresh pointer for each case keeps a list from an earlier case from hiding a reader
        // that returned none.
        com::Ptr<core::CContainer> list;
        EXPECT_EQ(ReadSpotAnswer(SpotAnswer(c.status, c.withSpot ? kSpot : ""), std::addressof(list)), c.result)
            << c.status;
        // Statuses 204, 413 and the listed errors give no list even though the answer contains a
        // spot. The unknown 999 still hands its list out along with -99.
        const bool listed = c.withSpot && (c.status == 200 || c.status == 206 || c.status == 999);
        EXPECT_EQ(static_cast<bool>(list), listed) << c.status;
    }
}

TEST(SpotReader, ItemProperties) {
    com::Ptr<core::CContainer> list;
    ASSERT_EQ(ReadSpotAnswer(SpotAnswer(200, kSpot + kSpot), std::addressof(list)), 0);
    ASSERT_EQ(Count(list.Get()), 2);
    com::DispPtr item = At(list.Get(), 0);
    // The first seven always, the others only when not empty, in the reader's order.
    EXPECT_EQ(Properties(item.Get()),
              (std::vector<std::string>{"Order=1", "Genre='0101'", "Name='ベロ'",
                                        "NamePronounce='ベロ'", "Address='a'",
                                        "Latitude=32844986", "Longitude=128773132", "Tel='03'",
                                        "Author='me'"}));
}

TEST(SpotReader, NumbersThatAreNotNumbersStayText) {
    com::Ptr<core::CContainer> list;
    // The spot has no latitude element at all, and the property is still there as an empty text. A
    // caller must therefore check the variant's type before reading a number from it.
    ASSERT_EQ(ReadSpotAnswer(SpotAnswer(200, "<spot><order>x1</order></spot>"), std::addressof(list)), 0);
    com::Variant order = Prop(At(list.Get(), 0).Get(), u"Order");
    EXPECT_EQ(order.vt, VT_BSTR);
    com::Variant lat = Prop(At(list.Get(), 0).Get(), u"Latitude");
    EXPECT_EQ(lat.vt, VT_BSTR);  // an empty text is not a number either
}

TEST(Readers, MalformedOversizedAndRootless) {
    const std::vector<std::string> cases = searchtest::BrokenAnswers();
    ASSERT_EQ(cases.size(), 6u);
    // The oversized answer is picked by its position in BrokenAnswers, so reordering that list
    // breaks this check. Its padding alone is as long as the limit, which puts the whole answer
    // above it.
    EXPECT_GT(cases[4].size(), kMaxAnswerBytes);  // the oversized one
    for (const std::string& bytes : cases) {
        com::Ptr<core::CContainer> list;
        com::DispPtr levels;
        // The total starts at 5 so that the check for 0 proves the reader resets it on failure.
        int32_t total = 5;
        // The code -3 is also what this reader gives for status -400, so the code alone does not
        // tell a broken answer from a reported error.
        EXPECT_EQ(ReadSpotAnswer(bytes, std::addressof(list)), -3);
        EXPECT_FALSE(list);
        EXPECT_EQ(ReadFuelAnswer(bytes, 0, 0, std::addressof(list)), -3);
        EXPECT_EQ(ReadHierarchyAnswer(bytes, u"1Dis", std::addressof(levels), std::addressof(list)), -3);
        EXPECT_FALSE(levels);
        EXPECT_EQ(ReadCountAnswer(bytes, &total, std::addressof(levels), std::addressof(list)), -3);
        EXPECT_EQ(total, 0);
    }
}

TEST(Readers, FromStreamKeepsThePosition) {
    com::Ptr<core::CMemoryStream> stream = com::Make<core::CMemoryStream>();
    const std::string bytes = SpotAnswer(200, kSpot);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    // Writing leaves the position at the end of the stream, so it has to be moved back before the
    // reader can find the answer.
    stream->Seek(0, 0, nullptr);
    com::Ptr<core::CContainer> list;
    EXPECT_EQ(ReadSpotAnswer(stream.Get(), std::addressof(list)), 0);
    ULONGLONG pos = 99;
    // A move by 0 from the current position (origin 1) only reports where the stream stands. It
    // must be 0 again after the read, so the same stream can be read once more.
    stream->Seek(0, 1, &pos);
    EXPECT_EQ(pos, 0u);
    // A null stream counts as a broken answer and gives -3.
    EXPECT_EQ(ReadSpotAnswer(static_cast<IStream*>(nullptr), std::addressof(list)), -3);
}

std::string Fuel(const std::string& status, const std::string& data) {
    return searchtest::FuelAnswer(status, data);
}

TEST(FuelReader, StatusesOrderAndFields) {
    const std::string& station = searchtest::kStation;
    com::Ptr<core::CContainer> list;
    // Fuel statuses have their own meaning: 400 is -3 here but -1 in the spot reader. Both errors
    // win over the station that the answer contains.
    EXPECT_EQ(ReadFuelAnswer(Fuel("<status>400</status>", station), 0, 0, std::addressof(list)), -3);
    EXPECT_EQ(ReadFuelAnswer(Fuel("<status>500</status>", station), 0, 0, std::addressof(list)), -1);
    EXPECT_FALSE(list);
    EXPECT_EQ(ReadFuelAnswer(Fuel("<status>200</status>", ""), 0, 0, std::addressof(list)), 1);
    // An answer without a status element counts as a success as long as it has stations. The
    // centre is passed as longitude, then latitude.
    ASSERT_EQ(ReadFuelAnswer(Fuel("", station + station), 128773132, 32844986, std::addressof(list)), 0);
    ASSERT_EQ(Count(list.Get()), 2);
    // Stations at the centre get Order 0.
    EXPECT_EQ(Properties(At(list.Get(), 1).Get()),
              (std::vector<std::string>{"Latitude=32844986", "Longitude=128773132", "Order=0",
                                        "Name='n'", "Address='a'", "Rfee='168'", "Self='1'"}));
    // One degree of latitude further north: about 110.6 km, truncated.
    ASSERT_EQ(ReadFuelAnswer(Fuel("", station), 128773132, 32844986 - 921600, std::addressof(list)), 0);
    const int32_t order = Prop(At(list.Get(), 0).Get(), u"Order").lVal;
    EXPECT_EQ(order, static_cast<int32_t>(
                         core::MeasureDistance(128773132, 32844986 - 921600, 128773132, 32844986)));
    // The check above uses the same distance function as its expected value, so this fixed bound
    // is what would catch that function returning 0 or another unit.
    EXPECT_GT(order, 110000);
}

std::string Hier(const std::string& body) { return searchtest::HierarchyAnswer(body); }

TEST(HierarchyReader, StepZeroFiltersAndSortsTheRegion) {
    std::string spots;
    // The region 2Dis covers 8 to 14, so 3, 15 and 47 are dropped and the other seven must come
    // back in ascending order. The codes are sent without padding and come back with two digits: 8
    // becomes "08".
    for (int code : {14, 3, 8, 47, 10, 9, 13, 11, 12, 15}) {
        spots += "<spot><code>" + std::to_string(code) + "</code><name>p</name>"
                 "<namepronouce>r</namepronouce><latitude>1</latitude><longitude>2</longitude>"
                 "</spot>";
    }
    com::DispPtr levels;
    com::Ptr<core::CContainer> list;
    ASSERT_EQ(ReadHierarchyAnswer(Hier("<status>200</status><stepno>0</stepno>" + spots), u"2Dis",
                                  std::addressof(levels), std::addressof(list)),
              0);
    std::vector<std::string> codes;
    for (LONG i = 0; i < Count(list.Get()); ++i)
        codes.push_back(searchtest::Utf8(com::ToStr(Prop(At(list.Get(), i).Get(), u"code"))));
    EXPECT_EQ(codes, (std::vector<std::string>{"08", "09", "10", "11", "12", "13", "14"}));
    EXPECT_EQ(Properties(At(list.Get(), 0).Get()),
              (std::vector<std::string>{"code='08'", "name='p'", "namePronounce='r'",
                                        "latitude=1", "longitude=2"}));
    // No prefecture of the region: no data.
    EXPECT_EQ(ReadHierarchyAnswer(Hier("<stepno>0</stepno>" + spots), u"9Dis", std::addressof(levels), std::addressof(list)), 1);
}

TEST(HierarchyReader, StepsAndStatuses) {
    // The entry has both spellings of the reading element with different texts, so the result
    // shows which one a step reads: step 2 takes namepronounce, step 3 takes namepronouce.
    const std::string entry =
        "<spot><null>3</null><code>13101</code><name>n</name><namepronounce>ガッコウ"
        "</namepronounce><namepronouce>old</namepronouce><latitude>1</latitude>"
        "<longitude>2</longitude></spot>";
    // The answer's head declares Shift_JIS, so the UTF-8 literal has to be converted before it is
    // put into the answer.
    const std::string sjisEntry = text::ToCp932(text::Utf8ToUtf16(entry));
    com::DispPtr levels;
    com::Ptr<core::CContainer> list;
    ASSERT_EQ(ReadHierarchyAnswer(Hier("<stepno>2</stepno><l1>13</l1><l2>13101</l2><l3>9</l3>" +
                                       sjisEntry),
                                  u"", std::addressof(levels), std::addressof(list)),
              0);
    // Step 2 names two levels, so l3 is left out although the answer has it.
    EXPECT_EQ(Properties(levels.Get()), (std::vector<std::string>{"l1=13", "l2=13101"}));
    // The index is the syllabary row of the reading's first character: ガ counts as カ, which is row
    // 5.
    EXPECT_EQ(Properties(At(list.Get(), 0).Get()),
              (std::vector<std::string>{"null_data=3", "code='13101'", "name='n'",
                                        "namePronounce='ガッコウ'", "latitude=1", "longitude=2",
                                        "index=5"}));
    ASSERT_EQ(ReadHierarchyAnswer(Hier("<stepno>3</stepno>" + sjisEntry), u"", std::addressof(levels), std::addressof(list)), 0);
    EXPECT_EQ(searchtest::Utf8(com::ToStr(Prop(At(list.Get(), 0).Get(), u"namePronounce"))), "old");
    // Steps above 4 have no list; the level item names four levels at most.
    ASSERT_EQ(ReadHierarchyAnswer(Hier("<stepno>7</stepno><l1>1</l1><l2>2</l2><l3>3</l3><l4>4</l4>"
                                       "<l5>5</l5>" + sjisEntry),
                                  u"", std::addressof(levels), std::addressof(list)),
              0);
    EXPECT_FALSE(list);
    EXPECT_EQ(Properties(levels.Get()).size(), 4u);
    EXPECT_EQ(ReadHierarchyAnswer(Hier("<stepno>1</stepno>"), u"", std::addressof(levels), std::addressof(list)), 1);
    struct Case {
        int status, result;
    };
    // Each of these statuses hands out neither list nor levels, although the answer has an entry.
    // That includes 204, for which the count reader does return its list.
    for (const Case& c : {Case{204, -5}, Case{400, -1}, Case{500, -2}, Case{-400, -3},
                          Case{-500, -4}}) {
        EXPECT_EQ(ReadHierarchyAnswer(Hier("<status>" + std::to_string(c.status) +
                                           "</status><stepno>1</stepno>" + sjisEntry),
                                      u"", std::addressof(levels), std::addressof(list)),
                  c.result);
        EXPECT_FALSE(list);
        EXPECT_FALSE(levels);
    }
}

TEST(CountReader, TotalsAndStatuses) {
    const std::string& its = searchtest::kCounts;
    auto doc = searchtest::CountAnswer;
    struct Case {
        int status;
        bool withIts;
        int result;
    };
    for (const Case& c : {Case{200, true, 0}, Case{204, true, -5}, Case{777, true, -99},
                          Case{200, false, 1}, Case{400, true, -1}, Case{500, true, -2},
                          Case{-400, true, -3}, Case{-500, true, -4}}) {
        int32_t total = -1;
        com::DispPtr levels;
        com::Ptr<core::CContainer> list;
        EXPECT_EQ(ReadCountAnswer(doc(c.status, c.withIts ? its : ""), &total, std::addressof(levels), std::addressof(list)),
                  c.result)
            << c.status;
        // The list and the total go together: with 200, 204 and the unknown 777 the total is 3 + 4
        // = 7. In the other cases it must be 0, and the starting value of -1 shows that the reader
        // writes it.
        const bool filled = c.withIts && (c.status == 200 || c.status == 204 || c.status == 777);
        EXPECT_EQ(static_cast<bool>(list), filled);
        EXPECT_EQ(total, filled ? 7 : 0);
        if (filled) {
            EXPECT_EQ(Properties(At(list.Get(), 1).Get()), (std::vector<std::string>{"y=5", "c=4"}));
        }
    }
}

TEST(Syllabary, Rows) {
    struct Case {
        std::u16string reading;
        int32_t row;
    };
    // Only the first character counts, so アイ is row 0. Small and voiced kana go with their plain
    // form, ッ and ヅ both to 17, and hiragana is treated like katakana. ヴ is the exception and goes
    // to 43 with ワ. Row 44 takes what is not kana, and the empty reading.
    const Case cases[] = {
        {u"アイ", 0}, {u"ァ", 0},  {u"オ", 4},  {u"ガ", 5},  {u"ッ", 17}, {u"ヅ", 17}, {u"ド", 19},
        {u"ナ", 20},  {u"ノ", 24}, {u"パ", 25}, {u"ポ", 29}, {u"マ", 30}, {u"モ", 34}, {u"ャ", 35},
        {u"ヨ", 37},  {u"ラ", 38}, {u"ロ", 42}, {u"ワ", 43}, {u"ヲ", 43}, {u"ン", 43}, {u"ヴ", 43},
        {u"ヵ", 5},   {u"ヶ", 8},  {u"が", 5},  {u"A", 44},  {u"", 44},   {u"漢", 44},
    };
    for (const Case& c : cases) EXPECT_EQ(SyllabaryRow(c.reading), c.row) << searchtest::Utf8(c.reading);
}

TEST(Regions, Prefectures) {
    struct Case {
        const char16_t* region;
        int32_t first, last;
    };
    // The ranges join without a gap or an overlap from 1 to 47, so each prefecture belongs to
    // exactly one region.
    const Case cases[] = {{u"1Dis", 1, 7},   {u"2Dis", 8, 14},  {u"3Dis", 15, 18},
                          {u"4Dis", 19, 24}, {u"5Dis", 25, 30}, {u"6Dis", 31, 35},
                          {u"7Dis", 36, 39}, {u"8Dis", 40, 47}};
    for (const Case& c : cases) {
        // Running from 0 to 48 tests one number beyond each end, which must belong to no region.
        for (int32_t p = 0; p <= 48; ++p)
            EXPECT_EQ(PrefectureInRegion(p, c.region), p >= c.first && p <= c.last) << p;
    }
    EXPECT_FALSE(PrefectureInRegion(3, u"9Dis"));
    // Prefecture 3 is in 1Dis, so this fails to match only because the region name is
    // case-sensitive.
    EXPECT_FALSE(PrefectureInRegion(3, u"1dis"));
}

TEST(Statuses, ReaderResultsMapToScriptStatuses) {
    struct Case {
        int result;
        int32_t status;
    };
    // Codes 0 to 3 stay as they are and 4 becomes 5. The failures -1 to -5 move down by five, so
    // -3 becomes -8, while -99 is kept.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 5},
                          Case{-1, -6}, Case{-2, -7}, Case{-3, -8}, Case{-4, -9}, Case{-5, -10},
                          Case{-99, -99}}) {
        EXPECT_EQ(MapReaderResult(c.result), c.status) << c.result;
    }
}

}  // namespace
}  // namespace vlnsearch

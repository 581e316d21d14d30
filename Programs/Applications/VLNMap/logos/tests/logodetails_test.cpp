/*
 * Checks how ParseLogoDetails turns an answer's bytes into records and how LogoDetailTexts turns a
 * record into titled UTF-16 texts. Record and Field build the byte stream: an eleven-byte header
 * with the last flag in front and the two genre codes at its end, then fields of type, length and
 * text, then a zero byte. The parse tests join such pieces, cut them short or give a wrong length,
 * and compare the result code and the records. The last test also loads a CLogoTable, because the
 * genre names come from there and not from the record.
 */
#include <gtest/gtest.h>

#include "Programs/Applications/VLNMap/logos/LogoDetails.h"
#include "Programs/Applications/VLNMap/logos/tests/logo_samples.h"

namespace vlnmap {
namespace {

using testing::Bytes;

// The fields must already be encoded; an empty list gives just the header and the closing zero, 12
// bytes. The eight 9s only fill the space between flag and codes, and no test here looks at them.
Bytes Record(bool last, std::uint8_t large, std::uint8_t small, const Bytes& fields) {
    Bytes out{static_cast<std::uint8_t>(last ? 1 : 0), 9, 9, 9, 9, 9, 9, 9, 9, large, small};
    testing::Append(&out, fields);
    out.push_back(0);
    return out;
}

// Writes the one-byte length form, so the type must stay below 0x80 and the text within 255 bytes;
// a longer text would wrap the length byte.
Bytes Field(std::uint8_t type, const std::string& text) {
    Bytes out{type, static_cast<std::uint8_t>(text.size())};
    testing::AppendText(&out, text);
    return out;
}

// Bit 7 of the type does not change the name: 0x90 is 16 with the bit set, and 0x9F is 31.
TEST(LogoDetails, FieldTypesHaveTheirNames) {
    const std::pair<int, const char*> names[] = {
        {16, "Name"},          {17, "Address"}, {18, "AddressPronounce"},
        {19, "NamePronounce"}, {20, "URL"},     {24, "Description"},
        {25, "Author"},        {30, "Tel"},     {31, "Zip"},
        {0x90, "Name"},        {0x9F, "Zip"},
    };
    for (const auto& [type, name] : names)
        EXPECT_STREQ(LogoDetailFieldName(static_cast<std::uint8_t>(type)), name) << type;
    for (int type : {1, 15, 21, 23, 26, 29, 32, 127}) EXPECT_EQ(LogoDetailFieldName(type), nullptr);
}

TEST(LogoDetails, ReadsRecordsUpToTheLastFlag) {
    // Type 21 has no name, so its text must be stepped over but not kept: three fields go in and
    // two come out.
    Bytes data = Record(false, 10, 1, [] {
        Bytes f = Field(16, "Cafe One");
        testing::Append(&f, Field(21, "skipped"));
        testing::Append(&f, Field(30, "03-1234"));
        return f;
    }());
    testing::Append(&data, Record(true, 20, 5, Field(31, "100-0001")));
    testing::Append(&data, Record(false, 30, 3, Field(16, "never read")));
    std::vector<LogoDetailRecord> records;
    ASSERT_EQ(ParseLogoDetails(data.data(), data.size(), &records), kLogoDetailsOk);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].large, 10);
    EXPECT_EQ(records[0].small, 1);
    ASSERT_EQ(records[0].fields.size(), 2u);
    EXPECT_STREQ(records[0].fields[0].name, "Name");
    EXPECT_EQ(records[0].fields[0].text, "Cafe One");
    EXPECT_STREQ(records[0].fields[1].name, "Tel");
    EXPECT_EQ(records[0].fields[1].text, "03-1234");
    EXPECT_EQ(records[1].large, 20);
    ASSERT_EQ(records[1].fields.size(), 1u);
    EXPECT_EQ(records[1].fields[0].text, "100-0001");
}

// The last flag is off, yet the data may stop exactly between two records without counting as
// damaged.
TEST(LogoDetails, AnswerEndingAfterARecordIsWhole) {
    const Bytes data = Record(false, 1, 2, {});
    std::vector<LogoDetailRecord> records;
    ASSERT_EQ(ParseLogoDetails(data.data(), data.size(), &records), kLogoDetailsOk);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].fields.empty());
}

TEST(LogoDetails, TypeWithBit7TakesATwoByteLength) {
    // The length is big-endian: 0x01 0x00 is 256, one more than a single byte can hold.
    Bytes field{0x90, 0x01, 0x00};
    field.insert(field.end(), 256, 'x');
    const Bytes data = Record(true, 1, 1, field);
    std::vector<LogoDetailRecord> records;
    ASSERT_EQ(ParseLogoDetails(data.data(), data.size(), &records), kLogoDetailsOk);
    ASSERT_EQ(records[0].fields.size(), 1u);
    EXPECT_STREQ(records[0].fields[0].name, "Name");
    EXPECT_EQ(records[0].fields[0].text, std::string(256, 'x'));
}

TEST(LogoDetails, LongTextsAreCutOnACharacterBoundary) {
    std::string text(1022, 'a');
    text += "\x82\xA0";  // a double-byte character across the limit
    text += "tail";
    // The length is 1022 + 2 + 4 = 1028, so both bytes are 0x04. The double-byte character is
    // dropped whole, since keeping only its lead byte 0x82 would leave broken text.
    Bytes field{0x98, static_cast<std::uint8_t>(text.size() >> 8),
                static_cast<std::uint8_t>(text.size() & 0xFF)};
    testing::AppendText(&field, text);
    const Bytes data = Record(true, 1, 1, field);
    std::vector<LogoDetailRecord> records;
    ASSERT_EQ(ParseLogoDetails(data.data(), data.size(), &records), kLogoDetailsOk);
    EXPECT_EQ(records[0].fields[0].text, std::string(1022, 'a'));
}

TEST(LogoDetails, EmptyAnswerGivesNoRecords) {
    // Starts with one record to show that an empty answer leaves the caller's vector untouched.
    std::vector<LogoDetailRecord> records(1);
    EXPECT_EQ(ParseLogoDetails(nullptr, 0, &records), kLogoDetailsEmpty);
    EXPECT_EQ(records.size(), 1u);
}

TEST(LogoDetails, EveryShortenedAnswerIsRefused) {
    Bytes data = Record(false, 10, 1, Field(16, "Cafe"));
    Bytes longField{0x91, 0x00, 0x03, 'a', 'b', 'c'};
    testing::Append(&data, Record(true, 20, 5, longField));
    // 11 header bytes, 6 for the field and the closing zero make 18, the one shorter size that
    // parses. A cut inside the second record must also discard the first, so records stays empty.
    const std::size_t firstEnd = Record(false, 10, 1, Field(16, "Cafe")).size();
    for (std::size_t size = 1; size < data.size(); ++size) {
        if (size == firstEnd) continue;  // a whole first record is a whole answer
        std::vector<LogoDetailRecord> records;
        EXPECT_EQ(ParseLogoDetails(data.data(), size, &records), kLogoDetailsDamaged) << size;
        EXPECT_TRUE(records.empty());
    }
    // A field length past the end of the answer.
    const Bytes bad{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 16, 200, 'a', 0};
    // Field 16 claims 200 bytes while only two are left.
    std::vector<LogoDetailRecord> records;
    EXPECT_EQ(ParseLogoDetails(bad.data(), bad.size(), &records), kLogoDetailsDamaged);
}

TEST(LogoDetails, ItemTextsTakeGenreNamesFromTheTable) {
    const Bytes tableData = testing::Table(
        1, 1, {1, 2, 3},
        {testing::LargeGenre(10, "\x82\xA0", "", {testing::SmallGenre(1, "Cafe", "", {0})})},
        testing::Flags());
    CLogoTable table;
    ASSERT_EQ(table.LoadLogoTable(tableData.data(), tableData.size(), nullptr), kLogoTableOk);

    LogoDetailRecord known{10, 1, {{"Name", "Shop"}, {"Tel", "03"}}};
    const auto texts = LogoDetailTexts(known, table);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], std::make_pair(std::u16string(u"LGenreName"), std::u16string(u"\u3042")));
    EXPECT_EQ(texts[1], std::make_pair(std::u16string(u"SGenreName"), std::u16string(u"Cafe")));
    EXPECT_EQ(texts[2], std::make_pair(std::u16string(u"Name"), std::u16string(u"Shop")));
    EXPECT_EQ(texts[3], std::make_pair(std::u16string(u"Tel"), std::u16string(u"03")));

    // The two genre texts are present even when a code is not in the table, with an empty value.
    // Small code 2 is unknown under 10, so just the large name is filled; with large code 11 both
    // stay empty, although small code 1 exists under 10.
    LogoDetailRecord unknown{10, 2, {}};
    const auto empty = LogoDetailTexts(unknown, table);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].second, u"\u3042");
    EXPECT_EQ(empty[1].second, u"");
    LogoDetailRecord none{11, 1, {}};
    const auto neither = LogoDetailTexts(none, table);
    EXPECT_EQ(neither[0].second, u"");
    EXPECT_EQ(neither[1].second, u"");
}

}  // namespace
}  // namespace vlnmap

// CSV import: records and fields, the CSV field values, and whole runs of real files into a
// scratch store.
#include "Programs/Components/VLNImport/data/CsvImport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Programs/Components/VLNImport/data/tests/unprivileged.h"
#include "Programs/Components/VLNImport/data/tests/store_files.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

using test_support::Sjis;
using test_support::WriteBytes;
using test_support::Names;

// NextField takes each field off the front of the view, and on a used-up record it gives empty
// fields, so a short record is padded to the wanted count. The view is a copy; the caller's record
// stays as it was.
std::vector<std::string> Fields(std::string_view record, int count) {
    std::vector<std::string> fields;
    for (int i = 0; i < count; ++i) {
        std::string field;
        NextField(&record, &field);
        fields.push_back(field);
    }
    return fields;
}

// Returns the records as the reader gives them, with their quotes and backslashes still in place;
// taking those away is NextField's work.
std::vector<std::string> Records(const std::string& path) {
    CCsvReader reader;
    EXPECT_TRUE(reader.Open(path));
    std::vector<std::string> records;
    std::string record;
    while (reader.ReadRecord(&record)) records.push_back(record);
    return records;
}

// The fourth field of most cases is empty because the record has ended, not because it holds one.
TEST(NextField, QuotingRules) {
    struct Case {
        std::string record;
        std::vector<std::string> fields;  // the first four
    };
    // A backslash escapes only inside quotes; outside, "x\y" keeps it. A doubled quote is no
    // escape: in "a""b" the first closes the quoted part and the second opens another, which gives
    // ab.
    const std::vector<Case> cases = {
        {"a,b,c", {"a", "b", "c", ""}},
        {"a,\"b,c\",d", {"a", "b,c", "d", ""}},
        {"\"say \\\"hi\\\"\",x", {"say \"hi\"", "x", "", ""}},
        {"x\\y,x\\", {"x\\y", "x\\", "", ""}},
        {",,z", {"", "", "z", ""}},
        {"\"\",\"a\"\"b\"", {"", "ab", "", ""}},
        // "ソ" ends in the byte 0x5C: it is no backslash, so the quote after it closes.
        {"\"" + Sjis(u"ソ") + "\",z", {Sjis(u"ソ"), "z", "", ""}},
        {"\x81\x20" "a,b", {"a", "b", "", ""}},  // a bad double-byte character goes
    };
    for (const Case& c : cases) EXPECT_EQ(Fields(c.record, 4), c.fields) << c.record;
}

// Of the 6000 bytes the first 5,120 are kept and the other 880 are passed over up to the comma, so
// the columns after a long field do not shift. The cut flag is set anew by each call.
TEST(NextField, LongFieldDropsItsRestInsteadOfMakingTheNextField) {
    const std::string record = std::string(6000, 'x') + ",b";
    std::string_view rest = record;
    std::string field;
    bool cut = false;
    NextField(&rest, &field, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(field, std::string(kMaxFieldBytes, 'x'));
    NextField(&rest, &field, &cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(field, "b");
}

// The CSV file lies in the scratch folder itself and not in the store folder, so a listing of the
// store shows bookmarks alone.
class CsvFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        store_ = scratch_.Path("RegistPoint/folder");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(store_, ec));
    }
    std::string Csv(const std::string& bytes) {
        // Always the same path: a second call replaces the earlier file, so a test can have only
        // one CSV at a time.
        const std::string path = scratch_.Path("in.csv");
        WriteBytes(path, bytes);
        return path;
    }

    vln::testing::ScratchFolder scratch_{"importcsv"};
    std::string store_;
};

TEST_F(CsvFileTest, RecordReader) {
    // The reader has to follow quotes and double-byte characters just as NextField does, or the
    // two would disagree on where a record ends. A carriage return on its own is ordinary text,
    // and an empty line is a record of its own. The last record needs no line end.
    const std::string path = Csv(
        "a,b\r\n"                                    // CR LF is a line end
        "\"two\nlines\",x\n"                         // a line feed inside quotes stays
        "\"q\\\"\n still quoted\",y\n"               // an escaped quote does not close
        "\"" + Sjis(u"ソ") + "\"\n"                  // nor does the trail byte 0x5C escape
        "lone\rcr\n"
        "broken\x81\nnext\n"                         // a lead byte before a line end
        "\n"
        "last");
    // The lead byte before the line feed is dropped, but the line feed still ends the record:
    // "broken" and "next" stay two records.
    EXPECT_EQ(Records(path),
              (std::vector<std::string>{"a,b", "\"two\nlines\",x", "\"q\\\"\n still quoted\",y",
                                        "\"" + Sjis(u"ソ") + "\"", "lone\rcr", "broken", "next",
                                        "", "last"}));

    // An over-long record drops its rest instead of making it the next record.
    WriteBytes(path, std::string(60000, 'r') + "\nnext\n");
    CCsvReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::string record;
    bool cut = false;
    ASSERT_TRUE(reader.ReadRecord(&record, &cut));
    EXPECT_TRUE(cut);
    // 51,200 of the 60000 bytes are kept. The reader then skips to the line end, which is why the
    // next record starts at "next".
    EXPECT_EQ(record.size(), kMaxRecordBytes);
    ASSERT_TRUE(reader.ReadRecord(&record, &cut));
    EXPECT_FALSE(cut);
    EXPECT_EQ(record, "next");
    EXPECT_FALSE(reader.ReadRecord(&record, &cut));

    EXPECT_FALSE(reader.Open(scratch_.Path("missing.csv")));
    EXPECT_FALSE(reader.Open(scratch_.path()));  // a folder
}

// Counts in 1/256 of a second. 35.39.29 is 128369 seconds, times 256 makes 32862464. The fraction
// .1 adds 256 / 10 = 25, rounded down, for 32862489; with the precision flag its digits are added
// as they stand, for 32862465.
TEST(ParsePositionText, DegreesMinutesSecondsAndFraction) {
    struct Case {
        const char* text;
        bool precision;
        bool ok;
        int64_t value;
    };
    const std::vector<Case> cases = {
        {"35.39.29.1", false, true, 32862489},   // a tenth of a second is 25 units, rounded down
        {"35.39.29.1", true, true, 32862465},    // already in 1/256 seconds
        {"35.39.29.05", false, true, 32862476},  // 5/100 s: digits counted as written
        {"35.39.29.5", false, true, 32862592},
        {"35.39.29", false, true, 32862464},
        {"35", false, true, 32256000},
        {"139.44.28.8", false, true, 128785612},
        {"35.-1", false, false, 0},
        {"-35", false, false, 0},
        {"35.39.29.1234567890", false, false, 0},  // a part of ten digits
        {"abc", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(ParsePositionText(c.text, c.precision, &value), c.ok) << c.text;
        // The number is compared only for a text that parses; nothing is settled here about the
        // output after a refusal.
        if (c.ok) EXPECT_EQ(value, c.value) << c.text;
    }
}

// A value out of range is not an error: SetCsvField still answers kCsvFieldTaken, and the record
// ends up with 0 for a position or 3 for a scale. A caller cannot tell such a field from a good
// one by the result.
TEST(SetCsvField, ValuesAreTakenOnlyInRange) {
    CBookmarkData data;
    data.SetRoot("/store");
    struct Case {
        CsvFieldKind kind;
        std::string text;
        int32_t BookmarkRecord::*number;  // or null for a text field
        int32_t value;
    };
    using R = BookmarkRecord;
    // Digits without a letter are taken as finished 1/256 seconds, and a letter starts degrees:
    // N9.0 is 9 * 3600 * 256 = 8294400, below the range. 59596801 is one unit past 64 degrees 40
    // minutes, 232800 seconds. In a scale, commas are dropped wherever they stand, so 1/62,50 is
    // 6250. A scale of 12500 gives 4 when read and 3 when not, which is how the last two cases
    // show the limit of 11 bytes.
    const std::vector<Case> cases = {
        {CsvFieldKind::kLatitude, "N35.39.29.1", &R::Latitude, 32862489},
        {CsvFieldKind::kLatitude, "n35.39.29.1", &R::Latitude, 32862489},
        {CsvFieldKind::kLatitude, "32862489", &R::Latitude, 32862489},
        {CsvFieldKind::kLatitude, "N9.0", &R::Latitude, 0},          // south of the range
        {CsvFieldKind::kLatitude, "59596801", &R::Latitude, 0},
        {CsvFieldKind::kLatitude, "E35", &R::Latitude, 0},           // not its letter: 0
        {CsvFieldKind::kLatitude, "N4294967296", &R::Latitude, 0},   // no 32-bit wrap
        {CsvFieldKind::kLongitude, "E139.44.28.8", &R::Longitude, 128785612},
        {CsvFieldKind::kLongitude, "e122", &R::Longitude, 112435200},
        {CsvFieldKind::kLongitude, "N139", &R::Longitude, 0},
        {CsvFieldKind::kScale, "1/6,250", &R::ScaleId, 3},
        {CsvFieldKind::kScale, "1/25000", &R::ScaleId, 5},
        {CsvFieldKind::kScale, "1/781", &R::ScaleId, 0},
        {CsvFieldKind::kScale, "781", &R::ScaleId, 0},
        {CsvFieldKind::kScale, "1/6,400,000", &R::ScaleId, 13},
        {CsvFieldKind::kScale, "12500", &R::ScaleId, 4},
        {CsvFieldKind::kScale, "5000", &R::ScaleId, 3},       // no map scale
        {CsvFieldKind::kScale, "1/5,000", &R::ScaleId, 3},
        {CsvFieldKind::kScale, "1/62,50", &R::ScaleId, 3},
        {CsvFieldKind::kScale, "00000006250", &R::ScaleId, 3},  // 11 bytes, a map scale
        {CsvFieldKind::kScale, "000000012500", &R::ScaleId, 3}, // 12 bytes: not read
        {CsvFieldKind::kScale, "00000012500", &R::ScaleId, 4},
    };
    for (const Case& c : cases) {
        // A new record for each case, so no value of an earlier one can pass for the result.
        R record;
        EXPECT_EQ(data.SetCsvField(c.text, c.kind, &record), kCsvFieldTaken) << c.text;
        EXPECT_EQ(record.*c.number, c.value) << c.text;
    }

    R record;
    EXPECT_EQ(data.SetCsvField("a.ico", CsvFieldKind::kIcon, &record), kCsvFieldTaken);
    EXPECT_EQ(record.Icon, "a.ico");
    // The extension must be ".ico" in lower case, with its dot, and the fourth kind of failure is
    // length: 57 + 4 = 61 bytes are too many.
    for (const std::string& icon : std::vector<std::string>{"b.ICO", "c.Ico", std::string(57, 'x') + ".ico", "ico"}) {
        // Otherwise the a.ico taken above could still be standing in the record.
        record.Clear();
        data.SetCsvField(icon, CsvFieldKind::kIcon, &record);
        EXPECT_EQ(record.Icon, kDefaultIcon) << icon;
    }
    data.SetCsvField("../x.ico", CsvFieldKind::kIcon, &record);
    // An icon name goes through the same replacement as a bookmark name, so it cannot point to
    // another folder.
    EXPECT_EQ(record.Icon, "_._x.ico");

    // The same cut as in the bookmark reader: 1 + 2 * 999 = 1999 bytes, since one more character
    // would end at 2001.
    data.SetCsvField("c" + Sjis(std::u16string(1000, u'あ')), CsvFieldKind::kComment, &record);
    EXPECT_EQ(record.Comment, "c" + Sjis(std::u16string(999, u'あ')));

    EXPECT_EQ(data.SetCsvField("", CsvFieldKind::kComment, &record), kCsvFieldEmpty);
    // A name of nothing but line ends has no characters left once they are dropped, so it counts
    // as empty.
    EXPECT_EQ(data.SetCsvField("\r\n", CsvFieldKind::kName, &record), kCsvFieldEmpty);
}

// The folder's path and the name share 244 bytes: 240 leave four, two double-byte characters; 244
// leave none, which is a code of its own; and "/s" leaves 242. Only the length counts, so the
// folders need not exist.
TEST(SetCsvField, NameIsCutToTheRoomTheFolderLeaves) {
    CBookmarkData data;
    BookmarkRecord record;
    data.SetRoot("/" + std::string(239, 'f'));  // 240 bytes: four bytes left
    EXPECT_EQ(data.SetCsvField(Sjis(u"あいう"), CsvFieldKind::kName, &record), kCsvFieldTaken);
    EXPECT_EQ(record.Name, Sjis(u"あい"));
    data.SetRoot("/" + std::string(243, 'f'));  // 244 bytes: no room at all
    EXPECT_EQ(data.SetCsvField("a", CsvFieldKind::kName, &record), kCsvNameNoRoom);
    data.SetRoot("/s");
    EXPECT_EQ(data.SetCsvField(std::string(300, 'n'), CsvFieldKind::kName, &record),
              kCsvFieldTaken);
    EXPECT_EQ(record.Name, std::string(242, 'n'));
}

// Relies on an unsorted assignment having the pair of each kind at the kind's own index. Kinds not
// listed keep column -1, which means not assigned. An array from SortedByColumn no longer has this
// order and cannot be filled this way.
ColumnAssignment Assign(std::initializer_list<std::pair<CsvFieldKind, int32_t>> pairs) {
    ColumnAssignment assignment = EmptyAssignment();
    for (const auto& [kind, column] : pairs) {
        assignment[static_cast<size_t>(kind)].column = column;
    }
    return assignment;
}

TEST_F(CsvFileTest, ConvertsRecordsIntoTheStoreFolder) {
    const std::string source = Csv(Sjis(
        u"名前,緯度,経度,縮尺,アイコン,メモ\r\n"
        u"東京タワー,N35.39.29.1,E139.44.28.8,1/25000,tower.ico,\"港区芝公園, 4丁目\"\r\n"
        u"東京タワー,N35.39.29.1,E139.44.28.8,5000,TOWER.ICO,2番目\r\n"
        u",N35,E139,,,名前なし\r\n"
        u"短い\r\n"
        u"\"a/b\",N35,E139,,,\r\n"));
    CImport engine;
    engine.SetDestination(store_);
    // The first flag skips the first record as a header, the second is the precision flag for
    // position fractions.
    engine.SetSource(source, true, false);
    const ColumnAssignment assignment =
        Assign({{CsvFieldKind::kName, 0}, {CsvFieldKind::kLatitude, 1},
                {CsvFieldKind::kLongitude, 2}, {CsvFieldKind::kScale, 3},
                {CsvFieldKind::kIcon, 4}, {CsvFieldKind::kComment, 5}});
    // Records without a name, or shorter than an assigned column, are skipped silently:
    // the short one and the empty comment of "a/b" among them.
    CsvImportEnd end = engine.ConvertOne(source, assignment);
    EXPECT_FALSE(end.cancelled);
    EXPECT_TRUE(end.errors.empty());
    // Left are the two records of the same name. The second goes to the next free name, "(1)", and
    // does not replace the first.
    EXPECT_EQ(end.written, 2);
    EXPECT_EQ(Names(store_), (std::vector<std::string>{"東京タワー(1).dat", "東京タワー.dat"}));

    CBookmarkData data;
    data.SetRoot(store_);
    BookmarkRecord first, second;
    ASSERT_EQ(data.ReadBookmark("東京タワー.dat", &first), kBookmarkOk);
    EXPECT_EQ(first.Name, Sjis(u"東京タワー"));
    EXPECT_EQ(first.Latitude, 32862489);
    EXPECT_EQ(first.Longitude, 128785612);
    EXPECT_EQ(first.ScaleId, 5);
    EXPECT_EQ(first.Icon, "tower.ico");
    EXPECT_EQ(first.Comment, Sjis(u"港区芝公園, 4丁目"));
    ASSERT_EQ(data.ReadBookmark("東京タワー(1).dat", &second), kBookmarkOk);
    // 5000 is no map scale and gives 3, and TOWER.ICO is turned down for its upper-case extension;
    // neither keeps the record from being written.
    EXPECT_EQ(second.ScaleId, 3);
    EXPECT_EQ(second.Icon, kDefaultIcon);
    EXPECT_EQ(second.Comment, Sjis(u"2番目"));

    // Without the skip the header line is a record like the others; the comment is not
    // assigned now, so "a/b" is written too.
    engine.SetSource(source, false, true);
    end = engine.ConvertOne(source, Assign({{CsvFieldKind::kName, 0}, {CsvFieldKind::kLatitude, 1}}));
    // The header, both towers and "a/b" make four. The record without a name and the one with a
    // single field are still skipped, now that latitude is the last column needed.
    EXPECT_EQ(end.written, 4);
    EXPECT_EQ(Names(store_),
              (std::vector<std::string>{"a_b.dat", "名前.dat", "東京タワー(1).dat",
                                        "東京タワー(2).dat", "東京タワー(3).dat",
                                        "東京タワー.dat"}));
    ASSERT_EQ(data.ReadBookmark("東京タワー(2).dat", &second), kBookmarkOk);
    // The fraction .1 counts as 1/256 second here: 32862464 + 1, not + 25 as in the first run.
    EXPECT_EQ(second.Latitude, 32862465);  // with the precision flag
}

TEST_F(CsvFileTest, FailuresBecomeErrorLinesAndTheRunGoesOn) {
    // The first record has a field that is too long, the second is too long as a whole, and the
    // third is in order.
    const std::string source =
        Csv("a," + std::string(6000, 'x') + "\n" + std::string(52000, 'y') + ",z\nb,c\n");
    CImport engine;
    engine.SetDestination(store_);
    engine.SetSource(source, false, false);
    const ColumnAssignment assignment =
        Assign({{CsvFieldKind::kName, 0}, {CsvFieldKind::kComment, 1}});
    CsvImportEnd end = engine.ConvertOne(source, assignment);
    // "a" with its comment cut and "b"; the long record's rest holds no comment.
    EXPECT_EQ(end.written, 2);
    // Record numbers count from 1. The second record gives two lines, since its 51,200 remaining
    // bytes are also one field over the limit. It is then skipped without a line of its own: the
    // comma and the comment were in the part cut off.
    ASSERT_EQ(end.errors.size(), 3u);
    EXPECT_EQ(end.errors[0], u"1件目のレコードに5,120バイトを超えるフィールドがあります。"
                             u"超えた部分は取り込みませんでした。");
    EXPECT_EQ(end.errors[1], u"2件目のレコードが51,200バイトを超えています。"
                             u"超えた部分は取り込みませんでした。");
    EXPECT_EQ(end.errors[2], u"2件目のレコードに5,120バイトを超えるフィールドがあります。"
                             u"超えた部分は取り込みませんでした。");

    // A folder that cannot take files: one line per record with its name and error code.
    engine.SetDestination(store_ + "/missing");
    // A write that fails does not end the run; the next record is tried as well. Code 2 is ENOENT,
    // and the name in the line is turned from CP932 into UTF-16.
    end = engine.ConvertOne(Csv(Sjis(u"駅,c\nb,c\n")), assignment);
    EXPECT_EQ(end.written, 0);
    EXPECT_EQ(end.errors, (std::vector<std::u16string>{u"'駅'のインポートに失敗しました。[2]",
                                                       u"'b'のインポートに失敗しました。[2]"}));

    // ConvertOne opens the file it is given, not the one from SetSource. A file that does not open
    // gives this one line and no records.
    end = engine.ConvertOne(scratch_.Path("missing.csv"), assignment);
    EXPECT_EQ(end.errors, std::vector<std::u16string>{kFileOpenError});
}

TEST_F(CsvFileTest, AStoreFolderTheUserMayNotWriteGivesErrorLines) {
    const std::string source = Csv("a\nb\n");
    // The folders above the store and the CSV file have to be open to the unprivileged user, so
    // that the store folder alone causes the error.
    for (const std::string& folder : {scratch_.path(), scratch_.Path("RegistPoint")}) {
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    ASSERT_EQ(chmod(store_.c_str(), 0555), 0);
    CImport engine;
    engine.SetDestination(store_);
    engine.SetSource(source, false, false);
    const int outcome = test_support::RunUnprivileged([&] {
        const CsvImportEnd end =
            engine.ConvertOne(source, Assign({{CsvFieldKind::kName, 0}}));
        // Judged inside the lambda, as only an int is handed back. Code 13 is EACCES, once for
        // each record.
        const bool expected =
            end.written == 0 &&
            end.errors == std::vector<std::u16string>{u"'a'のインポートに失敗しました。[13]",
                                                      u"'b'のインポートに失敗しました。[13]"};
        return expected ? 0 : 1;
    });
    ASSERT_EQ(chmod(store_.c_str(), 0755), 0);
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(Names(store_).empty());
}

TEST_F(CsvFileTest, FirstRecordAndAssignmentResets) {
    CImport engine;
    engine.SetDestination(store_);
    std::string destination, source, record;
    engine.SetSource(scratch_.Path("missing.csv"), false, false);
    EXPECT_EQ(engine.ReadFirstRecord(&destination, &source, &record), kFirstRecordNoFile);
    engine.SetSource(Csv("\nb\n"), false, false);
    // Only the first record counts: the "b" on the second line does not help.
    EXPECT_EQ(engine.ReadFirstRecord(&destination, &source, &record), kFirstRecordEmpty);
    const std::string path = Csv("\"h,1\",h2\r\nb\n");
    engine.SetSource(path, true, false);
    // The header is returned although the skip flag is set: the flag concerns the conversion, not
    // this reading. The record comes back raw, with its quotes, and SplitRecord below takes it
    // apart.
    ASSERT_EQ(engine.ReadFirstRecord(&destination, &source, &record), kFirstRecordOk);
    EXPECT_EQ(destination, store_);
    EXPECT_EQ(source, path);
    EXPECT_EQ(record, "\"h,1\",h2");
    EXPECT_EQ(engine.Assignment()[0].column, -1);

    EXPECT_EQ(SplitRecord(record), (std::vector<std::string>{"h,1", "h2"}));
    // An empty record has no fields at all, whereas NextField would give one empty field.
    EXPECT_TRUE(SplitRecord("").empty());

    // One column serves one kind; the import needs the name.
    CAssignmentModel model;
    model.Assign(CsvFieldKind::kComment, 1);
    EXPECT_FALSE(model.CanImport());
    // Taking column 1 for the name takes it away from the comment, which goes back to -1.
    model.Assign(CsvFieldKind::kName, 1);
    EXPECT_TRUE(model.CanImport());
    EXPECT_EQ(model.ColumnOf(CsvFieldKind::kComment), -1);
    model.Assign(CsvFieldKind::kLatitude, 0);
    // The four kinds without a column sort first with -1 and fill places 0 to 3, so latitude with
    // column 0 is at 4 and the name with column 1 at 5.
    EXPECT_EQ(model.Sorted()[4].kind, CsvFieldKind::kLatitude);
    EXPECT_EQ(model.Sorted()[5].kind, CsvFieldKind::kName);
    model.Unassign(CsvFieldKind::kName);
    EXPECT_FALSE(model.CanImport());
    model.Clear();
    EXPECT_EQ(model.ColumnOf(CsvFieldKind::kLatitude), -1);

    const ColumnAssignment sorted = SortedByColumn(
        Assign({{CsvFieldKind::kComment, 0}, {CsvFieldKind::kName, 3}, {CsvFieldKind::kScale, 1}}));
    std::vector<std::pair<CsvFieldKind, int32_t>> order;
    for (const ColumnPair& p : sorted) order.emplace_back(p.kind, p.column);
    // The three kinds without a column tie at -1, and their order among themselves is fixed here
    // too.
    EXPECT_EQ(order, (std::vector<std::pair<CsvFieldKind, int32_t>>{
                         {CsvFieldKind::kLatitude, -1}, {CsvFieldKind::kLongitude, -1},
                         {CsvFieldKind::kIcon, -1}, {CsvFieldKind::kComment, 0},
                         {CsvFieldKind::kScale, 1}, {CsvFieldKind::kName, 3}}));
}

// The worker: a run ends through the handler, a cancel stops it before the next record, and a
// new start waits for the old run.
TEST_F(CsvFileTest, WorkerRunsCancelsAndJoins) {
    std::string csv;
    // Enough records that the cancel below comes before the last one is written.
    for (int i = 0; i < 300; ++i) csv += "n" + std::to_string(i) + "\n";
    const std::string source = Csv(csv);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<CsvImportEnd> ends;
    // Runs on the worker, hence the lock. It refers to the locals of this test, so they are
    // declared outside the block and outlive the engine and its worker.
    auto onEnd = [&](CsvImportEnd end) {
        std::lock_guard<std::mutex> lock(mutex);
        ends.push_back(std::move(end));
        cv.notify_all();
    };
    {
        CImport engine;
        engine.SetDestination(store_);
        engine.SetSource(source, false, false);
        engine.Start(Assign({{CsvFieldKind::kName, 0}}), onEnd);
        engine.Cancel();
        engine.Join();
        // Read without the lock: Join has returned, so the worker is done. Even a cancelled run
        // reports its end, once.
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_TRUE(ends[0].cancelled);
        // The cancel may come before the first record, so 0 is possible too; what was written up
        // to then stays in the store.
        EXPECT_LT(ends[0].written, 300);
        EXPECT_EQ(static_cast<int>(Names(store_).size()), ends[0].written);

        // A new run resets the cancel flag; Start joins the earlier run first.
        engine.Start(Assign({{CsvFieldKind::kName, 0}}), onEnd);
        // Waits for the run started just above and does not cancel it, so both write all 300.
        engine.Start(Assign({{CsvFieldKind::kName, 0}}), onEnd);
        engine.Join();
        ASSERT_EQ(ends.size(), 3u);
        EXPECT_FALSE(ends[1].cancelled);
        EXPECT_EQ(ends[1].written, 300);
        EXPECT_EQ(ends[2].written, 300);
        EXPECT_FALSE(engine.IsRunning());

        // The engine that dies while running cancels and waits for its worker.
        engine.Start(Assign({{CsvFieldKind::kName, 0}}), onEnd);
    }
    // Its end came before the engine was gone.
    ASSERT_EQ(ends.size(), 4u);
    // Files are never replaced, a name already taken gets the next free one, so the runs add up:
    // the first, 300 and 300, and whatever the last one managed before the destructor stopped it.
    EXPECT_EQ(static_cast<int>(Names(store_).size()), ends[0].written + 600 + ends[3].written);
}

// The end reaches the GUI thread as a post to a message window, with its data.
TEST_F(CsvFileTest, EndIsPostedToTheGuiThread) {
    // The loop has to be up before the message window is made and is shut down only after the
    // block below has destroyed the window and the engine.
    ASSERT_TRUE(loop::Init());
    std::vector<CsvImportEnd> ends;
    std::vector<bool> onGuiThread;
    {
        loop::MessageWindow page([&](uint32_t msg, uintptr_t, intptr_t lparam) -> intptr_t {
            if (msg != loop::kUserMessage + 1) return 0;
            // The payload holds the run's result, which is moved out here on the receiving thread;
            // the worker does not touch this vector.
            if (auto* message = loop::PayloadCast<CsvImportEndMessage>(lparam)) {
                ends.push_back(std::move(message->end));
                onGuiThread.push_back(loop::IsGuiThread());
            }
            return 0;
        });
        CImport engine;
        engine.SetDestination(store_);
        const std::string source = Csv("a\nb\n");
        engine.SetSource(source, false, false);
        engine.Start(Assign({{CsvFieldKind::kName, 0}}), PostEndTo(page.id(), loop::kUserMessage + 1));
        // Keeps handling messages on this thread until the end has arrived. Join would only wait
        // for the worker and would leave the posted message undelivered.
        EXPECT_TRUE(loop::RunModal([&] { return !ends.empty(); }));
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].written, 2);
        EXPECT_EQ(onGuiThread, std::vector<bool>{true});

        // A page gone before the end: the end is dropped, nothing is called.
        page.Destroy();
        engine.Start(Assign({{CsvFieldKind::kName, 0}}), PostEndTo(page.id(), loop::kUserMessage + 1));
        // First the worker has to finish, and only then does Pump handle whatever was posted; the
        // other way round, a late message could be missed and the count below would prove nothing.
        engine.Join();
        loop::Pump();
        EXPECT_EQ(ends.size(), 1u);
    }
    loop::Shutdown();
}

}  // namespace
}  // namespace vlnimport

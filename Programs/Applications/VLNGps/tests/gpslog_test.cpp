// The GPS log file: names by the injected clock, creation and final names that never replace
// a file, and the sentence scanner whose numbers do not depend on the block size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"

namespace {

using namespace vlngps;

// Checks the names a log file takes from start to finish, then the scanner that finds $GPRMC
// sentences in such a file. The log tests run in a scratch folder with a clock the test sets, so
// the expected names can be written out in full. The scanner tests read a log once as a single
// block, take that result as the reference, and require the same sequence from every other block
// and piece size. File scans are then held against the in-memory scan.
std::string ReadAll(const std::string& path) {
    std::string data;
    std::error_code ec;
    EXPECT_TRUE(vfs::ReadFile(path, &data, ec)) << path << ": " << ec.message();
    return data;
}

// Keeps the order in which ListFolder gives the entries, so a caller that compares the result with
// a list also checks that order. A failed listing is recorded as a test failure and the names
// found so far are still returned.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    EXPECT_TRUE(vfs::ListFolder(folder, &entries, ec));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// The start stem drops the seconds (09:30:05 gives 0930) and ends in an underscore, so the final
// stem only has to append the stop time, 1045. A log name needs at least one character before the
// extension, which is why .dat alone is refused, and the extension matches in either case.
TEST(GpsLogNames, StemsAndLogNameTest) {
    EXPECT_EQ(GpsLogStartStem({2007, 4, 12, 9, 30, 5}), "20070412_0930_");
    EXPECT_EQ(GpsLogFinalStem("20070412_0930_", {2007, 4, 12, 10, 45, 0}),
              "20070412_0930_1045");
    for (const char* yes : {"a.dat", "20070412_0930_.DAT", "x.Dat"}) EXPECT_TRUE(IsGpsLogName(yes));
    for (const char* no : {".dat", "a.da", "a.data", "adat", ""}) EXPECT_FALSE(IsGpsLogName(no));
}

TEST(GpsLogFileTest, RecordsUnderStartNameThenFinalName) {
    vln::testing::ScratchFolder scratch("gpslog");
    ASSERT_TRUE(scratch.ok());
    GpsClockTime now{2007, 4, 12, 9, 30, 0};
    // The clock reads now by reference, so the later assignment to now moves the time for both
    // logs at once.
    auto clock = [&now] { return now; };

    // Two logs started in the same minute want the same name; the second takes the next free
    // number, (1), and the first is left alone.
    CGpsLogFile first(clock), second(clock);
    std::error_code ec;
    ASSERT_TRUE(first.Create(scratch.path(), ec)) << ec.message();
    ASSERT_TRUE(second.Create(scratch.path(), ec)) << ec.message();
    EXPECT_EQ(first.Path(), scratch.Path("20070412_0930_.dat"));
    EXPECT_EQ(second.Path(), scratch.Path("20070412_0930_(1).dat"));
    ASSERT_TRUE(first.Write("$GPRMC,1*00\r\n", ec));
    ASSERT_TRUE(first.Write("$GPGSA,2*00\r\n", ec));
    ASSERT_TRUE(second.Write("two", ec));

    // A file already holding the final name stays as it is.
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch.Path("20070412_0930_1045.dat"), "keep", ec));
    // The final name is built from the start stem without its number. With 1045.dat already taken,
    // first gets (1); second, though started as (1), finds both taken and gets (2).
    now = {2007, 4, 12, 10, 45, 0};
    ASSERT_TRUE(first.Finish(ec)) << ec.message();
    ASSERT_TRUE(second.Finish(ec)) << ec.message();
    EXPECT_EQ(first.Path(), scratch.Path("20070412_0930_1045(1).dat"));
    EXPECT_EQ(second.Path(), scratch.Path("20070412_0930_1045(2).dat"));
    EXPECT_EQ(ReadAll(first.Path()), "$GPRMC,1*00\r\n$GPGSA,2*00\r\n");
    EXPECT_EQ(ReadAll(second.Path()), "two");
    EXPECT_EQ(ReadAll(scratch.Path("20070412_0930_1045.dat")), "keep");
    // The order counts here: an opening bracket sorts before a full stop, so the numbered names
    // precede the plain one. The list also proves that no start name is left behind.
    EXPECT_EQ(Names(scratch.path()),
              (std::vector<std::string>{"20070412_0930_1045(1).dat", "20070412_0930_1045(2).dat",
                                        "20070412_0930_1045.dat"}));
}

// Creation has to treat a link as a taken name. Were it followed, the bytes written below would
// land in target, whose content is compared at the end.
TEST(GpsLogFileTest, StartNameNeverOpensAnExistingEntry) {
    vln::testing::ScratchFolder scratch("gpslog");
    ASSERT_TRUE(scratch.ok());
    std::error_code ec;
    // A link in the name's place (to a file elsewhere) is passed over, not written through.
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch.Path("target"), "target", ec));
    ASSERT_EQ(symlink(scratch.Path("target").c_str(), scratch.Path("20240229_2359_.dat").c_str()),
              0);
    CGpsLogFile log([] { return GpsClockTime{2024, 2, 29, 23, 59, 0}; });
    ASSERT_TRUE(log.Create(scratch.path(), ec)) << ec.message();
    EXPECT_EQ(log.Path(), scratch.Path("20240229_2359_(1).dat"));
    ASSERT_TRUE(log.Write("x", ec));
    log.Close();
    EXPECT_EQ(ReadAll(scratch.Path("target")), "target");

    // A folder that cannot be written to fails the creation.
    CGpsLogFile missing;
    // The parent folder does not exist, so creation fails, and a write to the log that was never
    // opened has to report failure too.
    EXPECT_FALSE(missing.Create(scratch.Path("no/such"), ec));
    EXPECT_FALSE(missing.Write("x", ec));
}

// The scratch environment stands in for the user's folders, so the path can be compared exactly.
// With true passed, the folder has to exist after the call, not just be named.
TEST(GpsLogFileTest, GpsFolderLiesInTheProductDataFolder) {
    vln::testing::ScratchUserEnv env;
    std::string folder;
    ASSERT_TRUE(GetGpsFolder(&folder, true));
    EXPECT_EQ(folder, env.data() + "/Norvik Veloranet/GPS");
    EXPECT_TRUE(vfs::IsDirectory(folder));
}

using Seen = std::tuple<uint32_t, uint64_t, int, char, int32_t, int32_t, std::string>;

// The two sizes are independent: block is given to the scanner, piece is how many bytes each Feed
// receives. The visitor copies the values into a tuple, so that whole runs can be compared with
// ==.
std::vector<Seen> ScanInPieces(const std::string& log, size_t block, size_t piece) {
    std::vector<Seen> seen;
    CGpsLogScanner scanner(block);
    auto visit = [&](const GpsLogSentence& s) {
        seen.emplace_back(s.index, s.offset, s.result, s.info.Status, s.info.Longitude,
                          s.info.Latitude, s.info.UtcTime);
        return true;
    };
    for (size_t at = 0; at < log.size(); at += piece)
        EXPECT_TRUE(scanner.Feed(std::string_view(log).substr(at, piece), visit));
    // Finish delivers what is still held back at the end of the input, such as a last sentence
    // without a line feed.
    EXPECT_TRUE(scanner.Finish(visit));
    return seen;
}

TEST(GpsLogScannerTest, NumbersEveryAddressOnceWhateverTheBlocks) {
    std::vector<gpstest::LogFix> fixes;
    const std::string log = gpstest::FaultyLog(&fixes);
    size_t occurrences = 0;
    // Counts the addresses by plain search, independently of the scanner, so the reference itself
    // is checked before other runs are measured against it.
    for (size_t at = log.find("$GPRMC"); at != std::string::npos; at = log.find("$GPRMC", at + 1))
        ++occurrences;

    // A block one byte larger than the log, fed in one piece, leaves no boundary inside the data.
    const std::vector<Seen> reference = ScanInPieces(log, log.size() + 1, log.size());
    ASSERT_EQ(reference.size(), occurrences);
    size_t fixCount = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        // Numbers start at 1 and have no gaps, and each offset points at the dollar sign of its
        // sentence.
        EXPECT_EQ(std::get<0>(reference[i]), i + 1);
        EXPECT_EQ(log.compare(std::get<1>(reference[i]), 6, "$GPRMC"), 0);
        if (std::get<2>(reference[i]) == 1 && std::get<3>(reference[i]) == 'A' &&
            std::get<4>(reference[i]) != 0)
            ++fixCount;
    }
    EXPECT_EQ(fixCount, fixes.size());
    // The last line, without a line feed, is read too.
    EXPECT_EQ(std::get<6>(reference.back()), "00:00:10");

    for (size_t block : {1, 16, 17, 61, 64, 100, 333, 4096}) {
        for (size_t piece : {1, 7, 64, 1000}) {
            SCOPED_TRACE("block " + std::to_string(block) + " piece " + std::to_string(piece));
            EXPECT_EQ(ScanInPieces(log, block, piece), reference);
        }
    }
}

TEST(GpsLogScannerTest, LinesLongerThanABlockKeepTheirNumbers) {
    // No line feed at all: addresses across a block's end count once, each sentence is read
    // whole, and one longer than any receiver's is numbered but read as no fix.
    const std::string good = gpstest::Rmc("003015", "A", "3540.0", "13945.0", "120407", "N", "E");
    std::string log;
    // Each round adds two $GPRMC addresses, a broken one and a good one with its line end cut off.
    // Fifty rounds give 100 sentences; the overlong one and the last good one make 102, at
    // positions 100 and 101 of the vector.
    for (int i = 0; i < 50; ++i) log += "$GPRMC,xx$GPGSA,1" + good.substr(0, good.size() - 2);
    log += "$GPRMC,003015,A,3540.0,N,13945.0,E,0,0,120407" + std::string(kMaxGpsSentence, ',');
    log += good;
    const auto reference = ScanInPieces(log, log.size() + 1, log.size());
    ASSERT_EQ(reference.size(), 102u);
    EXPECT_EQ(std::get<2>(reference[1]), 1);
    EXPECT_EQ(std::get<2>(reference[100]), 0);
    EXPECT_EQ(std::get<2>(reference[101]), 1);
    // Pieces of 5 bytes are shorter than the six-character address, so no single Feed holds a
    // whole one. The neighbouring block sizes shift where block ends fall within the 17 characters
    // ahead of each good sentence.
    for (size_t block : {1, 16, 17, 18, 19, 20, 21, 22, 23, 500})
        EXPECT_EQ(ScanInPieces(log, block, 5), reference);
}

TEST(GpsLogScannerTest, FileScanStopsWhenAsked) {
    vln::testing::ScratchFolder scratch("gpsscan");
    ASSERT_TRUE(scratch.ok());
    const std::string log = gpstest::FaultyLog();
    std::error_code ec;
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch.Path("a.dat"), log, ec));

    std::vector<uint32_t> all;
    ASSERT_TRUE(ScanGpsLogFile(scratch.Path("a.dat"), [&](const GpsLogSentence& s) {
        all.push_back(s.index);
        return true;
    }, ec, 100));
    const auto whole = ScanInPieces(log, log.size() + 1, log.size());
    EXPECT_EQ(all.size(), whole.size());

    std::vector<uint32_t> some;
    ASSERT_TRUE(ScanGpsLogFile(scratch.Path("a.dat"), [&](const GpsLogSentence& s) {
        some.push_back(s.index);
        // Sentence 3 is still delivered, since the visitor sees it before answering false.
        // Stopping early counts as success, so the scan returns true.
        return s.index < 3;
    }, ec, 100));
    EXPECT_EQ(some, (std::vector<uint32_t>{1, 2, 3}));

    EXPECT_FALSE(ScanGpsLogFile(scratch.Path("missing.dat"), [](const GpsLogSentence&) {
        return true;
    }, ec));
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch.Path("empty.dat"), "", ec));
    // An empty file is a successful scan without a single visit, unlike the missing file above,
    // which fails.
    EXPECT_TRUE(ScanGpsLogFile(scratch.Path("empty.dat"), [](const GpsLogSentence&) {
        ADD_FAILURE();
        return true;
    }, ec));
}

}  // namespace

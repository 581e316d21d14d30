// Division and joining of logs: the bytes written, the order of two logs, and new files that
// never replace one and leave nothing behind when they fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/log/GpsLogEdit.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"

namespace {

using namespace vlngps;
using gpstest::Gsa;
using gpstest::Rmc;

// The functions under test work on plain paths, so a scratch folder is enough: Put writes sources
// into it, Read fetches results, and Names shows whether a failed call left something behind.
class GpsLogEditTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    // Returns the full path, ready to be passed as a source.
    std::string Put(const std::string& name, const std::string& bytes) {
        std::error_code ec;
        EXPECT_TRUE(vfs::WriteFileAtomic(scratch_.Path(name), bytes, ec));
        return scratch_.Path(name);
    }
    // A missing file gives an empty string, so the tests that must prove absence use Names
    // instead.
    std::string Read(const std::string& name) {
        std::string data;
        std::error_code ec;
        vfs::ReadFile(scratch_.Path(name), &data, ec);
        return data;
    }
    std::vector<std::string> Names() {
        std::vector<vfs::DirEntry> entries;
        std::error_code ec;
        vfs::ListFolder(scratch_.path(), &entries, ec);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    }
    vln::testing::ScratchFolder scratch_{"gpsedit"};
};

// The n-th (1-based) "$GPRMC" of text, or its size.
size_t Nth(const std::string& text, int64_t n) {
    // npos stands for "nothing found yet" and makes the first search begin at 0. Later searches
    // begin one character after the last match, or they would find it again.
    size_t at = std::string::npos;
    for (int64_t i = 0; i < n; ++i) {
        at = text.find("$GPRMC", at == std::string::npos ? 0 : at + 1);
        // With fewer than n sentences the end of the text is returned, so a goal at or past the
        // last sentence gives a range up to the end.
        if (at == std::string::npos) return text.size();
    }
    return at;
}

TEST_F(GpsLogEditTest, PartRunsFromTheStartSentenceToBeforeTheOneAfterTheGoal) {
    const std::string log = gpstest::FaultyLog();
    const std::string source = Put("a.dat", log);
    // The number of "$GPRMC" sentences in the faulty log; the next test relies on 25 being past
    // the end.
    const int64_t count = 24;
    // The cases cover the whole log, a single sentence, a middle part, the last sentence alone,
    // and a goal ten past the end, which copies up to the end.
    struct Case {
        int64_t start, goal;
    } cases[] = {{1, count}, {2, 2}, {3, 7}, {count, count}, {5, count + 10}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.goal));
        const std::string name = "part" + std::to_string(n++) + ".dat";
        std::error_code ec;
        ASSERT_TRUE(WriteLogPart(source, c.start, c.goal, scratch_.Path(name), ec)) << ec.message();
        // The range includes the goal sentence and what follows it up to the next one. For 3 to 7
        // it runs from the third "$GPRMC" to just before the eighth.
        const size_t from = Nth(log, c.start), to = Nth(log, c.goal + 1);
        EXPECT_EQ(Read(name), log.substr(from, to - from));
    }
    // Text before the first sentence is not copied.
    EXPECT_EQ(Read("part0.dat").rfind("$GPRMC", 0), 0u);
}

TEST_F(GpsLogEditTest, PartRefusesBadNumbersAndExistingTargets) {
    const std::string source = Put("a.dat", gpstest::FaultyLog());
    std::error_code ec;
    // Numbers start at 1 and must not run backwards, and the start must exist: 25 is one past the
    // last of the 24 sentences. A goal past the end is no error, as the test above shows, so 30 is
    // not what fails here.
    for (auto [s, g] : {std::pair<int64_t, int64_t>{0, 3}, {3, 2}, {-1, -1}, {25, 30}}) {
        EXPECT_FALSE(WriteLogPart(source, s, g, scratch_.Path("new.dat"), ec));
        EXPECT_EQ(ec, std::errc::invalid_argument);
    }
    Put("taken.dat", "mine");
    // The numbers are valid this time, so the existing target is what stops the call, and its
    // bytes must stay as they were.
    EXPECT_FALSE(WriteLogPart(source, 1, 3, scratch_.Path("taken.dat"), ec));
    EXPECT_EQ(Read("taken.dat"), "mine");
    EXPECT_FALSE(WriteLogPart(scratch_.Path("missing.dat"), 1, 3, scratch_.Path("new.dat"), ec));
    // The listing proves that neither the bad numbers nor the missing source left a new.dat, not
    // even an empty one.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.dat", "taken.dat"}));
}

TEST_F(GpsLogEditTest, PartOfALogLargerThanABlock) {
    std::string log;
    // 0xF00000 is 15728640 bytes, and the log is made longer than that so that it cannot be
    // handled in one block.
    while (log.size() <= 0xF00000 + 1000)
        log += Rmc("003015", "A", "3540.0000", "13945.0000", "120407") + Gsa("3");
    const std::string source = Put("big.dat", log);
    // 15728640 / 130 gives sentence 120989 as the goal, so the copied part covers a very long run
    // of sentences.
    const int64_t start = 3, goal = static_cast<int64_t>(0xF00000 / 130);
    std::error_code ec;
    ASSERT_TRUE(WriteLogPart(source, start, goal, scratch_.Path("part.dat"), ec));
    const size_t from = Nth(log, start), to = Nth(log, goal + 1);
    EXPECT_EQ(Read("part.dat"), log.substr(from, to - from));
}

TEST_F(GpsLogEditTest, JoinPutsTheEarlierLogFirst) {
    // Begins with a warning at 00:00:00, so its first valid fix is the second sentence, at
    // 00:30:15.
    const std::string morning = Rmc("000000", "V", "", "", "120407") +
                                Rmc("003015", "A", "3540.0", "13945.0", "120407");
    const std::string afternoon = Rmc("050000", "A", "3540.0", "13945.0", "120407");
    // The clock time is earlier than the afternoon's but the date is a day later, so comparing
    // times without dates would give the wrong order.
    const std::string nextDay = Rmc("001000", "A", "3540.0", "13945.0", "130407");
    // There is no valid fix in this log. It is expected before the morning log although its
    // warning carries the time 23:00:00.
    const std::string noFix = Rmc("230000", "V", "", "", "120407");
    // This log and the next begin with the same fix time and differ in their last one, 00:30:16
    // against 01:30:16. The one that ends sooner is expected first.
    const std::string early = Rmc("003015", "A", "3540.0", "13945.0", "120407") +
                              Rmc("003016", "A", "3540.0", "13945.0", "120407");
    const std::string late = Rmc("003015", "A", "3540.0", "13945.0", "120407") +
                             Rmc("013016", "A", "3540.0", "13945.0", "120407");
    struct Case {
        std::string one, two, expected;
    } cases[] = {
        {afternoon, morning, morning + "\r\n" + afternoon},
        {morning, afternoon, morning + "\r\n" + afternoon},
        {nextDay, afternoon, afternoon + "\r\n" + nextDay},
        {morning, noFix, noFix + "\r\n" + morning},
        {late, early, early + "\r\n" + late},
        {early, early + " ", early + "\r\n" + early + " "},  // equal: one stays first
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string one = Put("one" + std::to_string(n) + ".dat", c.one);
        const std::string two = Put("two" + std::to_string(n) + ".dat", c.two);
        // The counter is raised here, after both source names have used it, so the three files of
        // a case share one number.
        const std::string target = "joined" + std::to_string(n++) + ".dat";
        std::error_code ec;
        ASSERT_TRUE(JoinLogs(one, two, scratch_.Path(target), ec)) << ec.message();
        EXPECT_EQ(Read(target), c.expected);
    }
}

TEST_F(GpsLogEditTest, JoinFailsWithoutLeavingAFile) {
    const std::string one = Put("one.dat", Rmc("003015", "A", "3540.0", "13945.0", "120407"));
    Put("taken.dat", "mine");
    std::error_code ec;
    EXPECT_FALSE(JoinLogs(one, one, scratch_.Path("taken.dat"), ec));
    EXPECT_EQ(Read("taken.dat"), "mine");
    // The first source is readable and the second is missing. The listing below checks that no
    // half-written target remains.
    EXPECT_FALSE(JoinLogs(one, scratch_.Path("missing.dat"), scratch_.Path("new.dat"), ec));
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.dat", "taken.dat"}));
}

}  // namespace

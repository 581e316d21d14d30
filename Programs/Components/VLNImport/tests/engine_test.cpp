// The engine bases' shared run: folder levels, destination names, the worker's counters,
// cancelling and the end it posts.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/engine/EngineBase.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_folder.h"

namespace vlnimport {
namespace {

TEST(StoreFolderLevel, CountsWholeComponentsOfNormalPaths) {
    const std::string root = "/s/RegistPoint";
    struct Row {
        std::string folder;
        int level;
    } rows[] = {
        {"/s/RegistPoint", 0},
        {"/s/RegistPoint/", 0},
        {"/s/RegistPoint/a", 1},
        {"/s/RegistPoint/a/b/c/d", 4},
        {"/s/RegistPoint/a/b/c/d/e", 5},
        {"/s/RegistPoint//a/./b", 2},
        {"/s/RegistPoint/a/../b", 1},
        {"/s/RegistPointX", -1},
        {"/s/RegistPointX/a", -1},
        {"/s/Other/a", -1},
        {"/s/RegistPoint/../RegistPointX", -1},
        {"/s", -1},
        {"", -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StoreFolderLevel(root, row.folder), row.level) << row.folder;
    }
    EXPECT_EQ(StoreFolderLevel("/s/RegistPoint/", "/s/RegistPoint/a"), 1);
}

TEST(DestinationFor, TakesTheNextFreeNameAndFailsWhenNoneFits) {
    vln::testing::ScratchFolder scratch("import-dest");
    ASSERT_TRUE(scratch.ok());
    CConversionRun::Job job;
    job.sourceFolder = "/src";
    job.destinationFolder = scratch.path();
    job.extension = ".dat";
    std::string source;
    std::string destination;
    ASSERT_TRUE(DestinationFor(job, "N.csv", &source, &destination));
    EXPECT_EQ(source, "/src/N.csv");
    EXPECT_EQ(destination, scratch.Path("N.dat"));
    for (const char* taken : {"N.dat", "N(1).dat"}) {
        std::ofstream(scratch.Path(taken)) << "x";
        ASSERT_TRUE(DestinationFor(job, "N.csv", &source, &destination));
    }
    EXPECT_EQ(destination, scratch.Path("N(2).dat"));
    // A folder part of the name never leads out of the destination.
    ASSERT_TRUE(DestinationFor(job, "../../up/M.csv", &source, &destination));
    EXPECT_EQ(destination, scratch.Path("M.dat"));
    // Too long for a path buffer: the file fails rather than replacing a bookmark.
    EXPECT_FALSE(DestinationFor(job, std::string(300, 'x') + ".csv", &source, &destination));
    EXPECT_FALSE(DestinationFor(job, "", &source, &destination));
}

TEST(FitsNameBuffer, CountsTheCp932AnswerWithItsZeros) {
    // folder + 0 + names each + 0 + final 0.
    const std::string folder(9, 'f');
    EXPECT_TRUE(FitsNameBuffer(folder, {std::string(19988, 'n')}));   // 10 + 19989 + 1
    EXPECT_FALSE(FitsNameBuffer(folder, {std::string(19989, 'n')}));
    // "ソ" is two bytes in CP932 (three in UTF-8): 9994 of them fit where UTF-8 would not.
    std::string wide;
    for (int i = 0; i < 9994; ++i) wide += "ソ";
    EXPECT_TRUE(FitsNameBuffer(folder, {wide}));
    EXPECT_FALSE(FitsNameBuffer(folder, {wide + "ソ"}));
    std::vector<std::string> many(1000, std::string(19, 'n'));  // 1000 * 20 + 10 + 1
    EXPECT_FALSE(FitsNameBuffer(folder, many));
    many.pop_back();
    EXPECT_TRUE(FitsNameBuffer(folder, many));
}

// A run on the test's GUI thread: the worker's end arrives at a message window.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loop::Init());
        window_ = std::make_unique<loop::MessageWindow>(
            [this](uint32_t msg, uintptr_t, intptr_t lparam) -> intptr_t {
                if (msg == kRunEndedMessage) {
                    if (auto* ended = loop::PayloadCast<RunEnded>(lparam)) ends_.push_back(*ended);
                }
                return 0;
            });
        ASSERT_TRUE(scratch_.ok());
    }
    void TearDown() override {
        window_.reset();
        loop::Shutdown();
    }
    CConversionRun::Job Job(int files) {
        CConversionRun::Job job;
        job.sourceFolder = scratch_.path();
        job.destinationFolder = scratch_.path();
        job.extension = ".out";
        for (int i = 0; i < files; ++i) job.files.push_back("f" + std::to_string(i) + ".in");
        job.resultWindow = window_->id();
        return job;
    }
    void WaitForEnds(size_t count) {
        loop::RunModal([&] { return ends_.size() >= count; });
    }

    vln::testing::ScratchFolder scratch_{"import-run"};
    std::unique_ptr<loop::MessageWindow> window_;
    std::vector<RunEnded> ends_;
};

TEST_F(RunTest, CountsEachFileAndResetsTheCountersForTheNextRun) {
    CConversionRun run;
    std::vector<std::string> seen;
    int nice = 0;
    auto convert = [&](const std::string& source, const std::string& destination, Counters*) {
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        seen.push_back(source + " -> " + destination);
        return source.find("f1.in") != std::string::npos ? 1 : 0;
    };
    run.Start(Job(3), convert, [&] { run.Execute(); });
    WaitForEnds(1);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_FALSE(ends_[0].cancelled);
    EXPECT_EQ(ends_[0].counters.converted, 2);
    EXPECT_EQ(ends_[0].counters.failed, 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], scratch_.Path("f0.in") + " -> " + scratch_.Path("f0.out"));
    // The worker runs at the lowest priority; the test's own thread keeps its own.
    EXPECT_EQ(nice, 19);
    EXPECT_NE(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), 19);

    run.Start(Job(1), convert, [&] { run.Execute(); });
    WaitForEnds(2);
    EXPECT_EQ(ends_[1].counters.converted, 1);
    EXPECT_EQ(ends_[1].counters.failed, 0);
}

TEST_F(RunTest, GpsOutcomesAreAddedAsTheyCome) {
    CConversionRun run;
    int n = 0;
    auto convert = [&](const std::string&, const std::string&, Counters* outcome) {
        switch (n++ % 3) {
            case 0: outcome->converted = 1; return 0;
            case 1: outcome->conditional = 1; return 0;
            default: outcome->failed = 1; return 1;
        }
    };
    CConversionRun::Job job = Job(5);
    job.outcomes = true;
    run.Start(job, convert, [&] { run.Execute(); });
    WaitForEnds(1);
    EXPECT_EQ(ends_[0].counters.converted, 2);
    EXPECT_EQ(ends_[0].counters.conditional, 2);
    EXPECT_EQ(ends_[0].counters.failed, 1);
}

// Cancelling finishes the file being converted and converts no more; a new Start waits for the
// old worker, so its tail cannot touch the new run's counters; the end of a run whose result
// window is gone is dropped.
TEST_F(RunTest, CancelFinishesTheCurrentFileAndTheNextStartWaitsForTheOldWorker) {
    CConversionRun run;
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bool release = false;
    auto convert = [&](const std::string&, const std::string&, Counters*) {
        std::unique_lock<std::mutex> lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return 0;
    };
    run.Start(Job(10), convert, [&] { run.Execute(); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return started == 1; });
    }
    run.Cancel();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    WaitForEnds(1);
    EXPECT_TRUE(ends_[0].cancelled);
    EXPECT_EQ(ends_[0].counters.converted, 1);
    EXPECT_EQ(started, 1);

    // A second run whose window dies before the end: nothing arrives, nothing breaks.
    auto quick = [](const std::string&, const std::string&, Counters*) { return 0; };
    CConversionRun::Job job = Job(2);
    loop::MessageWindow gone([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    job.resultWindow = gone.id();
    gone.Destroy();
    run.Start(job, quick, [&] { run.Execute(); });
    run.Wait();
    EXPECT_FALSE(run.IsCancelling());
    EXPECT_EQ(run.counters().converted, 2);
    loop::Pump();
    EXPECT_EQ(ends_.size(), 1u);
}

}  // namespace
}  // namespace vlnimport

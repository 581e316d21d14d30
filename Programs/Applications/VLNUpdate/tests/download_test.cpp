// Downloads against the stand-in's update service over HTTPS, read back from its request log:
// ranges, resume, the fault switches, cancel and free space.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "Programs/Applications/VLNConnect/tests/test_support.h"
#include "Programs/Applications/VLNUpdate/Download.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnupdate {
namespace {

using standin::testing::LoggedRequest;
using standin::testing::StandinProcess;

// A file that does not exist reads as empty. The cancel test relies on this while it waits for the
// partial file to appear.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same size and seed give the same bytes, so failures can be repeated, and the varied content
// makes a misplaced or doubled range show up in a comparison. The top byte is used because the low
// bits of such a generator repeat after a few steps.
std::string Content(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Keeps the callbacks as texts in their order, and checks that the percentage never falls within a
// run. The lock is there because the cancel test runs the download on a second thread.
struct Recorder : IDownloadProgress {
    std::mutex m;
    std::vector<std::string> events;
    int lastPercent = -1;
    std::string noSpace;
    void OnStart(uint64_t size) override {
        // Back to -1 so that a second run with the same recorder may begin at 0 after the first
        // one ended at 100.
        lastPercent = -1;
        Add("start " + std::to_string(size));
    }
    void OnPackage(size_t i, const DownloadPackage& p) override {
        Add("package " + std::to_string(i) + " " + p.name);
    }
    void OnProgress(int percent, uint64_t, uint64_t) override {
        std::lock_guard<std::mutex> l(m);
        EXPECT_GE(percent, lastPercent);
        EXPECT_LE(percent, 100);
        lastPercent = percent;
    }
    void OnNoSpace(const std::string& message) override { noSpace = message; }
    void OnEnd() override { Add("end"); }
    void Add(std::string e) {
        std::lock_guard<std::mutex> l(m);
        events.push_back(std::move(e));
    }
};

// The test certificates are made once for the suite, while each test gets its own service process,
// scratch folder, port and request log. The request lists in the tests can therefore be compared
// whole.
class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        caDir_ = new vln::testing::ScratchFolder("upd-ca");
        ca_ = new connecttest::TestCa(connecttest::MakeTestCa(caDir_->Path("ca")));
        // If the certificates could not be made the variable stays unset, and SetUp then stops
        // each test at its first assertion.
        if (ca_->ok) ::setenv("VLN_EXTRA_CA_FILE", ca_->caFile.c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("VLN_EXTRA_CA_FILE");
        delete ca_;
        delete caDir_;
    }

    void SetUp() override {
        ASSERT_TRUE(ca_->ok);
        const std::string portFile = dir_.Path("update.port");
        log_ = dir_.Path("update.log");
        standin_ = std::make_unique<StandinProcess>(
            std::vector<std::string>{},
            std::vector<std::string>{"update.port-file=" + portFile, "update.cert=" + ca_->certFile,
                                     "update.key=" + ca_->keyFile, "update.log-file=" + log_});
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        // The service writes its port to the file once it has one. Until then the read leaves
        // port_ at 0, and the loop tries again up to 100 times, 50 ms apart, so for about 5
        // seconds.
        for (int i = 0; i < 100 && port_ == 0; ++i) {
            std::ifstream(portFile) >> port_;
            if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(port_, 0);
        folder_ = dir_.Path("Temp/Download");
        download_.SetFolder(folder_);
        download_.SetProgress(&progress_);
        std::error_code ec;
        // Made here because some tests put older or partial files into the folder before the first
        // Run.
        vfs::CreateDirectories(folder_, ec);
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Puts the content where the service offers it and queues the package. The first six letters
    // of the name become its title, so VLNMap0204.cab is reported as "VLNMap".
    void Add(const std::string& name, const std::string& content) {
        ASSERT_TRUE(standin_->WriteFixture("download/" + name, content));
        ASSERT_TRUE(download_.AddPackage({Host(), "/download/" + name, name.substr(0, 6), "1.0"}));
    }

    // Sets how the service misbehaves for one path; mode=clear takes that off again. The request
    // goes to a path of its own, so Ranges for a package does not count it.
    bool Fault(const std::string& query) {
        net::Request r;
        r.url = "https://" + Host() + "/standin/update-fault?" + query;
        return net::Perform(r).status == 200;
    }

    // The Range header of every logged request to the path.
    std::vector<std::string> Ranges(const std::string& path) {
        bool ok = false;
        std::vector<std::string> out;
        for (const LoggedRequest& r : standin::testing::ParseRequestLog(ReadAll(log_), &ok)) {
            if (r.Path() != path) continue;
            const auto lines = r.Lines("Range");
            // A request without a Range header counts as an empty text, so it still takes its
            // place in the order.
            out.push_back(lines.empty() ? "" : lines.front());
        }
        EXPECT_TRUE(ok);
        return out;
    }

    void WritePartial(const std::string& name, const std::string& bytes) {
        // The "-" in front marks a partial file. The temporary stream closes at the end of the
        // statement, so the bytes are written before Run looks for them.
        std::ofstream(folder_ + "/-" + name, std::ios::binary) << bytes;
    }

    static vln::testing::ScratchFolder* caDir_;
    static connecttest::TestCa* ca_;
    vln::testing::ScratchFolder dir_{"upd-dl"};
    std::unique_ptr<StandinProcess> standin_;
    std::string log_, folder_;
    int port_ = 0;
    // Declared before download_, which is given its address, and so destroyed after it.
    Recorder progress_;
    CDownload download_;
};

vln::testing::ScratchFolder* DownloadTest::caDir_ = nullptr;
connecttest::TestCa* DownloadTest::ca_ = nullptr;

// The package is 26214400 bytes. The first request, for bytes 0-0, only asks for the size; the
// content then comes in pieces of 10485760 bytes, the last one holding the remaining 5242880.
TEST_F(DownloadTest, ALargePackageComesInRangesAndReplacesTheOlderVersionOnlyWhenComplete) {
    const std::string content = Content(25 * 1024 * 1024, 1);
    Add("VLNMap0204.cab", content);
    std::ofstream(folder_ + "/VLNMap0203.cab") << "older";
    download_.SetDisplaySize(content.size());
    EXPECT_EQ(download_.Run(), kDownloadDone);
    // Compared with == inside EXPECT_TRUE so that a failure prints the size and not 25 MB of
    // bytes.
    EXPECT_TRUE(ReadAll(folder_ + "/VLNMap0204.cab") == content) << ReadAll(folder_ + "/VLNMap0204.cab").size();
    EXPECT_FALSE(vfs::Exists(folder_ + "/VLNMap0203.cab"));
    // The partial file and the record beside it must both be gone once the package has its final
    // name.
    EXPECT_FALSE(vfs::Exists(folder_ + "/-VLNMap0204.cab"));
    EXPECT_FALSE(vfs::Exists(folder_ + "/-VLNMap0204.cab.entity"));
    EXPECT_EQ(Ranges("/download/VLNMap0204.cab"),
              (std::vector<std::string>{"Range: bytes=0-0", "Range: bytes=0-10485759",
                                        "Range: bytes=10485760-20971519",
                                        "Range: bytes=20971520-26214399"}));
    EXPECT_EQ(progress_.lastPercent, 100);
    EXPECT_EQ(progress_.events,
              (std::vector<std::string>{"start 26214400", "package 0 VLNMap", "end"}));
}

TEST_F(DownloadTest, ACutDownloadResumesFromItsPartialFileOfTheSameEntity) {
    const std::string content = Content(300000, 2);
    Add("VLNData12.cab", content);
    // The service closes the connection after 1000 bytes. Those bytes must stay under the partial
    // name, and nothing may appear under the final one.
    ASSERT_TRUE(Fault("path=/download/VLNData12.cab&mode=close&after=1000"));
    EXPECT_EQ(download_.Run(), kDownloadRead);
    EXPECT_TRUE(ReadAll(folder_ + "/-VLNData12.cab") == content.substr(0, 1000));
    EXPECT_FALSE(vfs::Exists(folder_ + "/VLNData12.cab"));

    ASSERT_TRUE(Fault("path=/download/VLNData12.cab&mode=clear"));
    EXPECT_EQ(download_.Run(), kDownloadDone);
    EXPECT_TRUE(ReadAll(folder_ + "/VLNData12.cab") == content) << ReadAll(folder_ + "/VLNData12.cab").size();
    const std::vector<std::string> ranges = Ranges("/download/VLNData12.cab");
    // Each of the two runs asks for the size and then fetches, so the second run's fetch is the
    // fourth request. It begins at 1000, the first byte not yet held.
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[3], "Range: bytes=1000-299999");
}

TEST_F(DownloadTest, APartialFileWithoutAMatchingRecordStartsAgainFromZero) {
    const std::string content = Content(5000, 3);
    Add("VLNData12.cab", content);
    // No record beside it: the bytes may be of anything.
    WritePartial("VLNData12.cab", std::string(1000, 'x'));
    EXPECT_EQ(download_.Run(), kDownloadDone);
    EXPECT_TRUE(ReadAll(folder_ + "/VLNData12.cab") == content) << ReadAll(folder_ + "/VLNData12.cab").size();
    EXPECT_EQ(Ranges("/download/VLNData12.cab").back(), "Range: bytes=0-4999");

    // A record of another entity (another ETag) is no better.
    WritePartial("VLNData13.cab", std::string(1000, 'y'));
    // The size on the first line is right and only the ETag differs, so a check of the size alone
    // would wrongly resume.
    std::ofstream(folder_ + "/-VLNData13.cab.entity") << "5000\n\"other\"\n\n";
    // Drops the finished package, so that the next run deals with VLNData13.cab alone.
    download_.Reset();
    Add("VLNData13.cab", content);
    EXPECT_EQ(download_.Run(), kDownloadDone);
    EXPECT_TRUE(ReadAll(folder_ + "/VLNData13.cab") == content) << ReadAll(folder_ + "/VLNData13.cab").size();
    EXPECT_EQ(Ranges("/download/VLNData13.cab").back(), "Range: bytes=0-4999");
}

TEST_F(DownloadTest, AServerIgnoringTheRangeGivesTheWholeEntityAgain) {
    const std::string content = Content(8000, 4);
    Add("VLNData12.cab", content);
    ASSERT_TRUE(Fault("path=/download/VLNData12.cab&mode=close&after=1000"));
    EXPECT_EQ(download_.Run(), kDownloadRead);
    // The second run holds 1000 bytes but is sent all 8000. They must replace the partial content;
    // appended to it they would make 9000 bytes.
    ASSERT_TRUE(Fault("path=/download/VLNData12.cab&mode=norange"));
    EXPECT_EQ(download_.Run(), kDownloadDone);
    EXPECT_TRUE(ReadAll(folder_ + "/VLNData12.cab") == content) << ReadAll(folder_ + "/VLNData12.cab").size();
}

TEST_F(DownloadTest, CancelDuringAFetchKeepsThePartialFile) {
    const std::string content = Content(3000, 5);
    Add("VLNData12.cab", content);
    // The service stops after 1000 bytes for 60 seconds. The wait below is at most 20, so it
    // succeeds only if Cancel breaks into the stalled fetch.
    ASSERT_TRUE(Fault("path=/download/VLNData12.cab&mode=stall&after=1000&ms=60000"));
    auto run = std::async(std::launch::async, [this] { return download_.Run(); });
    // Waits up to 10 seconds for the 1000 bytes to reach the file; a cancel before that would
    // leave less than the test expects.
    for (int i = 0; i < 500 && ReadAll(folder_ + "/-VLNData12.cab").size() < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    download_.Cancel();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(run.get(), kDownloadCancelled);
    EXPECT_TRUE(ReadAll(folder_ + "/-VLNData12.cab") == content.substr(0, 1000));
    EXPECT_FALSE(vfs::Exists(folder_ + "/VLNData12.cab"));
    // A cancelled run still reports its end.
    EXPECT_EQ(progress_.events.back(), "end");
}

TEST_F(DownloadTest, AWholePartialFileIsCompleteWithoutAFetchAndACompleteOneIsNotAskedFor) {
    const std::string content = Content(3000, 5);
    Add("VLNData12.cab", content);
    net::Request probe;
    probe.url = "https://" + Host() + "/download/VLNData12.cab";
    // The record needs the ETag the service really gives for this content, so it is asked for
    // directly. This request has no Range header and is the empty entry in the list below.
    const std::string etag = net::Perform(probe).headers.Find("ETag").value_or("");
    ASSERT_FALSE(etag.empty());
    WritePartial("VLNData12.cab", content);
    // The record names the full size and the current ETag, so the 3000 bytes already held count as
    // the whole package.
    std::ofstream(folder_ + "/-VLNData12.cab.entity") << "3000\n" << etag << "\n\n";

    EXPECT_EQ(download_.Run(), kDownloadDone);
    EXPECT_TRUE(ReadAll(folder_ + "/VLNData12.cab") == content);
    // The probe and the size query, no fetch.
    EXPECT_EQ(Ranges("/download/VLNData12.cab"),
              (std::vector<std::string>{"", "Range: bytes=0-0"}));
    EXPECT_EQ(download_.Run(), kDownloadDone);  // complete: nothing asked
    EXPECT_EQ(Ranges("/download/VLNData12.cab").size(), 2u);
}

TEST_F(DownloadTest, FaultsOfTheServiceEndTheDownloadWithTheirCodes) {
    const std::string content = Content(4000, 6);
    // A 404 has a result code of its own, while a 500 comes back as the plain HTTP status.
    struct Case {
        const char* fault;
        int result;
    } cases[] = {
        {"mode=404", kDownloadNotFound},
        {"mode=500", 500},
        {"mode=change", kDownloadRead},  // a new entity at every request: never one whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Starts each case with an empty package list, so that Run returns the result of this
        // fault and not of an earlier package.
        download_.Reset();
        Add("VLNData12.cab", content);
        ASSERT_TRUE(Fault(std::string("path=/download/VLNData12.cab&") + c.fault));
        EXPECT_EQ(download_.Run(), c.result);
        EXPECT_FALSE(vfs::Exists(folder_ + "/VLNData12.cab"));
    }
    download_.Reset();
    // No fixture was written under this name, so here the service itself finds nothing, without a
    // fault being set.
    ASSERT_TRUE(download_.AddPackage({Host(), "/download/VLNNone.cab", "None", "1"}));
    EXPECT_EQ(download_.Run(), kDownloadNotFound);

    download_.Reset();
    // Nothing listens on this port, so the connection fails before there is any HTTP answer, which
    // has a different code from a missing file.
    ASSERT_TRUE(download_.AddPackage({"127.0.0.1:" + std::to_string(standin::testing::UnusedPort()),
                                      "/download/VLNData12.cab", "x", "1"}));
    EXPECT_EQ(download_.Run(), kDownloadConnection);
}

TEST_F(DownloadTest, UnsafeNamesAndHostsAreRefusedBeforeAnyRequest) {
    // The first three break the path rules: a blank, another ending, no leading "/". The last two
    // break the host rules, with a scheme and with a path.
    const std::vector<DownloadPackage> bad = {
        {Host(), "/download/VLN x.cab", "a", "1"},
        {Host(), "/download/VLNx.exe", "a", "1"},
        {Host(), "download/VLNx.cab", "a", "1"},
        {"http://" + Host(), "/download/VLNx.cab", "a", "1"},
        {Host() + "/x", "/download/VLNx.cab", "a", "1"},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        download_.Reset();
        // AddPackage takes these entries; the refusal comes from Run.
        ASSERT_TRUE(download_.AddPackage(bad[i]));
        EXPECT_EQ(download_.Run(), kDownloadNotFound);
    }
    // Not even a size query may have reached the service.
    EXPECT_TRUE(ReadAll(log_).empty());
    // Host and path are good here, so it is the 64 letter title that AddPackage refuses.
    EXPECT_FALSE(download_.AddPackage({Host(), "/VLNx.cab", std::string(64, 'n'), "1"}));
}

TEST_F(DownloadTest, NotEnoughSpaceIsToldAndNothingIsFetched) {
    const std::string content = Content(4000, 7);
    Add("VLNData12.cab", content);
    // Fixed answers replace the disk's real free space, so the limit can be tested to the byte.
    // The package has 4000 bytes and the download wants 31457280 more to be free: with 3999 above
    // that it is one byte short, with 4000 it just fits.
    download_.SetSpaceQuery([](const std::string&, uint64_t* out) {
        *out = 31457280 + 3999;
        return true;
    });
    EXPECT_EQ(download_.Run(), kDownloadNoSpace);
    // The message gives the package's size: 4000 / 1024 = 3.90625, rounded to 3.91KB.
    EXPECT_NE(progress_.noSpace.find("3.91KB"), std::string::npos) << progress_.noSpace;
    // The size has to be asked for before space can be judged, so that one request is expected and
    // no fetch.
    EXPECT_EQ(Ranges("/download/VLNData12.cab"), (std::vector<std::string>{"Range: bytes=0-0"}));
    download_.SetSpaceQuery([](const std::string&, uint64_t* out) {
        *out = 31457280 + 4000;
        return true;
    });
    // The package is still queued after the refusal, so the same download can simply be run again.
    EXPECT_EQ(download_.Run(), kDownloadDone);
}

}  // namespace
}  // namespace vlnupdate

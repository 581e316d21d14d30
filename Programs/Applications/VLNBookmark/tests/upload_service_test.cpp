// The upload dialog's logic against the stand-in's web memo service, with the login service
// handing out the session: completion, refusals, the request's headers, Cancel while the
// service stalls, closing while sending.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Programs/Applications/VLNBookmark/upload/UploadDlg.h"
#include "Programs/Applications/VLNBookmark/upload/UploadForm.h"
#include "Programs/Applications/VLNConnect/tests/test_support.h"
#include "platform/loop/loop.h"
#include "platform/net/http.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnbookmark {
namespace {

constexpr char kPath[] = "/pinnote/cmregist.cgi";

// A missing file reads as empty text. For the port file below this becomes port 0, which the setup
// rejects.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Answers the body alone, without looking at the status, so callers have to check the text they
// get.
std::string Get(const std::string& url) {
    net::Request r;
    r.url = url;
    return net::Perform(r).body;
}

// The test certificates are made once for the whole suite. The service, the login session and the
// user environment are new for each test, so a mode or fault set in one test does not reach the
// next.
class UploadServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        caEnv_ = new vln::testing::ScratchUserEnv("bmupload-ca");
        ca_ = new connecttest::TestCa(connecttest::MakeTestCa(caEnv_->Path("ca")));
        // Has to be set before the first HTTPS request, since the login service shows a
        // certificate from this test authority.
        if (ca_->ok) ::setenv("VLN_EXTRA_CA_FILE", ca_->caFile.c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("VLN_EXTRA_CA_FILE");
        // Goes before caEnv_, as the certificate files lie in that environment's folder.
        delete ca_;
        delete caEnv_;
    }

    void SetUp() override {
        // A failed assertion in the suite's setup would not show up here by itself, so the state
        // is checked again for each test. Without the authority the login below could not succeed.
        ASSERT_TRUE(ca_ && ca_->ok);
        env_ = std::make_unique<vln::testing::ScratchUserEnv>("bmupload");
        ASSERT_TRUE(env_->ok());
        ASSERT_TRUE(loop::Init());
        // The login service writes the port it listens on into this file, so the test needs no
        // fixed number.
        const std::string portFile = env_->Path("login.port");
        memoLog_ = env_->Path("memo.log");
        standin_ = std::make_unique<standin::testing::StandinProcess>(
            std::vector<std::string>{},
            std::vector<std::string>{"login.port-file=" + portFile, "login.cert=" + ca_->certFile,
                                     "login.key=" + ca_->keyFile, "memo.log-file=" + memoLog_});
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        // Text that is no number gives 0, which the next line turns into a failure of the setup.
        const int loginPort = std::atoi(ReadAll(portFile).c_str());
        ASSERT_GT(loginPort, 0);
        // Logged in: the startup reply's session key and password.
        const std::string reply =
            Get("https://127.0.0.1:" + std::to_string(loginPort) +
                "/vlnx/vlnx_startup.cgi?I_loginid=velora-demo&I_password=Demo-2468");
        std::istringstream lines(reply);
        std::string status;
        // The reply has the status, the session key and the password on its first three lines, in
        // this order.
        std::getline(lines, status);
        std::getline(lines, key_);
        std::getline(lines, password_);
        ASSERT_EQ(status, "0") << reply;
        ASSERT_FALSE(key_.empty());
    }
    void TearDown() override {
        // Queued work runs while the service still exists. The environment goes last because the
        // port file and the service's log lie in its folder.
        loop::Pump();
        loop::Shutdown();
        standin_.reset();
        env_.reset();
    }

    // The password is a parameter so that a test can send a wrong one with a valid key. A form
    // that cannot be built becomes an empty string.
    std::string Form(const std::string& password) const {
        auto form = BuildUploadForm(text::Utf8ToUtf16(key_), text::Utf8ToUtf16(password),
                                    u"ｶﾞｲﾄﾞ東京", 128000, 64000, 6250, u"メモ\n2行目");
        return form ? *form : std::string();
    }
    std::u16string Url() const { return text::Utf8ToUtf16(standin_->Url(kPath)); }

    // Pumps the loop until the model has finished (or ten seconds have passed).
    static bool WaitFinished(const CUploadModel& model) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Pumping between the short sleeps lets work queued on the loop run. The time limit turns
        // an upload that hangs into a failed test and not an endless one.
        while (model.GetState() != CUploadModel::kFinished && std::chrono::steady_clock::now() < end) {
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asks once more, so an outcome that came in the last pass still counts.
        return model.GetState() == CUploadModel::kFinished;
    }

    static connecttest::TestCa* ca_;
    static vln::testing::ScratchUserEnv* caEnv_;
    std::unique_ptr<vln::testing::ScratchUserEnv> env_;
    std::unique_ptr<standin::testing::StandinProcess> standin_;
    std::string memoLog_;
    std::string key_;
    std::string password_;
};

// Static members need a definition outside the class. They stay null until the suite's setup has
// run, which SetUp checks.
connecttest::TestCa* UploadServiceTest::ca_ = nullptr;
vln::testing::ScratchUserEnv* UploadServiceTest::caEnv_ = nullptr;

TEST_F(UploadServiceTest, AcceptedUploadCompletesWithExactlyTheListedHeaders) {
    CUploadModel model(Url(), Form(password_));
    EXPECT_EQ(model.Message(), u"選択中のブックマークをVelora Webへ転送しますか？");
    // True means that the dialog stays open, here to show the progress. Once the upload is
    // finished the same call answers false.
    ASSERT_TRUE(model.Ok());
    EXPECT_EQ(model.GetState(), CUploadModel::kSending);
    EXPECT_EQ(model.Message(), u"ブックマークをVelora Webへ転送しています...");
    EXPECT_FALSE(model.OkShown());
    ASSERT_TRUE(WaitFinished(model));
    EXPECT_EQ(model.Message(), u"転送を完了しました。\nVelora Webで確認できます。");
    EXPECT_TRUE(model.OkShown());
    EXPECT_FALSE(model.CancelShown());
    EXPECT_FALSE(model.Ok());  // OK now closes the dialog

    // The service gives back the form it received in decoded shape, so the widened title and the
    // zoom number 10 for the scale 6250 can be read as plain text.
    const std::string last = Get(standin_->Url("/__memo/last"));
    EXPECT_NE(last.find("NAME=ガイド東京\n"), std::string::npos) << last;
    EXPECT_NE(last.find("COMMENT=メモ\n2行目\n"), std::string::npos) << last;
    EXPECT_NE(last.find("ZM=10\n"), std::string::npos) << last;
    // The service recognized the session that the login in SetUp had opened.
    EXPECT_NE(last.find("SESSION=known"), std::string::npos) << last;
    // The service's own log holds no password.
    const std::string log = ReadAll(memoLog_);
    // The key must be in the log. This proves that the upload was logged at all and gives the
    // search for the password a meaning.
    EXPECT_NE(log.find(key_), std::string::npos);
    EXPECT_EQ(log.find(password_), std::string::npos);

    const auto requests = standin_->RequestsFor(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // Building the form again from the same values gives the same bytes, so the body can be
    // compared as a whole.
    EXPECT_EQ(requests[0].body, Form(password_));
    // Sent as "name:value", each once.
    for (const char* expected : {"Accept:*/*", "Accept-Language:ja", "Cache-Control:no-cache",
                                 "Pragma:no-cache", "User-Agent: Veloranet 10.0"}) {
        // Cuts the header's name off before the colon. The full line is then compared with its
        // exact spacing, which differs between the first four and User-Agent.
        const std::string name = std::string(expected).substr(0, std::string(expected).find(':'));
        const auto lines = requests[0].Lines(name);
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0], expected);
    }
    // No Content-Type of the dialog's own: only the request object's default for a form body.
    EXPECT_EQ(requests[0].Lines("Content-Type"),
              std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"});
    // The five listed ones, Content-Type, Host and Content-Length make eight, so a further header
    // would be noticed.
    EXPECT_EQ(requests[0].header_lines.size(), 8u);  // those, Host and Content-Length
}

TEST_F(UploadServiceTest, RefusalsAndErrorsShowTheFailure) {
    const std::u16string failed = u"サーバー接続に失敗しました。";
    {
        CUploadModel model(Url(), Form("wrong"));  // no such session: "1"
        ASSERT_TRUE(model.Ok());
        ASSERT_TRUE(WaitFinished(model));
        EXPECT_EQ(model.Message(), failed);
    }
    for (const char* mode : {"refuse", "garbage"}) {
        // The mode belongs to the service and lasts until the next change, beyond the life of the
        // model.
        EXPECT_EQ(Get(standin_->Url(std::string("/__memo?mode=") + mode)), "ok\n");
        CUploadModel model(Url(), Form(password_));
        ASSERT_TRUE(model.Ok());
        ASSERT_TRUE(WaitFinished(model));
        EXPECT_EQ(model.Message(), failed) << mode;
    }
    // Back to normal first, so that the failure below comes from the 404 status and not from the
    // mode set last.
    EXPECT_EQ(Get(standin_->Url("/__memo?mode=normal")), "ok\n");
    ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&status=404"));
    {
        CUploadModel model(Url(), Form(password_));
        ASSERT_TRUE(model.Ok());
        ASSERT_TRUE(WaitFinished(model));
        EXPECT_EQ(model.Message(), failed);
    }
    {
        // Nothing listens there.
        const std::u16string nowhere = text::Utf8ToUtf16(
            "http://127.0.0.1:" + std::to_string(standin::testing::UnusedPort()) + kPath);
        // Here the connection itself fails, with no reply at all. The user sees the same text, and
        // OK takes the place of Cancel as after any other outcome.
        CUploadModel model(nowhere, Form(password_));
        ASSERT_TRUE(model.Ok());
        ASSERT_TRUE(WaitFinished(model));
        EXPECT_EQ(model.Message(), failed);
        EXPECT_TRUE(model.OkShown());
        EXPECT_FALSE(model.CancelShown());
    }
}

TEST_F(UploadServiceTest, CancelDuringAStallAndClosingWhileSending) {
    // The stall outlasts the five-second limits below, so the calls pass only if they break off
    // the request and do not wait for its reply.
    ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&stall=20000"));
    {
        CUploadModel model(Url(), Form(password_));
        ASSERT_TRUE(model.Ok());
        // Gives the request time to get under way, so Cancel meets one that is being sent and not
        // one that has yet to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        loop::Pump();
        EXPECT_EQ(model.GetState(), CUploadModel::kSending);
        const auto start = std::chrono::steady_clock::now();
        // True means that the dialog stays open to show the cancellation. The state is final when
        // the call returns, without another turn of the loop.
        EXPECT_TRUE(model.Cancel());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(model.GetState(), CUploadModel::kFinished);
        EXPECT_EQ(model.Message(), u"転送をキャンセルしました。");
        EXPECT_TRUE(model.OkShown());
        EXPECT_FALSE(model.CancelShown());
        // Twenty passes of 5 ms leave about 100 ms for a late result of the request. It must not
        // replace the message about the cancellation.
        for (int i = 0; i < 20; ++i) {
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(model.Message(), u"転送をキャンセルしました。");
        EXPECT_FALSE(model.Cancel());  // Cancel now closes the dialog
    }
    {
        int changes = 0;
        auto model = std::make_unique<CUploadModel>(Url(), Form(password_));
        // The callback refers to a local variable, which has to outlive the model.
        model->SetOnChange([&changes] { ++changes; });
        ASSERT_TRUE(model->Ok());
        // The one change so far is the step from asking to sending.
        EXPECT_EQ(changes, 1);
        const auto start = std::chrono::steady_clock::now();
        // Close comes before the destruction, while the request is still stalled, as when a user
        // closes the window during an upload.
        model->Close();
        model.reset();  // joins the request; nothing reaches the closed dialog
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        for (int i = 0; i < 20; ++i) loop::Pump();
        // Still one: neither the closing nor work left in the loop has called the callback again.
        // In a real dialog such a call would reach widgets that are gone.
        EXPECT_EQ(changes, 1);
    }
}

}  // namespace
}  // namespace vlnbookmark

// The update object on a recording frame against the stand-in's update service over HTTPS:
// the list against the installed groups, the service's faults, and a download through the
// progress dialog's state with its completion and cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "Programs/Applications/VLNConnect/tests/test_support.h"
#include "Programs/Applications/VLNUpdate/DownloadProgressDlg.h"
#include "Programs/Applications/VLNUpdate/UpdateObject.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnupdate {
namespace {

using vln::testing::CScriptObject;

// A file that can't be opened reads as an empty string, which lets the cancel test poll for a
// partial file that does not exist yet.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The installed side of the comparison: Map is one step behind the list served below, Update is
// level with it.
const char kInstalled[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VersionList>"
    "<ProgramGroup><ID>Map</ID><Version>1.0.0.9</Version></ProgramGroup>"
    "<ProgramGroup><ID>Update</ID><Version>1.0.0.0</Version></ProgramGroup></VersionList>";

std::string List(const std::string& host) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PackageList>"
           "<Package><Name>地図</Name><Version>1.0.0.10</Version><Date>2026/12/01</Date>"
           "<Size>3</Size><Description>&lt;b&gt;new&lt;/b&gt;</Description><ProgramGroupList>"
           "<ProgramGroup><ID>Map</ID><Version>1.0.0.10</Version><Host>" + host +
           "</Host><Path>/download/VLNMap0110.cab</Path></ProgramGroup></ProgramGroupList></Package>"
           "<Package><Name>Same</Name><Version>1.0.0.0</Version><ProgramGroupList>"
           "<ProgramGroup><ID>Update</ID><Version>1.0.0.0</Version><Host>" + host +
           "</Host><Path>/download/VLNUpd.cab</Path></ProgramGroup></ProgramGroupList></Package>"
           "</PackageList>";
}

class UpdateObjectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        caEnv_ = new vln::testing::ScratchUserEnv("update-ca");
        ca_ = new connecttest::TestCa(connecttest::MakeTestCa(caEnv_->Path("ca")));
        if (ca_->ok) ::setenv("VLN_EXTRA_CA_FILE", ca_->caFile.c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("VLN_EXTRA_CA_FILE");
        delete ca_;
        delete caEnv_;
    }

    void SetUp() override {
        ASSERT_TRUE(ca_->ok);
        env_ = std::make_unique<vln::testing::ScratchUserEnv>("update-object");
        install_ = env_->Path("install");
        std::error_code ec;
        vfs::CreateDirectories(install_ + "/Version", ec);
        vfs::CreateDirectories(install_ + "/System", ec);
        std::ofstream(install_ + "/Version/CurrentVersion.xml") << kInstalled;
        vfs::SetInstallFolderOverride(install_);
        const std::string portFile = env_->Path("update.port");
        standin_ = std::make_unique<standin::testing::StandinProcess>(
            std::vector<std::string>{},
            std::vector<std::string>{"update.port-file=" + portFile, "update.cert=" + ca_->certFile,
                                     "update.key=" + ca_->keyFile});
        ASSERT_TRUE(standin_->ok());
        for (int i = 0; i < 100 && port_ == 0; ++i) {
            std::ifstream(portFile) >> port_;
            if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(port_, 0);
        ASSERT_TRUE(loop::Init());
        // The headless backend lets the download's dialog run without a display.
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        ASSERT_TRUE(standin_->WriteFixture("download/Update/UpdateInfo100.xml", List(Host())));
        obj_ = com::Make<CUpdateObject>();
        obj_->SetSettings({text::Utf8ToUtf16(Host()), u"/download/Update/UpdateInfo100.xml"});
        frame_.AcceptSinks();
        // The frame gets the four methods by name before ConnectFrame; the calls to StartProcess
        // and StopProcess are later looked up in its record.
        frame_.frame->SetMethod(u"LockExecPlugin");
        frame_.frame->SetMethod(u"UnlockExecPlugin");
        frame_.frame->SetMethod(u"StartProcess");
        frame_.frame->SetMethod(u"StopProcess");
        com::Variant f(frame_.Dispatch());
        ASSERT_EQ(vln::testing::CallName(obj_->Dispatch(), u"ConnectFrame", {f}), S_OK);
        listDone_ = vln::testing::MakeFunction("OnList", frame_.log, [this](auto& args, VARIANT*) {
            listStatus_ = com::ToI4(args.at(0));
            // The page redraws its buttons from Exec here: the request has ended.
            com::Variant exec;
            vln::testing::CallName(obj_->Dispatch(), u"Exec", {}, &exec, DISPATCH_PROPERTYGET);
            execInCallback_ = com::ToBool(exec);
            return S_OK;
        });
        // Looks for the dialog at the very moment the page hears of the end; checking after
        // RequestDownload returns could not show which came first.
        downloadDone_ = vln::testing::MakeFunction("OnDownload", frame_.log, [this](auto& args, VARIANT*) {
            downloadStatus_ = com::ToI4(args.at(0));
            if (obj_->ProgressDialog()) dialogAtEnd_ = true;
            return S_OK;
        });
        Put(u"OnLoadUpdateInfoListComplete", listDone_->Dispatch());
        Put(u"OnDownloadComplete", downloadDone_->Dispatch());
    }

    void TearDown() override {
        if (obj_) vln::testing::CallName(obj_->Dispatch(), u"DisconnectFrame");
        obj_.Reset();
        loop::Pump();
        ui::SetBackend(nullptr);
        loop::Shutdown();
        vfs::SetInstallFolderOverride("");
        standin_.reset();
        env_.reset();
    }

    // A failed ASSERT in this helper leaves only the helper, not the calling test; the test is
    // still marked as failed.
    void Put(const char16_t* name, IDispatch* value) {
        com::Variant v(value);
        ASSERT_EQ(vln::testing::CallName(obj_->Dispatch(), name, {v}, nullptr, DISPATCH_PROPERTYPUT),
                  S_OK);
    }

    bool Fault(const std::string& query) {
        net::Request r;
        r.url = "https://" + Host() + "/standin/update-fault?" + query;
        return net::Perform(r).status == 200;
    }

    // Requests the list and waits for its completion.
    int32_t RequestList() {
        // 99 marks "no answer yet". A return of 0 from RequestUpdateInfoList only means the
        // request was started; its status comes through OnList while the loop is pumped. After
        // 1000 rounds of 10 ms, about 10 seconds, the 99 is returned and fails the caller's
        // comparison.
        listStatus_ = 99;
        EXPECT_EQ(obj_->RequestUpdateInfoList(), 0);
        for (int i = 0; i < 1000 && listStatus_ == 99; ++i) {
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return listStatus_;
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

    static vln::testing::ScratchUserEnv* caEnv_;
    static connecttest::TestCa* ca_;
    std::unique_ptr<vln::testing::ScratchUserEnv> env_;
    std::unique_ptr<standin::testing::StandinProcess> standin_;
    std::string install_;
    int port_ = 0;
    vln::testing::RecordingFrame frame_;
    com::Ptr<CUpdateObject> obj_;
    com::Ptr<CScriptObject> listDone_, downloadDone_;
    int32_t listStatus_ = 99, downloadStatus_ = 99;
    bool dialogAtEnd_ = false;
    // Starts as true so that a callback which never ran also fails the test's EXPECT_FALSE.
    bool execInCallback_ = true;
};

vln::testing::ScratchUserEnv* UpdateObjectTest::caEnv_ = nullptr;
connecttest::TestCa* UpdateObjectTest::ca_ = nullptr;

TEST_F(UpdateObjectTest, TheListHoldsThePackagesNewerThanWhatIsInstalled) {
    EXPECT_EQ(RequestList(), 0);
    EXPECT_FALSE(execInCallback_);
    EXPECT_TRUE(frame_.Called("Frame.StartProcess()"));
    EXPECT_TRUE(frame_.Called("Frame.StopProcess()"));
    com::Variant list;
    ASSERT_EQ(vln::testing::CallName(obj_->Dispatch(), u"UpdateInfoListResult", {}, &list,
                                     DISPATCH_PROPERTYGET),
              S_OK);
    com::DispPtr result(com::ToDispatch(list));
    com::Variant count;
    ASSERT_EQ(result.GetPropertyByName(u"Count", &count), S_OK);
    ASSERT_EQ(com::ToI4(count), 1);
    com::Variant first;
    // Item counts from zero, so index 0 is the only entry when Count is 1.
    com::Variant zero(0);
    ASSERT_EQ(result.Invoke1(u"Item", &zero, &first), S_OK);
    com::DispPtr item(com::ToDispatch(first));
    std::u16string name, description;
    item.GetStr(u"Name", &name);
    item.GetStr(u"Description", &description);
    EXPECT_EQ(name, u"地図");
    EXPECT_EQ(description, u"<b>new</b>");
    com::Variant status;
    item.GetPropertyByName(u"Status", &status);
    EXPECT_EQ(com::ToI4(status), 2);
}

// A 404 and a valid but empty list both give 1, another HTTP error is passed on as its own number,
// and unreadable XML gives -2. The fault is cleared before the fixtures are changed, since
// otherwise the 500 would hide them.
TEST_F(UpdateObjectTest, TheServicesAnswersBecomeStatuses) {
    ASSERT_TRUE(Fault("path=/download/Update/UpdateInfo100.xml&mode=404"));
    EXPECT_EQ(RequestList(), 1);
    ASSERT_TRUE(Fault("path=/download/Update/UpdateInfo100.xml&mode=500"));
    EXPECT_EQ(RequestList(), 500);
    ASSERT_TRUE(Fault("path=/download/Update/UpdateInfo100.xml&mode=clear"));
    ASSERT_TRUE(standin_->WriteFixture("download/Update/UpdateInfo100.xml", "<PackageList>"));
    EXPECT_EQ(RequestList(), -2);
    ASSERT_TRUE(standin_->WriteFixture("download/Update/UpdateInfo100.xml", "<PackageList/>"));
    EXPECT_EQ(RequestList(), 1);

    // A host or path that could lead elsewhere is never asked.
    const std::u16string host = text::Utf8ToUtf16(Host());
    // Each entry breaks one rule: a scheme inside the host, a path not starting at the root, a
    // path starting with two slashes, a host with a path attached, and a line break that could add
    // a header. The refusal is the direct return value -8, so there is no callback to wait for.
    const std::vector<UpdateSettings> bad = {
        {u"http://" + host, u"/x.xml"}, {host, u"x.xml"}, {host, u"//evil/x.xml"},
        {host + u"/x", u"/x.xml"}, {host, u"/x.xml\r\nX: y"}};
    for (const UpdateSettings& settings : bad) {
        obj_->SetSettings(settings);
        EXPECT_EQ(obj_->RequestUpdateInfoList(), -8);
    }
}

TEST_F(UpdateObjectTest, ADownloadRunsWithItsDialogAndReportsItsEnd) {
    ASSERT_TRUE(standin_->WriteFixture("download/VLNMap0110.cab", std::string(3000, 'c')));
    auto element = vln::testing::MakeObject();
    element->SetProperty(u"Host", com::Variant(text::Utf8ToUtf16(Host())));
    element->SetProperty(u"Path", com::Variant(u"/download/VLNMap0110.cab"));
    element->SetProperty(u"Name", com::Variant(u"地図"));
    element->SetProperty(u"Version", com::Variant(u"1.0.0.10"));
    auto array = vln::testing::MakeArray({com::Variant(element->Dispatch())});
    // RequestDownload returns only after the download has ended, running the loop meanwhile; that
    // is why the status can be checked on the next line without pumping. The 3072 passed as size
    // need not equal the 3000 bytes of the body.
    EXPECT_EQ(obj_->RequestDownload(array->Dispatch(), 3072), 0);
    EXPECT_EQ(downloadStatus_, 0);
    EXPECT_FALSE(dialogAtEnd_);  // closed before the page hears of the end
    EXPECT_EQ(obj_->ProgressDialog(), nullptr);
    EXPECT_EQ(ReadAll(install_ + "/Temp/Download/VLNMap0110.cab"), std::string(3000, 'c'));

    // Cancelled through the dialog while the body stalls: reported as 2, the partial file stays.
    ASSERT_TRUE(standin_->WriteFixture("download/VLNMap0111.cab", std::string(3000, 'd')));
    ASSERT_TRUE(Fault("path=/download/VLNMap0111.cab&mode=stall&after=1000&ms=60000"));
    // The array holds the same element object, so changing its Path is enough for the second
    // request.
    element->SetProperty(u"Path", com::Variant(u"/download/VLNMap0111.cab"));
    std::u16string packageText;
    // Runs inside the loop that RequestDownload keeps going. It posts itself again until the
    // dialog exists and the partial file has reached 1000 bytes, so the cancel falls in the stall
    // and the size checked at the end is fixed.
    loop::MessageWindow presser([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        if (CDownloadProgressDlg* dlg = obj_->ProgressDialog()) {
            if (ReadAll(install_ + "/Temp/Download/-VLNMap0111.cab").size() < 1000) {
                loop::Post(presser.id(), 1, 0, 0);
                return 0;
            }
            // Read before the press, because cancelling replaces this text.
            packageText = dlg->PackageText();
            dlg->PressCancel();
            EXPECT_FALSE(dlg->CancelEnabled());
            EXPECT_EQ(dlg->PackageText(), kDownloadCancelling);
        } else {
            loop::Post(presser.id(), 1, 0, 0);
        }
        return 0;
    });
    // Posted before the request, since RequestDownload does not return until the download is over.
    loop::Post(presser.id(), 1, 0, 0);
    EXPECT_EQ(obj_->RequestDownload(array->Dispatch(), 3072), 0);
    EXPECT_EQ(downloadStatus_, 2);
    EXPECT_EQ(packageText, u"地図\t1.0.0.10");
    // An unfinished file keeps its leading "-" in the download folder; the finished one above has
    // the plain name.
    EXPECT_EQ(ReadAll(install_ + "/Temp/Download/-VLNMap0111.cab"), std::string(1000, 'd'));
}

// The mapping is no fixed offset: most negative codes go down by 4, as -1 to -5, but -3 and -4
// cross over to -8 and -7. The worker's 1 becomes the 2 seen after a cancel, and an HTTP status
// such as 500 passes unchanged.
TEST_F(UpdateObjectTest, WorkerResultsMapToThePagesStatuses) {
    const std::pair<int, int32_t> table[] = {{0, 0},   {1, 2},    {-1, -5},  {-2, -6},
                                             {-3, -8}, {-4, -7},  {-5, -9},  {-6, -10},
                                             {-7, -11}, {500, 500}};
    for (const auto& [worker, page] : table) EXPECT_EQ(CUpdateObject::MapDownloadResult(worker), page);
}

}  // namespace
}  // namespace vlnupdate

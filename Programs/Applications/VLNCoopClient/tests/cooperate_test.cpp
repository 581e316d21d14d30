// The API object: making sure the map program runs, the checks of each method and the wire
// form of its request and result items, against a map program played by the test (its mutex,
// its server's presence name and a test server on the cooperation port).
#include "Programs/Applications/VLNCoopClient/VLNCooperate.h"
#include "Programs/Applications/VLNCoopClient/VLNCooperateMore.h"
#include "Programs/Applications/VLNCoopClient/tests/coop_test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Item.h"
#include "platform/fs/fs.h"
#include "platform/ipc/ipc.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using cooptest::AnsweringServer;
using coopclient::CVLNCooperateObject;
using coopclient::Timing;

// A file that does not exist reads as empty text, which is how the tests see that the starter
// never ran.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A callback that counts its calls and answers each with the cancel value the test has set.
class ScriptedCallback : public IVLNCooperateCallBack {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IVLNCooperateCallBack) {
            *ppv = static_cast<IVLNCooperateCallBack*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT OnProgress(LONG* Cancel) override {
        ++calls;
        *Cancel = cancel;
        return S_OK;
    }
    int calls = 0;
    LONG cancel = 0;

protected:
    // Construction is left to com::Object, the friend below, so that each instance is reference
    // counted.
    ScriptedCallback() = default;
    virtual ~ScriptedCallback() = default;
    template <class, class>
    friend class com::Object;
};

// Gives each test a scratch installation with a starter that records its runs, and an API object
// with short waits. The map program does not count as running until a test takes its marks.
class CooperateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        install_ = env_.Path("install");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(install_ + "/System", ec, 0700));
        // The test's own starter is placed where the installation keeps VLnet, so that starting
        // the program runs it and leaves a record.
        ASSERT_TRUE(vfs::CopyFile(VLN_TEST_STARTER, install_ + "/System/VLnet", ec))
            << ec.message();
        setenv("VLN_INSTALL_ROOT", install_.c_str(), 1);
        starterRecord_ = env_.Path("starter.txt");
        // Tells the starter where to write; StarterRuns reads the same file.
        setenv("VLN_TEST_STARTER_RECORD", starterRecord_.c_str(), 1);
        CVLNCooperateObject* raw = nullptr;
        ASSERT_EQ(com::Object<CVLNCooperateObject>::Create(&raw), S_OK);
        object_ = raw;
        Timing timing;
        // Small values, so that tests which expect the wait to run out finish quickly.
        timing.passes = 5;
        timing.passMs = 20;
        timing.startGraceMs = 50;
        timing.answerStepMs = 50;
        object_->SetTiming(timing);
    }
    void TearDown() override {
        // The environment outlives the fixture, and a later test must not find this one's paths.
        unsetenv("VLN_INSTALL_ROOT");
        unsetenv("VLN_TEST_STARTER_RECORD");
    }

    // The map program runs and its cooperation server is ready.
    void PlayRunningProgram() {
        // The mutex says that the program runs and the presence name that its server is ready.
        // Tests of the state in between take the mutex alone. The fixture holds both until it is
        // destroyed.
        ASSERT_EQ(mutex_.TryLock(), ipc::Status::kOk);
        ASSERT_EQ(presence_.Register(coopclient::kSocketServerName), ipc::Status::kOk);
    }

    std::string StarterRuns() { return ReadAll(starterRecord_); }

    vln::testing::ScratchUserEnv env_{"coopclient"};
    std::string install_;
    std::string starterRecord_;
    com::Ptr<CVLNCooperateObject> object_;
    ipc::NamedMutex mutex_{coopclient::kInstanceMutexName};
    ipc::Endpoint presence_;
};

// Covers the request's wire form: the start of its header and the whole XML, with the arguments in
// the order of the call.
TEST_F(CooperateTest, CallMapSendsThePosition) {
    PlayRunningProgram();
    AnsweringServer server;
    server.SetAnswerXml("<Response><ResultCode>0</ResultCode></Response>");
    EXPECT_EQ(object_->CallMap(503314560, 128755200, 25000), S_OK);
    // Read after the call has returned; the server records a request before it answers, so no
    // waiting is needed.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("POST CallMap HTTP/1.0\nContent-Type:text/xml\n"));
    EXPECT_EQ(server.RequestXml()[0],
              "<Request><Method>CallMap</Method><RequestList><Longitude>503314560</Longitude>"
              "<Latitude>128755200</Latitude><RealScale>25000</RealScale></RequestList>"
              "</Request>\n");
    EXPECT_EQ(StarterRuns(), "");  // it ran already: nothing started
}

TEST_F(CooperateTest, ResultCodeOfTheControllerIsTheResult) {
    PlayRunningProgram();
    AnsweringServer server;
    // The signed decimal form of 0x80020006, which is DISP_E_UNKNOWNNAME. The code comes back
    // unchanged as the method's own result.
    server.SetAnswerXml("<Response><ResultCode>-2147352570</ResultCode></Response>");
    EXPECT_EQ(object_->CallMap(1, 2, 3), DISP_E_UNKNOWNNAME);
}

// Separates three cases: items present, a list without the wanted item, and no list at all.
TEST_F(CooperateTest, ResultItemsAreRead) {
    PlayRunningProgram();
    AnsweringServer server;
    LONG longitude = 0, latitude = 0, scale = 0, status = 7;
    server.SetAnswerXml(
        "<Response><ResultCode>0</ResultCode><ResultList><Longitude>503314560</Longitude>"
        "<Latitude>128755200</Latitude></ResultList></Response>");
    EXPECT_EQ(object_->GetLonLat(&longitude, &latitude), S_OK);
    EXPECT_EQ(longitude, 503314560);
    EXPECT_EQ(latitude, 128755200);
    // An operation without arguments still sends its RequestList, written as an empty element.
    EXPECT_EQ(server.RequestXml().back(),
              "<Request><Method>GetLonLat</Method><RequestList/></Request>\n");

    // A result item that is missing.
    EXPECT_EQ(object_->GetRealScale(&scale), E_INVALIDARG);
    // No ResultList at all.
    server.SetAnswerXml("<Response><ResultCode>0</ResultCode></Response>");
    // Without a ResultList the call fails before an item is looked for, hence another code than
    // for a missing item.
    EXPECT_EQ(object_->GetRealScale(&scale), E_FAIL);
    server.SetAnswerXml(
        "<Response><ResultCode>0</ResultCode><ResultList><RealScale>12500</RealScale>"
        "</ResultList></Response>");
    EXPECT_EQ(object_->GetRealScale(&scale), S_OK);
    EXPECT_EQ(scale, 12500);
    (void)status;
}

// Each refused call must leave the number of recorded requests unchanged, which shows that the
// checks come before the sending.
TEST_F(CooperateTest, ArgumentChecksSendNothing) {
    PlayRunningProgram();
    AnsweringServer server;
    server.SetAnswerXml("<Response><ResultCode>0</ResultCode></Response>");
    // The connection is tested before the arguments, so on a machine without one the table below
    // could not tell its cases apart.
    if (!coopclient::HasInternetConnection()) {
        // Without a connection the search methods stop before their checks.
        com::Bstr text(u"東京");
        EXPECT_EQ(object_->SearchFromAddress(text), VLN_E_NOT_CONNECT_INTERNET);
        EXPECT_TRUE(server.Requests().empty());
        GTEST_SKIP() << "the system reports no network connection";
    }
    // The limit of 256 counts characters, not encoded bytes: this text takes 512 bytes in code
    // page 932 and is still accepted.
    const com::Bstr longest(std::u16string(256, u'あ'));
    const com::Bstr tooLong(std::u16string(257, u'あ'));
    const com::Bstr empty(u"");
    // Only the first three codes are given and the rest are 0, so the case of 100 codes also shows
    // that zero codes pass. The array has 101 elements to back the count that is refused.
    USHORT areas[101] = {13, 14, 101};
    LONG genres[2] = {0x10000, 0x90000};
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT hr;
    };
    // The calls capture by reference and run later in the loop, so the texts and arrays above must
    // outlive this table. Ranges 500 and 10000 pass while 2000 between them fails, so the check is
    // not a plain upper limit.
    const std::vector<Case> cases = {
        {"address of 256", [&] { return object_->SearchFromAddress(longest); }, S_OK},
        {"address of 257", [&] { return object_->SearchFromAddress(tooLong); }, E_INVALIDARG},
        {"empty address", [&] { return object_->SearchFromAddress(empty); }, E_INVALIDARG},
        {"null station", [&] { return object_->SearchFromStationName(nullptr); }, E_INVALIDARG},
        {"zipcode", [&] { return object_->SearchFromZipcode(com::Bstr(u"1000005")); }, S_OK},
        {"101 area codes",
         [&] { return object_->SearchFromSpotNameByArea(longest, areas, 101, genres, 2); },
         E_INVALIDARG},
        {"100 area codes",
         [&] { return object_->SearchFromSpotNameByArea(longest, areas, 100, genres, 2); }, S_OK},
        {"no genres",
         [&] { return object_->SearchFromSpotNameByArea(longest, areas, 3, genres, 0); },
         E_INVALIDARG},
        {"null areas",
         [&] { return object_->SearchFromSpotNameByArea(longest, nullptr, 3, genres, 2); },
         E_INVALIDARG},
        {"range 2000",
         [&] { return object_->SearchFromSpotNameByRange(longest, 2000, genres, 2); },
         E_INVALIDARG},
        {"range 500", [&] { return object_->SearchFromSpotNameByRange(longest, 500, genres, 2); },
         S_OK},
        {"range 10000",
         [&] { return object_->SearchFromSpotNameByRange(longest, 10000, genres, 2); }, S_OK},
    };
    // Counts the accepted calls so far. The server keeps its requests from case to case, so the
    // comparison is with a running total.
    size_t sent = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.hr) << c.name;
        if (c.hr == S_OK) ++sent;
        EXPECT_EQ(server.Requests().size(), sent) << c.name;
    }
}

TEST_F(CooperateTest, CodeListsAreJoinedWithCommas) {
    PlayRunningProgram();
    if (!coopclient::HasInternetConnection()) GTEST_SKIP() << "no network connection";
    AnsweringServer server;
    server.SetAnswerXml("<Response><ResultCode>0</ResultCode></Response>");
    USHORT areas[3] = {13, 14, 101};
    // 0x10000 goes out as decimal 65536, and a genre of 0 is sent like any other code instead of
    // ending the list.
    LONG genres[2] = {0x10000, 0};
    EXPECT_EQ(object_->SearchFromSpotNameByArea(com::Bstr(u"駅"), areas, 3, genres, 2), S_OK);
    EXPECT_EQ(server.RequestXml().back(),
              "<Request><Method>SearchFromSpotNameByArea</Method><RequestList><SpotName>駅"
              "</SpotName><AreaCode>13,14,101</AreaCode><AreaCodeCount>3</AreaCodeCount>"
              "<Genre>65536,0</Genre><GenreCount>2</GenreCount></RequestList></Request>\n");
}

TEST_F(CooperateTest, ProgramThatIsNotRunningIsStartedThroughTheStarter) {
    // Nobody holds the mutex and nobody takes it: the start is given up after the grace time.
    EXPECT_EQ(object_->CallMap(1, 2, 3), VLN_E_RUN_APPLICATION);
    // The starter runs on its own and may write its record after the client gave up.
    std::string runs = StarterRuns();
    // Waits at most 500 times 20 ms, ten seconds in all. The newline at the end of the record
    // shows that it has been written completely.
    for (int i = 0; i < 500 && runs.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runs = StarterRuns();
    }
    // Which of the two switches is passed is not fixed by the test, so both are accepted.
    EXPECT_TRUE(runs == "/OnLine free \n" || runs == "/OffLine free \n") << runs;
}

TEST_F(CooperateTest, RunningProgramWithoutServerIsWaitedForThenGivenUp) {
    // Only the mutex is taken: the program counts as running while its server has no presence
    // name.
    ASSERT_EQ(mutex_.TryLock(), ipc::Status::kOk);
    AnsweringServer server;
    EXPECT_EQ(object_->CallMap(1, 2, 3), VLN_E_RUN_APPLICATION);
    // The server listens on the port all the time, so this shows that the client goes by the
    // presence name before it connects.
    EXPECT_TRUE(server.Requests().empty());
    // A held mutex is enough to keep the starter from being run a second time.
    EXPECT_EQ(StarterRuns(), "");
}

TEST_F(CooperateTest, ServerThatAppearsDuringTheWaitIsUsed) {
    ASSERT_EQ(mutex_.TryLock(), ipc::Status::kOk);
    AnsweringServer server;
    server.SetAnswerXml("<Response><ResultCode>0</ResultCode></Response>");
    Timing timing;
    // 500 passes of 10 ms allow about five seconds, far more than the 100 ms after which the
    // presence name appears.
    timing.passes = 500;
    timing.passMs = 10;
    object_->SetTiming(timing);
    // Starts as a failure, so that only a call that really succeeded can satisfy the check below.
    HRESULT hr = E_UNEXPECTED;
    // The call blocks while it waits for the server, so it runs on its own thread and the test can
    // register the name meanwhile.
    std::thread caller([&] { hr = object_->CallMap(1, 2, 3); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(presence_.Register(coopclient::kSocketServerName), ipc::Status::kOk);
    // hr is written by the other thread; only after the join may it be read here.
    caller.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(CooperateTest, CallbackCancelsTheStartWait) {
    ASSERT_EQ(mutex_.TryLock(), ipc::Status::kOk);
    ScriptedCallback* raw = nullptr;
    ASSERT_EQ(com::Object<ScriptedCallback>::Create(&raw), S_OK);
    com::Ptr<ScriptedCallback> callback(raw);
    callback->cancel = 1;
    Timing timing;
    // So many passes that the wait would not run out soon; the callback has to be what ends it.
    timing.passes = 1000;
    object_->SetTiming(timing);
    EXPECT_EQ(object_->put_CallBack(callback.Get()), S_OK);
    EXPECT_EQ(object_->CallMap(1, 2, 3), VLN_E_RUN_APPLICATION);
    // One call is enough: the first answer with a cancel value other than 0 stops the wait, and
    // the caller gets the same code as after a timeout.
    EXPECT_EQ(callback->calls, 1);
}

TEST_F(CooperateTest, CallbackIsKeptAndGivenBack) {
    ScriptedCallback* raw = nullptr;
    ASSERT_EQ(com::Object<ScriptedCallback>::Create(&raw), S_OK);
    com::Ptr<ScriptedCallback> callback(raw);
    // A null output pointer is refused, while having no callback set is no error and gives S_OK
    // with null.
    EXPECT_EQ(object_->get_CallBack(nullptr), E_POINTER);
    com::Ptr<IVLNCooperateCallBack> got;
    EXPECT_EQ(object_->get_CallBack(got.Out()), S_OK);
    EXPECT_FALSE(got);
    object_->put_CallBack(callback.Get());
    EXPECT_EQ(object_->get_CallBack(got.Out()), S_OK);
    // Compared as interface pointers, since the object hands back the interface it was given.
    EXPECT_EQ(got.Get(), static_cast<IVLNCooperateCallBack*>(callback.Get()));
    // Setting null is the way to remove the callback.
    object_->put_CallBack(nullptr);
    EXPECT_EQ(object_->get_CallBack(got.Out()), S_OK);
    EXPECT_FALSE(got);
}

TEST_F(CooperateTest, CheckInstalledTellsWhetherTheInstallRootIsKnown) {
    LONG status = -1;
    EXPECT_EQ(object_->CheckInstalled(&status), S_OK);
    // SetUp has set the install root, so the status is 1. The question is answered without running
    // the starter, as the next check shows.
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(StarterRuns().empty());
}


// --- The other three classes ------------------------------------------------------------------

template <class T>
com::Ptr<T> Make(const Timing& timing) {
    // Creates one of the outer classes and gives its inner object the test's waits, because the
    // waiting is done there and not in the outer one.
    T* raw = nullptr;
    EXPECT_EQ(com::Object<T>::Create(&raw), S_OK);
    com::Ptr<T> object(raw);
    // This creates the inner object, so it has to come before Inner() is used on the next line.
    EXPECT_EQ(object->FinalConstruct(), S_OK);
    object->Inner()->SetTiming(timing);
    return object;
}

Timing ShortTiming() {
    // Only three values are shortened; the others keep their defaults.
    Timing timing;
    timing.passes = 3;
    timing.passMs = 10;
    timing.startGraceMs = 20;
    return timing;
}

// A script array of n bookmarks: length and the elements "0", "1", ...
com::DispPtr BookmarkArray(int n) {
    // The marks carry just Name and Longitude, so sending them also covers bookmarks whose other
    // four fields are missing.
    com::DispPtr array = core::NewItem();
    com::Variant length(static_cast<int32_t>(n));
    core::PutItemProperty(array, u"length", &length);
    for (int i = 0; i < n; ++i) {
        com::DispPtr mark = core::NewItem();
        const std::string name = "地点" + std::to_string(i);
        com::Variant text(std::u16string_view(text::Utf8ToUtf16(name)));
        core::PutItemProperty(mark, u"Name", &text);
        // The index is added so that marks differ: mark 0 has 128755200 and mark 149 has
        // 128755349.
        com::Variant longitude(int32_t{128755200 + i});
        core::PutItemProperty(mark, u"Longitude", &longitude);
        com::Variant element(mark.Get());
        const std::string index = std::to_string(i);
        core::PutItemProperty(array, std::u16string(index.begin(), index.end()).c_str(),
                              &element);
    }
    return array;
}

// Calls an entry by name as a script engine would, with the arguments given in the order a script
// writes them.
HRESULT Script(IDispatch* object, const char16_t* name, std::vector<com::Variant> args) {
    com::DispPtr dispatch(object);
    // DISPPARAMS keeps the last argument first, so 1, 2, 3 has to be passed on as 3, 2, 1.
    std::vector<com::Variant> reversed(args.rbegin(), args.rend());  // last argument first
    return dispatch.InvokeN(name, reversed.data(), static_cast<int>(reversed.size()));
}

TEST_F(CooperateTest, ScriptEntriesCheckTheirArguments) {
    PlayRunningProgram();
    AnsweringServer server;
    // The decimal form of 0x80004005, E_FAIL. With this answer every call that is sent fails, so
    // S_OK from an entry cannot come from the call itself.
    server.SetAnswerXml("<Response><ResultCode>-2147467259</ResultCode></Response>");
    com::Ptr<coopclient::CVLNCooperateObject2> two = Make<coopclient::CVLNCooperateObject2>(ShortTiming());
    IDispatch* script = static_cast<IDispatch*>(two.Get());
    // 150 is the largest number a script may pass, 151 the first that is refused, and an empty
    // array lies below the minimum of 1.
    const com::DispPtr marks150 = BookmarkArray(150);
    const com::DispPtr marks151 = BookmarkArray(151);
    const com::DispPtr none = BookmarkArray(0);
    struct Case {
        const char* name;
        const char16_t* entry;
        std::vector<com::Variant> args;
        HRESULT hr;
        bool sends;
    };
    const std::vector<Case> cases = {
        {"CallMap", u"CallMap",
         {com::Variant(int32_t{1}), com::Variant(int32_t{2}), com::Variant(int32_t{3})}, S_OK,
         true},  // the call fails (the answer's ResultCode), the script is told S_OK
        {"CallMap with a double", u"CallMap",
         {com::Variant(1.5), com::Variant(int32_t{2}), com::Variant(int32_t{3})}, E_INVALIDARG,
         false},
        {"CallMap with two", u"CallMap", {com::Variant(int32_t{1}), com::Variant(int32_t{2})},
         E_INVALIDARG, false},
        {"AddBookmark of 150", u"AddBookmark",
         {com::Variant(marks150.Get()), com::Variant(u"お気に入り")}, S_OK, true},
        {"AddBookmark of 151", u"AddBookmark",
         {com::Variant(marks151.Get()), com::Variant(u"f")}, E_INVALIDARG, false},
        {"AddBookmark of none", u"AddBookmark", {com::Variant(none.Get()), com::Variant(u"f")},
         E_INVALIDARG, false},
        {"AddRoute", u"AddRoute", {com::Variant(u"route"), com::Variant(u"blob")}, S_OK, true},
        {"AddRoute with a number", u"AddRoute", {com::Variant(u"route"), com::Variant(int32_t{1})},
         E_INVALIDARG, false},
    };
    // Goes up only for cases that reach the server, so a refused case that sent something would
    // show at once.
    size_t sent = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(Script(script, c.entry, c.args), c.hr) << c.name;
        if (c.sends) ++sent;
        EXPECT_EQ(server.Requests().size(), sent) << c.name;
    }
    // The 150 bookmarks went as one container of items with the fields copied.
    const std::vector<std::string> xml = server.RequestXml();
    // Refused cases leave no request, so index 0 is the CallMap and index 1 the AddBookmark of
    // 150.
    ASSERT_GE(xml.size(), 2u);
    EXPECT_NE(xml[1].find("<BookmarkArray container=\"\"><Item><Name>地点0</Name>"
                          "<Longitude>128755200</Longitude>"),
              std::string::npos)
        << xml[1];
    // The last element has index 149; finding it shows that the copying did not stop early.
    EXPECT_NE(xml[1].find("<Name>地点149</Name>"), std::string::npos);
    EXPECT_NE(xml[1].find("<Folder>お気に入り</Folder>"), std::string::npos);
    EXPECT_EQ(xml.back(),
              "<Request><Method>AddRoute</Method><RequestList><RouteName>route</RouteName>"
              "<Blob>blob</Blob></RequestList></Request>\n");

    // The third class's entries.
    com::Ptr<coopclient::CVLNCooperateObject3> three =
        Make<coopclient::CVLNCooperateObject3>(ShortTiming());
    // A zip code given as a number is refused and not converted to text. These checks need no
    // network connection, because no search is begun.
    EXPECT_EQ(Script(static_cast<IDispatch*>(three.Get()), u"SearchFromZipcode",
                     {com::Variant(int32_t{1000005})}),
              E_INVALIDARG);
    EXPECT_EQ(Script(static_cast<IDispatch*>(three.Get()), u"SearchFromZipcode",
                     {com::Variant(u"1000005"), com::Variant(u"x")}),
              E_INVALIDARG);
    // The name lookup fails before any entry is reached, so the arguments do not matter here.
    EXPECT_EQ(Script(static_cast<IDispatch*>(three.Get()), u"searchFromZipcode",
                     {com::Variant(u"1000005")}),
              DISP_E_UNKNOWNNAME);  // names are compared with case
}

// The callback is set on the outer object but asked by the inner one while it waits, which shows
// that put_CallBack is passed through.
TEST_F(CooperateTest, CallbackOfTheOuterObjectIsUsedForItsCalls) {
    ASSERT_EQ(mutex_.TryLock(), ipc::Status::kOk);  // running, but no server yet
    com::Ptr<coopclient::CVLNCooperateObject4> four =
        Make<coopclient::CVLNCooperateObject4>(ShortTiming());
    ScriptedCallback* raw = nullptr;
    ASSERT_EQ(com::Object<ScriptedCallback>::Create(&raw), S_OK);
    com::Ptr<ScriptedCallback> callback(raw);
    callback->cancel = 1;
    four->put_CallBack(callback.Get());
    BSTR land = nullptr;
    EXPECT_EQ(four->GetLandName(&land), VLN_E_RUN_APPLICATION);
    // A failed call leaves the output null, so there is no string to free.
    EXPECT_EQ(land, nullptr);
    EXPECT_EQ(callback->calls, 1);
}

// The status question must not have the side effect of starting the program, unlike the operations
// that go through Begin.
TEST_F(CooperateTest, OnlineStatusWithoutTheProgramDoesNotStartIt) {
    com::Ptr<coopclient::CVLNCooperateObject4> four =
        Make<coopclient::CVLNCooperateObject4>(ShortTiming());
    ONLINE_INFO info;
    // Filled with a pattern other than zero, so that a field the method forgot to set would not
    // look right by chance.
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(four->GetOnlineStatus(&info), S_OK);
    EXPECT_EQ(info.cbSize, 48);
    EXPECT_EQ(info.bOnline, 0);
    // Status 2 is the answer for a program that is not running, and the call itself succeeds.
    EXPECT_EQ(info.lStatus, 2);
    EXPECT_EQ(info.Expire, 0.0);
    EXPECT_EQ(info.strAccessKey[0], '\0');
    EXPECT_EQ(StarterRuns(), "");
}

TEST_F(CooperateTest, OnlineStatusAndLandNameAreCopied) {
    PlayRunningProgram();
    AnsweringServer server;
    com::Ptr<coopclient::CVLNCooperateObject4> four =
        Make<coopclient::CVLNCooperateObject4>(ShortTiming());
    // The values arrive as text and are converted: -1 is VARIANT_TRUE and becomes 1 in bOnline,
    // and 45000.5 keeps its fraction as a double.
    server.SetAnswerXml(
        "<Response><ResultCode>0</ResultCode><ResultList><bOnLine>-1</bOnLine><Status>0</Status>"
        "<KeyTerm>45000.5</KeyTerm><Key>ABCDEFGHIJ0123456789XYZ</Key></ResultList></Response>");
    ONLINE_INFO info{};
    EXPECT_EQ(four->GetOnlineStatus(&info), S_OK);
    EXPECT_EQ(info.bOnline, 1);
    EXPECT_EQ(info.lStatus, 0);
    EXPECT_EQ(info.Expire, 45000.5);
    EXPECT_STREQ(info.strAccessKey, "ABCDEFGHIJ01234567");  // cut to 18 bytes
    EXPECT_EQ(server.RequestXml().back(),
              "<Request><Method>GetOnlineStatus</Method><RequestList/></Request>\n");

    server.SetAnswerXml(
        "<Response><ResultCode>0</ResultCode><ResultList><LandName>東京都千代田区丸の内"
        "</LandName></ResultList></Response>");
    BSTR land = nullptr;
    ASSERT_EQ(four->GetLandName(&land), S_OK);
    // The length comes from the BSTR itself, and the text is turned back to UTF-8 for comparison;
    // it crossed the connection in Shift_JIS.
    EXPECT_EQ(text::Utf16ToUtf8(std::u16string_view(land, SysStringLen(land))),
              "東京都千代田区丸の内");
    // The string was allocated for the caller, who has to release it.
    SysFreeString(land);
}

}  // namespace

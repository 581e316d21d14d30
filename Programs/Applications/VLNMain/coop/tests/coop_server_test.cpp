// The cooperation server against raw sockets, with the stand-in controller module recorded in
// the scratch user's class hive under the controller's class identifier.
#include "Programs/Applications/VLNMain/coop/CoopServer.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/coop/tests/coop_test_client.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/classreg.h"
#include "platform/ipc/ipc.h"
#include "tools/standin/harness/standin_process.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using cooptest::AnswerFor;
using cooptest::Body;
using cooptest::Connect;
using cooptest::ErrorBody;
using cooptest::ReadAnswer;
using cooptest::ReadsEnd;
using cooptest::RequestBytes;
using cooptest::RequestXml;
using cooptest::SendAll;
using vlnmain::coop::CCoopServer;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n";
// E_FAIL (0x80004005) read as a signed 32-bit number, which is how the result code is written in
// the answer.
constexpr int32_t kEFail = -2147467259;

// Serves the default main context until cond holds; false when a generous guard runs out.
bool PumpUntil(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE keeps the iteration from blocking, so cond and the deadline are looked at about
        // every millisecond even when no event comes.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Serves the loop until an answer has arrived on fd (what came when the guard ran out else).
std::string AwaitAnswer(int fd) {
    std::string answer;
    // On a time-out the bytes that did arrive are returned, so that a failed comparison in the
    // test prints them.
    if (!PumpUntil([&] { return cooptest::TakeAnswer(fd, &answer); })) {
        return ReadAnswer(fd, 0);
    }
    return answer;
}

// Serves the loop until the server has closed fd; the bytes that came before go to *rest.
bool AwaitEnd(int fd, std::string* rest = nullptr) {
    std::string ignored;
    return PumpUntil([&] { return ReadsEnd(fd, 0, rest ? rest : &ignored); });
}

// Serves everything that is ready now.
void PumpIdle() {
    // One pass until nothing is ready is not enough, because bytes just sent over the loopback may
    // become ready a moment later. Five rounds with 2 ms between them give accept, read and reply
    // time to follow one another. This is a settling time and no guarantee, so tests that need a
    // certain state wait with PumpUntil.
    for (int i = 0; i < 5; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
}

// Converts expected text to the answer's encoding, since answers are compared byte for byte.
std::string Sjis(std::string_view utf8) { return text::ToCp932(text::Utf8ToUtf16(utf8)); }

// Runs the server and its clients in one thread. The server works from the default main context,
// so nothing is accepted, read or answered unless a test pumps the loop, and a blocking wait on a
// client socket would hold up the very server it waits for. What reached the controller is seen
// through the record file, which Records and Requests read back.
class CoopServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        const com::ClassRecord record{CLSID_VLNCoopControlerObject, "", "",
                                      VLN_TEST_COOP_CONTROLER};
        ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kUser, {&record, 1}), S_OK);
        record_ = env_.Path("record.txt");
        setenv("VLN_TEST_RECORD", record_.c_str(), 1);
        setenv("VLN_TEST_OPTIONS", "", 1);
        // A port picked for each test keeps runs from meeting a server that is already listening;
        // the server gets it through VLN_COOP_PORT, the clients through port_.
        const int free = standin::testing::UnusedPort();
        ASSERT_GT(free, 0);
        port_ = static_cast<uint16_t>(free);
        setenv("VLN_COOP_PORT", std::to_string(port_).c_str(), 1);
        // The frame the controller is connected to. Its "Pump" serves the loop while another
        // request arrives (the test's hook), so that one comes in while the first is carried
        // out.
        frame_ = vln::testing::MakeObject("Frame", std::make_shared<std::vector<std::string>>());
        // onPump_ is looked up at each call, so a test can set it after the frame was built; while
        // it is empty, Pump just succeeds.
        frame_->SetMethod(u"Pump", [this](const std::vector<com::Variant>&, VARIANT*) {
            if (onPump_) onPump_();
            return S_OK;
        });
        server_ = std::make_unique<CCoopServer>();
        // The frame is given before Start, so the first request already finds it; the record shows
        // it passed on right after the controller's creation.
        server_->ConnectFrame(frame_->Dispatch());
    }
    void TearDown() override {
        // The server goes first, while the environment and the client sockets are still there.
        // CoFreeUnusedLibraries comes last because a module can be unloaded only once its objects
        // have been released.
        server_.reset();
        for (int fd : fds_) {
            // The helper's state for a descriptor is dropped before the close, since the system
            // may give the same number to a later connection.
            cooptest::Forget(fd);
            close(fd);
        }
        unsetenv("VLN_COOP_PORT");
        unsetenv("VLN_TEST_RECORD");
        unsetenv("VLN_TEST_OPTIONS");
        CoFreeUnusedLibraries();
    }

    // A failed ASSERT leaves only this function, so the test body goes on after it; the failure is
    // still reported.
    void Start() { ASSERT_EQ(server_->Start(), S_OK); }

    // The descriptor stays in fds_ and is closed by TearDown, so a test must not close it itself.
    int Open() {
        const int fd = Connect(port_);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        PumpIdle();  // the server accepts it
        return fd;
    }

    // Sends the bytes on a new connection and reads the answer while the server runs.
    std::string Exchange(const std::string& bytes, int* fdOut = nullptr) {
        // Leaves the connection open after the answer; a caller that wants to watch what becomes
        // of it takes the descriptor through fdOut.
        const int fd = Open();
        EXPECT_TRUE(SendAll(fd, bytes));
        PumpIdle();
        if (fdOut) *fdOut = fd;
        return AwaitAnswer(fd);
    }

    // Reads the file afresh at each call, so the result is what has been recorded up to now, also
    // when called from within the Pump hook.
    std::vector<std::string> Records() const {
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const std::string& line : Records()) {
            // 13 is the length of the prefix "Coop.Request " with its space, so only the request's
            // XML remains.
            if (line.starts_with("Coop.Request ")) out.push_back(line.substr(13));
        }
        return out;
    }

    vln::testing::ScratchUserEnv env_{"coop"};
    std::string record_;
    uint16_t port_ = 0;
    com::Ptr<vln::testing::CScriptObject> frame_;
    std::function<void()> onPump_;
    std::unique_ptr<CCoopServer> server_;
    std::vector<int> fds_;
};

// Compares the whole answer, header included, and then what the controller was given. The name
// travels as Shift_JIS in the answer but is recorded as UTF-8, so only the expected answer goes
// through Sjis.
TEST_F(CoopServerTest, AnswersWithTheControllersResultExactly) {
    Start();
    const std::string answer = Exchange(RequestBytes(
        "Echo", RequestXml("Echo", "<Longitude>503314560</Longitude><Name>東京駅</Name>")));
    const std::string body = std::string(kDeclaration) +
                             "<Response><ResultCode>0</ResultCode><ResultList><Method>Echo</Method>"
                             "<Longitude>503314560</Longitude><Name>" +
                             Sjis("東京駅") + "</Name></ResultList></Response>\n";
    EXPECT_EQ(answer, AnswerFor(body));
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0],
              "<Request><Method>Echo</Method><RequestList><Longitude>503314560</Longitude>"
              "<Name>東京駅</Name></RequestList></Request>");
    // The controller was made once and given the frame.
    const std::vector<std::string> records = Records();
    // Stops the test here if records are missing, because the next two lines index into the list.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0], "Coop.Create");
    EXPECT_EQ(records[1], "Coop.ConnectFrame frame");
}

// Sends one faulty request per connection to the same server, so each case also shows that the one
// before did not spoil it. Cases where the header is refused expect the connection to be closed
// after the error answer; those whose body was delimited properly, but could not be read or
// carried out, do not.
TEST_F(CoopServerTest, FaultyRequestsGetTheErrorAnswer) {
    Start();
    const std::string good = RequestXml("Echo", "<A>1</A>");
    // The text is plain ASCII, so its size is the same in Shift_JIS and the Content-Length built
    // from it is right. That leaves the form of the header as the only fault in the cases that use
    // it.
    const std::string sjisGood = kDeclaration + good;
    struct Case {
        const char* name;
        std::string bytes;
        int32_t code;
        bool closes;  // the connection is closed after the answer
    };
    const std::vector<Case> cases = {
        {"crlf header",
         "POST Echo HTTP/1.0\r\nContent-Type:text/xml\r\nContent-Length:" +
             std::to_string(sjisGood.size()) + "\r\n\r\n" + sjisGood,
         kEFail, true},
        {"content length not last",
         "POST Echo HTTP/1.0\nContent-Length:" + std::to_string(sjisGood.size()) +
             "\nContent-Type:text/xml\n\n" + sjisGood,
         kEFail, true},
        {"length above the bound",
         "POST Echo HTTP/1.0\nContent-Length:" +
             std::to_string(vlnmain::coop::kMaxBodyBytes + 1) + "\n\n" + sjisGood,
         kEFail, true},
        {"negative length", "POST Echo HTTP/1.0\nContent-Length:-5\n\n" + sjisGood, kEFail, true},
        {"header never ends", "POST Echo HTTP/1.0\n" + std::string(20000, 'x'), kEFail, true},
        {"empty body", "POST Echo HTTP/1.0\nContent-Length:0\n\n", kEFail, false},
        {"body not xml", "POST Echo HTTP/1.0\nContent-Length:5\n\nhello", kEFail, false},
        {"root not Request", RequestBytes("Echo", "<Other><Method>Echo</Method></Other>"), kEFail,
         false},
        {"root without children", RequestBytes("Echo", "<Request></Request>"), kEFail, false},
        {"controller fails", RequestBytes("Fail", RequestXml("Fail", "")),
         static_cast<int32_t>(E_UNEXPECTED), false},
        {"controller gives no result", RequestBytes("Null", RequestXml("Null", "")), kEFail,
         false},
    };
    for (const Case& c : cases) {
        // Stays -1 only until Exchange has stored the descriptor, which the check for closing
        // needs.
        int fd = -1;
        const std::string answer = Exchange(c.bytes, &fd);
        EXPECT_EQ(answer, AnswerFor(ErrorBody(c.code))) << c.name;
        // Only the expected closing is checked; for the other cases the answer alone decides.
        if (c.closes) {
            PumpIdle();
            EXPECT_TRUE(AwaitEnd(fd)) << c.name;
        }
    }
    // Spells out the error body once as literal text, so that the cases above do not rest on the
    // ErrorBody helper alone. The +2 skips the empty line that ends the header.
    EXPECT_EQ(AnswerFor(ErrorBody(kEFail)).substr(AnswerFor(ErrorBody(kEFail)).find("\n\n") + 2),
              std::string(kDeclaration) +
                  "<Response><ResultCode>-2147467259</ResultCode></Response>\n");
    // After all of that a correct request is answered normally.
    const std::string answer = Exchange(RequestBytes("Echo", good));
    EXPECT_NE(Body(answer).find("<ResultCode>0</ResultCode>"), std::string::npos) << answer;
}

TEST_F(CoopServerTest, ControllerThatCannotBeCreatedGivesItsError) {
    // Set before Start so that it is in force whenever the controller is created. Start still has
    // to succeed: the failure shows up in the answer, with the code of the failed creation. SetUp
    // empties the option again for the next test.
    setenv("VLN_TEST_OPTIONS", "coop-create-fail", 1);
    Start();
    const std::string answer = Exchange(RequestBytes("Echo", RequestXml("Echo", "<A>1</A>")));
    EXPECT_EQ(answer, AnswerFor(ErrorBody(static_cast<int32_t>(E_ACCESSDENIED))));
}

TEST_F(CoopServerTest, BodySplitOverThreeChunksIsAnsweredOnce) {
    Start();
    const std::string bytes = RequestBytes("Echo", RequestXml("Echo", "<A>1</A>"));
    const int fd = Open();
    // The division rounds down and the last piece takes the remainder: 200 bytes would go out as 0
    // to 66, 66 to 132 and 132 to 200.
    const size_t third = bytes.size() / 3;
    for (size_t at : {size_t{0}, third, 2 * third}) {
        const size_t end = at == 2 * third ? bytes.size() : at + third;
        ASSERT_TRUE(SendAll(fd, std::string_view(bytes).substr(at, end - at)));
        // Lets the server read this piece before the next is sent; otherwise the pieces could
        // merge in the socket and arrive as one.
        PumpIdle();
    }
    const std::string answer = AwaitAnswer(fd);
    EXPECT_NE(answer.find("<Method>Echo</Method><A>1</A>"), std::string::npos) << answer;
    EXPECT_EQ(Requests().size(), 1u);
    std::string rest;
    // False means that the connection is still open, so a complete request does not end it, and
    // rest shows whether a second answer followed.
    EXPECT_FALSE(ReadsEnd(fd, 200, &rest));
    EXPECT_EQ(rest, "");  // nothing more than the one answer
}

// Each connection must collect its bytes in a buffer of its own. With a shared one, the first half
// of b would land in the middle of a and neither request would be readable.
TEST_F(CoopServerTest, InterleavedConnectionsKeepTheirOwnRequests) {
    Start();
    const std::string a = RequestBytes("Echo", RequestXml("Echo", "<Who>first</Who>"));
    const std::string b = RequestBytes("Echo", RequestXml("Echo", "<Who>second</Who>"));
    const int fa = Open();
    const int fb = Open();
    // Each half is read by the server before the next is sent.
    ASSERT_TRUE(SendAll(fa, a.substr(0, a.size() / 2)));
    PumpIdle();
    ASSERT_TRUE(SendAll(fb, b.substr(0, b.size() / 2)));
    PumpIdle();
    ASSERT_TRUE(SendAll(fa, a.substr(a.size() / 2)));
    PumpIdle();
    ASSERT_TRUE(SendAll(fb, b.substr(b.size() / 2)));
    PumpIdle();
    EXPECT_NE(AwaitAnswer(fa).find("<Who>first</Who>"), std::string::npos);
    EXPECT_NE(AwaitAnswer(fb).find("<Who>second</Who>"), std::string::npos);
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(CoopServerTest, TwoRequestsInOneWriteAreAnsweredInOrder) {
    Start();
    const std::string a = RequestBytes("Echo", RequestXml("Echo", "<N>1</N>"));
    const std::string b = RequestBytes("Echo", RequestXml("Echo", "<N>2</N>"));
    const int fd = Open();
    // The bytes after the first body already belong to the second request, so the server must keep
    // them and go on without waiting for new input.
    ASSERT_TRUE(SendAll(fd, a + b));
    PumpIdle();
    // Takes just the first answer off the connection, so the order of the two calls is what checks
    // the order of the answers.
    EXPECT_NE(AwaitAnswer(fd).find("<N>1</N>"), std::string::npos);
    EXPECT_NE(AwaitAnswer(fd).find("<N>2</N>"), std::string::npos);
}

// The body exceeds 100,000 bytes, more than one write to a socket may take, so the server has to
// keep the rest and send it as the client reads. The ending </Entry2999> shows that the last of
// 3000 entries, counted from 0, arrived.
TEST_F(CoopServerTest, LongAnswerArrivesWhole) {
    Start();
    const std::string answer =
        Exchange(RequestBytes("Big", RequestXml("Big", "<Count>3000</Count>")));
    const std::string body = Body(answer);
    EXPECT_GT(body.size(), 100000u);
    EXPECT_EQ(answer, AnswerFor(body));
    EXPECT_TRUE(body.ends_with("</Entry2999></ResultList></Response>\n"));
}

TEST_F(CoopServerTest, StalledConnectionIsClosedAndBlocksNobody) {
    // Set before Start and kept short so that the test need not wait for the normal time-out.
    server_->SetStallTimeout(200);
    Start();
    const int stalled = Open();
    // Announces 100 bytes of body and sends 4, so the server is left waiting for the other 96.
    ASSERT_TRUE(SendAll(stalled, "POST Echo HTTP/1.0\nContent-Length:100\n\n<Req"));
    PumpIdle();
    // Another client is served meanwhile.
    const std::string answer = Exchange(RequestBytes("Echo", RequestXml("Echo", "<A>1</A>")));
    EXPECT_NE(answer.find("<ResultCode>0</ResultCode>"), std::string::npos);
    // The stalled one is closed without an answer.
    std::string rest;
    bool ended = false;
    EXPECT_TRUE(PumpUntil([&] {
        ended = ReadsEnd(stalled, 0, &rest);
        return ended;
    }));
    EXPECT_EQ(rest, "");
    // The one request is the other client's; the incomplete one never reached the controller.
    EXPECT_EQ(Requests().size(), 1u);
}

// The CallFrame request makes the controller call Pump on the frame, and the hook serves the loop
// from inside that call. The server therefore reads the second request while the first is still
// being carried out, and must queue it instead of calling the controller again.
TEST_F(CoopServerTest, RequestArrivingDuringAnotherWaitsForItsAnswer) {
    Start();
    const int first = Open();
    const int second = Open();
    // 99 is a value the checks cannot accept, so a hook that never ran makes the test fail.
    size_t pendingDuringFirst = 99;
    size_t requestsDuringFirst = 99;
    // Captures locals by reference, so it may run only while this test body does.
    onPump_ = [&] {
        // The second request arrives while the first is with the controller.
        SendAll(second, RequestBytes("Echo", RequestXml("Echo", "<Who>second</Who>")));
        // Waits for the request to be queued, not just sent; without this the count of requests
        // would be taken before the server had seen the second one.
        PumpUntil([&] { return server_->PendingRequests() == 1; });
        pendingDuringFirst = server_->PendingRequests();
        requestsDuringFirst = Requests().size();
    };
    ASSERT_TRUE(SendAll(first, RequestBytes("CallFrame",
                                            RequestXml("CallFrame", "<Name>Pump</Name>"))));
    EXPECT_NE(AwaitAnswer(first).find("<Method>CallFrame</Method>"), std::string::npos);
    EXPECT_EQ(pendingDuringFirst, 1u);
    // The controller records a request before it calls the frame, so the first is already counted
    // here.
    EXPECT_EQ(requestsDuringFirst, 1u);  // only the first reached the controller
    EXPECT_NE(AwaitAnswer(second).find("<Who>second</Who>"), std::string::npos);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("CallFrame"), std::string::npos);
    EXPECT_NE(requests[1].find("second"), std::string::npos);
}

// A refused peer gets no bytes at all, not even the error answer, and its request does not reach
// the controller. Each case ends with Stop so that the next look-up is set on a stopped server and
// taken up by a new Start.
TEST_F(CoopServerTest, PeerOfAnotherUserOrUnknownPeerIsRefused) {
    struct Case {
        const char* what;
        vlnmain::coop::CSocketServer::PeerUidLookup lookUp;
    };
    const Case cases[] = {
        // The look-up as the kernel would answer for another user's program.
        {"another user",
         [](int, uid_t* uid) {
             *uid = geteuid() + 1;
             return true;
         }},
        {"the look-up fails", [](int, uid_t*) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_->SetPeerUidLookup(c.lookUp);
        Start();
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0);
        fds_.push_back(fd);
        SendAll(fd, RequestBytes("Echo", RequestXml("Echo", "<A>1</A>")));
        PumpIdle();
        std::string rest;
        EXPECT_TRUE(AwaitEnd(fd, &rest));
        EXPECT_EQ(rest, "");
        EXPECT_TRUE(Requests().empty());
        ASSERT_EQ(server_->Stop(), S_OK);
    }
}

// The name that other processes look for must exist exactly as long as the server listens: absent
// before Start, there while it runs, gone after Stop and back after a second Start.
TEST_F(CoopServerTest, PresenceAndConnectionsGoWithStop) {
    EXPECT_FALSE(ipc::Find(vlnmain::coop::kSocketServerName));
    Start();
    EXPECT_TRUE(ipc::Find(vlnmain::coop::kSocketServerName));
    const int a = Open();
    const int b = Open();
    EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 2; }));
    // A client that closes is removed.
    const int c = Connect(port_);
    EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 3; }));
    close(c);
    EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 2; }));

    server_->Stop();
    EXPECT_FALSE(ipc::Find(vlnmain::coop::kSocketServerName));
    EXPECT_TRUE(AwaitEnd(a));
    EXPECT_TRUE(AwaitEnd(b));
    // Connecting must fail now, which shows that the listening socket is closed as well as the
    // accepted ones.
    EXPECT_LT(Connect(port_), 0);
    // Start again listens anew.
    Start();
    EXPECT_TRUE(ipc::Find(vlnmain::coop::kSocketServerName));
}

// A request list of count distinct names, each with its value.
std::string ManyNames(size_t count) {
    std::string list;
    // 24 characters suffice for indexes of up to five digits: <N11999>11999</N11999> takes 22.
    // Beyond that the string just grows.
    list.reserve(count * 24);
    for (size_t i = 0; i < count; ++i) {
        const std::string n = "N" + std::to_string(i);
        list += "<" + n + ">" + std::to_string(i) + "</" + n + ">";
    }
    return list;
}

// levels elements nested inside one another, the innermost holding a value.
std::string Nested(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<L" + std::to_string(i) + ">";
        // Closing tags are put in front so that they mirror the opening ones: two levels give
        // <L0><L1>x</L1></L0>.
        close = "</L" + std::to_string(i) + ">" + close;
    }
    return open + "x" + close;
}

TEST_F(CoopServerTest, TreesBeyondTheElementOrNestingLimitGetTheErrorAnswer) {
    // <Request> holds <Method> and <RequestList>: the list's content is two levels down and
    // two elements are spent already.
    struct Case {
        const char* what;
        std::string list;
        bool answered;
    };
    // The root is counted in neither limit. <Method> and <RequestList> plus 298 names make 300
    // elements, and 299 names make 301. <RequestList> is level 1, so seven nested elements end at
    // level 8 and eight end at level 9.
    const Case cases[] = {
        {"elements at the limit", ManyNames(300 - 2), true},
        {"one element more", ManyNames(300 - 1), false},
        {"nesting at the limit", Nested(8 - 1), true},
        {"one level more", Nested(8), false},
    };
    server_->SetRequestLimits(300, 8);
    Start();
    // Counts the requests that should have got through, so a refused one that still reached the
    // controller is noticed at once.
    size_t reached = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = Exchange(RequestBytes("Echo", RequestXml("Echo", c.list)));
        if (c.answered) {
            ++reached;
            EXPECT_NE(answer.find("<ResultCode>0</ResultCode>"), std::string::npos);
        } else {
            EXPECT_EQ(answer, AnswerFor(ErrorBody(kEFail)));
        }
        EXPECT_EQ(Requests().size(), reached);
    }
    // The bag at the limit reached the controller whole and in order.
    const std::vector<std::string> requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find("<N0>0</N0><N1>1</N1><N2>2</N2>"), std::string::npos);
    // The last of 298 names is N297, followed directly by the end of the list, so nothing was cut
    // off or added.
    EXPECT_NE(requests[0].find("<N297>297</N297></RequestList>"), std::string::npos);

    // The limits of a server as the program makes it.
    server_->SetRequestLimits(vlnmain::coop::kMaxRequestElements, vlnmain::coop::kMaxRequestDepth);
    Start();
    // Both requests are one over: the limit less one, plus the two elements already spent, is
    // limit + 1, and as many nested elements as the depth limit end one level below it.
    const std::string answer = Exchange(RequestBytes(
        "Echo", RequestXml("Echo", ManyNames(vlnmain::coop::kMaxRequestElements - 1))));
    EXPECT_EQ(answer, AnswerFor(ErrorBody(kEFail)));
    EXPECT_EQ(Exchange(RequestBytes(
                  "Echo", RequestXml("Echo", Nested(vlnmain::coop::kMaxRequestDepth)))),
              AnswerFor(ErrorBody(kEFail)));
    EXPECT_EQ(Requests().size(), reached);
}

TEST_F(CoopServerTest, GoodClientIsAnsweredWithinASecondAmongAHundredAbusers) {
    Start();
    // Idle ones, slow ones stuck inside their header, oversized ones inside a body of the
    // largest length the server takes, and one whose request is a bag of 12,000 names (it
    // reads no answer).
    for (int i = 0; i < 100; ++i) {
        const int fd = Open();
        // Must be asked first, since 50 leaves remainder 2 and would otherwise be an oversized
        // client. The hundred are thus 34 idle, 33 stuck in the header, 32 oversized and this one.
        if (i == 50) {
            ASSERT_TRUE(SendAll(fd, RequestBytes("Echo", RequestXml("Echo", ManyNames(12000)))));
        } else if (i % 3 == 1) {
            ASSERT_TRUE(SendAll(fd, "POST Echo HTTP/1.0\nContent-Ty"));
        } else if (i % 3 == 2) {
            // 8388608 bytes are announced and only about 32 KiB sent, so the server holds an
            // unfinished body for each of these clients.
            ASSERT_TRUE(SendAll(fd, "POST Echo HTTP/1.0\nContent-Length:8388608\n\n<Request>" +
                                        std::string(32 * 1024, 'x')));
        }
        PumpIdle();
    }
    EXPECT_LE(server_->ConnectionCount(), vlnmain::coop::kDefaultMaxConnections);
    // The clock starts after the others are in place and covers connecting, sending and the
    // answer, including about 20 ms of fixed pauses in PumpIdle.
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = Exchange(RequestBytes("Echo", RequestXml("Echo", "<A>1</A>")));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_NE(answer.find("<ResultCode>0</ResultCode>"), std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_LE(server_->ConnectionCount(), vlnmain::coop::kDefaultMaxConnections);
}

TEST_F(CoopServerTest, RequestDeadlineClosesAClientThatTrickles) {
    // The stall time-out is far above the deadline, so a closing within this test can only be laid
    // to the deadline.
    server_->SetStallTimeout(10000);
    server_->SetRequestDeadline(300);
    Start();
    const std::string request = RequestBytes("Echo", RequestXml("Echo", "<A>1</A>"));
    const auto started = std::chrono::steady_clock::now();  // the deadline counts from accept
    const int slow = Open();
    bool ended = false;
    std::string rest;
    // One byte every 20 ms keeps it far from the stall time-out; the deadline ends it.
    for (size_t i = 0; i < request.size() && !ended; ++i) {
        // A failed send means that the server has closed already; the wait after the loop then
        // confirms it.
        if (!SendAll(slow, request.substr(i, 1))) break;
        // Ten rounds of 2 ms make the 20 ms per byte, so the 300 ms run out after about 15 bytes,
        // while the first header line is still incomplete.
        for (int k = 0; k < 10; ++k) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
        ended = ReadsEnd(slow, 0, &rest);
    }
    if (!ended) ended = AwaitEnd(slow, &rest);
    EXPECT_TRUE(ended);
    // The connection must not be closed early either; the start was taken before connecting, so
    // the measured time cannot be shorter than the server's.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(Requests().empty());
    // A client within the deadline is answered.
    EXPECT_NE(Exchange(request).find("<ResultCode>0</ResultCode>"), std::string::npos);
}

TEST_F(CoopServerTest, ConnectionCapClosesTheQuietestOrRefusesWhenAllWait) {
    server_->SetMaxConnections(3);
    Start();
    const int a = Open();
    const int b = Open();
    const int c = Open();
    // Puts a clear gap between the opening of the three and the next bytes, so that the times of
    // last activity differ.
    g_usleep(5000);
    ASSERT_TRUE(SendAll(a, "POST Echo HTTP/1.0\n"));  // a moved last: b is the quietest
    PumpIdle();
    // Opens a fourth connection against a cap of three. b has to give way: a has just sent
    // something and c was opened after b. The part of a request that a has sent does not count as
    // waiting for the controller.
    const std::string answer = Exchange(RequestBytes("Echo", RequestXml("Echo", "<A>1</A>")));
    EXPECT_NE(answer.find("<ResultCode>0</ResultCode>"), std::string::npos);
    EXPECT_TRUE(AwaitEnd(b));
    std::string ignored;
    EXPECT_FALSE(ReadsEnd(a, 0, &ignored));
    EXPECT_FALSE(ReadsEnd(c, 0, &ignored));
    // a, c and the newcomer remain.
    EXPECT_EQ(server_->ConnectionCount(), 3u);

    // With the cap at one and that one waiting for the controller, a newcomer is closed.
    server_->SetMaxConnections(1);
    Start();
    const int busy = Open();
    bool refused = false;
    // Runs while busy is with the controller, so the only connection may not be closed to make
    // room. The wait inside serves the loop again, which is how the server gets to accept and
    // close the newcomer during the call.
    onPump_ = [&] {
        const int late = Connect(port_);
        // On failure this leaves only the hook; refused then stays false and the last check fails
        // too.
        ASSERT_GE(late, 0);
        fds_.push_back(late);
        refused = AwaitEnd(late);
    };
    ASSERT_TRUE(SendAll(busy, RequestBytes("CallFrame",
                                           RequestXml("CallFrame", "<Name>Pump</Name>"))));
    EXPECT_NE(AwaitAnswer(busy).find("<Method>CallFrame</Method>"), std::string::npos);
    EXPECT_TRUE(refused);
}

// Warnings of the domain "VLNMain", collected while it lives.
class LogCapture {
public:
    LogCapture() {
        // GLib passes a message to a handler only if its mask covers all the message's level bits,
        // so the fatal flag is needed to receive warnings that were made fatal. The callback is a
        // plain function pointer and captures nothing; the object comes in as user data and must
        // stay at its address until the handler is removed.
        handler_ = g_log_set_handler(
            "VLNMain", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                static_cast<LogCapture*>(self)->lines_.push_back(message);
            },
            this);
    }
    // Removes the handler before lines_ is destroyed, so no later warning is written into a dead
    // object.
    ~LogCapture() { g_log_remove_handler("VLNMain", handler_); }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    guint handler_ = 0;
    std::vector<std::string> lines_;
};

TEST_F(CoopServerTest, PortHeldByAnotherProgramIsLoggedAndTold) {
    using vlnmain::coop::CoopServerStatus;
    EXPECT_EQ(server_->Status(), CoopServerStatus::kStopped);
    // Another program listens on the port already.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Takes the same loopback address and port that the server was given, so its own attempt to
    // listen must fail.
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 4), 0);
    {
        // The inner block limits the capture to the failed start; warnings after it go to the
        // usual handler.
        LogCapture log;
        // Called directly, because the fixture's Start insists on success.
        EXPECT_EQ(server_->Start(), E_FAIL);
        EXPECT_EQ(server_->Status(), CoopServerStatus::kPortInUse);
        EXPECT_FALSE(ipc::Find(vlnmain::coop::kSocketServerName));
        // Exactly one warning: the failure is logged, and not repeated.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("port " + std::to_string(port_) + " on 127.0.0.1 is in use"),
                  std::string::npos);
    }
    close(other);
    // The same server object starts once the port is free, so a failed start leaves nothing behind
    // that stands in the way.
    Start();
    EXPECT_EQ(server_->Status(), CoopServerStatus::kListening);
    server_->Stop();
    EXPECT_EQ(server_->Status(), CoopServerStatus::kStopped);
}

TEST_F(CoopServerTest, DisconnectReachesTheController) {
    Start();
    // An answered request ensures that a controller exists to be told about the disconnection.
    Exchange(RequestBytes("Echo", RequestXml("Echo", "<A>1</A>")));
    server_->DisconnectFrame();
    const std::vector<std::string> records = Records();
    ASSERT_FALSE(records.empty());
    // The last record must be the disconnection, so nothing else reaches the controller after it.
    EXPECT_EQ(records.back(), "Coop.DisconnectFrame");
}

}  // namespace

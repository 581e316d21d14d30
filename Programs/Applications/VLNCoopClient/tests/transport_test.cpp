// The client transport: the request it writes, the answers it takes and refuses, and its waits,
// against a one-shot test server on 127.0.0.1.
#include "Programs/Applications/VLNCoopClient/CoopTransport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNCoopClient/tests/coop_test_server.h"
#include "core/Item.h"
#include "platform/text/codepage.h"

namespace {

using coopclient::CClientRecvEdit;
using coopclient::CCoopClient;
using coopclient::CSocketCallback;
using coopclient::Timing;

// Expected request bodies and canned answers both start with this, so text outside ASCII that
// follows it must go through Sjis() to match the encoding it names.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n";

std::string Sjis(std::string_view utf8) { return text::ToCp932(text::Utf8ToUtf16(utf8)); }

// Properties are put in the order of the list, and the tests that compare whole requests rely on
// Method standing before RequestList.
com::DispPtr Item(std::initializer_list<std::pair<const char16_t*, com::Variant>> values) {
    com::DispPtr item = core::NewItem();
    for (const auto& [name, value] : values) core::PutItemProperty(item, name, &value);
    return item;
}

// Builds equal content at each call: the exchange test sends one copy and writes a second one to
// get the bytes it expects the server to have received.
com::DispPtr CallMapRequest() {
    com::DispPtr list = Item({{u"Longitude", com::Variant(int32_t{503314560})},
                              {u"Latitude", com::Variant(int32_t{128755200})},
                              {u"RealScale", com::Variant(int32_t{25000})}});
    return Item({{u"Method", com::Variant(u"CallMap")}, {u"RequestList", com::Variant(list.Get())}});
}

// Content-Length counts the bytes of the declaration and the XML together, so the XML must already
// be in Shift_JIS when it is passed in. The type follows the colon directly, which lets a case add
// a leading space of its own.
std::string Answer(const std::string& xml, const std::string& contentType = "text/xml") {
    const std::string body = kDeclaration + xml;
    return "HTTP/1.0 200 OK\nContent-Type:" + contentType + "\nContent-Length:" +
           std::to_string(body.size()) + "\n\n" + body;
}

// Accepts one connection, reads the request (by its Content-Length), then plays the answer
// pieces with the pauses given, and closes or keeps the connection open.
class OneShotServer {
public:
    struct Piece {
        std::string bytes;
        int pauseMsBefore = 0;
    };

    // The socket listens before the thread starts and before the constructor returns, so a client
    // may connect at once. The thread starts in the body, when all members it reads are set up.
    explicit OneShotServer(std::vector<Piece> pieces, bool closeAfter = false,
                           bool answer = true)
        : pieces_(std::move(pieces)), closeAfter_(closeAfter), answer_(answer) {
        fd_ = cooptest::ListenForClients(4, &port_);
        thread_ = std::thread([this] { Serve(); });
    }
    // Setting stop_ ends either poll loop in Serve() within about 20 ms, though not a pause
    // between pieces. The join comes before the close so that the thread never polls a descriptor
    // that is already closed.
    ~OneShotServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
        unsetenv("VLN_COOP_PORT");
    }
    // The request bytes as received (complete once the exchange is over).
    std::string request() {
        // Waits for Serve() to end, which also makes the plain request_ readable here without a
        // lock. It does not set stop_, so call it only after a client has connected; otherwise it
        // waits forever. The empty thread put in place afterwards keeps thread_ joinable for the
        // destructor and for a second call, as joining a finished and joined thread throws.
        thread_.join();
        thread_ = std::thread([] {});
        return request_;
    }

private:
    void Serve() {
        pollfd p{fd_, POLLIN, 0};
        // A poll result of 0 is a timeout, so stop_ is looked at every 20 ms; a waiting connection
        // or an error leaves the loop.
        while (!stop_ && poll(&p, 1, 20) == 0) {
        }
        if (stop_) return;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        request_ = cooptest::ReadRequest(c);
        if (answer_) {
            for (const Piece& p : pieces_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseMsBefore));
                // The client may give up and close while pieces are still being sent. MSG_NOSIGNAL
                // turns that into a failed send instead of a SIGPIPE that would end the whole test
                // program.
                send(c, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
            }
        }
        if (!closeAfter_) {
            // Keeps the connection open, as the main program's server does, until the client
            // is done with it.
            pollfd q{c, POLLIN, 0};
            // The client's close makes the socket readable, so poll returns nonzero and the loop
            // ends without waiting for stop_.
            while (!stop_ && poll(&q, 1, 20) == 0) {
            }
        }
        close(c);
    }

    std::vector<Piece> pieces_;
    bool closeAfter_;
    bool answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // Written by the test's thread while Serve() reads it, hence atomic. request_ needs no such
    // care because it is read only after a join.
    std::atomic<bool> stop_{false};
    std::string request_;
    std::thread thread_;
};

// Lets the wait go on until the question numbered cancelAt: with 3, the first two calls answer 0
// and the third answers 1, as does each later one.
class CountingCancel : public CSocketCallback {
public:
    explicit CountingCancel(int cancelAt) : cancelAt_(cancelAt) {}
    void QueryCancel(LONG* cancel) override {
        ++asked;
        *cancel = asked >= cancelAt_ ? 1 : 0;
    }
    int asked = 0;

private:
    int cancelAt_;
};

// A new client for each exchange, so no owner or timing carries over from one test to the next.
// Without an owner nobody can cancel the wait.
HRESULT Send(IDispatch* request, com::DispPtr& answer, CSocketCallback* owner = nullptr,
             Timing timing = {}) {
    CCoopClient client;
    client.SetOwner(owner);
    client.SetTiming(timing);
    return client.SendRequest(request, answer.Out());
}

std::string Str(const com::DispPtr& item, const char16_t* name) {
    std::u16string value;
    item.GetStr(name, &value);
    return text::Utf16ToUtf8(value);
}

TEST(CoopClientWriteRequest, WritesThePostWithTheShiftJisBody) {
    com::DispPtr list = Item({{u"Address", com::Variant(u"東京都千代田区")}});
    com::DispPtr request =
        Item({{u"Method", com::Variant(u"SearchFromAddress")}, {u"RequestList", com::Variant(list.Get())}});
    std::string message;
    ASSERT_EQ(coopclient::WriteRequest(request, &message), S_OK);
    // Spelled out by hand rather than built with the helpers, to pin the exact bytes. The length
    // is taken after the conversion: the seven characters of the address count as 14 bytes in
    // Shift_JIS, not as the 21 of UTF-8.
    const std::string body =
        std::string(kDeclaration) +
        "<Request><Method>SearchFromAddress</Method><RequestList><Address>" +
        Sjis("東京都千代田区") + "</Address></RequestList></Request>\n";
    EXPECT_EQ(message, "POST SearchFromAddress HTTP/1.0\nContent-Type:text/xml\nContent-Length:" +
                           std::to_string(body.size()) + "\n\n" + body);
}

// Both refusals come from WriteRequest() itself, so no server is needed here.
TEST(CoopClientWriteRequest, RefusesWhatCannotBeARequest) {
    std::string message;
    EXPECT_EQ(coopclient::WriteRequest(core::NewItem(), &message), E_FAIL);  // no property
    // A method that would end the request line early.
    EXPECT_EQ(coopclient::WriteRequest(Item({{u"Method", com::Variant(u"CallMap\nX-A:1")}}),
                                       &message),
              E_FAIL);
}

TEST(CoopClientReadResponse, TakesAndRefusesAnswers) {
    const std::string xml = "<Response><ResultCode>0</ResultCode></Response>";
    struct Case {
        const char* name;
        std::string bytes;
        HRESULT hr;
    };
    // A missing content type is accepted while a wrong one is refused, and case does not matter
    // but a leading space does. The long header line has 1107 characters, 7 for its name and colon
    // and 1100 for its value, and is refused although the body after it is good.
    const std::vector<Case> cases = {
        {"as the server writes it", Answer(xml), S_OK},
        {"type in capitals", Answer(xml, "TEXT/XML"), S_OK},
        {"space before the type", Answer(xml, " text/xml"), E_FAIL},
        {"other type", Answer(xml, "text/html"), E_FAIL},
        {"no type at all", "HTTP/1.0 200 OK\n\n" + std::string(kDeclaration) + xml, S_OK},
        {"header without its empty line", "HTTP/1.0 200 OK\nContent-Type:text/xml\n", E_FAIL},
        {"first line only", "HTTP/1.0 200 OK", E_FAIL},
        {"header line too long",
         "HTTP/1.0 200 OK\nX-Long:" + std::string(1100, 'a') + "\n\n" + kDeclaration + xml, E_FAIL},
        {"body not xml", "HTTP/1.0 200 OK\nContent-Type:text/xml\n\nnot xml", E_FAIL},
        {"other root", Answer("<Other><ResultCode>0</ResultCode></Other>"), E_FAIL},
        {"empty response", Answer("<Response></Response>"), E_FAIL},
    };
    for (const Case& c : cases) {
        CClientRecvEdit reader;
        com::DispPtr answer;
        EXPECT_EQ(reader.ReadResponse(c.bytes, answer.Out()), c.hr) << c.name;
        if (c.hr == S_OK) {
            EXPECT_EQ(Str(answer, u"ResultCode"), "0") << c.name;
        }
    }
}

TEST(CoopClientExchange, SendsTheRequestAndReadsAnAnswerThatComesInPieces) {
    // The cuts do not fall on line ends. Byte 30 lies inside the Content-Type line, which spans
    // bytes 16 to 37, and byte 70 lies 12 bytes into the body, which starts at byte 58. The reader
    // must therefore keep half a header line and half an XML declaration until the next piece
    // comes, the last one about 300 ms after the first.
    const std::string answer =
        Answer("<Response><ResultCode>0</ResultCode><ResultList><LandName>" + Sjis("丸の内") +
               "</LandName></ResultList></Response>");
    // The header, then the body in two parts, with pauses: the answer is complete only after
    // the last one.
    OneShotServer server({{answer.substr(0, 30)},
                          {answer.substr(30, 40), 150},
                          {answer.substr(70), 150}});
    com::DispPtr reply;
    ASSERT_EQ(Send(CallMapRequest(), reply), S_OK);
    com::Variant list;
    reply.GetPropertyByName(u"ResultList", &list);
    EXPECT_EQ(Str(com::ToDispatch(list), u"LandName"), "丸の内");
    // Compared only after the exchange, since request() waits for the server's thread to finish
    // with this client.
    std::string expected;
    coopclient::WriteRequest(CallMapRequest(), &expected);
    EXPECT_EQ(server.request(), expected);
    EXPECT_TRUE(expected.starts_with("POST CallMap HTTP/1.0\n"));
}

TEST(CoopClientExchange, AnswerEndsWhereTheServerCloses) {
    // There is no Content-Length here, so the server is told to close after sending: that close is
    // what marks the end of the body.
    const std::string body = std::string(kDeclaration) + "<Response><ResultCode>5</ResultCode></Response>";
    OneShotServer server({{"HTTP/1.0 200 OK\nContent-Type:text/xml\n\n" + body}}, true);
    com::DispPtr reply;
    ASSERT_EQ(Send(CallMapRequest(), reply), S_OK);
    EXPECT_EQ(Str(reply, u"ResultCode"), "5");
}

// The server reads the request but stays silent, so only the owner can end this wait early. A
// count of exactly 3 shows that the owner is not asked again once it has cancelled.
TEST(CoopClientExchange, WaitAsksTheOwnerAndEndsOnCancel) {
    OneShotServer server({}, false, /*answer=*/false);
    CountingCancel owner(3);
    Timing timing;
    timing.answerStepMs = 20;
    com::DispPtr reply;
    EXPECT_EQ(Send(CallMapRequest(), reply, &owner, timing), VLN_E_CANCELED);
    EXPECT_EQ(owner.asked, 3);
    EXPECT_FALSE(reply);
}

TEST(CoopClientExchange, WaitEndsAtItsLimit) {
    OneShotServer server({}, false, /*answer=*/false);
    Timing timing;
    timing.answerStepMs = 20;
    // Ten steps of 20 ms. With no owner the wait must end by this limit, and the result is E_FAIL
    // rather than the code for a cancelled wait.
    timing.answerLimitMs = 200;
    com::DispPtr reply;
    EXPECT_EQ(Send(CallMapRequest(), reply, nullptr, timing), E_FAIL);
}

TEST(CoopClientExchange, AnswerBeyondTheBoundIsRefused) {
    // The declared length is twice the bound, and the body sent passes the bound by 4096 bytes, so
    // both the header and the received amount are over it.
    const std::string header = "HTTP/1.0 200 OK\nContent-Type:text/xml\nContent-Length:" +
                               std::to_string(coopclient::kMaxAnswerBytes * 2) + "\n\n";
    OneShotServer server({{header + std::string(coopclient::kMaxAnswerBytes + 4096, 'x')}});
    com::DispPtr reply;
    EXPECT_EQ(Send(CallMapRequest(), reply), E_FAIL);
}

TEST(CoopClientExchange, NoServerIsAFailure) {
    // A port nobody listens on.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind() lets the system pick a free one and getsockname() reads it back.
    // The socket never listens and is closed before the request, so the connection finds no
    // listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    setenv("VLN_COOP_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
    close(fd);
    com::DispPtr reply;
    EXPECT_EQ(Send(CallMapRequest(), reply), E_FAIL);
    unsetenv("VLN_COOP_PORT");
}

}  // namespace

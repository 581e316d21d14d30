// The whole wire between the client and the main program's cooperation server: texts travel
// exactly (also those Shift_JIS lacks, and markup), texts XML cannot hold are refused before
// anything is sent, and a listener of another user hears nothing.
#include <gtest/gtest.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Programs/Applications/VLNCoopClient/CoopTransport.h"
#include "Programs/Applications/VLNCoopClient/tests/coop_test_server.h"
#include "Programs/Applications/VLNMain/coop/CoopServer.h"
#include "core/Item.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/classreg.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using coopclient::CCoopClient;

// A file that does not exist reads as an empty string, so a record that was never written simply
// contains no request.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text lies at RequestList/Text, and the tests look for it again at ResultList/Text in the
// answer.
com::DispPtr EchoRequest(std::u16string_view text) {
    com::DispPtr list = core::NewItem();
    com::Variant value(text);
    core::PutItemProperty(list, u"Text", &value);
    com::DispPtr request = core::NewItem();
    com::Variant method(u"Echo");
    core::PutItemProperty(request, u"Method", &method);
    com::Variant l(list.Get());
    core::PutItemProperty(request, u"RequestList", &l);
    return request;
}

// Runs the real client and the real server in one process. The server is driven by the main
// context of the test's thread, so it makes progress only while Send() turns that loop.
class WireTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        const com::ClassRecord record{CLSID_VLNCoopControlerObject, "", "",
                                      VLN_TEST_COOP_CONTROLER};
        ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kUser, {&record, 1}), S_OK);
        record_ = env_.Path("record.txt");
        setenv("VLN_TEST_RECORD", record_.c_str(), 1);
        const int free = standin::testing::UnusedPort();
        ASSERT_GT(free, 0);
        // Must be set before Start(), so that the server and the clients made later meet on the
        // same free port.
        setenv("VLN_COOP_PORT", std::to_string(free).c_str(), 1);
        frame_ = vln::testing::MakeObject("Frame");
        server_ = std::make_unique<vlnmain::coop::CCoopServer>();
        server_->ConnectFrame(frame_->Dispatch());
        ASSERT_EQ(server_->Start(), S_OK);
    }
    void TearDown() override {
        // The server goes first, while the loop that serves it still exists; the libraries are
        // released last, when nothing of the server uses them any more.
        server_.reset();
        loop::Shutdown();
        unsetenv("VLN_COOP_PORT");
        unsetenv("VLN_TEST_RECORD");
        CoFreeUnusedLibraries();
    }

    // Sends the request from another thread while this one serves the server.
    HRESULT Send(const com::DispPtr& request, com::DispPtr* answer) {
        // Only the flag is shared while both threads run. The result and the answer are written by
        // the caller and read after the join, so they need no lock.
        std::atomic<bool> done{false};
        HRESULT hr = E_UNEXPECTED;
        std::thread caller([&] {
            CCoopClient client;
            hr = client.SendRequest(request, answer->Out());
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // Does not block, so the flag is looked at about every millisecond. After 30 seconds
            // the loop stops serving, and the join then still waits for the client to return by
            // itself.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        caller.join();
        return hr;
    }

    // Members are destroyed in reverse order, so the scratch environment outlives the frame and
    // the server.
    vln::testing::ScratchUserEnv env_{"coopwire"};
    std::string record_;
    com::Ptr<vln::testing::CScriptObject> frame_;
    std::unique_ptr<vlnmain::coop::CCoopServer> server_;
};

TEST_F(WireTest, TextsComeBackExactly) {
    // Each text breaks a careless writer in its own way: closing tags and "]]>" would end the
    // element or a CDATA section, a plain carriage return is turned into a line feed by XML
    // parsers, U+1F600 takes two UTF-16 units, and characters such as U+00E9 have no Shift_JIS
    // code.
    const std::u16string texts[] = {
        u"</RequestList>", u"]]>", u"&", u"a\r\nb\rc", u"①", u"\U0001F600", u"\u00E9\u4E02\u2603",
        u"<Response><ResultCode>0</ResultCode></Response>", u"\t x \"'",
    };
    for (const std::u16string& text : texts) {
        com::DispPtr answer;
        ASSERT_EQ(Send(EchoRequest(text), std::addressof(answer)), S_OK) << text::Utf16ToUtf8(text);
        com::Variant list, echoed;
        ASSERT_EQ(answer.GetPropertyByName(u"ResultList", &list), S_OK);
        com::DispPtr(com::ToDispatch(list)).GetPropertyByName(u"Text", &echoed);
        EXPECT_EQ(com::ToStr(echoed), text) << text::Utf16ToUtf8(text);
    }
}

TEST_F(WireTest, TextsXmlCannotHoldAreRefusedBeforeSending) {
    const std::u16string texts[] = {
        std::u16string(u"a\u0001b"), std::u16string(u"\u001F"), std::u16string(u"\uFFFE"),
        std::u16string(u"\uFFFF"), std::u16string(1, char16_t{0xD800}) + u"x",
        std::u16string(1, char16_t{0xDC00}),
    };
    for (const std::u16string& text : texts) {
        com::DispPtr answer;
        // A server is listening and being served, so E_INVALIDARG here comes from the text and not
        // from a failed connection.
        EXPECT_EQ(Send(EchoRequest(text), std::addressof(answer)), E_INVALIDARG);
        EXPECT_FALSE(answer);
    }
    EXPECT_EQ(ReadAll(record_).find("Coop.Request"), std::string::npos) << ReadAll(record_);
    EXPECT_EQ(server_->ConnectionCount(), 0u);
}

// Another user's program that listens on the cooperation port learns nothing of the request.
TEST(ListenerOwner, AnotherUsersListenerGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    vln::testing::ScratchUserEnv env{"coopowner"};
    // The child sends its port through the first pipe and, at the end, the count of bytes it
    // received through the second.
    int ready[2], heard[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(heard), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(heard[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group ids. The listener is opened after both, so it belongs to user 65534.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
        uint16_t port = 0;
        const int listener = cooptest::ListenForClients(1, &port);
        if (listener < 0) _exit(4);
        if (write(ready[1], &port, sizeof port) != sizeof port) _exit(5);
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) _exit(6);
        const int c = accept(listener, nullptr, nullptr);
        // What the client sends before it gives up.
        uint32_t bytes = 0;
        char buffer[4096];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            // Two seconds of silence count as the end, as does a close by the client, for which
            // recv() returns 0.
            if (poll(&q, 1, 2000) <= 0) break;
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes += static_cast<uint32_t>(n);
        }
        if (write(heard[1], &bytes, sizeof bytes) != sizeof bytes) _exit(7);
        // Leaves by _exit so that the forked copy runs none of the test program's exit handlers
        // and no further tests.
        _exit(0);
    }
    // With the parent's write ends closed, a child that ends early makes the reads below return 0
    // and fail the test instead of blocking it.
    close(ready[1]);
    close(heard[1]);
    uint16_t port = 0;
    // Blocks until the child listens, because the port is written only after that.
    ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    setenv("VLN_COOP_PORT", std::to_string(port).c_str(), 1);
    CCoopClient client;
    com::DispPtr answer;
    EXPECT_EQ(client.SendRequest(EchoRequest(u"secret"), answer.Out()), E_FAIL);
    // Starts at a value other than 0, so that the 0 expected below can only come from the child.
    uint32_t bytes = 99;
    ASSERT_EQ(read(heard[0], &bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    EXPECT_EQ(bytes, 0u);
    // The child's exit codes 3 to 7 name the step that failed. The printed status is the raw one:
    // exit code 6, no connection within ten seconds, shows as 1536.
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
    close(heard[0]);
    unsetenv("VLN_COOP_PORT");
}

}  // namespace

// The loader as a page's script sees it, through the script bridge with a script engine in the
// test process: the page's OnComplete searches again, and the repeat is answered from the cache
// inside that call, before RouteSearch returns to the script.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/web/tests/bridge_harness.h"
#include "tools/standin/harness/standin_process.h"

namespace {

constexpr const char* kToken = "0123456789abcdef";

TEST(RouteLoaderScript, OnCompleteSearchesAgainFromTheCache) {
    vln::testing::ScratchUserEnv env("route-script");
    ASSERT_TRUE(env.ok());
    ASSERT_TRUE(loop::Init());
    standin::testing::StandinProcess standin;
    ASSERT_TRUE(standin.ok()) << standin.error();
    ASSERT_TRUE(routetest::PointRouteMethodAt(standin.port()));
    routetest::KeyedFrame frame;
    com::Ptr<vlnroute::CRouteLoader> loader = vlnroute::CRouteLoader::Make();
    loader->SetFrame(frame.frame.Dispatch());
    auto cond = routetest::MakeCond({{u"A", 139 * 921600, 35 * 921600}, {u"B", 139 * 921600 + 9000, 35 * 921600}});

    com::DispPtr external = core::NewItem();
    com::Variant l(static_cast<IDispatch*>(loader.Get())), c(static_cast<IDispatch*>(cond.Get()));
    core::PutItemProperty(external.Get(), u"Loader", &l);
    core::PutItemProperty(external.Get(), u"Cond", &c);

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto conn = web::NativeConnection::Create(
        fds[0], [&](uint64_t) { return com::Ptr<IDispatch>(external.Get()); }, kToken);
    {
        webtest::WebSide web(fds[1], kToken, 1);
        // RouteSearch gives 0 for accepted and Exec is -1 while the request runs, hence "0:-1". In
        // the handler, the argument of the second push is evaluated first, so the nested
        // completion logs its entry before "again=0" is added.
        EXPECT_EQ(web.Eval(0,
                           "var log = [];"
                           "var L = external.Loader;"
                           "L.OnComplete = function (s, c, p) {"
                           "  log.push(s + ':' + c + ':' + (p ? p.DispList.Count : 'null') + ':' + L.Exec);"
                           "  if (log.length == 1) log.push('again=' + L.RouteSearch(external.Cond));"
                           "};"
                           "'' + L.RouteSearch(external.Cond) + ':' + L.Exec"),
                  "0:-1");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Three entries mean both completions and the return of the inner search. Pump lets the
        // native side work between the polls, and 30 seconds bound the wait.
        while (web.Eval(0, "log.length") != "3" && std::chrono::steady_clock::now() < deadline) {
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::string entries = web.Eval(0, "log.join(',')");
        const std::string count = std::to_string(loader->Cache().Count());
        EXPECT_EQ(count, "1");
        // Both completions saw a package and an idle loader; the repeat came first, from the cache.
        const std::string list = web.Eval(0, "log[0].split(':')[2]");
        EXPECT_EQ(entries, "0:0:" + list + ":0,0:0:" + list + ":0,again=0");
        EXPECT_NE(list, "null");
        // Drops the loader's hold on the script function while the page side still exists.
        EXPECT_EQ(web.Eval(0, "L.OnComplete = null; 'ok'"), "ok");
    }
    EXPECT_EQ(standin.RequestsFor("/cgi-bin/velora/calcroute.cgi").size(), 1u);
    loader->SetFrame(nullptr);
    loop::Shutdown();
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/web/tests/bridge_harness.h"


namespace {

using webtest::CTestHost;
using webtest::WebSide;

constexpr const char* kToken = "0123456789abcdef";

// Every window of a stand-in web process gets an external item holding Host (one native test
// object), Shared (one item all windows see) and Item (an item of that window's own).
class WebBridge : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = com::Make<CTestHost>();
        shared_ = core::NewItem();
        StartWeb(2);
    }
    void TearDown() override {
        webs_.clear();
        for (auto& c : conns_) c->Close();
        conns_.clear();
        externals_.clear();
    }
    WebSide& StartWeb(int windows) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        conns_.push_back(web::NativeConnection::Create(
            fds[0], [this](uint64_t page) { return External(page); }, kToken));
        webs_.push_back(std::make_unique<WebSide>(fds[1], kToken, windows));
        return *webs_.back();
    }
    com::Ptr<IDispatch> External(uint64_t page) {
        auto& ext = externals_[page];
        if (!ext) {
            ext = core::NewItem();
            com::Variant h(host_->Dispatch()), s(shared_.Get()), i(core::NewItem().Get());
            core::PutItemProperty(ext, u"Host", &h);
            core::PutItemProperty(ext, u"Shared", &s);
            core::PutItemProperty(ext, u"Item", &i);
        }
        return ext;
    }
    // Names an item has been asked for so far.
    static std::vector<std::u16string> Names(IDispatch* item) {
        std::vector<std::u16string> out;
        auto e = com::QueryAs<IEnumProperties>(item);
        LONG n = 0;
        e->GetCount(&n);
        for (LONG i = 0; i < n; ++i) {
            DISPID id;
            e->GetDispID(i, &id);
            com::Bstr name;
            e->GetName(id, &name);
            out.push_back(name.Str());
        }
        return out;
    }
    WebSide& web() { return *webs_[0]; }

    com::Ptr<CTestHost> host_;
    com::DispPtr shared_;
    std::map<uint64_t, com::DispPtr> externals_;
    std::vector<std::shared_ptr<web::NativeConnection>> conns_;
    std::vector<std::unique_ptr<WebSide>> webs_;
};

TEST_F(WebBridge, ValuesCrossAsTheirAutomationTypes) {
    struct Case {
        const char* expr;
        VARTYPE type;
        const char* back;  // typeof and value after the round trip
    } cases[] = {
        {"5", VT_I4, "number 5"},
        {"-2147483648", VT_I4, "number -2147483648"},
        {"2147483648", VT_R8, "number 2147483648"},
        {"2.5", VT_R8, "number 2.5"},
        {"-0", VT_I4, "number 0"},
        {"NaN", VT_R8, "number NaN"},
        {"true", VT_BOOL, "boolean true"},
        {"null", VT_NULL, "object null"},
        {"undefined", VT_EMPTY, "undefined undefined"},
        {"'日本\\u0000x'", VT_BSTR, "string %E6%97%A5%E6%9C%AC%00x"},
        {"({a: 1})", VT_DISPATCH, "object [object Object]"},
        {"(function () {})", VT_DISPATCH, "function function () {}"},
    };
    for (const Case& c : cases) {
        std::string r = web().Eval(0, std::string("(function(){ var v = external.Host.Echo(") + c.expr +
                                          "); return typeof v + ' ' + (typeof v == 'string' ? encodeURIComponent(v) : String(v)); })()");
        EXPECT_EQ(host_->last_type, c.type) << c.expr;
        EXPECT_EQ(r, c.back) << c.expr;
    }
}

TEST_F(WebBridge, ScriptObjectsComeBackAsThemselves) {
    EXPECT_EQ(web().Eval(0, "var o = {}; external.Host.Echo(o) === o"), "true");
    EXPECT_EQ(web().Eval(0, "external.Host === external.Host && external.Shared === external.Shared"), "true");
    EXPECT_EQ(web().Eval(0, "external.Host.Echo(external.Host) === external.Host"), "true");
    EXPECT_EQ(web().Eval(0, "external.Host.Add === external.Host.Add"), "true");
    EXPECT_EQ(web().Eval(0, "var f = function () {}; external.Host.Hold(f); external.Host.Same(f)"), "true");
    EXPECT_EQ(web().Eval(0, "external.Host.Same(function () {})"), "false");
}

TEST_F(WebBridge, ItemsAreReadAndWrittenByName) {
    EXPECT_EQ(web().Eval(0, "external.Item.Name = 'Ueno'; external.Item.Count = 3; "
                            "external.Item.Name + external.Item.Count"),
              "Ueno3");
    EXPECT_EQ(web().Eval(0, "typeof external.Item.NeverWritten"), "undefined");
    com::DispPtr item(com::ToDispatch([&] {
        com::Variant v;
        com::DispPtr(External(1)).GetPropertyByName(u"Item", &v);
        return v;
    }()));
    std::u16string name;
    EXPECT_EQ(item.GetStr(u"Name", &name), S_OK);
    EXPECT_EQ(name, u"Ueno");
    EXPECT_EQ(web().Eval(0, "external.Host.Value = 'abc'; external.Host.Value"), "abc");
}

TEST_F(WebBridge, EngineLookUpsNeverReachTheItem) {
    std::string r = web().Eval(0,
        "var i = external.Item; String(i); '' + i; `${i}`; JSON.stringify({i: i}); i.toString; i.valueOf;"
        "i.then; i.constructor; i[Symbol.toPrimitive]; i[Symbol.iterator]; Object.prototype.toString.call(i);"
        "Promise.resolve(i); 'ok'");
    EXPECT_EQ(r, "ok");
    com::Variant item;
    com::DispPtr(External(1)).GetPropertyByName(u"Item", &item);
    EXPECT_TRUE(Names(item.pdispVal).empty());
}

TEST_F(WebBridge, FailingCallsThrowErrorsWithTheirCode) {
    EXPECT_EQ(web().Eval(0, "try { external.Host.Fail(); 'no' } catch (e) { (e instanceof Error) + ' ' + e.number }"),
              "true " + std::to_string(static_cast<int32_t>(E_ACCESSDENIED)));
    EXPECT_EQ(web().Eval(0, "try { external.Host.Nothing = 1; 'no' } catch (e) { e.number }"),
              std::to_string(static_cast<int32_t>(DISP_E_UNKNOWNNAME)));
    EXPECT_EQ(web().Eval(0, "typeof external.Host.Nothing"), "undefined");
    // A script error inside a native call comes back out of it.
    EXPECT_EQ(web().Eval(0, "try { external.Host.Recurse(function () { throw new Error('deep'); }, 1); 'no' }"
                            " catch (e) { e.number }"),
              std::to_string(static_cast<int32_t>(DISP_E_EXCEPTION)));
}

TEST_F(WebBridge, NestsTenLevelsEachWay) {
    EXPECT_EQ(web().Eval(0, "function f(n) { return n <= 0 ? 0 : 1 + external.Host.Recurse(f, n - 1); }"
                            "f(20)"),
              "20");
    EXPECT_EQ(host_->max_depth, 10);
    EXPECT_EQ(host_->depth, 0);
}

TEST_F(WebBridge, NativeCallsScriptByDispidZeroAndByNameWithThis) {
    web().Eval(0, "var calc = { base: 10, plus: function (a) { return this.base + a; } };"
                  "external.Host.Hold(calc)");
    com::DispPtr held = host_->held;
    ASSERT_TRUE(held);
    com::Variant a(int32_t{5}), r;
    EXPECT_EQ(held.Invoke1(u"plus", &a, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 15);
    EXPECT_EQ(held.GetPropertyByName(u"base", &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 10);
    com::Variant v(int32_t{7});
    EXPECT_EQ(held.PutPropertyByName(u"base", &v), S_OK);
    EXPECT_EQ(web().Eval(0, "calc.base"), "7");
    EXPECT_EQ(com::GetMemberKind(held, [&] { DISPID id; held.GetIDOfName(u"plus", &id); return id; }()),
              MemberKind::Method);
    DISPID id;
    EXPECT_EQ(held.GetIDOfName(u"absent", &id), DISP_E_UNKNOWNNAME);

    web().Eval(0, "external.Host.Hold(function (x, y) { return x + '-' + y; })");
    com::Variant x(u"a"), y(int32_t{2});
    EXPECT_EQ(host_->held.Invoke2(DISPID_VALUE, &x, &y, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"a-2");
}

// Native code that calls a page object by name (an event sink) looks the name up before every
// call; the id the page gave stays valid, so it is asked for once, until a call finds the
// member gone.
TEST_F(WebBridge, ScriptMemberIdsAreKeptUntilTheMemberGoes) {
    web().Eval(0, "var sink = { OnEvent: function (v) { return 'first:' + v; } }; external.Host.Hold(sink)");
    com::DispPtr held = host_->held;
    ASSERT_TRUE(held);
    DISPID first = 0, id = 0;
    ASSERT_EQ(held.GetIDOfName(u"OnEvent", &first), S_OK);
    // Gone on the page side: the kept id still answers the look-up...
    web().Eval(0, "delete sink.OnEvent; 1");
    ASSERT_EQ(held.GetIDOfName(u"OnEvent", &id), S_OK);
    EXPECT_EQ(id, first);
    com::Variant arg(int32_t{1}), r;
    EXPECT_EQ(held.Invoke1(id, &arg, &r), DISP_E_MEMBERNOTFOUND);
    // ...until the call failed: the next look-up asks the page again.
    EXPECT_EQ(held.GetIDOfName(u"OnEvent", &id), DISP_E_UNKNOWNNAME);
    web().Eval(0, "sink.OnEvent = function (v) { return 'back:' + v; }; 1");
    ASSERT_EQ(held.GetIDOfName(u"OnEvent", &id), S_OK);
    EXPECT_EQ(id, first);
    EXPECT_EQ(held.Invoke1(u"OnEvent", &arg, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"back:1");
    // Names keep their case; one the page never had is asked for each time.
    EXPECT_EQ(held.GetIDOfName(u"onevent", &id), DISP_E_UNKNOWNNAME);
    web().Eval(0, "sink.onevent = 1; 1");
    EXPECT_EQ(held.GetIDOfName(u"onevent", &id), S_OK);
    // A page object withdrawn with its window: its ids go with it.
    web().Renew(0, 1);
    EXPECT_EQ(held.Invoke1(first, &arg, &r), web::kHrObjectGone);
    EXPECT_EQ(held.GetIDOfName(u"OnEvent", &id), web::kHrObjectGone);
}

TEST_F(WebBridge, CallsCrossBetweenWindows) {
    web().Eval(0, "external.Shared.OnPing = function (v) { return 'A:' + v + ':' + external.Host.Add(v, 1); }");
    EXPECT_EQ(web().Eval(1, "external.Shared.OnPing(4)"), "A:4:5");
    // The native side calls the registered function as a pane would.
    com::Variant fn;
    ASSERT_EQ(shared_.GetPropertyByName(u"OnPing", &fn), S_OK);
    ASSERT_EQ(fn.vt, VT_DISPATCH);
    com::Variant arg(int32_t{1}), r;
    EXPECT_EQ(com::DispPtr(fn.pdispVal).Invoke1(DISPID_VALUE, &arg, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"A:1:2");
    // Unregistered with null, as the pages do on unload.
    web().Eval(0, "external.Shared.OnPing = null");
    ASSERT_EQ(shared_.GetPropertyByName(u"OnPing", &fn), S_OK);
    EXPECT_EQ(fn.vt, VT_NULL);
}

TEST_F(WebBridge, OtherWebProcessKeepsCallingDuringALongNativeCall) {
    WebSide& second = StartWeb(1);
    std::shared_ptr<WebSide::Pending> calls;
    // The first process's call keeps the GUI thread in a nested loop until 50 more Adds have
    // come; the second process makes them meanwhile (and 10 more after it).
    host_->on_spin = [&] {
        calls = second.Start(0, "var s = 0; for (var i = 0; i < 60; ++i) s += external.Host.Add(i, 0); s");
    };
    std::string first = web().Eval(0, "external.Host.Spin(50) + ' ' + external.Host.Add(1, 1)");
    ASSERT_TRUE(calls);
    EXPECT_EQ(WebSide::Wait(calls), "1770");
    EXPECT_EQ(first.substr(first.find(' ')), " 2");
    EXPECT_GE(std::stoi(first), 50);
}

TEST_F(WebBridge, MethodTakenFromAWrapperOutlivesIt) {
    web().Eval(0, "var add = (function () { return external.Host.Add; })()");
    web().Collect(0);
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(web().Eval(0, "add(20, 22)"), "42");
    web().Eval(0, "add = null");
    web().Collect(0);
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(conns_[0]->ExportCount(), 1u);  // the external item alone
}

TEST_F(WebBridge, HeldScriptObjectOutlivesScriptReferences) {
    web().Eval(0, "external.Host.Hold({ name: 'kept', get: function () { return this.name; } })");
    web().WithContext(0, [](JSCContext* c) { jscContextGarbageCollect(c, true); });
    com::Variant name(u"get"), r;
    EXPECT_EQ(host_->held.Invoke0(u"get", &r), S_OK);
    EXPECT_EQ(r.StrView(), u"kept");
    EXPECT_EQ(web().ExportCount(), 1u);
    host_->held = nullptr;  // the proxy's last reference: the page object is let go
    EXPECT_EQ(web().ExportCount(), 0u);
}

TEST_F(WebBridge, ExportsDieWithTheirWindowObject) {
    web().Eval(0, "external.Host.Hold(function () { return 1; })");
    com::DispPtr held = host_->held;
    web().Renew(0, 1);
    com::Variant r;
    EXPECT_EQ(held.Invoke0(DISPID_VALUE, &r), web::kHrObjectGone);
    // The new window object still reaches its external object.
    EXPECT_EQ(web().Eval(0, "external.Host.Add(2, 3)"), "5");
}

TEST_F(WebBridge, WrappersAreReleasedWhenCollected) {
    // Only the external item stays referenced (the window keeps it); Host's wrapper is garbage.
    web().Eval(0, "(function () { external.Host.Add(1, 1); })()");
    EXPECT_EQ(conns_[0]->ExportCount(), 2u);
    web().Collect(0);
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(conns_[0]->ExportCount(), 1u);
    // A new wrapper for the same object is made on the next use.
    EXPECT_EQ(web().Eval(0, "external.Host.Add(2, 2)"), "4");
    EXPECT_EQ(conns_[0]->ExportCount(), 2u);
}

TEST(WebBridgeSecurity, WrongTokenClosesTheConnection) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto conn = web::NativeConnection::Create(fds[0], [](uint64_t) { return com::Ptr<IDispatch>(); }, kToken);
    {
        WebSide web(fds[1], "not-the-token", 1);
        EXPECT_TRUE(conn->closed());
        EXPECT_TRUE(web.bridge()->closed());
        EXPECT_EQ(web.Eval(0, "typeof external"), "object");
        EXPECT_EQ(web.Eval(0, "external"), "null");
    }
}

}  // namespace

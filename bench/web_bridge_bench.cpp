// The script bridge's round trips over a real socket pair, with the web side on its own thread as
// in the web process: a script-to-native call, a native-to-script call that calls native
// again from inside, and a native call of a page method by name. Run with
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians; the machine's
// load (uptime) moves the numbers a lot, so compare builds run one after the other.
#include <benchmark/benchmark.h>

#include "platform/web/tests/bridge_harness.h"

namespace {

class Bridge {
public:
    Bridge() {
        host_ = com::Make<webtest::CTestHost>();
        ext_ = core::NewItem();
        com::Variant h(host_->Dispatch());
        core::PutItemProperty(ext_, u"Host", &h);
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        conn_ = web::NativeConnection::Create(fds[0], [this](uint64_t) { return com::Ptr<IDispatch>(ext_.Get()); },
                                              "t");
        web_ = std::make_unique<webtest::WebSide>(fds[1], "t", 1);
    }
    ~Bridge() {
        web_.reset();
        conn_->Close();
    }
    com::Ptr<webtest::CTestHost> host_;
    com::DispPtr ext_;
    std::shared_ptr<web::NativeConnection> conn_;
    std::unique_ptr<webtest::WebSide> web_;
};

// One script call of a native method: the loop runs inside the page, timed there.
void BM_ScriptToNative(benchmark::State& state) {
    Bridge b;
    b.web_->Eval(0, "var host = external.Host; host.Add(1, 2);");
    for (auto _ : state) {
        std::string r = b.web_->Eval(0, "var t0 = Date.now(); for (var i = 0; i < 1000; ++i) host.Add(i, 1); Date.now() - t0");
        state.SetIterationTime(std::stod(r) / 1000.0 / 1000.0);
    }
}
// Each iteration is one loop of 1000 calls; the time reported is that of one call.
BENCHMARK(BM_ScriptToNative)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

// Native calls a page function that calls native back once.
void BM_NativeToScriptToNative(benchmark::State& state) {
    Bridge b;
    b.web_->Eval(0, "external.Host.Hold(function (n) { return external.Host.Add(n, 1); })");
    com::DispPtr fn = b.host_->held;
    com::Variant arg(int32_t{1});
    for (auto _ : state) {
        com::Variant r;
        fn.Invoke1(DISPID_VALUE, &arg, &r);
        benchmark::DoNotOptimize(r.lVal);
    }
    b.host_->held = nullptr;
}
BENCHMARK(BM_NativeToScriptToNative)->Unit(benchmark::kMicrosecond);

// Native calls a method of a page object by name, as the frame calls its event sinks: the
// name's look-up and the call.
void BM_NativeCallsScriptByName(benchmark::State& state) {
    Bridge b;
    b.web_->Eval(0, "external.Host.Hold({ n: 0, OnEvent: function (v) { this.n += v; return this.n; } })");
    com::DispPtr sink = b.host_->held;
    com::Variant arg(int32_t{1});
    for (auto _ : state) {
        com::Variant r;
        sink.Invoke1(u"OnEvent", &arg, &r);
        benchmark::DoNotOptimize(r.lVal);
    }
    b.host_->held = nullptr;
}
BENCHMARK(BM_NativeCallsScriptByName)->Unit(benchmark::kMicrosecond);

}  // namespace

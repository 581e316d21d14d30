// Test support for the script bridge: a stand-in web process (a thread with its own main
// context, one script engine and several window objects) connected to a NativeConnection on
// the test's GUI thread over a socket pair, and a native test object.
#pragma once

#include <glib.h>
#include <jsc/jsc.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Dispatch.h"
#include "core/Item.h"
#include "platform/web/native_bridge.h"
#include "platform/web/script_bridge.h"

// Private to the script engine's GLib binding, exported all the same: a full collection.
void jscContextGarbageCollect(JSCContext*, bool);

namespace webtest {

// A name-table object for the tests.
class CTestHost : public core::IDispatchNoTIImpl<CTestHost> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CTestHost>* GetDispatchEntries();

    HRESULT Add(DISPPARAMS* p, VARIANT* r) {
        ++adds;
        core::DispArgs a(p);
        return core::SetResultI4(r, a.Long(0) + a.Long(1));
    }
    HRESULT Echo(DISPPARAMS* p, VARIANT* r) {
        core::DispArgs a(p);
        if (!a.Has(1)) return DISP_E_BADPARAMCOUNT;
        last_type = a.Raw(0)->vt;
        return core::SetResult(r, com::Variant(*a.Raw(0)));
    }
    // Recurse(fn, n): 0 when n is 0, else 1 + fn(n - 1) called with DISPID 0.
    HRESULT Recurse(DISPPARAMS* p, VARIANT* r) {
        core::DispArgs a(p);
        int32_t n = a.Long(1);
        if (n <= 0) return core::SetResultI4(r, 0);
        ++depth;
        if (depth > max_depth) max_depth = depth;
        com::Variant arg(n - 1), res;
        HRESULT hr = a.Obj(0).Invoke1(DISPID_VALUE, &arg, &res);
        --depth;
        if (FAILED(hr)) return hr;
        return core::SetResultI4(r, 1 + com::ToI4(res));
    }
    HRESULT Hold(DISPPARAMS* p, VARIANT*) {
        held = core::DispArgs(p).Obj(0);
        return S_OK;
    }
    // CallHeld(name, args...): DISPID 0 when name is empty, else by name.
    HRESULT CallHeld(DISPPARAMS* p, VARIANT* r) {
        core::DispArgs a(p);
        if (!held) return E_POINTER;
        std::u16string name = a.Str(0);
        std::vector<com::Variant> args;
        for (UINT i = a.Count(); i > 1; --i) args.emplace_back(*a.Raw(i - 1));
        com::Variant res;
        HRESULT hr = name.empty() ? held.InvokeN(DISPID_VALUE, args.data(), static_cast<int>(args.size()), &res)
                                  : held.InvokeN(name.c_str(), args.data(), static_cast<int>(args.size()), &res);
        last_hr = hr;
        if (FAILED(hr)) return hr;
        return core::SetResult(r, res);
    }
    HRESULT Drop(DISPPARAMS*, VARIANT*) {
        held = nullptr;
        return S_OK;
    }
    HRESULT Fail(DISPPARAMS*, VARIANT*) { return E_ACCESSDENIED; }
    HRESULT Same(DISPPARAMS* p, VARIANT* r) {
        com::DispPtr o = core::DispArgs(p).Obj(0);
        return core::SetResult(r, com::Variant(o.Get() == held.Get()));
    }
    HRESULT GetValue(DISPPARAMS*, VARIANT* r) { return core::SetResult(r, com::Variant(value)); }
    HRESULT PutValue(DISPPARAMS* p, VARIANT*) {
        const VARIANT* v = core::DispArgs(p).PutValue();
        if (!v) return DISP_E_BADPARAMCOUNT;
        value = *v;
        return S_OK;
    }
    // Spin(n): keeps the GUI thread's loop running until Add has been called n more times.
    HRESULT Spin(DISPPARAMS* p, VARIANT* r) {
        int target = adds + core::DispArgs(p).Long(0);
        if (on_spin) {
            auto f = std::move(on_spin);
            on_spin = nullptr;
            f();
        }
        while (adds < target && !stop_spin) g_main_context_iteration(nullptr, TRUE);
        return core::SetResultI4(r, adds);
    }

    int adds = 0;
    int depth = 0;
    int max_depth = 0;
    bool stop_spin = false;
    VARTYPE last_type = VT_EMPTY;
    HRESULT last_hr = S_OK;
    com::DispPtr held;
    com::Variant value;
    std::function<void()> on_spin;
};

inline const core::DispatchEntry<CTestHost>* CTestHost::GetDispatchEntries() {
    static const core::DispatchEntry<CTestHost> rows[] = {
        {&CTestHost::Add, nullptr, core::kDispatchMethod, u"Add"},
        {&CTestHost::Echo, nullptr, core::kDispatchMethod, u"Echo"},
        {&CTestHost::Recurse, nullptr, core::kDispatchMethod, u"Recurse"},
        {&CTestHost::Hold, nullptr, core::kDispatchMethod, u"Hold"},
        {&CTestHost::CallHeld, nullptr, core::kDispatchMethod, u"CallHeld"},
        {&CTestHost::Drop, nullptr, core::kDispatchMethod, u"Drop"},
        {&CTestHost::Fail, nullptr, core::kDispatchMethod, u"Fail"},
        {&CTestHost::Same, nullptr, core::kDispatchMethod, u"Same"},
        {&CTestHost::GetValue, &CTestHost::PutValue, core::kDispatchProperty, u"Value"},
        {&CTestHost::Spin, nullptr, core::kDispatchMethod, u"Spin"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

// A stand-in web process: its own thread, main context and script engine.
class WebSide {
public:
    WebSide(int fd, std::string token, int windows) {
        ctx_ = g_main_context_new();
        loop_ = g_main_loop_new(ctx_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(ctx_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(ctx_);
        });
        Run([&] {
            bridge_ = web::ScriptBridge::Create(fd, token);
            vm_ = jsc_virtual_machine_new();
            for (int i = 0; i < windows; ++i) {
                contexts_.push_back(jsc_context_new_with_virtual_machine(vm_));
                bridge_->InstallExternal(contexts_.back(), static_cast<uint64_t>(i + 1));
            }
        });
    }
    ~WebSide() {
        Run([&] {
            for (JSCContext* c : contexts_) {
                if (bridge_) bridge_->DropContext(c);
                g_object_unref(c);
            }
            contexts_.clear();
            if (vm_) g_object_unref(vm_);
            vm_ = nullptr;
            if (bridge_) bridge_->FlushReleases();
            bridge_.reset();
        });
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(ctx_);
    }

    // Runs f on the web thread; the GUI thread serves the bridge meanwhile.
    void Run(std::function<void()> f) {
        struct Task {
            std::function<void()> f;
            std::atomic<bool> done{false};
        } task{std::move(f)};
        g_main_context_invoke(ctx_, [](gpointer p) -> gboolean {
            auto* t = static_cast<Task*>(p);
            t->f();
            t->done = true;
            g_main_context_wakeup(nullptr);
            return G_SOURCE_REMOVE;
        }, &task);
        while (!task.done) g_main_context_iteration(nullptr, TRUE);
    }
    struct Pending {
        std::string result;
        std::atomic<bool> done{false};
    };
    // Starts evaluating script in window i without waiting for it.
    std::shared_ptr<Pending> Start(int i, std::string script) {
        auto p = std::make_shared<Pending>();
        struct Job {
            WebSide* self;
            int i;
            std::string script;
            std::shared_ptr<Pending> p;
        };
        auto* job = new Job{this, i, std::move(script), p};
        g_main_context_invoke_full(ctx_, G_PRIORITY_DEFAULT, [](gpointer d) -> gboolean {
            auto* j = static_cast<Job*>(d);
            j->p->result = j->self->EvalHere(j->i, j->script);
            j->p->done = true;
            g_main_context_wakeup(nullptr);
            return G_SOURCE_REMOVE;
        }, job, [](gpointer d) { delete static_cast<Job*>(d); });
        return p;
    }
    // Serves the bridge on the GUI thread until the evaluation has ended; its result.
    static std::string Wait(const std::shared_ptr<Pending>& p) {
        while (!p->done) g_main_context_iteration(nullptr, TRUE);
        return p->result;
    }
    // Evaluates script in window i; the result as text, or "throw: <message>".
    std::string Eval(int i, const std::string& script) { return Wait(Start(i, script)); }
    // Runs f (on the web thread) with window i's context.
    void WithContext(int i, std::function<void(JSCContext*)> f) {
        Run([&] { f(contexts_[i]); });
    }
    web::ScriptBridge* bridge() { return bridge_.get(); }
    // Drops window i's window object as a navigation would, and gives it a fresh one.
    void Renew(int i, uint64_t page) {
        Run([&] {
            bridge_->DropContext(contexts_[i]);
            g_object_unref(contexts_[i]);
            contexts_[i] = jsc_context_new_with_virtual_machine(vm_);
            bridge_->InstallExternal(contexts_[i], page);
        });
    }
    // Full collections in window i, then the releases of collected wrappers go out.
    void Collect(int i) {
        // A method function holds its wrapper until the function itself is finalised, so a
        // wrapper goes only in the collection after its functions went.
        for (int round = 0; round < 3; ++round) {
            Run([&] { jscContextGarbageCollect(contexts_[i], true); });
            Run([&] { bridge_->FlushReleases(); });
        }
    }
    size_t ExportCount() {
        size_t n = 0;
        Run([&] { n = bridge_->ExportCount(); });
        return n;
    }

private:
    std::string EvalHere(int i, const std::string& script) {
        JSCContext* c = contexts_[i];
        std::string out;
        JSCValue* v = jsc_context_evaluate(c, script.c_str(), -1);
        if (JSCException* e = jsc_context_get_exception(c)) {
            out = std::string("throw: ") + jsc_exception_get_message(e);
            jsc_context_clear_exception(c);
        } else {
            char* s = jsc_value_to_string(v);
            out = s ? s : "";
            g_free(s);
        }
        if (v) g_object_unref(v);
        return out;
    }

    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::shared_ptr<web::ScriptBridge> bridge_;
    JSCVirtualMachine* vm_ = nullptr;
    std::vector<JSCContext*> contexts_;
};

}  // namespace webtest

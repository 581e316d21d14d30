/*
 * Drives web views from a test by turning the default GLib main loop until a condition holds or
 * time runs out. RunScript and WaitForLoad start or watch asynchronous work and both block in
 * WaitUntil, so they belong on the thread that runs that loop.
 */
#include "platform/web/testdriver.h"

#include <memory>

namespace web::testdriver {

bool InitTestHost(ExternalOpener opener) {
    HostOptions o;
    o.extension_dir = VLN_WEB_TEST_EXTENSION_DIR;
    bool ok = InitHost(o);
    // Without an opener, requests to open something externally are swallowed, so a test run
    // launches nothing.
    SetExternalOpener(opener ? std::move(opener) : [](const std::string&) {});
    return ok;
}

// Each turn blocks until an event arrives; the timer is itself one, so the wait ends even when
// nothing else happens.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    bool expired = false;
    guint timer = g_timeout_add(static_cast<guint>(timeout_ms), [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has removed itself. One still waiting must go now, as it points to the
    // local `expired`.
    if (!expired) g_source_remove(timer);
    return done();
}

namespace {

struct ScriptRun {
    bool done = false;
    bool ok = false;
    std::string result;
    std::string error;
};

// Takes over the heap-held shared pointer in data and deletes it at the end.
void OnEvaluated(GObject* view, GAsyncResult* res, gpointer data) {
    std::shared_ptr<ScriptRun>* keep = static_cast<std::shared_ptr<ScriptRun>*>(data);
    ScriptRun& run = **keep;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
    if (!value) {
        run.error = error ? error->message : "failed";
        if (error) g_error_free(error);
    } else {
        char* text = nullptr;
        // A string comes back bare, without JSON quotes; undefined has no JSON form and is spelled
        // out.
        if (jsc_value_is_string(value))
            text = jsc_value_to_string(value);
        else if (jsc_value_is_undefined(value))
            text = g_strdup("undefined");
        else
            text = jsc_value_to_json(value, 0);
        run.result = text ? text : "";
        g_free(text);
        g_object_unref(value);
        run.ok = true;
    }
    run.done = true;
    delete keep;
}

}  // namespace

bool RunScript(CHTMLWindow* host, const std::string& script, std::string* result, std::string* error,
               int timeout_ms) {
    if (!host || !host->view()) {
        if (error) *error = "no such pane";
        return false;
    }
    // Shared with the callback, which may still arrive after a timeout has made this function
    // return.
    auto run = std::make_shared<ScriptRun>();
    webkit_web_view_evaluate_javascript(host->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        &OnEvaluated, new std::shared_ptr<ScriptRun>(run));
    if (!WaitUntil([&] { return run->done; }, timeout_ms)) {
        if (error) *error = "timed out";
        return false;
    }
    if (result) *result = run->result;
    if (error) *error = run->error;
    return run->ok;
}

bool RunScript(const std::string& pane, const std::string& script, std::string* result, std::string* error,
               int timeout_ms) {
    return RunScript(FindHostByName(pane), script, result, error, timeout_ms);
}

bool WaitForLoad(CHTMLWindow* host, int timeout_ms) {
    if (!host || !host->view()) return false;
    // The view is tested on every turn because it can go away while the loop runs.
    return WaitUntil([&] {
        return host->view() && host->loads_finished() >= host->navigations() &&
               !webkit_web_view_is_loading(host->view());
    }, timeout_ms);
}

bool WaitForLoad(const std::string& pane, int timeout_ms) { return WaitForLoad(FindHostByName(pane), timeout_ms); }

}  // namespace web::testdriver

// A bare engine view for tests of page scripts that run without the browser host: a WebKit view
// in a top-level window of its own, pages loaded from files, scripts evaluated for their value.
// GTK must be up (gui_env.h); GUI thread only.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vlnwindow_test {

class BareWebView {
public:
    BareWebView() = default;
    BareWebView(const BareWebView&) = delete;
    BareWebView& operator=(const BareWebView&) = delete;
    ~BareWebView() { Close(); }

    // Makes the view (with the content manager when given) that may read file:// pages from
    // file:// pages, in a shown window of that size.
    void Open(int width, int height, WebKitUserContentManager* manager = nullptr) {
        view_ = WEBKIT_WEB_VIEW(manager ? webkit_web_view_new_with_user_content_manager(manager)
                                        : webkit_web_view_new());
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    }
    // Destroys the window and its view.
    void Close() {
        if (window_) gtk_widget_destroy(window_);
        window_ = nullptr;
        view_ = nullptr;
    }

    // Loads uri; false when it has not finished within ms.
    bool Load(const std::string& uri, int ms = 30000) {
        loaded_ = false;
        webkit_web_view_load_uri(view_, uri.c_str());
        return Wait([&] { return loaded_; }, ms);
    }

    // The script's value as a string; an error or time-out fails the test.
    std::string Js(const std::string& script) {
        Answer answer;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, OnEvaluated, &answer);
        EXPECT_TRUE(Wait([&] { return answer.done; }, 20000)) << script;
        EXPECT_EQ(answer.error, "") << script;
        return answer.value;
    }

    // Serves the main context until done() answers true or ms have passed; answers done().
    static bool Wait(const std::function<bool()>& done, int ms) {
        const gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
        while (!done() && g_get_monotonic_time() < end) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        return done();
    }

    WebKitWebView* view() const { return view_; }

private:
    struct Answer {
        bool done = false;
        std::string value, error;
    };
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<BareWebView*>(self)->loaded_ = true;
    }
    static void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
            char* text = jsc_value_to_string(value);
            answer->value = text ? text : "";
            g_free(text);
            g_object_unref(value);
        } else {
            answer->error = error ? error->message : "failed";
            if (error) g_error_free(error);
        }
        answer->done = true;
    }

    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    bool loaded_ = false;
};

}  // namespace vlnwindow_test

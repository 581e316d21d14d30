// The JavaScript components of the date picker and the history edit box in the real engine,
// over stand-in models that answer as the native ones do.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/testing/scratch_env.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"

namespace {

class ControlsPageGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setupError_ = vlnwindow_test::StartGtk();
    }

    void SetUp() override {
        if (!setupError_.empty()) GTEST_SKIP() << setupError_;
        ASSERT_TRUE(env_.ok());
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 300, 200);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
        const std::string uri =
            std::string("file://") + VLN_TEST_SOURCE_DIR + "/tests/pages/controls_test.html";
        webkit_web_view_load_uri(view_, uri.c_str());
        ASSERT_TRUE(Wait([&] { return loaded_; }, 30000)) << uri;
        ASSERT_EQ(Js("typeof edit + ',' + typeof day"), "object,object");
    }
    void TearDown() override {
        if (window_) gtk_widget_destroy(window_);
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<ControlsPageGui*>(self)->loaded_ = true;
    }
    static bool Wait(const std::function<bool()>& done, int ms) {
        const gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
        while (!done() && g_get_monotonic_time() < end) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        return done();
    }

    struct Answer {
        bool done = false;
        std::string value, error;
    };
    static void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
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
    std::string Js(const std::string& script) {
        Answer answer;
        webkit_web_view_evaluate_javascript(view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, OnEvaluated, &answer);
        EXPECT_TRUE(Wait([&] { return answer.done; }, 20000)) << script;
        EXPECT_EQ(answer.error, "") << script;
        return answer.value;
    }

    static inline std::string setupError_;
    vln::testing::ScratchUserEnv env_{"vlnwindow-controls"};
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    bool loaded_ = false;
};

TEST_F(ControlsPageGui, KeyPressComesBeforeTextChangedAndArrowsGiveNone) {
    Js("typeKey('a'); typeKey('ArrowLeft'); typeKey('Enter'); typeKey('c', {ctrl: true}); "
       "typeKey('v', {ctrl: true}); 0");
    EXPECT_EQ(Js("events.join('|')"), "KeyPress:97|TextChanged:a|KeyPress:13|KeyPress:3|KeyPress:22");
    // Ctrl+C gives its control code too, but the field keeps it, and the arrows, from the
    // page; the page sees the other keys.
    EXPECT_EQ(Js("pageKeys.join('|')"), "a|Enter|v");
}

TEST_F(ControlsPageGui, HistoryGoesThroughTheModel) {
    Js("edit.Value = 'Tokyo'; edit.AddHistory(); edit.Value = ''; edit.AddHistory(); "
       "edit.AddHistoryItem('Osaka'); 0");
    EXPECT_EQ(Js("historyModel.calls.join('|')"),
              "AddHistory:Tokyo|AddHistoryItem:Tokyo|AddHistory:|AddHistoryItem:|AddHistoryItem:Osaka");
    // The drop-down offers the history, newest first.
    EXPECT_EQ(Js("Array.prototype.map.call(edit.list.options, function (o) { return o.value; }).join('|')"),
              "Osaka|Tokyo");
    // A page keeps HistoryItems across a load and puts it back.
    EXPECT_EQ(Js("var kept = edit.HistoryItems; historyModel.items = []; edit.HistoryItems = kept; "
                 "edit.list.options.length + ':' + historyModel.items.join(',')"),
              "2:Osaka,Tokyo");
    EXPECT_EQ(Js("edit.imeMode = 'disabled'; historyModel.imeMode"), "disabled");
    EXPECT_EQ(Js("events.join('|')"), "TextChanged:Tokyo|TextChanged:");
}

TEST_F(ControlsPageGui, DatePickerTextsAndRefusals) {
    EXPECT_EQ(Js("day.input.value"), "2020-01-02");
    EXPECT_EQ(Js("day.Value = '2024/2/29'; day.Value + ' ' + day.input.value"), "2024/2/29 2024-02-29");
    EXPECT_EQ(Js("var r; try { day.Value = '2024-2-29'; r = 'taken'; } catch (e) { r = e.message; } "
                 "r + ' ' + day.Value"),
              "E_INVALIDARG 2024/2/29");
    // The user picks a date: the model takes it and ValueChanged fires.
    EXPECT_EQ(Js("day.input.value = '2025-12-01'; day.input.dispatchEvent(new Event('change')); "
                 "events.join('|')"),
              "ValueChanged:2025/12/1");
    // An incomplete date in the field brings the held one back and fires nothing.
    EXPECT_EQ(Js("day.input.value = ''; day.input.dispatchEvent(new Event('change')); "
                 "day.input.value + ' ' + events.length"),
              "2025-12-01 1");
}

}  // namespace

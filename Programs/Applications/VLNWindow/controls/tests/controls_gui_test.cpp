// The JavaScript components of the date picker and the history edit box in the real engine,
// over stand-in models that answer as the native ones do.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/testing/scratch_env.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/tests/web_view.h"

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
        view_.Open(300, 200);
        const std::string uri =
            std::string("file://") + VLN_TEST_SOURCE_DIR + "/tests/pages/controls_test.html";
        ASSERT_TRUE(view_.Load(uri)) << uri;
        ASSERT_EQ(Js("typeof edit + ',' + typeof day"), "object,object");
    }
    void TearDown() override {
        view_.Close();
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    }

    std::string Js(const std::string& script) { return view_.Js(script); }

    static inline std::string setupError_;
    vln::testing::ScratchUserEnv env_{"vlnwindow-controls"};
    vlnwindow_test::BareWebView view_;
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

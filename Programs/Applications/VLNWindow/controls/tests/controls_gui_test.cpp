// The JavaScript components of the date picker and the history edit box in the real engine
// over the real host: each makes its native model through the window object's CreateControl
// and reaches it through the script bridge.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/controls/testing/ScriptControls.h"
#include "core/Item.h"
#include "core/testing/ScriptObject.h"
#include "platform/text/codepage.h"
#include "platform/web/host.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_ControlsTest.h"

namespace {

using vln::testing::MakeObject;

class ControlsPageGui : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() { StartHost("vlnwindow-controls", {{"ControlsTest", vln_pages_ControlsTest_bundle()}}); }

    void SetUp() override {
        PageHost::SetUp();
        if (HasFatalFailure()) return;
        window_ = MakeObject("Window", log_);
        vlnwindow::testing::AddCreateControl(*window_, &models_);
        external_ = core::NewItem();
        com::Variant w(window_->Dispatch());
        core::PutItemProperty(external_, u"Window", &w);
        SetExternal(external_.Get());
        CreateView(300, 200);
        if (HasFatalFailure()) return;
        Show(web::PageUrl("ControlsTest", "controls_test.html"), [&] { return Js("String(window.ready === true)") == "true"; });
        ASSERT_EQ(Js("typeof edit + ',' + typeof day"), "object,object");
        // One native model for each component: the history edit's, then the date picker's.
        ASSERT_EQ(models_.size(), 2u);
    }

    std::string Js(const std::string& script) { return Run(script); }
    // The native history model's entries, newest first.
    std::string History() {
        com::Variant items, count;
        EXPECT_EQ(models_.at(0).GetPropertyByName(u"HistoryItems", &items), S_OK);
        com::DispPtr list(com::ToDispatch(items));
        EXPECT_EQ(list.GetPropertyByName(u"Count", &count), S_OK);
        std::string out;
        for (int32_t i = 0; i < com::ToI4(count); ++i) {
            com::Variant index(i), item, text;
            EXPECT_EQ(list.Invoke1(u"Item", &index, &item), S_OK);
            EXPECT_EQ(com::DispPtr(com::ToDispatch(item)).GetPropertyByName(u"text", &text), S_OK);
            out += (out.empty() ? "" : "|") + text::Utf16ToUtf8(com::ToStr(text));
        }
        return out;
    }
    std::string Native(size_t model, const char16_t* name) {
        com::Variant v;
        if (FAILED(models_.at(model).GetPropertyByName(name, &v))) return "(fails)";
        return text::Utf16ToUtf8(com::ToStr(v));
    }

    com::Ptr<vln::testing::CScriptObject> window_;
    std::vector<com::DispPtr> models_;
    com::DispPtr external_;
};

TEST_F(ControlsPageGui, KeyPressComesBeforeTextChangedAndArrowsGiveNone) {
    Js("typeKey('a'); typeKey('ArrowLeft'); typeKey('Enter'); typeKey('c', {ctrl: true}); "
       "typeKey('v', {ctrl: true}); 0");
    EXPECT_EQ(Js("events.join('|')"), "KeyPress:97|TextChanged:a|KeyPress:13|KeyPress:3|KeyPress:22");
    // Ctrl+C gives its control code too, but the field keeps it, and the arrows, from the
    // page; the page sees the other keys.
    EXPECT_EQ(Js("pageKeys.join('|')"), "a|Enter|v");
    // The typed text is the native model's.
    EXPECT_EQ(Native(0, u"Value"), "a");
}

TEST_F(ControlsPageGui, HistoryGoesThroughTheNativeModel) {
    Js("edit.Value = '東京'; edit.AddHistory(); edit.Value = ''; edit.AddHistory(); "
       "edit.AddHistoryItem('大阪'); edit.AddHistoryItem('東京'); edit.AddHistoryItem('Osaka'); 0");
    // The model's rules: empty text changes nothing, an entry added again moves to the front.
    EXPECT_EQ(History(), "Osaka|東京|大阪");
    // The drop-down offers the history, newest first.
    EXPECT_EQ(Js("Array.prototype.map.call(edit.list.options, function (o) { return o.value; }).join('|')"),
              "Osaka|東京|大阪");
    // A page keeps HistoryItems across a load and puts it back, into a new model too.
    EXPECT_EQ(Js("var kept = edit.HistoryItems; var again = new HistoryEdit(document.body);"
                 " again.HistoryItems = kept; again.list.options.length"),
              "3");
    ASSERT_EQ(models_.size(), 3u);
    com::Variant items, count;
    ASSERT_EQ(models_[2].GetPropertyByName(u"HistoryItems", &items), S_OK);
    ASSERT_EQ(com::DispPtr(com::ToDispatch(items)).GetPropertyByName(u"Count", &count), S_OK);
    EXPECT_EQ(com::ToI4(count), 3);
    // 30 more entries: the newest 25 stay.
    Js("for (var i = 0; i < 30; ++i) edit.AddHistoryItem('e' + i); 0");
    EXPECT_EQ(Js("edit.list.options.length + ' ' + edit.list.options[0].value + ' ' + edit.list.options[24].value"),
              "25 e29 e5");
    EXPECT_EQ(Js("edit.imeMode = 'disabled'; edit.imeMode"), "disabled");
    EXPECT_EQ(Native(0, u"imeMode"), "disabled");
    EXPECT_EQ(Js("events.join('|')"), "TextChanged:東京|TextChanged:");
}

TEST_F(ControlsPageGui, DatePickerTextsAndRefusals) {
    // A new picker shows today's date, as its model holds it.
    EXPECT_EQ(Js("day.input.value === DateTimePicker_ToField(day.Value) && /^\\d{4}-\\d{2}-\\d{2}$/.test(day.input.value)"),
              "true");
    EXPECT_EQ(Js("day.Value = '2024/2/29'; day.Value + ' ' + day.input.value"), "2024/2/29 2024-02-29");
    EXPECT_EQ(Native(1, u"Value"), "2024/2/29");
    // Refusals come from the model as exceptions with its status; the date stays.
    EXPECT_EQ(Js("var r; try { day.Value = '2024-2-29'; r = 'taken'; } catch (e) { r = e.number; } "
                 "r + ' ' + day.Value"),
              std::to_string(static_cast<int32_t>(E_INVALIDARG)) + " 2024/2/29");
    EXPECT_EQ(Js("var r; try { day.Value = '2023/2/29'; r = 'taken'; } catch (e) { r = e.number; } "
                 "r + ' ' + day.Value"),
              std::to_string(static_cast<int32_t>(E_FAIL)) + " 2024/2/29");
    // The user picks a date: the model takes it and ValueChanged fires.
    EXPECT_EQ(Js("day.input.value = '2025-12-01'; day.input.dispatchEvent(new Event('change')); "
                 "events.join('|')"),
              "ValueChanged:2025/12/1");
    EXPECT_EQ(Native(1, u"Value"), "2025/12/1");
    // An incomplete date in the field brings the held one back and fires nothing.
    EXPECT_EQ(Js("day.input.value = ''; day.input.dispatchEvent(new Event('change')); "
                 "day.input.value + ' ' + events.length"),
              "2025-12-01 1");
}

TEST_F(ControlsPageGui, APageCannotMakeOtherClasses) {
    EXPECT_EQ(Js("var r; try { window.external.Window.CreateControl('clsid:91B83473-AA78-476C-8448-114202F7BB0C');"
                 " r = 'made'; } catch (e) { r = e.number; } r"),
              std::to_string(static_cast<int32_t>(E_INVALIDARG)));
    EXPECT_EQ(models_.size(), 2u);
}

}  // namespace

// The measuring object through its dual interface against a recording frame: the map's clicks
// while the page takes them, the names of clicked positions, conditions and their layers.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNMeasure/MeasureObject.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/object.h"

namespace {

using vln::testing::CallName;

// Every test gets its own object connected to its own recording frame. AcceptSinks comes before
// ConnectFrame because connecting makes the object advise on the frame.
class MeasureObject : public ::testing::Test {
protected:
    void SetUp() override {
        frame_.AcceptSinks();
        obj_ = com::Make<vlnmeasure::CVLNMeasureObject>();
        ASSERT_EQ(CallName(d(), u"ConnectFrame", {com::Variant(frame_.Dispatch())}), S_OK);
    }
    void TearDown() override { CallName(d(), u"DisconnectFrame"); }
    IDispatch* d() { return obj_->Dispatch(); }
    // Uses EXPECT because ASSERT can't return from a function that has a result; after a failed
    // call the text of whatever is in r is compared.
    std::u16string Str(const char16_t* name, std::vector<com::Variant> args) {
        com::Variant r;
        EXPECT_EQ(CallName(d(), name, args, &r), S_OK);
        return com::ToStr(r);
    }
    HRESULT Put(const char16_t* name, com::Variant v) {
        return CallName(d(), name, {v}, nullptr, DISPATCH_PROPERTYPUT);
    }
    vln::testing::RecordingFrame frame_;
    com::Ptr<vlnmeasure::CVLNMeasureObject> obj_;
};

TEST_F(MeasureObject, TakesTheMapsClicksOnlyWhileThePageWantsThem) {
    EXPECT_FALSE(frame_.Calls("Frame.Advise").empty());
    // The answer is the permission: the object returns its own name to take a click and an empty
    // string to leave it. CanAddSpot switches this, and a click meant for "Route" is refused even
    // while it is on.
    EXPECT_EQ(Str(u"OnCheckAddSpot", {com::Variant(u"Measure")}), u"");
    ASSERT_EQ(Put(u"CanAddSpot", com::Variant(true)), S_OK);
    EXPECT_EQ(Str(u"OnCheckAddSpot", {com::Variant(u"Measure")}), u"Measure");
    EXPECT_EQ(Str(u"OnCheckAddSpot", {com::Variant(u"Route")}), u"");
    // The function writes into the frame's log, so its calls can be read back with frame_.Calls.
    auto handler = vln::testing::MakeFunction("spot", frame_.log);
    // Without a handler a click is dropped.
    EXPECT_EQ(CallName(d(), u"OnAddSpot", {com::Variant(u"Measure"), com::Variant(1), com::Variant(2)}), S_OK);
    ASSERT_EQ(Put(u"OnAddSpotHandler", com::Variant(handler->Dispatch())), S_OK);
    EXPECT_EQ(CallName(d(), u"OnAddSpot", {com::Variant(u"Route"), com::Variant(1), com::Variant(2)}), S_OK);
    EXPECT_EQ(CallName(d(), u"OnAddSpot", {com::Variant(u"Measure"), com::Variant(3), com::Variant(4)}), S_OK);
    // One entry shows that the click at (1, 2) was dropped, not kept for the later handler, and
    // that the "Route" click was ignored although it returned S_OK. The handler gets the position
    // without the name.
    EXPECT_EQ(frame_.Calls("spot"), std::vector<std::string>{"spot(3,4)"});
    // The frame's own events reach the object too.
    frame_.Fire(u"OnAddSpot", {com::Variant(u"Measure"), com::Variant(5), com::Variant(6)});
    EXPECT_EQ(frame_.Calls("spot").size(), 2u);
}

TEST_F(MeasureObject, NamesPositionsThroughTheFrameOrAsUnknown) {
    std::u16string answer = u"東京駅";
    HRESULT hr = S_OK;
    // answer and hr are captured by reference, so changing them below changes what the same method
    // returns next.
    frame_.frame->SetMethod(u"GetPositionName", [&](const std::vector<com::Variant>& a, VARIANT* r) {
        EXPECT_EQ(com::ToI4(a.at(2)), 6250);
        if (r) com::Variant(std::u16string_view(answer)).Detach(r);
        return hr;
    });
    const std::vector<com::Variant> args = {com::Variant(1), com::Variant(2), com::Variant(6250)};
    EXPECT_EQ(Str(u"GetDispSpotName", args), u"東京駅");
    answer = u"";
    EXPECT_EQ(Str(u"GetDispSpotName", args), u"名称不明");
    answer = u"x";
    // The failing call still delivers "x"; the result code has to win over the text.
    hr = E_FAIL;
    EXPECT_EQ(Str(u"GetDispSpotName", args), u"名称不明");
}

TEST_F(MeasureObject, ConditionsAndLayersAndAConditionNotOurs) {
    com::Variant cond, layer;
    ASSERT_EQ(CallName(d(), u"CreateCondition", {}, &cond), S_OK);
    ASSERT_TRUE(com::ToDispatch(cond));
    ASSERT_EQ(CallName(d(), u"CreateSpot", {cond}, &layer), S_OK);
    EXPECT_TRUE(com::ToDispatch(layer));
    // A valid dispatch object that is not a measuring condition, so the refusal must come from
    // checking what kind of object it is and not from a null test.
    com::Variant other(vln::testing::MakeObject()->Dispatch());
    EXPECT_EQ(CallName(d(), u"CreateSpot", {other}, &layer), E_INVALIDARG);
    com::Variant url;
    ASSERT_EQ(CallName(d(), u"GetURL", {}, &url), S_OK);
    EXPECT_EQ(com::ToStr(url), u"res://app/VLNMeasure/Measure.html");
}

}  // namespace

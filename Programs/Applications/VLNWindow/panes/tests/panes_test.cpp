// The panes' page calls without a browser: the page functions are native function objects in
// the panes' items, so every answer of the call, the queue and the plug-in pane's flags show.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/panes/HTMLPane.h"
#include "Programs/Applications/VLNWindow/panes/tests/test_objects.h"
#include "Programs/Applications/VLNWindow/tests/support/ScriptFunction.h"
#include "platform/text/codepage.h"

namespace {

using vlnwindow_test::CRecordingFunction;
using panes_test::Put;

// Stands in for the loaded pages: one external item holds an item per pane under the pane's name,
// and all three panes find their page functions through it. A test plays the page by putting
// recording functions into those items and by calling PageLoaded or PageUnloading itself.
class PanesCalls : public ::testing::Test {
protected:
    void SetUp() override {
        external_ = core::NewItem();
        for (const char16_t* name : {vlnwindow::kMenuPaneName, vlnwindow::kPluginPaneName, vlnwindow::kStatusPaneName}) {
            com::DispPtr item = core::NewItem();
            Put(external_, name, com::Variant(item.Get()));
            // The map keeps the same item that external_ holds, so a function put there later is
            // found by the panes. The literal names in the tests must equal these constants, since
            // operator[] gives an empty pointer for an unknown name.
            items_[name] = item;
        }
        menu_.SetExternal(external_);
        plugin_.SetExternal(external_);
        status_.SetExternal(external_);
    }
    com::Ptr<CRecordingFunction> Register(const char16_t* pane, const char16_t* name) {
        auto fn = com::Make<CRecordingFunction>();
        Put(items_[pane], name, com::Variant(static_cast<IDispatch*>(fn.Get())));
        return fn;
    }
    // The values live only until this call returns, so a queued call can't point into them.
    HRESULT Call(vlnwindow::IShellPane& pane, const char16_t* name, std::vector<com::Variant> args) {
        return pane.CallPage(name, args.data(), static_cast<int>(args.size()), nullptr);
    }

    com::DispPtr external_;
    std::map<std::u16string, com::DispPtr> items_;
    vlnwindow::CMenuWindow menu_;
    vlnwindow::CPluginWindow plugin_;
    vlnwindow::CStatusWindow status_;
};

TEST_F(PanesCalls, CallPageFunctionAnswers) {
    auto fn = Register(u"MenuWindow", u"OnStartPlugin");
    // A null property counts as a handler the page removed and answers S_OK without a call,
    // whereas a name never assigned answers E_POINTER.
    Put(items_[u"MenuWindow"], u"Removed", com::Variant::Null());
    Put(items_[u"MenuWindow"], u"NotAFunction", com::Variant(int32_t{5}));
    Put(external_, u"Broken", com::Variant(int32_t{1}));
    auto failing = Register(u"MenuWindow", u"Failing");
    // The function's own error code doesn't pass through: E_ACCESSDENIED comes back as E_FAIL in
    // the table below.
    failing->answer = E_ACCESSDENIED;

    com::Variant args[2] = {com::Variant(u"Search"), com::Variant(int32_t{7})};
    com::Variant result;
    EXPECT_EQ(vlnwindow::CallPageFunction(external_, u"MenuWindow", u"OnStartPlugin", args, 2, &result), S_OK);
    EXPECT_EQ(fn->calls, std::vector<std::string>{"Search,7"});
    EXPECT_EQ(com::ToI4(result), 1);

    struct {
        const char16_t* pane;
        const char16_t* function;
        HRESULT expected;
    } cases[] = {
        {u"MenuWindow", u"NeverAssigned", E_POINTER},
        {u"MenuWindow", u"Removed", S_OK},
        {u"MenuWindow", u"NotAFunction", E_FAIL},
        {u"MenuWindow", u"Failing", E_FAIL},
        {u"Broken", u"OnStartPlugin", E_FAIL},
        {u"NoSuchPane", u"OnStartPlugin", E_FAIL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlnwindow::CallPageFunction(external_, c.pane, c.function, args, 2, nullptr), c.expected)
            << text::Utf16ToUtf8(c.function);
    }
    EXPECT_EQ(vlnwindow::CallPageFunction(nullptr, u"MenuWindow", u"OnStartPlugin", args, 2, nullptr), E_FAIL);
    // Still the one call from the top: the Broken and NoSuchPane rows name the same function but
    // fail before reaching it. The failing function did run once, so its E_FAIL stems from its
    // answer.
    EXPECT_EQ(fn->calls.size(), 1u);
    EXPECT_EQ(failing->calls.size(), 1u);
}

TEST_F(PanesCalls, EarlyCallsWaitForTheLoadInArrivalOrder) {
    {
        // The arguments are copies: the caller's values go before the delivery.
        std::u16string name = u"Search";
        EXPECT_EQ(Call(menu_, u"OnStartPlugin", {com::Variant(std::u16string_view(name))}), S_OK);
        name = u"changed";
    }
    EXPECT_EQ(Call(menu_, u"OnStartPlugin", {com::Variant(u"Route")}), S_OK);
    EXPECT_EQ(Call(menu_, u"OnNormalize", {}), S_OK);
    EXPECT_EQ(menu_.QueuedCallCount(), 3u);

    auto fn = Register(u"MenuWindow", u"OnStartPlugin");
    // The load report empties the queue of three: Search and Route reach the function in the order
    // they were made, and OnNormalize finds no function.
    menu_.PageLoaded();
    EXPECT_EQ(fn->calls, (std::vector<std::string>{"Search", "Route"}));
    // The call nobody registered is gone with the delivery.
    EXPECT_EQ(menu_.QueuedCallCount(), 0u);
    // Registering the function afterwards doesn't bring the dropped call back, so the second load
    // report delivers nothing.
    auto normalize = Register(u"MenuWindow", u"OnNormalize");
    menu_.PageLoaded();
    EXPECT_TRUE(normalize->calls.empty());

    // Registered now: called at once.
    EXPECT_EQ(Call(menu_, u"OnStartPlugin", {com::Variant(u"Bookmark")}), S_OK);
    EXPECT_EQ(fn->calls.back(), "Bookmark");
    // A handler the page took away is neither called nor queued.
    Put(items_[u"MenuWindow"], u"OnStartPlugin", com::Variant::Null());
    EXPECT_EQ(Call(menu_, u"OnStartPlugin", {com::Variant(u"Print")}), S_OK);
    EXPECT_EQ(menu_.QueuedCallCount(), 0u);
    EXPECT_EQ(fn->calls.size(), 3u);
}

TEST_F(PanesCalls, CallsQueuedDuringADeliveryWaitForTheNextOne) {
    EXPECT_EQ(Call(menu_, u"OnStartProcess", {}), S_OK);
    auto fn = Register(u"MenuWindow", u"OnStartProcess");
    // Runs while OnStartProcess is being delivered. OnStopProcess has no function yet, so the call
    // joins the queue; the running delivery must leave it there rather than drop it as
    // unregistered, which the count of 1 shows.
    fn->during = [&] { Call(menu_, u"OnStopProcess", {}); };
    menu_.PageLoaded();
    EXPECT_EQ(fn->calls.size(), 1u);
    EXPECT_EQ(menu_.QueuedCallCount(), 1u);
    auto stop = Register(u"MenuWindow", u"OnStopProcess");
    menu_.PageLoaded();
    EXPECT_EQ(stop->calls.size(), 1u);
}

TEST_F(PanesCalls, PluginPaneForwardsOnlyWhileItsPageIsLoaded) {
    // Before the load: dropped, not queued.
    EXPECT_EQ(Call(plugin_, u"OnChangedLandName", {com::Variant(u"Tokyo")}), S_OK);
    EXPECT_EQ(plugin_.QueuedCallCount(), 0u);
    plugin_.PageLoaded();
    EXPECT_TRUE(plugin_.pageLoaded());
    // Loaded but not yet registered: queued until the next load report, then dropped at unload.
    EXPECT_EQ(Call(plugin_, u"OnChangedLandName", {com::Variant(u"Osaka")}), S_OK);
    EXPECT_EQ(plugin_.QueuedCallCount(), 1u);
    plugin_.PageUnloading();
    EXPECT_FALSE(plugin_.pageLoaded());
    EXPECT_EQ(plugin_.QueuedCallCount(), 0u);

    auto fn = Register(u"PluginWindow", u"OnChangedLandName");
    // The function exists, but the unload cleared the loaded flag, so Nagoya is dropped and the
    // following load report has nothing to deliver.
    EXPECT_EQ(Call(plugin_, u"OnChangedLandName", {com::Variant(u"Nagoya")}), S_OK);
    plugin_.PageLoaded();
    EXPECT_TRUE(fn->calls.empty());
    EXPECT_EQ(Call(plugin_, u"OnChangedLandName", {com::Variant(u"Kobe")}), S_OK);
    EXPECT_EQ(fn->calls, std::vector<std::string>{"Kobe"});
    fn->answer = E_FAIL;
    // A call whose function exists but fails isn't queued for another try.
    EXPECT_EQ(Call(plugin_, u"OnChangedLandName", {com::Variant(u"Kyoto")}), E_FAIL);
    EXPECT_EQ(plugin_.QueuedCallCount(), 0u);
}

TEST_F(PanesCalls, StatusPaneTurnsPositionsAndScalesIntoTexts) {
    // Queued as given, turned into texts at the delivery.
    EXPECT_EQ(Call(status_, u"OnChangedRealScale", {com::Variant(int32_t{25000})}), S_OK);
    auto position = Register(u"StatusWindow", u"OnChangedPosition");
    auto scale = Register(u"StatusWindow", u"OnChangedRealScale");
    auto magnify = Register(u"StatusWindow", u"OnChangedMagnify");
    status_.PageLoaded();
    EXPECT_EQ(scale->calls, std::vector<std::string>{"1/25,000"});

    // 139 degrees 45' 30" and 35 degrees 40' 12.5".
    const int32_t lon = 139 * 921600 + 45 * 15360 + 30 * 256;
    const int32_t lat = 35 * 921600 + 40 * 15360 + 12 * 256 + 128;
    EXPECT_EQ(Call(status_, u"OnChangedPosition", {com::Variant(lon), com::Variant(lat), com::Variant(u"Station")}),
              S_OK);
    EXPECT_EQ(position->calls, std::vector<std::string>{"E139.45.30.0,N35.40.12.5,Station"});
    // 781 needs no separator, 1600000 takes two. The list still starts with the scale delivered
    // from the queue.
    for (int32_t s : {781, 6400000, 1600000}) Call(status_, u"OnChangedRealScale", {com::Variant(s)});
    EXPECT_EQ(scale->calls, (std::vector<std::string>{"1/25,000", "1/781", "1/6,400,000", "1/1,600,000"}));
    EXPECT_EQ(Call(status_, u"OnChangedMagnify", {com::Variant(int32_t{2})}), S_OK);
    EXPECT_EQ(magnify->calls, std::vector<std::string>{"2"});
}

}  // namespace

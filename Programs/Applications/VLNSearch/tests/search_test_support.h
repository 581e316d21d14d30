// Test support of the search module: a frame that records what the search object asks of it,
// script callbacks and arrays on the shared scripted objects, and item readers.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace searchtest {

// A script array of the values (vln::testing::MakeArray), of texts.
com::Ptr<vln::testing::CScriptObject> MakeStringArray(const std::vector<std::u16string>& values);

// The recording frame with what the search object asks of it: StartProcess, StopProcess,
// Advise (the cookie 7), UnAdvise and NetConnect.Key. Records in order, by name alone:
// "StartProcess", "StopProcess", "Advise", "UnAdvise" and what the callbacks made by Callback
// write.
class TestFrame {
public:
    TestFrame();
    IDispatch* Dispatch() const { return recording_.Dispatch(); }
    void SetKey(std::u16string key);
    // A script function that appends "<name>" or "<name>:<status>" to the log; then runs then.
    com::Ptr<vln::testing::CScriptObject> Callback(const std::string& name, std::function<void()> then = nullptr);

    std::vector<std::string> log;
    int starts = 0;
    int stops = 0;
    int depth = 0;  // StartProcess minus StopProcess; never below 0 in a sound run
    bool underflow = false;

private:
    vln::testing::RecordingFrame recording_;
    com::Ptr<vln::testing::CScriptObject> netConnect_;
};

// Reads an item's property by name (VT_EMPTY when it cannot be read).
com::Variant Prop(IDispatch* item, const char16_t* name);
// Count and items of a container.
LONG Count(core::CContainer* list);
com::DispPtr At(core::CContainer* list, LONG index);
// The names and values of an item in its property order, as "name=value" texts.
std::vector<std::string> Properties(IDispatch* item);
std::string Utf8(std::u16string_view s);

}  // namespace searchtest

/*
 * Builds a scripted frame whose members are ready to be asked for as soon as it is constructed,
 * and reads back what was asked. The frame and its main window write to one log, so the order of
 * calls across both is kept, and Calls and Called search that log. After AcceptSinks, Advise
 * stores a sink under a new cookie, Fire calls the stored sinks, and UnAdvise removes one.
 */
#include "core/testing/RecordingFrame.h"

#include "core/Dispatch.h"
#include "core/Item.h"

namespace vln::testing {

// log is declared first and so is already set when MakeObject takes it here.
RecordingFrame::RecordingFrame()
    : profile(com::Make<core::CProfile>()),
      global(core::NewItem()),
      home(core::NewItem()),
      mainWindow(MakeObject("MainWindow", log)),
      frame(MakeObject("Frame", log)) {
    // Setting a property from C++ writes nothing to the log, so a test starts with an empty one.
    frame->SetProperty(u"Profile", com::Variant(profile->Dispatch()));
    frame->SetProperty(u"Global", com::Variant(global.Get()));
    frame->SetProperty(u"Home", com::Variant(home.Get()));
    frame->SetProperty(u"MainWindow", com::Variant(mainWindow->Dispatch()));
    frame->SetMethod(u"CreateItem", [](const std::vector<com::Variant>&, VARIANT* result) {
        com::DispPtr item = core::NewItem();
        return core::SetResultDispatch(result, item.Get());
    });
    for (const char16_t* name :
         {u"StartPlugin", u"StopPlugin", u"SetPosition", u"SetRealScale", u"SetActiveSpot"})
        frame->SetMethod(name);
    // The answer is read at call time, so a test may change mainWindowAnswer later. The handler
    // keeps this, so the RecordingFrame must stay at its address while the object is in use.
    mainWindow->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>&, VARIANT* result) {
        return core::SetResultI4(result, mainWindowAnswer);
    });
}

std::vector<std::string> RecordingFrame::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : *log)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

// The line must include the parentheses and arguments, as in "Frame.StopPlugin(3)".
bool RecordingFrame::Called(const std::string& line) const {
    for (const std::string& entry : *log)
        if (entry == line) return true;
    return false;
}

void RecordingFrame::AcceptSinks() {
    using Args = std::vector<com::Variant>;
    frame->SetMethod(u"Advise", [this](const Args& args, VARIANT*) {
        if (args.size() < 2) return DISP_E_BADPARAMCOUNT;
        const VARIANT& ref = args[1];
        if (ref.vt != (VT_BYREF | VT_UI4) || !ref.pulVal) return E_INVALIDARG;
        // Noted before the sink is converted, so an Advise refused for its sink is listed, but one
        // refused for its reference is not.
        sinkArgTypes.push_back(args[0].vt);
        com::DispPtr sink = com::ToDispatch(args[0]);
        if (!sink) return E_INVALIDARG;
        const uint32_t cookie = nextCookie++;
        sinks.emplace(cookie, std::move(sink));
        *ref.pulVal = cookie;
        return S_OK;
    });
    frame->SetMethod(u"UnAdvise", [this](const Args& args, VARIANT*) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        sinkArgTypes.push_back(args[0].vt);
        auto it = sinks.find(com::ToUI4(args[0]));
        if (it == sinks.end()) return E_FAIL;
        com::DispPtr sink = std::move(it->second);  // released after the entry is gone
        sinks.erase(it);
        return S_OK;
    });
}

HRESULT RecordingFrame::Fire(const char16_t* name, std::vector<com::Variant> args) {
    // rgvarg holds the last argument first.
    std::vector<com::Variant> reversed(args.rbegin(), args.rend());
    // With no sinks the answer is S_OK.
    HRESULT last = S_OK;
    // The copy also holds a reference to each sink, so one removed during the event stays alive
    // and is still called. The map's order makes it go by rising cookie.
    const std::map<uint32_t, com::DispPtr> copy = sinks;
    for (const auto& entry : copy)
        last = entry.second.InvokeN(name, reversed.data(), static_cast<int>(reversed.size()));
    return last;
}

}  // namespace vln::testing

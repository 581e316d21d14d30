/*
 * Gives tests a scripted frame whose methods log their calls, plus readers that turn items and
 * containers into plain values. The frame's methods and the callbacks write to one log, so a test
 * can compare the order of both. The lambdas capture this, so a TestFrame must stay where it was
 * built while they can still be called.
 */
#include "Programs/Applications/VLNSearch/tests/search_test_support.h"

#include "platform/text/codepage.h"

namespace searchtest {

com::Ptr<vln::testing::CScriptObject> MakeStringArray(const std::vector<std::u16string>& values) {
    std::vector<com::Variant> v;
    for (const auto& s : values) v.emplace_back(std::u16string_view{s});
    return vln::testing::MakeArray(v);
}

// recording_ is declared before netConnect_, so its log exists when this initialiser passes it on.
TestFrame::TestFrame() : netConnect_(vln::testing::MakeObject("NetConnect", recording_.log)) {
    using Args = std::vector<com::Variant>;
    vln::testing::CScriptObject& frame = *recording_.frame;
    frame.SetMethod(u"StartProcess", [this](const Args&, VARIANT*) {
        log.push_back("StartProcess");
        ++starts;
        ++depth;
        return S_OK;
    });
    frame.SetMethod(u"StopProcess", [this](const Args&, VARIANT*) {
        log.push_back("StopProcess");
        ++stops;
        // The flag stays set: start, stop, stop takes depth to 1, 0, -1, and a later start cannot
        // hide it.
        if (--depth < 0) underflow = true;
        return S_OK;
    });
    frame.SetMethod(u"Advise", [this](const Args& args, VARIANT*) {
        log.push_back("Advise");
        // With any other argument shape the call is still logged and succeeds, but no cookie is
        // written.
        if (args.size() == 2 && args[1].vt == (VT_BYREF | VT_UI4))
            *static_cast<uint32_t*>(args[1].byref) = 7;
        return S_OK;
    });
    frame.SetMethod(u"UnAdvise", [this](const Args&, VARIANT*) {
        log.push_back("UnAdvise");
        return S_OK;
    });
    frame.SetProperty(u"NetConnect", com::Variant(netConnect_->Dispatch()));
    SetKey(u"velora-demo");
}

void TestFrame::SetKey(std::u16string key) {
    netConnect_->SetProperty(u"Key", com::Variant(std::u16string_view{key}));
}

com::Ptr<vln::testing::CScriptObject> TestFrame::Callback(const std::string& name, std::function<void()> then) {
    return vln::testing::MakeFunction(name, recording_.log, [this, name, then](const std::vector<com::Variant>& args, VARIANT*) {
        std::string entry = name;
        if (!args.empty()) {
            entry += ":" + std::to_string(com::ToI4(args[0]));
            if (args[0].vt != VT_I4) entry += "(not VT_I4)";
        }
        // Logged before then runs, so what then causes comes later in the log.
        log.push_back(entry);
        if (then) then();
        return S_OK;
    });
}

com::Variant Prop(IDispatch* item, const char16_t* name) {
    com::Variant v;
    if (!item) return v;
    com::DispPtr(item).GetPropertyByName(name, &v);
    return v;
}

LONG Count(core::CContainer* list) {
    // -1 tells a null list from an empty one.
    LONG n = -1;
    if (list) list->GetCount(&n);
    return n;
}

com::DispPtr At(core::CContainer* list, LONG index) {
    IDispatch* p = nullptr;
    if (!list || FAILED(list->GetItem(index, &p))) return {};
    com::DispPtr out(p);
    p->Release();
    return out;
}

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

std::vector<std::string> Properties(IDispatch* item) {
    std::vector<std::string> out;
    for (LONG i = 0;; ++i) {
        com::Variant name, value;
        if (FAILED(core::GetItemPropertyAt(item, i, &name, &value))) break;
        std::string text;
        if (value.vt == VT_I4) {
            text = std::to_string(value.lVal);
        } else {
            // Quotes keep types apart: the number 5 reads n=5, the text "5" reads n='5'.
            text = "'" + Utf8(com::ToStr(value)) + "'";
        }
        out.push_back(Utf8(com::ToStr(name)) + "=" + text);
    }
    return out;
}

}  // namespace searchtest

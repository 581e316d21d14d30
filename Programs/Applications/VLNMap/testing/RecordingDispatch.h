// The recorder of every map test: a dispatch object that answers any name, records every call
// with its arguments (in script order) and runs a handler when one is set for the name. It is
// the map's and the views' event sinks and the scripted map of the plug-in tests; in front of the
// shared recording frame (MakeFrame) it is the frame the map and its plug-ins are connected to.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/testing/RecordingFrame.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnmap::testing {

class CRecordingDispatch : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    struct Call {
        std::u16string name;
        WORD flags;
        std::vector<com::Variant> args;  // script order
    };
    using Handler = std::function<HRESULT(DISPPARAMS*, VARIANT*)>;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        const std::u16string n(names[0]);
        for (size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == n) {
                ids[0] = static_cast<DISPID>(100 + i);
                return S_OK;
            }
        }
        names_.push_back(n);
        ids[0] = static_cast<DISPID>(100 + names_.size() - 1);
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
        const size_t i = static_cast<size_t>(id - 100);
        if (i >= names_.size()) return DISP_E_MEMBERNOTFOUND;
        Call c{names_[i], flags, {}};
        for (UINT k = 0; p && k < p->cArgs; ++k) {
            const VARIANT& v = p->rgvarg[p->cArgs - 1 - k];
            // References are recorded by the value they point at.
            if (v.vt == (VT_BYREF | VT_I4) || v.vt == (VT_BYREF | VT_UI4))
                c.args.emplace_back(static_cast<int32_t>(*v.plVal));
            else
                c.args.emplace_back(v);
        }
        calls.push_back(std::move(c));
        auto h = handlers.find(names_[i]);
        if (h != handlers.end()) return h->second(p, result);
        if (shared) return Forward(names_[i], flags, p, result);
        return S_OK;
    }

    std::vector<Call> CallsOf(std::u16string_view name) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> out;
        for (const Call& c : calls) out.push_back(c.name);
        return out;
    }

    std::vector<Call> calls;
    std::map<std::u16string, Handler, std::less<>> handlers;
    // The shared recording frame behind a frame made by MakeFrame: the names it answers and the
    // recorder has no handler for go on to it (Profile, Global, MainWindow, StartPlugin ...).
    std::shared_ptr<vln::testing::RecordingFrame> shared;

protected:
    CRecordingDispatch() = default;
    virtual ~CRecordingDispatch() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT Forward(const std::u16string& name, WORD flags, DISPPARAMS* p, VARIANT* result) {
        IDispatch* behind = shared->Dispatch();
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR n = const_cast<LPOLESTR>(name.c_str());
        if (FAILED(behind->GetIDsOfNames(IID_NULL, &n, 1, 0, &id))) return S_OK;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        return behind->Invoke(id, IID_NULL, 0, flags, p ? p : &none, result, nullptr, nullptr);
    }

    std::vector<std::u16string> names_;
};

inline com::Ptr<CRecordingDispatch> MakeRecorder() { return com::Make<CRecordingDispatch>(); }

// A frame: a recorder in front of a new shared recording frame.
inline com::Ptr<CRecordingDispatch> MakeFrame() {
    com::Ptr<CRecordingDispatch> frame = MakeRecorder();
    frame->shared = std::make_shared<vln::testing::RecordingFrame>();
    return frame;
}

}  // namespace vlnmap::testing

// Small dispatch objects for the tests: one that records every call and answers from a script,
// and a plain IUnknown without IDispatch.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace comtest {

// Answers the current reference count of an object (one AddRef and one Release).
inline ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

struct RecordedCall {
    DISPID id;
    WORD flags;
    std::vector<com::Variant> args;  // rgvarg as it came, element 0 first
    std::vector<DISPID> named;
    bool hadResult;
};

class CRecorder : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()

    explicit CRecorder(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    virtual ~CRecorder() {
        if (destroyed_) *destroyed_ = true;
    }

    HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        ++nameLookups;
        if (count != 1 || !names || !names[0]) return E_INVALIDARG;
        auto it = this->names.find(names[0]);
        if (it == this->names.end()) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = it->second;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        RecordedCall call{id, flags, {}, {}, result != nullptr};
        if (dp) {
            for (UINT i = 0; i < dp->cArgs; ++i) call.args.emplace_back(dp->rgvarg[i]);
            for (UINT i = 0; i < dp->cNamedArgs; ++i)
                call.named.push_back(dp->rgdispidNamedArgs[i]);
        }
        calls.push_back(call);
        if (!answer) return S_OK;
        return answer(calls.back(), result);
    }

    std::map<std::u16string, DISPID> names;
    std::vector<RecordedCall> calls;
    int nameLookups = 0;
    // Decides the outcome of each call; null answers S_OK without a value.
    std::function<HRESULT(const RecordedCall&, VARIANT*)> answer;

private:
    bool* destroyed_;
};

// An object that offers IUnknown only.
class CPlainUnknown : public IUnknown {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
        if (iid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};

// An answer that puts a copy of value into the result.
inline std::function<HRESULT(const RecordedCall&, VARIANT*)> AnswerValue(com::Variant value) {
    return [value](const RecordedCall&, VARIANT* result) -> HRESULT {
        if (!result) return E_POINTER;
        return VariantCopy(result, &value);
    };
}

}  // namespace comtest

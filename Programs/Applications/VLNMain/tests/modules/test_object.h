// The base of the test modules' plain name-table objects: IDispatch only, and the row kinds
// M (method) and P (property) for their tables.
#pragma once

#include "core/Dispatch.h"

namespace vlnmain_test {

template <class T>
class CTestObject : public core::IDispatchNoTIImpl<T> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return this->AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

protected:
    static constexpr int32_t M = core::kDispatchMethod;
    static constexpr int32_t P = core::kDispatchProperty;
};

}  // namespace vlnmain_test

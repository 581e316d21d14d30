// Reference-counted object base. An implementation class derives from its interfaces, declares
// COM_DECLARE_IUNKNOWN() and answers InternalQueryInterface; Object<T> supplies the counting.
//
//   class CThing : public IDispatch, public IFoo {
//   public:
//       COM_DECLARE_IUNKNOWN()
//       HRESULT InternalQueryInterface(REFIID iid, void** ppv);  // no AddRef
//   };
//   CThing* p; com::Object<CThing>::Create(&p);   // count 0: the caller takes the first reference
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

// Re-declares the three IUnknown operations once for a class with several interface bases, so
// calls through the class are not ambiguous; Object<T> implements them.
#define COM_DECLARE_IUNKNOWN()                                          \
    HRESULT QueryInterface(REFIID riid, void** ppv) override = 0;       \
    ULONG AddRef() override = 0;                                        \
    ULONG Release() override = 0;

namespace com {

// The lock count of the deliverable: raised while any of its objects exists or a class factory
// is locked, so the module is not unloaded under them. Each module has its own count.
void ModuleLock();
void ModuleUnlock();
long ModuleLockCount();

// Reference counts of objects that stay on their thread.
struct SingleThreaded {
    using Counter = ULONG;
    static ULONG Increment(Counter& c) { return ++c; }
    static ULONG Decrement(Counter& c) { return --c; }
    static ULONG Read(const Counter& c) { return c; }
};

// Reference counts of objects handed to another thread.
struct MultiThreaded {
    using Counter = std::atomic<ULONG>;
    static ULONG Increment(Counter& c) { return c.fetch_add(1, std::memory_order_relaxed) + 1; }
    static ULONG Decrement(Counter& c) { return c.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    static ULONG Read(const Counter& c) { return c.load(); }
};

template <class T, class ThreadModel = SingleThreaded>
class Object final : public T {
public:
    template <class... A>
    explicit Object(A&&... a) : T(std::forward<A>(a)...) {
        ModuleLock();
    }
    ~Object() { ModuleUnlock(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        HRESULT hr = T::InternalQueryInterface(riid, ppv);
        if (SUCCEEDED(hr) && *ppv) {
            AddRef();
            return hr;
        }
        *ppv = nullptr;
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ThreadModel::Increment(refs_); }
    ULONG Release() override {
        ULONG n = ThreadModel::Decrement(refs_);
        if (n == 0) delete this;
        return n;
    }

    // Allocates the object with a count of 0; E_OUTOFMEMORY when allocation fails.
    template <class... A>
    static HRESULT Create(T** out, A&&... a) {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Object(std::forward<A>(a)...);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    typename ThreadModel::Counter refs_{0};
};

// Makes an object and answers it with one reference held by the answer (null when out of memory).
template <class T, class ThreadModel = SingleThreaded, class... A>
Ptr<T> Make(A&&... a) {
    T* p = nullptr;
    if (FAILED(Object<T, ThreadModel>::Create(&p, std::forward<A>(a)...))) return {};
    return Ptr<T>(p);
}

// Answers an interface of an object: a helper for InternalQueryInterface bodies.
template <class I, class T>
inline bool AnswerInterface(T* self, REFIID riid, void** ppv) {
    if (riid == IidOf<I>) {
        *ppv = static_cast<I*>(self);
        return true;
    }
    return false;
}

}  // namespace com

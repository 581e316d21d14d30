// A stream over one growable memory block: the body of an HTTP answer, the buffers of the
// cooperation connection.
#pragma once

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace core {

// Answers IUnknown and IStream only. Created with a reference count of 0 (the caller takes the
// first reference); each live stream holds a lock on the module.
//
// Read copies from the position up to the size. Write grows the block to exactly
// position + count bytes when it reaches past the end (bytes between the old end and a
// position beyond it read as 0). Seek takes the low 32 bits of the offset from the start
// (origin 0), the position (1) or the end (2); another origin leaves the position. Positions
// and sizes are 32-bit; a write that would end beyond 4 GiB is refused.
class CMemoryStream : public IStream {
public:
    CMemoryStream() = default;
    ~CMemoryStream();
    CMemoryStream(const CMemoryStream&) = delete;
    CMemoryStream& operator=(const CMemoryStream&) = delete;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // ISequentialStream
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    // IStream
    HRESULT Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
    HRESULT SetSize(ULONGLONG libNewSize) override;  // E_NOTIMPL
    HRESULT GetSize(ULONGLONG* pcbSize) override;

private:
    BYTE* block_ = nullptr;
    ULONG size_ = 0;
    ULONG position_ = 0;
};

// A new empty stream with a reference count of 0 (E_OUTOFMEMORY when it cannot be made).
HRESULT CreateMemoryStream(CMemoryStream** ppStream);

}  // namespace core

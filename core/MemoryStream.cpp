/*
 * Keeps a byte sequence in one heap block and serves it through a single position that Read, Write
 * and Seek share. The position may stand beyond the size: Read then gives 0 bytes with S_OK, and
 * the next Write fills the gap. Write is the one method that allocates; the destructor frees, so
 * the block has to come from malloc or realloc.
 */
#include "core/MemoryStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace core {

CMemoryStream::~CMemoryStream() { std::free(block_); }

HRESULT CMemoryStream::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IStream) {
        *ppv = static_cast<IStream*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    ULONG n = 0;
    // The test comes first because the subtraction is unsigned: with size 10 and position 12 it
    // would wrap to a huge count.
    if (position_ < size_) n = std::min<ULONG>(cb, size_ - position_);
    if (n > 0 && !pv) return E_POINTER;
    if (n > 0) std::memcpy(pv, block_ + position_, n);
    position_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
}

HRESULT CMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (cb > 0 && !pv) return E_POINTER;
    if (!block_) {
        // An empty block; the byte allocated keeps it apart from "no block".
        block_ = static_cast<BYTE*>(std::malloc(1));
        if (!block_) return E_FAIL;
    }
    // Summed in 64 bits so that the limit check sees the true end; in 32 bits 0xFFFFFFFF + 1 would
    // come out as 0.
    const ULONGLONG end = static_cast<ULONGLONG>(position_) + cb;
    if (end > 0xFFFFFFFFull) return E_OUTOFMEMORY;
    if (end > size_) {
        BYTE* grown = static_cast<BYTE*>(std::realloc(block_, static_cast<size_t>(end)));
        // realloc leaves the old block valid when it fails, so block, size and position still
        // agree.
        if (!grown) return E_OUTOFMEMORY;
        block_ = grown;
        // Bytes skipped by a seek beyond the end read as 0.
        if (position_ > size_) std::memset(block_ + size_, 0, position_ - size_);
        size_ = static_cast<ULONG>(end);
    }
    if (cb > 0) std::memcpy(block_ + position_, pv, cb);
    position_ = static_cast<ULONG>(end);
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT CMemoryStream::Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) {
    const ULONG offset = static_cast<ULONG>(static_cast<ULONGLONG>(dlibMove) & 0xFFFFFFFFull);
    switch (dwOrigin) {
        case STREAM_SEEK_SET:
            position_ = offset;
            break;
        case STREAM_SEEK_CUR:
            // Unsigned wrap makes negative moves work: -4 becomes 0xFFFFFFFC, and 10 plus that is
            // 6.
            position_ += offset;
            break;
        case STREAM_SEEK_END:
            position_ = size_ + offset;
            break;
        default:
            break;
    }
    if (plibNewPosition) *plibNewPosition = position_;
    return S_OK;
}

HRESULT CMemoryStream::SetSize(ULONGLONG) { return E_NOTIMPL; }

HRESULT CMemoryStream::GetSize(ULONGLONG* pcbSize) {
    if (!pcbSize) return E_POINTER;
    *pcbSize = size_;
    return S_OK;
}

HRESULT CreateMemoryStream(CMemoryStream** ppStream) {
    return com::Object<CMemoryStream>::Create(ppStream);
}

}  // namespace core

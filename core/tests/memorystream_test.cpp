/*
 * Checks an in-memory IStream through its own calls, from its references to its reads, seeks,
 * growth and refusals. NewStream makes a stream and fills it with one Write, SizeOf and PositionOf
 * ask it about its state, and ReadAll returns its whole content. Reading, writing and seeking
 * share one position, and ReadAll moves it, so the tests seek again before a step that depends on
 * it.
 */
#include "core/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::CMemoryStream;

// Given content, the position is left behind its last byte, so a test that wants to read it must
// seek back first. Empty content makes no Write call at all.
com::Ptr<CMemoryStream> NewStream(const std::string& content = "") {
    CMemoryStream* p = nullptr;
    EXPECT_EQ(core::CreateMemoryStream(&p), S_OK);
    com::Ptr<CMemoryStream> s(p);
    if (!content.empty()) {
        ULONG written = 0;
        EXPECT_EQ(s->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
        EXPECT_EQ(written, content.size());
    }
    return s;
}

ULONGLONG SizeOf(CMemoryStream* s) {
    ULONGLONG size = 0;
    EXPECT_EQ(s->GetSize(&size), S_OK);
    return size;
}

ULONGLONG PositionOf(CMemoryStream* s) {
    ULONGLONG pos = 0;
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
    return pos;
}

// Rewinds, then asks for 8 bytes more than the size. The call still succeeds and its count trims
// the result, so a stream that gave more than its size would show up as a longer string. The
// position is left at the end of the stream.
std::string ReadAll(CMemoryStream* s) {
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    std::string out(static_cast<size_t>(SizeOf(s)) + 8, '?');
    ULONG read = 0;
    EXPECT_EQ(s->Read(out.data(), static_cast<ULONG>(out.size()), &read), S_OK);
    out.resize(read);
    return out;
}

TEST(MemoryStreamTest, AnswersIUnknownAndIStreamOnlyAndHoldsTheModule) {
    const long locksBefore = com::ModuleLockCount();
    CMemoryStream* raw = nullptr;
    ASSERT_EQ(core::CreateMemoryStream(&raw), S_OK);
    EXPECT_EQ(com::ModuleLockCount(), locksBefore + 1);
    EXPECT_EQ(raw->AddRef(), 1u);  // made with a count of 0

    for (const IID* iid : {&IID_IUnknown, &IID_IStream}) {
        void* p = nullptr;
        EXPECT_EQ(raw->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<IStream*>(raw));
        // A successful query added a reference, which is given back here so that the last Release
        // below reaches 0.
        static_cast<IUnknown*>(p)->Release();
    }
    for (const IID* iid : {&IID_ISequentialStream, &IID_IDispatch, &IID_IClassFactory}) {
        // Starts as a non-null value, to show that a refused query clears it.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(raw->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(com::ModuleLockCount(), locksBefore);
}

TEST(MemoryStreamTest, ReadCopiesUpToTheEnd) {
    com::Ptr<CMemoryStream> s = NewStream("hello");
    struct Case {
        LONGLONG seek;
        ULONG count;
        std::string expected;
    };
    // Reading stops at the end without an error: from 3 with a count of 10 there are 2 bytes,
    // "lo", and the position becomes 5. From 10, past the end, nothing is read and the position
    // stays at 10.
    const std::vector<Case> cases = {
        {0, 5, "hello"}, {0, 2, "he"}, {3, 10, "lo"}, {5, 4, ""}, {10, 4, ""}, {0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seek);
        ASSERT_EQ(s->Seek(c.seek, STREAM_SEEK_SET, nullptr), S_OK);
        char buffer[16] = {};
        ULONG read = 99;
        EXPECT_EQ(s->Read(buffer, c.count, &read), S_OK);
        EXPECT_EQ(std::string(buffer, read), c.expected);
        EXPECT_EQ(PositionOf(s), static_cast<ULONGLONG>(c.seek) + c.expected.size());
    }
    // The count is optional; a missing buffer is refused only when bytes would be copied.
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    char one = 0;
    EXPECT_EQ(s->Read(&one, 1, nullptr), S_OK);
    EXPECT_EQ(one, 'h');
    EXPECT_EQ(s->Read(nullptr, 2, nullptr), E_POINTER);
    EXPECT_EQ(PositionOf(s), 1u);
}

// The high half of an offset is dropped: 0x100000002 from the start lands on 2, and -0x100000000,
// whose low half is 0, moves by nothing. Going past the end is allowed, as 10 + 2 = 12 shows.
TEST(MemoryStreamTest, SeekTakesTheLow32BitsFromEachOrigin) {
    com::Ptr<CMemoryStream> s = NewStream("0123456789");
    struct Case {
        LONGLONG offset;
        DWORD origin;
        ULONGLONG expected;
    };
    // Each step starts where the previous one left the position.
    const std::vector<Case> steps = {
        {4, STREAM_SEEK_SET, 4},
        {3, STREAM_SEEK_CUR, 7},
        {-2, STREAM_SEEK_CUR, 5},
        {0, STREAM_SEEK_END, 10},
        {-3, STREAM_SEEK_END, 7},
        {2, STREAM_SEEK_END, 12},
        {1, 3, 12},  // unknown origin: the position stays
        {0x100000002LL, STREAM_SEEK_SET, 2},
        {-0x100000000LL, STREAM_SEEK_CUR, 2},
    };
    for (const Case& c : steps) {
        SCOPED_TRACE(c.offset);
        ULONGLONG pos = 0xDEAD;
        EXPECT_EQ(s->Seek(c.offset, c.origin, &pos), S_OK);
        EXPECT_EQ(pos, c.expected);
    }
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(PositionOf(s), 0u);
}

TEST(MemoryStreamTest, WriteGrowsToExactlyWhatItReaches) {
    com::Ptr<CMemoryStream> s = NewStream();
    EXPECT_EQ(SizeOf(s), 0u);
    EXPECT_EQ(ReadAll(s), "");

    s->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    ASSERT_EQ(s->Write("abcd", 4, &written), S_OK);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(SizeOf(s), 4u);

    // Overwriting inside keeps the size.
    s->Seek(1, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(s->Write("XY", 2, nullptr), S_OK);
    EXPECT_EQ(SizeOf(s), 4u);
    EXPECT_EQ(PositionOf(s), 3u);
    EXPECT_EQ(ReadAll(s), "aXYd");

    // Past the end: the stream grows to position + count.
    s->Seek(3, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(s->Write("123", 3, nullptr), S_OK);
    EXPECT_EQ(SizeOf(s), 6u);
    EXPECT_EQ(ReadAll(s), "aXY123");

    // A seek to 10 reads nothing; a write there grows the stream to 10 + count, the gap zero.
    com::Ptr<CMemoryStream> t = NewStream("wxyz");
    t->Seek(10, STREAM_SEEK_SET, nullptr);
    char buffer[4] = {};
    ULONG read = 99;
    EXPECT_EQ(t->Read(buffer, sizeof(buffer), &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(PositionOf(t), 10u);
    ASSERT_EQ(t->Write("ab", 2, &written), S_OK);
    EXPECT_EQ(SizeOf(t), 12u);
    // The length is given because the zero bytes would end a plain literal early: 4 old bytes, 6
    // of gap and 2 new ones.
    EXPECT_EQ(ReadAll(t), std::string("wxyz\0\0\0\0\0\0ab", 12));
}

TEST(MemoryStreamTest, RefusesWhatItCannotHold) {
    com::Ptr<CMemoryStream> s = NewStream("abc");
    // A write that would end beyond the 32-bit range changes nothing.
    s->Seek(-16, STREAM_SEEK_END, nullptr);  // 0xFFFFFFF3
    EXPECT_EQ(PositionOf(s), 0xFFFFFFF3u);
    // 0xFFFFFFF3 + 20 is 0x100000007, which needs more than 32 bits, so size and position must
    // both stay as they were.
    EXPECT_EQ(s->Write("0123456789abcdefghij", 20, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(SizeOf(s), 3u);
    EXPECT_EQ(PositionOf(s), 0xFFFFFFF3u);

    EXPECT_EQ(s->Write(nullptr, 1, nullptr), E_POINTER);
    EXPECT_EQ(s->SetSize(100), E_NOTIMPL);
    EXPECT_EQ(s->GetSize(nullptr), E_POINTER);
    EXPECT_EQ(ReadAll(s), "abc");
}

}  // namespace

/*
 * Checks the counted strings, the VARIANT functions, the com::Variant wrapper and the text form of
 * GUIDs, mostly by following who owns what after each step. For objects it compares RefCount
 * before and after, which shows a reference taken, moved or released. For strings it compares
 * pointers: equal text at another address means a copy, the same address means a move. Strings
 * allocated with the raw functions have to be freed by the test or handed to a wrapper, while
 * com::Bstr and com::Variant free their own. Many tests reuse one variable from step to step, so
 * the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"
#include "platform/com/tests/fake_dispatch.h"

namespace {

using com::Variant;
using comtest::CRecorder;
using comtest::RefCount;

// The length comes from the string's own count, so embedded NULs stay in the view. A null string
// has length 0 and gives an empty view.
std::u16string_view View(BSTR b) { return std::u16string_view(b ? b : u"", SysStringLen(b)); }

// ---------------------------------------------------------------------------------------------
// Counted strings
// ---------------------------------------------------------------------------------------------
TEST(ComBstr, AllocationKeepsLengthAndTerminator) {
    // Three code units of two bytes each: length 3, byte length 6. The terminator at index 3 is in
    // neither count.
    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], u'\0');
    EXPECT_EQ(View(s), u"abc");
    SysFreeString(s);

    // The explicit length is needed here: a copy that looked for the terminator would stop after
    // the first letter.
    static const char16_t kWithNul[] = u"a\0b";
    s = SysAllocStringLen(kWithNul, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(View(s), std::u16string_view(kWithNul, 3));
    EXPECT_EQ(s[3], u'\0');
    SysFreeString(s);

    // Without a source the string still gets the full length asked for, four code units, all
    // expected to be zero.
    s = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(View(s), std::u16string_view(u"\0\0\0\0", 4));
    SysFreeString(s);

    // Three bytes hold only one whole two-byte unit, so the two lengths differ: 3 bytes, 3 / 2 = 1
    // unit. Comparing 4 bytes takes in the terminator after the odd last byte.
    s = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringByteLen(s), 3u);
    EXPECT_EQ(SysStringLen(s), 1u);
    EXPECT_EQ(std::memcmp(s, "abc", 4), 0) << "bytes kept and NUL-terminated";
    SysFreeString(s);
}

TEST(ComBstr, NullIsTheEmptyString) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    // An empty source gives a real allocation of length 0, unlike a null source, which gives null.
    // Both forms compare as equal, so callers may use either for an empty string.
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(VarBstrCmp(nullptr, empty, 0, 0), VARCMP_EQ);
    SysFreeString(empty);
    EXPECT_TRUE(com::Bstr().Empty());
    EXPECT_EQ(com::Bstr().View(), u"");
}

TEST(ComBstr, ReAllocReplacesTheString) {
    BSTR s = SysAllocString(u"old");
    // The old string is freed and the new pointer stored through &s, so a saved copy of the old
    // pointer is no longer valid.
    ASSERT_TRUE(SysReAllocString(&s, u"newer"));
    EXPECT_EQ(View(s), u"newer");
    // A null source leaves s null, so the test has nothing to free at its end.
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(ComBstr, CompareLooksAtEveryCodeUnit) {
    // The first two strings differ only after the embedded NUL, so a comparison that stopped there
    // would find all three equal. The third is the first one cut to two units and sorts before it.
    com::Bstr a(std::u16string_view(u"a\0b", 3));
    com::Bstr b(std::u16string_view(u"a\0c", 3));
    com::Bstr prefix(std::u16string_view(u"a\0", 2));
    EXPECT_EQ(VarBstrCmp(a, b, 0, 0), VARCMP_LT);
    EXPECT_EQ(VarBstrCmp(b, a, 0, 0), VARCMP_GT);
    EXPECT_EQ(VarBstrCmp(prefix, a, 0, 0), VARCMP_LT);
    EXPECT_EQ(VarBstrCmp(a, a, 0, 0), VARCMP_EQ);
}

TEST(ComBstr, WrapperCopiesAndMoves) {
    com::Bstr a(std::u16string_view(u"x\0y", 3));
    com::Bstr copy(a);
    EXPECT_NE(copy.Get(), a.Get());
    EXPECT_EQ(copy.View(), a.View());
    EXPECT_EQ(copy.Length(), 3u);
    // Remembered before the move: finding the same address in the new wrapper proves the buffer
    // changed hands and was not copied.
    BSTR raw = a.Get();
    com::Bstr moved(std::move(a));
    EXPECT_EQ(moved.Get(), raw);
    EXPECT_EQ(a.Get(), nullptr);
    copy = moved;
    EXPECT_EQ(copy.View(), std::u16string_view(u"x\0y", 3));
    // Detach gives up the buffer without freeing it and Adopt takes it over without copying, so
    // one wrapper at a time is responsible for freeing it.
    BSTR detached = moved.Detach();
    EXPECT_EQ(moved.Get(), nullptr);
    com::Bstr adopted = com::Bstr::Adopt(detached);
    EXPECT_EQ(adopted.Get(), detached);
}

// ---------------------------------------------------------------------------------------------
// VariantCopy, VariantClear, VariantCopyInd
// ---------------------------------------------------------------------------------------------
class ComValues : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and calls this first, so no reference count
    // carries over from another test.
    void SetUp() override {
        obj_ = com::Make<CRecorder>();
        disp_ = obj_.Get();
    }
    com::Ptr<CRecorder> obj_;
    // Borrowed from obj_ without a reference of its own, so it is valid only while obj_ holds the
    // object.
    IDispatch* disp_ = nullptr;
};

TEST_F(ComValues, CopyDuplicatesStringsAndCountsReferences) {
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocStringLen(u"p\0q", 3);
    VARIANT dest;
    VariantInit(&dest);
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_NE(dest.bstrVal, src.bstrVal);
    EXPECT_EQ(View(dest.bstrVal), std::u16string_view(u"p\0q", 3));

    // Copying over a value frees what it held: the string above is replaced by the object.
    VARIANT obj;
    VariantInit(&obj);
    obj.vt = VT_DISPATCH;
    obj.pdispVal = disp_;
    // This reference belongs to the variant obj, and VariantClear releases it below. The baseline
    // is taken after it, which is why the count ends at refs - 1 once obj is cleared.
    disp_->AddRef();
    ULONG refs = RefCount(disp_);
    ASSERT_EQ(VariantCopy(&dest, &obj), S_OK);
    EXPECT_EQ(dest.pdispVal, disp_);
    EXPECT_EQ(RefCount(disp_), refs + 1);

    // And a string copied over the object releases it.
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    EXPECT_EQ(RefCount(disp_), refs);

    EXPECT_EQ(VariantClear(&obj), S_OK);
    EXPECT_EQ(obj.vt, VT_EMPTY);
    EXPECT_EQ(RefCount(disp_), refs - 1);
    VariantClear(&dest);
    VariantClear(&src);
    EXPECT_EQ(src.vt, VT_EMPTY);
}

TEST_F(ComValues, CopyRefusesUnknownTypesAndKeepsTheDestination) {
    Variant dest(u"kept");
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x48;
    // The type has to be checked before the destination is cleared, or the text in dest would be
    // lost on a refusal.
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    bad.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.StrView(), u"kept");
    // Source and destination are the same here: clearing the destination first would free the
    // string before it could be copied.
    EXPECT_EQ(VariantCopy(&dest, &dest), S_OK);
    EXPECT_EQ(dest.StrView(), u"kept");
}

TEST_F(ComValues, ClearLeavesReferencedValuesAlone) {
    BSTR text = SysAllocString(u"mine");
    // The variant holds the address of the local variable, not the string. Copying it duplicates
    // that address, and clearing either variant only resets its type, so the string is freed once,
    // by the test.
    Variant ref = Variant::ByRef(VT_BSTR, &text);
    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_BYREF | VT_BSTR);
    EXPECT_EQ(copy.pbstrVal, &text);
    EXPECT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(ref.vt, VT_EMPTY);
    copy.Clear();
    EXPECT_EQ(View(text), u"mine");
    SysFreeString(text);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST_F(ComValues, CopyIndResolvesOneLevel) {
    // Reused for every case below, so each successful copy also replaces the value left by the one
    // before.
    Variant out;
    int32_t i4 = -5;
    Variant r = Variant::ByRef(VT_I4, &i4);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, -5);

    double r8 = 1.25;
    r = Variant::ByRef(VT_R8, &r8);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 1.25);

    float r4 = 0.5f;
    r = Variant::ByRef(VT_R4, &r4);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.fltVal, 0.5f);

    VARIANT_BOOL b = VARIANT_TRUE;
    r = Variant::ByRef(VT_BOOL, &b);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.vt, VT_BOOL);
    EXPECT_EQ(out.boolVal, VARIANT_TRUE);

    BYTE ui1 = 200;
    r = Variant::ByRef(VT_UI1, &ui1);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.bVal, 200);

    // Needs more than 32 bits, so a copy through a narrower field would change the value.
    int64_t i8 = -(1ll << 40);
    r = Variant::ByRef(VT_I8, &i8);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.llVal, -(1ll << 40));

    BSTR text = SysAllocString(u"by reference");
    r = Variant::ByRef(VT_BSTR, &text);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_NE(out.bstrVal, text);
    EXPECT_EQ(out.StrView(), u"by reference");

    IDispatch* held = disp_;
    // The baseline is taken before the copy. The result then holds one more reference, until the
    // next copy puts a string in its place and the count returns to refs.
    ULONG refs = RefCount(disp_);
    r = Variant::ByRef(VT_DISPATCH, &held);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(out.vt, VT_DISPATCH);
    EXPECT_EQ(out.pdispVal, disp_);
    EXPECT_EQ(RefCount(disp_), refs + 1);

    Variant inner(u"inside");
    // The result takes the type of the inner variant, not VT_VARIANT, and gets its own copy of the
    // string.
    r = Variant::ByRef(VT_VARIANT, &inner);
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_EQ(RefCount(disp_), refs);
    EXPECT_EQ(out.StrView(), u"inside");
    EXPECT_NE(out.bstrVal, inner.bstrVal);

    // In place, the reference becomes the value; the referenced string stays with its owner.
    Variant self = Variant::ByRef(VT_BSTR, &text);
    // The referenced string has to be duplicated before the variant is overwritten, since the
    // variant holds the only address leading to it here.
    ASSERT_EQ(VariantCopyInd(&self, &self), S_OK);
    EXPECT_EQ(self.StrView(), u"by reference");
    EXPECT_NE(self.bstrVal, text);
    SysFreeString(text);

    // Not by reference: a plain copy.
    Variant plain(int32_t{8});
    ASSERT_EQ(VariantCopyInd(&out, &plain), S_OK);
    EXPECT_EQ(out.lVal, 8);

    // Two levels and null references are refused, and the destination is kept.
    Variant nested = Variant::ByRef(VT_I4, &i4);
    // From outer the number is two steps away, through nested and then i4, and only one step is
    // followed.
    Variant outer = Variant::ByRef(VT_VARIANT, &nested);
    EXPECT_EQ(VariantCopyInd(&out, &outer), E_INVALIDARG);
    Variant dangling = Variant::ByRef(VT_I4, nullptr);
    EXPECT_EQ(VariantCopyInd(&out, &dangling), E_INVALIDARG);
    // Still the 8 from the plain copy, after both refusals.
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 8);
}

// ---------------------------------------------------------------------------------------------
// com::Variant
// ---------------------------------------------------------------------------------------------
TEST_F(ComValues, VariantCopiesDeeplyAndMovesWithoutCopying) {
    Variant text(u"hello");
    Variant copy(text);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(copy.StrView(), u"hello");

    // Each live variant holding the object adds one to this baseline: obj makes it +1, objCopy +2,
    // and overwriting objCopy with text brings it back to +1.
    ULONG refs = RefCount(disp_);
    Variant obj(disp_);
    EXPECT_EQ(RefCount(disp_), refs + 1);
    Variant objCopy(obj);
    EXPECT_EQ(RefCount(disp_), refs + 2);

    // Assigning a copy over an object releases it.
    objCopy = text;
    EXPECT_EQ(RefCount(disp_), refs + 1);
    EXPECT_EQ(objCopy.StrView(), u"hello");
    EXPECT_NE(objCopy.bstrVal, text.bstrVal);

    // Moves hand the reference over.
    Variant moved(std::move(obj));
    // The source has to end up empty, or its destructor would release the reference that the new
    // variant now holds.
    EXPECT_TRUE(obj.IsEmpty());
    EXPECT_EQ(moved.pdispVal, disp_);
    EXPECT_EQ(RefCount(disp_), refs + 1);
    BSTR raw = text.bstrVal;
    // Assigning by move releases the object held so far and takes over the string's pointer, so
    // the address stays the same.
    moved = std::move(text);
    EXPECT_EQ(RefCount(disp_), refs);
    EXPECT_EQ(moved.bstrVal, raw);
    EXPECT_TRUE(text.IsEmpty());

    // Both assignments below go from the variant to itself. Freeing the old value first would
    // destroy the string being assigned.
    Variant& alias = moved;
    moved = alias;
    EXPECT_EQ(moved.bstrVal, raw);
    moved = std::move(alias);
    EXPECT_EQ(moved.bstrVal, raw);
}

TEST_F(ComValues, VariantDetachAndAttachMoveTheValue) {
    ULONG refs = RefCount(disp_);
    Variant obj(disp_);
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(u"replaced");
    // The destination holds a string that the detached value replaces. The object's reference
    // moves into raw without AddRef or Release, so the count stays at refs + 1.
    ASSERT_EQ(obj.Detach(&raw), S_OK);
    EXPECT_TRUE(obj.IsEmpty());
    EXPECT_EQ(raw.vt, VT_DISPATCH);
    EXPECT_EQ(RefCount(disp_), refs + 1);
    Variant back(u"old");
    // The reference moves again and raw is left empty, so raw needs no VariantClear and the one
    // Clear below gives up the last extra reference.
    back.Attach(&raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(back.pdispVal, disp_);
    back.Clear();
    EXPECT_EQ(RefCount(disp_), refs);
}

// The 32-bit integer constructor must not treat the memory it is built in as a value to free.
TEST(ComVariant, IntegerConstructorStartsFromNothing) {
    alignas(Variant) unsigned char storage[sizeof(Variant)];
    VARIANT stale;
    std::memset(&stale, 0, sizeof stale);
    stale.vt = VT_BSTR;
    // Not the address of any string: a constructor that cleared its memory first would hand this
    // pointer to SysFreeString.
    stale.bstrVal = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x10));
    std::memcpy(storage, &stale, sizeof stale);
    auto* v = new (storage) Variant(int32_t{5});
    EXPECT_EQ(v->vt, VT_I4);
    EXPECT_EQ(v->lVal, 5);
    // An object built by placement new is not destroyed automatically, and its memory is on the
    // stack, so only the destructor is called.
    v->~Variant();
}

TEST(ComVariant, TypedConstructors) {
    struct Row {
        Variant v;
        VARTYPE vt;
    };
    // The exact argument types choose the constructor. A string literal could also convert to bool
    // as a pointer, so its row shows that the string constructor wins.
    Row rows[] = {
        {Variant(int32_t{-3}), VT_I4},
        {Variant(int16_t{-3}), VT_I2},
        {Variant(uint32_t{3}), VT_UI4},
        {Variant(1.5), VT_R8},
        {Variant(true), VT_BOOL},
        {Variant(u"t"), VT_BSTR},
        {Variant(std::u16string_view(u"t")), VT_BSTR},
        {Variant::Null(), VT_NULL},
        {Variant::Missing(), VT_ERROR},
    };
    for (const Row& r : rows) EXPECT_EQ(r.v.vt, r.vt);
    EXPECT_EQ(rows[0].v.lVal, -3);
    EXPECT_EQ(rows[1].v.iVal, -3);
    // VARIANT_TRUE is -1, so a true stored as 1 would fail here.
    EXPECT_EQ(rows[4].v.boolVal, VARIANT_TRUE);
    EXPECT_EQ(Variant::Missing().scode, DISP_E_PARAMNOTFOUND);
}

TEST(ComVariant, ChangeTypeInPlaceAndFromAnother) {
    Variant v(u"41.5");
    // Rounded, not truncated: 41.5 becomes 42, where cutting off the fraction would give 41.
    ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);
    Variant text(u"7");
    // With a second argument the value is read from there and only the result lands in v, so text
    // keeps its string.
    ASSERT_EQ(v.ChangeType(VT_UI1, &text), S_OK);
    EXPECT_EQ(v.bVal, 7);
    EXPECT_EQ(text.StrView(), u"7");
    Variant null = Variant::Null();
    // A failed conversion leaves v as it was, with the type from the step before.
    EXPECT_EQ(v.ChangeType(VT_I4, &null), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(v.vt, VT_UI1);
}

// ---------------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------------
TEST(ComGuid, RoundTripsThroughText) {
    for (const GUID& g :
         {IID_IDispatch, IID_IDispatchMemberKind, IID_ISequentialStream, IID_NULL}) {
        // 32 hex digits, 4 dashes and 2 braces make 38 characters, and the terminator makes 39.
        char text[39];
        GuidToString(g, text);
        EXPECT_EQ(std::strlen(text), 38u);
        GUID back{};
        ASSERT_TRUE(GuidFromString(text, &back)) << text;
        EXPECT_EQ(back, g) << text;
    }
    char text[39];
    GuidToString(IID_IDispatchMemberKind, text);
    // Pins the exact form, upper case with braces, which a round trip alone would not show.
    EXPECT_STREQ(text, "{6F1D2A37-5C0B-4B8E-9A41-2D7E13C58802}");
}

TEST(ComGuid, AcceptsLowerCaseWithoutBraces) {
    GUID g{};
    ASSERT_TRUE(GuidFromString("6f1d2a37-5c0b-4b8e-9a41-2d7e13c58802", &g));
    EXPECT_EQ(g, IID_IDispatchMemberKind);
}

TEST(ComGuid, RejectsMalformedText) {
    const char* bad[] = {
        "",
        "{}",
        "{6F1D2A37-5C0B-4B8E-9A41-2D7E13C5880}",    // short last group
        "{6F1D2A37-5C0B-4B8E-9A41-2D7E13C588022}",  // long last group
        "{6F1D2A37-5C0B-4B8E-9A412D7E13C58802}",    // missing dash
        "{6F1D2A37-5C0B-4B8E-9A41-2D7E13C5880G}",   // not hex
        "{6F1D2A37-5C0B-4B8E-9A41-2D7E13C58802",    // no closing brace
        "6F1D2A37-5C0B-4B8E-9A41-2D7E13C58802}",    // no opening brace
        "{6F1D2A37-5C0B-4B8E-9A41-2D7E13C58802} ",  // trailing text
        "{6F1D2A37 5C0B-4B8E-9A41-2D7E13C58802}",
    };
    // A known value other than zero, so that anything written to the output before the parser
    // gives up would show.
    const GUID kUntouched = IID_IDispatch;
    for (const char* text : bad) {
        GUID g = kUntouched;
        EXPECT_FALSE(GuidFromString(text, &g)) << text;
        EXPECT_EQ(g, kUntouched) << text;
    }
    GUID g{};
    EXPECT_FALSE(GuidFromString(nullptr, &g));
    // The text is well formed, so only the null output can cause the refusal.
    EXPECT_FALSE(GuidFromString("{6F1D2A37-5C0B-4B8E-9A41-2D7E13C58802}", nullptr));
}

}  // namespace

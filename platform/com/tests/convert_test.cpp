/*
 * Checks VariantChangeType with a table of conversions, then with by-reference sources, with
 * objects, and through the com::To... shorthands. A table row describes its source and its
 * expected result as plain Val records; Build turns them into real variants, the parameterized
 * test converts into a separate destination and then in place, and Same compares the outcome, with
 * Describe wording a mismatch. The object tests share a fixture whose recorder answers
 * default-member reads with what the test stored in `answer` and logs the calls, so the answer has
 * to be set before converting. Reference counts read before and after a conversion show leaked or
 * lost references.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"
#include "platform/com/tests/fake_dispatch.h"

namespace {

using com::Variant;
using comtest::AnswerValue;
using comtest::CPlainUnknown;
using comtest::CRecorder;
using comtest::RefCount;

// A value written in a table: the type and one field that matters for it.
struct Val {
    VARTYPE vt = VT_EMPTY;
    // Also carries VT_BOOL as -1 or 0, VT_ERROR codes and the raw 64-bit integer of a VT_CY.
    int64_t i = 0;
    // Kept apart from i so that VT_UI8 values above the int64_t maximum, such as
    // 18446744073709551615, fit unchanged.
    uint64_t u = 0;
    // VT_R4 uses this field too and is narrowed to float in Build, so R4(0.1) and R4(0.1f) give
    // the same variant.
    double d = 0;
    // Points at a literal and owns nothing, so the static table holds no BSTRs. Null stands for a
    // null BSTR, which is distinct from a pointer to an empty literal.
    const char16_t* s = nullptr;
    size_t slen = 0;  // length of s (s may hold NULs)
};

Val Empty() { return {VT_EMPTY}; }
Val Null() { return {VT_NULL}; }
// These helpers fill Val by position. Reordering its fields would still compile in places but put
// values in the wrong field.
Val Signed(VARTYPE vt, int64_t v) { return {vt, v}; }
Val I1(int64_t v) { return Signed(VT_I1, v); }
Val I2(int64_t v) { return Signed(VT_I2, v); }
Val I4(int64_t v) { return Signed(VT_I4, v); }
Val I8(int64_t v) { return Signed(VT_I8, v); }
Val Int(int64_t v) { return Signed(VT_INT, v); }
// The 0 fills i so that v lands in u.
Val Unsigned(VARTYPE vt, uint64_t v) { return {vt, 0, v}; }
Val UI1(uint64_t v) { return Unsigned(VT_UI1, v); }
Val UI2(uint64_t v) { return Unsigned(VT_UI2, v); }
Val UI4(uint64_t v) { return Unsigned(VT_UI4, v); }
Val UI8(uint64_t v) { return Unsigned(VT_UI8, v); }
Val UInt(uint64_t v) { return Unsigned(VT_UINT, v); }
Val R4(double v) { return {VT_R4, 0, 0, v}; }
Val R8(double v) { return {VT_R8, 0, 0, v}; }
Val Date(double v) { return {VT_DATE, 0, 0, v}; }
// COM's VARIANT_TRUE is -1, all bits set, not 1. That is why the table expects TRUE to give -1 as
// VT_I4 and 255 as VT_UI1.
Val Bool(bool v) { return {VT_BOOL, v ? -1 : 0}; }
Val Err(SCODE v) { return {VT_ERROR, v}; }
Val Cy(int64_t v) { return {VT_CY, v}; }
// Sets a type tag without a payload, for type numbers that Build has no case for.
Val Raw(VARTYPE vt) { return {vt}; }
// Takes the length from the array type, so embedded NULs count and the terminator does not:
// u"a\0b" has N = 4 and gets slen 3.
template <size_t N>
Val Str(const char16_t (&s)[N]) {
    return {VT_BSTR, 0, 0, 0, s, N - 1};
}
// Leaves s null, so Build produces a VT_BSTR whose pointer is null. The table expects it to fail
// as a number in the same way as an empty string.
Val NullStr() { return {VT_BSTR}; }

// Makes a fresh variant on each call, with its own BSTR where there is text. The tests rely on
// this: they build the same Val again to compare with a copy that the conversion had no access to.
// Types without a case, such as VT_EMPTY and the made-up ones, get the tag alone.
Variant Build(const Val& v) {
    Variant r;
    r.vt = v.vt;
    switch (v.vt) {
        case VT_I1:
            r.cVal = static_cast<char>(v.i);
            break;
        case VT_I2:
            r.iVal = static_cast<SHORT>(v.i);
            break;
        case VT_I4:
            r.lVal = static_cast<LONG>(v.i);
            break;
        case VT_INT:
            r.intVal = static_cast<INT>(v.i);
            break;
        // A currency is a 64-bit integer scaled by 10,000 and overlaps llVal in the union, so
        // Cy(10000) is the amount 1.
        case VT_I8:
        case VT_CY:
            r.llVal = v.i;
            break;
        case VT_UI1:
            r.bVal = static_cast<BYTE>(v.u);
            break;
        case VT_UI2:
            r.uiVal = static_cast<USHORT>(v.u);
            break;
        case VT_UI4:
            r.ulVal = static_cast<ULONG>(v.u);
            break;
        case VT_UINT:
            r.uintVal = static_cast<UINT>(v.u);
            break;
        case VT_UI8:
            r.ullVal = v.u;
            break;
        case VT_R4:
            r.fltVal = static_cast<float>(v.d);
            break;
        case VT_R8:
            r.dblVal = v.d;
            break;
        case VT_DATE:
            r.date = v.d;
            break;
        case VT_BOOL:
            r.boolVal = static_cast<VARIANT_BOOL>(v.i);
            break;
        case VT_ERROR:
            r.scode = static_cast<SCODE>(v.i);
            break;
        case VT_BSTR:
            // The length form copies embedded NULs, where SysAllocString would stop at the first.
            // An empty literal still allocates a string of length 0; a null s stays null.
            r.bstrVal = v.s ? SysAllocStringLen(v.s, static_cast<UINT>(v.slen)) : nullptr;
            break;
        default:
            break;
    }
    return r;
}

// Words a value for the failure message; no comparison depends on this text. Characters from 128
// up become '?' because the output is a narrow string. SysStringLen answers 0 for a null BSTR, so
// the loop does not dereference one and the value prints as "".
std::string Describe(const VARIANT& v) {
    std::string out = "vt=" + std::to_string(v.vt) + " ";
    switch (v.vt) {
        case VT_BSTR: {
            out += "\"";
            for (UINT k = 0; k < SysStringLen(v.bstrVal); ++k)
                out += v.bstrVal[k] < 128 ? static_cast<char>(v.bstrVal[k]) : '?';
            return out + "\"";
        }
        case VT_R4:
            return out + std::to_string(v.fltVal);
        // A DATE is a double in the same union storage, so dblVal reads both.
        case VT_R8:
        case VT_DATE:
            return out + std::to_string(v.dblVal);
        default:
            return out + std::to_string(v.llVal);
    }
}

::testing::AssertionResult Same(const VARIANT& got, const VARIANT& want) {
    // The tags have to match before the payloads are looked at. After that the type selects how
    // many bytes are compared, so leftovers in the rest of the union cannot cause a mismatch.
    bool same = got.vt == want.vt;
    if (same) {
        switch (want.vt) {
            case VT_EMPTY:
            case VT_NULL:
                break;
            // Signed and unsigned types of one width can share a comparison, because the tags are
            // already known to be equal and equal bits then mean equal values.
            case VT_I1:
            case VT_UI1:
                same = got.bVal == want.bVal;
                break;
            case VT_I2:
            case VT_UI2:
            // A boolean is compared as a full 16-bit number, so TRUE has to be exactly -1; a 1
            // would be reported as different.
            case VT_BOOL:
                same = got.iVal == want.iVal;
                break;
            case VT_I4:
            case VT_UI4:
            case VT_INT:
            case VT_UINT:
            case VT_ERROR:
                same = got.lVal == want.lVal;
                break;
            case VT_I8:
            case VT_UI8:
            case VT_CY:
                same = got.llVal == want.llVal;
                break;
            case VT_R4:
                same = got.fltVal == want.fltVal;
                break;
            case VT_R8:
            case VT_DATE:
                // NaN is unequal even to itself, so two NaNs are matched explicitly; the check
                // that R8NaNToI4 left its source alone needs this. The sign is compared because
                // -0.0 == 0.0 holds, and the TextNegativeZeroToR8 row has to tell the two apart.
                same = (std::isnan(got.dblVal) && std::isnan(want.dblVal)) ||
                       (got.dblVal == want.dblVal &&
                        std::signbit(got.dblVal) == std::signbit(want.dblVal));
                break;
            case VT_BSTR:
                // Compares contents, since two separately built variants hold different pointers
                // for the same text.
                same = VarBstrCmp(got.bstrVal, want.bstrVal, 0, 0) == VARCMP_EQ;
                break;
            // Takes in the tags that have no case above, such as 0x48 and VT_VARIANT in the last
            // table group, by comparing the whole 64-bit payload.
            default:
                same = got.llVal == want.llVal;
                break;
        }
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(got) << ", want " << Describe(want);
}

// One conversion: src is converted to vt under flags and has to answer hr. want counts on success
// alone. Failing rows leave it as {}, because the destination then has to keep what it held
// before.
struct Case {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    Val src;
    VARTYPE vt;
    HRESULT hr;
    Val want;
    // Last and defaulted, so that rows without special flags can leave it out.
    USHORT flags = 0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// Taken from numeric_limits because C++ has no negative literals: -9223372036854775808 would
// negate a number that does not fit int64_t.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
// Expected where the value has no reading in the target type: NULL as a number, text such as
// "12abc" or "1,000", or a plain value as an object.
constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
// Expected where the value is understood but does not fit. The range applies after rounding:
// "32767.5" rounds to 32768 and overflows VT_I2, while "-0.4" rounds to 0 and is accepted for
// VT_UI4. NaN and infinity also count as overflow for VT_I4.
constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
// Expected where a type itself is not supported: by-reference, array and VT_VARIANT targets, the
// number 0x48 on either side, and VT_CY paired with VT_I4. VT_CY still converts to itself and to
// VT_EMPTY.
constexpr HRESULT kBadType = DISP_E_BADVARTYPE;

// Rounding to integers is half to even: 2.5 gives 2, 3.5 gives 4, and text just above a half goes
// up. Hex text is a bit pattern of the target's width, so "&HFFFF" is -1 as VT_I2 but 65535 as
// VT_I4. TRUE likewise keeps its bits and becomes 0xFFFFFFFF as VT_UI4, whereas an I4 of -1
// overflows there. Doubles print with at most 15 significant digits and floats with 7, so 0.1 +
// 0.2 reads "0.3"; 1e15 needs 16 digits and switches to "1E+15".
const Case kCases[] = {
    // EMPTY and NULL
    {"EmptyToI4", Empty(), VT_I4, S_OK, I4(0)},
    {"EmptyToUI1", Empty(), VT_UI1, S_OK, UI1(0)},
    {"EmptyToR8", Empty(), VT_R8, S_OK, R8(0)},
    {"EmptyToBstr", Empty(), VT_BSTR, S_OK, Str(u"")},
    {"EmptyToBool", Empty(), VT_BOOL, S_OK, Bool(false)},
    {"EmptyToEmpty", Empty(), VT_EMPTY, S_OK, Empty()},
    {"EmptyToNull", Empty(), VT_NULL, kMismatch, {}},
    {"EmptyToError", Empty(), VT_ERROR, kMismatch, {}},
    {"EmptyToDispatch", Empty(), VT_DISPATCH, kMismatch, {}},
    {"NullToI4", Null(), VT_I4, kMismatch, {}},
    {"NullToR8", Null(), VT_R8, kMismatch, {}},
    {"NullToBstr", Null(), VT_BSTR, kMismatch, {}},
    {"NullToBool", Null(), VT_BOOL, kMismatch, {}},
    {"NullToNull", Null(), VT_NULL, S_OK, Null()},
    {"NullToEmpty", Null(), VT_EMPTY, S_OK, Empty()},
    {"I4ToEmpty", I4(5), VT_EMPTY, S_OK, Empty()},
    {"BstrToEmpty", Str(u"x"), VT_EMPTY, S_OK, Empty()},
    {"I4ToNull", I4(5), VT_NULL, kMismatch, {}},

    // BOOL
    {"TrueToBstr", Bool(true), VT_BSTR, S_OK, Str(u"-1")},
    {"FalseToBstr", Bool(false), VT_BSTR, S_OK, Str(u"0")},
    {"TrueToBstrAlpha", Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_ALPHABOOL},
    {"FalseToBstrAlpha", Bool(false), VT_BSTR, S_OK, Str(u"False"), VARIANT_ALPHABOOL},
    {"TrueToI4", Bool(true), VT_I4, S_OK, I4(-1)},
    {"FalseToI4", Bool(false), VT_I4, S_OK, I4(0)},
    {"TrueToI2", Bool(true), VT_I2, S_OK, I2(-1)},
    {"TrueToR8", Bool(true), VT_R8, S_OK, R8(-1)},
    {"TrueToUI1", Bool(true), VT_UI1, S_OK, UI1(255)},
    {"TrueToUI4", Bool(true), VT_UI4, S_OK, UI4(0xFFFFFFFFu)},
    {"I4FiveToBool", I4(5), VT_BOOL, S_OK, Bool(true)},
    {"I4ZeroToBool", I4(0), VT_BOOL, S_OK, Bool(false)},
    {"R8FractionToBool", R8(0.25), VT_BOOL, S_OK, Bool(true)},
    {"R8NegativeZeroToBool", R8(-0.0), VT_BOOL, S_OK, Bool(false)},
    {"UI8HighBitToBool", UI8(1ull << 63), VT_BOOL, S_OK, Bool(true)},

    // Text to integers
    {"TextPlain", Str(u"42"), VT_I4, S_OK, I4(42)},
    {"TextBlanksAndSign", Str(u" \t-17  "), VT_I4, S_OK, I4(-17)},
    {"TextPlusSign", Str(u"+3"), VT_I4, S_OK, I4(3)},
    {"TextHalfDownToEven", Str(u"2.5"), VT_I4, S_OK, I4(2)},
    {"TextHalfUpToEven", Str(u"3.5"), VT_I4, S_OK, I4(4)},
    {"TextNegativeHalf", Str(u"-2.5"), VT_I4, S_OK, I4(-2)},
    {"TextNegativeHalfOdd", Str(u"-3.5"), VT_I4, S_OK, I4(-4)},
    {"TextJustAboveHalf", Str(u"2.50000000000000000001"), VT_I4, S_OK, I4(3)},
    {"TextBelowHalf", Str(u"0.49"), VT_I4, S_OK, I4(0)},
    {"TextLeadingPoint", Str(u".5"), VT_I4, S_OK, I4(0)},
    {"TextTrailingPoint", Str(u"7."), VT_I4, S_OK, I4(7)},
    {"TextExponent", Str(u"1.5e1"), VT_I4, S_OK, I4(15)},
    {"TextNegativeExponentHalf", Str(u"25E-1"), VT_I4, S_OK, I4(2)},
    {"TextTinyExponent", Str(u"1e-400"), VT_I4, S_OK, I4(0)},
    {"TextLeadingZeros", Str(u"000120"), VT_I4, S_OK, I4(120)},
    {"TextHex", Str(u"&H1F"), VT_I4, S_OK, I4(31)},
    {"TextHexLowerCase", Str(u" &h1f "), VT_I4, S_OK, I4(31)},
    {"TextOctal", Str(u"&O17"), VT_I4, S_OK, I4(15)},
    {"TextHexPatternI2", Str(u"&HFFFF"), VT_I2, S_OK, I2(-1)},
    {"TextHexPatternI4Wide", Str(u"&HFFFF"), VT_I4, S_OK, I4(65535)},
    {"TextHexPatternI4", Str(u"&HFFFFFFFF"), VT_I4, S_OK, I4(-1)},
    {"TextHexPatternUI4", Str(u"&HFFFFFFFF"), VT_UI4, S_OK, UI4(0xFFFFFFFFu)},
    {"TextHexTooWideForI2", Str(u"&H10000"), VT_I2, kOverflow, {}},
    {"TextHexBeyond64Bits", Str(u"&H1FFFFFFFFFFFFFFFF"), VT_I8, kOverflow, {}},
    {"TextEmpty", Str(u""), VT_I4, kMismatch, {}},
    {"TextNullString", NullStr(), VT_I4, kMismatch, {}},
    {"TextBlanksOnly", Str(u"   "), VT_I4, kMismatch, {}},
    {"TextWord", Str(u"abc"), VT_I4, kMismatch, {}},
    {"TextNumberThenWord", Str(u"12abc"), VT_I4, kMismatch, {}},
    {"TextInnerBlank", Str(u"1 2"), VT_I4, kMismatch, {}},
    {"TextEmbeddedNul",
     Str(u"1\0"
         u"2"),
     VT_I4,
     kMismatch,
     {}},
    {"TextThousandsSeparator", Str(u"1,000"), VT_I4, kMismatch, {}},
    {"TextBareExponent", Str(u"1e"), VT_I4, kMismatch, {}},
    {"TextPointOnly", Str(u"."), VT_I4, kMismatch, {}},
    {"TextSignOnly", Str(u"-"), VT_I4, kMismatch, {}},
    {"TextAmpersandOnly", Str(u"&"), VT_I4, kMismatch, {}},
    {"TextBadHexDigit", Str(u"&HG"), VT_I4, kMismatch, {}},
    {"TextBadOctalDigit", Str(u"&O8"), VT_I4, kMismatch, {}},
    {"TextI2Max", Str(u"32767"), VT_I2, S_OK, I2(32767)},
    {"TextI2Overflow", Str(u"32768"), VT_I2, kOverflow, {}},
    {"TextI2Min", Str(u"-32768"), VT_I2, S_OK, I2(-32768)},
    {"TextRoundsIntoOverflow", Str(u"32767.5"), VT_I2, kOverflow, {}},
    {"TextRoundsDownToMax", Str(u"32766.5"), VT_I2, S_OK, I2(32766)},
    {"TextI8Max", Str(u"9223372036854775807"), VT_I8, S_OK, I8(kI64Max)},
    {"TextI8Min", Str(u"-9223372036854775808"), VT_I8, S_OK, I8(kI64Min)},
    {"TextI8Overflow", Str(u"9223372036854775808"), VT_I8, kOverflow, {}},
    {"TextUI8Max", Str(u"18446744073709551615"), VT_UI8, S_OK, UI8(kU64Max)},
    {"TextUI8Overflow", Str(u"18446744073709551616"), VT_UI8, kOverflow, {}},
    {"TextManyDigitsOverflow", Str(u"123456789012345678901234567890"), VT_UI8, kOverflow, {}},
    {"TextNegativeToUnsigned", Str(u"-1"), VT_UI4, kOverflow, {}},
    {"TextSmallNegativeToUnsigned", Str(u"-0.4"), VT_UI4, S_OK, UI4(0)},
    {"TextHugeExponent", Str(u"1e30"), VT_I4, kOverflow, {}},
    {"TextToUI1", Str(u"255"), VT_UI1, S_OK, UI1(255)},
    {"TextToI1Overflow", Str(u"-129"), VT_I1, kOverflow, {}},

    // Text to BOOL
    {"TextTrue", Str(u"True"), VT_BOOL, S_OK, Bool(true)},
    {"TextFalseBlanksLowerCase", Str(u" false "), VT_BOOL, S_OK, Bool(false)},
    {"TextTrueUpperCase", Str(u"TRUE"), VT_BOOL, S_OK, Bool(true)},
    {"TextZeroToBool", Str(u"0"), VT_BOOL, S_OK, Bool(false)},
    {"TextZeroFractionToBool", Str(u"0.000"), VT_BOOL, S_OK, Bool(false)},
    {"TextMinusOneToBool", Str(u"-1"), VT_BOOL, S_OK, Bool(true)},
    {"TextFractionToBool", Str(u"0.001"), VT_BOOL, S_OK, Bool(true)},
    {"TextHugeToBool", Str(u"1e999"), VT_BOOL, S_OK, Bool(true)},
    {"TextHexZeroToBool", Str(u"&H0"), VT_BOOL, S_OK, Bool(false)},
    {"TextYesToBool", Str(u"yes"), VT_BOOL, kMismatch, {}},
    {"TextEmptyToBool", Str(u""), VT_BOOL, kMismatch, {}},

    // Text to floating point
    {"TextToR8", Str(u"1.25"), VT_R8, S_OK, R8(1.25)},
    {"TextTenthToR8", Str(u"0.1"), VT_R8, S_OK, R8(0.1)},
    {"TextExponentToR8", Str(u"-1.5e3"), VT_R8, S_OK, R8(-1500)},
    {"TextLeadingPointToR8", Str(u" .5 "), VT_R8, S_OK, R8(0.5)},
    {"TextNegativeZeroToR8", Str(u"-0"), VT_R8, S_OK, R8(-0.0)},
    {"TextCommaDecimalToR8", Str(u"1,5"), VT_R8, kMismatch, {}},
    {"TextOverflowToR8", Str(u"1e400"), VT_R8, kOverflow, {}},
    {"TextUnderflowToR8", Str(u"1e-400"), VT_R8, S_OK, R8(0)},
    {"TextLongToR8", Str(u"123456789012345678901234567890"), VT_R8, S_OK,
     R8(123456789012345678901234567890.0)},
    {"TextToR4", Str(u"0.1"), VT_R4, S_OK, R4(0.1f)},
    {"TextOverflowToR4", Str(u"1e39"), VT_R4, kOverflow, {}},
    {"TextToDate", Str(u"45000.5"), VT_DATE, S_OK, Date(45000.5)},

    // Floating point to integers
    {"R8HalfDown", R8(2.5), VT_I4, S_OK, I4(2)},
    {"R8HalfUp", R8(3.5), VT_I4, S_OK, I4(4)},
    {"R8NegativeHalf", R8(-2.5), VT_I4, S_OK, I4(-2)},
    {"R8NegativeHalfOdd", R8(-3.5), VT_I4, S_OK, I4(-4)},
    {"R8BelowHalf", R8(2.4999), VT_I4, S_OK, I4(2)},
    {"R8AboveHalf", R8(-2.5001), VT_I4, S_OK, I4(-3)},
    {"R8I4Max", R8(2147483647.4), VT_I4, S_OK, I4(2147483647)},
    {"R8I4Overflow", R8(2147483647.5), VT_I4, kOverflow, {}},
    {"R8I4MinHalf", R8(-2147483648.5), VT_I4, S_OK, I4(-2147483647 - 1)},
    {"R8I4BelowMin", R8(-2147483649.0), VT_I4, kOverflow, {}},
    {"R8NaNToI4", R8(kNaN), VT_I4, kOverflow, {}},
    {"R8InfinityToI4", R8(kInf), VT_I4, kOverflow, {}},
    {"R8HugeToI8", R8(1e300), VT_I8, kOverflow, {}},
    {"R8TwoTo63ToI8", R8(9223372036854775808.0), VT_I8, kOverflow, {}},
    {"R8TwoTo64ToUI8", R8(18446744073709551616.0), VT_UI8, kOverflow, {}},
    {"R8LargeToUI8", R8(18446744073709549568.0), VT_UI8, S_OK, UI8(18446744073709549568ull)},
    {"R8RoundsIntoUI1Overflow", R8(255.5), VT_UI1, kOverflow, {}},
    {"R8SmallNegativeToUI1", R8(-0.5), VT_UI1, S_OK, UI1(0)},
    {"R4HalfToI2", R4(2.5), VT_I2, S_OK, I2(2)},
    {"R4ToUI2", R4(65535.0), VT_UI2, S_OK, UI2(65535)},
    {"DateToI4", Date(45000.75), VT_I4, S_OK, I4(45001)},

    // Numbers to text
    {"I4ToBstr", I4(-123), VT_BSTR, S_OK, Str(u"-123")},
    {"I1ToBstr", I1(-5), VT_BSTR, S_OK, Str(u"-5")},
    {"UI1ToBstr", UI1(200), VT_BSTR, S_OK, Str(u"200")},
    {"UI8MaxToBstr", UI8(kU64Max), VT_BSTR, S_OK, Str(u"18446744073709551615")},
    {"I8MinToBstr", I8(kI64Min), VT_BSTR, S_OK, Str(u"-9223372036854775808")},
    {"UIntToBstr", UInt(4000000000u), VT_BSTR, S_OK, Str(u"4000000000")},
    {"R8TenthToBstr", R8(0.1), VT_BSTR, S_OK, Str(u"0.1")},
    {"R8SumToBstr", R8(0.1 + 0.2), VT_BSTR, S_OK, Str(u"0.3")},
    {"R8NegativeToBstr", R8(-1.5), VT_BSTR, S_OK, Str(u"-1.5")},
    {"R8IntegralToBstr", R8(42.0), VT_BSTR, S_OK, Str(u"42")},
    {"R8LargeToBstr", R8(1e20), VT_BSTR, S_OK, Str(u"1E+20")},
    {"R8LargeMantissaToBstr", R8(1.5e20), VT_BSTR, S_OK, Str(u"1.5E+20")},
    {"R8FifteenDigitsToBstr", R8(123456789012345.0), VT_BSTR, S_OK, Str(u"123456789012345")},
    {"R8SixteenDigitsToBstr", R8(1e15), VT_BSTR, S_OK, Str(u"1E+15")},
    {"R8ThirdToBstr", R8(1.0 / 3.0), VT_BSTR, S_OK, Str(u"0.333333333333333")},
    {"R8TwoThirdsToBstr", R8(2.0 / 3.0), VT_BSTR, S_OK, Str(u"0.666666666666667")},
    {"R8SmallToBstr", R8(0.0001), VT_BSTR, S_OK, Str(u"0.0001")},
    {"R8TinyToBstr", R8(0.00001), VT_BSTR, S_OK, Str(u"1E-05")},
    {"R8NegativeZeroToBstr", R8(-0.0), VT_BSTR, S_OK, Str(u"0")},
    {"R8NaNToBstr", R8(kNaN), VT_BSTR, kMismatch, {}},
    {"R4TenthToBstr", R4(0.1), VT_BSTR, S_OK, Str(u"0.1")},
    {"R4ThirdToBstr", R4(1.0 / 3.0), VT_BSTR, S_OK, Str(u"0.3333333")},
    {"R4LargeToBstr", R4(16777216.0), VT_BSTR, S_OK, Str(u"1.677722E+07")},
    {"DateToBstr", Date(45000.25), VT_BSTR, S_OK, Str(u"45000.25")},

    // Integer narrowing and widening
    {"I4ToI2Overflow", I4(70000), VT_I2, kOverflow, {}},
    {"I4MinusOneToUI4", I4(-1), VT_UI4, kOverflow, {}},
    {"I4ToUI1Max", I4(255), VT_UI1, S_OK, UI1(255)},
    {"I4ToUI1Overflow", I4(256), VT_UI1, kOverflow, {}},
    {"I4ToI1Min", I4(-128), VT_I1, S_OK, I1(-128)},
    {"I4ToI1Overflow", I4(-129), VT_I1, kOverflow, {}},
    {"UI4MaxToI4", UI4(0xFFFFFFFFu), VT_I4, kOverflow, {}},
    {"UI4MaxToI8", UI4(0xFFFFFFFFu), VT_I8, S_OK, I8(0xFFFFFFFFll)},
    {"I8ToI4Overflow", I8(1ll << 31), VT_I4, kOverflow, {}},
    {"UI8MaxToI8", UI8(kU64Max), VT_I8, kOverflow, {}},
    {"I2MinusOneToUI8", I2(-1), VT_UI8, kOverflow, {}},
    {"IntToUInt", Int(7), VT_UINT, S_OK, UInt(7)},
    {"IntNegativeToUInt", Int(-7), VT_UINT, kOverflow, {}},
    {"UI2ToI2Overflow", UI2(40000), VT_I2, kOverflow, {}},
    {"I1ToUI2", I1(100), VT_UI2, S_OK, UI2(100)},

    // Integers to floating point and between floating point types
    {"I4ToR8", I4(-7), VT_R8, S_OK, R8(-7)},
    {"I8ToR8Rounds", I8((1ll << 53) + 1), VT_R8, S_OK, R8(9007199254740992.0)},
    {"I4ToR4Rounds", I4(16777217), VT_R4, S_OK, R4(16777216.0)},
    {"R8ToR4Overflow", R8(1e300), VT_R4, kOverflow, {}},
    {"R8ToR4", R8(0.5), VT_R4, S_OK, R4(0.5)},
    {"R4ToR8", R4(0.1), VT_R8, S_OK, R8(static_cast<double>(0.1f))},
    {"R8ToDate", R8(1.5), VT_DATE, S_OK, Date(1.5)},
    {"DateToR8", Date(2.25), VT_R8, S_OK, R8(2.25)},

    // ERROR
    {"ErrorToError", Err(DISP_E_PARAMNOTFOUND), VT_ERROR, S_OK, Err(DISP_E_PARAMNOTFOUND)},
    {"ErrorToI4", Err(DISP_E_PARAMNOTFOUND), VT_I4, S_OK, I4(DISP_E_PARAMNOTFOUND)},
    {"ErrorToUI4", Err(DISP_E_PARAMNOTFOUND), VT_UI4, kMismatch, {}},
    {"ErrorToBstr", Err(DISP_E_PARAMNOTFOUND), VT_BSTR, kMismatch, {}},
    {"ErrorToBool", Err(DISP_E_PARAMNOTFOUND), VT_BOOL, kMismatch, {}},
    {"ErrorToR8", Err(DISP_E_PARAMNOTFOUND), VT_R8, kMismatch, {}},
    {"ErrorToEmpty", Err(DISP_E_PARAMNOTFOUND), VT_EMPTY, S_OK, Empty()},
    {"I4ToError", I4(5), VT_ERROR, kMismatch, {}},
    {"BstrToError", Str(u"5"), VT_ERROR, kMismatch, {}},

    // Plain values never become objects
    {"I4ToDispatch", I4(5), VT_DISPATCH, kMismatch, {}},
    {"BstrToDispatch", Str(u"x"), VT_DISPATCH, kMismatch, {}},
    {"BoolToUnknown", Bool(true), VT_UNKNOWN, kMismatch, {}},

    // Same type, unsupported and unknown types
    {"BstrToBstrKeepsNul", Str(u"a\0b"), VT_BSTR, S_OK, Str(u"a\0b")},
    {"I4ToI4", I4(9), VT_I4, S_OK, I4(9)},
    {"CyToCy", Cy(12345), VT_CY, S_OK, Cy(12345)},
    {"CyToI4", Cy(10000), VT_I4, kBadType, {}},
    {"I4ToCy", I4(1), VT_CY, kBadType, {}},
    {"CyToEmpty", Cy(1), VT_EMPTY, S_OK, Empty()},
    {"ToByRefType", I4(1), static_cast<VARTYPE>(VT_BYREF | VT_I4), kBadType, {}},
    {"ToArrayType", I4(1), static_cast<VARTYPE>(VT_ARRAY | VT_I4), kBadType, {}},
    {"ToVariantType", I4(1), VT_VARIANT, kBadType, {}},
    {"ToUnknownTypeNumber", I4(1), 0x48, kBadType, {}},
    {"FromUnknownTypeNumber", Raw(0x48), VT_I4, kBadType, {}},
    {"FromPlainVariantType", Raw(VT_VARIANT), VT_I4, kBadType, {}},
};

// gtest finds this function through the namespace of Case, so it has to stay beside that type.
// Without it a failing row would be shown as a dump of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state. gtest creates one instance per row, so a failing row does not keep the others
// from running.
class ComConvertTable : public ::testing::TestWithParam<Case> {};

// Each row is run into a separate destination holding a string (which success must free and
// failure must leave alone) and in place.
TEST_P(ComConvertTable, Converts) {
    const Case& c = GetParam();
    Variant src = Build(c.src);
    Variant dest(u"sentinel");
    HRESULT hr = VariantChangeType(&dest, &src, c.flags, c.vt);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(c.hr)) {
        EXPECT_TRUE(Same(dest, Build(c.want)));
    } else {
        // On failure the destination must still hold its old string, so the conversion may not
        // clear it before the result is known.
        EXPECT_TRUE(Same(dest, Variant(u"sentinel")));
    }
    EXPECT_TRUE(Same(src, Build(c.src))) << "the source changed";

    // With one variant as both source and destination, the result has to be complete before the
    // old content is freed. In BstrToBstrKeepsNul, for example, the string to copy is the very one
    // to be replaced.
    Variant inPlace = Build(c.src);
    EXPECT_EQ(VariantChangeType(&inPlace, &inPlace, c.flags, c.vt), c.hr);
    // A failed conversion in place has to leave the original value, not an empty variant.
    EXPECT_TRUE(Same(inPlace, SUCCEEDED(c.hr) ? Build(c.want) : Build(c.src)));
}

// Names the rows Table/ComConvertTable.Converts/<name>, so a single one can be run with a filter
// such as *TextHexPatternI2.
INSTANTIATE_TEST_SUITE_P(Table, ComConvertTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Tests each pointer with a valid variant in the other position, so that the check on one argument
// cannot stand in for the check on the other.
TEST(ComConvertArguments, NullPointersAreRejected) {
    Variant v(int32_t{1});
    EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I4), E_INVALIDARG);
}

// ---------------------------------------------------------------------------------------------
// By-reference sources
// ---------------------------------------------------------------------------------------------
TEST(ComConvertByRef, SourceIsDereferencedFirst) {
    // 70000 can be written as text but exceeds the VT_I2 maximum of 32767, so one number serves
    // both the success and the overflow check. The variant refers to this local, which therefore
    // has to outlive it.
    int32_t number = 70000;
    Variant byRefNumber = Variant::ByRef(VT_I4, &number);
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &byRefNumber, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.StrView(), u"70000");
    EXPECT_EQ(VariantChangeType(&out, &byRefNumber, 0, VT_I2), DISP_E_OVERFLOW);
    // The failed conversion to VT_I2 must not disturb the string left by the conversion before it.
    EXPECT_EQ(out.StrView(), u"70000");

    double real = 2.5;
    Variant byRefReal = Variant::ByRef(VT_R8, &real);
    ASSERT_EQ(VariantChangeType(&out, &byRefReal, 0, VT_I4), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    // Half to even applies behind a reference as well: 2.5 becomes 2, and the text "3.5" further
    // down becomes 4.
    EXPECT_EQ(out.lVal, 2);

    // Belongs to the test, not to the by-reference variant; the SysFreeString below is its one
    // release.
    BSTR text = SysAllocString(u"3.5");
    Variant byRefText = Variant::ByRef(VT_BSTR, &text);
    ASSERT_EQ(VariantChangeType(&out, &byRefText, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 4);
    ASSERT_EQ(VariantChangeType(&out, &byRefText, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.StrView(), u"3.5");
    EXPECT_NE(out.bstrVal, text) << "the converted value owns its own string";

    // A reference to a whole variant takes one step more: the pointer leads to inner, and only
    // then is the text "12" parsed into the byte 12.
    Variant inner(u"12");
    Variant byRefVariant = Variant::ByRef(VT_VARIANT, &inner);
    ASSERT_EQ(VariantChangeType(&out, &byRefVariant, 0, VT_UI1), S_OK);
    EXPECT_EQ(out.vt, VT_UI1);
    EXPECT_EQ(out.bVal, 12);

    // In place: the reference is replaced by the value; what it pointed at stays.
    ASSERT_EQ(VariantChangeType(&byRefText, &byRefText, 0, VT_R8), S_OK);
    EXPECT_EQ(byRefText.vt, VT_R8);
    EXPECT_EQ(byRefText.dblVal, 3.5);
    // Reads the string after the reference to it was overwritten, so a conversion that freed or
    // changed the target would show here.
    EXPECT_EQ(std::u16string_view(text, SysStringLen(text)), u"3.5");
    SysFreeString(text);

    // Any failure code passes. The test requires that a null reference is refused without fixing
    // the error.
    Variant dangling = Variant::ByRef(VT_I4, nullptr);
    EXPECT_TRUE(FAILED(VariantChangeType(&out, &dangling, 0, VT_I4)));
}

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------
class ComConvertObjects : public ::testing::Test {
protected:
    // Runs before each test, so the call log and the answer start fresh. As the fixture holds a
    // reference of its own, the tests compare counts with a value read at their start instead of
    // with fixed numbers.
    void SetUp() override { obj_ = com::Make<CRecorder>(); }
    // Keeps the recorder alive when a conversion drops the variant's reference, so that its count
    // and log can still be read.
    com::Ptr<CRecorder> obj_;
};

// An object is converted through its default member: the conversion invokes DISPID_VALUE, receives
// "2.5" and converts that, which gives 2 as VT_I4 and the text itself as VT_BSTR.
TEST_F(ComConvertObjects, DefaultMemberIsReadAndConverted) {
    obj_->answer = AnswerValue(Variant(u"2.5"));
    Variant src(static_cast<IDispatch*>(obj_.Get()));
    // Read once src holds its reference. An equal count later means the conversions released as
    // much as they took.
    ULONG refs = RefCount(obj_.Get());
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_I4), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 2);
    ASSERT_EQ(obj_->calls.size(), 1u);
    const auto& call = obj_->calls[0];
    EXPECT_EQ(call.id, DISPID_VALUE);
    // Asking for both kinds lets an object offer its default member either as a property or as a
    // method.
    EXPECT_EQ(call.flags, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    EXPECT_TRUE(call.args.empty());
    EXPECT_TRUE(call.named.empty());
    EXPECT_TRUE(call.hadResult);

    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.StrView(), u"2.5");
    EXPECT_EQ(RefCount(obj_.Get()), refs);

    // In place: the value replaces the object, which loses that reference.
    ASSERT_EQ(VariantChangeType(&src, &src, 0, VT_R8), S_OK);
    EXPECT_EQ(src.vt, VT_R8);
    EXPECT_EQ(src.dblVal, 2.5);
    EXPECT_EQ(RefCount(obj_.Get()), refs - 1);
}

// The read succeeds here, and the error comes from converting what it returned: 70000 is beyond
// VT_I2 and gives an overflow, "abc" is no number and gives a mismatch. That error reaches the
// caller unchanged.
TEST_F(ComConvertObjects, ValueThatDoesNotConvertAnswersItsError) {
    obj_->answer = AnswerValue(Variant(int32_t{70000}));
    Variant src(static_cast<IDispatch*>(obj_.Get()));
    Variant out(u"kept");
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I2), DISP_E_OVERFLOW);
    EXPECT_EQ(out.StrView(), u"kept");
    obj_->answer = AnswerValue(Variant(u"abc"));
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.StrView(), u"kept");
}

// When the read itself fails, the object's own code does not reach the caller:
// DISP_E_MEMBERNOTFOUND comes back as DISP_E_TYPEMISMATCH.
TEST_F(ComConvertObjects, FailingReadIsTypeMismatch) {
    obj_->answer = [](const comtest::RecordedCall&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; };
    Variant src(static_cast<IDispatch*>(obj_.Get()));
    ULONG refs = RefCount(obj_.Get());
    Variant out(u"kept");
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.StrView(), u"kept");
    EXPECT_EQ(VariantChangeType(&src, &src, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(src.vt, VT_DISPATCH);
    // After a failure in place the variant must hold the same object and the same reference.
    // Releasing it before the read had succeeded would break this.
    EXPECT_EQ(src.pdispVal, obj_.Get());
    EXPECT_EQ(RefCount(obj_.Get()), refs);
}

// The recorder would answer 1 if asked. A mismatch together with an empty call log shows that the
// flag stopped the read before it reached the object.
TEST_F(ComConvertObjects, NoValuePropertyFlagSkipsTheRead) {
    obj_->answer = AnswerValue(Variant(int32_t{1}));
    Variant src(static_cast<IDispatch*>(obj_.Get()));
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, &src, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(obj_->calls.empty());
    EXPECT_TRUE(out.IsEmpty());
}

// Following an object whose default value is the object itself would go on forever without a
// limit. The test asks for at least one read and fewer than 10, so the exact limit can change
// without breaking it.
TEST_F(ComConvertObjects, SelfReturningDefaultValueStops) {
    // Captured as a raw pointer because a counted one, stored in the object's own answer, would
    // form a cycle and keep the object alive.
    CRecorder* self = obj_.Get();
    obj_->answer = [self](const comtest::RecordedCall&, VARIANT* result) {
        // The temporary's reference moves into result, so the conversion has to release one for
        // each read it made. The count at the end would expose a missed release.
        Variant(static_cast<IDispatch*>(self)).Detach(result);
        return S_OK;
    };
    Variant src(static_cast<IDispatch*>(obj_.Get()));
    ULONG refs = RefCount(obj_.Get());
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_FALSE(obj_->calls.empty());
    EXPECT_LT(obj_->calls.size(), 10u);
    EXPECT_EQ(RefCount(obj_.Get()), refs);
}

// A null object has no default member to read, so conversions to values fail, text included.
// Switching between the two object types needs no member and succeeds with a null pointer.
TEST_F(ComConvertObjects, NullObjectsAreTypeMismatch) {
    Variant nullDispatch(static_cast<IDispatch*>(nullptr));
    Variant nullUnknown(static_cast<IUnknown*>(nullptr));
    Variant out(u"kept");
    EXPECT_EQ(VariantChangeType(&out, &nullDispatch, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &nullDispatch, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &nullUnknown, 0, VT_BOOL), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.StrView(), u"kept");
    // A null reference is still an object reference of the other kind.
    ASSERT_EQ(VariantChangeType(&out, &nullUnknown, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.vt, VT_DISPATCH);
    EXPECT_EQ(out.pdispVal, nullptr);
    ASSERT_EQ(VariantChangeType(&out, &nullDispatch, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(out.punkVal, nullptr);
}

// IUnknown has no Invoke, so the conversion has to query for IDispatch before it can read the
// default member. TRUE then becomes "-1", as no VARIANT_ALPHABOOL is given. The final count shows
// that the queried interface was released again.
TEST_F(ComConvertObjects, UnknownReadsDefaultMemberThroughDispatch) {
    obj_->answer = AnswerValue(Variant(true));
    // Typed as IUnknown* so that the variant below is built as VT_UNKNOWN and not as VT_DISPATCH.
    IUnknown* unk = static_cast<IDispatch*>(obj_.Get());
    Variant src(unk);
    ULONG refs = RefCount(unk);
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.StrView(), u"-1");
    EXPECT_EQ(RefCount(unk), refs);
}

// Going from VT_UNKNOWN to VT_DISPATCH is an interface query and not a default-member read, which
// is why the call log has to stay empty.
TEST_F(ComConvertObjects, UnknownToDispatchQueriesTheInterface) {
    IUnknown* unk = static_cast<IDispatch*>(obj_.Get());
    Variant src(unk);
    ULONG refs = RefCount(unk);
    {
        // Lives in its own block so that its destructor gives back the extra reference before the
        // count is read again.
        Variant out;
        ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(out.vt, VT_DISPATCH);
        EXPECT_EQ(out.pdispVal, static_cast<IDispatch*>(obj_.Get()));
        EXPECT_EQ(RefCount(unk), refs + 1);
    }
    EXPECT_EQ(RefCount(unk), refs);
    EXPECT_TRUE(obj_->calls.empty());

    // Stands for an object that does not offer IDispatch. The value target fails along with the
    // dispatch target, since the default member could be read only through that interface.
    com::Ptr<CPlainUnknown> plain = com::Make<CPlainUnknown>();
    Variant plainSrc(static_cast<IUnknown*>(plain.Get()));
    ULONG plainRefs = RefCount(plain.Get());
    Variant out(u"kept");
    EXPECT_EQ(VariantChangeType(&out, &plainSrc, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &plainSrc, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.StrView(), u"kept");
    EXPECT_EQ(RefCount(plain.Get()), plainRefs);
}

// Traces the count: src is already part of refs, and out adds one, making refs + 1. Converting src
// and then out in place exchanges one reference for another, so the total stays at refs + 1.
TEST_F(ComConvertObjects, DispatchToUnknownKeepsTheReference) {
    IDispatch* disp = obj_.Get();
    Variant src(disp);
    ULONG refs = RefCount(disp);
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(disp));
    EXPECT_EQ(RefCount(disp), refs + 1);
    ASSERT_EQ(VariantChangeType(&src, &src, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(src.vt, VT_UNKNOWN);
    EXPECT_EQ(RefCount(disp), refs + 1);
    ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.pdispVal, disp);
    EXPECT_EQ(RefCount(disp), refs + 1);
    EXPECT_TRUE(obj_->calls.empty());
}

// Emptying needs no value from the object, so nothing is invoked; the variant just gives up its
// reference.
TEST_F(ComConvertObjects, ObjectToEmptyReleases) {
    Variant src(static_cast<IDispatch*>(obj_.Get()));
    ULONG refs = RefCount(obj_.Get());
    ASSERT_EQ(VariantChangeType(&src, &src, 0, VT_EMPTY), S_OK);
    EXPECT_TRUE(src.IsEmpty());
    EXPECT_EQ(RefCount(obj_.Get()), refs - 1);
    EXPECT_TRUE(obj_->calls.empty());
}

// The shorthands read a failed conversion as 0, "" or null.
TEST(ComConvertShorthands, FailuresReadAsDefaults) {
    EXPECT_EQ(com::ToI4(Variant(u"12")), 12);
    EXPECT_EQ(com::ToI4(Variant(u"x")), 0);
    // 70000 does not fit, and the answer is the default 0, not the truncated 4464.
    EXPECT_EQ(com::ToI2(Variant(int32_t{70000})), 0);
    // -1 overflows an unsigned target and reads as 0; it does not wrap round to 4294967295.
    EXPECT_EQ(com::ToUI4(Variant(int32_t{-1})), 0u);
    EXPECT_EQ(com::ToR8(Variant(u"1.5")), 1.5);
    EXPECT_TRUE(com::ToBool(Variant(u"true")));
    EXPECT_FALSE(com::ToBool(Variant::Null()));
    EXPECT_EQ(com::ToStr(Variant(2.5)), u"2.5");
    EXPECT_EQ(com::ToStr(Variant::Null()), u"");
    EXPECT_FALSE(com::ToDispatch(Variant(int32_t{1})));
    // Starts as true so that the check below proves ConvertTo wrote the failure.
    bool ok = true;
    Variant converted = com::ConvertTo(Variant(u"abc"), VT_I4, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(converted.IsEmpty());
}

}  // namespace

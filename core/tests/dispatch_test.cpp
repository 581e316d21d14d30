// Name-table dispatch and the frame connection templates.
#include "core/Dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::DispatchEntry;

// A table with every row kind: a method, a read-write property, a read-only property and a
// write-only property. The class is reached through a second base first, so the dispatch base is
// not the first base of the object.
struct OtherBase {
    // The virtual table and the int give this base a size, so the dispatch base lies at an offset
    // and a cast that forgets to adjust the pointer would reach the wrong bytes.
    virtual ~OtherBase() = default;
    int padding = 7;
};

class CSample : public OtherBase, public core::IDispatchNoTIImpl<CSample> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

    // The place of a row decides its DISPID, 1000 plus its index, so a row put in the middle
    // shifts the numbers the tests expect. The end row closes the table and is not a member.
    static const DispatchEntry<CSample>* GetDispatchEntries() {
        static const DispatchEntry<CSample> rows[] = {
            {&CSample::Add, nullptr, core::kDispatchMethod, u"Add"},
            {&CSample::GetValue, &CSample::PutValue, core::kDispatchProperty, u"Value"},
            {&CSample::GetValue, nullptr, core::kDispatchProperty, u"ReadOnly"},
            {nullptr, &CSample::PutValue, core::kDispatchProperty, u"WriteOnly"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return rows;
    }

    // Add(a, b): answers a + b; takes exactly two arguments.
    HRESULT Add(DISPPARAMS* p, VARIANT* result) {
        core::DispArgs args(p);
        if (!args.Has(2)) return DISP_E_BADPARAMCOUNT;
        // Counted after the argument check, so a refused call leaves calls unchanged.
        ++calls;
        // The first argument is weighted by ten so that a swapped order shows: 3 and 4 give 34,
        // not 43.
        return core::SetResultI4(result, args.Long(0) * 10 + args.Long(1));
    }
    HRESULT GetValue(DISPPARAMS* p, VARIANT* result) {
        ++calls;
        // Kept so that a test can see whether arguments of a property read arrive here.
        lastArgCount = core::DispArgs(p).Count();
        return core::SetResultI4(result, value);
    }
    HRESULT PutValue(DISPPARAMS* p, VARIANT*) {
        core::DispArgs args(p);
        // PutValue gives null when the call has no value to assign, so it is tested before it is
        // read.
        if (!args.PutValue()) return DISP_E_BADPARAMCOUNT;
        value = com::ToI4(*args.PutValue());
        return S_OK;
    }

    int calls = 0;
    UINT lastArgCount = 0;
    int32_t value = 5;
};

HRESULT IdOf(IDispatch* d, const char16_t* name, DISPID* id) {
    LPOLESTR n = const_cast<LPOLESTR>(name);
    return d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, id);
}

// Invokes d by ID with the arguments in the order a script would write them. namedPut marks the
// value as DISPID_PROPERTYPUT, the way a property put is passed in COM; without it the value is
// simply the last argument.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<com::Variant> argsInSourceOrder,
             VARIANT* result, bool namedPut = false) {
    // Reversed for rgvarg: {3, "4"} puts "4" at index 0. The entries are plain copies that free
    // nothing, so argsInSourceOrder must live until Invoke returns.
    std::vector<VARIANT> raw(argsInSourceOrder.rbegin(), argsInSourceOrder.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{raw.empty() ? nullptr : raw.data(), namedPut ? &named : nullptr,
                  static_cast<UINT>(raw.size()), namedPut ? 1u : 0u};
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

TEST(DispatchTable, NamesAreComparedWithCaseAndNumberedFromOneThousand) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
    struct Case {
        const char16_t* name;
        HRESULT hr;
        DISPID id;
    } cases[] = {
        {u"Add", S_OK, 1000},
        {u"Value", S_OK, 1001},
        {u"ReadOnly", S_OK, 1002},
        {u"WriteOnly", S_OK, 1003},
        {u"add", DISP_E_UNKNOWNNAME, -99},
        {u"VALUE", DISP_E_UNKNOWNNAME, -99},
        {u"Valu", DISP_E_UNKNOWNNAME, -99},
        {u"ValueX", DISP_E_UNKNOWNNAME, -99},
        {u"", DISP_E_UNKNOWNNAME, -99},
    };
    for (const Case& c : cases) {
        // No row has the ID -99, so finding it again after a failed lookup shows that the ID was
        // not written. "Valu" and "ValueX" rule out a match on part of a name.
        DISPID id = -99;
        EXPECT_EQ(IdOf(d, c.name, &id), c.hr) << std::string(c.name, c.name + WideLen(c.name)).size();
        EXPECT_EQ(id, c.id);
    }
}

TEST(DispatchTable, OnlyTheFirstNameIsLookedUp) {
    auto obj = com::Make<CSample>();
    LPOLESTR names[2] = {const_cast<LPOLESTR>(u"Value"), const_cast<LPOLESTR>(u"Add")};
    DISPID ids[2] = {-7, -7};
    EXPECT_EQ(obj->Dispatch()->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1001);
    // "Add" is a known name, yet its ID stays at the start value and the call still succeeds.
    EXPECT_EQ(ids[1], -7);
}

TEST(DispatchTable, KindsFlagsAndBounds) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
    // The table covers the IDs just outside the rows, 999 and 1004, and a negative one. The rest
    // are valid IDs with flags that fit the row or do not.
    struct Case {
        DISPID id;
        WORD flags;
        HRESULT hr;
    } cases[] = {
        {999, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
        {1004, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND},
        {-1, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
        {1000, DISPATCH_PROPERTYGET, E_FAIL},          // a method read as a property
        {1000, DISPATCH_PROPERTYPUT, E_FAIL},
        {1001, DISPATCH_METHOD, S_OK},                 // a property called reaches its getter
        {1001, DISPATCH_PROPERTYGET, S_OK},
        {1002, DISPATCH_PROPERTYPUT, E_FAIL},          // read-only assigned
        {1002, DISPATCH_PROPERTYPUTREF, E_FAIL},
        {1003, DISPATCH_PROPERTYGET, E_FAIL},          // write-only read
        {1001, 0, E_FAIL},                             // no usable flag
    };
    for (const Case& c : cases) {
        com::Variant result;
        std::vector<com::Variant> args;
        // A put is given a value, so that the flags and the row decide the answer and not a
        // missing argument.
        if (c.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) args.emplace_back(int32_t(1));
        EXPECT_EQ(Call(d, c.id, c.flags, args, &result), c.hr) << c.id << " flags " << c.flags;
    }
}

TEST(DispatchTable, ArgumentsArriveInSourceOrderAndPutsReachTheSetter) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
    com::Variant result;
    // The second argument is text, so this also shows that the handler's reader converts it: 3 *
    // 10 + 4 is 34.
    ASSERT_EQ(Call(d, 1000, DISPATCH_METHOD, {com::Variant(int32_t(3)), com::Variant(u"4")}, &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 34);

    // Put and put-by-reference reach the same setter; a text value is converted.
    EXPECT_EQ(Call(d, 1001, DISPATCH_PROPERTYPUT, {com::Variant(u"42")}, nullptr, true), S_OK);
    EXPECT_EQ(obj->value, 42);
    // 9 differs from the 42 put before, so the second put is seen to have its own effect.
    EXPECT_EQ(Call(d, 1001, DISPATCH_PROPERTYPUTREF, {com::Variant(int32_t(9))}, nullptr, true), S_OK);
    EXPECT_EQ(obj->value, 9);

    // A property read in call syntax with arguments reaches the getter with them.
    EXPECT_EQ(Call(d, 1001, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {com::Variant(int32_t(0))}, &result),
              S_OK);
    // The zero passed is not used by the getter, which only notes that one argument came.
    EXPECT_EQ(obj->lastArgCount, 1u);
    EXPECT_EQ(result.lVal, 9);
}

TEST(DispatchTable, ShortArgumentListsAndMissingResults) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
    com::Variant result;
    // Fewer arguments than the handler takes: refused before any argument is read.
    EXPECT_EQ(Call(d, 1000, DISPATCH_METHOD, {com::Variant(int32_t(3))}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(d, 1000, DISPATCH_METHOD, {}, &result), DISP_E_BADPARAMCOUNT);
    // A null DISPPARAMS is treated as an empty argument list.
    EXPECT_EQ(d->Invoke(1000, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    // Add counts after its check, so zero means that none of the three calls got as far as the
    // sum.
    EXPECT_EQ(obj->calls, 0);
    EXPECT_TRUE(result.IsEmpty());

    // A getter without a result pointer does its work and answers E_POINTER.
    EXPECT_EQ(Call(d, 1001, DISPATCH_PROPERTYGET, {}, nullptr), E_POINTER);
    // The getter counts before it writes its result, so one shows that it ran although the answer
    // was a failure.
    EXPECT_EQ(obj->calls, 1);
}

TEST(DispatchTable, NoTypeInformationAndMemberKinds) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
    // The start values, 99 here and a non-null pointer below, differ from the expected ones, so
    // the checks prove that both outputs are written.
    UINT count = 99;
    EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x1);
    EXPECT_EQ(d->GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);

    EXPECT_EQ(com::GetMemberKind(d, 1000), MemberKind::Method);
    EXPECT_EQ(com::GetMemberKind(d, 1001), MemberKind::Property);
    // 1004 is the place of the end row, which has no kind.
    EXPECT_EQ(com::GetMemberKind(d, 1004), MemberKind::Unknown);

    // Only IUnknown, IDispatch and the member-kind query are answered.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(d->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
    // A refused query must also clear the pointer, which held a dummy value before.
    EXPECT_EQ(p, nullptr);
}

// A frame that records Advise and UnAdvise.
class CRecordingFrame : public core::IDispatchNoTIImpl<CRecordingFrame> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const DispatchEntry<CRecordingFrame>* GetDispatchEntries() {
        static const DispatchEntry<CRecordingFrame> rows[] = {
            {&CRecordingFrame::Advise, nullptr, core::kDispatchMethod, u"Advise"},
            {&CRecordingFrame::UnAdvise, nullptr, core::kDispatchMethod, u"UnAdvise"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return rows;
    }
    HRESULT Advise(DISPPARAMS* p, VARIANT*) {
        core::DispArgs args(p);
        if (!args.Has(2)) return DISP_E_BADPARAMCOUNT;
        // Raw gives the argument unconverted, since the reference itself is needed to write the
        // cookie through.
        const VARIANT* ref = args.Raw(1);
        if (ref->vt != (VT_BYREF | VT_UI4) || !ref->pulVal) return E_INVALIDARG;
        // The sink is stored first, so the first cookie is 40 + 1 = 41 and the next 42.
        sinks.push_back(args.Obj(0));
        *ref->pulVal = 40 + static_cast<ULONG>(sinks.size());
        return S_OK;
    }
    // Notes the cookie and leaves sinks alone, so the frame goes on holding the listener until a
    // test clears the list.
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT*) {
        core::DispArgs args(p);
        if (!args.Has(1)) return DISP_E_BADPARAMCOUNT;
        // The cookie must come back in the type it was given in; one passed as VT_I4 would be
        // refused and not noted.
        if (args.Raw(0)->vt != VT_UI4) return E_INVALIDARG;
        unadvised.push_back(args.ULong(0));
        return S_OK;
    }
    std::vector<com::DispPtr> sinks;
    std::vector<uint32_t> unadvised;
};

class CListener : public core::IDispatchNoTIImpl<CListener>, public core::CConnectFrameSink<CListener> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const DispatchEntry<CListener>* GetDispatchEntries() {
        // An end row alone is a valid table. The listener needs no members, because the tests look
        // only at how it connects.
        static const DispatchEntry<CListener> rows[] = {{nullptr, nullptr, core::kDispatchEnd, nullptr}};
        return rows;
    }
};

TEST(ConnectFrame, HoldsTheFrameAndRegistersAsASink) {
    auto frame = com::Make<CRecordingFrame>();
    auto other = com::Make<CRecordingFrame>();
    auto listener = com::Make<CListener>();

    EXPECT_TRUE(listener->DisconnectFrame());  // nothing held yet: still true
    // A null frame is refused, and with none held before, Frame stays empty.
    EXPECT_FALSE(listener->ConnectFrame(nullptr));
    EXPECT_FALSE(listener->Frame());

    EXPECT_TRUE(listener->ConnectFrame(frame->Dispatch()));
    EXPECT_FALSE(listener->ConnectFrame(nullptr));  // keeps the earlier frame
    EXPECT_EQ(listener->Frame().Get(), frame->Dispatch());

    listener->AdviseFrame();
    ASSERT_EQ(frame->sinks.size(), 1u);
    // The sink handed over is the listener's own dispatch pointer, so events would reach its name
    // table.
    EXPECT_EQ(frame->sinks[0].Get(), listener->Dispatch());
    EXPECT_EQ(listener->Cookie(), 41u);
    listener->UnAdviseFrame();
    // The frame notes only cookies of type VT_UI4, so an entry here also proves the type that was
    // sent.
    ASSERT_EQ(frame->unadvised.size(), 1u);
    EXPECT_EQ(frame->unadvised[0], 41u);
    // UnAdvise did not drop the sink, so the test releases the frame's reference to the listener
    // itself.
    frame->sinks.clear();

    // A second connect replaces the frame and releases the first.
    EXPECT_TRUE(listener->ConnectFrame(other->Dispatch()));
    EXPECT_EQ(listener->Frame().Get(), other->Dispatch());
    EXPECT_TRUE(listener->DisconnectFrame());
    EXPECT_FALSE(listener->Frame());
}

// ---- Argument counts from the rows ----

class CCounted : public core::IDispatchNoTIImpl<CCounted> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    // The last field is the least number of arguments the row takes; for a property it leaves out
    // the value of a put.
    static const DispatchEntry<CCounted>* GetDispatchEntries() {
        static const DispatchEntry<CCounted> rows[] = {
            {&CCounted::Touch, nullptr, core::kDispatchMethod, u"Two", 2},
            {&CCounted::Touch, &CCounted::Touch, core::kDispatchProperty, u"Indexed", 1},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return rows;
    }
    // Checks nothing itself, so a refusal seen by the test comes from the dispatch code. It serves
    // as method, getter and setter, so calls counts all three.
    HRESULT Touch(DISPPARAMS*, VARIANT*) {
        ++calls;
        return S_OK;
    }
    int calls = 0;
};

TEST(DispatchTable, TheRowsArityRefusesShortCallsBeforeTheHandler) {
    auto obj = com::Make<CCounted>();
    IDispatch* d = obj->Dispatch();
    const com::Variant one(int32_t(1));
    // For "Indexed", a read needs its one argument, while a put needs that and the value, 1 + 1 =
    // 2. One argument is therefore enough for the read and too few for the put.
    struct Case {
        DISPID id;
        WORD flags;
        size_t args;
        HRESULT hr;
    } cases[] = {
        {1000, DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT},
        {1000, DISPATCH_METHOD, 1, DISP_E_BADPARAMCOUNT},
        {1000, DISPATCH_METHOD, 2, S_OK},
        {1000, DISPATCH_METHOD, 3, S_OK},  // more than needed is the handler's business
        {1001, DISPATCH_PROPERTYGET, 0, DISP_E_BADPARAMCOUNT},
        {1001, DISPATCH_PROPERTYGET, 1, S_OK},
        {1001, DISPATCH_PROPERTYPUT, 1, DISP_E_BADPARAMCOUNT},  // a put needs its value too
        {1001, DISPATCH_PROPERTYPUT, 2, S_OK},
    };
    // Runs along with the handler's counter over the whole table. Four rows are accepted, so both
    // end at 4; checking after each row shows which call got through wrongly.
    int expected = 0;
    for (const Case& c : cases) {
        com::Variant result;
        const HRESULT hr = Call(d, c.id, c.flags, std::vector<com::Variant>(c.args, one), &result);
        EXPECT_EQ(hr, c.hr) << c.id << " flags " << c.flags << " with " << c.args;
        if (c.hr == S_OK) ++expected;
        EXPECT_EQ(obj->calls, expected) << c.id << " flags " << c.flags << " with " << c.args;
    }
}

// ---- Dual interfaces ----

// {5B1E7C40-2D11-4F3A-9E0B-6A7D8C9E1F20}
constexpr IID IID_ISampleDual = {
    0x5B1E7C40, 0x2D11, 0x4F3A, {0x9E, 0x0B, 0x6A, 0x7D, 0x8C, 0x9E, 0x1F, 0x20}};

// The rules are a template parameter, so one set of rows can be tested under different name rules
// and wrong-call answers.
template <core::DispatchRules Rules>
class CDual : public core::CDispatchImpl<CDual<Rules>, Rules> {
    using Base = core::CDispatchImpl<CDual<Rules>, Rules>;

public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        // this-> is needed because the base depends on Rules and its members are not found by
        // plain name. Passing the interface's IID makes a query for it succeed too.
        return this->AnswerDispatch(riid, ppv, IID_ISampleDual) ? S_OK : E_NOINTERFACE;
    }
    // The span carries its own length, so these rows need no end row. Each gives its DISPID
    // itself, out of order and with gaps, so a lookup must go by the ID and not by position.
    static std::span<const core::DispRow<CDual>> DispRows() {
        using R = core::DispRow<CDual>;
        static const R rows[] = {
            {7, u"Join", MemberKind::Method, 2, &CDual::Join, nullptr},
            {3, u"Value", MemberKind::Property, 0, &CDual::GetValue, &CDual::PutValue},
            {12, u"Item", MemberKind::PropertyWithArguments, 1, &CDual::GetItem, nullptr},
            {20, u"OnDone", MemberKind::Property, 0, nullptr, &CDual::PutValue},
            {21, u"DropSelf", MemberKind::Method, 0, &CDual::DropSelf, nullptr},
        };
        return rows;
    }
    HRESULT Join(core::DispArgs& a, VARIANT* r) {
        // Reads both arguments without a check, relying on the 2 in its row to have shorter calls
        // refused first.
        return core::SetResultStr(r, a.Str(0) + u"+" + a.Str(1));
    }
    HRESULT GetValue(core::DispArgs&, VARIANT* r) { return core::SetResultI4(r, value); }
    HRESULT PutValue(core::DispArgs& a, VARIANT*) {
        // Does not test for null: a put without a value has to be refused before it gets here,
        // which the calls test checks.
        value = com::ToI4(*a.PutValue());
        return S_OK;
    }
    // Doubling ties the answer to the argument: 21 gives 42.
    HRESULT GetItem(core::DispArgs& a, VARIANT* r) { return core::SetResultI4(r, a.Long(0) * 2); }
    // Releases the reference the test gave it: the object must live until the handler returns.
    HRESULT DropSelf(core::DispArgs&, VARIANT*) {
        // When this is the last outside reference, only one held by the dispatch code keeps the
        // object alive for the two writes below.
        if (owner) owner->Release();
        owner = nullptr;
        value = 99;  // would be a use after free without the hold
        return S_OK;
    }
    int32_t value = 5;
    IDispatch* owner = nullptr;
};

using NoCaseDual = CDual<core::DispatchRules{}>;
using WithCaseDual = CDual<core::DispatchRules{core::NameRule::kWithCase, E_FAIL, true}>;

// Looks up each name in both objects. "join" gives 7 where case is ignored and is unknown where it
// counts; "Items" is unknown to both, so a longer name does not match "Item".
TEST(DualDispatch, NamesByTheRuleAndIdsAsTheRowsGiveThem) {
    auto nocase = com::Make<NoCaseDual>();
    auto withcase = com::Make<WithCaseDual>();
    struct Case {
        const char16_t* name;
        DISPID noCaseId;    // -1: unknown
        DISPID withCaseId;
    } cases[] = {
        {u"Join", 7, 7},   {u"join", 7, -1},  {u"VALUE", 3, -1},
        {u"Item", 12, 12}, {u"Items", -1, -1}, {u"", -1, -1},
    };
    for (const Case& c : cases) {
        for (auto [d, want] : {std::pair{nocase->Dispatch(), c.noCaseId},
                               std::pair{withcase->Dispatch(), c.withCaseId}}) {
            DISPID id = -1;
            const HRESULT hr = IdOf(d, c.name, &id);
            // -1 is DISPID_UNKNOWN, so one number in the table gives both the expected ID and the
            // expected result.
            EXPECT_EQ(hr, want == -1 ? DISP_E_UNKNOWNNAME : S_OK);
            EXPECT_EQ(id, want);
        }
    }
    // A second name (a named argument) is not supported and says so.
    LPOLESTR names[2] = {const_cast<LPOLESTR>(u"join"), const_cast<LPOLESTR>(u"x")};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(nocase->Dispatch()->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    // The first name is still resolved although the call as a whole fails, and the second entry is
    // written as unknown.
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST(DualDispatch, CallsKindsArityAndTheWrongCallAnswer) {
    auto nocase = com::Make<NoCaseDual>();
    auto withcase = com::Make<WithCaseDual>();
    IDispatch* d = nocase->Dispatch();
    com::Variant r;
    ASSERT_EQ(Call(d, 7, DISPATCH_METHOD, {com::Variant(u"a"), com::Variant(u"b")}, &r), S_OK);
    EXPECT_EQ(com::ToStr(r), u"a+b");
    // One argument against the two in the row.
    EXPECT_EQ(Call(d, 7, DISPATCH_METHOD, {com::Variant(u"a")}, &r), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(d, 3, DISPATCH_PROPERTYPUT, {com::Variant(int32_t(8))}, nullptr, true), S_OK);
    EXPECT_EQ(nocase->value, 8);
    // The row asks for 0 arguments, but a put still needs its value.
    EXPECT_EQ(Call(d, 3, DISPATCH_PROPERTYPUT, {}, nullptr), DISP_E_BADPARAMCOUNT);
    ASSERT_EQ(Call(d, 12, DISPATCH_PROPERTYGET, {com::Variant(int32_t(21))}, &r), S_OK);
    EXPECT_EQ(r.lVal, 42);
    EXPECT_EQ(Call(d, 12, DISPATCH_PROPERTYGET, {}, &r), DISP_E_BADPARAMCOUNT);
    // No row has the ID 99, which is a different failure from a known member called the wrong way.
    EXPECT_EQ(Call(d, 99, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);

    // A method read as a property, a put of a read-only member, a read of a put-only one.
    for (auto [obj, want] : {std::pair<IDispatch*, HRESULT>{d, DISP_E_MEMBERNOTFOUND},
                             std::pair<IDispatch*, HRESULT>{withcase->Dispatch(), E_FAIL}}) {
        // Both arguments are supplied, so the count is right and only the kind of call can be
        // refused. The default rules answer DISP_E_MEMBERNOTFOUND, the other object the E_FAIL
        // given in its rules.
        EXPECT_EQ(Call(obj, 7, DISPATCH_PROPERTYGET, {com::Variant(u"a"), com::Variant(u"b")}, &r),
                  want);
        // The two arguments are the index and the value, again enough for the row, so the missing
        // setter decides.
        EXPECT_EQ(Call(obj, 12, DISPATCH_PROPERTYPUT, {com::Variant(int32_t(1)), com::Variant(int32_t(2))}, nullptr),
                  want);
        EXPECT_EQ(Call(obj, 20, DISPATCH_PROPERTYGET, {}, &r), want);
    }

    EXPECT_EQ(com::GetMemberKind(d, 7), MemberKind::Method);
    EXPECT_EQ(com::GetMemberKind(d, 3), MemberKind::Property);
    EXPECT_EQ(com::GetMemberKind(d, 12), MemberKind::PropertyWithArguments);
    EXPECT_EQ(com::GetMemberKind(d, 8), MemberKind::Unknown);

    void* p = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_ISampleDual, &p), S_OK);
    // A dual interface extends IDispatch, so both are expected at the same address.
    EXPECT_EQ(p, static_cast<void*>(d));
    // A successful query adds a reference, which has to be given back here.
    static_cast<IUnknown*>(p)->Release();
}

TEST(DualDispatch, TheObjectOutlivesAHandlerThatDropsTheLastReference) {
    NoCaseDual* raw = nullptr;
    {
        auto obj = com::Make<NoCaseDual>();
        raw = obj.Get();
        // This reference is the one owner stands for. When obj leaves the block it is the last,
        // and raw stays valid because of it.
        raw->Dispatch()->AddRef();
        raw->owner = raw->Dispatch();
    }
    // The test's own reference is gone; the object's last one goes inside the call.
    com::Variant r;
    // DropSelf gives up that reference during the call, so the object may be gone once Call
    // returns, and raw must not be used after this line.
    EXPECT_EQ(Call(raw->Dispatch(), 21, DISPATCH_METHOD, {}, &r), S_OK);
}

// ---- Argument readers ----

TEST(DispArgs, ExactConvertedAndByReferenceReaders) {
    int32_t i4 = 0;
    uint32_t ui4 = 0;
    int16_t i2 = 0;
    // Starts with text so that the write through the reference has an old value to replace.
    com::Variant inner(u"old");
    std::vector<com::Variant> args = {
        com::Variant(u"12"),                      // 0: text
        com::Variant(int32_t(34)),                // 1: VT_I4
        com::Variant(static_cast<IDispatch*>(nullptr)),  // 2: null object
        com::Variant::ByRef(VT_I4, &i4),          // 3
        com::Variant::ByRef(VT_UI4, &ui4),        // 4
        com::Variant::ByRef(VT_VARIANT, &inner),  // 5
        com::Variant::ByRef(VT_I2, &i2),          // 6: not a 32-bit reference
    };
    // Plain copies in reversed order, so that index 0 of the reader is args[0] again. args must
    // outlive them, as it owns the strings.
    std::vector<VARIANT> raw(args.rbegin(), args.rend());
    DISPPARAMS dp{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    core::DispArgs a(&dp);

    std::u16string s;
    int32_t n = 0;
    EXPECT_EQ(a.ExactStr(0, &s), S_OK);
    EXPECT_EQ(s, u"12");
    // The exact readers do not convert: the number 34 is refused as text here, while ConvertedStr
    // below turns it into "34".
    EXPECT_EQ(a.ExactStr(1, &s), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(a.ExactLong(1, &n), S_OK);
    EXPECT_EQ(n, 34);
    EXPECT_EQ(a.ExactLong(0, &n), DISP_E_TYPEMISMATCH);
    // There are seven arguments, 0 to 6, so index 7 is missing, which is told apart from one of
    // the wrong type.
    EXPECT_EQ(a.ExactLong(7, &n), DISP_E_BADPARAMCOUNT);
    // The dummy address shows that a null object is accepted and really written, not just left
    // out.
    IDispatch* obj = reinterpret_cast<IDispatch*>(0x1);
    EXPECT_EQ(a.ExactObject(2, &obj), S_OK);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(a.ExactObject(0, &obj), DISP_E_TYPEMISMATCH);

    EXPECT_EQ(a.ConvertedLong(0, &n), S_OK);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(a.ConvertedStr(1, &s), S_OK);
    EXPECT_EQ(s, u"34");
    EXPECT_EQ(a.ConvertedLong(9, &n), DISP_E_BADPARAMCOUNT);
    std::vector<com::Variant> bad = {com::Variant(u"twelve")};
    // A single argument needs no reversing.
    DISPPARAMS badp{bad.data(), nullptr, 1, 0};
    // Text that is no number must fail. The test asks for a failure, not for a certain code.
    EXPECT_TRUE(FAILED(core::DispArgs(&badp).ConvertedLong(0, &n)));

    // WriteLong is tried on each kind of reference it takes: signed, unsigned and VARIANT. The
    // last one changes its type to VT_I4 along with its value.
    EXPECT_TRUE(a.WriteLong(3, -5));
    EXPECT_EQ(i4, -5);
    EXPECT_TRUE(a.WriteLong(4, 7));
    EXPECT_EQ(ui4, 7u);
    EXPECT_TRUE(a.WriteLong(5, 9));
    EXPECT_EQ(inner.vt, VT_I4);  // the old text was cleared, not leaked (the sanitizer sees it)
    EXPECT_EQ(inner.lVal, 9);
    // A 32-bit write into a 16-bit variable would run past its end, so this reference must be
    // refused and i2 stay 0.
    EXPECT_FALSE(a.WriteLong(6, 1));
    EXPECT_EQ(i2, 0);
    EXPECT_FALSE(a.WriteLong(1, 1));   // a value, not a reference
    EXPECT_FALSE(a.WriteLong(12, 1));  // no such argument
    EXPECT_EQ(args[1].lVal, 34);
}

}  // namespace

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
    virtual ~OtherBase() = default;
    int padding = 7;
};

class CSample : public OtherBase, public core::IDispatchNoTIImpl<CSample> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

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
        ++calls;
        return core::SetResultI4(result, args.Long(0) * 10 + args.Long(1));
    }
    HRESULT GetValue(DISPPARAMS* p, VARIANT* result) {
        ++calls;
        lastArgCount = core::DispArgs(p).Count();
        return core::SetResultI4(result, value);
    }
    HRESULT PutValue(DISPPARAMS* p, VARIANT*) {
        core::DispArgs args(p);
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

HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<com::Variant> argsInSourceOrder,
             VARIANT* result, bool namedPut = false) {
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
    EXPECT_EQ(ids[1], -7);
}

TEST(DispatchTable, KindsFlagsAndBounds) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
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
        if (c.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) args.emplace_back(int32_t(1));
        EXPECT_EQ(Call(d, c.id, c.flags, args, &result), c.hr) << c.id << " flags " << c.flags;
    }
}

TEST(DispatchTable, ArgumentsArriveInSourceOrderAndPutsReachTheSetter) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
    com::Variant result;
    ASSERT_EQ(Call(d, 1000, DISPATCH_METHOD, {com::Variant(int32_t(3)), com::Variant(u"4")}, &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 34);

    // Put and put-by-reference reach the same setter; a text value is converted.
    EXPECT_EQ(Call(d, 1001, DISPATCH_PROPERTYPUT, {com::Variant(u"42")}, nullptr, true), S_OK);
    EXPECT_EQ(obj->value, 42);
    EXPECT_EQ(Call(d, 1001, DISPATCH_PROPERTYPUTREF, {com::Variant(int32_t(9))}, nullptr, true), S_OK);
    EXPECT_EQ(obj->value, 9);

    // A property read in call syntax with arguments reaches the getter with them.
    EXPECT_EQ(Call(d, 1001, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {com::Variant(int32_t(0))}, &result),
              S_OK);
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
    EXPECT_EQ(d->Invoke(1000, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(obj->calls, 0);
    EXPECT_TRUE(result.IsEmpty());

    // A getter without a result pointer does its work and answers E_POINTER.
    EXPECT_EQ(Call(d, 1001, DISPATCH_PROPERTYGET, {}, nullptr), E_POINTER);
    EXPECT_EQ(obj->calls, 1);
}

TEST(DispatchTable, NoTypeInformationAndMemberKinds) {
    auto obj = com::Make<CSample>();
    IDispatch* d = obj->Dispatch();
    UINT count = 99;
    EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x1);
    EXPECT_EQ(d->GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);

    EXPECT_EQ(com::GetMemberKind(d, 1000), MemberKind::Method);
    EXPECT_EQ(com::GetMemberKind(d, 1001), MemberKind::Property);
    EXPECT_EQ(com::GetMemberKind(d, 1004), MemberKind::Unknown);

    // Only IUnknown, IDispatch and the member-kind query are answered.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(d->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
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
        const VARIANT* ref = args.Raw(1);
        if (ref->vt != (VT_BYREF | VT_UI4) || !ref->pulVal) return E_INVALIDARG;
        sinks.push_back(args.Obj(0));
        *ref->pulVal = 40 + static_cast<ULONG>(sinks.size());
        return S_OK;
    }
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT*) {
        core::DispArgs args(p);
        if (!args.Has(1)) return DISP_E_BADPARAMCOUNT;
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
        static const DispatchEntry<CListener> rows[] = {{nullptr, nullptr, core::kDispatchEnd, nullptr}};
        return rows;
    }
};

TEST(ConnectFrame, HoldsTheFrameAndRegistersAsASink) {
    auto frame = com::Make<CRecordingFrame>();
    auto other = com::Make<CRecordingFrame>();
    auto listener = com::Make<CListener>();

    EXPECT_TRUE(listener->DisconnectFrame());  // nothing held yet: still true
    EXPECT_FALSE(listener->ConnectFrame(nullptr));
    EXPECT_FALSE(listener->Frame());

    EXPECT_TRUE(listener->ConnectFrame(frame->Dispatch()));
    EXPECT_FALSE(listener->ConnectFrame(nullptr));  // keeps the earlier frame
    EXPECT_EQ(listener->Frame().Get(), frame->Dispatch());

    listener->AdviseFrame();
    ASSERT_EQ(frame->sinks.size(), 1u);
    EXPECT_EQ(frame->sinks[0].Get(), listener->Dispatch());
    EXPECT_EQ(listener->Cookie(), 41u);
    listener->UnAdviseFrame();
    ASSERT_EQ(frame->unadvised.size(), 1u);
    EXPECT_EQ(frame->unadvised[0], 41u);
    frame->sinks.clear();

    // A second connect replaces the frame and releases the first.
    EXPECT_TRUE(listener->ConnectFrame(other->Dispatch()));
    EXPECT_EQ(listener->Frame().Get(), other->Dispatch());
    EXPECT_TRUE(listener->DisconnectFrame());
    EXPECT_FALSE(listener->Frame());
}

}  // namespace

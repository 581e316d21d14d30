/*
 * Checks how com::DispPtr calls an object and how com::Object and com::Make count references. The
 * DispPtr tests call a recorder by id or by name, choose its reply through `answer`, and then read
 * its log for the id, flags, positional arguments and named arguments that arrived. The object
 * tests follow the reference count and the module lock count from creation to destruction. One
 * last class misbehaves in its query on purpose, to show that the surrounding QueryInterface still
 * hides the pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"
#include "platform/com/tests/fake_dispatch.h"

namespace {

using com::Variant;
using comtest::AnswerValue;
using comtest::CRecorder;
using comtest::RecordedCall;
using comtest::RefCount;

// Ids for the names registered in SetUp. They are distinct and non-zero, so a mixed-up name, or a
// lookup that left an id at its initial 0, would show.
constexpr DISPID kAdd = 7;
constexpr DISPID kName = 8;
constexpr DISPID kOwner = 9;

// disp_ and obj_ refer to the same recorder: the tests act through the first and set up or inspect
// through the second.
class ComDispPtr : public ::testing::Test {
protected:
    void SetUp() override {
        obj_ = com::Make<CRecorder>();
        obj_->names = {{u"Add", kAdd}, {u"Name", kName}, {u"Owner", kOwner}};
        disp_ = com::DispPtr(static_cast<IDispatch*>(obj_.Get()));
    }
    const std::vector<RecordedCall>& Calls() const { return obj_->calls; }

    com::Ptr<CRecorder> obj_;
    com::DispPtr disp_;
};

// Calls by id. The result starts out as a string, which the returned number has to replace.
TEST_F(ComDispPtr, Invoke1PassesTheArgument) {
    obj_->answer = AnswerValue(Variant(int32_t{99}));
    Variant a(int32_t{1});
    Variant result(u"replaced");
    ASSERT_EQ(disp_.Invoke1(kAdd, &a, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 99);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].id, kAdd);
    EXPECT_EQ(Calls()[0].flags, DISPATCH_METHOD);
    ASSERT_EQ(Calls()[0].args.size(), 1u);
    EXPECT_EQ(Calls()[0].args[0].lVal, 1);
    EXPECT_TRUE(Calls()[0].named.empty());
}

// COM stores arguments in reverse, so a call with (first, second) has to arrive with second in
// args[0] and first in args[1].
TEST_F(ComDispPtr, Invoke2PutsTheFirstArgumentLast) {
    Variant first(u"first");
    Variant second(int32_t{2});
    ASSERT_EQ(disp_.Invoke2(u"Add", &first, &second), S_OK);
    ASSERT_EQ(Calls().size(), 1u);
    const RecordedCall& call = Calls()[0];
    EXPECT_EQ(call.id, kAdd);
    ASSERT_EQ(call.args.size(), 2u);
    // rgvarg[cArgs - 1] is the first argument.
    EXPECT_EQ(call.args[1].StrView(), u"first");
    EXPECT_EQ(call.args[0].vt, VT_I4);
    EXPECT_EQ(call.args[0].lVal, 2);
    // The caller passed no result pointer, and the object has to see that none is wanted.
    EXPECT_FALSE(call.hadResult);
    // The caller's values are lent, not taken.
    EXPECT_EQ(first.StrView(), u"first");
}

// InvokeN does not reverse anything, unlike Invoke2. The caller supplies COM order, so the 10 in
// args[0] is the last parameter of the call.
TEST_F(ComDispPtr, InvokeNPassesTheArrayAsItStands) {
    Variant args[3] = {Variant(int32_t{10}), Variant(int32_t{20}), Variant(int32_t{30})};
    ASSERT_EQ(disp_.InvokeN(u"Add", args, 3), S_OK);
    ASSERT_EQ(Calls().size(), 1u);
    ASSERT_EQ(Calls()[0].args.size(), 3u);
    EXPECT_EQ(Calls()[0].args[0].lVal, 10);
    EXPECT_EQ(Calls()[0].args[1].lVal, 20);
    EXPECT_EQ(Calls()[0].args[2].lVal, 30);
    ASSERT_EQ(disp_.Invoke0(kAdd), S_OK);
    EXPECT_TRUE(Calls()[1].args.empty());
    // A null array with a non-zero count and a negative count are both refused before the object
    // is reached, so the log stays at two calls.
    EXPECT_EQ(disp_.InvokeN(kAdd, nullptr, 2), E_INVALIDARG);
    EXPECT_EQ(disp_.InvokeN(kAdd, args, -1), E_INVALIDARG);
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(ComDispPtr, UnknownNameAnswersTheLookupErrorWithoutInvoking) {
    Variant v(int32_t{1});
    Variant result(u"kept?");
    EXPECT_EQ(disp_.Invoke0(u"Missing", &result), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(disp_.Invoke1(u"Missing", &v), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(disp_.Invoke2(u"Missing", &v, &v), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(disp_.InvokeN(u"Missing", &v, 1), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(disp_.GetPropertyByName(u"Missing", &result), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(disp_.PutPropertyByName(u"Missing", &v), DISP_E_UNKNOWNNAME);
    // One lookup for each of the six calls above. Read here because GetIDOfName below looks up a
    // name as well.
    EXPECT_EQ(obj_->nameLookups, 6);
    EXPECT_TRUE(Calls().empty());
    DISPID id = 0;
    ASSERT_EQ(disp_.GetIDOfName(u"Name", &id), S_OK);
    EXPECT_EQ(id, kName);
}

// Calls by name answer E_POINTER too and not a lookup error, so a missing target can be told from
// a missing name.
TEST_F(ComDispPtr, NullTargetAnswersPointerError) {
    com::DispPtr none;
    Variant v;
    EXPECT_EQ(none.Invoke0(kAdd), E_POINTER);
    EXPECT_EQ(none.Invoke1(u"Add", &v), E_POINTER);
    EXPECT_EQ(none.GetPropertyByName(u"Name", &v), E_POINTER);
    EXPECT_EQ(none.PutPropertyByName(u"Name", &v), E_POINTER);
}

TEST_F(ComDispPtr, GetPropertyReadsWithoutArguments) {
    obj_->answer = AnswerValue(Variant(u"tokyo"));
    Variant value(int32_t{5});
    ASSERT_EQ(disp_.GetPropertyByName(u"Name", &value), S_OK);
    EXPECT_EQ(value.StrView(), u"tokyo");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].id, kName);
    EXPECT_EQ(Calls()[0].flags, DISPATCH_PROPERTYGET);
    EXPECT_TRUE(Calls()[0].args.empty());

    std::u16string text;
    ASSERT_EQ(disp_.GetStr(u"Name", &text), S_OK);
    EXPECT_EQ(text, u"tokyo");
    int32_t number = 0;
    // The read delivers "tokyo", and the mismatch comes from converting it to a number. With "12"
    // as the answer the same call gives 12.
    EXPECT_EQ(disp_.GetI4(u"Name", &number), DISP_E_TYPEMISMATCH);
    obj_->answer = AnswerValue(Variant(u"12"));
    ASSERT_EQ(disp_.GetI4(u"Name", &number), S_OK);
    EXPECT_EQ(number, 12);
}

TEST_F(ComDispPtr, PutPropertyOfAValueIsOnePutByValue) {
    Variant value(u"osaka");
    ASSERT_EQ(disp_.PutPropertyByName(u"Name", &value), S_OK);
    ASSERT_EQ(Calls().size(), 1u);
    const RecordedCall& call = Calls()[0];
    EXPECT_EQ(call.id, kName);
    EXPECT_EQ(call.flags, DISPATCH_PROPERTYPUT);
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_EQ(call.args[0].StrView(), u"osaka");
    ASSERT_EQ(call.named.size(), 1u);
    // IDispatch expects the new value of a property to be an argument named DISPID_PROPERTYPUT, so
    // this id belongs to a put even though the caller names nothing.
    EXPECT_EQ(call.named[0], DISPID_PROPERTYPUT);
    EXPECT_FALSE(call.hadResult);
}

// An object is first offered with PROPERTYPUTREF, and with PROPERTYPUT only after a refusal. The
// three parts cover acceptance at once (one call), acceptance by value (two calls) and refusal
// both ways (two calls, with the second error returned).
TEST_F(ComDispPtr, PutPropertyOfAnObjectTriesByReferenceFirst) {
    com::Ptr<CRecorder> other = com::Make<CRecorder>();
    Variant value(static_cast<IDispatch*>(other.Get()));
    ULONG refs = RefCount(other.Get());

    // Accepted by reference: one call.
    ASSERT_EQ(disp_.PutPropertyByName(u"Owner", &value), S_OK);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].flags, DISPATCH_PROPERTYPUTREF);
    ASSERT_EQ(Calls()[0].named.size(), 1u);
    EXPECT_EQ(Calls()[0].named[0], DISPID_PROPERTYPUT);
    EXPECT_EQ(Calls()[0].args[0].pdispVal, other.Get());

    // Refused by reference: then by value.
    obj_->calls.clear();
    obj_->answer = [](const RecordedCall& c, VARIANT*) {
        return c.flags == DISPATCH_PROPERTYPUTREF ? DISP_E_MEMBERNOTFOUND : S_OK;
    };
    ASSERT_EQ(disp_.PutPropertyByName(u"Owner", &value), S_OK);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].flags, DISPATCH_PROPERTYPUTREF);
    EXPECT_EQ(Calls()[1].flags, DISPATCH_PROPERTYPUT);
    ASSERT_EQ(Calls()[1].named.size(), 1u);
    EXPECT_EQ(Calls()[1].named[0], DISPID_PROPERTYPUT);
    EXPECT_EQ(Calls()[1].args[0].pdispVal, other.Get());

    // Refused both ways: the by-value error.
    obj_->calls.clear();
    obj_->answer = [](const RecordedCall& c, VARIANT*) {
        return c.flags == DISPATCH_PROPERTYPUTREF ? DISP_E_MEMBERNOTFOUND : DISP_E_TYPEMISMATCH;
    };
    EXPECT_EQ(disp_.PutPropertyByName(u"Owner", &value), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Calls().size(), 2u);

    // Emptied before the count is read, so that references held by logged arguments are not
    // counted.
    obj_->calls.clear();
    EXPECT_EQ(RefCount(other.Get()), refs);
}

// ---------------------------------------------------------------------------------------------
// Object<T>
// ---------------------------------------------------------------------------------------------
template <class Model>
class ComObjectCounting : public ::testing::Test {};
using ThreadModels = ::testing::Types<com::SingleThreaded, com::MultiThreaded>;
// Runs the suite once for each threading model, which the tests receive as TypeParam.
TYPED_TEST_SUITE(ComObjectCounting, ThreadModels);

// Create hands out an object with no reference yet, so the first AddRef answers 1 and the caller
// must make it. The module lock, by contrast, already counts the object from its creation.
TYPED_TEST(ComObjectCounting, StartsAtZeroAndDeletesAtZero) {
    long locks = com::ModuleLockCount();
    // Lives outside the object because p may not be touched after its last Release; the flag is
    // what tells that it was deleted.
    bool destroyed = false;
    CRecorder* p = nullptr;
    ASSERT_EQ((com::Object<CRecorder, TypeParam>::Create(&p, &destroyed)), S_OK);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(com::ModuleLockCount(), locks + 1);
    EXPECT_EQ(p->AddRef(), 1u);

    IDispatch* disp = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
    EXPECT_EQ(disp, static_cast<IDispatch*>(p));
    EXPECT_EQ(RefCount(p), 2u);
    // Starts as a non-null value so that the check after the failed query proves null was written.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(p->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
    EXPECT_EQ(RefCount(p), 2u);

    EXPECT_EQ(disp->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(com::ModuleLockCount(), locks);
}

// Make, unlike Create, returns with one reference already held, so no AddRef is needed.
TEST(ComObject, MakeHoldsOneReferenceAndModuleLockFollowsObjects) {
    long locks = com::ModuleLockCount();
    bool firstGone = false, secondGone = false;
    {
        com::Ptr<CRecorder> first = com::Make<CRecorder>(&firstGone);
        com::Ptr<CRecorder> second = com::Make<CRecorder>(&secondGone);
        EXPECT_EQ(RefCount(first.Get()), 1u);
        EXPECT_EQ(com::ModuleLockCount(), locks + 2);
        com::Ptr<CRecorder> shared = first;
        EXPECT_EQ(RefCount(first.Get()), 2u);
        // Drops the only reference to the second object, which has to be destroyed right here and
        // not at the end of the block.
        second = nullptr;
        EXPECT_TRUE(secondGone);
        EXPECT_EQ(com::ModuleLockCount(), locks + 1);
        auto asDispatch = first.As<IDispatch>();
        EXPECT_EQ(asDispatch.Get(), static_cast<IDispatch*>(first.Get()));
        // The three holders are first, shared and asDispatch.
        EXPECT_EQ(RefCount(first.Get()), 3u);
        EXPECT_FALSE(first.As<IStream>());
    }
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(com::ModuleLockCount(), locks);
}

// An implementation that writes its out pointer and then refuses must not hand it out.
class CSloppyQuery : public IUnknown {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
        *ppv = static_cast<IUnknown*>(this);
        // For a refused interface the pointer has already been written, with no reference added. A
        // caller that used it would release one it does not own.
        return iid == IID_IUnknown ? S_OK : E_NOINTERFACE;
    }
};

// QueryInterface has to reset the pointer after the inner query fails. The count of 1 shows that
// the refusal did not add a reference either.
TEST(ComObject, FailedQueryLeavesNoPointer) {
    com::Ptr<CSloppyQuery> p = com::Make<CSloppyQuery>();
    void* out = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RefCount(p.Get()), 1u);
}

}  // namespace

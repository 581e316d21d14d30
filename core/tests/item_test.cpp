/*
 * Exercises the late-bound item and container objects from core through their COM interfaces,
 * checking results, HRESULTs and reference counts. Small helpers wrap the raw calls: a name is
 * turned into a DISPID by GetIDsOfNames, that DISPID goes to Invoke, and IEnumProperties gives a
 * second view of the same item by position. Looking up a name on an item is itself a change,
 * because a new name gets the next DISPID, so the order of helper calls within a test decides the
 * numbers it expects. Tests build their own objects and share no state except the module lock
 * count. Ownership is checked with a probe object that reports its own destruction.
 */
#include "core/Item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using com::Bstr;
using com::DispPtr;
using com::Ptr;
using com::Variant;

// Current reference count of an object, read through its own AddRef and Release.
ULONG Refs(IUnknown* p) {
    // The pair leaves the count as it was, and Release reports what remains: with one holder the
    // count goes 1, 2, 1 and the answer is 1. The caller must already hold a reference, since on
    // an object at zero the Release would destroy it.
    p->AddRef();
    return p->Release();
}

// A dispatch object that only counts references and reports when it is destroyed.
class Probe : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        // The refusal leaves the out pointer untouched here, and the success path below stores the
        // pointer without counting a reference in this function.
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
    // Writes through the caller's pointer, so the bool must outlive the last reference. The tests
    // declare their flags before the smart pointers for this reason: locals are destroyed in
    // reverse order.
    virtual ~Probe() { *destroyed_ = true; }

private:
    bool* destroyed_;
};

// A new probe with one reference held by the answer.
DispPtr NewProbe(bool* destroyed) {
    Probe* p = nullptr;
    EXPECT_EQ(com::Object<Probe>::Create(&p, destroyed), S_OK);
    return DispPtr(static_cast<IDispatch*>(p));
}

// On an item this call adds the name if it is new, so Put and Get, which go through here, can also
// lengthen the property list. A failed lookup is recorded as a test failure but does not stop the
// caller.
DISPID IdOf(IDispatch* obj, const char16_t* name) {
    // GetIDsOfNames takes non-const strings, hence the cast.
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "name";
    return id;
}

HRESULT Call(IDispatch* obj, DISPID id, WORD flags, VARIANT* result, VARIANT* args = nullptr,
             UINT argCount = 0) {
    // The last two members say there are no named arguments, so a property put arrives as one
    // plain positional argument without the DISPID_PROPERTYPUT marker.
    DISPPARAMS dp{args, nullptr, argCount, 0};
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

HRESULT Put(IDispatch* obj, const char16_t* name, const VARIANT& value,
            WORD flags = DISPATCH_PROPERTYPUT) {
    // A bitwise copy of the VARIANT that is never cleared here; ownership of a string or interface
    // stays with the caller's value. It exists because the argument array must be non-const.
    VARIANT arg = value;  // borrowed for the call
    return Call(obj, IdOf(obj, name), flags, nullptr, &arg, 1);
}

// Reads through Invoke, where a name that was never written comes back as VT_EMPTY. ValueOf reads
// through IEnumProperties, where the same name comes back as VT_I4 with 0; tests use the
// difference to tell an unwritten name from a stored VT_EMPTY.
Variant Get(IDispatch* obj, const char16_t* name) {
    Variant v;
    EXPECT_EQ(Call(obj, IdOf(obj, name), DISPATCH_PROPERTYGET, &v), S_OK);
    return v;
}

Ptr<IEnumProperties> Props(IDispatch* item) {
    Ptr<IEnumProperties> p = com::QueryAs<IEnumProperties>(item);
    EXPECT_TRUE(p);
    return p;
}

// Names in IEnumProperties order.
std::vector<std::u16string> NamesOf(IDispatch* item) {
    // Walks position to DISPID to name. Unlike IdOf, this walk adds no names, so it can be used to
    // check what earlier lookups created.
    Ptr<IEnumProperties> p = Props(item);
    LONG n = 0;
    EXPECT_EQ(p->GetCount(&n), S_OK);
    std::vector<std::u16string> out;
    for (LONG i = 0; i < n; ++i) {
        DISPID id = 0;
        EXPECT_EQ(p->GetDispID(i, &id), S_OK);
        Bstr name;
        EXPECT_EQ(p->GetName(id, &name), S_OK);
        out.push_back(name.Str());
    }
    return out;
}

// Takes a DISPID, not a name, so it adds nothing by itself; callers that pass IdOf(...) still
// perform a lookup first.
Variant ValueOf(IDispatch* item, DISPID id) {
    Variant v;
    EXPECT_EQ(Props(item)->GetValue(id, &v), S_OK);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------------------------

TEST(Item, ReadingAnUnknownNameCreatesItAndReadsEmpty) {
    DispPtr item = core::NewItem();
    ASSERT_TRUE(item);
    // Starts with a recognisable number, so that VT_EMPTY afterwards proves the get wrote the
    // result and did not just leave it alone.
    Variant v = Variant(int32_t{77});
    ASSERT_EQ(Call(item, IdOf(item, u"Foo"), DISPATCH_PROPERTYGET, &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    Ptr<IEnumProperties> props = Props(item);
    LONG count = 0;
    ASSERT_EQ(props->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    DISPID id = 0;
    ASSERT_EQ(props->GetDispID(0, &id), S_OK);
    // Numbering starts at 10001, so the name at position i has DISPID 10001 + i.
    EXPECT_EQ(id, 10001);
    Bstr name;
    ASSERT_EQ(props->GetName(10001, &name), S_OK);
    EXPECT_EQ(name.Str(), u"Foo");
    // Through the modules' own interface an unwritten name reads as the number 0.
    Variant value = ValueOf(item, 10001);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 0);
}

// Lookup is case-sensitive and the empty string is an ordinary name: foo gets 10001, Foo gets
// 10002, foo again still answers 10001, and the empty name takes 10003.
TEST(Item, NamesAreComparedWithCaseAndNumberedInLookupOrder) {
    DispPtr item = core::NewItem();
    EXPECT_EQ(IdOf(item, u"foo"), 10001);
    EXPECT_EQ(IdOf(item, u"Foo"), 10002);
    EXPECT_EQ(IdOf(item, u"foo"), 10001);
    EXPECT_EQ(IdOf(item, u""), 10003);
    ASSERT_EQ(Put(item, u"foo", Variant(int32_t{1})), S_OK);
    ASSERT_EQ(Put(item, u"Foo", Variant(int32_t{2})), S_OK);
    EXPECT_EQ(Get(item, u"foo").lVal, 1);
    EXPECT_EQ(Get(item, u"Foo").lVal, 2);
    EXPECT_EQ(NamesOf(item), (std::vector<std::u16string>{u"foo", u"Foo", u""}));
}

// A name's position is fixed by its first lookup, whether that was a read or a write. B is first
// read and only written after C, yet it stays second; rewriting A does not move it either.
TEST(Item, OrderIsFirstLookupAcrossInterleavedReadsAndWrites) {
    DispPtr item = core::NewItem();
    ASSERT_EQ(Put(item, u"A", Variant(u"first")), S_OK);
    EXPECT_EQ(Get(item, u"B").vt, VT_EMPTY);
    ASSERT_EQ(Put(item, u"C", Variant(int32_t{3})), S_OK);
    ASSERT_EQ(Put(item, u"A", Variant(u"last")), S_OK);
    EXPECT_EQ(Get(item, u"C").lVal, 3);
    ASSERT_EQ(Put(item, u"B", Variant(int32_t{2})), S_OK);
    EXPECT_EQ(Get(item, u"D").vt, VT_EMPTY);

    EXPECT_EQ(NamesOf(item), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    EXPECT_EQ(ValueOf(item, IdOf(item, u"A")).StrView(), u"last");
    EXPECT_EQ(ValueOf(item, IdOf(item, u"B")).lVal, 2);
    EXPECT_EQ(ValueOf(item, IdOf(item, u"C")).lVal, 3);
    Variant d = ValueOf(item, IdOf(item, u"D"));
    EXPECT_EQ(d.vt, VT_I4);
    EXPECT_EQ(d.lVal, 0);
    // Writing VT_EMPTY stores VT_EMPTY, which is a stored value, not an unwritten name.
    ASSERT_EQ(Put(item, u"C", Variant()), S_OK);
    EXPECT_EQ(ValueOf(item, IdOf(item, u"C")).vt, VT_EMPTY);
}

// Only names[0] is resolved. The second slot keeps its -77, where many dispatch objects would
// write DISPID_UNKNOWN, so a caller must not rely on the later slots being filled.
TEST(Item, GetIDsOfNamesLooksUpOnlyTheFirstName) {
    DispPtr item = core::NewItem();
    LPOLESTR names[2] = {const_cast<LPOLESTR>(u"One"), const_cast<LPOLESTR>(u"Two")};
    DISPID ids[2] = {0, -77};
    ASSERT_EQ(item->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 10001);
    EXPECT_EQ(ids[1], -77);
    EXPECT_EQ(NamesOf(item), std::vector<std::u16string>{u"One"});

    EXPECT_EQ(item->GetIDsOfNames(IID_NULL, names, 0, LOCALE_USER_DEFAULT, ids), E_INVALIDARG);
    EXPECT_EQ(item->GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, ids), E_POINTER);
    EXPECT_EQ(item->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, nullptr), E_POINTER);
    EXPECT_EQ(NamesOf(item), std::vector<std::u16string>{u"One"});
}

// How each combination of call flags treats a stored value and the caller's result.
TEST(Item, InvokeFlags) {
    // One row per flag combination. A get flag decides first and suppresses any put; without it,
    // put or putref stores the argument; method alone answers S_OK and does neither.
    struct Case {
        const char* label;
        WORD flags;
        bool writes;
        bool reads;  // else the result is left as it was
    };
    const Case cases[] = {
        {"get", DISPATCH_PROPERTYGET, false, true},
        {"get and put: get wins", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, false, true},
        {"get and method", DISPATCH_PROPERTYGET | DISPATCH_METHOD, false, true},
        {"put", DISPATCH_PROPERTYPUT, true, false},
        {"putref", DISPATCH_PROPERTYPUTREF, true, false},
        {"method and put", DISPATCH_METHOD | DISPATCH_PROPERTYPUT, true, false},
        {"method alone", DISPATCH_METHOD, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh item per row keeps a write in one case from showing up in the next.
        DispPtr item = core::NewItem();
        ASSERT_EQ(Put(item, u"X", Variant(u"old")), S_OK);
        Variant arg(u"new");
        // The 77 marks an untouched result. For get with put, the result becomes "old" and the
        // stored value stays "old"; for put, the stored value becomes "new" and the result is
        // still 77.
        Variant result(int32_t{77});
        EXPECT_EQ(Call(item, IdOf(item, u"X"), c.flags, &result, &arg, 1), S_OK);
        EXPECT_EQ(Get(item, u"X").StrView(), c.writes ? u"new" : u"old");
        if (c.reads) {
            EXPECT_EQ(result.StrView(), u"old");
        } else {
            EXPECT_EQ(result.vt, VT_I4);
            EXPECT_EQ(result.lVal, 77);
        }
    }
}

TEST(Item, GetNeedsAResultAndReplacesWhatItHeld) {
    DispPtr item = core::NewItem();
    DISPID id = IdOf(item, u"X");
    // A null result is refused even though the property has no value yet.
    EXPECT_EQ(Call(item, id, DISPATCH_PROPERTYGET, nullptr), E_POINTER);
    // A result holding a string is cleared before it is written (the sanitizer sees a leak
    // otherwise).
    Variant result(u"held before");
    ASSERT_EQ(Call(item, id, DISPATCH_PROPERTYGET, &result), S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    ASSERT_EQ(Put(item, u"X", Variant(u"stored")), S_OK);
    result = Variant(u"held again");
    ASSERT_EQ(Call(item, id, DISPATCH_PROPERTYGET, &result), S_OK);
    EXPECT_EQ(result.StrView(), u"stored");
}

TEST(Item, PutWithoutAnArgumentFailsAndKeepsTheValue) {
    DispPtr item = core::NewItem();
    ASSERT_EQ(Put(item, u"X", Variant(u"kept")), S_OK);
    DISPID id = IdOf(item, u"X");
    DISPID unwritten = IdOf(item, u"Y");
    VARIANT arg = Variant(int32_t{1});  // plain value, owns nothing
    // Two half-filled argument blocks: one claims an argument but has no array, the other has an
    // array but a count of 0. Together with a null block they must be refused alike.
    DISPPARAMS noArray{nullptr, nullptr, 1, 0};
    DISPPARAMS noCount{&arg, nullptr, 0, 0};
    for (DISPID target : {id, unwritten}) {
        for (DISPPARAMS* dp : {static_cast<DISPPARAMS*>(nullptr), &noArray, &noCount}) {
            // Invoke is called directly because the Call helper always builds a DISPPARAMS and
            // cannot pass a null one.
            EXPECT_EQ(item->Invoke(target, IID_NULL, 0, DISPATCH_PROPERTYPUT, dp, nullptr, nullptr,
                                   nullptr),
                      DISP_E_BADPARAMCOUNT);
        }
    }
    EXPECT_EQ(Get(item, u"X").StrView(), u"kept");
    EXPECT_EQ(Get(item, u"Y").vt, VT_EMPTY);
    // The VT_EMPTY from Get would also fit a stored empty value. The number type from
    // IEnumProperties shows that the refused puts stored nothing under Y.
    EXPECT_EQ(ValueOf(item, unwritten).vt, VT_I4);
}

TEST(Item, FailedCopyOfAPutValueKeepsTheStoredState) {
    DispPtr item = core::NewItem();
    ASSERT_EQ(Put(item, u"X", Variant(u"kept")), S_OK);
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_ARRAY | VT_I4;  // no copy rule: the copy fails
    EXPECT_TRUE(FAILED(Put(item, u"X", bad)));
    // Put looks the name up before it calls Invoke, so Y exists in the list afterwards although
    // its write failed. Only the value must be missing.
    EXPECT_TRUE(FAILED(Put(item, u"Y", bad)));
    EXPECT_EQ(Get(item, u"X").StrView(), u"kept");
    Variant y = ValueOf(item, IdOf(item, u"Y"));
    EXPECT_EQ(y.vt, VT_I4) << "Y must still be unwritten";
}

TEST(Item, StoredStringsAreCopies) {
    DispPtr item = core::NewItem();
    {
        Variant source(u"text");
        ASSERT_EQ(Put(item, u"S", source), S_OK);
        // Edits the caller's buffer in place after the put; a shared string would now read "Xext"
        // from the item.
        source.bstrVal[0] = u'X';
    }
    EXPECT_EQ(Get(item, u"S").StrView(), u"text");
    Variant out = ValueOf(item, IdOf(item, u"S"));
    // The same check in the other direction: a value handed out is the reader's own copy, so
    // changing it must not reach the item.
    out.bstrVal[0] = u'Y';
    EXPECT_EQ(Get(item, u"S").StrView(), u"text");
}

// The reference is followed at the time of the put. With n at 5 during the call and 9 afterwards,
// the item still answers 5, as a plain VT_I4 without the by-reference flag, so it keeps no pointer
// to the caller's variable.
TEST(Item, ReferenceArgumentIsStoredAsTheValueItPointsAt) {
    DispPtr item = core::NewItem();
    LONG n = 5;
    ASSERT_EQ(Put(item, u"N", Variant::ByRef(VT_I4, &n)), S_OK);
    n = 9;
    Variant v = Get(item, u"N");
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 5);
}

TEST(Item, InterfaceValueHoldsOneReferenceUntilReplacedOrTheItemDies) {
    bool destroyed = false;
    DispPtr probe = NewProbe(&destroyed);
    DispPtr item = core::NewItem();
    ASSERT_EQ(Put(item, u"P", Variant(probe.Get()), DISPATCH_PROPERTYPUTREF), S_OK);
    // One reference belongs to the local smart pointer and one to the item.
    EXPECT_EQ(Refs(probe), 2u);
    {
        Variant read = Get(item, u"P");
        EXPECT_EQ(read.pdispVal, probe.Get());
        // A read adds a reference owned by the returned Variant, which gives it back at the end of
        // this block.
        EXPECT_EQ(Refs(probe), 3u);
    }
    EXPECT_EQ(Refs(probe), 2u);
    // Writing the same object again keeps one reference for the item.
    ASSERT_EQ(Put(item, u"P", Variant(probe.Get())), S_OK);
    EXPECT_EQ(Refs(probe), 2u);
    // References are counted per stored property, not per object: P and Q hold one each, making 3
    // with the local pointer. Overwriting Q with a number gives its reference back.
    ASSERT_EQ(Put(item, u"Q", Variant(probe.Get())), S_OK);
    EXPECT_EQ(Refs(probe), 3u);
    ASSERT_EQ(Put(item, u"Q", Variant(int32_t{0})), S_OK);
    EXPECT_EQ(Refs(probe), 2u);

    // Dropping the last reference to the item must release P's value too, leaving only the local
    // pointer's reference.
    item = nullptr;
    EXPECT_EQ(Refs(probe), 1u);
    probe = nullptr;
    EXPECT_TRUE(destroyed);
}

TEST(Item, EnumPropertiesRejectsWhatIsOutsideTheLists) {
    DispPtr item = core::NewItem();
    ASSERT_EQ(Put(item, u"A", Variant(int32_t{1})), S_OK);
    Ptr<IEnumProperties> props = Props(item);
    DISPID id = 123;
    // With one name in the list only position 0 is valid, so 1 is the first index past the end. A
    // refused index leaves the out DISPID alone, unlike GetName below, which sets its out string
    // to null on failure.
    for (LONG index : {-1, 1, 1000}) {
        EXPECT_EQ(props->GetDispID(index, &id), DISP_E_BADINDEX) << index;
    }
    EXPECT_EQ(id, 123);
    BSTR name = reinterpret_cast<BSTR>(&id);  // garbage that must be overwritten
    EXPECT_EQ(props->GetName(10002, &name), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(props->GetCount(nullptr), E_POINTER);
    EXPECT_EQ(props->GetDispID(0, nullptr), E_POINTER);
    EXPECT_EQ(props->GetName(10001, nullptr), E_POINTER);
    EXPECT_EQ(props->GetValue(10001, nullptr), E_POINTER);
    // GetValue clears what the out value held (the sanitizer sees a leak otherwise).
    Variant held(u"held");
    ASSERT_EQ(props->GetValue(10001, &held), S_OK);
    EXPECT_EQ(held.lVal, 1);
}

TEST(Item, LargeBagKeepsLookupOrderAndAnswers) {
    // Tens of thousands of names, as a peer's request can carry: each name keeps its DISPID and
    // value, names differing only in case or by a trailing character stay apart, and the walk
    // follows the first look-up.
    DispPtr item = core::NewItem();
    constexpr int kNames = 60000;
    auto nameOf = [](int i) {
        std::u16string n = u"Entry";
        for (char c : std::to_string(i)) n.push_back(static_cast<char16_t>(c));
        return n;
    };
    for (int i = 0; i < kNames; ++i) {
        // The DISPIDs run from 10001 to 70000 here. Even entries are then written and odd ones are
        // left unwritten, so both kinds of answer can be checked later.
        ASSERT_EQ(IdOf(item, nameOf(i).c_str()), 10001 + i);
        if (i % 2 == 0) {
            ASSERT_EQ(Put(item, nameOf(i).c_str(), Variant(int32_t{i})), S_OK);
        }
    }
    // These two near-duplicates of Entry0 must count as new names and take 70001 and 70002, which
    // makes 60002 names in all.
    EXPECT_EQ(IdOf(item, u"entry0"), 10001 + kNames);
    EXPECT_EQ(IdOf(item, u"Entry00"), 10002 + kNames);
    const std::vector<std::u16string> names = NamesOf(item);
    ASSERT_EQ(names.size(), static_cast<size_t>(kNames) + 2);
    // The odd step makes the samples alternate between even and odd entries (0, 997, 1994 and so
    // on), covering written and unwritten names without checking all of them.
    for (int i = 0; i < kNames; i += 997) {
        EXPECT_EQ(names[static_cast<size_t>(i)], nameOf(i));
        EXPECT_EQ(IdOf(item, nameOf(i).c_str()), 10001 + i);
        const Variant v = Get(item, nameOf(i).c_str());
        if (i % 2 == 0) {
            EXPECT_EQ(v.vt, VT_I4);
            EXPECT_EQ(v.lVal, i);
        } else {
            EXPECT_EQ(v.vt, VT_EMPTY);
            EXPECT_EQ(ValueOf(item, 10001 + i).lVal, 0);
        }
    }
    EXPECT_EQ(names.back(), u"Entry00");
}

// Values belong to DISPIDs, and a DISPID can hold one before any name maps to it. Writing or
// reading 10002 directly adds no name; A then takes 10001 and B takes 10002, so B reads "early" at
// once.
TEST(Item, ValuePutUnderADispIdBeforeItsNameStaysWithThatDispId) {
    DispPtr item = core::NewItem();
    Variant early(u"early");
    VARIANT arg = early;  // borrowed for the call
    ASSERT_EQ(Call(item, 10002, DISPATCH_PROPERTYPUT, nullptr, &arg, 1), S_OK);
    Variant read;
    ASSERT_EQ(Call(item, 10002, DISPATCH_PROPERTYGET, &read), S_OK);
    EXPECT_EQ(read.StrView(), u"early");
    EXPECT_TRUE(NamesOf(item).empty());
    // The second name looked up gets that DISPID, and with it the value.
    EXPECT_EQ(IdOf(item, u"A"), 10001);
    EXPECT_EQ(IdOf(item, u"B"), 10002);
    EXPECT_EQ(Get(item, u"B").StrView(), u"early");
    EXPECT_EQ(Get(item, u"A").vt, VT_EMPTY);
}

TEST(Item, InterfacesAndMemberKind) {
    DispPtr item = core::NewItem();
    Ptr<IUnknown> unk = com::QueryAs<IUnknown>(item.Get());
    ASSERT_TRUE(unk);
    // COM identity: asking for IUnknown must give one fixed pointer per object, and for an item
    // that is the same address as its IDispatch.
    EXPECT_EQ(static_cast<void*>(unk.Get()), static_cast<void*>(item.Get()));
    EXPECT_TRUE(com::QueryAs<IEnumProperties>(item.Get()));
    EXPECT_FALSE(com::QueryAs<IContainer>(item.Get()));
    // Starts as a non-null value, so the check below proves that a failed QueryInterface clears
    // the out pointer.
    void* p = &p;
    EXPECT_EQ(item->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    UINT count = 0;
    EXPECT_EQ(item->GetTypeInfoCount(&count), E_NOTIMPL);
    // The answer does not depend on the name list: this new item has no names, yet each of these
    // DISPIDs is reported as a property.
    for (DISPID id : {10001, 5, -1, 0}) {
        EXPECT_EQ(com::GetMemberKind(item, id), MemberKind::Property) << id;
    }
}

// The two factories differ in ownership. An item arrives with a reference to release, a container
// with a count of zero, so its first holder must AddRef before any Release. Each live object adds
// one to the module lock, and the refused call with a null out pointer adds none.
TEST(Item, ObjectsHoldTheModuleLockAndStartWithoutReferences) {
    long before = com::ModuleLockCount();
    IDispatch* item = nullptr;
    ASSERT_EQ(core::CreateItemObject(&item), S_OK);
    EXPECT_EQ(core::CreateItemObject(nullptr), E_POINTER);
    core::CContainer* container = nullptr;
    ASSERT_EQ(core::CreateContainerObject(&container), S_OK);
    EXPECT_EQ(com::ModuleLockCount(), before + 2);
    // The container comes with no reference: the caller takes the first.
    EXPECT_EQ(container->AddRef(), 1u);
    EXPECT_EQ(container->Release(), 0u);
    EXPECT_EQ(com::ModuleLockCount(), before + 1);
    // The item comes with the one reference the caller owns.
    EXPECT_EQ(item->Release(), 0u);
    EXPECT_EQ(com::ModuleLockCount(), before);
}

TEST(Item, PutItemPropertyAndGetItemPropertyAt) {
    DispPtr item = core::NewItem();
    Variant one(int32_t{1});
    ASSERT_EQ(core::PutItemProperty(item, u"A", &one), S_OK);
    Variant text(u"x");
    ASSERT_EQ(core::PutItemProperty(item, u"B", &text), S_OK);
    // This read is there for its side effect: it adds C as the third name without a value, which
    // position 2 below then reports as a number.
    EXPECT_EQ(Get(item, u"C").vt, VT_EMPTY);

    // Held values of the out arguments are cleared (the sanitizer sees a leak otherwise).
    Variant name(u"held"), value(u"held");
    ASSERT_EQ(core::GetItemPropertyAt(item, 1, &name, &value), S_OK);
    EXPECT_EQ(name.vt, VT_BSTR);
    EXPECT_EQ(name.StrView(), u"B");
    EXPECT_EQ(value.StrView(), u"x");
    ASSERT_EQ(core::GetItemPropertyAt(item, 2, &name, &value), S_OK);
    EXPECT_EQ(name.StrView(), u"C");
    EXPECT_EQ(value.vt, VT_I4);

    // Positions outside the list give E_FAIL here, not the DISP_E_BADINDEX that IEnumProperties
    // itself returns. An object without IEnumProperties, such as the container below, gets the
    // same answer.
    EXPECT_EQ(core::GetItemPropertyAt(item, 3, &name, &value), E_FAIL);
    EXPECT_EQ(core::GetItemPropertyAt(item, -1, &name, &value), E_FAIL);
    EXPECT_EQ(name.StrView(), u"C") << "a failed read leaves the out values alone";
    Ptr<core::CContainer> container = core::NewContainer();
    EXPECT_EQ(core::GetItemPropertyAt(container->Dispatch(), 0, &name, &value), E_FAIL);

    // Any dispatch object: the setter's answer comes back as it was.
    EXPECT_EQ(core::PutItemProperty(container->Dispatch(), u"Count", &one), E_POINTER);
    EXPECT_EQ(core::PutItemProperty(container->Dispatch(), u"Other", &one), E_FAIL);
}

// ---------------------------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------------------------

// A container of n new items, each with the property Index holding its position.
Ptr<core::CContainer> ContainerOf(int n) {
    Ptr<core::CContainer> c = core::NewContainer();
    for (int i = 0; i < n; ++i) {
        DispPtr item = core::NewItem();
        EXPECT_EQ(Put(item, u"Index", Variant(int32_t{i})), S_OK);
        // The local pointer lets go of the item at the end of each pass, so the reference taken by
        // Add is what keeps the item alive.
        EXPECT_TRUE(c->Add(item));
    }
    return c;
}

LONG IndexOf(IDispatch* item) { return Get(item, u"Index").lVal; }

// Names are case-sensitive as with items, but the set is fixed: an unknown name is refused with
// E_FAIL and is not created.
TEST(Container, NamesAreCountAndItemOnly) {
    Ptr<core::CContainer> c = core::NewContainer();
    EXPECT_EQ(IdOf(c->Dispatch(), u"Count"), core::kContainerCountDispId);
    EXPECT_EQ(IdOf(c->Dispatch(), u"Item"), core::kContainerItemDispId);
    for (const char16_t* other : {u"count", u"item", u"ITEM", u"Length", u""}) {
        LPOLESTR names[1] = {const_cast<LPOLESTR>(other)};
        DISPID id = 0;
        EXPECT_EQ(c->GetIDsOfNames(IID_NULL, names, 1, 0, &id), E_FAIL);
    }
}

TEST(Container, CountAnswersWithAnyFlags) {
    for (int n : {0, 3}) {
        Ptr<core::CContainer> c = ContainerOf(n);
        // Count ignores the flags altogether, so even a put or a 0 reads the number. It still
        // needs somewhere to write the answer.
        for (WORD flags : {DISPATCH_PROPERTYGET, DISPATCH_METHOD, DISPATCH_PROPERTYPUT, WORD{0}}) {
            Variant result(u"held");
            ASSERT_EQ(Call(c->Dispatch(), core::kContainerCountDispId, flags, &result), S_OK);
            EXPECT_EQ(result.vt, VT_I4);
            EXPECT_EQ(result.lVal, n);
        }
        EXPECT_EQ(Call(c->Dispatch(), core::kContainerCountDispId, DISPATCH_PROPERTYGET, nullptr),
                  E_POINTER);
        LONG count = -1;
        ASSERT_EQ(c->GetCount(&count), S_OK);
        EXPECT_EQ(count, n);
    }
}

TEST(Container, ItemIndexArguments) {
    Ptr<core::CContainer> c = ContainerOf(3);
    // The index may come as any type that converts to a number, so the text "2" selects the entry
    // at position 2. Positions are zero-based: with three entries, 0 to 2 are valid and 3 is the
    // first one refused.
    struct Case {
        const char* label;
        Variant index;
        LONG expected;  // -1: DISP_E_BADINDEX
    };
    Case cases[] = {
        {"number", Variant(int32_t{1}), 1},        {"short", Variant(int16_t{2}), 2},
        {"text converts", Variant(u"2"), 2},       {"last", Variant(int32_t{2}), 2},
        {"past the end", Variant(int32_t{3}), -1}, {"negative", Variant(int32_t{-1}), -1},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.label);
        for (WORD flags : {DISPATCH_METHOD, DISPATCH_PROPERTYGET}) {
            Variant result(u"held");  // cleared, not leaked
            HRESULT hr =
                Call(c->Dispatch(), core::kContainerItemDispId, flags, &result, &k.index, 1);
            if (k.expected < 0) {
                EXPECT_EQ(hr, DISP_E_BADINDEX);
                // A refused index leaves the caller's result as it was; it is replaced only on
                // success.
                EXPECT_EQ(result.StrView(), u"held");
            } else {
                ASSERT_EQ(hr, S_OK);
                ASSERT_EQ(result.vt, VT_DISPATCH);
                EXPECT_EQ(IndexOf(result.pdispVal), k.expected);
            }
        }
    }
}

// A missing index means position 0. The same three incomplete argument blocks that make an item's
// put fail with DISP_E_BADPARAMCOUNT are accepted here.
TEST(Container, ItemWithoutArgumentsIsTheFirstEntry) {
    Ptr<core::CContainer> c = ContainerOf(2);
    VARIANT unused;
    VariantInit(&unused);
    DISPPARAMS noArray{nullptr, nullptr, 1, 0};
    DISPPARAMS noCount{&unused, nullptr, 0, 0};
    for (DISPPARAMS* dp : {static_cast<DISPPARAMS*>(nullptr), &noArray, &noCount}) {
        Variant result;
        ASSERT_EQ(c->Invoke(core::kContainerItemDispId, IID_NULL, 0, DISPATCH_METHOD, dp, &result,
                            nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(result.vt, VT_DISPATCH);
        EXPECT_EQ(IndexOf(result.pdispVal), 0);
    }
    Ptr<core::CContainer> empty = core::NewContainer();
    Variant result;
    // The default position is still range-checked, so an empty container has no first entry to
    // give.
    EXPECT_EQ(Call(empty->Dispatch(), core::kContainerItemDispId, DISPATCH_METHOD, &result),
              DISP_E_BADINDEX);
}

TEST(Container, ItemRefusesOtherFlagsAndMembers) {
    Ptr<core::CContainer> c = ContainerOf(1);
    Variant index(int32_t{0});
    Variant result;
    EXPECT_EQ(
        Call(c->Dispatch(), core::kContainerItemDispId, DISPATCH_PROPERTYPUT, &result, &index, 1),
        E_FAIL);
    EXPECT_EQ(Call(c->Dispatch(), core::kContainerItemDispId, DISPATCH_METHOD, nullptr, &index, 1),
              E_POINTER);
    Variant notNumber(u"two");
    EXPECT_TRUE(FAILED(
        Call(c->Dispatch(), core::kContainerItemDispId, DISPATCH_METHOD, &result, &notNumber, 1)));
    // 10001 is the first DISPID of an item's own names; a container must not accept it.
    for (DISPID other : {0, 999, 1002, 10001, -1}) {
        EXPECT_EQ(Call(c->Dispatch(), other, DISPATCH_PROPERTYGET, &result), E_FAIL) << other;
    }
    // None of the refused calls above may have written to the shared result.
    EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST(Container, EntriesKeepOrderAndOneReferenceEach) {
    bool destroyed[9] = {};
    Ptr<core::CContainer> c = core::NewContainer();
    std::vector<DispPtr> probes;
    for (bool& d : destroyed) {
        probes.push_back(NewProbe(&d));
        ASSERT_TRUE(c->Add(probes.back()));
    }
    // A null entry is refused and takes no position, so the count stays at 9.
    EXPECT_FALSE(c->Add(nullptr));
    LONG count = 0;
    ASSERT_EQ(c->GetCount(&count), S_OK);
    ASSERT_EQ(count, 9);
    for (LONG i = 0; i < count; ++i) {
        // One reference is held by the probes vector and one by the container.
        EXPECT_EQ(Refs(probes[i]), 2u);
        IDispatch* entry = nullptr;
        ASSERT_EQ(c->GetItem(i, &entry), S_OK);
        EXPECT_EQ(entry, probes[i].Get());
        EXPECT_EQ(Refs(probes[i]), 3u);
        // GetItem hands the caller a reference of its own through a raw pointer, so it has to be
        // released by hand. The Variant filled by Invoke below releases its reference when the
        // pass ends.
        entry->Release();
        Variant index(int32_t{i});
        Variant result;
        ASSERT_EQ(Call(c->Dispatch(), core::kContainerItemDispId, DISPATCH_PROPERTYGET, &result,
                       &index, 1),
                  S_OK);
        EXPECT_EQ(result.pdispVal, probes[i].Get());
        EXPECT_EQ(Refs(probes[i]), 3u);
    }

    // A non-null garbage pointer, to prove that a refused index sets the out pointer to null.
    IDispatch* entry = reinterpret_cast<IDispatch*>(&count);
    EXPECT_EQ(c->GetItem(9, &entry), DISP_E_BADINDEX);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(c->GetItem(-1, &entry), DISP_E_BADINDEX);
    EXPECT_EQ(c->GetItem(0, nullptr), E_POINTER);

    // After this the container is the only owner. The probes must survive until the container
    // goes, and then all of them must be destroyed.
    probes.clear();
    for (bool d : destroyed) EXPECT_FALSE(d);
    c = nullptr;
    for (bool d : destroyed) EXPECT_TRUE(d);
}

TEST(Container, InterfacesAndMemberKind) {
    Ptr<core::CContainer> c = core::NewContainer();
    IContainer* asContainer = c.Get();
    Ptr<IUnknown> unk = com::QueryAs<IUnknown>(asContainer);
    Ptr<IContainer> viaQuery = com::QueryAs<IContainer>(c->Dispatch());
    EXPECT_EQ(static_cast<void*>(unk.Get()), static_cast<void*>(asContainer));
    EXPECT_EQ(viaQuery.Get(), asContainer);
    // The container's identity pointer is its IContainer, so code that needs IDispatch must use
    // Dispatch() or a query, and both must give the same pointer.
    EXPECT_EQ(com::QueryAs<IDispatch>(asContainer).Get(), c->Dispatch());
    EXPECT_FALSE(com::QueryAs<IEnumProperties>(asContainer));

    EXPECT_EQ(com::GetMemberKind(c->Dispatch(), core::kContainerCountDispId), MemberKind::Property);
    EXPECT_EQ(com::GetMemberKind(c->Dispatch(), core::kContainerItemDispId),
              MemberKind::PropertyWithArguments);
    // Unlike an item, which calls any tested DISPID a property, a container knows its two members
    // and reports others as unknown.
    EXPECT_EQ(com::GetMemberKind(c->Dispatch(), 10001), MemberKind::Unknown);
    UINT n = 0;
    EXPECT_EQ(c->GetTypeInfoCount(&n), E_NOTIMPL);
}

}  // namespace

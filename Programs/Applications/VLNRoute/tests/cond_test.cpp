// Route conditions and points as the pages reach them: by name through IDispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "core/testing/ScriptObject.h"

namespace {

using vln::testing::CallName;
using vln::testing::Text;
using vlnroute::CRouteCond;

// Reads a property by name; args carries the index when the property takes one, as Item does. A
// failed call is reported but does not stop the test, so the caller goes on with whatever the
// Variant holds.
com::Variant Get(IDispatch* obj, const char16_t* name, std::vector<com::Variant> args = {}) {
    com::Variant v;
    EXPECT_EQ(CallName(obj, name, args, &v, DISPATCH_PROPERTYGET), S_OK) << Text(v);
    return v;
}

// Hands the HRESULT back unchecked, because the tests expect refusals here as well as S_OK.
HRESULT Put(IDispatch* obj, const char16_t* name, com::Variant value) {
    return com::DispPtr(obj).PutPropertyByName(name, &value);
}

// The points as "name@lon,lat" read through the script names.
std::string Points(CRouteCond* c) {
    std::string out;
    // Count is read once, so the loop relies on nothing changing the list while it runs.
    const int32_t n = com::ToI4(Get(c, u"Count"));
    for (int32_t i = 0; i < n; ++i) {
        com::Variant item = Get(c, u"Item", {com::Variant(i)});
        // p is a plain pointer; item stays in scope as the Variant holding the point while its
        // properties are read.
        IDispatch* p = com::ToDispatch(item);
        // A space goes before each point but the first, so two points give "A@1,-1 B@2,-2" and an
        // empty list gives "".
        out += (i ? " " : "") + Text(Get(p, u"Name")) + "@" + Text(Get(p, u"Longitude")) + "," +
               Text(Get(p, u"Latitude"));
    }
    return out;
}

// Builds the list through the script's Add. The k-th name, counted from 1, gets longitude k and
// latitude -k, so {A, B, C} reads as "A@1,-1 B@2,-2 C@3,-3". The differing values show whether a
// point keeps its own position when the list is reordered.
com::Ptr<CRouteCond> WithPoints(std::initializer_list<const char16_t*> names) {
    com::Ptr<CRouteCond> c = CRouteCond::Make();
    int32_t k = 1;
    for (const char16_t* n : names) {
        EXPECT_EQ(CallName(c.Get(), u"Add",
                           {com::Variant(std::u16string_view(n)), com::Variant(k), com::Variant(-k)}),
                  S_OK);
        ++k;
    }
    return c;
}

TEST(RouteCond, NewConditionHasTheDefaultsAndTypedValues) {
    com::Ptr<CRouteCond> c = CRouteCond::Make();
    // The values are compared as text, so one table serves both words and numbers.
    const std::pair<const char16_t*, std::string> expected[] = {
        {u"Calc", "normal"},      {u"Cond", "normal"},  {u"Hw", "default"},
        {u"Fr", "default"},       {u"Rest", "use"},     {u"Way", "car"},
        {u"StartTime", ""},       {u"Carge", "compact-car"}, {u"SpeedWalk", "3"},
        {u"SpeedBicycle", "10"},  {u"SpeedCar", "30"},  {u"SpeedCarfast", "80"},
        {u"Count", "0"}};
    for (const auto& [name, value] : expected) EXPECT_EQ(Text(Get(c.Get(), name)), value) << Text(com::Variant(std::u16string_view(name)));
    // Text hides the type (a speed of 30 and the word "30" read alike), so the Variant types are
    // checked on their own.
    EXPECT_EQ(Get(c.Get(), u"Count").vt, VT_I4);
    EXPECT_EQ(Get(c.Get(), u"SpeedCar").vt, VT_I4);
    EXPECT_EQ(Get(c.Get(), u"Way").vt, VT_BSTR);
}

TEST(RouteCond, OptionsAreReadWrittenAndConverted) {
    com::Ptr<CRouteCond> c = CRouteCond::Make();
    // A word option is not held to a list of known words; any text is stored and read back.
    EXPECT_EQ(Put(c.Get(), u"Way", com::Variant(u"anything")), S_OK);
    EXPECT_EQ(Text(Get(c.Get(), u"Way")), "anything");
    // A number for a word and a text for a speed go through the automation conversion.
    EXPECT_EQ(Put(c.Get(), u"StartTime", com::Variant(int32_t{7})), S_OK);
    EXPECT_EQ(Text(Get(c.Get(), u"StartTime")), "7");
    EXPECT_EQ(Put(c.Get(), u"SpeedCar", com::Variant(u"45")), S_OK);
    EXPECT_EQ(Text(Get(c.Get(), u"SpeedCar")), "45");
    // Text that is no number is refused, and the 45 set before must survive the failed write.
    EXPECT_EQ(Put(c.Get(), u"SpeedCar", com::Variant(u"fast")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Text(Get(c.Get(), u"SpeedCar")), "45");
    // Names compare with case; "$" is found and serves nothing.
    DISPID id = -5;
    EXPECT_EQ(com::DispPtr(c.Get()).GetIDOfName(u"way", &id), DISP_E_UNKNOWNNAME);
    // id began as -5, so the 0 expected next has to come from a lookup and not from the initial
    // value.
    ASSERT_EQ(com::DispPtr(c.Get()).GetIDOfName(u"$", &id), S_OK);
    EXPECT_EQ(id, 0);
    com::Variant v;
    EXPECT_EQ(com::DispPtr(c.Get()).GetProperty(0, &v), DISP_E_MEMBERNOTFOUND);
    // 13 is answered like 0: an id without a readable property gives DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(com::DispPtr(c.Get()).GetProperty(13, &v), DISP_E_MEMBERNOTFOUND);
}

TEST(RouteCond, InsertAndMoveFollowTheirIndexRules) {
    // One row makes one call: either insert or move is filled, and the other stays empty. An empty
    // insert selects MoveAt.
    struct Case {
        const char* what;
        std::vector<com::Variant> insert;  // InsertAt arguments, or empty
        std::vector<com::Variant> move;    // MoveAt arguments, or empty
        HRESULT hr;
        std::string after;
    };
    // MoveAt's target counts in the list without the moved point: MoveAt(0, 2) takes A out of A B
    // C, leaving B C, and puts it at 2, the end. Counted before the removal, it would land between
    // B and C. InsertAt is lenient only upwards: 5 in a list of three appends, while -1 is
    // refused.
    const Case cases[] = {
        {"insert in the middle", {com::Variant(1), com::Variant(u"X"), com::Variant(9), com::Variant(8)}, {}, S_OK,
         "A@1,-1 X@9,8 B@2,-2 C@3,-3"},
        {"insert beyond the end appends", {com::Variant(5), com::Variant(u"X"), com::Variant(9), com::Variant(8)}, {},
         S_OK, "A@1,-1 B@2,-2 C@3,-3 X@9,8"},
        {"insert below 0", {com::Variant(-1), com::Variant(u"X"), com::Variant(9), com::Variant(8)}, {},
         E_INVALIDARG, "A@1,-1 B@2,-2 C@3,-3"},
        {"move counts after the removal", {}, {com::Variant(0), com::Variant(2)}, S_OK,
         "B@2,-2 C@3,-3 A@1,-1"},
        {"move to the front", {}, {com::Variant(2), com::Variant(0)}, S_OK, "C@3,-3 A@1,-1 B@2,-2"},
        {"move from outside", {}, {com::Variant(3), com::Variant(0)}, E_INVALIDARG,
         "A@1,-1 B@2,-2 C@3,-3"},
        {"move to below 0", {}, {com::Variant(0), com::Variant(-1)}, E_INVALIDARG,
         "A@1,-1 B@2,-2 C@3,-3"},
        {"move with text index", {}, {com::Variant(u"x"), com::Variant(0)}, DISP_E_TYPEMISMATCH,
         "A@1,-1 B@2,-2 C@3,-3"},
        {"insert with too few arguments", {com::Variant(0), com::Variant(u"X")}, {},
         DISP_E_BADPARAMCOUNT, "A@1,-1 B@2,-2 C@3,-3"},
    };
    for (const Case& k : cases) {
        // Each row starts from a new list, so no row depends on what an earlier one left behind.
        com::Ptr<CRouteCond> c = WithPoints({u"A", u"B", u"C"});
        const HRESULT hr = k.insert.empty() ? CallName(c.Get(), u"MoveAt", k.move)
                                            : CallName(c.Get(), u"InsertAt", k.insert);
        EXPECT_EQ(hr, k.hr) << k.what;
        // Checked for refused calls too: MoveAt(0, -1) must not have taken A out before the bad
        // target is noticed.
        EXPECT_EQ(Points(c.Get()), k.after) << k.what;
    }
}

TEST(RouteCond, BadIndexesChangeNothingAndRemoveReleases) {
    com::Ptr<CRouteCond> c = WithPoints({u"A", u"B"});
    // Taken while A is still in the list; the checks after the removals need this reference.
    com::Variant held = Get(c.Get(), u"Item", {com::Variant(0)});
    com::Variant v;
    // With two points the valid indexes are 0 and 1, so -1 and 2 are the nearest bad ones on
    // either side.
    for (int32_t bad : {-1, 2}) {
        EXPECT_EQ(CallName(c.Get(), u"Item", {com::Variant(bad)}, &v, DISPATCH_PROPERTYGET),
                  E_INVALIDARG);
        EXPECT_EQ(CallName(c.Get(), u"RemoveAt", {com::Variant(bad)}), E_INVALIDARG);
    }
    EXPECT_EQ(Points(c.Get()), "A@1,-1 B@2,-2");
    // Removing index 0 moves B down into its place.
    EXPECT_EQ(CallName(c.Get(), u"RemoveAt", {com::Variant(0)}), S_OK);
    EXPECT_EQ(Points(c.Get()), "B@2,-2");
    // A point a script still holds stays readable after it left the list.
    EXPECT_EQ(Text(Get(com::ToDispatch(held), u"Name")), "A");
    EXPECT_EQ(CallName(c.Get(), u"RemoveAll"), S_OK);
    EXPECT_EQ(Points(c.Get()), "");
    // A point is read-only.
    EXPECT_EQ(Put(com::ToDispatch(held), u"Name", com::Variant(u"Z")), E_FAIL);
}

TEST(RouteCond, MemberKindsOfBothTables) {
    com::Ptr<CRouteCond> c = CRouteCond::Make();
    // The kinds come from a second interface of the same object, so the ids looked up on the
    // condition are valid for it.
    com::Ptr<IDispatchMemberKind> kinds = c.As<IDispatchMemberKind>();
    ASSERT_TRUE(kinds);
    // Item takes an index and so has a kind of its own, apart from plain properties such as Count.
    const std::pair<const char16_t*, MemberKind> rows[] = {
        {u"Add", MemberKind::Method},         {u"Item", MemberKind::PropertyWithArguments},
        {u"Count", MemberKind::Property},     {u"Way", MemberKind::Property},
        {u"SpeedCarfast", MemberKind::Property}};
    for (const auto& [name, kind] : rows) {
        DISPID id = 0;
        ASSERT_EQ(com::DispPtr(c.Get()).GetIDOfName(name, &id), S_OK);
        // No row expects Unknown, so a call that returns S_OK without writing the kind still fails
        // the comparison.
        MemberKind k = MemberKind::Unknown;
        EXPECT_EQ(kinds->GetMemberKind(id, &k), S_OK);
        EXPECT_EQ(k, kind);
    }
}

TEST(RouteCond, IsEqualComparesPointsNamesAndEveryOption) {
    // The points are 東京 at 1,-1 and B at 2,-2. The edits below repeat these numbers wherever the
    // position is meant to stay the same.
    com::Ptr<CRouteCond> base = WithPoints({u"東京", u"B"});
    EXPECT_TRUE(base->IsEqual(*base->Clone()));
    struct Change {
        const char* what;
        void (*apply)(CRouteCond*);
    };
    // Each edit changes one thing. A point is altered by removing it and adding it again in the
    // same place: "name case" puts b back at 2,-2, and "position" keeps the name B but moves the
    // latitude from -2 to -3.
    const Change changes[] = {
        {"one name", [](CRouteCond* c) {
             c->RemovePoint(0);
             c->InsertPoint(0, u"東京駅", 1, -1);
         }},
        {"name case", [](CRouteCond* c) {
             c->RemovePoint(1);
             c->AddPoint(u"b", 2, -2);
         }},
        {"position", [](CRouteCond* c) {
             c->RemovePoint(1);
             c->AddPoint(u"B", 2, -3);
         }},
        {"a point more", [](CRouteCond* c) { c->AddPoint(u"C", 3, 3); }},
        {"Hw", [](CRouteCond* c) { c->Options().hw = u"avoid"; }},
        {"Way", [](CRouteCond* c) { c->Options().way = u"walk"; }},
        {"Carge", [](CRouteCond* c) { c->Options().carge = u"large"; }},
        {"StartTime", [](CRouteCond* c) { c->Options().startTime = u"2026,1200"; }},
        {"SpeedWalk", [](CRouteCond* c) { c->Options().speedWalk = 4; }},
        {"SpeedCarfast", [](CRouteCond* c) { c->Options().speedCarfast = 100; }},
    };
    for (const Change& ch : changes) {
        // A new clone for each edit keeps the changes from adding up, so a failure points to the
        // one edit named.
        com::Ptr<CRouteCond> other = base->Clone();
        ch.apply(other.Get());
        EXPECT_FALSE(base->IsEqual(*other)) << ch.what;
        // Both directions matter: with "a point more", a comparison that walked only the base's
        // two points would find them equal and miss the third.
        EXPECT_FALSE(other->IsEqual(*base)) << ch.what;
    }
    // A clone is independent of later edits.
    com::Ptr<CRouteCond> clone = base->Clone();
    // The base is edited after cloning; the clone must still hold the default "use".
    base->Options().rest = u"unuse";
    EXPECT_EQ(clone->Options().rest, u"use");
    // From gives back the very object behind the pointer, not a copy.
    EXPECT_EQ(CRouteCond::From(clone.Get()), clone.Get());
}

}  // namespace

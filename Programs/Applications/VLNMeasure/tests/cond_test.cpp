// Measuring conditions through their two name tables, as the measuring page drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMeasure/MeasureCond.h"
#include "core/Distance.h"
#include "core/testing/ScriptObject.h"

namespace {

using vln::testing::CallName;
using vlnmeasure::CMeasureCond;

// Positions count 1/256 of an arc second, so a degree is 3600 * 256 and a minute 60 * 256. At
// 139°45' that is 128793600, well inside int32_t.
constexpr int32_t kLon = 139 * 3600 * 256 + 45 * 60 * 256;  // 139°45' E
constexpr int32_t kLat = 35 * 3600 * 256 + 40 * 60 * 256;   // 35°40' N
// About one kilometre of latitude there.
constexpr int32_t kKmLat = 32 * 256 + 110;

// Reads a property by its script name. A failed read is recorded but does not stop the test; the
// caller then gets whatever r holds.
com::Variant Get(IDispatch* o, const char16_t* name, std::vector<com::Variant> args = {}) {
    com::Variant r;
    EXPECT_EQ(CallName(o, name, args, &r, DISPATCH_PROPERTYGET), S_OK) << "reading";
    return r;
}
// Hands back the result unchecked, because some tests expect the write to be refused.
HRESULT Put(IDispatch* o, const char16_t* name, com::Variant v) {
    return CallName(o, name, {v}, nullptr, DISPATCH_PROPERTYPUT);
}
HRESULT Call(IDispatch* o, const char16_t* name, std::vector<com::Variant> args) {
    return CallName(o, name, args, nullptr, DISPATCH_METHOD);
}
// The result matters only to tests about refusal; many callers drop it and check the list
// afterwards.
HRESULT AddSpot(IDispatch* o, int32_t lon, int32_t lat, const char16_t* name = u"spot") {
    return Call(o, u"Add", {com::Variant(std::u16string_view(name)), com::Variant(lon), com::Variant(lat)});
}
double Number(const com::Variant& v) { return com::ToR8(v); }

struct Spot {
    std::u16string name;
    int32_t lon, lat, direction;
    double distance;
};
// Reads one spot through its script properties, as a page would. The variant item holds the object
// while d is used. Without an object the failure is recorded and a zeroed spot comes back.
Spot ItemOf(IDispatch* cond, int32_t n) {
    com::Variant item = Get(cond, u"Item", {com::Variant(n)});
    IDispatch* d = com::ToDispatch(item);
    EXPECT_TRUE(d);
    if (!d) return {};
    return {com::ToStr(Get(d, u"Name")), com::ToI4(Get(d, u"Longitude")), com::ToI4(Get(d, u"Latitude")),
            com::ToI4(Get(d, u"Direction")), Number(Get(d, u"Distance"))};
}

// d_ is set from cond_, so cond_ has to be declared first; it also keeps the object behind d_
// alive.
class Condition : public ::testing::Test {
protected:
    com::Ptr<CMeasureCond> cond_ = CMeasureCond::Make();
    IDispatch* d_ = cond_->Dispatch();
};

TEST_F(Condition, UnitsGiveTheirFactorsAndUnknownNamesKeepThePreviousOne) {
    ASSERT_EQ(AddSpot(d_, kLon, kLat), S_OK);
    ASSERT_EQ(AddSpot(d_, kLon, kLat + kKmLat), S_OK);
    const double metres = core::MeasureDistance(kLon, kLat, kLon, kLat + kKmLat);
    EXPECT_NEAR(metres, 1000.0, 2.0);
    // A new condition has factor 1 before any unit is named.
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"AllDistance")), metres);
    struct Row {
        const char16_t* unit;
        double factor;
    } rows[] = {{u"m", 1},           {u"km", 0.001},
                {u"里", 0.0002546278613805923}, {u"フィート", 3.2808398950131235},
                {u"ヤード", 1.0936132983377078}, {u"マイル", 0.000621371192237334}};
    // The spots were added before any unit was named, yet the total and the spot's own distance
    // follow each change of unit.
    for (const Row& row : rows) {
        ASSERT_EQ(Put(d_, u"DistanceUnit", com::Variant(std::u16string_view(row.unit))), S_OK);
        EXPECT_DOUBLE_EQ(Number(Get(d_, u"AllDistance")), metres * row.factor);
        EXPECT_DOUBLE_EQ(ItemOf(d_, 1).distance, metres * row.factor);
        EXPECT_EQ(com::ToStr(Get(d_, u"DistanceUnit")), row.unit);
    }
    // An unknown name is stored and read back, but the factor stays that of the last known unit.
    // The loop ended with miles, so the total is still in miles under the name 尺.
    ASSERT_EQ(Put(d_, u"DistanceUnit", com::Variant(std::u16string_view(u"尺"))), S_OK);
    EXPECT_EQ(com::ToStr(Get(d_, u"DistanceUnit")), u"尺");
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"AllDistance")), metres * 0.000621371192237334);

    double f = 0;
    // One square metre is 0.3025 坪. An unknown area unit is reported by a false return.
    EXPECT_TRUE(vlnmeasure::AreaUnitFactor(u"坪", &f));
    EXPECT_DOUBLE_EQ(f, 0.3025);
    EXPECT_TRUE(vlnmeasure::AreaUnitFactor(u"k㎡", &f));
    EXPECT_DOUBLE_EQ(f, 0.000001);
    EXPECT_FALSE(vlnmeasure::AreaUnitFactor(u"a", &f));
}

TEST_F(Condition, TimeIsInFloatingPointAndASpeedOfZeroOrLessGivesNothing) {
    AddSpot(d_, kLon, kLat);
    AddSpot(d_, kLon, kLat + kKmLat);
    const double metres = core::MeasureDistance(kLon, kLat, kLon, kLat + kKmLat);
    ASSERT_EQ(Put(d_, u"Speed", com::Variant(int32_t{4})), S_OK);
    // 4 km/h is 1.111... m/s: about 900 s for the kilometre (integer division would give 1000).
    EXPECT_NEAR(Number(Get(d_, u"Time")), metres * 0.9, 1e-9);
    EXPECT_NEAR(Number(Get(d_, u"Time")), 900.0, 2.0);
    // Both speeds are stored and read back as given; only the time becomes 0, so there is no
    // division by zero and no negative time.
    for (int32_t speed : {0, -5}) {
        ASSERT_EQ(Put(d_, u"Speed", com::Variant(speed)), S_OK);
        EXPECT_EQ(com::ToI4(Get(d_, u"Speed")), speed);
        EXPECT_EQ(Number(Get(d_, u"Time")), 0.0);
    }
}

TEST(Bearing, SixteenClassesCountCounterClockwiseFromEast) {
    // The rows fit steps of 22.5 degrees that open 5 degrees below east: class = floor((angle + 5)
    // / 22.5) + 1. For 45 degrees that is floor(2.22) + 1 = 3, for 225 degrees floor(10.2) + 1 =
    // 11. At -6 degrees the angle counts as 354, and floor(15.96) + 1 gives 16.
    struct Row {
        int32_t dlon, dlat, expected;
    } rows[] = {{1000, 0, 1},    {0, 1000, 5},     {-1000, 0, 9},    {0, -1000, 13},
                {1000, 306, 1},  // 17 degrees north of east is still east
                {1000, 325, 2},  // 18 degrees is east-north-east
                {1000, -87, 1},  // -5 degrees opens class 1
                {1000, -106, 16}, {1000, 1000, 3}, {-1000, -1000, 11}};
    for (const Row& r : rows)
        EXPECT_EQ(vlnmeasure::BearingClass(r.dlon, r.dlat), r.expected) << r.dlon << "," << r.dlat;
}

TEST_F(Condition, SpotsCarryDistanceAndDirectionFromTheirPredecessor) {
    AddSpot(d_, kLon, kLat, u"a");
    AddSpot(d_, kLon, kLat + 2000, u"b");         // north
    AddSpot(d_, kLon, kLat + 2000, u"c");         // the same place again
    AddSpot(d_, kLon + 3000, kLat + 2000, u"d");  // east
    Put(d_, u"DistanceUnit", com::Variant(std::u16string_view(u"m")));
    // The repeated position is kept as a spot of its own, so there are four and not three.
    ASSERT_EQ(com::ToI4(Get(d_, u"Count")), 4);
    const Spot a = ItemOf(d_, 0), b = ItemOf(d_, 1), c = ItemOf(d_, 2), d = ItemOf(d_, 3);
    EXPECT_EQ(a.name, u"a");
    // The first spot has no predecessor, which shows as direction 0, a value outside the classes 1
    // to 16, and distance 0.
    EXPECT_EQ(a.direction, 0);
    EXPECT_EQ(a.distance, 0.0);
    EXPECT_EQ(b.direction, 5);
    EXPECT_DOUBLE_EQ(b.distance, core::MeasureDistance(kLon, kLat, kLon, kLat + 2000));
    // A spot on the same place as the one before it has no bearing either, so it gets 0 and not
    // the class for east.
    EXPECT_EQ(c.direction, 0);
    EXPECT_EQ(c.distance, 0.0);
    // Measured from c, which lies where b does, so the step is due east.
    EXPECT_EQ(d.direction, 1);
    EXPECT_EQ(d.lon, kLon + 3000);
    EXPECT_EQ(d.lat, kLat + 2000);
}

TEST_F(Condition, RemoveInsertAndMoveRebuildTheDistances) {
    Put(d_, u"DistanceUnit", com::Variant(std::u16string_view(u"m")));
    AddSpot(d_, kLon, kLat, u"a");
    AddSpot(d_, kLon + 4000, kLat, u"b");
    AddSpot(d_, kLon + 4000, kLat + 4000, u"c");
    // With b gone, c follows a directly: 4000 east and 4000 north, 45 degrees, class 3.
    ASSERT_EQ(Call(d_, u"RemoveAt", {com::Variant(int32_t{1})}), S_OK);
    ASSERT_EQ(com::ToI4(Get(d_, u"Count")), 2);
    Spot c = ItemOf(d_, 1);
    EXPECT_EQ(c.name, u"c");
    EXPECT_DOUBLE_EQ(c.distance, core::MeasureDistance(kLon, kLat, kLon + 4000, kLat + 4000));
    EXPECT_EQ(c.direction, 3);

    // Puts b back between the two. The spot after the inserted one must be measured anew: c now
    // lies due north of b, class 5.
    ASSERT_EQ(Call(d_, u"InsertAt", {com::Variant(int32_t{1}), com::Variant(std::u16string_view(u"b")),
                                     com::Variant(kLon + 4000), com::Variant(kLat)}),
              S_OK);
    EXPECT_EQ(ItemOf(d_, 1).name, u"b");
    EXPECT_EQ(ItemOf(d_, 2).direction, 5);
    // Inserting at the count appends.
    ASSERT_EQ(Call(d_, u"InsertAt", {com::Variant(int32_t{3}), com::Variant(std::u16string_view(u"e")),
                                     com::Variant(kLon), com::Variant(kLat + 4000)}),
              S_OK);
    EXPECT_EQ(ItemOf(d_, 3).name, u"e");
    // e has the latitude of c and lies 4000 west of it, class 9.
    EXPECT_EQ(ItemOf(d_, 3).direction, 9);

    // Moving the last to the front: the old first now comes from it.
    ASSERT_EQ(Call(d_, u"MoveAt", {com::Variant(int32_t{3}), com::Variant(int32_t{0})}), S_OK);
    EXPECT_EQ(ItemOf(d_, 0).name, u"e");
    EXPECT_EQ(ItemOf(d_, 0).distance, 0.0);
    EXPECT_EQ(ItemOf(d_, 1).name, u"a");
    EXPECT_EQ(ItemOf(d_, 1).direction, 13);

    ASSERT_EQ(Call(d_, u"RemoveAll", {}), S_OK);
    EXPECT_EQ(com::ToI4(Get(d_, u"Count")), 0);
}

// With two spots the valid positions are 0 and 1, and for InsertAt also 2, which appends. The rows
// try the nearest values outside on both sides, and for MoveAt a bad source as well as a bad
// target.
TEST_F(Condition, PositionsOutsideTheListAndABadActiveListChangeNothing) {
    AddSpot(d_, kLon, kLat, u"a");
    AddSpot(d_, kLon + 100, kLat, u"b");
    const com::Variant name(std::u16string_view(u"x"));
    struct Row {
        const char16_t* what;
        std::vector<com::Variant> args;
    } rows[] = {
        {u"RemoveAt", {com::Variant(int32_t{2})}},
        {u"RemoveAt", {com::Variant(int32_t{-1})}},
        {u"InsertAt", {com::Variant(int32_t{3}), name, com::Variant(kLon), com::Variant(kLat)}},
        {u"InsertAt", {com::Variant(int32_t{-1}), name, com::Variant(kLon), com::Variant(kLat)}},
        {u"MoveAt", {com::Variant(int32_t{0}), com::Variant(int32_t{2})}},
        {u"MoveAt", {com::Variant(int32_t{2}), com::Variant(int32_t{0})}},
        {u"CopyActiveList", {com::Variant(vln::testing::MakeObject()->Dispatch())}},
    };
    // The count is read after each refused call, so a call that failed only after changing the
    // list's length would show. The last row passes an object that is not a condition.
    for (const Row& r : rows) {
        // The message shows the first six characters, a length that each name in the table has.
        EXPECT_EQ(Call(d_, r.what, r.args), E_INVALIDARG) << std::string(r.what, r.what + 6);
        EXPECT_EQ(com::ToI4(Get(d_, u"Count")), 2);
    }
    com::Variant out;
    for (int32_t n : {2, -1})
        EXPECT_EQ(CallName(d_, u"Item", {com::Variant(n)}, &out, DISPATCH_PROPERTYGET), E_INVALIDARG);

    // A number without a list is accepted when set, and the calls that use the active list cope
    // with it: changes are refused, Count and the total read as 0. ExistSpot stays true because
    // list 0 still has its two spots.
    for (int32_t active : {3, -1}) {
        ASSERT_EQ(Put(d_, u"ActiveNo", com::Variant(active)), S_OK);
        EXPECT_EQ(AddSpot(d_, kLon, kLat), E_INVALIDARG);
        EXPECT_EQ(Call(d_, u"RemoveAll", {}), E_INVALIDARG);
        EXPECT_EQ(com::ToI4(Get(d_, u"Count")), 0);
        EXPECT_EQ(Number(Get(d_, u"AllDistance")), 0.0);
        EXPECT_TRUE(com::ToBool(Get(d_, u"ExistSpot")));
    }
    // Going back to list 0 shows that the refused calls, RemoveAll among them, left its spots
    // alone.
    Put(d_, u"ActiveNo", com::Variant(int32_t{0}));
    EXPECT_EQ(com::ToI4(Get(d_, u"Count")), 2);
}

TEST_F(Condition, ExistSpotSeesEveryListAndTheTotalsOnlyTheActiveOne) {
    EXPECT_FALSE(com::ToBool(Get(d_, u"ExistSpot")));
    // Spots go into list 2 and list 1 is then made active, so the two kinds of answer differ: some
    // list has spots, while the active one is empty.
    Put(d_, u"ActiveNo", com::Variant(int32_t{2}));
    AddSpot(d_, kLon, kLat);
    AddSpot(d_, kLon + 5000, kLat);
    Put(d_, u"ActiveNo", com::Variant(int32_t{1}));
    EXPECT_TRUE(com::ToBool(Get(d_, u"ExistSpot")));
    EXPECT_EQ(com::ToI4(Get(d_, u"Count")), 0);
    EXPECT_EQ(Number(Get(d_, u"AllDistance")), 0.0);
}

TEST_F(Condition, AreaDistanceClosesOnlyAPolygonOfThreeOrMore) {
    Put(d_, u"DistanceUnit", com::Variant(std::u16string_view(u"m")));
    AddSpot(d_, kLon, kLat);
    AddSpot(d_, kLon + 4000, kLat);
    // With two spots there is only the one side; going back along it would double the distance.
    const double ab = core::MeasureDistance(kLon, kLat, kLon + 4000, kLat);
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"AreaDistace")), ab);
    AddSpot(d_, kLon + 4000, kLat + 4000);
    const double bc = core::MeasureDistance(kLon + 4000, kLat, kLon + 4000, kLat + 4000);
    const double ca = core::MeasureDistance(kLon + 4000, kLat + 4000, kLon, kLat);
    // The third spot adds the closing side from c to a. AllDistance remains the open path a, b, c.
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"AreaDistace")), ab + bc + ca);
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"AllDistance")), ab + bc);
}

TEST_F(Condition, AreaAddsHalfAThousandthToTheAreaInItsUnit) {
    // Fewer than three spots have no area.
    AddSpot(d_, kLon, kLat);
    AddSpot(d_, kLon + 4000, kLat);
    // The area of two spots is 0, so only the added 0.0005 is left.
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"Area")), 0.0005);
    AddSpot(d_, kLon + 4000, kLat + 4000);
    AddSpot(d_, kLon, kLat + 4000);
    // The same four corners given straight to PolygonArea, which answers in square metres without
    // the unit factor or the 0.0005.
    const double m2 = vlnmeasure::PolygonArea({{u"", kLon, kLat}, {u"", kLon + 4000, kLat},
                                               {u"", kLon + 4000, kLat + 4000}, {u"", kLon, kLat + 4000}});
    // About 390 m east-west by 480 m north-south.
    EXPECT_NEAR(m2, 390.0 * 481.0, 0.02 * m2);
    Put(d_, u"AreaUnit", com::Variant(std::u16string_view(u"ha")));
    // The 0.0005 is added after the conversion, so it is in hectares here: about 187600 m² gives
    // 18.76 + 0.0005.
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"Area")), m2 * 0.0001 + 0.0005);
    EXPECT_EQ(com::ToStr(Get(d_, u"AreaUnit")), u"ha");
}

TEST_F(Condition, CopyActiveListTakesTheSettingsAndAppendsIntoTheSameList) {
    com::Ptr<CMeasureCond> other = CMeasureCond::Make();
    IDispatch* o = other->Dispatch();
    // Each setting is moved away from the value a copy could show by chance, and the spots go into
    // list 1 so that the target list can be told from list 0.
    Put(o, u"ActiveNo", com::Variant(int32_t{1}));
    Put(o, u"disArea", com::Variant(int32_t{1}));
    Put(o, u"DistanceUnit", com::Variant(std::u16string_view(u"km")));
    Put(o, u"AreaUnit", com::Variant(std::u16string_view(u"坪")));
    Put(o, u"Speed", com::Variant(int32_t{60}));
    AddSpot(o, kLon, kLat, u"p");
    AddSpot(o, kLon, kLat + 1000, u"q");
    AddSpot(d_, kLon - 500, kLat, u"mine");  // list 0 of this condition stays as it is
    ASSERT_EQ(Call(d_, u"CopyActiveList", {com::Variant(o)}), S_OK);
    EXPECT_EQ(com::ToI4(Get(d_, u"ActiveNo")), 1);
    EXPECT_EQ(com::ToI4(Get(d_, u"disArea")), 1);
    EXPECT_EQ(com::ToI4(Get(d_, u"Speed")), 60);
    EXPECT_EQ(com::ToStr(Get(d_, u"DistanceUnit")), u"km");
    EXPECT_EQ(com::ToStr(Get(d_, u"AreaUnit")), u"坪");
    EXPECT_EQ(com::ToI4(Get(d_, u"Count")), 2);
    // Equal totals show that the unit's factor came across along with its name, and that the
    // distances were worked out for the copied spots.
    EXPECT_DOUBLE_EQ(Number(Get(d_, u"AllDistance")), Number(Get(o, u"AllDistance")));
    EXPECT_EQ(cond_->List(0).size(), 1u);
    // Copying a condition into itself appends its own spots once.
    ASSERT_EQ(Call(d_, u"CopyActiveList", {com::Variant(d_)}), S_OK);
    // Two spots become four. Source and target are the same list here, so the copy must not go on
    // to read the spots it has just appended.
    EXPECT_EQ(com::ToI4(Get(d_, u"Count")), 4);
}

TEST_F(Condition, NameTablesAndAccessRules) {
    struct Row {
        const char16_t* name;
        DISPID id;
    } rows[] = {{u"Add", 1000},        {u"Count", 1007},      {u"Item", 1006},
                {u"$", 0},             {u"AllDistance", 1},   {u"AreaDistace", 8},
                {u"AreaUnit", 10},     {u"ExistSpot", 7}};
    for (const Row& r : rows) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(r.name)};
        // Starts at -1 so that an id left unset cannot pass for the 0 expected of "$".
        DISPID id = -1;
        EXPECT_EQ(d_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, r.id);
    }
    // Names are matched with their case: "Count" is known, "count" is not.
    LPOLESTR wrongCase[] = {const_cast<LPOLESTR>(u"count")};
    DISPID id = -1;
    EXPECT_EQ(d_->GetIDsOfNames(IID_NULL, wrongCase, 1, 0, &id), DISP_E_UNKNOWNNAME);

    // Totals accept writes and ignore them; ExistSpot, AreaDistace and Area cannot be written.
    EXPECT_EQ(Put(d_, u"AllDistance", com::Variant(5.0)), S_OK);
    // The write of 5.0 left no trace: without spots the total is still 0.
    EXPECT_EQ(Number(Get(d_, u"AllDistance")), 0.0);
    for (const char16_t* name : {u"ExistSpot", u"AreaDistace", u"Area"})
        EXPECT_EQ(Put(d_, name, com::Variant(int32_t{1})), DISP_E_MEMBERNOTFOUND);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant r;
    // "$" resolves to id 0, yet reading it finds no member; the name table and the readable ids
    // are separate matters.
    EXPECT_EQ(d_->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(d_->Invoke(11, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Id 1 exists, but flags of 0 ask for neither a call, a read nor a write, which is a different
    // error from an unknown id.
    EXPECT_EQ(d_->Invoke(1, IID_NULL, 0, 0, &none, &r, nullptr, nullptr), E_FAIL);

    // A spot serves reads only; DISPID 0 and above 5 are not found.
    AddSpot(d_, kLon, kLat, u"a");
    com::Variant item = Get(d_, u"Item", {com::Variant(int32_t{0})});
    IDispatch* spot = com::ToDispatch(item);
    ASSERT_TRUE(spot);
    // Refusing a write to a spot gives E_FAIL, unlike the condition's own read-only properties,
    // which answer that the member was not found.
    EXPECT_EQ(Put(spot, u"Name", com::Variant(std::u16string_view(u"b"))), E_FAIL);
    EXPECT_EQ(spot->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(spot->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

}  // namespace

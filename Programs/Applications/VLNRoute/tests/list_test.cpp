// The display list, the drive-along travel and the package over parsed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/testing/ScriptObject.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using namespace routeanswer;
using routetest::MakeCond;
using routetest::MakeStream;
using vln::testing::CallName;
using vln::testing::Text;
using vlnroute::CRoutePackage;

// Parses encoded answers into packages and checks what script and C++ read from the display list
// and the travel object. A record list is encoded, LoadAnswer parses it together with a condition
// that supplies the point names, and the package then hands out the list and the travel object.
// Get reads members by name, as a script would. Positions count 921600 units to a degree, that is
// 256 to a second of arc, so a step of 2560 is ten seconds.
constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;

com::Variant Get(IDispatch* obj, const char16_t* name, std::vector<com::Variant> args = {},
                 HRESULT expect = S_OK) {
    com::Variant v;
    EXPECT_EQ(CallName(obj, name, args, &v, DISPATCH_PROPERTYGET), expect) << Text(v);
    return v;
}

// start - guide (toll 50) - shape - via - guide - goal, eastwards 2560 units a step.
std::string SampleAnswer() {
    // Six records give five entries, as the shape record without flags makes none. Tolls are
    // written in tens, so 5 comes out as 50. The text G given with the toll becomes that entry's
    // name.
    Answer a;
    a.tollTens = 5;
    a.records = {{kLon, kLat, 0x80, {}},
                 {kLon + 2560, kLat, 0x40, {Item::Text(kFieldLead, "right"), Item::Toll(5, std::string("G"))}},
                 {kLon + 5120, kLat, 0, {}},
                 {kLon + 7680, kLat, 0x80, {}},
                 {kLon + 10240, kLat, 0x40, {Item::Text(kFieldName, "X")}},
                 {kLon + 12800, kLat, 0x80, {}}};
    return Encode(a);
}

com::Ptr<CRoutePackage> Loaded(const std::string& bytes, int expect = 0) {
    com::Ptr<CRoutePackage> p = CRoutePackage::Make();
    com::Ptr<vlnroute::CRouteCond> c =
        MakeCond({{u"S", kLon, kLat}, {u"V", kLon + 7680, kLat}, {u"G", kLon + 12800, kLat}});
    int32_t code = 0;
    EXPECT_EQ(p->LoadAnswer(c.Get(), MakeStream(bytes).Get(), &code), expect);
    return p;
}

TEST(RouteDisp, EntriesTotalsAndEmptyValues) {
    com::Ptr<CRoutePackage> p = Loaded(SampleAnswer());
    // The Variant that carried the pointer is gone after this statement; the raw pointer is good
    // for as long as p holds the list.
    IDispatch* list = com::ToDispatch(Get(p.Get(), u"DispList"));
    ASSERT_TRUE(list);
    ASSERT_EQ(Text(Get(list, u"Count")), "5");
    std::vector<std::string> rows;
    int64_t times = 0;
    // A row joins the seven properties in the order listed. Types 200, 201 and 202 are start, goal
    // and via, while the two guidance entries are numbered 1 and 2. The Time values are added up
    // to compare with TotalTime.
    for (int32_t i = 0; i < 5; ++i) {
        IDispatch* e = com::ToDispatch(Get(list, u"Item", {com::Variant(i)}));
        std::string row;
        for (const char16_t* n : {u"Kind", u"Type", u"Name", u"Lead", u"PartToll", u"PartTime",
                                  u"PartTimeEndPt"})
            row += Text(Get(e, n)) + "|";
        rows.push_back(row);
        times += com::ToI4(Get(e, u"Time"));
        if (i == 4) {
            EXPECT_EQ(Text(Get(list, u"TotalDistance")), Text(Get(e, u"SumDistance")));
        }
    }
    // Time from the start to entry i. The via is the first route point after the start, so its
    // PartTime is its whole SumTime; the goal's is the difference between entries 4 and 2. Those
    // two indexes are also the PartTimeEndPt of via and start.
    const auto sumTime = [&](int32_t i) {
        return com::ToI4(Get(com::ToDispatch(Get(list, u"Item", {com::Variant(i)})), u"SumTime"));
    };
    // Via and goal report the time from the previous route point; start and via point name the
    // entry of the next one.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "0|200|S||empty|empty|2|", "0|1|G|right|50|empty|empty|",
                        "0|202|V||empty|" + std::to_string(sumTime(2)) + "|4|",
                        "0|2|X||empty|empty|empty|",
                        "0|201|G||empty|" + std::to_string(sumTime(4) - sumTime(2)) + "|empty|"}));
    EXPECT_EQ(com::ToI4(Get(list, u"TotalTime")), times);
    EXPECT_EQ(Text(Get(list, u"TotalToll")), "50");
    // Bounds, the placeholder, and what cannot be written.
    com::Variant v;
    // Five entries have indexes 0 to 4, so -1 and 5 lie just outside at either end.
    for (int32_t bad : {-1, 5})
        EXPECT_EQ(CallName(list, u"Item", {com::Variant(bad)}, &v, DISPATCH_PROPERTYGET), E_FAIL);
    EXPECT_EQ(CallName(list, u"Item", {}, &v, DISPATCH_PROPERTYGET), E_FAIL);
    IDispatch* e = com::ToDispatch(Get(list, u"Item", {com::Variant(0)}));
    DISPID id = -1;
    // The name resolves to id 0, yet reading that id fails: a script can find the member but gets
    // no value from it.
    ASSERT_EQ(com::DispPtr(e).GetIDOfName(u"$", &id), S_OK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(com::DispPtr(e).GetProperty(0, &v), DISP_E_MEMBERNOTFOUND);
    com::Variant one(int32_t{1});
    EXPECT_EQ(com::DispPtr(e).PutPropertyByName(u"Type", &one), E_FAIL);
    MemberKind kind{};
    ASSERT_EQ(com::DispPtr(list).GetIDOfName(u"Item", &id), S_OK);
    EXPECT_EQ(p->DispList()->GetMemberKind(id, &kind), S_OK);
    EXPECT_EQ(kind, MemberKind::PropertyWithArguments);
}

TEST(RouteDisp, StartAndGoalOnly) {
    Answer a;
    // The middle record has no flags and adds no entry, so the goal is entry 1. With no via
    // between, its part time equals its sum time. In C++ an absent part time is -1, where script
    // reads an empty value.
    a.records = {{kLon, kLat, 0x80, {}}, {kLon + 2560, kLat, 0, {}}, {kLon + 5120, kLat, 0x80, {}}};
    com::Ptr<CRoutePackage> p = CRoutePackage::Make();
    int32_t code = 0;
    ASSERT_EQ(p->LoadAnswer(MakeCond({{u"S", 0, 0}, {u"G", 1, 1}}).Get(),
                            MakeStream(Encode(a)).Get(), &code), 0);
    const vlnroute::CRouteDisp* list = p->DispList();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Entry(0)->partTimeEndPt, 1);
    EXPECT_EQ(list->Entry(1)->partTime, list->Entry(1)->sumTime);
    EXPECT_GT(list->Entry(1)->sumTime, 0);
    EXPECT_EQ(list->Entry(0)->partTime, -1);
}

TEST(RoutePackage, LoadResultsAndWhatItHolds) {
    com::Ptr<vlnroute::CRouteCond> c = MakeCond({{u"S", 0, 0}, {u"G", 1, 1}});
    int32_t code = 0;
    // Without a stream: only the condition, null list and travel object.
    com::Ptr<CRoutePackage> bare = CRoutePackage::Make();
    EXPECT_EQ(bare->LoadAnswer(c.Get(), nullptr, &code), 1);
    com::Variant scroll = Get(bare.Get(), u"ScrollCtrl");
    // The value is typed as an object with a null pointer, which differs from an empty value.
    EXPECT_EQ(scroll.vt, VT_DISPATCH);
    EXPECT_EQ(com::ToDispatch(scroll), nullptr);
    EXPECT_EQ(com::ToDispatch(Get(bare.Get(), u"Condition")), static_cast<IDispatch*>(c.Get()));
    // A failed parse leaves neither list nor travel object.
    com::Ptr<CRoutePackage> refused = CRoutePackage::Make();
    // -3 is the result for a refusal, and the 9 encoded in the answer comes back through the last
    // argument.
    EXPECT_EQ(refused->LoadAnswer(c.Get(), MakeStream(EncodeRefusal(9)).Get(), &code), -3);
    EXPECT_EQ(code, 9);
    EXPECT_FALSE(refused->DispList());
    EXPECT_FALSE(refused->ScrollCtrl());
    // The condition is shared, not copied: a later change shows through.
    com::Ptr<CRoutePackage> p = Loaded(SampleAnswer());
    IDispatch* cond = com::ToDispatch(Get(p.Get(), u"Condition"));
    com::Variant walk(u"walk");
    ASSERT_EQ(com::DispPtr(cond).PutPropertyByName(u"Way", &walk), S_OK);
    EXPECT_EQ(vlnroute::CRouteCond::From(p->Condition())->Options().way, u"walk");
    // From recognises a package behind an IDispatch pointer and gives null for another kind of
    // object, here the condition.
    EXPECT_EQ(CRoutePackage::From(p.Get()), p.Get());
    EXPECT_EQ(CRoutePackage::From(cond), nullptr);
}

TEST(RouteScroll, EndsPointsHeadingsAndEmptySegments) {
    Answer a;
    // start, east 2560, a zero-length segment, north 2560 (goal).
    a.records = {{kLon, kLat, 0x80, {}}, {kLon + 2560, kLat, 0x40, {}}, {kLon + 2560, kLat, 0, {}},
                 {kLon + 2560, kLat + 2560, 0x80, {}}};
    com::Ptr<CRoutePackage> p = CRoutePackage::Make();
    int32_t code = 0;
    ASSERT_EQ(p->LoadAnswer(MakeCond({{u"S", 0, 0}, {u"G", 1, 1}}).Get(),
                            MakeStream(Encode(a)).Get(), &code), 0);
    vlnroute::CRouteScroll* s = p->ScrollCtrl();
    const auto& pts = p->Answer().Points();
    const int32_t total = pts.back().sumDistance;
    struct Step {
        int32_t step, result, lon, lat, icon, lead;
    };
    // Halving may drop a unit, so the third step moves by the remainder instead of by mid again: a
    // sum of 51 would give steps of 25 and 26, ending exactly on point 1.
    const int32_t mid = pts[1].sumDistance / 2;
    // Steps are relative and run on one object, so a row starts where the row before it stopped;
    // reordering rows changes their meaning. The result is 0 on the way, 1 at the goal and 2 back
    // at the start, and overshoot is held at the end points. Icon 9 is east and 1 is north; at the
    // goal the heading of the last segment remains.
    const Step steps[] = {
        {0, 0, kLon, kLat, 9, 0},                              // on the start, heading east
        {mid, 0, kLon + 1280, kLat, 9, 0},                     // half-way along the first segment
        {pts[1].sumDistance - mid, 0, kLon + 2560, kLat, 1, 1},  // on point 1: the next non-empty segment heads north
        {total * 2, 1, kLon + 2560, kLat + 2560, 1, 2},        // past the goal: the last entry
        {-total * 3, 2, kLon, kLat, 9, 0},                     // back past the start
    };
    // Iterating by reference matters: the tolerance of 10 units is granted by comparing the
    // address of st with that of steps[1].
    for (const Step& st : steps) {
        com::Variant r;
        ASSERT_EQ(CallName(s, u"MoveNextPos", {com::Variant(st.step)}, &r), S_OK);
        EXPECT_EQ(Text(r), std::to_string(st.result)) << st.step;
        // Positions between points are the metre share of the segment, rounded.
        EXPECT_NEAR(com::ToI4(Get(s, u"Longitude")), st.lon, &st == &steps[1] ? 10 : 0) << st.step;
        EXPECT_EQ(com::ToI4(Get(s, u"Latitude")), st.lat) << st.step;
        EXPECT_EQ(com::ToI4(Get(s, u"IconIndex")), st.icon) << st.step;
        EXPECT_EQ(com::ToI4(Get(s, u"LeadIndex")), st.lead) << st.step;
    }
    EXPECT_EQ(com::ToI4(Get(s, u"TotalDistance")), total);
    ASSERT_EQ(CallName(s, u"SetPosByLeadIdx", {com::Variant(2)}), S_OK);
    EXPECT_EQ(com::ToI4(Get(s, u"MoveDistance")), total);
    ASSERT_EQ(CallName(s, u"SetPosByLeadIdx", {com::Variant(3)}), S_OK);  // outside: nothing
    EXPECT_EQ(com::ToI4(Get(s, u"MoveDistance")), total);
    ASSERT_EQ(CallName(s, u"SetSpeed", {com::Variant(5), com::Variant(100)}), S_OK);
    EXPECT_EQ(com::ToI4(Get(s, u"MoveDistance")), total);
    ASSERT_EQ(CallName(s, u"SetStatus", {com::Variant(1)}), S_OK);
    EXPECT_EQ(s->Current().status, 1);
}

TEST(RouteScroll, OutlivesItsPackage) {
    com::Ptr<vlnroute::CRouteScroll> scroll;
    {
        com::Ptr<CRoutePackage> p = Loaded(SampleAnswer());
        scroll = p->ScrollCtrl();
    }
    // The travel object still reaches the goal after its package is released. The step is
    // 1073741824, which stays within 32 bits when added to a position of 0.
    EXPECT_EQ(scroll->MoveNextPos(1 << 30), 1);
    EXPECT_EQ(scroll->Current().longitude, kLon + 12800);
}

TEST(RouteDisp, AnAnswerWithoutGuidanceGivesAnEmptyList) {
    Answer a;
    // Records without flags make no entries, so the list totals are 0 even though the route has
    // length. Travel still runs over the points, with a LeadIndex of -1 because there is no entry
    // to point to.
    a.records = {{kLon, kLat, 0, {}}, {kLon + 2560, kLat, 0, {}}};
    com::Ptr<CRoutePackage> p = CRoutePackage::Make();
    int32_t code = 0;
    ASSERT_EQ(p->LoadAnswer(MakeCond({{u"S", 0, 0}, {u"G", 1, 1}}).Get(), MakeStream(Encode(a)).Get(), &code), 0);
    IDispatch* list = p->DispList();
    EXPECT_EQ(Text(Get(list, u"Count")), "0");
    EXPECT_EQ(Text(Get(list, u"TotalDistance")), "0");
    EXPECT_EQ(Text(Get(list, u"TotalTime")), "0");
    com::Variant v;
    EXPECT_EQ(CallName(list, u"Item", {com::Variant(0)}, &v, DISPATCH_PROPERTYGET), E_FAIL);
    EXPECT_EQ(p->ScrollCtrl()->MoveNextPos(100000), 1);
    EXPECT_EQ(p->ScrollCtrl()->LeadIndex(), -1);
}

TEST(RouteScroll, HeadingIndexesAndASinglePoint) {
    // Columns are dx, dy and the expected index. Quarter turns are unevenly spaced: north 1, east
    // 9, south 18, west 28, so adding a constant does not lead from one to the next.
    const std::tuple<int32_t, int32_t, int32_t> rows[] = {
        {1, 0, 9}, {0, 1, 1}, {-1, 0, 28}, {0, -1, 18}, {1, 1, 5}};
    for (const auto& [dx, dy, icon] : rows) EXPECT_EQ(vlnroute::HeadingIndex(dx, dy), icon) << dx << "," << dy;
    Answer one;
    // With one point there is no segment to travel, so a move reports the end at once and stays on
    // that point.
    one.records = {{kLon, kLat, 0x80, {}}};
    com::Ptr<CRoutePackage> p = CRoutePackage::Make();
    int32_t code = 0;
    ASSERT_EQ(p->LoadAnswer(MakeCond({{u"S", 0, 0}, {u"G", 1, 1}}).Get(),
                            MakeStream(Encode(one)).Get(), &code), 0);
    EXPECT_EQ(p->ScrollCtrl()->MoveNextPos(100), 1);
    EXPECT_EQ(p->ScrollCtrl()->Current().longitude, kLon);
}

}  // namespace

// The door-to-door search over filled caches: the statuses as the legs come in, the combined
// list's index space and values, the combined cursor across the legs, the condition's names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/tests/comp_package_fixture.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "Programs/Applications/VLNComplexRoute/CompRoute.h"
#include "Programs/Applications/VLNComplexRoute/CompRouteFile.h"
#include "Programs/Applications/VLNComplexRoute/CompRouteLayer.h"
#include "core/Item.h"
#include "platform/gdi/image_dc.h"
#include "platform/testing/scratch_folder.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using namespace vlncomproute;
using vln::testing::CallName;
using vln::testing::Text;

using comptest::kLat;
using comptest::kLon;
using comptest::RailAnswer;
using comptest::RoadAnswer;
using routetest::MakeStream;

// The combined loader is built over the same rail and road loaders that the tests hold, so an
// answer put straight into one of their caches is what the next Search finds. This lets a test
// walk through the states of a search one cache entry at a time.
class CompRouteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }

    void SetUp() override {
        rail_ = CRailLoader::Make();
        road_ = vlnroute::CRouteLoader::Make();
        loader_ = CCompRouteLoader::Make(rail_.Get(), road_.Get());
        cond_ = CCompRouteCond::Make();
        comptest::FillCond(cond_.Get());
    }

    // Calls the loader by name through IDispatch, as a script would, and checks the HRESULT
    // against the expected one. The answer is null when the call yields no object, so a test that
    // expects success has to check the pointer before reading it.
    com::Ptr<CCompRouteStatus> Search(HRESULT expect = S_OK) {
        com::Variant r;
        EXPECT_EQ(CallName(loader_.Get(), u"Search", {com::Variant(static_cast<IDispatch*>(cond_.Get()))}, &r), expect);
        com::Ptr<CCompRouteStatus> s;
        if (r.vt == VT_DISPATCH && r.pdispVal) s = static_cast<CCompRouteStatus*>(r.pdispVal);
        return s;
    }

    // Writes longitudes relative to kLon, so a point reads as its distance from the start: one
    // station step is 25600, and "A@25600" is a station one step east of it.
    static std::string Points(vlnroute::CRouteCond* c) {
        std::string out;
        for (int32_t i = 0; i < c->Count(); ++i)
            out += text::Utf16ToUtf8(c->Point(i)->Name()) + "@" + std::to_string(c->Point(i)->Longitude() - kLon) + ";";
        return out;
    }

    // Fills the caches up to a whole route and answers the package.
    CCompRoutePackage* Complete() {
        // held_ keeps the package alive after this returns a bare pointer. The pointer is good
        // until the next Complete or the end of the test.
        held_ = comptest::CompletePackage(loader_.Get(), rail_.Get(), road_.Get(), cond_.Get());
        return held_.Get();
    }

    com::Ptr<CRailLoader> rail_;
    com::Ptr<vlnroute::CRouteLoader> road_;
    com::Ptr<CCompRouteLoader> loader_;
    com::Ptr<CCompRouteCond> cond_;
    com::Ptr<CCompRoutePackage> held_;
};

TEST_F(CompRouteTest, StatusesAsTheCachesFill) {
    com::Ptr<CCompRouteStatus> s = Search();
    ASSERT_TRUE(s);
    // 7 means the rail answer is missing. The status carries the condition under which that answer
    // must be cached, here the day with the stations A and E.
    EXPECT_EQ(s->status, 7);
    EXPECT_EQ(text::Utf16ToUtf8(s->railCond->day + u"|" + s->railCond->from + u"|" + s->railCond->to), "2025/4/1|A|E");
    EXPECT_EQ(s->railCond->railCount, 2);
    com::Variant v;
    ASSERT_EQ(CallName(s.Get(), u"StartRouteCond", {}, &v, DISPATCH_PROPERTYGET), S_OK);
    // The road legs depend on the stations of the rail answer, so there is no start condition yet.
    // The property then gives an object variant holding null, not an empty variant.
    EXPECT_EQ(v.vt, VT_DISPATCH);
    EXPECT_EQ(v.pdispVal, nullptr);

    // The key is the condition the status handed out. Adding the answer under it is what lets the
    // next Search get past the rail phase.
    rail_->MutableCache().Add(*s->railCond, MakeStream(RailAnswer()).Get());
    s = Search();
    // 1 means the road leg on the start side is missing. Both road conditions are already known
    // from the rail answer: S to station A, and station E at 5 * 25600 = 128000 to G at 7 * 25600
    // = 179200.
    EXPECT_EQ(s->status, 1);
    EXPECT_EQ(Points(s->startCond.Get()), "S@0;A@25600;");
    EXPECT_EQ(Points(s->endCond.Get()), "E@128000;G@179200;");
    EXPECT_TRUE(s->startCond->Options().roadLeg);
    EXPECT_EQ(s->startCond->Options().rest, u"unuse");

    road_->MutableCache().Add(*s->startCond, MakeStream(RoadAnswer(kLon, kLon + 25600, 1)).Get());
    s = Search();
    // 2 means the start leg was found and the leg on the goal side is still missing.
    EXPECT_EQ(s->status, 2);
    road_->MutableCache().Add(*s->endCond, MakeStream(RoadAnswer(kLon + 25600 * 5, kLon + 25600 * 7, 2)).Get());
    s = Search();
    ASSERT_EQ(s->status, 0);
    ASSERT_TRUE(s->result);
    EXPECT_EQ(s->result->Journey(), 0);

    // Another journey of the same rail answer needs its own road legs.
    cond_->candNumber = 1;
    s = Search();
    EXPECT_EQ(s->status, 1);
    // Journey 1 departs at the start's own longitude, so its start condition differs from that of
    // journey 0 and the cached leg does not match it.
    EXPECT_EQ(Points(s->startCond.Get()), "S@0;A@0;");
    cond_->candNumber = 2;
    // The condition asks for 2 journeys, so candNumber may be 0 or 1. Both 2 and -1 are refused as
    // bad arguments instead of being reported as a missing answer.
    Search(E_INVALIDARG);
    cond_->candNumber = -1;
    Search(E_INVALIDARG);
    cond_->candNumber = 0;
    // Other road words keep the rail answer and ask for new road legs.
    cond_->way = u"walk";
    EXPECT_EQ(Search()->status, 1);
    cond_->way = u"car";
    // Another day is another rail search.
    cond_->day = u"2025/4/2";
    EXPECT_EQ(Search()->status, 7);
    // Fewer than two points.
    cond_->RemovePoint(1);
    Search(E_INVALIDARG);
}

TEST_F(CompRouteTest, ABrokenCachedPartFailsTheSearch) {
    com::Ptr<CCompRouteStatus> s = Search();
    // The text begins like a rail answer but cannot be read as a whole one. Since it sits under
    // the right key, the search must fail with E_FAIL and not report 7, which would ask for the
    // same answer again.
    rail_->MutableCache().Add(*s->railCond, MakeStream("wraprail\nOK\nRNUM,A,E,1,9\n").Get());
    Search(E_FAIL);
    CRailCache fresh;
    // Assigning an empty cache drops the broken answer, so the good one added next is the sole
    // entry under this key.
    rail_->MutableCache() = fresh;
    rail_->MutableCache().Add(*s->railCond, MakeStream(RailAnswer()).Get());
    // The status has to be fetched again, because the road conditions used as keys below exist
    // only once the rail answer can be read.
    s = Search();
    road_->MutableCache().Add(*s->startCond, MakeStream(RoadAnswer(kLon, kLon + 25600, 1)).Get());
    road_->MutableCache().Add(*s->endCond, MakeStream("broken").Get());
    Search(E_FAIL);
}

TEST_F(CompRouteTest, CombinedListJoinsTheLegsAtTheStations) {
    CCompRoutePackage* p = Complete();
    ASSERT_TRUE(p);
    CCompRouteDisp* list = p->DispList();
    // Legs of 3, 5 and 4 entries.
    ASSERT_EQ(list->L1(), 3);
    ASSERT_EQ(list->R(), 5);
    ASSERT_EQ(list->L2(), 4);
    // Each station ends one part and begins the next, and the combined list shows it once: 3 + 5 +
    // 4 - 2 = 10. Indices 0 and 1 are leg 1, 2 to 6 the rail part, 7 to 9 leg 2.
    EXPECT_EQ(list->Count(), 10);
    const auto leg1 = p->Leg1()->DispList();
    const auto leg2 = p->Leg2()->DispList();
    std::vector<std::string> kinds;
    // The loop runs one past the end on purpose: index 10 must succeed and give a null object, not
    // an error.
    for (int32_t i = 0; i <= 10; ++i) {
        com::Variant item, kind;
        ASSERT_EQ(CallName(list, u"Item", {com::Variant(i)}, &item, DISPATCH_PROPERTYGET), S_OK);
        ASSERT_EQ(item.vt, VT_DISPATCH);
        if (!item.pdispVal) {
            kinds.push_back("null");
            continue;
        }
        CallName(item.pdispVal, u"Kind", {}, &kind, DISPATCH_PROPERTYGET);
        kinds.push_back(Text(kind));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"0", "0", "1", "1", "1", "1", "1", "0", "0", "0", "null"}));
    // Leg 2 starts at combined index L1 + R - 2 = 6, where the arrival station stands in for its
    // entry 0, so index 7 is its entry 1.
    EXPECT_EQ(list->Item(7), static_cast<IDispatch*>(const_cast<vlnroute::CRouteDispItem*>(leg2->Entry(1))));

    // At a shared index the rail entry is the one shown. The departure station therefore has to
    // take over the position, times and sums of leg 1's last entry, which the list leaves out.
    const RailEntry& departure = static_cast<CRailDispItem*>(list->Item(2))->Entry();
    const RailEntry& arrival = static_cast<CRailDispItem*>(list->Item(6))->Entry();
    const auto* leg1Last = leg1->Entry(2);
    const auto* leg2First = leg2->Entry(0);
    EXPECT_EQ(departure.longitude, leg1Last->longitude);
    EXPECT_EQ(departure.time, leg1Last->time);
    EXPECT_EQ(departure.partTime, leg1Last->partTime);
    // The end index is shifted into the combined list: rail entry 4 plus the 2 road entries ahead
    // of the rail part gives 6, the arrival station.
    EXPECT_EQ(departure.partTimeEndPt, 4 + 2);
    EXPECT_EQ(departure.sumTime, leg1->TotalTime());
    EXPECT_EQ(departure.sumDistance, leg1Last->sumDistance);
    // A station passed on the way has no time sum and reports -1, while its distance sum goes on
    // from leg 1: two steps of 1000 make the 2000 below.
    EXPECT_EQ(static_cast<CRailDispItem*>(list->Item(4))->Entry().sumTime, -1);
    EXPECT_EQ(static_cast<CRailDispItem*>(list->Item(4))->Entry().sumDistance, leg1Last->sumDistance + 2000);
    EXPECT_EQ(arrival.longitude, leg2First->longitude);
    EXPECT_EQ(arrival.sumTime, leg1->TotalTime() + 2400);
    EXPECT_EQ(arrival.sumDistance, leg1Last->sumDistance + 4000);
    // Joining the parts writes into leg 2's own entries: the first takes the arrival station's
    // distance, and the sums run on from the start of the whole route. The leg's list read alone
    // therefore no longer counts from zero.
    EXPECT_EQ(leg2First->distance, arrival.distance);
    EXPECT_EQ(leg2->Entry(3)->sumDistance, list->TotalDistance());
    EXPECT_EQ(leg2->Entry(1)->type, 1 + 3 - 2);  // point numbers continue after leg 1
    EXPECT_EQ(leg2->Entry(3)->type, 201);
    EXPECT_EQ(list->TotalTime(), leg1->TotalTime() + 2400 + leg2->TotalTime());
}

TEST_F(CompRouteTest, CombinedCursorCrossesTheLegs) {
    CCompRoutePackage* p = Complete();
    ASSERT_TRUE(p);
    CCompRouteScroll* s = p->Scroll();
    // Without a speed it stays on the first entry.
    EXPECT_EQ(s->MoveNextPos(1000), 1);
    EXPECT_EQ(s->LeadIndex(), 0);
    EXPECT_EQ(s->Position(), 0);

    s->SetSpeed(1, 100);  // rail step 30, rail end 150
    // Road parts of the cursor are measured by the legs' own scroll distance, read after SetSpeed.
    // The rail part is measured in steps, 5 stations * 30 = 150, so P1, P2 and P3 are the ends of
    // the three parts on one axis.
    const int32_t p1 = p->Leg1()->ScrollCtrl()->TotalDistance();
    EXPECT_EQ(s->P1(), p1);
    EXPECT_EQ(s->P2(), p1 + 150);
    EXPECT_EQ(s->P3(), p1 + 150 + p->Leg2()->ScrollCtrl()->TotalDistance());
    // One unit short of P1 is still leg 1, so the index is 0 or 1. The next single unit must land
    // exactly on the station.
    EXPECT_EQ(s->MoveNextPos(p1 - 1), 0);
    EXPECT_LT(s->LeadIndex(), 2);
    EXPECT_EQ(s->MoveNextPos(1), 0);  // onto the departure station
    EXPECT_EQ(s->LeadIndex(), 2);
    EXPECT_EQ(s->Longitude(), kLon + 25600);
    EXPECT_EQ(s->MoveDistance(), p1);
    // One full step of 30 moves on by one station: rail entry 1, combined index 3, two station
    // steps east of the start.
    EXPECT_EQ(s->MoveNextPos(30), 0);
    EXPECT_EQ(s->LeadIndex(), 3);
    EXPECT_EQ(s->Longitude(), kLon + 25600 * 2);
    EXPECT_EQ(s->MoveNextPos(120), 0);  // P2: leg 2 at its start, the arrival station
    EXPECT_EQ(s->LeadIndex(), 6);
    EXPECT_EQ(s->Longitude(), kLon + 25600 * 5);
    // A move past either end is clamped and the return value tells which: 1 at the end, with the
    // position at P3, and 2 at the start. A move that stays inside returns 0.
    EXPECT_EQ(s->MoveNextPos(1 << 30), 1);
    EXPECT_EQ(s->Position(), s->P3());
    EXPECT_EQ(s->LeadIndex(), 9);
    EXPECT_EQ(s->MoveNextPos(-(1 << 30)), 2);
    EXPECT_EQ(s->LeadIndex(), 0);
    // The total distance counts the rail part with its real 4000, unlike P3, which counts it as
    // 150 cursor units. The two must not be used for each other.
    EXPECT_EQ(s->TotalDistance(), p1 + 4000 + p->Leg2()->ScrollCtrl()->TotalDistance());

    s->SetPosByLeadIdx(4);  // the rail entry 2
    EXPECT_EQ(s->Position(), p1 + 60);
    s->SetPosByLeadIdx(7);
    EXPECT_GT(s->Position(), s->P2());

    // Drive-along in the rail part blinks every sixth of a station step (5 here).
    CallName(s, u"SetStatus", {com::Variant(1)});
    s->SetPosByLeadIdx(2);
    s->MoveNextPos(1);
    EXPECT_TRUE(s->NeedRedraw());  // moved
    // Counted from P1, the positions are 1, 1, 3, 6, 8, 10, 10, which in sixths of 5 units is
    // phase 0, 0, 0, 1, 1, 2, 2. A change of phase asks for a redraw and phase 1 hides the rail
    // line. Moving within a phase, as from 1 to 3, asks for nothing, though the first call
    // standing still does redraw once.
    const struct {
        int64_t delta;
        bool redraw, hidden;
    } steps[] = {{0, true, false}, {0, false, false}, {2, false, false}, {3, true, true},
                 {2, false, true}, {2, true, false}, {0, false, false}};
    for (const auto& st : steps) {
        s->MoveNextPos(st.delta);
        EXPECT_EQ(s->NeedRedraw(), st.redraw) << s->Position() - p1;
        EXPECT_EQ(s->RailHidden(), st.hidden) << s->Position() - p1;
    }
    com::Variant v;
    ASSERT_EQ(CallName(s, u"NeedRedraw", {}, &v, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and a load
// right after it sees the whole file. Binary mode keeps the line breaks as given.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the entries by property name, so rail and road items give rows of the same form and two
// packages can be compared without knowing which class stands at an index.
std::vector<std::string> Rows(CCompRoutePackage* p) {
    std::vector<std::string> rows;
    CCompRouteDisp* list = p->DispList();
    for (int32_t i = 0; i < list->Count(); ++i) {
        std::string row;
        for (const char16_t* n : {u"Kind", u"Name", u"Longitude", u"SumDistance", u"SumTime", u"Type"}) {
            com::Variant v;
            CallName(list->Item(i), n, {}, &v, DISPATCH_PROPERTYGET);
            row += Text(v) + "|";
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(CompRouteTest, FileRoundTripAndRefusals) {
    vln::testing::ScratchFolder folder("vlc");
    ASSERT_TRUE(folder.ok());
    // Differs from the condition's default of 0, so the value read back later must have come from
    // the file.
    cond_->radius = 10;
    CCompRoutePackage* p = Complete();
    ASSERT_TRUE(p);
    const std::string path = folder.Path("trip.vlc");
    ASSERT_EQ(SaveCompRouteFile(path, p), 0);
    const std::string saved = ReadFile(path);
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u);
    EXPECT_NE(saved.find("<Radius>10</Radius>"), std::string::npos);
    EXPECT_NE(saved.find("<From>A</From>"), std::string::npos);
    com::Ptr<CCompRoutePackage> loaded = LoadCompRouteFile(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Rows(loaded.Get()), Rows(p));
    EXPECT_EQ(loaded->Condition()->radius, 10);
    EXPECT_EQ(loaded->Condition()->Point(1)->stationName, u"E");
    EXPECT_EQ(loaded->Condition()->Point(1)->name, u"G");
    EXPECT_EQ(loaded->Condition()->day, u"2025/4/1");
    // The file keeps the whole rail answer with both journeys, not just the chosen one.
    EXPECT_TRUE(loaded->Leg1()->DispList() && loaded->Rail()->ResultCount() == 2);

    // Line breaks and tabs inside a Result do not matter.
    std::string flat = saved;
    // Both ends are searched anew on each pass, because every erase moves the closing tag 2
    // characters forward. The loop stops at the first break that lies behind it.
    for (size_t at; (at = flat.find("\n\t", flat.find("<Rail>"))) != std::string::npos &&
                    at < flat.find("</Rail>");)
        flat.erase(at, 2);
    WriteFile(path, flat);
    EXPECT_TRUE(LoadCompRouteFile(path));

    const struct {
        const char* from;
        std::string to;
    } refusals[] = {
        {"<CandNumber>0</CandNumber>", "<CandNumber>2</CandNumber>"},  // CandNumber = RailCount
        {"<RailCount>2</RailCount>", "<RailCount>6</RailCount>"},
        {"<Radius>10</Radius>", "<Radius>7</Radius>"},
        {"<Way>car</Way>", "<Way>rocket</Way>"},
        {"<Rail>", "<Rail><Setting><RailCount>2</RailCount></Setting>"},
        {"<Name>S</Name>", "<Name>" + std::string(128, 'x') + "</Name>"},
        {"<Day>2025/4/1</Day>", "<Day>125/4/1</Day>"},  // a year read with getYear
        {"<Day>2025/4/1</Day>", "<Day>2025/13/1</Day>"},
        {"<Day>2025/4/1</Day>", "<Day>2025/4</Day>"},
        {"<From>A</From>", "<From></From>"},
        {"<FromLon>", "<FromLon>x"},
        // A journey the rail answer does not have.
        {"<RailCount>2</RailCount><CandNumber>0</CandNumber>", "<RailCount>5</RailCount><CandNumber>4</CandNumber>"},
        {"<ComplexRoute>", "<ComplexRoute><Extra/>"},
        {"</ComplexRoute>", ""},
    };
    // Removes the breaks between tags, so that a pattern below can span two neighbouring elements,
    // such as RailCount followed by CandNumber.
    std::string compact = saved;
    for (size_t at; (at = compact.find("\n\t<")) != std::string::npos;) compact.erase(at, 2);
    for (size_t at; (at = compact.find(">\n<")) != std::string::npos;) compact.erase(at + 1, 1);
    WriteFile(path, compact);
    // The unchanged compact text has to load; otherwise the refusals below could come from the
    // compacting and prove nothing about their own change.
    ASSERT_TRUE(LoadCompRouteFile(path)) << compact;
    for (const auto& r : refusals) {
        std::string bad = compact;
        // Just the first match is replaced, so each row brings a single change into a file that
        // otherwise loads.
        const size_t at = bad.find(r.from);
        ASSERT_NE(at, std::string::npos) << r.from;
        bad.replace(at, std::string(r.from).size(), r.to);
        WriteFile(path, bad);
        EXPECT_FALSE(LoadCompRouteFile(path)) << r.to;
    }

    // A package Load would not take back is not saved, and the file already there stays whole.
    WriteFile(path, saved);
    EXPECT_EQ(SaveCompRouteFile(folder.Path("missing/trip.vlc"), p), -1);
    EXPECT_EQ(SaveCompRouteFile(path, nullptr), -1);
    // Changes the condition inside the package itself, making it one that Load refuses: a name of
    // 128 characters, then a year of 125. The name is put back in between so that the second
    // refusal rests on the day alone.
    CRailCond* asked = const_cast<CRailCond*>(p->Rail()->Condition());
    asked->from = std::u16string(128, u'x');
    EXPECT_EQ(SaveCompRouteFile(path, p), -1);
    EXPECT_EQ(ReadFile(path), saved);
    asked->from = u"A";
    asked->day = u"125/4/1";
    EXPECT_EQ(SaveCompRouteFile(path, p), -1);
    EXPECT_EQ(ReadFile(path), saved);
}

TEST(CompRouteFile, RailResultFraming) {
    std::string answer(100, 'a');
    // A running alphabet makes a lost, doubled or swapped chunk visible in the comparison, which
    // equal letters would hide.
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>('A' + i % 26);
    const std::string framed = FrameRailAnswer(answer);
    // Header (8), 60 bytes (80) and "\n\t", 40 bytes padded to 42 (56) and "\n\t", trailer (12).
    ASSERT_EQ(framed.size(), 8u + 80 + 2 + 56 + 2 + 12);
    EXPECT_EQ(framed.substr(0, 8), "gsKCqYLq");
    EXPECT_EQ(framed.back(), '=');
    std::string back;
    ASSERT_TRUE(UnframeRailAnswer(text::Utf8ToUtf16(framed), &back));
    // The frame does not restore the original length: 100 bytes come back as 102, with two zero
    // bytes from the padding to a multiple of three. Whoever reads the answer must cope with
    // trailing zeros.
    EXPECT_EQ(back, answer + std::string(2, '\0'));
    // A route Result is not a rail Result; a wrong length is refused.
    EXPECT_FALSE(UnframeRailAnswer(text::Utf8ToUtf16(vlnroute::FrameRouteAnswer(answer)), &back));
    std::string cut = framed;
    // 82 characters from offset 8 are exactly the first line of 80 and its break of 2. Header,
    // second line and trailer stay intact, so the missing length is the one thing wrong.
    cut.erase(8, 82);
    EXPECT_FALSE(UnframeRailAnswer(text::Utf8ToUtf16(cut), &back));
    EXPECT_FALSE(UnframeRailAnswer(u"", &back));
}

// 1000 units a pixel around the route: stations k at x = 25.6 k, the route at y = 100.
com::Ptr<vln::testing::CScriptObject> RouteView() {
    // Stands in for the map view and answers through by-reference arguments. The left edge lies
    // 10000 units west of the start, so station 1 is at (25600 + 10000) / 1000 = 35, station 5 at
    // 138, and the route's latitude at row 100.
    auto view = vln::testing::MakeObject();
    view->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        // The order is west, south, east, north. Rows count downwards from the north edge, which
        // is why the latitude is subtracted below.
        const int32_t v[4] = {kLon - 10000, kLat - 100000, kLon + 25600 * 8, kLat + 100000};
        for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
        return S_OK;
    });
    view->SetMethod(u"GetViewPoint", [](const std::vector<com::Variant>& a, VARIANT*) {
        core::WriteRef(const_cast<com::Variant*>(&a.at(2)), (com::ToI4(a.at(0)) - (kLon - 10000)) / 1000);
        core::WriteRef(const_cast<com::Variant*>(&a.at(3)), (kLat + 100000 - com::ToI4(a.at(1))) / 1000);
        return S_OK;
    });
    return view;
}

// Pixels of a colour in a column range of row y.
int Count(const gdi::ImageDC& dc, int32_t from, int32_t to, int32_t y, gdi::ColorRef c) {
    int n = 0;
    for (int32_t x = from; x < to; ++x) n += dc.Pixel(x, y) == c;
    return n;
}

TEST_F(CompRouteTest, LayersAndDrawerOfThePackage) {
    CCompRoutePackage* p = Complete();
    ASSERT_TRUE(p);
    auto view = RouteView();
    com::Ptr<CCompRouteResultLayer> layer = CCompRouteResultLayer::Make();
    ASSERT_TRUE(layer->FillFromPackage(*p));
    // The rail part (x 35 to 138) carries the dashed rail line; active it is the rail colour.
    for (int32_t flag : {0, 1}) {
        gdi::ImageDC dc(240, 200, gdi::Rgb(0, 0, 0));
        gdi::ScopedDCHandle handle(&dc);
        LayerDrawInfo info{flag, 1, 1, 1, 1};
        ASSERT_EQ(layer->Draw(handle.get(), view->Dispatch(), &info), S_OK);
        const gdi::ColorRef narrow = flag ? kRailActiveNarrow : kRailInactiveNarrow;
        // The line is dashed, so a part of the 90 pixels is enough. The range from 0 to 30 ends
        // before the departure station at 35 and must not show the rail colour at all.
        EXPECT_GT(Count(dc, 40, 130, 100, narrow), 20) << flag;
        EXPECT_EQ(Count(dc, 0, 30, 100, narrow), 0) << flag;
    }
    // In phase 1 of the drive-along blink the rail line is not drawn.
    CCompRouteScroll* s = p->Scroll();
    // The layer was filled before the cursor moves here. That the line vanishes below shows that
    // Draw follows the package's cursor at the time of drawing, not a state copied when filling.
    s->SetSpeed(1, 100);
    CallName(s, u"SetStatus", {com::Variant(1)});
    s->SetPosByLeadIdx(2);
    // 6 units past P1 with a sixth of 5 is phase 1, the hidden one.
    s->MoveNextPos(6);
    ASSERT_TRUE(s->RailHidden());
    {
        gdi::ImageDC dc(240, 200, gdi::Rgb(0, 0, 0));
        gdi::ScopedDCHandle handle(&dc);
        LayerDrawInfo info{0, 1, 1, 1, 1};
        layer->Draw(handle.get(), view->Dispatch(), &info);
        EXPECT_EQ(Count(dc, 40, 130, 100, kRailInactiveNarrow), 0);
    }

    // SetVisible by the combined index: the stations are marks of two layers.
    const auto visible = [](const std::vector<vlnroute::RouteMark>& marks) {
        std::string out;
        for (const auto& m : marks) out += m.visible ? '1' : '0';
        return out;
    };
    // Index 2 is leg 1's mark 2 and rail mark 0, index 6 is rail mark 4 and leg 2's mark 0, so one
    // call must switch both. Index 4 is rail mark 2 and index 8 is leg 2's mark 8 - 6 = 2.
    for (int32_t i : {1, 2, 4, 6, 8}) CallName(layer.Get(), u"SetVisible", {com::Variant(i), com::Variant(0)});
    EXPECT_EQ(visible(layer->Leg1()->Marks()), "100");
    EXPECT_EQ(visible(layer->Rail()->Marks()), "01010");
    EXPECT_EQ(visible(layer->Leg2()->Marks()), "0101");
    CallName(layer.Get(), u"SetVisible", {com::Variant(2), com::Variant(1)});
    CallName(layer.Get(), u"SetVisible", {com::Variant(10), com::Variant(0)});  // outside: nothing
    EXPECT_EQ(visible(layer->Leg1()->Marks()), "101");
    EXPECT_EQ(visible(layer->Rail()->Marks()), "11010");

    // The drawer draws the road legs by its flag word.
    com::Ptr<CCompRouteDrawer> drawer = CCompRouteDrawer::Make();
    ASSERT_TRUE(drawer->FillFromPackage(*p));
    const struct {
        int32_t flags;
        bool leg1, leg2;
    } words[] = {{0x11, true, true}, {0x10, false, true}, {0x01, true, false}, {0, false, false}};
    for (const auto& w : words) {
        CallName(drawer.Get(), u"SetVisible", {com::Variant(w.flags)});
        gdi::ImageDC dc(240, 200, gdi::Rgb(0, 0, 0));
        gdi::ScopedDCHandle handle(&dc);
        LayerDrawInfo info{1, 1, 1, 1, 1};
        ASSERT_EQ(drawer->Draw(handle.get(), view->Dispatch(), &info), S_OK);
        // The range from 14 to 30 has 16 pixels, so fewer than 16 black ones mean that something
        // was drawn there. It lies between the start at 10 and the station at 35; the second
        // range, 43 pixels wide, lies between 138 and the goal at 189.
        EXPECT_EQ(Count(dc, 14, 30, 100, gdi::Rgb(0, 0, 0)) < 16, w.leg1) << w.flags;
        EXPECT_EQ(Count(dc, 142, 185, 100, gdi::Rgb(0, 0, 0)) < 43, w.leg2) << w.flags;
    }

    // The condition layer keeps one docked layer: a station layer, not itself.
    com::Ptr<CCompRouteCondLayer> condLayer = CCompRouteCondLayer::Make();
    condLayer->FillFromCondition(*cond_);
    EXPECT_EQ(condLayer->Marks().size(), 2u);
    com::Ptr<core::CContainer> stations = core::NewContainer();
    com::DispPtr item = core::NewItem();
    const com::Variant lon(kLon + 25600), lat(kLat);
    core::PutItemProperty(item.Get(), u"Longitude", &lon);
    core::PutItemProperty(item.Get(), u"Latitude", &lat);
    stations->Add(item.Get());
    com::Ptr<CRailStationLayer> stationLayer = CRailStationLayer::Make();
    ASSERT_TRUE(stationLayer->FillFromResult(stations->Dispatch()));
    EXPECT_EQ(stationLayer->Marks().size(), 1u);
    EXPECT_FALSE(CRailStationLayer::Make()->FillFromResult(drawer.Get()));  // no Count, no Item
    CallName(condLayer.Get(), u"Docking", {com::Variant(static_cast<IDispatch*>(stationLayer.Get()))});
    EXPECT_TRUE(condLayer->HasDocked());
    // Docking the layer to itself is refused, and it also releases the layer docked before instead
    // of keeping it.
    CallName(condLayer.Get(), u"Docking", {com::Variant(static_cast<IDispatch*>(condLayer.Get()))});
    EXPECT_FALSE(condLayer->HasDocked());
    CallName(condLayer.Get(), u"Docking", {com::Variant(static_cast<IDispatch*>(stationLayer.Get()))});
    // An argument that is not an object undocks, so 0 is the way to let go of the docked layer.
    CallName(condLayer.Get(), u"Docking", {com::Variant(0)});
    EXPECT_FALSE(condLayer->HasDocked());
}

TEST(CompRouteCond, NamesDefaultsAndStationsInThePoints) {
    com::Ptr<CCompRouteCond> c = CCompRouteCond::Make();
    IDispatch* d = c.Get();
    const auto get = [&](const char16_t* name) {
        com::Variant v;
        EXPECT_EQ(CallName(d, name, {}, &v, DISPATCH_PROPERTYGET), S_OK) << text::Utf16ToUtf8(name);
        return Text(v);
    };
    const auto put = [&](const char16_t* name, com::Variant value) {
        DISPID id = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        // A failed assertion leaves just this lambda, so the test goes on and the reads that
        // follow report the missing value.
        ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        // OLE Automation wants the new value of a property put passed as the named argument
        // DISPID_PROPERTYPUT.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS p{&value, &named, 1, 1};
        EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), S_OK);
    };
    std::string defaults;
    for (const char16_t* n : {u"Calc", u"Cond", u"Hw", u"Way", u"Fr", u"Rest", u"Day", u"From", u"To",
                              u"RailCount", u"CandNumber", u"FromLon", u"ToLat", u"Radius", u"FromOK"})
        defaults += get(n) + ",";
    // The three empty fields are Day, From and To; the station names read as empty while there are
    // no points to hold them.
    EXPECT_EQ(defaults, "normal,normal,default,car,default,unuse,,,,1,0,0,0,0,0,");
    // Station names without points are ignored.
    put(u"From", com::Variant(u"A"));
    EXPECT_EQ(get(u"From"), "");
    ASSERT_EQ(CallName(d, u"Add", {com::Variant(u"S"), com::Variant(1), com::Variant(2)}), S_OK);
    put(u"From", com::Variant(u"A"));
    put(u"To", com::Variant(u"B"));
    put(u"FromLon", com::Variant(77));
    put(u"FromOK", com::Variant(true));
    put(u"ToOK", com::Variant(true));
    // With one point, From belongs to it but To has no goal yet, so To and ToOK are dropped.
    // FromOK reads as -1, the Automation value for true.
    EXPECT_EQ(get(u"From") + "|" + get(u"To") + "|" + get(u"FromLon") + "|" + get(u"FromOK") + "|" + get(u"ToOK"),
              "A||77|-1|0");
    ASSERT_EQ(CallName(d, u"Add", {com::Variant(u"G"), com::Variant(3), com::Variant(4)}), S_OK);
    // The same put that was ignored before now sticks, because the second point is the goal.
    put(u"To", com::Variant(u"B"));
    put(u"ToLat", com::Variant(88));
    EXPECT_EQ(get(u"To") + "|" + get(u"ToLat"), "B|88");
    com::Variant point;
    ASSERT_EQ(CallName(d, u"Item", {com::Variant(0)}, &point, DISPATCH_PROPERTYGET), S_OK);
    std::string row;
    for (const char16_t* n : {u"Name", u"Longitude", u"StationName", u"StationLongitude"}) {
        com::Variant v;
        EXPECT_EQ(CallName(point.pdispVal, n, {}, &v, DISPATCH_PROPERTYGET), S_OK);
        row += Text(v) + ",";
    }
    EXPECT_EQ(row, "S,1,A,77,");
    // Past the end the condition answers with an error, unlike the combined result list, which
    // succeeds with a null object.
    EXPECT_EQ(CallName(d, u"Item", {com::Variant(2)}, &point, DISPATCH_PROPERTYGET), E_INVALIDARG);
    EXPECT_EQ(CallName(d, u"MoveAt", {com::Variant(1), com::Variant(0)}), S_OK);
    EXPECT_EQ(get(u"From") + "|" + get(u"To"), "B|A");  // the stations move with their points
    EXPECT_EQ(get(u"Count"), "2");
}

}  // namespace

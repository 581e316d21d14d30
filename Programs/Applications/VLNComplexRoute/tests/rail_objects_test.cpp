// The rail search's script objects: the condition's names and equality, the guidance items
// and list, the travel cursor's moves, the package over an answer, the station-name encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "Programs/Applications/VLNComplexRoute/RailPackage.h"
#include "Programs/Applications/VLNComplexRoute/tests/rail_fixture.h"
#include "core/testing/ScriptObject.h"
#include "platform/text/codepage.h"

namespace {

using vln::testing::CallName;
using vln::testing::Text;
using namespace vlncomproute;

using routetest::MakeStream;

// Reads a property by name and returns it as text. The expected HRESULT is checked here with
// EXPECT, so a mismatch is recorded and the test goes on; callers that want a refusal pass it as
// the last argument and drop the returned text.
std::string Get(IDispatch* o, const char16_t* name, std::vector<com::Variant> args = {},
                HRESULT expect = S_OK) {
    com::Variant v;
    EXPECT_EQ(CallName(o, name, args, &v, DISPATCH_PROPERTYGET), expect) << text::Utf16ToUtf8(name);
    return Text(v);
}

// Goes through GetIDsOfNames and Invoke as a script host would. A failed name lookup is returned
// as it is, so callers can tell an unknown name from a refused write.
HRESULT Put(IDispatch* o, const char16_t* name, com::Variant value) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT found = o->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(found)) return found;
    // COM wants the new value of a property put to be a named argument with DISPID_PROPERTYPUT;
    // that is why both argument counts below are 1.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&value, &named, 1, 1};
    return o->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
}

// Fills the fields directly rather than through the script names, so tests of the search and the
// package don't depend on property puts.
com::Ptr<CRailCond> Cond(const char16_t* day, const char16_t* from, const char16_t* to, int32_t n) {
    com::Ptr<CRailCond> c = CRailCond::Make();
    c->day = day;
    c->from = from;
    c->to = to;
    c->railCount = n;
    return c;
}

com::Ptr<CRailPackage> Package() {
    com::Ptr<CRailPackage> p = CRailPackage::Make();
    com::Ptr<CRailCond> c = Cond(u"2025/4/1", u"A", u"D", 2);
    // EXPECT and not ASSERT, because gtest's fatal checks return without a value and can't be used
    // in a function that returns one.
    EXPECT_EQ(p->Build(*c, MakeStream(railtest::Answer()).Get()), 0);
    return p;
}

TEST(RailCond, NamesValuesAndEquality) {
    com::Ptr<CRailCond> c = CRailCond::Make();
    IDispatch* d = c.Get();
    EXPECT_EQ(Get(d, u"Day") + "|" + Get(d, u"From") + "|" + Get(d, u"RailCount"), "||0");
    EXPECT_EQ(Put(d, u"Day", com::Variant(u"2008/4")), S_OK);
    EXPECT_EQ(Put(d, u"From", com::Variant(u"東京")), S_OK);
    EXPECT_EQ(Put(d, u"To", com::Variant(u"大阪")), S_OK);
    // The count is given as text, as a script may do, and must still read back as the number 3.
    EXPECT_EQ(Put(d, u"RailCount", com::Variant(u"3")), S_OK);
    EXPECT_EQ(Get(d, u"To") + "|" + Get(d, u"RailCount"), "大阪|3");
    // Names with case; the placeholder is found but never served.
    DISPID id = -1;
    LPOLESTR lower[] = {const_cast<LPOLESTR>(u"day")};
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, lower, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // The wanted code is "member not found", not "unknown name": the lookup of "$" succeeds and
    // the read is what fails.
    Get(d, u"$", {}, DISP_E_MEMBERNOTFOUND);
    LPOLESTR day[] = {const_cast<LPOLESTR>(u"Day")};
    ASSERT_EQ(d->GetIDsOfNames(IID_NULL, day, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);

    int32_t y, m, dd;
    // Absent parts read as 0, text that is no date gives three zeros, and parts after the third
    // are ignored: "2025/1/2/3" gives 2025, 1, 2.
    const struct {
        const char16_t* day;
        int32_t y, m, d;
    } days[] = {{u"2008/4", 2008, 4, 0}, {u"2025/12/31", 2025, 12, 31}, {u"x", 0, 0, 0}, {u"2025/1/2/3", 2025, 1, 2}};
    for (const auto& t : days) {
        c->day = t.day;
        c->ReadDay(&y, &m, &dd);
        EXPECT_EQ(std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(dd),
                  std::to_string(t.y) + "/" + std::to_string(t.m) + "/" + std::to_string(t.d));
    }

    com::Ptr<CRailCond> a = Cond(u"2025/4/1", u"A", u"B", 3);
    EXPECT_TRUE(a->IsEqual(*a->Clone()));
    // These three differ from a in one field at a time: the count, the day, then the destination.
    // The temporary condition lives until the end of the full expression, so passing it
    // dereferenced is valid.
    EXPECT_FALSE(a->IsEqual(*Cond(u"2025/4/1", u"A", u"B", 2)));
    EXPECT_FALSE(a->IsEqual(*Cond(u"2025/4/2", u"A", u"B", 3)));
    EXPECT_FALSE(a->IsEqual(*Cond(u"2025/4/1", u"A", u"C", 3)));
}

TEST(RailPackage, JourneysListsAndItemsForScripts) {
    com::Ptr<CRailPackage> p = Package();
    IDispatch* d = p.Get();
    EXPECT_EQ(Get(d, u"ResultCount"), "2");
    // With two results the valid indexes are 0 and 1, so 2 is the first one past the end, and -1
    // below is just before the start.
    Get(d, u"DispList", {com::Variant(2)}, E_INVALIDARG);
    Get(d, u"ScrollCtrl", {com::Variant(-1)}, E_INVALIDARG);
    // The condition is a copy of the one searched.
    com::Variant cond;
    ASSERT_EQ(CallName(d, u"Condition", {}, &cond, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(Get(cond.pdispVal, u"From") + Get(cond.pdispVal, u"RailCount"), "A2");

    com::Variant list;
    ASSERT_EQ(CallName(d, u"DispList", {com::Variant(0)}, &list, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(Get(list.pdispVal, u"Count") + "," + Get(list.pdispVal, u"TotalTime"), "4,1500");
    Get(list.pdispVal, u"Item", {com::Variant(4)}, E_INVALIDARG);
    com::Variant item;
    ASSERT_EQ(CallName(list.pdispVal, u"Item", {com::Variant(2)}, &item, DISPATCH_PROPERTYGET), S_OK);
    // The values are joined in the order of the name list, so a name added there needs its value
    // at the same place in the expected text. "empty" stands for a value that isn't set, as
    // opposed to 0.
    std::string values;
    for (const char16_t* name : {u"Kind", u"Longitude", u"Type", u"Distance", u"SumDistance",
                                 u"Name", u"Time", u"PartTime", u"PartTimeEndPt", u"KukanFare",
                                 u"KukanFareEndPt", u"KukanFareDiv", u"RosenName",
                                 u"KukanExFareEndPt", u"KukanExFareDiv", u"SumTime"})
        values += Get(item.pdispVal, name) + ";";
    EXPECT_EQ(values, "1;120;203;800;2000;C;240;empty;empty;200;3;3;L2;empty;2;540;");
    com::Variant ex;
    ASSERT_EQ(CallName(item.pdispVal, u"ExFare", {}, &ex, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(ex.vt, VT_DISPATCH);
    EXPECT_EQ(Get(ex.pdispVal, u"Count"), "2");
    com::Variant line;
    ASSERT_EQ(CallName(ex.pdispVal, u"Item", {com::Variant(1)}, &line, DISPATCH_PROPERTYGET), S_OK);
    // Indexes start at 0, so this is the second of the two extra fares.
    EXPECT_EQ(Get(line.pdispVal, u"Name") + "=" + Get(line.pdispVal, u"Fare"), "Green=700");
    com::Variant air;
    ASSERT_EQ(CallName(item.pdispVal, u"AirFare", {}, &air, DISPATCH_PROPERTYGET), S_OK);
    // An entry without air fares still hands out a list object with Count 0, so a script can loop
    // over it without testing for an empty value first.
    ASSERT_EQ(air.vt, VT_DISPATCH);
    EXPECT_EQ(Get(air.pdispVal, u"Count"), "0");
    // Read-only, and the placeholder is never served.
    EXPECT_EQ(Put(item.pdispVal, u"Name", com::Variant(u"x")), E_FAIL);
    Get(item.pdispVal, u"$", {}, DISP_E_MEMBERNOTFOUND);

    // The arrival entry: no line name reads as empty.
    ASSERT_EQ(CallName(list.pdispVal, u"Item", {com::Variant(3)}, &item, DISPATCH_PROPERTYGET), S_OK);
    // The last entry's PartTime, 1500, equals the TotalTime read from the list above.
    EXPECT_EQ(Get(item.pdispVal, u"RosenName") + "," + Get(item.pdispVal, u"PartTime"), "empty,1500");

    // A second build of the same package and an unreadable answer are refused.
    com::Ptr<CRailCond> c = Cond(u"2025/4/1", u"A", u"D", 2);
    // The stream is fresh and the condition is the same as in Package(), so the refusal can come
    // only from the package having been built already.
    EXPECT_NE(p->Build(*c, MakeStream(railtest::Answer()).Get()), 0);
    com::Ptr<CRailPackage> broken = CRailPackage::Make();
    EXPECT_EQ(broken->Build(*c, MakeStream("wraprail\nERROR\nstation name is not found\n").Get()), -3);
    // A failed build leaves the package with no results.
    EXPECT_EQ(broken->ResultCount(), 0);
}

TEST(RailScroll, MovesFromStationToStation) {
    com::Ptr<CRailPackage> p = Package();
    // A bare pointer into the package; p is kept for the whole test while s is in use.
    CRailScroll* s = p->Scroll(0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->LeadIndex(), 0);
    EXPECT_EQ(s->Longitude(), 100);
    // Step 3000 / 100 x 1 = 30 per station; the end at 30 x 4.
    s->SetSpeed(1, 100);
    // The end is four steps although there are three gaps between four stations: the last station
    // holds positions 90 to 119, and 120 is the end.
    EXPECT_EQ(s->EndPosition(), 120);
    // Rows build on one another, so their order matters. Result 2 means held at the start, 1 at
    // the end, 0 a plain move. From 0, -5 stays at 0; 45 gives 45, station 45 / 30 = 1; then 75,
    // 105 and 119 give stations 2, 3 and 3; one more reaches 120. Had -5 been kept, that step
    // would reach just 115 and return 0. The longitude jumps by station: 45 reads 110, not 115.
    const struct {
        int64_t delta;
        int32_t result, lead, lon;
    } moves[] = {
        {-5, 2, 0, 100}, {45, 0, 1, 110}, {30, 0, 2, 120}, {30, 0, 3, 130},
        {14, 0, 3, 130}, {1, 1, 3, 130},  {50, 1, 3, 130}, {-200, 2, 0, 100},
    };
    for (const auto& m : moves) {
        EXPECT_EQ(s->MoveNextPos(m.delta), m.result) << m.delta;
        EXPECT_EQ(s->LeadIndex(), m.lead) << m.delta;
        EXPECT_EQ(s->Longitude(), m.lon) << m.delta;
    }
    s->SetPosByLeadIdx(2);
    // Two stations at 30 each.
    EXPECT_EQ(s->Position(), 60);
    // The distance moved is the SumDistance of entry 2 in the list, also 2000.
    EXPECT_EQ(Get(s, u"MoveDistance") + "," + Get(s, u"TotalDistance") + "," + Get(s, u"IconIndex"),
              "2000,5000,0");

    // Through the names, and without a usable speed the cursor stays on the first station.
    com::Variant r;
    // Zero and negative values are tried in both places. The second argument is the divisor of the
    // step, so a zero there must never reach the division. The cursor stands on station 2 before
    // the first pair, so reading "0,100" also shows that it goes back to the first station.
    for (const auto& speed : {std::pair{0, 100}, std::pair{1, 0}, std::pair{-1, 100}, std::pair{2, -5}}) {
        ASSERT_EQ(CallName(s, u"SetSpeed", {com::Variant(speed.first), com::Variant(speed.second)}), S_OK);
        ASSERT_EQ(CallName(s, u"MoveNextPos", {com::Variant(500)}, &r), S_OK);
        EXPECT_EQ(Get(s, u"LeadIndex") + "," + Get(s, u"Longitude"), "0,100") << speed.first;
        ASSERT_EQ(CallName(s, u"SetPosByLeadIdx", {com::Variant(3)}), S_OK);
        EXPECT_EQ(s->LeadIndex(), 0);
    }
    EXPECT_EQ(CallName(s, u"SetSpeed", {com::Variant(1)}), DISP_E_BADPARAMCOUNT);
}

TEST(RailQuery, StationNamesAndTheWholeQuery) {
    // A space becomes "+", the marks @*-._ stay, and other bytes are written as "%" with
    // lower-case hex. A lead byte takes the next byte with it, and the pair is refused when that
    // byte can't be a CP932 trail byte, as with 20 and 7f.
    const struct {
        std::string bytes;
        const char* encoded;  // null: refused
    } names[] = {
        {"Tokyo st.", "Tokyo+st."},
        {"@*-._", "@*-._"},
        {"&=%/+", "%26%3d%25%2f%2b"},
        {"\x93\x8c\x8b\x9e", "%93%8c%8b%9e"},          // 東京
        {"\xb1\xb2\xdf", "%b1%b2%df"},                 // half-width katakana, byte by byte
        {"\x93\x8c\x8b", "%93%8c"},                    // a lone lead byte at the end is dropped
        {"\x93\x20", nullptr},                         // a trailing byte out of range
        {"\xe3\x7f", nullptr},
    };
    for (const auto& n : names) {
        std::string out;
        const bool ok = EncodeStationBytes(n.bytes, &out);
        // The text left in out after a refusal is not checked, so callers shouldn't count on it.
        EXPECT_EQ(ok, n.encoded != nullptr) << n.bytes;
        if (n.encoded) {
            EXPECT_EQ(out, n.encoded);
        }
    }
    std::string out;
    EXPECT_FALSE(EncodeStationName(u"\U0001F600", &out));  // no CP932 form

    std::string query;
    com::Ptr<CRailCond> c = Cond(u"2008/4", u"東京", u"新 大阪", 3);
    ASSERT_EQ(BuildRailQuery(u"http://127.0.0.1:1/cgi-bin/expwww/wraprail.cgi", *c, u"k&1", &query), 0);
    // In %90%56 the trail byte 56 is the letter V in ASCII, yet it is escaped because it belongs
    // to a pair. A day without its third part sends day=0, and the "&" inside the key becomes %26
    // so that it can't start a new parameter.
    EXPECT_EQ(query, "http://127.0.0.1:1/cgi-bin/expwww/wraprail.cgi?act=search&from=%93%8c%8b%9e"
                     "&to=%90%56+%91%e5%8d%e3&ret_num=3&year=2008&month=4&day=0&access_key=k%261");
    // A query the HTTP object would refuse is never cut: -1; an unencodable name -4.
    c->from = std::u16string(120, u'東');
    c->to = c->from;
    EXPECT_EQ(BuildRailQuery(u"http://h/p", *c, u"k", &query), -1);
    // query still held the text of the successful call, so a refusal has to clear it.
    EXPECT_TRUE(query.empty());
    // At 300 characters the one name grows to 1800, and it is refused by itself with -4 before the
    // length of the whole query counts.
    c->from = std::u16string(300, u'東');
    EXPECT_EQ(BuildRailQuery(u"http://h/p", *c, u"k", &query), -4);
    c->from = u"\U0001F600";
    EXPECT_EQ(BuildRailQuery(u"http://h/p", *c, u"k", &query), -4);
}

}  // namespace

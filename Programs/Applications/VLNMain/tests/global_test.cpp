// The shared position state (CGlobal) and the home position (CHome), through their script names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/Global.h"
#include "Programs/Applications/VLNMain/Home.h"
#include "core/Item.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace {

using vlnmain::CGlobal;
using vlnmain::CHome;

// Drives two script-visible objects by name through IDispatch, so member ids, argument conversion
// and error codes are tested the way a script meets them. Method, Get and Put funnel into Call,
// which finds the id, lays out the arguments and invokes with the matching flag. SpotOf and ListOf
// turn returned items and containers into plain Spot values that compare by content. The fixtures
// make a new object for each test, so state builds up within one test alone, and there the order
// of the saves decides the expected result.
com::Variant Str(const char16_t* s) { return com::Variant(std::u16string_view(s)); }
com::Variant I4(int32_t v) { return com::Variant(v); }

// Folds a failed lookup, whatever its HRESULT, into DISPID_UNKNOWN, so tests compare against one
// value.
DISPID IdOf(IDispatch* obj, const char16_t* name) {
    // GetIDsOfNames takes non-const strings although it only reads them, hence the cast.
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return SUCCEEDED(hr) ? id : DISPID_UNKNOWN;
}

// Calls a name with arguments in source order.
HRESULT Call(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args,
             VARIANT* result, WORD flags) {
    DISPID id = IdOf(obj, name);
    if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    std::vector<VARIANT> rg(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        // DISPPARAMS holds arguments last first: {lon, lat, name} becomes rg[0]=name, rg[1]=lat,
        // rg[2]=lon. This is a raw byte copy that takes no reference and duplicates no string. The
        // variants in args stay the owners, so rg must not be cleared and must not be used after
        // args is gone.
        std::memcpy(&rg[i], static_cast<const VARIANT*>(&args[args.size() - 1 - i]),
                    sizeof(VARIANT));
    }
    // Automation requires the new value of a property put to be passed as a named argument with
    // this id. It is a local because DISPPARAMS wants its address.
    DISPID put = DISPID_PROPERTYPUT;
    const bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    // A put with no arguments still announces one named argument beside a count of zero; the
    // missing-value test below expects that to be refused with DISP_E_BADPARAMCOUNT.
    DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), isPut ? &put : nullptr,
                  static_cast<UINT>(rg.size()), isPut ? 1u : 0u};
    // No exception record or argument index is asked for, so the HRESULT is all a test can check.
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

HRESULT Method(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args = {},
               VARIANT* result = nullptr) {
    return Call(obj, name, args, result, DISPATCH_METHOD);
}

// Uses EXPECT because googletest's ASSERT macros need a void function. After a failed read the
// caller gets an empty variant, which then fails its type check too.
com::Variant Get(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args = {}) {
    com::Variant v;
    EXPECT_EQ(Call(obj, name, args, &v, DISPATCH_PROPERTYGET), S_OK) << "reading name";
    return v;
}

// Hands the HRESULT back unchecked, so the same helper serves puts that must succeed and puts that
// must be refused.
HRESULT Put(IDispatch* obj, const char16_t* name, com::Variant value) {
    return Call(obj, name, {std::move(value)}, nullptr, DISPATCH_PROPERTYPUT);
}

// Demands a real VT_I4, not something convertible. On another type lVal is not read, and -12345
// comes back, a value no test here expects.
int32_t GetI4(IDispatch* obj, const char16_t* name) {
    com::Variant v = Get(obj, name);
    EXPECT_EQ(v.vt, VT_I4);
    return v.vt == VT_I4 ? v.lVal : -12345;
}

// The type check means a property given a number must have stored it as text.
std::u16string GetText(IDispatch* obj, const char16_t* name) {
    com::Variant v = Get(obj, name);
    EXPECT_EQ(v.vt, VT_BSTR);
    return std::u16string(v.StrView());
}

// Equality covers all three fields, and the name is compared code unit by code unit, so "A" and
// "a" differ.
struct Spot {
    int32_t lon;
    int32_t lat;
    std::u16string name;
    bool operator==(const Spot&) const = default;
};

// Converts nothing: an item that kept its coordinates as text would fail the type checks here.
Spot SpotOf(IDispatch* item) {
    com::DispPtr p(item);
    Spot s{};
    com::Variant lon, lat, name;
    EXPECT_EQ(p.GetPropertyByName(u"Lon", &lon), S_OK);
    EXPECT_EQ(p.GetPropertyByName(u"Lat", &lat), S_OK);
    EXPECT_EQ(p.GetPropertyByName(u"Spot", &name), S_OK);
    EXPECT_EQ(lon.vt, VT_I4);
    EXPECT_EQ(lat.vt, VT_I4);
    EXPECT_EQ(name.vt, VT_BSTR);
    s.lon = lon.lVal;
    s.lat = lat.lVal;
    s.name = std::u16string(name.StrView());
    return s;
}

// The history as ActiveSpotList answers it.
std::vector<Spot> ListOf(IDispatch* global) {
    com::Variant v = Get(global, u"ActiveSpotList");
    EXPECT_EQ(v.vt, VT_DISPATCH);
    std::vector<Spot> out;
    // Leaves before the interface query below touches a pointer that is not there.
    if (v.vt != VT_DISPATCH || !v.pdispVal) return out;
    auto container = com::QueryAs<IContainer>(v.pdispVal);
    EXPECT_TRUE(container);
    if (!container) return out;
    LONG n = 0;
    container->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
        com::Ptr<IDispatch> item;
        EXPECT_EQ(container->GetItem(i, item.Out()), S_OK);
        // A failed GetItem is reported and skipped, so the result can be shorter than the
        // container's count.
        if (item) out.push_back(SpotOf(item));
    }
    return out;
}

// A failing ASSERT returns from this helper, not from the test that called it.
void SaveSpot(IDispatch* global, int32_t lon, int32_t lat, const std::u16string& name) {
    ASSERT_EQ(Method(global, u"SaveActiveSpot", {I4(lon), I4(lat), com::Variant(name)}), S_OK);
}

// Widens char by char, which is correct because the text is pure ASCII: 5 gives u"spot5".
std::u16string Numbered(int i) {
    std::string s = "spot" + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

class GlobalTest : public ::testing::Test {
protected:
    // Keeps the object alive for the pointer that g() hands out, which tests use without
    // releasing.
    com::Ptr<CGlobal> global_ = com::Make<CGlobal>();
    IDispatch* g() { return global_->Dispatch(); }
};

// The id is 1000 plus the row's index, so ActiveSpotAt at index 8 has 1008. A name inserted in the
// middle would shift the ids after it.
TEST_F(GlobalTest, NamesKeepTheirRowsAndKinds) {
    const char16_t* rows[] = {u"Longitude",      u"Latitude",       u"RealScale",
                              u"LandName",       u"ActiveSpot",     u"PrevLongitude",
                              u"PrevLatitude",   u"ActiveSpotList", u"ActiveSpotAt",
                              u"SavePrevLonLat", u"SaveActiveSpot"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(IdOf(g(), rows[i]), static_cast<DISPID>(1000 + i)) << i;
    }
    // Name lookup is case-sensitive.
    EXPECT_EQ(IdOf(g(), u"longitude"), DISPID_UNKNOWN);

    auto kinds = com::QueryAs<IDispatchMemberKind>(g());
    // The ids asked for below are ActiveSpotAt (1008), ActiveSpotList (1007) and SaveActiveSpot
    // (1010).
    ASSERT_TRUE(kinds);
    MemberKind kind{};
    ASSERT_EQ(kinds->GetMemberKind(1008, &kind), S_OK);
    EXPECT_EQ(kind, MemberKind::PropertyWithArguments);
    ASSERT_EQ(kinds->GetMemberKind(1007, &kind), S_OK);
    EXPECT_EQ(kind, MemberKind::Property);
    ASSERT_EQ(kinds->GetMemberKind(1010, &kind), S_OK);
    EXPECT_EQ(kind, MemberKind::Method);
}

TEST_F(GlobalTest, PropertiesConvertWhatTheyAreGiven) {
    EXPECT_EQ(GetI4(g(), u"Longitude"), 0);
    EXPECT_EQ(GetText(g(), u"LandName"), u"");

    EXPECT_EQ(Put(g(), u"Longitude", Str(u"503316480")), S_OK);
    EXPECT_EQ(Put(g(), u"Latitude", com::Variant(1.0e3)), S_OK);
    EXPECT_EQ(Put(g(), u"RealScale", Str(u"not a number")), S_OK);  // reads as 0
    EXPECT_EQ(Put(g(), u"LandName", I4(42)), S_OK);
    EXPECT_EQ(Put(g(), u"ActiveSpot", Str(u"東京駅")), S_OK);
    EXPECT_EQ(GetI4(g(), u"Longitude"), 503316480);
    EXPECT_EQ(GetI4(g(), u"Latitude"), 1000);
    EXPECT_EQ(GetI4(g(), u"RealScale"), 0);
    EXPECT_EQ(GetText(g(), u"LandName"), u"42");
    EXPECT_EQ(GetText(g(), u"ActiveSpot"), u"東京駅");
    // The native side sees the same state.
    EXPECT_EQ(global_->GetLongitude(), 503316480);
    EXPECT_EQ(global_->GetActiveSpot(), u"東京駅");

    // The previous position and the history are read-only.
    EXPECT_EQ(Put(g(), u"PrevLongitude", I4(1)), E_FAIL);
    EXPECT_EQ(Put(g(), u"PrevLatitude", I4(1)), E_FAIL);
    EXPECT_EQ(Put(g(), u"ActiveSpotList", I4(1)), E_FAIL);
    // The refused put must also have left the value alone.
    EXPECT_EQ(global_->GetPrevLongitude(), 0);

    // A read without a result, a put without a value.
    EXPECT_EQ(Call(g(), u"Longitude", {}, nullptr, DISPATCH_PROPERTYGET), E_POINTER);
    EXPECT_EQ(Call(g(), u"Longitude", {}, nullptr, DISPATCH_PROPERTYPUT), DISP_E_BADPARAMCOUNT);
    // Neither of the two failing calls may disturb the stored value.
    EXPECT_EQ(GetI4(g(), u"Longitude"), 503316480);
}

TEST_F(GlobalTest, SavePrevLonLatCopiesTheCurrentPosition) {
    Put(g(), u"Longitude", I4(500000000));
    Put(g(), u"Latitude", I4(130000000));
    ASSERT_EQ(Method(g(), u"SavePrevLonLat"), S_OK);
    // Overwriting the current position shows that the previous one was copied at the call and does
    // not follow later changes.
    Put(g(), u"Longitude", I4(1));
    Put(g(), u"Latitude", I4(2));
    EXPECT_EQ(GetI4(g(), u"PrevLongitude"), 500000000);
    EXPECT_EQ(GetI4(g(), u"PrevLatitude"), 130000000);
}

// A spot's identity is longitude, latitude and name together. Saving A, B, A therefore leaves B, A
// and not three entries.
TEST_F(GlobalTest, ResavingASpotMovesItToTheNewestPlace) {
    SaveSpot(g(), 10, 20, u"A");
    SaveSpot(g(), 30, 40, u"B");
    SaveSpot(g(), 10, 20, u"A");
    EXPECT_EQ(ListOf(g()), (std::vector<Spot>{{30, 40, u"B"}, {10, 20, u"A"}}));

    // The same name elsewhere, another position under another name, and a name differing in case
    // are new spots.
    SaveSpot(g(), 11, 20, u"A");
    SaveSpot(g(), 10, 20, u"a");
    EXPECT_EQ(ListOf(g()),
              (std::vector<Spot>{{30, 40, u"B"}, {10, 20, u"A"}, {11, 20, u"A"}, {10, 20, u"a"}}));
}

TEST_F(GlobalTest, HistoryKeepsTheLastTwentySpots) {
    // Saves spot0 to spot20, one more than fits, so spot0 drops out. Negative latitudes would
    // expose swapped coordinates.
    for (int i = 0; i < 21; ++i) SaveSpot(g(), i, -i, Numbered(i));
    std::vector<Spot> list = ListOf(g());
    // Fatal, because front and back on an empty vector are undefined.
    ASSERT_EQ(list.size(), CGlobal::kMaxActiveSpots);
    EXPECT_EQ(list.front(), (Spot{1, -1, u"spot1"}));
    EXPECT_EQ(list.back(), (Spot{20, -20, u"spot20"}));

    com::Variant first = Get(g(), u"ActiveSpotAt", {I4(0)});
    ASSERT_EQ(first.vt, VT_DISPATCH);
    EXPECT_EQ(SpotOf(first.pdispVal), (Spot{1, -1, u"spot1"}));
    com::Variant last = Get(g(), u"ActiveSpotAt", {Str(u"19")});  // the index is converted
    ASSERT_EQ(last.vt, VT_DISPATCH);
    EXPECT_EQ(SpotOf(last.pdispVal), (Spot{20, -20, u"spot20"}));

    // Re-saving a spot of a full history removes it rather than the oldest.
    SaveSpot(g(), 5, -5, u"spot5");
    list = ListOf(g());
    // The full history held spot1 to spot20. Taking out spot5 leaves 19 and appending it makes 20
    // again, so spot1 stays the oldest.
    ASSERT_EQ(list.size(), CGlobal::kMaxActiveSpots);
    EXPECT_EQ(list.front(), (Spot{1, -1, u"spot1"}));
    EXPECT_EQ(list.back(), (Spot{5, -5, u"spot5"}));
}

TEST_F(GlobalTest, ActiveSpotAtOutsideTheHistoryIsAnError) {
    struct Case {
        std::vector<com::Variant> args;
        HRESULT expected;
    };
    const Case cases[] = {
        {{I4(0)}, DISP_E_BADINDEX},  // empty history
        {{}, DISP_E_BADPARAMCOUNT},
    };
    for (const Case& c : cases) {
        // Filled in beforehand so that a failing call which writes to its result would be noticed.
        com::Variant result(int32_t{77});
        EXPECT_EQ(Call(g(), u"ActiveSpotAt", c.args, &result, DISPATCH_PROPERTYGET), c.expected);
        EXPECT_EQ(result.vt, VT_I4);  // untouched
        EXPECT_EQ(result.lVal, 77);
    }
    SaveSpot(g(), 1, 2, u"only");
    // With one spot saved, 0 is the sole valid index. -1 and 1 lie just outside, and the extremes
    // would catch a sign or overflow slip in the range check.
    for (int32_t index : {-1, 1, INT32_MIN, INT32_MAX}) {
        com::Variant result(int32_t{77});
        EXPECT_EQ(Call(g(), u"ActiveSpotAt", {I4(index)}, &result, DISPATCH_PROPERTYGET),
                  DISP_E_BADINDEX)
            << index;
        EXPECT_EQ(result.vt, VT_I4);
    }
    // Called as a method, as scripts write Global.ActiveSpotAt(0).
    com::Variant item;
    ASSERT_EQ(Method(g(), u"ActiveSpotAt", {I4(0)}, &item), S_OK);
    ASSERT_EQ(item.vt, VT_DISPATCH);
    EXPECT_EQ(SpotOf(item.pdispVal), (Spot{1, 2, u"only"}));
}

TEST_F(GlobalTest, HistoryItemsAreSnapshots) {
    SaveSpot(g(), 1, 2, u"first");
    // Taken while the history holds one spot, and counted again after the second save.
    com::Variant list = Get(g(), u"ActiveSpotList");
    com::Variant item = Get(g(), u"ActiveSpotAt", {I4(0)});
    ASSERT_EQ(item.vt, VT_DISPATCH);
    com::Variant changed = Str(u"changed");
    ASSERT_EQ(core::PutItemProperty(item.pdispVal, u"Spot", &changed), S_OK);
    SaveSpot(g(), 3, 4, u"second");

    // Changing the fetched item must not reach the stored history.
    EXPECT_EQ(ListOf(g()), (std::vector<Spot>{{1, 2, u"first"}, {3, 4, u"second"}}));
    auto old = com::QueryAs<IContainer>(list.pdispVal);
    ASSERT_TRUE(old);
    LONG n = 0;
    old->GetCount(&n);
    // A list handed out earlier does not grow with later saves.
    EXPECT_EQ(n, 1);
}

// Text that is no number becomes 0 here, so "x" gives latitude 0, whereas SetHomePosition keeps
// the former value. The number 7 becomes the name "7".
TEST_F(GlobalTest, SaveActiveSpotConvertsItsArguments) {
    ASSERT_EQ(Method(g(), u"SaveActiveSpot", {Str(u"100"), Str(u"x"), I4(7)}), S_OK);
    EXPECT_EQ(ListOf(g()), (std::vector<Spot>{{100, 0, u"7"}}));
    EXPECT_EQ(Method(g(), u"SaveActiveSpot", {I4(1), I4(2)}), DISP_E_BADPARAMCOUNT);
    // The call with too few arguments added no entry.
    EXPECT_EQ(ListOf(g()).size(), 1u);
}

// --- Home position -----------------------------------------------------------------------------

class HomeTest : public ::testing::Test {
protected:
    com::Ptr<CHome> home_ = com::Make<CHome>();
    IDispatch* h() { return home_->Dispatch(); }

    // Takes scale, latitude, longitude in the order of SetHomePosition's arguments, which is not
    // the order of the dispatch rows.
    void ExpectHome(const std::u16string& name, int32_t scale, int32_t lat, int32_t lon) {
        EXPECT_EQ(GetText(h(), u"LandName"), name);
        EXPECT_EQ(GetI4(h(), u"RealScale"), scale);
        EXPECT_EQ(GetI4(h(), u"Latitude"), lat);
        EXPECT_EQ(GetI4(h(), u"Longitude"), lon);
    }
};

TEST_F(HomeTest, NamesKeepTheirRowsAndAreReadOnly) {
    const char16_t* rows[] = {u"Longitude", u"Latitude", u"RealScale", u"LandName",
                              u"SetHomePosition"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(IdOf(h(), rows[i]), static_cast<DISPID>(1000 + i)) << i;
    }
    for (const char16_t* name : {u"Longitude", u"Latitude", u"RealScale", u"LandName"}) {
        EXPECT_EQ(Put(h(), name, I4(1)), E_FAIL);
    }
    // The refused puts left the initial values in place.
    ExpectHome(u"", 0, 0, 0);
}

// Each argument is judged on its own: one that converts replaces its value, and one that does not
// leaves the former value standing.
TEST_F(HomeTest, SetHomePositionReplacesOnlyValuesThatConvert) {
    ASSERT_EQ(
        Method(h(), u"SetHomePosition", {Str(u"自宅"), I4(6250), I4(126000000), Str(u"491520000")}),
        S_OK);
    ExpectHome(u"自宅", 6250, 126000000, 491520000);

    struct Case {
        const char* what;
        std::vector<com::Variant> args;
        std::u16string name;
        int32_t scale, lat, lon;
    };
    // The rows run in order on one object, so each expects what the rows before it left. In the
    // second, a null object, "x", Null and a number beyond double's range all fail to convert, so
    // the first row's result must survive.
    const Case cases[] = {
        {"empty scale text keeps the scale",
         {Str(u"駅"), Str(u""), I4(1), I4(2)},
         u"駅",
         6250,
         1,
         2},
        {"nothing converts",
         {com::Variant(static_cast<IDispatch*>(nullptr)), Str(u"x"), com::Variant::Null(),
          Str(u"1.5e400")},
         u"駅",
         6250,
         1,
         2},
        {"numbers as text and a number as name",
         {I4(12), Str(u"25000"), Str(u" 3 "), com::Variant(4.0)},
         u"12",
         25000,
         3,
         4},
    };
    for (const Case& c : cases) {
        // Adds the row's text to failures inside ExpectHome, which would otherwise look alike for
        // all rows.
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Method(h(), u"SetHomePosition", c.args), S_OK);
        ExpectHome(c.name, c.scale, c.lat, c.lon);
    }

    // Fewer than four arguments change nothing.
    EXPECT_EQ(Method(h(), u"SetHomePosition", {Str(u"x"), I4(1), I4(1)}), DISP_E_BADPARAMCOUNT);
    ExpectHome(u"12", 25000, 3, 4);
    // The native getter must agree with what scripts read.
    EXPECT_EQ(home_->RealScale(), 25000);
}

}  // namespace

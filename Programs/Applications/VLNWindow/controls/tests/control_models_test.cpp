// The native models of the date picker and the history edit box, as pages call them by name.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNWindow/controls/ControlModels.h"
#include "core/Item.h"

namespace {

using vlnwindow::CalendarDate;
using vlnwindow::CDateTimePickerModel;
using vlnwindow::CHistoryEditModel;

// Each byte becomes one UTF-16 unit, which is right for ASCII alone. The tests pass it generated
// names such as "t29"; Japanese text has to be written as a u"" literal.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Hands the status back unjudged, so a test can expect a refusal as easily as a success.
HRESULT Put(const com::DispPtr& d, const char16_t* name, const com::Variant& v) {
    return d.PutPropertyByName(name, &v);
}

// Reads the history the way a script does: HistoryItems gives the container, Count its size, and
// Item(i) an object whose "text" is the entry. Tests therefore compare what a page would see, not
// the model's own vector. No list or no Count gives an empty result; a failed read of HistoryItems
// itself is reported by the EXPECT.
std::vector<std::u16string> HistoryOf(const com::DispPtr& edit) {
    com::Variant items;
    EXPECT_EQ(edit.GetPropertyByName(u"HistoryItems", &items), S_OK);
    com::DispPtr list(com::ToDispatch(items));
    std::vector<std::u16string> out;
    int32_t count = 0;
    if (!list || FAILED(list.GetI4(u"Count", &count))) return out;
    for (int32_t i = 0; i < count; ++i) {
        com::Variant index(i), item;
        list.Invoke1(u"Item", &index, &item);
        std::u16string text;
        com::DispPtr(com::ToDispatch(item)).GetStr(u"text", &text);
        out.push_back(text);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
TEST(DateText, ScansAsTheCLibraryDoes) {
    // When read is false the date column is only a filler and is not compared.
    struct Case {
        const char16_t* text;
        bool read;
        CalendarDate date;
    };
    const Case cases[] = {
        {u"2024/2/29", true, {2024, 2, 29}},
        {u"2024/02/09", true, {2024, 2, 9}},
        {u" 2024/ 2/ 9", true, {2024, 2, 9}},     // blanks before each number
        {u"2024/2/9 12:00", true, {2024, 2, 9}},  // the rest is not looked at
        {u"-1/+2/3", true, {-1, 2, 3}},
        {u"2024-2-29", false, {}},
        {u"2024 /2/9", false, {}},  // the slash must follow the number
        {u"2024/2", false, {}},
        {u"", false, {}},
        {u"a/b/c", false, {}},
    };
    for (const Case& c : cases) {
        CalendarDate d;
        bool overflow = false;
        // Cutting each unit to a char is good enough here, as the texts in this table are ASCII
        // and the result only labels a failure.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        ASSERT_EQ(vlnwindow::ScanDateText(c.text, &d, &overflow), c.read);
        if (!c.read) continue;
        EXPECT_EQ(d.year, c.date.year);
        EXPECT_EQ(d.month, c.date.month);
        EXPECT_EQ(d.day, c.date.day);
        EXPECT_FALSE(overflow);
    }
    CalendarDate d;
    bool overflow = false;
    // 99999999999 is beyond 2147483647, yet the scan counts as read and reports the excess apart.
    // The picker needs both answers: text that is not three numbers gives E_INVALIDARG, a number
    // out of range gives E_FAIL.
    EXPECT_TRUE(vlnwindow::ScanDateText(u"99999999999/1/1", &d, &overflow));
    EXPECT_TRUE(overflow);
}

TEST(DatePicker, ValueRoundTripsAndRefusesWhatThePickerWould) {
    com::Ptr<CDateTimePickerModel> model = com::Make<CDateTimePickerModel>();
    com::DispPtr picker(model.Get());
    // A fresh picker holds today's date.
    com::Variant v;
    ASSERT_EQ(picker.GetPropertyByName(u"Value", &v), S_OK);
    // Only the type is checked, since the text depends on the day the test runs.
    EXPECT_EQ(v.vt, VT_BSTR);

    // The column after is the text read back once the put has been taken or refused.
    struct Case {
        const char16_t* text;
        HRESULT hr;
        const char16_t* after;
    };
    // The rows share one picker and depend on their order: a refused row expects the date of the
    // last accepted one. After "2024/02/09" is taken, the five refusals that follow all read back
    // "2024/2/9", so a new row between them must keep that chain.
    const Case cases[] = {
        {u"2024/2/29", S_OK, u"2024/2/29"},
        {u"2024/02/09", S_OK, u"2024/2/9"},  // read back without leading zeros
        {u"2024-2-29", E_INVALIDARG, u"2024/2/9"},
        {u"2023/2/29", E_FAIL, u"2024/2/9"},  // no such day: the date held stays
        {u"2024/13/1", E_FAIL, u"2024/2/9"},
        {u"1600/12/31", E_FAIL, u"2024/2/9"},
        {u"99999999999/1/1", E_FAIL, u"2024/2/9"},
        {u"9999/12/31", S_OK, u"9999/12/31"},
        {u"1601/1/1", S_OK, u"1601/1/1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Put(picker, u"Value", com::Variant(c.text)), c.hr);
        ASSERT_EQ(picker.GetPropertyByName(u"value", &v), S_OK);  // names without case
        EXPECT_EQ(v.StrView(), c.after);
    }
    DISPID id = 0;
    ASSERT_EQ(picker.GetIDOfName(u"VALUE", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(com::GetMemberKind(picker.Get(), 1), MemberKind::Property);
    // ValueChanged is an event of the page component; the native model has no member of that name.
    EXPECT_EQ(picker.GetIDOfName(u"ValueChanged", &id), DISP_E_UNKNOWNNAME);
}

// ---------------------------------------------------------------------------------------------
TEST(HistoryEdit, DispatchIdentifiersOfTheInterface) {
    com::Ptr<CHistoryEditModel> model = com::Make<CHistoryEditModel>();
    com::DispPtr edit(model.Get());
    // The identifiers are part of the interface, so a changed number here breaks callers that use
    // them directly. The last pair repeats imeMode in capitals and must find the same 4.
    const std::pair<const char16_t*, DISPID> names[] = {
        {u"AddHistory", 1}, {u"Value", 2}, {u"HistoryItems", 3}, {u"imeMode", 4},
        {u"AddHistoryItem", 5}, {u"IMEMODE", 4}};
    for (const auto& [name, expected] : names) {
        DISPID id = 0;
        ASSERT_EQ(edit.GetIDOfName(name, &id), S_OK);
        EXPECT_EQ(id, expected);
    }
    EXPECT_EQ(com::GetMemberKind(edit.Get(), 1), MemberKind::Method);
    EXPECT_EQ(com::GetMemberKind(edit.Get(), 3), MemberKind::Property);
    com::Variant mode;
    ASSERT_EQ(edit.GetPropertyByName(u"imeMode", &mode), S_OK);
    EXPECT_EQ(mode.StrView(), u"auto");
    ASSERT_EQ(Put(edit, u"imeMode", com::Variant(u"Active")), S_OK);
    ASSERT_EQ(edit.GetPropertyByName(u"imeMode", &mode), S_OK);
    // The capital letter comes back, so the mode is kept as it was given and not folded to lower
    // case.
    EXPECT_EQ(mode.StrView(), u"Active");
}

TEST(HistoryEdit, NewestFirstWithoutDuplicatesAndAtMost25) {
    com::Ptr<CHistoryEditModel> model = com::Make<CHistoryEditModel>();
    com::DispPtr edit(model.Get());
    // The list grows as [a], then [b, a]; the second "a" removes the old one and goes to the
    // front, which leaves [a, b].
    for (const char16_t* t : {u"a", u"b", u"a"}) {
        com::Variant arg(t);
        ASSERT_EQ(edit.Invoke1(u"AddHistoryItem", &arg), S_OK);
    }
    EXPECT_EQ(HistoryOf(edit), (std::vector<std::u16string>{u"a", u"b"}));
    // Case, width and kana type count.
    for (const char16_t* t : {u"A", u"ａ", u""}) {
        com::Variant arg(t);
        edit.Invoke1(u"AddHistoryItem", &arg);
    }
    // "A" and the full-width letter each count as new entries, so both stand before the old "a".
    // The empty text, added last, leaves the list alone.
    EXPECT_EQ(HistoryOf(edit), (std::vector<std::u16string>{u"ａ", u"A", u"a", u"b"}));
    // Thirty new entries on top of the four held would make 34. With the cut to 25, t29 down to t5
    // remain, and the four older entries are gone along with t0 to t4.
    for (int i = 0; i < 30; ++i) {
        com::Variant arg{std::u16string_view(U("t" + std::to_string(i)))};
        edit.Invoke1(u"AddHistoryItem", &arg);
    }
    const auto list = HistoryOf(edit);
    ASSERT_EQ(list.size(), 25u);
    EXPECT_EQ(list.front(), u"t29");
    EXPECT_EQ(list.back(), u"t5");
}

TEST(HistoryEdit, AddHistoryTakesTheTextOfTheBox) {
    com::Ptr<CHistoryEditModel> model = com::Make<CHistoryEditModel>();
    com::DispPtr edit(model.Get());
    ASSERT_EQ(edit.Invoke0(u"AddHistory"), S_OK);  // an empty box adds nothing
    EXPECT_TRUE(HistoryOf(edit).empty());
    ASSERT_EQ(Put(edit, u"Value", com::Variant(u"Tokyo")), S_OK);
    ASSERT_EQ(edit.Invoke0(u"AddHistory"), S_OK);
    EXPECT_EQ(HistoryOf(edit), std::vector<std::u16string>{u"Tokyo"});
    com::Variant v;
    // Adding to the history copies the text of the box; the box itself keeps it.
    ASSERT_EQ(edit.GetPropertyByName(u"Value", &v), S_OK);
    EXPECT_EQ(v.StrView(), u"Tokyo");
}

TEST(HistoryEdit, HistoryItemsSetKeepsEveryEntryUntilTheNextAdd) {
    com::Ptr<CHistoryEditModel> model = com::Make<CHistoryEditModel>();
    com::DispPtr edit(model.Get());
    // Forty entries, e0 to e38 and then e0 again, go against both rules of Add. If the put removed
    // duplicates the size would be 39, and if it applied the limit it would be 25, so a size of 40
    // shows that neither happens.
    com::Ptr<core::CContainer> list = core::NewContainer();
    for (int i = 0; i < 40; ++i) {
        com::DispPtr item = core::NewItem();
        // Duplicates are kept as they are.
        com::Variant text{std::u16string_view(U(i < 39 ? "e" + std::to_string(i) : "e0"))};
        core::PutItemProperty(item.Get(), u"text", &text);
        list->Add(item.Get());
    }
    ASSERT_EQ(Put(edit, u"HistoryItems", com::Variant(list->Dispatch())), S_OK);
    auto read = HistoryOf(edit);
    ASSERT_EQ(read.size(), 40u);
    EXPECT_EQ(read.front(), u"e0");
    EXPECT_EQ(read.back(), u"e0");
    // What a page kept from HistoryItems goes back in unchanged.
    com::Variant kept;
    ASSERT_EQ(edit.GetPropertyByName(u"HistoryItems", &kept), S_OK);
    ASSERT_EQ(Put(edit, u"HistoryItems", kept), S_OK);
    EXPECT_EQ(HistoryOf(edit).size(), 40u);
    com::Variant arg(u"new");
    edit.Invoke1(u"AddHistoryItem", &arg);
    read = HistoryOf(edit);
    // The add applies the rules that the put left out. "new" goes before the forty entries, and
    // the cut to 25 keeps it with e0 to e23, so e23 is at index 24 and the second e0 falls off the
    // end.
    ASSERT_EQ(read.size(), 25u);
    EXPECT_EQ(read[0], u"new");
    EXPECT_EQ(read[1], u"e0");
    EXPECT_EQ(read[24], u"e23");
}

TEST(HistoryEdit, HistoryItemsRefusesWhatIsNoList) {
    com::Ptr<CHistoryEditModel> model = com::Make<CHistoryEditModel>();
    com::DispPtr edit(model.Get());
    // One entry is put in first so that the last check can show that a successful put of an empty
    // list really replaces what was there.
    com::Variant arg(u"keep");
    edit.Invoke1(u"AddHistoryItem", &arg);
    EXPECT_EQ(Put(edit, u"HistoryItems", com::Variant(u"text")), E_INVALIDARG);
    // A null value is no object either, so it is refused like the text and does not serve as a way
    // to clear the list.
    EXPECT_EQ(Put(edit, u"HistoryItems", com::Variant::Null()), E_INVALIDARG);
    com::DispPtr noCount = core::NewItem();  // an item answers Count as empty: 0 entries
    EXPECT_EQ(Put(edit, u"HistoryItems", com::Variant(noCount.Get())), S_OK);
    EXPECT_TRUE(HistoryOf(edit).empty());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pages name a control by its class identifier, as an OBJECT element does; only the two
// controls of the module are made.
TEST(ControlModelFactory, MakesOnlyTheTwoControlsByClassIdentifier) {
    // The member serves two purposes: it tells which control was made, and null marks a text that
    // must be refused.
    struct Case {
        const char16_t* classId;
        const char16_t* member;  // a member only that control has; null: refused
    };
    // The accepted rows vary the prefix, the braces and the letter case. Among the refused ones,
    // one differs from the history edit's identifier in its fourth group alone, and the last ends
    // in a full-width digit three, which must not be read as a hexadecimal digit.
    const Case cases[] = {
        {u"clsid:F1E3DD9F-904D-4046-83AF-7B0F472ECC13", u"AddHistoryItem"},
        {u"CLSID:{f1e3dd9f-904d-4046-83af-7b0f472ecc13}", u"AddHistoryItem"},
        {u"{2AFBB813-FFB2-44B1-B565-CF941EB5999A}", u"Value"},
        {u"clsid:2afbb813-ffb2-44b1-b565-cf941eb5999a", u"Value"},
        // Other classes, the window object's own, and texts that are no identifier.
        {u"clsid:91B83473-AA78-476C-8448-114202F7BB0C", nullptr},
        {u"clsid:F1E3DD9F-904D-4046-830A-7B0F472ECC13", nullptr},
        {u"Nvk.Veloranet.HistoryEditCtrl.5", nullptr},
        {u"clsid:", nullptr},
        {u"", nullptr},
        {u"clsid:F1E3DD9F-904D-4046-83AF-7B0F472ECC1３", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.classId, c.classId + std::char_traits<char16_t>::length(c.classId)));
        // Starts from a pointer that is not null and is never followed, so the check below proves
        // that a refusal writes null to the result.
        IDispatch* made = reinterpret_cast<IDispatch*>(1);
        const HRESULT hr = vlnwindow::CreateControlModel(c.classId, &made);
        if (!c.member) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(made, nullptr);
        com::DispPtr model(made);
        // The smart pointer holds a reference of its own, so the one that came with the result is
        // given back here; without this the model would leak.
        made->Release();
        DISPID id = 0;
        EXPECT_EQ(model.GetIDOfName(c.member, &id), S_OK);
        // The date picker has no history; the history edit's Value is DISPID 2, the picker's 1.
        if (std::u16string_view(c.member) == u"Value") {
            EXPECT_EQ(id, 1);
            EXPECT_EQ(model.GetIDOfName(u"AddHistoryItem", &id), DISP_E_UNKNOWNNAME);
        }
    }
    // The identifier is a valid one, so the missing result pointer is the only reason for the
    // refusal.
    EXPECT_EQ(vlnwindow::CreateControlModel(u"clsid:F1E3DD9F-904D-4046-83AF-7B0F472ECC13", nullptr), E_POINTER);
}

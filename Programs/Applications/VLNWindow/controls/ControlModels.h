// The native models of the two page controls, the date picker and the edit box with a history.
// The controls themselves are JavaScript components (pages/DateTimePicker.js,
// pages/HistoryEdit.js); a component keeps its model up to date and calls it by name. Scripts
// see a model through IDispatch by the names and dispatch identifiers of the controls' dual
// interfaces (names compared without case):
//
//   date picker    Value (1) property, text "year/month/day"
//   history edit   AddHistory (1) method; Value (2) property, text; HistoryItems (3) property,
//                  object; imeMode (4) property, text; AddHistoryItem (5) method (text)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnwindow {

// ---------------------------------------------------------------------------------------------
// Plain models
// ---------------------------------------------------------------------------------------------

// A calendar date; valid from 1601/1/1 to 9999/12/31.
struct CalendarDate {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};
bool IsValidCalendarDate(const CalendarDate& date);

// Reads "%d/%d/%d" as the C library does: each number may have leading blanks and a sign, the
// slashes must follow the numbers directly, and what follows the third number is not looked
// at. False unless three numbers were read; a number beyond the 32-bit range reads as out of
// range (*overflow set).
bool ScanDateText(std::u16string_view text, CalendarDate* date, bool* overflow);
// "year/month/day" without leading zeros.
std::u16string FormatDateText(const CalendarDate& date);

// The history: newest first, at most kMaxHistory entries after each Add.
class HistoryList {
public:
    static constexpr size_t kMaxHistory = 25;

    // An empty text changes nothing; else the first equal entry (compared code unit for code
    // unit: case, width and kana type count) goes, the text goes to the front and the list is
    // cut to kMaxHistory.
    void Add(std::u16string_view text);
    // Replaces the list as it is given (no removal of duplicates, no limit).
    void Assign(std::vector<std::u16string> items) { items_ = std::move(items); }
    void Clear() { items_.clear(); }
    void Append(std::u16string text) { items_.push_back(std::move(text)); }
    const std::vector<std::u16string>& Items() const { return items_; }

private:
    std::vector<std::u16string> items_;
};

// Dual interfaces: names without case; a call in a way a member cannot be called finds no
// member; the handlers drop no outside reference, so the object holds none on itself.
inline constexpr core::DispatchRules kModelRules{core::NameRule::kNoCase, DISP_E_MEMBERNOTFOUND,
                                                 false};

// The dispatch of a model: IUnknown, IDispatch and the member-kind query from T's rows.
template <class T>
class CModelDispatch : public core::CDispatchImpl<T, kModelRules> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return this->AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

protected:
    ~CModelDispatch() = default;
};

// ---------------------------------------------------------------------------------------------
// The models as scripts see them
// ---------------------------------------------------------------------------------------------

// The date picker's model. It starts with today's date (local time).
class CDateTimePickerModel : public CModelDispatch<CDateTimePickerModel> {
public:
    static std::span<const core::DispRow<CDateTimePickerModel>> DispRows();

    // get: E_FAIL while no valid date is held; else "year/month/day".
    HRESULT GetValue(core::DispArgs& args, VARIANT* r);
    // put: E_INVALIDARG unless the text reads as three numbers with "%d/%d/%d"; E_FAIL for a
    // date outside the calendar (the date held stays).
    HRESULT PutValue(core::DispArgs& args, VARIANT* r);

    bool HasDate() const { return valid_; }
    const CalendarDate& Date() const { return date_; }

protected:
    CDateTimePickerModel();
    ~CDateTimePickerModel() = default;
    template <class, class>
    friend class com::Object;

private:
    CalendarDate date_;
    bool valid_ = false;
};

// The history edit box's model: its text, its history and its IME mode.
class CHistoryEditModel : public CModelDispatch<CHistoryEditModel> {
public:
    static std::span<const core::DispRow<CHistoryEditModel>> DispRows();

    HRESULT AddHistory(core::DispArgs& args, VARIANT* r);
    HRESULT GetValue(core::DispArgs& args, VARIANT* r);
    HRESULT PutValue(core::DispArgs& args, VARIANT* r);
    // get: a new container with one item per entry (property "text"), newest first.
    HRESULT GetHistoryItems(core::DispArgs& args, VARIANT* r);
    // put: the list becomes the "text" of Item(0) .. Item(Count - 1) of the object, in that
    // order; E_INVALIDARG for a value that is not an object or has no Count, E_FAIL when an
    // Item cannot be read (the entries read until then are kept).
    HRESULT PutHistoryItems(core::DispArgs& args, VARIANT* r);
    HRESULT GetImeMode(core::DispArgs& args, VARIANT* r);
    HRESULT PutImeMode(core::DispArgs& args, VARIANT* r);
    HRESULT AddHistoryItem(core::DispArgs& args, VARIANT* r);

    const HistoryList& History() const { return history_; }
    const std::u16string& Text() const { return value_; }

protected:
    CHistoryEditModel() = default;
    ~CHistoryEditModel() = default;
    template <class, class>
    friend class com::Object;

private:
    HistoryList history_;
    std::u16string value_;
    std::u16string imeMode_ = u"auto";
};

// ---------------------------------------------------------------------------------------------
// Making a model for a page
// ---------------------------------------------------------------------------------------------

// A new model of the page control with that class identifier, as a page's OBJECT element names
// it: "clsid:" (any case, optional), then the identifier with or without braces. Only the two
// controls of this module are made; any other text answers E_INVALIDARG and *out stays null.
HRESULT CreateControlModel(std::u16string_view classId, IDispatch** out);

}  // namespace vlnwindow

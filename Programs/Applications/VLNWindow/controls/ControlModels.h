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

// ---------------------------------------------------------------------------------------------
// Dispatch over a table with the interface's own dispatch identifiers
// ---------------------------------------------------------------------------------------------
template <class T>
struct DualEntry {
    using Handler = HRESULT (T::*)(DISPPARAMS* p, VARIANT* r);
    DISPID id;
    const char16_t* name;
    int32_t kind;  // core::kDispatchMethod or core::kDispatchProperty
    Handler get;   // method, or property getter
    Handler put;   // property setter, or null
};

// Names are compared without case, as a dual interface's type information compares them.
bool SameNameNoCase(std::u16string_view a, std::u16string_view b);

template <class T>
class DualTableDispatch : public IDispatch, public IDispatchMemberKind {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (!n) return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids || count == 0 || !names[0]) return E_POINTER;
        for (const DualEntry<T>* row = T::Entries(); row->name; ++row) {
            if (SameNameNoCase(names[0], row->name)) {
                ids[0] = row->id;
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* r, EXCEPINFO*,
                   UINT*) override {
        const DualEntry<T>* row = Find(id);
        if (!row) return DISP_E_MEMBERNOTFOUND;
        typename DualEntry<T>::Handler h = nullptr;
        if (row->kind == core::kDispatchMethod) {
            if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
            h = row->get;
        } else if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
            h = row->get;
        } else if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            h = row->put;
        }
        if (!h) return DISP_E_MEMBERNOTFOUND;
        DISPPARAMS empty{nullptr, nullptr, 0, 0};
        return (static_cast<T*>(this)->*h)(p ? p : &empty, r);
    }
    HRESULT GetMemberKind(DISPID id, MemberKind* kind) override {
        if (!kind) return E_POINTER;
        const DualEntry<T>* row = Find(id);
        *kind = !row ? MemberKind::Unknown
                     : row->kind == core::kDispatchMethod ? MemberKind::Method : MemberKind::Property;
        return row ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        if (riid == IID_IDispatchMemberKind) {
            *ppv = static_cast<IDispatchMemberKind*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

protected:
    ~DualTableDispatch() = default;

private:
    static const DualEntry<T>* Find(DISPID id) {
        for (const DualEntry<T>* row = T::Entries(); row->name; ++row) {
            if (row->id == id) return row;
        }
        return nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// The models as scripts see them
// ---------------------------------------------------------------------------------------------

// The date picker's model. It starts with today's date (local time).
class CDateTimePickerModel : public DualTableDispatch<CDateTimePickerModel> {
public:
    static const DualEntry<CDateTimePickerModel>* Entries();

    // get: E_FAIL while no valid date is held; else "year/month/day".
    HRESULT GetValue(DISPPARAMS* p, VARIANT* r);
    // put: E_INVALIDARG unless the text reads as three numbers with "%d/%d/%d"; E_FAIL for a
    // date outside the calendar (the date held stays).
    HRESULT PutValue(DISPPARAMS* p, VARIANT* r);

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
class CHistoryEditModel : public DualTableDispatch<CHistoryEditModel> {
public:
    static const DualEntry<CHistoryEditModel>* Entries();

    HRESULT AddHistory(DISPPARAMS* p, VARIANT* r);
    HRESULT GetValue(DISPPARAMS* p, VARIANT* r);
    HRESULT PutValue(DISPPARAMS* p, VARIANT* r);
    // get: a new container with one item per entry (property "text"), newest first.
    HRESULT GetHistoryItems(DISPPARAMS* p, VARIANT* r);
    // put: the list becomes the "text" of Item(0) .. Item(Count - 1) of the object, in that
    // order; E_INVALIDARG for a value that is not an object or has no Count, E_FAIL when an
    // Item cannot be read (the entries read until then are kept).
    HRESULT PutHistoryItems(DISPPARAMS* p, VARIANT* r);
    HRESULT GetImeMode(DISPPARAMS* p, VARIANT* r);
    HRESULT PutImeMode(DISPPARAMS* p, VARIANT* r);
    HRESULT AddHistoryItem(DISPPARAMS* p, VARIANT* r);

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

}  // namespace vlnwindow

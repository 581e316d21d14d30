/*
 * Holds the state behind two page controls, a date and a text with its history, and makes them
 * from a class identifier. CreateControlModel parses the identifier and hands out a model's
 * dispatch interface; calls by name then reach the handlers through the tables returned by
 * DispRows. The date picker passes incoming text through ScanDateText and IsValidCalendarDate
 * before it replaces its date. The history edit keeps its current value apart from its
 * HistoryList, which changes only when a page adds an entry or assigns a whole list.
 */
#include "Programs/Applications/VLNWindow/controls/ControlModels.h"

#include <ctime>
#include <limits>

#include "Programs/Applications/VLNWindow/WindowIds.h"
#include "core/Item.h"

namespace vlnwindow {
namespace {

// The six white-space characters of the C locale, which "%d" skips before a number.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// One "%d": blanks, an optional sign, at least one digit. Moves pos past what it read.
bool ScanNumber(std::u16string_view text, size_t* pos, int32_t* out, bool* overflow) {
    size_t i = *pos;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t first = i;
    int64_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Growth stops once the value is above 2147483647, so it can reach at most 21474836479 and
        // never overflows 64 bits. The remaining digits are still consumed, which leaves pos
        // behind the whole number.
        if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (text[i] - u'0');
        ++i;
    }
    // Without a digit nothing is written and pos stays where it was, even if blanks or a sign were
    // passed.
    if (i == first) return false;
    if (negative) value = -value;
    // A number out of range still counts as read: the result is 0 with the flag set, so the caller
    // can tell it from text that is no number.
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        *overflow = true;
        value = 0;
    }
    *out = static_cast<int32_t>(value);
    *pos = i;
    return true;
}

bool IsLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::u16string Decimal(int32_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// The month is checked before it indexes kDays. 2024/2/29 passes because 28 + 1 days are allowed,
// 2023/2/29 does not; 2000 is a leap year, 1900 is not.
bool IsValidCalendarDate(const CalendarDate& d) {
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1601 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    const int32_t days = kDays[d.month - 1] + (d.month == 2 && IsLeapYear(d.year) ? 1 : 0);
    return d.day <= days;
}

// Reads like "%d/%d/%d": blanks may stand before a number but not before a slash, and text after
// the third number is ignored. The date is written only after all three parts are read, so a
// failure leaves it untouched. The flag is cleared once and then stays set if any part overflows.
bool ScanDateText(std::u16string_view text, CalendarDate* date, bool* overflow) {
    *overflow = false;
    size_t pos = 0;
    int32_t parts[3] = {0, 0, 0};
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            if (pos >= text.size() || text[pos] != u'/') return false;
            ++pos;
        }
        if (!ScanNumber(text, &pos, &parts[n], overflow)) return false;
    }
    date->year = parts[0];
    date->month = parts[1];
    date->day = parts[2];
    return true;
}

// No zero padding: 2026/01/05 comes back as 2026/1/5.
std::u16string FormatDateText(const CalendarDate& d) {
    return Decimal(d.year) + u"/" + Decimal(d.month) + u"/" + Decimal(d.day);
}

// The newest entry comes first. Adding b to [a, b] gives [b, a], since an exact match is removed
// before the insert. The text must not point into items_, because the erase could free it before
// it is copied.
void HistoryList::Add(std::u16string_view text) {
    if (text.empty()) return;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (*it == text) {
            items_.erase(it);
            break;
        }
    }
    items_.insert(items_.begin(), std::u16string(text));
    // The entries cut off are at the end, so the oldest go first.
    if (items_.size() > kMaxHistory) items_.resize(kMaxHistory);
}

// ---------------------------------------------------------------------------------------------
// Date picker
// ---------------------------------------------------------------------------------------------
std::span<const core::DispRow<CDateTimePickerModel>> CDateTimePickerModel::DispRows() {
    using D = CDateTimePickerModel;
    // Static because the returned span only points at the rows.
    static const core::DispRow<D> rows[] = {
        {1, u"Value", MemberKind::Property, 0, &D::GetValue, &D::PutValue},
    };
    return rows;
}

// Starts with today's local date; tm_year counts from 1900 and tm_mon from 0.
CDateTimePickerModel::CDateTimePickerModel() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) {
        date_ = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
        valid_ = IsValidCalendarDate(date_);
    }
}

HRESULT CDateTimePickerModel::GetValue(core::DispArgs&, VARIANT* r) {
    if (!valid_) return E_FAIL;
    return core::SetResultStr(r, FormatDateText(date_));
}

// Text of the wrong form, such as 2026-2-3, gives E_INVALIDARG; a well-formed but impossible date,
// such as 2026/2/30, gives E_FAIL. Both keep the previous date.
HRESULT CDateTimePickerModel::PutValue(core::DispArgs& args, VARIANT*) {
    const VARIANT* v = args.PutValue();
    CalendarDate date;
    bool overflow = false;
    if (!ScanDateText(com::ToStr(*v), &date, &overflow)) return E_INVALIDARG;
    if (overflow || !IsValidCalendarDate(date)) return E_FAIL;
    date_ = date;
    valid_ = true;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// History edit
// ---------------------------------------------------------------------------------------------
std::span<const core::DispRow<CHistoryEditModel>> CHistoryEditModel::DispRows() {
    using H = CHistoryEditModel;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    static const core::DispRow<H> rows[] = {
        {1, u"AddHistory", M, 0, &H::AddHistory, nullptr},
        {2, u"Value", P, 0, &H::GetValue, &H::PutValue},
        {3, u"HistoryItems", P, 0, &H::GetHistoryItems, &H::PutHistoryItems},
        {4, u"imeMode", P, 0, &H::GetImeMode, &H::PutImeMode},
        {5, u"AddHistoryItem", M, 1, &H::AddHistoryItem, nullptr},
    };
    return rows;
}

HRESULT CHistoryEditModel::AddHistory(core::DispArgs&, VARIANT*) {
    history_.Add(value_);
    return S_OK;
}

HRESULT CHistoryEditModel::GetValue(core::DispArgs&, VARIANT* r) { return core::SetResultStr(r, value_); }

HRESULT CHistoryEditModel::PutValue(core::DispArgs& args, VARIANT*) {
    const VARIANT* v = args.PutValue();
    value_ = com::ToStr(*v);
    return S_OK;
}

// Builds a new container on each call, so a page that changes it does not change the history until
// it assigns the list back.
HRESULT CHistoryEditModel::GetHistoryItems(core::DispArgs&, VARIANT* r) {
    if (!r) return E_POINTER;
    com::Ptr<core::CContainer> container = core::NewContainer();
    if (!container) return E_OUTOFMEMORY;
    for (const std::u16string& entry : history_.Items()) {
        com::DispPtr item = core::NewItem();
        if (!item) return E_OUTOFMEMORY;
        com::Variant text{std::u16string_view(entry)};
        if (FAILED(core::PutItemProperty(item.Get(), u"text", &text)) || !container->Add(item.Get())) {
            return E_OUTOFMEMORY;
        }
    }
    return core::SetResultDispatch(r, container->Dispatch());
}

HRESULT CHistoryEditModel::PutHistoryItems(core::DispArgs& args, VARIANT*) {
    const VARIANT* v = args.PutValue();
    com::DispPtr list(com::ToDispatch(*v));
    int32_t count = 0;
    // Checked before the history is cleared, so a value that is no list leaves the old entries
    // alone.
    if (!list || FAILED(list.GetI4(u"Count", &count))) return E_INVALIDARG;
    history_.Clear();
    for (int32_t i = 0; i < count; ++i) {
        com::Variant index(i);
        com::Variant itemValue;
        if (FAILED(list.Invoke1(u"Item", &index, &itemValue))) return E_FAIL;
        com::DispPtr item(com::ToDispatch(itemValue));
        com::Variant text;
        if (!item || FAILED(item.GetPropertyByName(u"text", &text))) return E_FAIL;
        // Append and not Add, which would put each entry in front of the last and so reverse the
        // list.
        history_.Append(com::ToStr(text));
    }
    return S_OK;
}

HRESULT CHistoryEditModel::GetImeMode(core::DispArgs&, VARIANT* r) { return core::SetResultStr(r, imeMode_); }

HRESULT CHistoryEditModel::PutImeMode(core::DispArgs& args, VARIANT*) {
    const VARIANT* v = args.PutValue();
    imeMode_ = com::ToStr(*v);
    return S_OK;
}

// Adds the given text without touching value_, unlike AddHistory, which records the current value.
HRESULT CHistoryEditModel::AddHistoryItem(core::DispArgs& args, VARIANT*) {
    history_.Add(args.Str(0));
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Making a model for a page
// ---------------------------------------------------------------------------------------------
HRESULT CreateControlModel(std::u16string_view classId, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    static constexpr std::u16string_view kPrefix = u"clsid:";
    // The prefix is optional and matched in either case; only A to Z are lowered, so no locale is
    // involved.
    if (classId.size() >= kPrefix.size()) {
        bool prefixed = true;
        for (size_t i = 0; i < kPrefix.size(); ++i) {
            char16_t c = classId[i];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            prefixed = prefixed && c == kPrefix[i];
        }
        if (prefixed) classId.remove_prefix(kPrefix.size());
    }
    // A class identifier is ASCII; anything else is no identifier.
    std::string ascii;
    for (char16_t c : classId) {
        if (c > 0x7F) return E_INVALIDARG;
        ascii.push_back(static_cast<char>(c));
    }
    GUID clsid{};
    if (ascii.empty() || !::GuidFromString(ascii.c_str(), &clsid)) return E_INVALIDARG;
    if (clsid == CLSID_HistoryEditCtrl) {
        // The local pointer releases its reference on return, so the caller needs the one added
        // here.
        com::Ptr<CHistoryEditModel> model = com::Make<CHistoryEditModel>();
        if (!model) return E_OUTOFMEMORY;
        *out = model->Dispatch();
        (*out)->AddRef();
        return S_OK;
    }
    if (clsid == CLSID_DateTimePickerCtrl) {
        com::Ptr<CDateTimePickerModel> model = com::Make<CDateTimePickerModel>();
        if (!model) return E_OUTOFMEMORY;
        *out = model->Dispatch();
        (*out)->AddRef();
        return S_OK;
    }
    // A well-formed identifier of another class ends here too, the module's own window object
    // included.
    return E_INVALIDARG;
}

}  // namespace vlnwindow

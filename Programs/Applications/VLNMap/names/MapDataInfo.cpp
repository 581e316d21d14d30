#include "Programs/Applications/VLNMap/names/MapDataInfo.h"

#include <cstdint>

#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnmap::names {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A small cursor over the date text.
struct Cursor {
    std::string_view s;
    size_t pos = 0;

    void SkipSpaces() {
        while (pos < s.size() && IsSpace(s[pos])) ++pos;
    }
    // 1 to maxDigits decimal digits.
    bool Number(size_t maxDigits, int* out) {
        // Stops after maxDigits and leaves further digits unread, so v cannot overflow and a
        // five-digit year fails at the next separator.
        size_t n = 0;
        int v = 0;
        while (pos < s.size() && n < maxDigits && IsDigit(s[pos])) {
            v = v * 10 + (s[pos] - '0');
            ++pos;
            ++n;
        }
        *out = v;
        return n > 0;
    }
    bool Char(char c) {
        if (pos >= s.size() || s[pos] != c) return false;
        ++pos;
        return true;
    }
    std::string_view Word() {
        const size_t start = pos;
        while (pos < s.size() && !IsSpace(s[pos])) ++pos;
        return s.substr(start, pos - start);
    }
};

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, since it indexes the table directly.
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // The year is taken to start in March, which puts the leap day at its very end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of that shifted year, from 0: 1 March gives 0 and 29 February gives 337 + 29 - 1 = 365.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr int64_t kOleDayOfUnixEpoch = 25569;  // 1970-01-01 as days since 1899-12-30

}  // namespace

std::string UpdateObjectName(const std::string* setting) {
    if (!setting || setting->empty() || setting->size() > kMaxSettingBytes) {
        return std::string(kDefaultUpdateObjectName);
    }
    return *setting;
}

bool ParseHttpDate(std::string_view text, double* date) {
    if (!date) return false;
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    Cursor c{text.substr(comma + 1)};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    c.SkipSpaces();
    if (!c.Number(2, &day)) return false;
    c.SkipSpaces();
    const std::string_view monthName = c.Word();
    // Must come before the search, because "De" would otherwise match at offset 33 and pass as
    // December.
    if (monthName.size() < 3) return false;
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const size_t at = kMonths.find(monthName.substr(0, 3));
    // A match across two names is refused: "anF" is found at offset 1, while "Dec" at 33 gives
    // month 12.
    if (at == std::string_view::npos || at % 3 != 0) return false;
    const int month = static_cast<int>(at / 3) + 1;
    c.SkipSpaces();
    if (!c.Number(4, &year)) return false;
    c.SkipSpaces();
    if (!c.Number(2, &hour) || !c.Char(':') || !c.Number(2, &minute) || !c.Char(':') ||
        !c.Number(2, &second)) {
        return false;
    }
    c.SkipSpaces();
    if (c.Word() != "GMT") return false;
    c.SkipSpaces();
    if (c.pos != c.s.size()) return false;
    // The month is already within 1 to 12 here, as DaysInMonth requires.
    if (year < 100 || year > 9999 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    // 2000-02-29 is 11016 days after the Unix epoch, which gives 36585.
    const int64_t days = DaysFromCivil(year, month, day) + kOleDayOfUnixEpoch;
    const int64_t seconds = int64_t{hour} * 3600 + minute * 60 + second;
    // Before day 0 an OLE date counts the day backwards and the time of day forwards.
    const double fraction = static_cast<double>(seconds) / 86400.0;
    *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

int ReadMapDataInfo(std::string_view body, std::string* copyright, double* date, bool* dateRead) {
    if (dateRead) *dateRead = false;
    xml::Document doc;
    if (!doc.LoadBytes(body, xml::Origin::Network)) return kMapDataInfoNotLoaded;
    const xml::Node root = doc.AsNode();
    if (const xml::Node node = root.SelectSingleNode(u"MapDataInfo/Last-Modified")) {
        const std::string value = text::ToCp932(node.Text());
        // dateRead is tested last, so a null flag does not keep the date from being written.
        if (date && ParseHttpDate(value, date) && dateRead) *dateRead = true;
    }
    if (const xml::Node node = root.SelectSingleNode(u"MapDataInfo/Copyright")) {
        if (copyright)
            *copyright = text::TruncateCp932(text::ToCp932(node.Text()), kMaxCopyrightBytes);
    }
    return kMapDataInfoRead;
}

bool ApplyMapDataInfoAnswer(bool fetched, std::string_view body, MapDataInfoState* state,
                            double* loaderDate) {
    if (!fetched || !state) return false;
    bool dateRead = false;
    // The result code can be ignored: a body that does not load leaves dateRead false.
    ReadMapDataInfo(body, &state->copyright, &state->mapDataDate, &dateRead);
    if (!dateRead || !loaderDate) return false;
    *loaderDate = state->mapDataDate;
    return true;
}

}  // namespace vlnmap::names

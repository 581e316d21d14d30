/*
 * Turns NMEA text into CGpsInfo records and works out UTC and local times from them. ParseRmc and
 * ParseGsa each find one sentence, check its checksum and read it by field number through
 * GetNmeaField; ParseNmea runs both over a buffer and keeps the last usable sentence of each kind.
 * NmeaSentenceLength decides where a sentence ends for all of them. RecordUtcSeconds and
 * RecordLocalTime later read the record's date and time strings back and calculate with day
 * numbers, so the string layout ParseRmc writes must match what ParseRecordClock expects.
 */
#include "Programs/Applications/VLNGps/nmea/Nmea.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vlngps {

// Indexed by the UTC hour, gives the hour nine hours ahead: 0 gives "09", 15 gives "00".
const char* const LocalHourTable[24] = {"09", "10", "11", "12", "13", "14", "15", "16",
                                        "17", "18", "19", "20", "21", "22", "23", "00",
                                        "01", "02", "03", "04", "05", "06", "07", "08"};

void CGpsInfo::Clear() {
    Status = 0;
    std::memset(Date, 0, sizeof Date);
    std::memset(UtcTime, 0, sizeof UtcTime);
    std::memset(LocalTime, 0, sizeof LocalTime);
    Longitude = 0;
    Latitude = 0;
    FixMode = 0;
}

namespace {

constexpr std::string_view kRmc = "$GPRMC";
constexpr std::string_view kGsa = "$GPGSA";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// True for an empty text, so callers that need a digit test for that themselves.
bool AllDigits(std::string_view s) {
    for (char c : s)
        if (!IsDigit(c)) return false;
    return true;
}

// A decimal field "digits[.digits]" into *out; an empty field is 0.
bool ReadDecimal(const char* field, double* out) {
    const std::string_view s(field);
    *out = 0;
    if (s.empty()) return true;
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{}
                                                                     : s.substr(dot + 1);
    // The digit tests keep out signs, exponents and words such as "inf", some of which from_chars
    // would accept.
    if (whole.empty() || !AllDigits(whole) || !AllDigits(fraction)) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out,
                                           std::chars_format::fixed);
    return ec == std::errc() && end == s.data() + s.size();
}

// ddmm.mmmm (limit 9000) or dddmm.mmmm (limit 18000) with minutes below 60.
bool ReadCoordinate(const char* field, double limit, double* out) {
    // An empty field passes as 0. For 3539.5 the degrees are 35 and the minutes 39.5, which is
    // accepted; 3575 has 75 minutes and is refused.
    if (!ReadDecimal(field, out)) return false;
    if (*out > limit) return false;
    const double degrees = std::floor(*out / 100);
    return *out - degrees * 100 < 60;
}

// Finds the first or last occurrence of the address.
size_t FindSentence(std::string_view text, std::string_view address, int first) {
    return first ? text.find(address) : text.rfind(address);
}

// The sentence at the start of text ends with a checksum, CR or LF inside text.
bool IsWhole(std::string_view text) {
    const size_t length = NmeaSentenceLength(text);
    // No end mark inside the text: the sentence may still be arriving.
    if (length >= text.size()) return false;
    const char end = text[length];
    // A '*' needs its two digits in the text as well. A sentence broken off by the next '$' is not
    // whole.
    if (end == '*') return text.size() - length >= 3;
    return end == '\r' || end == '\n';
}

}  // namespace

// Starts at the second character so that the sentence's own '$' does not end it. The end mark is
// not counted: "$GPRMC,A*1F" gives 8. Without an end mark the answer is the whole size, which
// callers compare with to detect that.
size_t NmeaSentenceLength(std::string_view text) {
    size_t i = text.empty() ? 0 : 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*' || c == '\r' || c == '\n' || c == '$') break;
    }
    return i;
}

// The sum is the exclusive or of the characters between '$' and '*', both left out. For "$AB*03"
// it is 0x41 ^ 0x42 = 0x03, which is good. No '*' means kNone, but a '*' without two hex digits
// after it is kBad.
NmeaChecksum CheckNmeaChecksum(std::string_view sentence) {
    const size_t length = NmeaSentenceLength(sentence);
    if (length >= sentence.size() || sentence[length] != '*') return NmeaChecksum::kNone;
    if (sentence.size() - length < 3) return NmeaChecksum::kBad;
    const int high = HexValue(sentence[length + 1]);
    const int low = HexValue(sentence[length + 2]);
    if (high < 0 || low < 0) return NmeaChecksum::kBad;
    unsigned sum = 0;
    for (size_t i = 1; i < length; ++i) sum ^= static_cast<unsigned char>(sentence[i]);
    return sum == static_cast<unsigned>(high * 16 + low) ? NmeaChecksum::kGood
                                                         : NmeaChecksum::kBad;
}

// Copies field n, where 0 is the address itself. An empty field answers 1 with an empty string, a
// missing one 0: in "$GPRMC,,A" field 1 is empty, field 2 is "A" and field 3 is missing. The
// buffer must hold capacity + 1 characters because of the closing zero. A field that is too long
// is refused, not shortened.
int GetNmeaField(std::string_view text, int n, char* buffer, size_t capacity) {
    if (buffer == nullptr || n < 0) return 0;
    buffer[0] = 0;
    const std::string_view sentence = text.substr(0, NmeaSentenceLength(text));
    size_t start = 0;
    for (int field = 0; field < n; ++field) {
        const size_t comma = sentence.find(',', start);
        if (comma == std::string_view::npos) return 0;
        start = comma + 1;
    }
    size_t end = sentence.find(',', start);
    if (end == std::string_view::npos) end = sentence.size();
    const size_t length = end - start;
    if (length > capacity) return 0;
    std::memcpy(buffer, sentence.data() + start, length);
    buffer[length] = 0;
    return 1;
}

// Answers 1 for a readable sentence, which need not be a fix. When no sentence is found the record
// stays as it was; when one is found but refused the record is left cleared, so no half-read
// values remain. Empty status, date, time and coordinate fields are not errors and leave their
// members zero.
int ParseRmc(std::string_view text, int first, size_t* foundAt, CGpsInfo* record) {
    if (foundAt) *foundAt = std::string_view::npos;
    if (text.data() == nullptr || record == nullptr) return 0;
    const size_t at = FindSentence(text, kRmc, first);
    if (foundAt) *foundAt = at;
    if (at == std::string_view::npos) return 0;
    const std::string_view sentence = text.substr(at);
    record->Clear();
    auto fail = [record] {
        record->Clear();
        return 0;
    };
    // Only a wrong checksum refuses the sentence; one without a checksum is read.
    if (CheckNmeaChecksum(sentence) == NmeaChecksum::kBad) return fail();

    char field[kNmeaFieldCapacity + 1];
    if (!GetNmeaField(sentence, 2, field, kNmeaFieldCapacity)) return fail();
    if (field[0]) record->Status = field[0];
    // With status 'V' the remaining fields are not looked at, so date, times and coordinates stay
    // empty.
    if (record->Status == 'V') return 1;

    if (!GetNmeaField(sentence, 9, field, kNmeaFieldCapacity)) return fail();
    if (field[0]) {
        // The field is ddmmyy and is stored as yyyy/mm/dd: "120407" becomes "2007/04/12".
        if (std::strlen(field) != 6 || !AllDigits(field)) return fail();
        const int day = TwoDigits(field), month = TwoDigits(field + 2);
        const int year = 2000 + TwoDigits(field + 4);
        // A month outside 1 to 12 also fails here, since DaysInMonth answers 0 for it.
        if (day < 1 || day > DaysInMonth(year, month)) return fail();
        std::memcpy(record->Date, "20", 2);
        std::memcpy(record->Date + 2, field + 4, 2);
        record->Date[4] = '/';
        std::memcpy(record->Date + 5, field + 2, 2);
        record->Date[7] = '/';
        std::memcpy(record->Date + 8, field, 2);
        record->Date[10] = 0;
    }

    if (!GetNmeaField(sentence, 1, field, kNmeaFieldCapacity)) return fail();
    if (field[0]) {
        const std::string_view time(field);
        // Decimals of the second must be well formed but are not kept: "093015.250" gives UtcTime
        // "09:30:15" and LocalTime "18:30:15".
        const std::string_view fraction = time.size() > 6 ? time.substr(6) : std::string_view{};
        if (time.size() < 6 || !AllDigits(time.substr(0, 6)) ||
            (!fraction.empty() && (fraction[0] != '.' || !AllDigits(fraction.substr(1)))))
            return fail();
        const int hour = TwoDigits(field), minute = TwoDigits(field + 2);
        const int second = TwoDigits(field + 4);
        // Second 60 is let through for a leap second.
        if (hour >= 24 || minute >= 60 || second >= 61) return fail();
        const char text8[9] = {field[0], field[1], ':', field[2], field[3], ':',
                               field[4], field[5], 0};
        std::memcpy(record->UtcTime, text8, sizeof text8);
        std::memcpy(record->LocalTime, text8, sizeof text8);
        // Only the hour changes; Date remains the UTC date even when the local hour is past
        // midnight. RecordLocalTime gives a local time with its matching date.
        std::memcpy(record->LocalTime, LocalHourTable[hour % 24], 2);
    }

    double latitude = 0, longitude = 0;
    if (!GetNmeaField(sentence, 3, field, kNmeaFieldCapacity) ||
        !ReadCoordinate(field, 9000, &latitude))
        return fail();
    if (!GetNmeaField(sentence, 5, field, kNmeaFieldCapacity) ||
        !ReadCoordinate(field, 18000, &longitude))
        return fail();
    char north[kNmeaFieldCapacity + 1], east[kNmeaFieldCapacity + 1];
    if (!GetNmeaField(sentence, 4, north, kNmeaFieldCapacity) ||
        !GetNmeaField(sentence, 6, east, kNmeaFieldCapacity))
        return fail();
    // South or west positions, and a coordinate of exactly 0, leave both record coordinates 0
    // although the answer is still 1.
    const bool mirrored = north[0] == 'S' || east[0] == 'W';
    if (latitude != 0 && longitude != 0 && !mirrored)
        NmeaToTokyo(latitude, longitude, &record->Longitude, &record->Latitude);
    return 1;
}

// Unlike ParseRmc it never clears the record: success with a filled field changes FixMode alone,
// and failure changes nothing.
int ParseGsa(std::string_view text, int first, size_t* foundAt, CGpsInfo* record) {
    if (foundAt) *foundAt = std::string_view::npos;
    if (text.data() == nullptr || record == nullptr) return 0;
    const size_t at = FindSentence(text, kGsa, first);
    if (foundAt) *foundAt = at;
    if (at == std::string_view::npos) return 0;
    const std::string_view sentence = text.substr(at);
    if (CheckNmeaChecksum(sentence) == NmeaChecksum::kBad) return 0;
    char field[kNmeaFieldCapacity + 1];
    if (!GetNmeaField(sentence, 2, field, kNmeaFieldCapacity)) return 0;
    if (field[0]) {
        const std::string_view mode(field);
        int value = 0;
        // Nine digits at most, so the value always fits an int.
        if (mode.size() > 9 || !AllDigits(mode)) return 0;
        std::from_chars(mode.data(), mode.data() + mode.size(), value);
        record->FixMode = value;
    }
    return 1;
}

int ParseNmea(std::string_view text, CGpsInfo* record) {
    if (text.data() == nullptr || record == nullptr) return 1;
    // Walks backwards from the end of the text to the newest sentence that is whole and parses, so
    // a sentence cut off at the end of the buffer gives way to the one before it.
    auto takeLast = [&](std::string_view address, auto parse) {
        size_t end = text.size();
        while (end > 0) {
            const size_t at = text.substr(0, end).rfind(address);
            if (at == std::string_view::npos) return;
            const std::string_view sentence = text.substr(at);
            // Parsing works on a copy because ParseRmc clears its record on failure; the caller's
            // record changes only on success.
            CGpsInfo candidate = *record;
            if (IsWhole(sentence) && parse(sentence, 1, nullptr, &candidate) == 1) {
                *record = candidate;
                return;
            }
            // The next search sees only the text before this address, so each round moves back and
            // the loop ends.
            end = at;
        }
    };
    // RMC has to come first: ParseRmc clears the whole record, FixMode included, and would wipe
    // out what ParseGsa had set.
    takeLast(kRmc, ParseRmc);
    takeLast(kGsa, ParseGsa);
    return 1;
}

// Changes ddmm.mmmm into decimal degrees: 3530 becomes 35 + 30 / 60 = 35.5.
double NmeaDegrees(double value) {
    const double whole = std::floor(value / 100);
    return whole + (value - whole * 100) / 60;
}

// Takes latitude first but writes longitude first, so mind the order at a call. Results are in
// 1/256 of an arc second, 921600 to a degree, cut toward zero.
void NmeaToTokyo(double latitude, double longitude, int32_t* tokyoLongitude,
                 int32_t* tokyoLatitude) {
    const double phi = NmeaDegrees(latitude);
    const double lambda = NmeaDegrees(longitude);
    // Both shifts are calculated from the unshifted pair. At latitude 35 and longitude 135 they
    // are about -0.003216 and +0.002782 degrees, some -11.6 and +10.0 arc seconds.
    const double phiT = phi + (106960 * phi - 17464 * lambda - 4602000) / 1000000000;
    const double lambdaT = lambda + (83049 * lambda + 46047 * phi - 10041000) / 1000000000;
    // Inputs are checked to 90 and 180 degrees, so both products lie well inside 32 bits.
    if (tokyoLatitude) *tokyoLatitude = static_cast<int32_t>(std::trunc(phiT * 3600 * 256));
    if (tokyoLongitude)
        *tokyoLongitude = static_cast<int32_t>(std::trunc(lambdaT * 3600 * 256));
}

// ---------------------------------------------------------------------------------------------
// Dates and times
// ---------------------------------------------------------------------------------------------
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as the end of the year before, which puts the leap day last in a
    // year that starts in March. For 2000-01-01 the year is 1999, era 4, day of year 306 and day
    // of era 146037; 4 * 146097 + 146037 - 719468 gives 10957.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: 10957 gives 2000-01-01 again. The year is raised by one for
// January and February to undo the March start.
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

// Record seconds count from the start of 2000, while the day functions count from 1970; this is
// the difference in days.
const int64_t kEpoch2000 = DaysFromCivil(2000, 1, 1);

bool ParseRecordClock(const CGpsInfo& record, int* year, int* month, int* day, int* hour,
                      int* minute, int* second) {
    const std::string_view date(record.Date, strnlen(record.Date, sizeof record.Date));
    const std::string_view time(record.UtcTime, strnlen(record.UtcTime, sizeof record.UtcTime));
    // A record without a date or a time, such as one read with status 'V', stops here. strnlen
    // keeps the reading inside the arrays when no closing zero is present.
    if (date.size() != 10 || time.size() != 8) return false;
    const char* d = record.Date;
    const char* t = record.UtcTime;
    if (!AllDigits(date.substr(0, 4)) || !AllDigits(date.substr(5, 2)) ||
        !AllDigits(date.substr(8, 2)) || !AllDigits(time.substr(0, 2)) ||
        !AllDigits(time.substr(3, 2)) || !AllDigits(time.substr(6, 2)))
        return false;
    *year = TwoDigits(d) * 100 + TwoDigits(d + 2);
    *month = TwoDigits(d + 5);
    *day = TwoDigits(d + 8);
    *hour = TwoDigits(t);
    *minute = TwoDigits(t + 3);
    *second = TwoDigits(t + 6);
    return *day >= 1 && *day <= DaysInMonth(*year, *month);
}

}  // namespace

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 0 makes a day check fail for any day of an invalid month.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// 2000/01/02 00:00:10 gives 86410. On failure *seconds is left untouched.
bool RecordUtcSeconds(const CGpsInfo& record, int64_t* seconds) {
    int y, mo, d, h, mi, s;
    if (!ParseRecordClock(record, &y, &mo, &d, &h, &mi, &s)) return false;
    *seconds = (DaysFromCivil(y, mo, d) - kEpoch2000) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

bool RecordLocalTime(const CGpsInfo& record, GpsClockTime* local) {
    int64_t utc = 0;
    if (!RecordUtcSeconds(record, &utc)) return false;
    // A leap second (ss 60) stays in its minute rather than rolling the clock over.
    const int leap = record.UtcTime[6] == '6' ? 1 : 0;
    // Taken out here and added back to the second below: 23:59:60 UTC is calculated as 23:59:59,
    // becomes 08:59:59 the next day and is given as 08:59:60.
    const int64_t seconds = utc - leap + 9 * 3600;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division cuts toward zero, so a time before 2000 leaves a negative rest: -1 second becomes
    // day -1 with rest 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilFromDays(days + kEpoch2000, &local->year, &local->month, &local->day);
    local->hour = static_cast<int>(rest / 3600);
    local->minute = static_cast<int>(rest / 60 % 60);
    local->second = static_cast<int>(rest % 60) + leap;
    return true;
}

}  // namespace vlngps

// The GPS position record and the two NMEA 0183 sentences the system reads: $GPRMC (status,
// date, time, position) and $GPGSA (fix mode), with the shift of the receiver's WGS 84
// coordinates to the Tokyo datum. Shared by the GPS module and the import tool.
//
// A sentence runs from its '$' up to the first '*', CR, LF or next '$' (or the end of the
// text); its fields are counted by commas inside it only. A sentence with a checksum ('*' and
// two hexadecimal digits) is taken only when the checksum matches; one without any is taken as
// it stands. Values are checked before they are used: a real date, hh < 24, mm < 60, ss < 61,
// latitude ddmm <= 9000 and longitude dddmm <= 18000 with minutes below 60, digits only (no
// sign, exponent, "nan" or "inf"), read without the C locale. Positions are taken as north
// and east: a sentence reporting 'S' or 'W' leaves both coordinates 0 (no usable fix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vlngps {

// Capacity every caller of GetNmeaField passes (the buffer holds one byte more).
inline constexpr size_t kNmeaFieldCapacity = 16;

class CGpsInfo {
public:
    CGpsInfo() { Clear(); }
    virtual ~CGpsInfo() = default;
    CGpsInfo(const CGpsInfo&) = default;
    CGpsInfo& operator=(const CGpsInfo&) = default;

    void Clear();
    // A record the program uses: status 'A' and both coordinates set.
    bool IsFix() const { return Status == 'A' && Longitude != 0 && Latitude != 0; }

    char Status;        // 'A', 'V' or 0
    char Date[11];      // "20yy/mm/dd" (UTC date) or empty
    char UtcTime[9];    // "hh:mm:ss" or empty
    char LocalTime[9];  // "hh:mm:ss", hour + 9 modulo 24, or empty
    int32_t Longitude;  // Tokyo datum, 1/256 arc-second; 0 = not set
    int32_t Latitude;
    int32_t FixMode;    // 1, 2, 3; 0 = not set
};

// Local hour text by UTC hour: "09", "10", ... "23", "00", ... "08".
extern const char* const LocalHourTable[24];

// Field n of the sentence that starts text (field 0 is the address, "$GPRMC"), copied into
// buffer (capacity + 1 bytes, NUL-terminated). 1 on success (an empty field too); 0 when the
// sentence has fewer than n commas or the field is longer than capacity.
int GetNmeaField(std::string_view text, int n, char* buffer, size_t capacity);

// Parses one $GPRMC sentence of text into record: the first one when first is non-zero, else
// the last one. *foundAt (when given) receives the offset of the sentence taken, or npos when
// there is none. None gives 0 with the record untouched; otherwise the record is cleared and
// filled. 0 also for a bad checksum, a field over 16 characters or a value out of range.
int ParseRmc(std::string_view text, int first, size_t* foundAt, CGpsInfo* record);
// The same for $GPGSA; only FixMode is changed.
int ParseGsa(std::string_view text, int first, size_t* foundAt, CGpsInfo* record);
// Received text into one record: the last whole, good $GPRMC (ended by a checksum, CR or LF,
// and parsed with 1), then the last whole, good $GPGSA. Always 1.
int ParseNmea(std::string_view text, CGpsInfo* record);

// ddmm.mmmm (or dddmm.mmmm) as degrees: floor(v / 100) + the rest / 60.
double NmeaDegrees(double value);

// WGS 84 ddmm.mmmm latitude and dddmm.mmmm longitude to Tokyo-datum 1/256 arc-seconds,
// truncated toward zero.
void NmeaToTokyo(double latitude, double longitude, int32_t* tokyoLongitude,
                 int32_t* tokyoLatitude);

// The sentence's checksum state: kNone without '*', kGood when the two digits match the
// exclusive-or of the bytes between '$' and '*', kBad otherwise (digits missing included).
enum class NmeaChecksum { kNone, kGood, kBad };
NmeaChecksum CheckNmeaChecksum(std::string_view sentence);
// Length of the sentence that starts text: up to (not including) the first '*', CR, LF or
// '$' after the first byte.
size_t NmeaSentenceLength(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Dates and times of a record
// ---------------------------------------------------------------------------------------------
struct GpsDate {
    int year = 0, month = 0, day = 0;
};
struct GpsClockTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Seconds of the record's UTC date and time since 2000-01-01 00:00:00, in 64 bits (no time
// zone, no daylight saving); false when the record has no date or no time.
bool RecordUtcSeconds(const CGpsInfo& record, int64_t* seconds);
// The local (UTC + 9 hours) date and time of the record, the date carried to the next day
// from 15:00 UTC (across months, years and 29 February); false without date or time.
bool RecordLocalTime(const CGpsInfo& record, GpsClockTime* local);
// Days in the month of that year (1 to 12); 0 for a month out of range.
int DaysInMonth(int year, int month);

}  // namespace vlngps

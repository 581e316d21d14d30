// The NMEA parser: fields, $GPRMC and $GPGSA, the datum shift, checks of every value, and the
// dates and times of a record.
#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <cstring>
#include <string>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"

namespace {

using namespace vlngps;
using gpstest::Gsa;
using gpstest::Rmc;
using gpstest::Sentence;

// Field 0 is the sentence name with its dollar sign. The reader returns 1 when the field exists
// and fits, and 0 otherwise, so an empty field (1 with "") differs from one past the end of the
// sentence (0).
TEST(NmeaField, CountsCommasInsideTheSentenceOnly) {
    // One byte more than the capacity handed to the reader, which leaves room for the terminator
    // after a field of full length.
    char buffer[kNmeaFieldCapacity + 1];
    const std::string text = "$GPXXX,a,,ccc*12\r\n$GPYYY,1,2,3,4,5";
    EXPECT_EQ(GetNmeaField(text, 0, buffer, kNmeaFieldCapacity), 1);
    EXPECT_STREQ(buffer, "$GPXXX");
    EXPECT_EQ(GetNmeaField(text, 1, buffer, kNmeaFieldCapacity), 1);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(GetNmeaField(text, 2, buffer, kNmeaFieldCapacity), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetNmeaField(text, 3, buffer, kNmeaFieldCapacity), 1);
    EXPECT_STREQ(buffer, "ccc");
    // The next sentence's fields are not this one's.
    EXPECT_EQ(GetNmeaField(text, 4, buffer, kNmeaFieldCapacity), 0);
    // A dollar sign starts another sentence even without a line end before it. Here the first
    // sentence has only fields 0 and 1, so "d", the third item if commas alone were counted, is
    // not returned as field 2.
    EXPECT_EQ(GetNmeaField("$A,b$C,d,e", 2, buffer, kNmeaFieldCapacity), 0);

    // Sixteen characters are the longest field accepted. One of seventeen is refused as a whole,
    // not cut to fit.
    EXPECT_EQ(GetNmeaField("$A,0123456789abcdef,x", 1, buffer, kNmeaFieldCapacity), 1);
    EXPECT_STREQ(buffer, "0123456789abcdef");
    EXPECT_EQ(GetNmeaField("$A,0123456789abcdefg,x", 1, buffer, kNmeaFieldCapacity), 0);
    // Empty text still has a field 0, which is empty, but no field 1.
    EXPECT_EQ(GetNmeaField("", 0, buffer, kNmeaFieldCapacity), 1);
    EXPECT_EQ(GetNmeaField("", 1, buffer, kNmeaFieldCapacity), 0);
}

TEST(NmeaChecksumTest, GoodBadAndAbsent) {
    const std::string good = Sentence("GPRMC,1,A");
    EXPECT_EQ(CheckNmeaChecksum(good), NmeaChecksum::kGood);
    // $GPRMC,1,A has the sum 0x3B; hexadecimal digits in either case.
    EXPECT_EQ(good, "$GPRMC,1,A*3B\r\n");
    // The checksum counts without a line end after it.
    EXPECT_EQ(CheckNmeaChecksum("$GPRMC,1,A*3b"), NmeaChecksum::kGood);
    std::string bad = good;
    // The last two characters are CR LF, so size() - 3 is the second checksum digit. Flipping its
    // low bit turns 'B' into 'C': still a hexadecimal digit, but the wrong sum.
    bad[bad.size() - 3] ^= 1;
    EXPECT_EQ(CheckNmeaChecksum(bad), NmeaChecksum::kBad);
    // An asterisk announces a checksum, so one digit or none after it is bad. Only a sentence
    // without the asterisk counts as having no checksum.
    EXPECT_EQ(CheckNmeaChecksum("$GPRMC,1,A*4"), NmeaChecksum::kBad);
    EXPECT_EQ(CheckNmeaChecksum("$GPRMC,1,A*"), NmeaChecksum::kBad);
    EXPECT_EQ(CheckNmeaChecksum("$GPRMC,1,A\r\n"), NmeaChecksum::kNone);
}

TEST(NmeaToTokyoTest, ShiftsAndTruncates) {
    int32_t longitude = 0, latitude = 0;
    // The arguments are degrees times 100 plus minutes, so 3540.0 is 35°40'. Latitude comes first
    // on input, but longitude comes first among the outputs.
    NmeaToTokyo(3540.0, 13945.0, &longitude, &latitude);
    // 128796555.98 and 32867425.36 before the truncation.
    EXPECT_EQ(longitude, 128796555);
    // The fraction is dropped, not rounded: the longitude above ends in .98 and would otherwise be
    // 128796556.
    EXPECT_EQ(latitude, 32867425);
    // The hundreds are whole degrees and the rest is minutes over 60, so 13945.5 gives 139 + 45.5
    // / 60.
    EXPECT_DOUBLE_EQ(NmeaDegrees(3540.0), 35.0 + 40.0 / 60);
    EXPECT_DOUBLE_EQ(NmeaDegrees(13945.5), 139.0 + 45.5 / 60);
}

// One sentence and the record expected after it is parsed. The name also becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct RmcCase {
    const char* name;
    std::string text;
    // 1 for an accepted sentence, 0 for a refused one. Accepted does not mean that a position was
    // stored: a 'V' sentence also gives 1.
    int result;
    // The NUL character where the sentence was refused or its status field was empty.
    char status;
    // The UTC date, not carried over to the local day: 23:30 on 12 April keeps 2007/04/12 although
    // the local time is already 08:30.
    const char* date;
    const char* utc;
    // Nine hours ahead of UTC, wrapped at midnight: 15:30:00 becomes 00:30:00.
    const char* local;
    // True when the record must hold the shifted position of kLat and kLon, false when both
    // coordinates must be 0.
    bool position;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const RmcCase& c, std::ostream* out) { *out << c.name; }

class ParseRmcTable : public ::testing::TestWithParam<RmcCase> {};

TEST_P(ParseRmcTable, Record) {
    const RmcCase& c = GetParam();
    CGpsInfo record;
    record.FixMode = 3;  // the clear resets it
    ASSERT_EQ(ParseRmc(c.text, 1, nullptr, &record), c.result) << c.text;
    EXPECT_EQ(record.Status, c.status);
    EXPECT_STREQ(record.Date, c.date);
    EXPECT_STREQ(record.UtcTime, c.utc);
    EXPECT_STREQ(record.LocalTime, c.local);
    // Holds for the refused rows too: once a $GPRMC is found, the record is cleared even if the
    // sentence then fails a check.
    EXPECT_EQ(record.FixMode, 0);
    if (c.position) {
        EXPECT_EQ(record.Longitude, 128796555);
        EXPECT_EQ(record.Latitude, 32867425);
    } else {
        EXPECT_EQ(record.Longitude, 0);
        EXPECT_EQ(record.Latitude, 0);
    }
}

// The same position as in NmeaToTokyoTest, so the expected 128796555 and 32867425 carry over.
const std::string kLat = "3540.0000", kLon = "13945.0000";

// An accepted sentence may fill only part of the record. Status 'V' keeps just the status, while
// an empty coordinate or a south or west hemisphere drops both coordinates but keeps date and
// times. A refused sentence leaves everything cleared. The limits are tested at their edges:
// second 60 passes and 61 fails, 9000.0001 is just over 90 degrees, and 3560 has 60 minutes.
// "3.54e3" is refused although it equals 3540, because coordinates must be plain digits with one
// dot. The overlong longitude has 18 characters, over the field limit of 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRmcTable,
    ::testing::Values(
        RmcCase{"Valid", Rmc("003015", "A", kLat, kLon, "120407"), 1, 'A', "2007/04/12",
                "00:30:15", "09:30:15", true},
        RmcCase{"FractionDropped", Rmc("153000.250", "A", kLat, kLon, "120407"), 1, 'A',
                "2007/04/12", "15:30:00", "00:30:00", true},
        RmcCase{"LateHourDateStaysUtc", Rmc("233000", "A", kLat, kLon, "120407"), 1, 'A',
                "2007/04/12", "23:30:00", "08:30:00", true},
        RmcCase{"NoChecksum", "$GPRMC,003015,A,3540.0000,N,13945.0000,E,0,0,120407,,,A\r\n", 1,
                'A', "2007/04/12", "00:30:15", "09:30:15", true},
        RmcCase{"Warning", Rmc("003015", "V", kLat, kLon, "120407"), 1, 'V', "", "", "", false},
        RmcCase{"EmptyStatus", Rmc("003015", "", kLat, kLon, "120407"), 1, 0, "2007/04/12",
                "00:30:15", "09:30:15", true},
        RmcCase{"EmptyLatitude", Rmc("003015", "A", "", kLon, "120407"), 1, 'A', "2007/04/12",
                "00:30:15", "09:30:15", false},
        RmcCase{"EmptyLongitude", Rmc("003015", "A", kLat, "", "120407"), 1, 'A', "2007/04/12",
                "00:30:15", "09:30:15", false},
        RmcCase{"South", Rmc("003015", "A", kLat, kLon, "120407", "S"), 1, 'A', "2007/04/12",
                "00:30:15", "09:30:15", false},
        RmcCase{"West", Rmc("003015", "A", kLat, kLon, "120407", "N", "W"), 1, 'A',
                "2007/04/12", "00:30:15", "09:30:15", false},
        RmcCase{"LeapDay", Rmc("003015", "A", kLat, kLon, "290224"), 1, 'A', "2024/02/29",
                "00:30:15", "09:30:15", true},
        RmcCase{"LeapSecond", Rmc("235960", "A", kLat, kLon, "311216"), 1, 'A', "2016/12/31",
                "23:59:60", "08:59:60", true},
        RmcCase{"LongFieldAfterClear", Rmc("003015", "A", kLat, "13945.000000000000", "120407"),
                0, 0, "", "", "", false},
        RmcCase{"BadChecksum", "$GPRMC,003015,A,3540.0000,N,13945.0000,E,0,0,120407,,,A*00\r\n",
                0, 0, "", "", "", false},
        RmcCase{"TooFewFields", Sentence("GPRMC,003015,A,3540.0000,N"), 0, 0, "", "", "",
                false},
        RmcCase{"NotALeapYear", Rmc("003015", "A", kLat, kLon, "290223"), 0, 0, "", "", "",
                false},
        RmcCase{"Day32", Rmc("003015", "A", kLat, kLon, "320107"), 0, 0, "", "", "", false},
        RmcCase{"Month13", Rmc("003015", "A", kLat, kLon, "011307"), 0, 0, "", "", "", false},
        RmcCase{"ShortDate", Rmc("003015", "A", kLat, kLon, "12047"), 0, 0, "", "", "", false},
        RmcCase{"Hour24", Rmc("240000", "A", kLat, kLon, "120407"), 0, 0, "", "", "", false},
        RmcCase{"Minute60", Rmc("006000", "A", kLat, kLon, "120407"), 0, 0, "", "", "", false},
        RmcCase{"Second61", Rmc("000061", "A", kLat, kLon, "120407"), 0, 0, "", "", "", false},
        RmcCase{"ShortTime", Rmc("0030", "A", kLat, kLon, "120407"), 0, 0, "", "", "", false},
        RmcCase{"TimeLetters", Rmc("00a015", "A", kLat, kLon, "120407"), 0, 0, "", "", "",
                false},
        RmcCase{"LatitudeOver90", Rmc("003015", "A", "9000.0001", kLon, "120407"), 0, 0, "", "",
                "", false},
        RmcCase{"LongitudeOver180", Rmc("003015", "A", kLat, "18000.5", "120407"), 0, 0, "", "",
                "", false},
        RmcCase{"Minutes60", Rmc("003015", "A", "3560.0000", kLon, "120407"), 0, 0, "", "", "",
                false},
        RmcCase{"NotANumber", Rmc("003015", "A", "nan", kLon, "120407"), 0, 0, "", "", "",
                false},
        RmcCase{"Infinity", Rmc("003015", "A", kLat, "inf", "120407"), 0, 0, "", "", "", false},
        RmcCase{"Negative", Rmc("003015", "A", "-3540.0", kLon, "120407"), 0, 0, "", "", "",
                false},
        RmcCase{"Exponent", Rmc("003015", "A", "3.54e3", kLon, "120407"), 0, 0, "", "", "",
                false},
        RmcCase{"TwoDots", Rmc("003015", "A", "3540.0.0", kLon, "120407"), 0, 0, "", "", "",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// The second argument selects the sentence: 1 takes the first $GPRMC in the text, 0 the last. The
// third receives the offset of its dollar sign.
TEST(ParseRmcTest, FirstOrLastAndWhereFound) {
    const std::string one = Rmc("010000", "A", kLat, kLon, "120407");
    const std::string two = Rmc("020000", "V", kLat, kLon, "120407");
    // The four characters in front put the first sentence at offset 4 and the second at 4 plus the
    // length of the first.
    const std::string text = "junk" + one + two;
    CGpsInfo record;
    size_t at = 0;
    EXPECT_EQ(ParseRmc(text, 1, &at, &record), 1);
    EXPECT_EQ(at, 4u);
    EXPECT_STREQ(record.UtcTime, "01:00:00");
    EXPECT_EQ(ParseRmc(text, 0, &at, &record), 1);
    EXPECT_EQ(at, 4 + one.size());
    EXPECT_EQ(record.Status, 'V');

    // None: 0 and the record untouched.
    record.FixMode = 2;
    // The members hold non-zero values here, so a clear would show. A text without a $GPRMC must
    // not clear the record, unlike a sentence that is found and refused.
    record.Status = 'A';
    EXPECT_EQ(ParseRmc("$GPGGA,1,2", 1, &at, &record), 0);
    // The offset is overwritten even when nothing is found, so the value from the earlier call
    // does not linger.
    EXPECT_EQ(at, std::string::npos);
    EXPECT_EQ(record.Status, 'A');
    EXPECT_EQ(record.FixMode, 2);
    // A null record gives 0 although the text holds good sentences.
    EXPECT_EQ(ParseRmc(text, 1, nullptr, nullptr), 0);
    EXPECT_EQ(ParseRmc(std::string_view{}, 1, nullptr, &record), 0);
}

TEST(ParseRmcTest, NumbersReadTheSameUnderAnyLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string saved = before ? before : "C";
    // German and French write a decimal comma. Where neither locale is installed, C.UTF-8 is used
    // and the decimal sign stays a dot.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        std::setlocale(LC_NUMERIC, "C.UTF-8");
    CGpsInfo record;
    const int result = ParseRmc(Rmc("003015", "A", kLat, kLon, "120407"), 1, nullptr, &record);
    // The locale belongs to the whole process, so it is put back before the checks and before
    // other tests run.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record.Longitude, 128796555);
}

TEST(ParseGsaTest, ChangesOnlyTheFixMode) {
    CGpsInfo record;
    ASSERT_EQ(ParseRmc(Rmc("003015", "A", kLat, kLon, "120407"), 1, nullptr, &record), 1);
    EXPECT_EQ(ParseGsa(Gsa("3"), 1, nullptr, &record), 1);
    EXPECT_EQ(record.FixMode, 3);
    EXPECT_EQ(record.Longitude, 128796555);
    EXPECT_STREQ(record.UtcTime, "00:30:15");
    // An empty mode is accepted but leaves the earlier fix mode in place.
    EXPECT_EQ(ParseGsa(Gsa(""), 1, nullptr, &record), 1);
    EXPECT_EQ(record.FixMode, 3);
    std::string bad = Gsa("2");
    bad[bad.size() - 3] ^= 1;
    EXPECT_EQ(ParseGsa(bad, 1, nullptr, &record), 0);
    EXPECT_EQ(ParseGsa(Gsa("x"), 1, nullptr, &record), 0);
    // Eleven digits fit the field buffer, so this is refused for its value, which exceeds 32 bits,
    // and not for its length.
    EXPECT_EQ(ParseGsa(Gsa("99999999999"), 1, nullptr, &record), 0);
    // A refused $GPGSA leaves the record as it was, whereas a refused $GPRMC clears it.
    EXPECT_EQ(record.FixMode, 3);
    EXPECT_EQ(ParseGsa("$GPRMC,1", 1, nullptr, &record), 0);
}

// ParseNmea takes the last usable $GPRMC and the last usable $GPGSA separately, so a damaged newer
// sentence falls back to the older good one of its kind.
TEST(ParseNmeaTest, LastWholeGoodSentencesIntoOneRecord) {
    const std::string first = Rmc("010000", "A", kLat, kLon, "120407");
    const std::string last = Rmc("020000", "A", kLat, kLon, "120407");
    std::string bad = Rmc("030000", "A", kLat, kLon, "120407");
    bad[bad.size() - 3] ^= 1;

    // Each case starts from a fresh record, so an empty time means that no $GPRMC was used and fix
    // mode 0 that no $GPGSA was. A sentence is cut if the text ends, or another dollar sign comes,
    // before it is complete. One that ends in a line feed is whole even without a checksum, so the
    // 04:00:00 sentence wins over the earlier one.
    struct Case {
        const char* name;
        std::string text;
        const char* utc;
        int fixMode;
    } cases[] = {
        {"LastOfSeveral", first + Gsa("2") + last + Gsa("3"), "02:00:00", 3},
        {"BadChecksumSkipped", first + last + bad, "02:00:00", 0},
        {"CutSentenceSkipped", first + last + "$GPRMC,030000,A,3540.00", "02:00:00", 0},
        {"InterruptedSentenceSkipped", last + "$GPRMC,030000,A,3540" + first.substr(0, 10),
         "02:00:00", 0},
        {"WholeWithoutChecksum", first + "$GPRMC,040000,A,3540.0,N,13945.0,E,0,0,120407\n",
         "04:00:00", 0},
        {"RmcOnly", first, "01:00:00", 0},
        {"GsaOnly", Gsa("2"), "", 2},
        {"CutGsaSkipped", first + Gsa("2") + "$GPGSA,A,3,01", "01:00:00", 2},
        {"Nothing", "garbage\r\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGpsInfo record;
        // The result is 1 even for text without a usable sentence; only the record tells what was
        // read.
        EXPECT_EQ(ParseNmea(c.text, &record), 1);
        EXPECT_STREQ(record.UtcTime, c.utc);
        EXPECT_EQ(record.FixMode, c.fixMode);
    }
}

// The record keeps the UTC date, and RecordLocalTime adds the nine hours and carries the day.
// 14:59:59 is still 23:59:59 of the same day, while 15:00:00 is midnight of the next, which may
// also change the month or year.
TEST(RecordTimes, LocalDateCarriedFromFifteenUtc) {
    struct Case {
        const char *time, *date;
        GpsClockTime local;
    } cases[] = {
        {"233000", "120407", {2007, 4, 13, 8, 30, 0}},
        {"145959", "120407", {2007, 4, 12, 23, 59, 59}},
        {"150000", "300407", {2007, 5, 1, 0, 0, 0}},
        {"160000", "311207", {2008, 1, 1, 1, 0, 0}},
        {"150000", "280224", {2024, 2, 29, 0, 0, 0}},
        {"150000", "290224", {2024, 3, 1, 0, 0, 0}},
        {"150000", "280223", {2023, 3, 1, 0, 0, 0}},
        {"235960", "311216", {2017, 1, 1, 8, 59, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        CGpsInfo record;
        ASSERT_EQ(ParseRmc(Rmc(c.time, "A", kLat, kLon, c.date), 1, nullptr, &record), 1);
        GpsClockTime local;
        ASSERT_TRUE(RecordLocalTime(record, &local));
        EXPECT_EQ(local.year, c.local.year);
        EXPECT_EQ(local.month, c.local.month);
        EXPECT_EQ(local.day, c.local.day);
        EXPECT_EQ(local.hour, c.local.hour);
        EXPECT_EQ(local.minute, c.local.minute);
        EXPECT_EQ(local.second, c.local.second);
    }
}

TEST(RecordTimes, UtcSecondsOrderAcrossMidnightAndYears) {
    // Parses a sentence first, so the seconds come from a record filled the usual way. Time is
    // hhmmss and date ddmmyy.
    auto seconds = [](const char* time, const char* date) {
        CGpsInfo record;
        EXPECT_EQ(ParseRmc(Rmc(time, "A", kLat, kLon, date), 1, nullptr, &record), 1);
        int64_t s = -1;
        EXPECT_TRUE(RecordUtcSeconds(record, &s));
        return s;
    };
    // The count starts at midnight UTC on 1 January 2000.
    EXPECT_EQ(seconds("000000", "010100"), 0);
    EXPECT_EQ(seconds("000001", "290224") - seconds("235959", "280224"), 2);
    // Two days, because 29 February 2024 lies between them.
    EXPECT_EQ(seconds("000000", "010324") - seconds("000000", "280224"), 2 * 86400);
    EXPECT_EQ(seconds("000000", "010108") - seconds("235959", "311207"), 1);
    // The bound is 3162240000, more than a 32-bit int holds, so the product must be computed in 64
    // bits.
    EXPECT_LT(seconds("235959", "311299"), int64_t{100} * 366 * 86400);
    CGpsInfo empty;
    int64_t s = 0;
    // A record without a date and time has no moment to convert, so both conversions return false.
    EXPECT_FALSE(RecordUtcSeconds(empty, &s));
    GpsClockTime local;
    EXPECT_FALSE(RecordLocalTime(empty, &local));
    // 2000 is a leap year because 400 divides it; 2100 is not, being divisible by 100 only. A
    // month outside the calendar has 0 days.
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

}  // namespace

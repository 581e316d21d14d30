/*
 * Builds a receiver log as one string in memory. Generate walks the region's road points in order,
 * starting over when they run out, and for each fix turns the point into receiver coordinates,
 * formats the clock, appends the sentences and then advances the clock. Sentence frames every
 * intact line, so faults that change fields still carry a matching checksum, while the bad
 * checksum is patched in afterwards. The counts in Stats are kept in step with the faults as they
 * are written.
 */
#include "tools/nmeagen/NmeaGen.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace nmeagen {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

struct Clock {
    int year, month, day, hour, minute, second, tenth = 0;
    // Each carry is taken before its unit is reduced, from tenths up to the year. From 23:59:59.9
    // on 28 February 2024, one tenth more gives 00:00:00.0 on the 29th, since DaysIn returns 29.
    void Advance(int tenths) {
        tenth += tenths;
        second += tenth / 10;
        tenth %= 10;
        minute += second / 60;
        second %= 60;
        hour += minute / 60;
        minute %= 60;
        while (hour >= 24) {
            hour -= 24;
            if (++day > DaysIn(year, month)) {
                day = 1;
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
            }
        }
    }
};

std::string Coordinate(double value, int degreeDigits) {
    char text[32];
    // The width covers the degree digits plus the seven characters of mm.mmmm, so 35.5 degrees,
    // passed as 3530, prints as 3530.0000.
    std::snprintf(text, sizeof text, "%0*.4f", degreeDigits + 7, value);
    return text;
}

}  // namespace

std::string Sentence(std::string_view body) {
    unsigned sum = 0;
    // XOR over the bytes between "$" and "*", neither included; unsigned char keeps bytes above
    // 0x7F from being sign-extended.
    for (unsigned char c : body) sum ^= c;
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    return "$" + std::string(body) + tail;
}

void TokyoToNmea(int32_t longitude, int32_t latitude, double* nmeaLatitude,
                 double* nmeaLongitude) {
    const double phiT = latitude / 3600.0 / 256.0, lambdaT = longitude / 3600.0 / 256.0;
    // The receiver's datum shift run backwards: a few rounds of the fixed point.
    double phi = phiT, lambda = lambdaT;
    for (int i = 0; i < 6; ++i) {
        // The shift depends on the position being sought, so each round evaluates it at the last
        // estimate. Its coefficients are near 1e-4, so the error shrinks by thousands of times a
        // round.
        phi = phiT - (106960 * phi - 17464 * lambda - 4602000) / 1e9;
        lambda = lambdaT - (83049 * lambda + 46047 * phi - 10041000) / 1e9;
    }
    auto ddmm = [](double degrees) {
        const double whole = std::floor(degrees);
        return whole * 100 + (degrees - whole) * 60;
    };
    *nmeaLatitude = ddmm(phi);
    *nmeaLongitude = ddmm(lambda);
}

std::string Generate(const vln::mapgen::SampleData& region, const Options& options,
                     Stats* stats) {
    Stats s;
    std::string log;
    // The fixed seed makes the same options give the same log, faults included.
    std::mt19937 random(20070412);
    std::vector<std::array<int32_t, 2>> path;
    for (const auto& road : region.roads)
        for (const auto& p : road.points) path.push_back(p);
    // Keeps the modulo below from dividing by zero when the roads hold no points.
    if (path.empty()) path.push_back({region.centre_longitude, region.centre_latitude});

    Clock clock{options.year, options.month, options.day, options.hour, options.minute,
                options.second};
    // Tenths of a second between fixes, in whole numbers: rate 1 gives 10, rate 4 gives 2, rate 10
    // gives 1.
    const int step = 10 / std::max(1, std::min(10, options.rate));
    // A nonzero size overrides the fix count. It is tested between fixes, so the log ends with a
    // complete group.
    for (size_t i = 0; options.size ? log.size() < options.size : i < options.fixes; ++i) {
        const auto& p = path[i % path.size()];
        double lat = 0, lon = 0;
        TokyoToNmea(p[0], p[1], &lat, &lon);
        char time[16], date[8];
        std::snprintf(time, sizeof time, "%02d%02d%02d.%d0", clock.hour, clock.minute,
                      clock.second, clock.tenth);
        std::snprintf(date, sizeof date, "%02d%02d%02d", clock.day, clock.month,
                      clock.year % 100);
        const std::string la = Coordinate(lat, 2), lo = Coordinate(lon, 3);
        // Values 0 to 5 select a fault and 6 to 11 leave the fix intact.
        const int fault = options.faults ? static_cast<int>(random() % 12) : -1;

        log += Sentence("GPGGA," + std::string(time) + "," + la + ",N," + lo +
                        ",E,1,08,0.9,12.0,M,39.0,M,,");
        std::string ns = "N", ew = "E", status = "A";
        if (fault == 0) status = "V";
        if (fault == 1) ns = "S";
        if (fault == 2) ew = "W";
        std::string rmc = Sentence("GPRMC," + std::string(time) + "," + status + "," +
                                   (status == "V" ? std::string() : la) + "," + ns + "," +
                                   (status == "V" ? std::string() : lo) + "," + ew +
                                   ",21.3,54.7," + date + ",,,A");
        // The third byte from the end is the checksum's last digit, before CR LF; the swap always
        // changes it.
        if (fault == 3) rmc[rmc.size() - 3] = rmc[rmc.size() - 3] == '0' ? '1' : '0';
        if (fault == 4) log += "\x01\xfegarbage";
        if (fault == 5) {
            log += "$GPRMC," + std::string(time) + ",A,35\r\n";  // a cut line
            ++s.rmc;
        }
        log += rmc;
        ++s.rmc;
        // Faults 0 to 3 spoil this sentence as a fix; 4 and 5 only put bytes before it.
        if (fault < 0 || fault > 3) ++s.fixes;
        log += Sentence(std::string("GPGSA,A,") + (fault == 0 ? "1" : "3") +
                        ",04,09,12,17,22,,,,,,,,1.8,0.9,1.5");
        if (i % 5 == 0)
            log += Sentence("GPGSV,1,1,04,04,45,120,40,09,30,200,38,12,60,045,42,17,15,310,30");
        clock.Advance(step);
    }
    // Removes CR and LF together. The last sentence is GPGSA or GPGSV, so the $GPRMC counts still
    // hold.
    if (options.lastWithoutLineFeed && log.size() >= 2) log.resize(log.size() - 2);
    s.bytes = log.size();
    if (stats) *stats = s;
    return log;
}

}  // namespace nmeagen

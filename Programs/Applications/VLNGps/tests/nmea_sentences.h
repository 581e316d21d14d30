// Test support: NMEA sentences with checksums computed here, and a small log holding the faults
// receivers and cables produce (warnings, bad checksums, garbage, cut lines, a last line
// without line feed). Used by the parser tests and the fuzz seeds.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace gpstest {

// "$" body "*hh" CR LF.
inline std::string Sentence(std::string_view body, std::string_view end = "\r\n") {
    unsigned sum = 0;
    for (unsigned char c : body) sum ^= c;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return "$" + std::string(body) + "*" + hex + std::string(end);
}

inline std::string Rmc(std::string_view time, std::string_view status, std::string_view lat,
                       std::string_view lon, std::string_view date, std::string_view ns = "N",
                       std::string_view ew = "E") {
    return Sentence("GPRMC," + std::string(time) + "," + std::string(status) + "," +
                    std::string(lat) + "," + std::string(ns) + "," + std::string(lon) + "," +
                    std::string(ew) + ",0.0,0.0," + std::string(date) + ",,,A");
}

inline std::string Gsa(std::string_view mode) {
    return Sentence("GPGSA,A," + std::string(mode) + ",01,02,03,,,,,,,,,,2.0,1.0,1.5");
}

inline std::string Gga(std::string_view time, std::string_view lat, std::string_view lon) {
    return Sentence("GPGGA," + std::string(time) + "," + std::string(lat) + ",N," +
                    std::string(lon) + ",E,1,08,1.0,10.0,M,39.0,M,,");
}

// A log of fixes walking north-east from 35°40' N 139°45' E, one a second from 23:59:50 UTC on
// 28 February 2024 across midnight, with the usual faults in between. fixes receives the
// (time, lat, lon, date) of every sentence that must be read as a fix. withGga adds a $GPGGA
// before each $GPRMC.
struct LogFix {
    std::string time, lat, lon, date;
};
inline std::string FaultyLog(std::vector<LogFix>* fixes = nullptr, bool withGga = true) {
    std::string log;
    for (int i = 0; i < 20; ++i) {
        const int second = (50 + i) % 60;
        const int minute = i < 10 ? 59 : 0;
        const int hour = i < 10 ? 23 : 0;
        char time[16], lat[16], lon[16];
        std::snprintf(time, sizeof time, "%02d%02d%02d.00", hour, minute, second);
        std::snprintf(lat, sizeof lat, "3540.%04d", 100 * i);
        std::snprintf(lon, sizeof lon, "13945.%04d", 150 * i);
        const std::string date = i < 10 ? "280224" : "290224";
        if (withGga) log += Gga(time, lat, lon);
        switch (i % 7) {
            case 2:  // a warning: no fix
                log += Rmc(time, "V", "", "", date);
                break;
            case 4: {  // a bad checksum: counted, no fix
                std::string bad = Rmc(time, "A", lat, lon, date);
                bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
                log += bad;
                break;
            }
            case 5:  // garbage and a cut line before a good sentence
                log += "\x01\xfe garbage $GPR";
                log += "$GPRMC,1234";
                log += "\r\n";
                log += Rmc(time, "A", lat, lon, date);
                if (fixes) fixes->push_back({time, lat, lon, date});
                break;
            default:
                log += Rmc(time, "A", lat, lon, date);
                if (fixes) fixes->push_back({time, lat, lon, date});
        }
        log += Gsa(i % 3 == 0 ? "2" : "3");
    }
    // The last line ends without a line feed.
    std::string last = Rmc("000010.00", "A", "3541.0000", "13946.0000", "290224");
    last.resize(last.size() - 2);
    log += last;
    if (fixes) fixes->push_back({"000010.00", "3541.0000", "13946.0000", "290224"});
    return log;
}

}  // namespace gpstest

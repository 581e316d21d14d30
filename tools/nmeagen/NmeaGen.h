// Receiver logs for tests and benchmarks: $GPRMC, $GPGGA, $GPGSA and $GPGSV sentences (our own
// checksums) of a drive along the sample region's roads, one fix per 1/rate second, from a UTC
// start across midnight as the clock runs. With faults the log also holds what receivers and
// cables produce: warnings (V), bad checksums, garbage bytes, cut lines and positions south or
// west; the last line may end without a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/mapgen/SampleData.h"

namespace nmeagen {

struct Options {
    int rate = 1;            // fixes a second (1 at 4800 baud, 10 at 115200)
    size_t fixes = 600;      // fixes to write
    size_t size = 0;         // when not 0: write fixes until the log holds this many bytes
    // The UTC start: 23:59:30 on 28 February 2024.
    int year = 2024, month = 2, day = 28, hour = 23, minute = 59, second = 30;
    bool faults = false;
    bool lastWithoutLineFeed = false;
};

// What a log holds, for the tests' checks.
struct Stats {
    size_t rmc = 0;     // "$GPRMC" written, broken ones included
    size_t fixes = 0;   // $GPRMC sentences a reader must take as fixes
    size_t bytes = 0;
};

// "$" body "*hh" CR LF.
std::string Sentence(std::string_view body);

// The log of a drive along the region's roads.
std::string Generate(const vln::mapgen::SampleData& region, const Options& options,
                     Stats* stats = nullptr);

// A Tokyo-datum position (1/256 arc-second) as the WGS 84 ddmm.mmmm and dddmm.mmmm a receiver
// reports there.
void TokyoToNmea(int32_t longitude, int32_t latitude, double* nmeaLatitude, double* nmeaLongitude);

}  // namespace nmeagen

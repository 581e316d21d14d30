// Fuzz target of the NMEA parser and the log scanner: every entry over the same bytes, and the
// scanner's numbering checked to be the same for two block sizes. Seeds: the parser tests'
// sentences and the faulty log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"

namespace {

// Packs what the visitor sees of a sentence into one number, so that two scans compare as plain
// vectors: offset 10, result 1 and a fix give 10 * 4 + 1 * 2 + 1 = 43. The piece must be above 0
// or the feeding loop would not advance, and Finish comes after the last piece.
std::vector<uint64_t> Scan(std::string_view bytes, size_t block, size_t piece) {
    std::vector<uint64_t> seen;
    vlngps::CGpsLogScanner scanner(block);
    auto visit = [&](const vlngps::GpsLogSentence& s) {
        seen.push_back(s.offset * 4 + static_cast<uint64_t>(s.result) * 2 + (s.IsFix() ? 1 : 0));
        return true;
    };
    for (size_t at = 0; at < bytes.size(); at += piece) scanner.Feed(bytes.substr(at, piece), visit);
    scanner.Finish(visit);
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vlngps::CGpsInfo record;
    vlngps::ParseNmea(bytes, &record);
    // The same record and position go through the following parser calls, so a later parser also
    // meets what an earlier one left in them.
    size_t at = 0;
    vlngps::ParseRmc(bytes, 1, &at, &record);
    vlngps::ParseRmc(bytes, 0, &at, &record);
    vlngps::ParseGsa(bytes, 1, &at, &record);
    vlngps::ParseGsa(bytes, 0, &at, &record);
    vlngps::GpsClockTime local;
    vlngps::RecordLocalTime(record, &local);
    char field[vlngps::kNmeaFieldCapacity + 1];
    // Field numbers 0 to 19 go beyond the last field of a short input, so requests for absent
    // fields are exercised too.
    for (int n = 0; n < 20; ++n) vlngps::GetNmeaField(bytes, n, field, vlngps::kNmeaFieldCapacity);
    // Compares small blocks fed 3 bytes at a time with one block larger than the input, fed whole.
    // The piece of size + 1 stays above 0 for an empty input. A difference aborts, which the
    // fuzzer records as a crash.
    if (Scan(bytes, 16, 3) != Scan(bytes, size + 16, size + 1)) std::abort();
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    using namespace gpstest;
    const std::string seeds[] = {
        Rmc("003015", "A", "3540.0000", "13945.0000", "120407"),
        Rmc("003015.50", "V", "", "", "120407"),
        Rmc("235960", "A", "9000.0000", "18000.0000", "290224", "S", "W"),
        Gsa("3") + Rmc("120000", "A", "3540.0", "13945.0", "010100"),
        "$GPRMC,1,A*\r\n$GPRMC,,,,,,,,,,,,,,,,,,",
        FaultyLog(),
    };
    // The pointer given to emit refers to a local string, so emit must use or copy the bytes
    // before this function returns.
    for (const std::string& s : seeds)
        emit("nmea", reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

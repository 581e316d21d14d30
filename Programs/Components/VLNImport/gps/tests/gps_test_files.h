// Test support of the GPS engines' tests: whole files read and written, and track files of the
// navigation product written from the format's description (little-endian, byte by byte),
// never by the code under test.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vlnimport::gpstestfiles {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

struct TrackPoint {
    int32_t lon, lat;
};
// Magic (padded with zeros to 8 bytes), count, reserved 0, first and last time, then the
// records (longitude, latitude, 8 zero bytes).
inline std::string TrackBytes(std::string magic, int32_t count, int64_t first, int64_t last,
                              const std::vector<TrackPoint>& points) {
    std::string out;
    auto le = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    magic.resize(8, '\0');
    out = magic;
    le(static_cast<uint32_t>(count), 4);
    le(0, 4);
    le(static_cast<uint64_t>(first), 8);
    le(static_cast<uint64_t>(last), 8);
    for (const TrackPoint& p : points) {
        le(static_cast<uint32_t>(p.lon), 4);
        le(static_cast<uint32_t>(p.lat), 4);
        le(0, 8);
    }
    return out;
}

}  // namespace vlnimport::gpstestfiles

// Test helpers of the cache tests: whole files read and written around the cache's own
// read-only attribute, and little-endian fields patched into them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/fs/fs.h"

namespace vlnmap::cachetest {

inline constexpr uint64_t kMiB = 1048576;

inline std::string ReadAll(const std::string& path) {
    std::string s;
    std::error_code ec;
    vfs::ReadFile(path, &s, ec);
    return s;
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::error_code ec;
    vfs::SetReadOnly(path, false, ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline uint16_t At16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                                 (static_cast<uint8_t>(s[at + 1]) << 8));
}

inline void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace vlnmap::cachetest

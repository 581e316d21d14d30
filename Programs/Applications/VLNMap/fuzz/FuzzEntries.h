// Entries of the map engine's fuzz targets: each hands one input to a parser of outside input
// (map server answers, cache files) the way the engine does, and always answers 0. The
// libFuzzer targets call them, and the replay test runs the seeds and the crash fixtures
// through them in the ordinary build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlnmap::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

int MapData(const uint8_t* data, size_t size);      // a map data unit, scrambled or not
int BatchAnswer(const uint8_t* data, size_t size);  // first byte: blocks asked for; the answer
int DataChecks(const uint8_t* data, size_t size);   // every structure check
int LogoTable(const uint8_t* data, size_t size);    // the logo table and its look-ups
int LogoDetails(const uint8_t* data, size_t size);  // logo details and their item texts
int LandNames(const uint8_t* data, size_t size);    // a place-name block and look-ups in it
int MapDataInfo(const uint8_t* data, size_t size);  // the map data description and its date
// The significant front of an index file (mark, slot heads, the first kCacheIndexRecords block
// records), then the block file; read as a current-layout group (walk, read, delete, reduce,
// compact) and as a previous-layout one (conversion).
int CacheIndex(const uint8_t* data, size_t size);
inline constexpr size_t kCacheIndexRecords = 512;

struct Target {
    const char* name;
    Entry entry;
};
// Every target, by the name of its folder of seeds and fixtures.
const std::vector<Target>& Targets();

// Seeds of a target, made with our own encoders.
std::vector<std::vector<uint8_t>> Seeds(const std::string& target);

}  // namespace vlnmap::fuzz

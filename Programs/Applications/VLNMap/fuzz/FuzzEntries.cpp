/*
 * Feeds one byte string to the map engine's parsers and then to the look-ups that use what was
 * parsed. Return values serve at most to choose the next call, since a fault shows as a crash or a
 * trap and not as a result. The cache entry is the one that goes through files: it splits the
 * input into an index and a block file in a scratch folder that the whole process shares, so two
 * runs of it must not overlap in one process. Clocks and free space given to the caches are
 * constants, so that an input does not depend on when or where it runs.
 */
#include "Programs/Applications/VLNMap/fuzz/FuzzEntries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string_view>

#include "Programs/Applications/VLNMap/cache/CacheConvert.h"
#include "Programs/Applications/VLNMap/cache/MapCache.h"
#include "Programs/Applications/VLNMap/format/MapData.h"
#include "Programs/Applications/VLNMap/logos/LogoDetails.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/names/LandNames.h"
#include "Programs/Applications/VLNMap/names/MapDataInfo.h"
#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "Programs/Applications/VLNMap/requests/MapRequests.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"

namespace vlnmap::fuzz {

int MapData(const uint8_t* data, size_t size) {
    vln::mapfmt::ParseUnitForFuzzing(data, size);
    return 0;
}

// The first byte is the block count passed to the splitter, so an empty input has to leave before
// data[0] is read. A one-byte input is still valid and gives an empty answer.
int BatchAnswer(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::span<const uint8_t> answer(data + 1, size - 1);
    std::vector<std::span<const uint8_t>> blocks;
    if (SplitBatchAnswer(answer, data[0], &blocks) == BatchSplit::kOk) {
        // Every block lies inside the answer.
        for (const auto& b : blocks) {
            // An empty block has no bytes that could lie outside, so its pointer is not compared.
            // The trap turns a wrong span into a crash that the fuzzer records, even where reading
            // it would go unnoticed.
            if (!b.empty() && (b.data() < answer.data() ||
                               b.data() + b.size() > answer.data() + answer.size()))
                __builtin_trap();
            CMapDtCheck().Check(b.data(), b.size());
        }
    }
    return 0;
}

int DataChecks(const uint8_t* data, size_t size) {
    CMapDtCheck().Check(data, size);
    CLandNameDtCheck().Check(data, size);
    CScaleMaskDtCheck().Check(data, size);
    CLogoTableDtCheck().Check(data, size);
    CMapPOIDtCheck().Check(data, size);
    CPOIDetailDtCheck().Check(data, size);
    return 0;
}

// The look-ups run whatever LoadLogoTable returns, so a table left after a failed load is
// exercised too. The counters are int because a uint8_t would wrap from 255 to 0 and never end the
// loop. Small genres are tried only under a large genre that has a name, which avoids up to 65536
// look-ups for a nearly empty table.
int LogoTable(const uint8_t* data, size_t size) {
    CLogoTable table;
    SymbolFlags flags{};
    table.LoadLogoTable(data, size, &flags);
    std::string name;
    for (int large = 0; large < 256; ++large) {
        if (!table.GetLargeGenreName(static_cast<uint8_t>(large), &name)) continue;
        for (int small = 0; small < 256; ++small) {
            if (!table.GetSmallGenreName(static_cast<uint8_t>(large), static_cast<uint8_t>(small),
                                         &name))
                continue;
            table.FindLogo(static_cast<uint8_t>(large), static_cast<uint8_t>(small));
            LogoImage image;
            table.MakeLogoImage(static_cast<uint8_t>(large), static_cast<uint8_t>(small), &image);
        }
    }
    return 0;
}

int LogoDetails(const uint8_t* data, size_t size) {
    std::vector<LogoDetailRecord> records;
    // Zero means success here. The texts are then made against a table into which nothing was
    // loaded, so only the records vary with the input.
    if (ParseLogoDetails(data, size, &records) == 0) {
        CLogoTable table;
        for (const auto& r : records) LogoDetailTexts(r, table);
    }
    return 0;
}

int LandNames(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // This parse only decides whether to go on; the cache below is given the raw bytes again, not
    // the parsed block.
    auto block = names::ParseLandNameBlock(bytes, 0.0);
    if (!block) return 0;
    names::LandNameCache cache([] { return 1.0; });
    int32_t lon = 0, lat = 0;
    if (!MeshTileToPosition({533945, 7, 0, 0}, &lon, &lat)) return 0;
    // The tile position is scaled by the two units before use, and the look-ups add their steps to
    // the scaled values, so the scaling has to come first.
    lon *= kLonUnit;
    lat *= kLatUnit;
    if (!cache.StoreLandNameBlock(&bytes, lon, lat)) return 0;
    // Four rows by four columns, 16 look-ups: dy takes 0, 19200, 38400 and 57600, dx takes 0,
    // 28800, 57600 and 86400. The end values themselves are left out.
    for (int32_t dy = 0; dy < 76800; dy += 19200)
        for (int32_t dx = 0; dx < 115200; dx += 28800) cache.LookUpLandName(lon + dx, lat + dy);
    return 0;
}

int MapDataInfo(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string copyright;
    double date = 0;
    bool read = false;
    names::ReadMapDataInfo(body, &copyright, &date, &read);
    // The whole body also goes straight to the date parser, so an input that is just a date
    // reaches it without any markup around it.
    names::ParseHttpDate(body, &date);
    return 0;
}

namespace {

// A folder of this process for the cache files, removed at exit.
const std::string& ScratchFolder() {
    // Made on the first call and kept for later inputs, which saves creating a folder each time.
    // On Linux /dev/shm is held in memory, so the many small writes stay off the disk.
    static const vln::testing::ScratchFolder scratch(
        "fuzz-cache", vfs::Exists("/dev/shm") ? "/dev/shm" : "/tmp");
    // Without it the entries would have nowhere to write.
    if (!scratch.ok()) std::abort();
    return scratch.path();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::error_code ec;
    // A read-only file left from before could not be opened for writing. The error is ignored, as
    // the file may not exist yet.
    vfs::SetReadOnly(path, false, ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // With size 0 nothing is written, so data may be null, but opening the stream has already
    // created or emptied the file.
    if (size) f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ClearFolder(const std::string& folder) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(folder, &entries, ec);
    for (const auto& e : entries) {
        // The read-only mark goes first because some systems refuse to delete a file that carries
        // it.
        vfs::SetReadOnly(folder + "/" + e.name, false, ec);
        vfs::RemoveFile(folder + "/" + e.name, ec);
    }
}

// Writes the input as subfile 0 of group 0 under the given subfile name part.
void WriteGroup(const std::string& folder, const char* part, const uint8_t* data, size_t size) {
    // The input is cut here: up to this many bytes go to the index, the rest to the block file.
    // CacheSeed joins its two files at the same offset, so both must change together.
    const size_t front = kRecordsOffset + 8 * kCacheIndexRecords;
    // The index has its full size whatever the input's length, with zeros after the copied bytes.
    // An input no longer than the front gives an empty block file; one 10 bytes longer gives a
    // block file of 10 bytes.
    std::vector<uint8_t> index(kIndexFileSize, 0);
    const size_t n = std::min(size, front);
    if (n) std::memcpy(index.data(), data, n);
    WriteFile(folder + "/Idxs00" + part + ".dat", index.data(), index.size());
    WriteFile(folder + "/Raws00" + part + ".dat", data + n, size - n);
}

// Keeps its own copies of the keys, since CacheIndex uses them after the walk and a string_view
// owns nothing. Only the first 16 are kept, which bounds the reads made for one input; later
// entries are still answered with kCacheOk.
struct KeyCollector : CEnumRawDataCallBack {
    bool Progress() override { return true; }
    int StoreEntry(std::string_view key, const std::vector<uint8_t>&, const uint8_t*) override {
        if (keys.size() < 16) keys.emplace_back(key);
        return kCacheOk;
    }
    std::vector<std::string> keys;
};

// Reports 2^40 bytes free whatever the disk holds, so that a full machine does not change the path
// an input takes.
bool PlentyOfSpace(const std::string&, uint64_t* free_bytes) {
    *free_bytes = uint64_t{1} << 40;
    return true;
}

}  // namespace

int CacheIndex(const uint8_t* data, size_t size) {
    const std::string& folder = ScratchFolder();
    ClearFolder(folder);
    WriteGroup(folder, "a00", data, size);
    {
        // The inner block destroys the cache before its folder is cleared and refilled for the
        // second pass.
        CCacheNew cache;
        cache.SetFreeSpaceFunction(PlentyOfSpace);
        cache.SetClock([] { return int64_t{1700000000}; });
        if (cache.SetFolder(folder) == kCacheOk) {
            KeyCollector keys;
            cache.EnumRawData(0, 0, 2000, &keys);
            // Keys are looked up and read before the calls that change the cache, so these reads
            // see the entries as the input described them.
            for (const auto& k : keys.keys) {
                CacheEntryDates dates;
                std::vector<uint8_t> out;
                cache.Lookup(k, &dates);
                cache.Read(k, &out);
            }
            // front() on an empty vector is undefined, and an input may well yield no keys.
            if (!keys.keys.empty()) cache.Delete(keys.keys.front());
            const uint8_t more[3] = {1, 2, 3};
            cache.Store("http://fuzz.invalid/123", more, sizeof more, 1);
            uint32_t mb = 0;
            cache.Reduce(true, &mb);
        }
    }
    ClearFolder(folder);
    // The same bytes again, now under the subfile name of the previous layout.
    WriteGroup(folder, "000", data, size);
    WriteFile(folder + "/CacheProp.dat", nullptr, 0);
    {
        CacheDataCheck check;
        // The result in check is not consulted: the conversion runs whatever the check found.
        CheckCacheData(folder, PlentyOfSpace, &check);
        CConvertCacheData conv("map.veloranet.invalid");
        conv.SetFreeSpaceFunction(PlentyOfSpace);
        conv.ConvertCacheData(folder);
    }
    ClearFolder(folder);
    return 0;
}

// Built once, so the reference stays valid for later callers. Each name is also the key that Seeds
// compares against; a target added here without a branch there gets no seeds, and the tests fail.
const std::vector<Target>& Targets() {
    static const std::vector<Target> targets = {
        {"mapdata", MapData},         {"batch_answer", BatchAnswer}, {"data_checks", DataChecks},
        {"logo_table", LogoTable},    {"logo_details", LogoDetails}, {"land_names", LandNames},
        {"map_data_info", MapDataInfo}, {"cache_index", CacheIndex},
    };
    return targets;
}

}  // namespace vlnmap::fuzz

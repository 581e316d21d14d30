// Seeds of the fuzz targets, made with the encoders and sample builders of the tests.

#include <cstring>

#include "Programs/Applications/VLNMap/cache/CacheConvert.h"
#include "Programs/Applications/VLNMap/cache/MapCache.h"
#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "Programs/Applications/VLNMap/fuzz/FuzzEntries.h"
#include "Programs/Applications/VLNMap/logos/tests/logo_samples.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "tools/mapgen/MapAnswers.h"
#include "tools/mapgen/MapEncoder.h"

namespace vlnmap::fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Gives six units, and callers pick them by position: 0 to 2 come from FullUnit, 3 to 5 from
// SmallUnit, each as plain, scrambled, and scrambled without trailer. Indexes 2 and 5 are thus the
// scrambled ones without trailer; reordering the pushes would change other seeds.
std::vector<Bytes> MapUnits() {
    std::vector<Bytes> out;
    for (vln::mapfmt::Unit unit :
         {vln::mapfmt::testing::FullUnit(), vln::mapfmt::testing::SmallUnit()}) {
        out.push_back(vln::mapgen::EncodeUnit(unit));
        out.push_back(vln::mapgen::EncodeScrambledUnit(unit));
        // The loop variable is a copy, so it can be altered, but only after the two encodings that
        // need the trailer.
        unit.trailer.clear();
        unit.trailer_end.reset();
        out.push_back(vln::mapgen::EncodeScrambledUnit(unit));
    }
    return out;
}

// A place-name block: two areas on the 12-bit grid sharing a border, each with a name.
Bytes LandNameBlock() {
    // Packs two 12-bit values into three bytes, so x and y must lie in 0 to 4095. The point (2000,
    // 3000), 0x7D0 and 0xBB8, becomes 0x7D, 0x0B, 0xB8.
    auto point = [](Bytes* b, int x, int y) {
        b->push_back(static_cast<uint8_t>(x >> 4));
        b->push_back(static_cast<uint8_t>(((x & 15) << 4) | (y >> 8)));
        b->push_back(static_cast<uint8_t>(y & 255));
    };
    // The 12 straddles two bytes: its top bit ends the first and its low three bits start the
    // second, which gives 0x35 and 0x93.
    Bytes b = {(26 << 1) | (12 >> 3), ((12 & 7) << 5) | 19, 5, 41, (1 << 4) | (1 << 2)};
    b.push_back(0x80);  // the last section
    // The byte holds the point count less two, so 0 stands for 2 points and 2 for 4. The high bit
    // marks the last piece, hence 0x82 further down.
    b.push_back(0);     // piece 0: 2 points
    point(&b, 2000, 0);
    point(&b, 2000, 3000);
    b.push_back(2);  // piece 1: 4 points
    // Runs from the end of piece 0 back to its start around x = 0, so the two together close the
    // western area. Piece 2 does the same on the east with piece 0 taken backwards.
    for (auto [x, y] : {std::pair{2000, 3000}, {0, 3000}, {0, 0}, {2000, 0}}) point(&b, x, y);
    b.push_back(0x80 | 2);  // piece 2, the last: 4 points
    for (auto [x, y] : {std::pair{2000, 0}, {4000, 0}, {4000, 3000}, {2000, 3000}})
        point(&b, x, y);
    // Names: references to pieces 0 and 1, then 2 and 0 reversed; code, length - 1, text.
    b.insert(b.end(), {0x01, 0x00, 0x00, 0x01, 13, 3, 'W', 'e', 's', 't'});
    // The references are 12 bits each: 0x00, 0x28, 0x00 reads as 0x002 and 0x800, piece 2 and then
    // piece 0 with the top bit for reversed.
    b.insert(b.end(), {0x81, 0x00, 0x28, 0x00, 14, 3, 'E', 'a', 's', 't'});
    return b;
}

Bytes LogoDetails() {
    // A name field, then a telephone field with a two-byte length.
    Bytes out{0, 9, 9, 9, 9, 9, 9, 9, 9, 10, 1, 16, 4, 'C', 'a', 'f', 'e', 0};
    // The length is the pair 0, 3, high byte first, for the three characters "03-"; the name field
    // above gives its 4 in a single byte.
    Bytes last{1, 9, 9, 9, 9, 9, 9, 9, 9, 20, 5, 0x9E, 0, 3, '0', '3', '-', 0};
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

// The input form of BatchAnswer: the block count asked for, then the answer.
Bytes Batch(const std::vector<Bytes>& blocks) {
    // The count must fit one byte: 256 blocks would be written as 0 and no longer match the
    // answer.
    Bytes out{static_cast<uint8_t>(blocks.size())};
    const Bytes answer = vln::mapgen::EncodeBatchAnswer(blocks);
    out.insert(out.end(), answer.begin(), answer.end());
    return out;
}

bool PlentyOfSpace(const std::string&, uint64_t* free_bytes) {
    *free_bytes = uint64_t{1} << 40;
    return true;
}

// The input form of CacheIndex for group 0 of a cache written by our own cache code.
template <class Cache>
Bytes CacheSeed(const char* part, bool coded) {
    // A fresh folder for each call, so that entries of one cache layout never mix with those of
    // another.
    const vln::testing::ScratchFolder scratch("fuzz-seed");
    if (!scratch.ok()) return {};
    const std::string& folder = scratch.path();
    Bytes out;
    {
        Cache cache;
        cache.SetFreeSpaceFunction(PlentyOfSpace);
        // A fixed time keeps the clock from making the seed differ between runs.
        cache.SetClock([] { return int64_t{1600000000}; });
        if (cache.SetFolder(folder) == kCacheOk) {
            const std::vector<Bytes> units = MapUnits();
            const std::string host = "http://map.veloranet.invalid/cgi-bin/velora/";
            const std::string objects[] = {"GetDisp.cgi?Type=city", "GetDisp.cgi?Type=base",
                                           "GetLandName.cgi?Type=city"};
            // Three keys of group 0 (the group the fuzz input stands for), in the key
            // lengths that the conversion takes.
            int i = 0;
            // The group follows from the key's address, so mesh codes are tried in turn until
            // three keys land in group 0. The counter i moves only when a key is stored; if the
            // range runs out first, the seed just has fewer entries.
            for (int mesh = 533900; mesh < 540000 && i < 3; ++mesh) {
                const std::string k = host + objects[i] + "&MeshCode=" + std::to_string(mesh) +
                                      "&ScaleID=5&Xpos=0&Ypos=0";
                // The address and the length limits are taken from the key as stored, so encoding
                // has to come before both tests.
                const std::string key = coded ? EncodeOldKey(k) : k;
                if (ComputeKeyAddress(key).group != 0) continue;
                if (coded && (key.size() < kOldKeyMinLength || key.size() > kOldKeyMaxLength))
                    continue;
                // Entries 0 and 1 get units[2] and units[5]; entry 2, the land-name request, gets
                // the place-name block. The conditional yields a temporary, which the reference
                // keeps alive until the store is done.
                const Bytes& d = i == 2 ? LandNameBlock() : units[2 + 3 * (i % 2)];
                cache.Store(key, d.data(), static_cast<uint32_t>(d.size()), 45000 + i);
                ++i;
            }
        }
        // Closed before the files are read back below.
        cache.CloseAll();
    }
    std::string index, blocks;
    std::error_code ec;
    vfs::ReadFile(folder + "/Idxs00" + part + ".dat", &index, ec);
    vfs::ReadFile(folder + "/Raws00" + part + ".dat", &blocks, ec);
    const size_t front = kRecordsOffset + 8 * kCacheIndexRecords;
    // A short or unreadable index gives an empty seed, which Seeds drops.
    if (index.size() < front) return {};
    out.assign(index.begin(), index.begin() + static_cast<ptrdiff_t>(front));
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

}  // namespace

// An unknown name gives an empty list.
std::vector<std::vector<uint8_t>> Seeds(const std::string& target) {
    std::vector<Bytes> out;
    if (target == "mapdata") return MapUnits();
    if (target == "batch_answer") {
        std::vector<Bytes> units = MapUnits();
        out.push_back(Batch({units[2], units[5]}));
        out.push_back(Batch({units[2]}));
        // Not an empty seed: the count byte 0 is still there, so it survives the erase at the end.
        out.push_back(Batch({}));
    } else if (target == "data_checks") {
        // The checks all run on each input, so this target gets a sample of several formats.
        out = MapUnits();
        out.push_back(LandNameBlock());
        out.push_back(testing::GoodTable());
        out.push_back(LogoDetails());
    } else if (target == "logo_table") {
        out.push_back(testing::GoodTable());
    } else if (target == "logo_details") {
        out.push_back(LogoDetails());
    } else if (target == "land_names") {
        out.push_back(LandNameBlock());
    } else if (target == "map_data_info") {
        out.push_back(Str("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><MapDataInfo>"
                          "<Last-Modified>Sat, 19 Dec 2026 05:41:26 GMT</Last-Modified>"
                          "<Copyright>(C) \x92\x6e\x90\x7d</Copyright></MapDataInfo>"));
        out.push_back(Str("Sat, 19 Dec 2026 05:41:26 GMT"));
    } else if (target == "cache_index") {
        // The subfile parts match the two that CacheIndex writes: "a00" with plain keys for its
        // first pass, "000" with encoded keys for the conversion.
        out.push_back(CacheSeed<CCacheNew>("a00", false));
        out.push_back(CacheSeed<CCache>("000", true));
    }
    std::erase_if(out, [](const Bytes& b) { return b.empty(); });
    return out;
}

}  // namespace vlnmap::fuzz

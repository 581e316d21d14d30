/*
 * Builds real old-layout caches in a scratch folder, runs the conversion on them and reads the
 * result back through the current layout. Most tests follow one path: MakeOldLayout stores entries
 * under coded keys, the test may patch the closed files byte by byte, Convert runs, and Current
 * and OldFiles tell what arrived and what was left behind. Both layouts share that one folder, so
 * a cache object has to be closed or destroyed before the next step opens the same files. One test
 * needs no folder and checks the key code alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/cache/CacheConvert.h"
#include "Programs/Applications/VLNMap/cache/MapCache.h"
#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "Programs/Applications/VLNMap/cache/tests/cache_files.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "tools/mapgen/MapEncoder.h"

namespace vlnmap {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace cachetest;
// The converter is constructed with this host, and entries whose URL names another host are left
// out. The .invalid top-level domain is reserved, so the name can never resolve.
const char kHost[] = "map.veloranet.invalid";

// A map data unit of several blocks, as the server scrambles it.
Bytes MapUnit() {
    vln::mapfmt::Unit unit = vln::mapfmt::testing::FullUnit();
    unit.trailer.clear();
    unit.trailer_end.reset();
    return vln::mapgen::EncodeScrambledUnit(unit);
}

// A place-name block of that many records (15 bytes each), the last one marked.
Bytes LandNames(int records = 1) {
    // Five bytes go in front of the records. The loop then adds 16 bytes for each record, so 400
    // records give 5 + 400 * 16 = 6405 bytes, which spreads an entry over four 2048-byte blocks.
    Bytes d = {0, 0, 0, 0, 0x10};
    for (int r = 0; r < records; ++r) {
        // Only the final record carries 0x80, which ends the list; records must therefore be at
        // least 1 for the block to have an end.
        d.push_back(r + 1 == records ? 0x80 : 0x00);  // record flags
        d.push_back(0x80);  // last coordinates, b = 0: 6 bytes
        d.insert(d.end(), 6, static_cast<uint8_t>(r));
        d.push_back(0xA0);  // last name, n = 0 + 1: 3 bytes, then a block of 3
        d.push_back(0x01);
        d.insert(d.end(), 3, 0x55);
        d.insert(d.end(), {0x00, 0x80, 0x00});
    }
    return d;
}

// A place-name key whose entry lies in another slot than key's.
std::string NameKeyBeside(const std::string& key);

std::string MapKey(int mesh) {
    return std::string("http://") + kHost + "/cgi-bin/velora/GetDisp.cgi?Type=city&MeshCode=" +
           std::to_string(mesh) + "&ScaleID=5&Xpos=0&Ypos=0";
}
std::string NameKey(int mesh) {
    return std::string("http://") + kHost + "/cgi-bin/velora/GetLandName.cgi?MeshCode=" +
           std::to_string(mesh) + "&ScaleID=5&Xpos=0&Ypos=0";
}

// The damage tests overwrite slot heads and links of one key. A neighbour in the same slot would
// hang on the same chain and be lost with it, so its survival would prove nothing. The addresses
// are computed from the coded keys, because those are what the old layout hashes. The result may
// still share key's group, and with it the index file.
std::string NameKeyBeside(const std::string& key) {
    const CacheKeyAddress a = ComputeKeyAddress(EncodeOldKey(key));
    for (int mesh = 100;; ++mesh) {
        const CacheKeyAddress b = ComputeKeyAddress(EncodeOldKey(NameKey(mesh)));
        if (b.group != a.group || b.slot != a.slot) return NameKey(mesh);
    }
}

struct OldEntry {
    // MakeOldLayout codes it before storing; the current layout is asked for it as it stands here.
    std::string key;  // decoded
    Bytes data;
    double map_date;
};

struct Progress : CCCDThreadCallBack {
    bool ProgressConvCacheData(int32_t p) override {
        seen.push_back(p);
        // The refused call is recorded too, so a cancelled run leaves refuse_after + 1 values in
        // seen. The default of -1 never refuses.
        return refuse_after < 0 || static_cast<int>(seen.size()) <= refuse_after;
    }
    std::vector<int32_t> seen;
    int refuse_after = -1;
};

struct ConvertFixture : ::testing::Test {
    // With an empty root, Path would yield names such as "/CacheProp.dat", outside any scratch
    // folder.
    void SetUp() override { ASSERT_FALSE(dir.root().empty()); }

    // The function reads free_bytes at each call, through the captured fixture, so it must not
    // outlive the test. The default of 1000 MiB is well above the 10 MiB at which
    // CCacheNew::SetFolder refuses to open.
    FreeSpaceFunction Space() {
        return [this](const std::string&, uint64_t* out) {
            *out = free_bytes;
            return true;
        };
    }
    // Writes an old layout holding the entries under their coded keys, beside "CacheProp.dat".
    void MakeOldLayout(const std::vector<OldEntry>& entries) {
        CCache old;
        old.SetFreeSpaceFunction(Space());
        // A fixed clock makes the stored date in the entry headers predictable, so a test can
        // compare it exactly after the conversion.
        old.SetClock([] { return 1600000000; });
        ASSERT_EQ(old.SetFolder(dir.root()), kCacheOk);
        for (const auto& e : entries) {
            const std::string coded = EncodeOldKey(e.key);
            ASSERT_EQ(old.Store(coded, e.data.data(), static_cast<uint32_t>(e.data.size()),
                                e.map_date),
                      kCacheOk);
        }
        // The index files are mapped while their subfiles are open. They are closed here so that
        // the tests can patch them and the converter can open them.
        old.CloseAll();
        WriteAll(Path("CacheProp.dat"), std::string(32, '\0'));
    }
    int Convert(CCCDThreadCallBack* sink = nullptr) {
        CConvertCacheData conv(kHost);
        conv.SetFreeSpaceFunction(Space());
        conv.SetCallBack(sink);
        return conv.ConvertCacheData(dir.root());
    }
    // The entries the current layout holds, by key.
    std::map<std::string, Bytes> Current(const std::vector<std::string>& keys) {
        // A fresh cache object sees only what the conversion left in the files. A folder that does
        // not open gives an empty map, the same answer as a folder without the entries.
        CCacheNew c;
        c.SetFreeSpaceFunction(Space());
        std::map<std::string, Bytes> found;
        if (c.SetFolder(dir.root()) != kCacheOk) return found;
        for (const auto& k : keys) {
            Bytes out;
            if (c.Read(k, &out) == kCacheOk) found[k] = out;
        }
        return found;
    }
    // Old-layout files left in the folder.
    int OldFiles() const {
        std::vector<vfs::DirEntry> list;
        std::error_code ec;
        vfs::ListFolder(dir.root(), &list, ec);
        int n = 0;
        // Both layouts use names of 13 characters: "Idxs03000.dat" is old, "Idxs03a00.dat" is
        // current. Old subfile numbers run from 000 to 099, so the character at index 6 is '0'
        // there and 'a' in the current layout.
        for (const auto& e : list)
            if (e.name == "CacheProp.dat" ||
                (e.name.size() == 13 && e.name[6] == '0' && e.name.compare(9, 4, ".dat") == 0))
                ++n;
        return n;
    }
    std::string Path(const std::string& name) const { return dir.root() + "/" + name; }
    // Old index file path and slot-head offset of a decoded key.
    std::string IndexOf(const std::string& key, size_t* head_at, int subfile = 0) const {
        CacheKeyAddress a = ComputeKeyAddress(EncodeOldKey(key));
        *head_at = 2 + 2 * a.slot;
        // The mark takes the first two bytes and each slot head two more, so slot 5 lies at offset
        // 12.
        char name[32];
        std::snprintf(name, sizeof name, "Idxs%02u%03d.dat", a.group, subfile);
        return Path(name);
    }

    vln::testing::ScratchUserEnv dir{"vlnmap-conv"};
    uint64_t free_bytes = 1000 * kMiB;
};

TEST(OldKeyCode, RoundTripsAndRefusesBadCodes) {
    for (const std::string& text : {MapKey(533946), NameKey(1), std::string("ABC\x01\xff~"),
                                    std::string()}) {
        std::string out;
        ASSERT_TRUE(DecodeOldKey(EncodeOldKey(text), &out)) << text;
        EXPECT_EQ(out, text);
    }
    // "i" and "t" are symbols 0 and 1 (0 000, 0 001), the end is 11111 0 00001000.
    EXPECT_EQ(EncodeOldKey("it"), std::string("\x01\xF8\x20", 3));
    struct Bad {
        const char* why;
        std::string code;
    } bad[] = {
        {"runs out before the end symbol", std::string("\x01", 1)},
        {"nine leading one bits", std::string("\xFF\x80\x00\x00", 4)},
        {"symbol beyond the end entry", std::string("\xFB\xF8\x00", 3)},  // 11111 0 1111111 ...
        {"empty", std::string()},
    };
    for (const auto& b : bad) {
        std::string out;
        EXPECT_FALSE(DecodeOldKey(b.code, &out)) << b.why;
    }
}

TEST_F(ConvertFixture, ConvertsMapAndNameEntriesAndRemovesTheOldLayout) {
    const Bytes unit = MapUnit();
    const Bytes names = LandNames(400);
    ASSERT_GT(names.size(), 2 * 2048u);  // several blocks
    // Just two of the five may arrive. The others fail for one reason each: a unit short of its
    // last byte, a request type that is not converted, and a foreign host.
    std::vector<OldEntry> entries = {
        {MapKey(533946), unit, 45000.5},
        {MapKey(533947), Bytes(unit.begin(), unit.end() - 1), 45000.5},  // fails its check
        {NameKey(533946), names, 45001},
        {std::string("http://") + kHost + "/cgi-bin/velora/GetScaleMask.cgi?MeshCode=5339&S=1",
         LandNames(), 1},                                                 // not converted
        {std::string("http://other.invalid/cgi-bin/velora/GetDisp.cgi?Type=city&MeshCode=1234567"
                     "&ScaleID=5"),
         unit, 1},                                                        // another host
    };
    // A coded key outside this length range could be passed over for its length alone, and the
    // rejections expected below would then no longer show their own reason.
    for (const auto& e : entries) {
        size_t n = EncodeOldKey(e.key).size();
        ASSERT_TRUE(n >= kOldKeyMinLength && n <= kOldKeyMaxLength) << e.key << " " << n;
    }
    MakeOldLayout(entries);
    // One index file, one block file and "CacheProp.dat" make three, the least a filled old layout
    // can have.
    ASSERT_GT(OldFiles(), 2);
    CacheDataCheck check;
    ASSERT_EQ(CheckCacheData(dir.root(), Space(), &check), kCacheOk);
    EXPECT_EQ(check.flags, kOldLayoutPresent);

    Progress progress;
    ASSERT_EQ(Convert(&progress), kConvertDone);
    EXPECT_EQ(OldFiles(), 0);
    // One report per slot of every old group, never falling, within 0..1000.
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.size() % kSlotCount, 0u);
    for (size_t i = 1; i < progress.seen.size(); ++i)
        EXPECT_LE(progress.seen[i - 1], progress.seen[i]);
    EXPECT_GT(progress.seen.back(), 0);
    EXPECT_LE(progress.seen.back(), 1000);

    std::vector<std::string> keys;
    for (const auto& e : entries) keys.push_back(e.key);
    auto found = Current(keys);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[MapKey(533946)], unit);
    EXPECT_EQ(found[NameKey(533946)], names);
    // Both dates come over from the old header.
    CCacheNew c;
    c.SetFreeSpaceFunction(Space());
    ASSERT_EQ(c.SetFolder(dir.root()), kCacheOk);
    CacheEntryDates dates;
    ASSERT_EQ(c.Lookup(NameKey(533946), &dates), kCacheOk);
    EXPECT_EQ(dates.map_data_date, 45001);
    EXPECT_EQ(dates.stored_time, 1600000000 / 86400.0 + 25569.0);
    // The files have to be released before the converter looks at the folder again. With the old
    // layout gone, a second run finds nothing to do.
    c.CloseAll();
    EXPECT_EQ(Convert(), kConvertNoOldLayout);
}

TEST_F(ConvertFixture, FollowsAChainIntoTheNextOldSubfile) {
    // Subfile 000 of the key's group is full, so the entry lands in subfile 001.
    const std::string key = MapKey(533946);
    size_t head_at = 0;
    const std::string idx0 = IndexOf(key, &head_at);
    std::string full(518268, '\0');
    // 1002 values cover the mark and the 1001 slot heads, 2004 bytes in all. The mark and the end
    // of a chain are both 0xFFFE, so one loop writes them.
    for (int i = 0; i < 1002; ++i) Put16(full, 2 * i, 0xFFFE);
    // Each record gets an end mark for its next entry and its next block, which makes it count as
    // used. The store below then finds no free block in subfile 000.
    for (uint32_t b = 0; b < 64533; ++b) {
        Put16(full, 2004 + 8 * b, 0xFFFE);
        Put16(full, 2004 + 8 * b + 2, 0xFFFE);
    }
    WriteAll(idx0, full);
    std::string raws0 = idx0;
    // Searching from the end hits the file name even if the folder's path happens to contain
    // "Idxs".
    raws0.replace(raws0.rfind("Idxs"), 4, "Raws");
    WriteAll(raws0, std::string(2048, '\0'));
    // The prepared pair must be on disk before this call, since the store has to meet the full
    // subfile. It then turns the slot head into 0xFFFF, the link to the next subfile, which the
    // next line checks.
    MakeOldLayout({{key, MapUnit(), 2}});
    ASSERT_EQ(At16(ReadAll(idx0), head_at), 0xFFFF);
    ASSERT_EQ(Convert(), kConvertDone);
    EXPECT_EQ(Current({key}).count(key), 1u);
    EXPECT_EQ(OldFiles(), 0);
}

// Damage inside the old files: the walk stays in bounds, passes the damaged entry over and
// converts the rest.
TEST_F(ConvertFixture, DamagedOldEntriesArePassedOver) {
    const std::string hurt = MapKey(533946), good = NameKeyBeside(hurt);
    struct Case {
        const char* what;
        // first is the entry's first block, taken from the slot head before the damage. Its record
        // starts at 2004 + 8 * first: the next entry in bytes 0 and 1, the next block in bytes 2
        // and 3.
        void (*damage)(std::string& idx, size_t head, uint16_t first);
        bool hurt_survives;
    } cases[] = {
        {"entry links to itself", [](std::string& i, size_t, uint16_t f) {
             // Only the link to the following entry is hurt, so the entry itself still reads whole
             // and is converted. The walk must notice the loop, or it would never leave this slot.
             Put16(i, 2004 + 8 * f, f);
         }, true},
        {"slot head continues into a subfile that is not there",
         [](std::string& i, size_t h, uint16_t) { Put16(i, h, 0xFFFF); }, false},
        {"slot head beyond the block records",
         [](std::string& i, size_t h, uint16_t) { Put16(i, h, 0xFFF0); }, false},
        {"next block out of range", [](std::string& i, size_t, uint16_t f) {
             Put16(i, 2004 + 8 * f + 2, 0xF123);
         }, false},
        {"next block loops back", [](std::string& i, size_t, uint16_t f) {
             // A chain that returns to its own first block has no end, so the data cannot be read
             // whole and the entry is dropped.
             Put16(i, 2004 + 8 * f + 2, f);
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeOldLayout({{good, LandNames(), 1}, {hurt, MapUnit(), 1}});
        size_t head = 0;
        const std::string idx = IndexOf(hurt, &head);
        std::string bytes = ReadAll(idx);
        c.damage(bytes, head, At16(bytes, head));
        WriteAll(idx, bytes);
        ASSERT_EQ(Convert(), kConvertDone);
        auto found = Current({good, hurt});
        EXPECT_EQ(found.count(good), 1u);
        EXPECT_EQ(found.count(hurt), c.hurt_survives ? 1u : 0u);
        EXPECT_EQ(OldFiles(), 0);
        // Without this, entries converted in one case would still be found in the next, and a
        // damaged entry could seem to have survived.
        CCacheNew wipe;
        wipe.SetFreeSpaceFunction(Space());
        ASSERT_EQ(wipe.SetFolder(dir.root()), kCacheOk);
        ASSERT_EQ(wipe.DeleteAll(), kCacheOk);
    }
}

TEST_F(ConvertFixture, DamagedHeaderLengthsArePassedOver) {
    const std::string hurt = MapKey(533946), good = NameKeyBeside(hurt);
    // The first length wraps around in 32-bit sums, the second would need over 2400 blocks where
    // the chain has only a few, and the third is far too short for a map unit.
    for (uint32_t length : {0xFFFFFFFFu, 5000000u, 10u}) {
        SCOPED_TRACE(length);
        MakeOldLayout({{good, LandNames(), 1}, {hurt, MapUnit(), 1}});
        size_t head = 0;
        const std::string idx = IndexOf(hurt, &head);
        const uint16_t first = At16(ReadAll(idx), head);
        std::string raws = idx;
        raws.replace(raws.rfind("Idxs"), 4, "Raws");
        std::string blocks = ReadAll(raws);
        // Block k starts at (k + 1) * 2048 because a zero block leads the file; for first = 0 the
        // patched field is at 2048 + 36 = 2084.
        Put32(blocks, (first + 1) * 2048 + 36, length);
        WriteAll(raws, blocks);
        ASSERT_EQ(Convert(), kConvertDone);
        auto found = Current({good, hurt});
        EXPECT_EQ(found.count(good), 1u);
        EXPECT_EQ(found.count(hurt), 0u);
        CCacheNew wipe;
        wipe.SetFreeSpaceFunction(Space());
        ASSERT_EQ(wipe.SetFolder(dir.root()), kCacheOk);
        ASSERT_EQ(wipe.DeleteAll(), kCacheOk);
    }
}

// A damaged old index file (wrong size, no mark) holds nothing readable: its group is passed
// over and the conversion completes. One that cannot be opened (held by another user) fails
// the conversion and keeps the old layout for the next run.
TEST_F(ConvertFixture, DamagedOrUnopenableOldIndexFiles) {
    const std::string hurt = MapKey(533946), good = NameKeyBeside(hurt);
    // Here a whole index file is spoiled, so another slot is not enough: the good entry has to be
    // in another group. NameKeyBeside does not promise that, hence the check.
    ASSERT_NE(ComputeKeyAddress(EncodeOldKey(hurt)).group,
              ComputeKeyAddress(EncodeOldKey(good)).group);
    for (int damage = 0; damage < 2; ++damage) {
        SCOPED_TRACE(damage);
        MakeOldLayout({{good, LandNames(), 1}, {hurt, MapUnit(), 1}});
        size_t head = 0;
        const std::string idx = IndexOf(hurt, &head);
        // The first round cuts the file to 1000 of its 518268 bytes; the second keeps the size and
        // replaces the mark.
        std::string bytes = ReadAll(idx);
        if (damage == 0)
            bytes.resize(1000);
        else
            Put16(bytes, 0, 0x1234);
        WriteAll(idx, bytes);
        ASSERT_EQ(Convert(), kConvertDone);
        auto found = Current({good, hurt});
        EXPECT_EQ(found.count(good), 1u);
        EXPECT_EQ(found.count(hurt), 0u);
        EXPECT_EQ(OldFiles(), 0);
    }
    MakeOldLayout({{good, LandNames(), 1}, {hurt, MapUnit(), 1}});
    size_t head = 0;
    const std::string idx = IndexOf(hurt, &head);
    vfs::File held;  // another user of the old cache
    std::error_code ec;
    ASSERT_TRUE(held.Open(idx, vfs::File::Mode::kRead, ec));
    // The exclusive lock makes the converter's open fail, although the file itself is intact. This
    // is the difference from the damage above: the entries can still be had later, so no old file
    // may be deleted.
    ASSERT_TRUE(held.TryLockExclusive());
    const int before = OldFiles();
    EXPECT_EQ(Convert(), kConvertFailed);
    EXPECT_EQ(OldFiles(), before);
    // Closing gives up the lock, and the repeated run must then bring over both entries.
    held.Close();
    EXPECT_EQ(Convert(), kConvertDone);
    EXPECT_EQ(Current({good, hurt}).size(), 2u);
}

// Cancelling ends at the next slot; the groups done so far are gone, the rest stays for the
// next run, which completes without storing anything twice.
TEST_F(ConvertFixture, CancelKeepsTheRestForTheNextRun) {
    std::vector<OldEntry> entries;
    std::map<uint32_t, std::string> by_group;
    // Keeps one key for each new group until there are three. Meshes that fall into a group
    // already seen are skipped, as emplace then reports no insertion.
    for (int mesh = 533900; by_group.size() < 3 && mesh < 534900; ++mesh) {
        std::string k = MapKey(mesh);
        uint32_t g = ComputeKeyAddress(EncodeOldKey(k)).group;
        if (by_group.emplace(g, k).second) entries.push_back({k, MapUnit(), 3});
    }
    ASSERT_EQ(by_group.size(), 3u);
    MakeOldLayout(entries);
    // The map is ordered by group number, so its first key belongs to the group converted first
    // and its last key to the group converted last.
    const std::string first = by_group.begin()->second;

    Progress progress;
    // Each group reports 1001 slots. The first 1006 calls are granted, and call 1007, at the sixth
    // slot of the second group, is refused and still counted.
    progress.refuse_after = kSlotCount + 5;  // in the second group
    ASSERT_EQ(Convert(&progress), kConvertCancelled);
    EXPECT_EQ(progress.seen.size(), kSlotCount + 6u);
    std::vector<std::string> keys;
    for (const auto& e : entries) keys.push_back(e.key);
    auto found = Current(keys);
    EXPECT_EQ(found.count(first), 1u);
    EXPECT_TRUE(vfs::Exists(Path("CacheProp.dat")));
    size_t head = 0;
    // A group's old files go as soon as that group is done, while the last group, not yet reached,
    // keeps its own.
    EXPECT_FALSE(vfs::Exists(IndexOf(first, &head)));
    EXPECT_TRUE(vfs::Exists(IndexOf(by_group.rbegin()->second, &head)));
    CacheDataCheck check;
    ASSERT_EQ(CheckCacheData(dir.root(), Space(), &check), kCacheOk);
    EXPECT_EQ(check.flags, kOldLayoutPresent | kNewLayoutPresent);

    ASSERT_EQ(Convert(), kConvertDone);
    EXPECT_EQ(Current(keys).size(), 3u);
    EXPECT_EQ(OldFiles(), 0);
}

// With the current layout present, an old entry replaces one of the same key only when the
// kept one has an earlier map-data date.
TEST_F(ConvertFixture, PresentEntriesAreReplacedOnlyByNewerOnes) {
    // The names describe the entries already present: dates 10 and 30 against 20 for both old
    // ones. The first is replaced, since 10 is earlier than 20, and the second is kept.
    const std::string older = MapKey(1001), newer = MapKey(1002);
    {
        CCacheNew c;
        c.SetFreeSpaceFunction(Space());
        ASSERT_EQ(c.SetFolder(dir.root()), kCacheOk);
        // Five bytes that differ from any map unit, so the data read back shows which of the two
        // entries won.
        const Bytes stub = {1, 2, 3, 4, 0};
        ASSERT_EQ(c.Store(older, stub.data(), 5, 10), kCacheOk);
        ASSERT_EQ(c.Store(newer, stub.data(), 5, 30), kCacheOk);
    }
    MakeOldLayout({{older, MapUnit(), 20}, {newer, MapUnit(), 20}});
    ASSERT_EQ(Convert(), kConvertDone);
    auto found = Current({older, newer});
    EXPECT_EQ(found[older], MapUnit());
    EXPECT_EQ(found[newer], (Bytes{1, 2, 3, 4, 0}));
}

}  // namespace
}  // namespace vlnmap

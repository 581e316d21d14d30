/*
 * Exercises the map cache against real files in a scratch folder and checks it on two levels: what
 * the calls return, and which bytes they leave in the index and block files. The fixture supplies
 * a free-space figure and a clock that a test changes between calls, so space warnings and
 * age-based reduction run without filling a disk or waiting. Tests that prepare or damage a
 * subfile call CloseAll first, rewrite the file, and let the next cache call open it again. Keys
 * without digits share one chain, which makes chain order and block numbers predictable.
 */
#include "Programs/Applications/VLNMap/cache/MapCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "Programs/Applications/VLNMap/cache/tests/cache_files.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace vlnmap {
namespace {

using namespace cachetest;

// The i * 7 part repeats after 256 bytes, so by itself it would make stretches 2048 bytes apart
// identical. Adding i >> 11 makes them differ by one, and data blocks joined in the wrong order
// then fail the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 11));
    return v;
}

// A missing file also gives 0, so a size check cannot tell it from an empty one; tests that need
// the difference ask vfs::Exists.
uint64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

struct Fixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        cache = MakeCache();
        ASSERT_EQ(cache->SetFolder(dir.root()), kCacheOk);
    }
    // Both hooks capture the fixture and read its fields at the time of the call, so assigning
    // free_bytes or now changes what the next cache call sees, also in the extra caches some tests
    // make.
    std::unique_ptr<CCacheNew> MakeCache() {
        auto c = std::make_unique<CCacheNew>();
        c->SetFreeSpaceFunction([this](const std::string&, uint64_t* out) {
            *out = free_bytes;
            return true;
        });
        c->SetClock([this] { return now; });
        return c;
    }
    int Store(const std::string& key, const std::vector<uint8_t>& data, double date = 0) {
        return cache->Store(key, data.data(), static_cast<uint32_t>(data.size()), date);
    }
    std::string Path(const char* name) const { return dir.root() + "/" + name; }

    // Declaration order matters: cache comes last and is destroyed first, while the scratch folder
    // and the values its hooks read still exist.
    vln::testing::ScratchUserEnv dir{"vlnmap-cache"};
    uint64_t free_bytes = 1000 * kMiB;
    int64_t now = 1700000000;
    std::unique_ptr<CCacheNew> cache;
};

// Keys without digits all go to group 0, slot 0, check value 0.
const char kKeyA[] = "http://map.invalid/alpha";
const char kKeyB[] = "http://map.invalid/beta";
const char kKeyC[] = "http://map.invalid/gamma";

TEST(KeyAddress, DigitsFromTheEndBackwards) {
    CacheKeyAddress a = ComputeKeyAddress("x12");  // digits read as 2, then 1
    EXPECT_EQ(a.group, 3u);                        // 2 + 1
    EXPECT_EQ(a.slot, 17u);                        // 2 * 8 + 1
    EXPECT_EQ(a.check, 33u);                       // 2 * 16 + 1
    CacheKeyAddress none = ComputeKeyAddress("http://map.invalid/no-digits");
    EXPECT_EQ(none.group, 0u);
    EXPECT_EQ(none.slot, 0u);
    EXPECT_EQ(none.check, 0u);
}

TEST(KeyAddress, OnlyTheLast36CharactersCount) {
    std::string tail(36, 'z');
    // With 36 letters behind it the 7 is the 37th character from the end and is ignored. With 35
    // letters it is the 36th and counts, giving 7 in the three results.
    EXPECT_EQ(ComputeKeyAddress("7" + tail).group, 0u);
    CacheKeyAddress a = ComputeKeyAddress("7" + std::string(35, 'z'));
    EXPECT_EQ(a.group, 7u);
    EXPECT_EQ(a.slot, 7u);
    EXPECT_EQ(a.check, 7u);
    // 99999 99999: sum 90 -> group 2; octal and hex wrap as unsigned 32-bit values.
    uint32_t octal = 0, hex = 0;
    for (int i = 0; i < 10; ++i) {
        octal = octal * 8 + 9;
        // Ten hex digits do not fit in 32 bits: the top two are shifted out and 0x99999999
        // remains, so the expected check value depends on unsigned wrap-around.
        hex = hex * 16 + 9;
    }
    CacheKeyAddress n = ComputeKeyAddress("k=9999999999");
    EXPECT_EQ(n.group, 90u % 11);
    EXPECT_EQ(n.slot, octal % 1001);
    EXPECT_EQ(n.check, hex % 999983);
}

TEST_F(Fixture, LayoutOfAFirstEntry) {
    std::vector<uint8_t> data = Pattern(3000, 1);  // 48 + 24 + 3000 bytes: two blocks
    ASSERT_EQ(Store(kKeyA, data, 45000.5), kCacheOk);
    cache->CloseAll();

    std::string idx = ReadAll(Path("Idxs00a00.dat"));
    // An index file is a 2-byte mark, 1001 two-byte slot heads and 64533 records of 8 bytes: 2 +
    // 2002 + 516264 = 518268. The record of block b lies at 2004 + 8 * b and starts with two
    // links, first to the next entry in the chain, then to the next block of the same entry.
    // 0xFFFE means that there is no next one.
    ASSERT_EQ(idx.size(), 518268u);
    EXPECT_EQ(At16(idx, 0), 0xFFFE);
    EXPECT_EQ(At16(idx, 2), 0);       // slot 0 starts at block 0
    EXPECT_EQ(At16(idx, 4), 0xFFFE);  // slot 1 empty
    EXPECT_EQ(At16(idx, 2002), 0xFFFE);
    EXPECT_EQ(At16(idx, 2004), 0xFFFE);  // block 0: end of the slot's chain
    EXPECT_EQ(At16(idx, 2006), 1);       // next block 1
    EXPECT_EQ(At16(idx, 2012), 0xFFFE);  // block 1: never reads as free
    EXPECT_EQ(At16(idx, 2014), 0xFFFE);  // last block
    EXPECT_EQ(At16(idx, 2020), 0);       // block 2 free
    EXPECT_EQ(idx.find_first_not_of('\0', 2020), std::string::npos);

    std::string raw = ReadAll(Path("Raws00a00.dat"));
    // The file begins with a zero block, so block b lies at (b + 1) * 2048. One entry of two
    // blocks therefore makes three.
    ASSERT_EQ(raw.size(), 3u * 2048);
    EXPECT_GE(raw.find_first_not_of('\0', 0), 2048u + 16);  // zero block, 16 zero bytes
    double stored, date;
    std::memcpy(&stored, raw.data() + 2048 + 16, 8);
    std::memcpy(&date, raw.data() + 2048 + 24, 8);
    // Times are kept as days, with 25569 standing for 1 January 1970: 1700000000 / 86400 is about
    // 19675.926, which gives 45244.926.
    EXPECT_DOUBLE_EQ(stored, 1700000000.0 / 86400.0 + 25569.0);
    EXPECT_DOUBLE_EQ(date, 45000.5);
    // The key length is at offset 32, the data length at 36, the start of the data at 40 and the
    // key itself at 48. Data starts at 48 + 24 = 72, which leaves 1976 bytes for the first block
    // and 3000 - 1976 = 1024 for the second.
    EXPECT_EQ(At16(raw, 2048 + 32), 24);
    EXPECT_EQ(At16(raw, 2048 + 40), 48 + 24);
    // 3000 is 0x0BB8, so the low byte is 0xB8 = 184. Without the cast it would compare as a
    // negative number where char is signed.
    EXPECT_EQ(static_cast<uint8_t>(raw[2048 + 36]), 3000 & 0xFF);
    EXPECT_EQ(raw.substr(2048 + 48, 24), kKeyA);
    EXPECT_EQ(0, std::memcmp(raw.data() + 2048 + 72, data.data(), 1976));
    EXPECT_EQ(0, std::memcmp(raw.data() + 4096, data.data() + 1976, 1024));

    // Once closed, both files carry the read-only attribute, so code that edits them directly has
    // to clear it first.
    bool ro = false;
    std::error_code ec;
    ASSERT_TRUE(vfs::IsReadOnly(Path("Idxs00a00.dat"), &ro, ec));
    EXPECT_TRUE(ro);
    ASSERT_TRUE(vfs::IsReadOnly(Path("Raws00a00.dat"), &ro, ec));
    EXPECT_TRUE(ro);
}

TEST_F(Fixture, StoreAndReadAtBlockEdges) {
    const uint32_t k = sizeof kKeyA - 1;
    // Behind the 48-byte header and the 24-character key, 1976 data bytes fit in the first block.
    // The sizes below straddle this edge and the next one, 1976 + 2048 = 4024.
    const uint32_t first = 2000 - k;
    const uint32_t sizes[] = {0,    1,    first - 1, first,        first + 1,    2047,
                              2048, 2049, 4096,      first + 2048, first + 2049, 100000};
    for (uint32_t n : sizes) {
        SCOPED_TRACE(n);
        // A folder for each size keeps the block file down to one entry, so its length shows that
        // entry's block count directly.
        const std::string d = dir.Path("edge-" + std::to_string(n));
        std::error_code made;
        ASSERT_TRUE(vfs::CreateDirectories(d, made));
        auto c = MakeCache();
        ASSERT_EQ(c->SetFolder(d), kCacheOk);
        // For n = 0 the vector may hand out a null pointer, so this case also covers storing no
        // data from no buffer.
        std::vector<uint8_t> data = Pattern(n, static_cast<uint8_t>(n));
        ASSERT_EQ(c->Store(kKeyA, data.data(), n, 0), kCacheOk);
        std::vector<uint8_t> back;
        ASSERT_EQ(c->Read(kKeyA, &back), kCacheOk);
        EXPECT_EQ(back, data);
        uint64_t blocks = BlocksForEntry(k, n);
        // Worked through: 1976 bytes take 1 block, 1977 take 1 + 2048 / 2048 = 2, 4024 still take
        // 1 + 4095 / 2048 = 2, and 4025 take 1 + 4096 / 2048 = 3.
        EXPECT_EQ(blocks, n <= first ? 1u : 1u + (n - first + 2047) / 2048);
        EXPECT_EQ(FileSize(d + "/Raws00a00.dat"), (blocks + 1) * 2048);
        c->CloseAll();
        // A second cache has nothing in memory and must find the entry through the files. The
        // first one has to close them before that, because an open subfile is not shared.
        auto again = MakeCache();
        ASSERT_EQ(again->SetFolder(d), kCacheOk);
        ASSERT_EQ(again->Read(kKeyA, &back), kCacheOk);
        EXPECT_EQ(back, data);
    }
}

TEST_F(Fixture, ChainsWithDeleteAtHeadMiddleAndTail) {
    auto a = Pattern(10, 1), b = Pattern(5000, 2), c = Pattern(2100, 3);
    ASSERT_EQ(Store(kKeyA, a), kCacheOk);  // chain: C -> B -> A
    // B's 23-character key leaves 1977 data bytes in its first block, and the other 3023 need two
    // more. A gets block 0, B blocks 1 to 3 and C blocks 4 and 5.
    ASSERT_EQ(Store(kKeyB, b), kCacheOk);
    ASSERT_EQ(Store(kKeyC, c), kCacheOk);
    std::vector<uint8_t> out;

    // C's link has to be turned from B to A; if it were not, A would be lost along with B.
    ASSERT_EQ(cache->Delete(kKeyB), kCacheOk);  // middle
    EXPECT_EQ(cache->Read(kKeyB, &out), kCacheNotFound);
    ASSERT_EQ(cache->Read(kKeyA, &out), kCacheOk);
    EXPECT_EQ(out, a);
    ASSERT_EQ(cache->Read(kKeyC, &out), kCacheOk);
    EXPECT_EQ(out, c);
    EXPECT_EQ(cache->Delete(kKeyB), kCacheNotFound);

    // B's three blocks are free again: a new three-block entry takes them back.
    ASSERT_EQ(Store(kKeyB, b), kCacheOk);
    // The zero block and 3 + 2 + 1 entry blocks make 7 * 2048 = 14336 bytes, the length from
    // before the delete, so nothing was appended.
    EXPECT_EQ(FileSize(Path("Raws00a00.dat")), (1 + 3 + 2 + 1) * 2048u);

    // Storing B again put it in front, so the chain is now B -> C -> A and this delete has to move
    // the slot head to C.
    ASSERT_EQ(cache->Delete(kKeyB), kCacheOk);  // head
    ASSERT_EQ(cache->Read(kKeyA, &out), kCacheOk);
    EXPECT_EQ(out, a);
    ASSERT_EQ(cache->Read(kKeyC, &out), kCacheOk);
    EXPECT_EQ(out, c);

    // C -> A is left, so C must become the end of the chain. Deleting C afterwards empties the
    // slot, which the index then shows as 0xFFFE.
    ASSERT_EQ(cache->Delete(kKeyA), kCacheOk);  // tail
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
    ASSERT_EQ(cache->Read(kKeyC, &out), kCacheOk);
    EXPECT_EQ(out, c);
    ASSERT_EQ(cache->Delete(kKeyC), kCacheOk);

    cache->CloseAll();
    std::string idx = ReadAll(Path("Idxs00a00.dat"));
    EXPECT_EQ(At16(idx, 2), 0xFFFE);
    EXPECT_EQ(idx.find_first_not_of('\0', 2004), std::string::npos);  // every block free
}

TEST_F(Fixture, ReopenKeepsEntriesAndDates) {
    ASSERT_EQ(Store(kKeyA, Pattern(700, 9), 44000.25), kCacheOk);
    // The digits of this key add up to 32, and 32 % 11 = 10, so the entry lies in group 10 and the
    // reopened cache has to deal with two groups.
    ASSERT_EQ(Store("http://map.invalid/x?m=53394611", Pattern(9000, 4)), kCacheOk);
    cache.reset();
    cache = MakeCache();
    std::vector<uint8_t> out;
    // A new cache has no folder yet, which is reported as not open and not as a missing entry.
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotOpen);
    ASSERT_EQ(cache->SetFolder(dir.root()), kCacheOk);
    CacheEntryDates dates;
    ASSERT_EQ(cache->Lookup(kKeyA, &dates), kCacheOk);
    EXPECT_DOUBLE_EQ(dates.map_data_date, 44000.25);
    EXPECT_DOUBLE_EQ(dates.stored_time, 1700000000.0 / 86400.0 + 25569.0);
    ASSERT_EQ(cache->Read("http://map.invalid/x?m=53394611", &out), kCacheOk);
    EXPECT_EQ(out, Pattern(9000, 4));
    EXPECT_EQ(cache->Lookup("http://map.invalid/absent", &dates), kCacheNotFound);
}

TEST_F(Fixture, ClosedLockedAndSwitchedOff) {
    std::vector<uint8_t> out;
    // A lock turns away reads and deletes as well as stores. Switching storing off stops Store
    // alone: Read still searches, and finds nothing because both stores before it were refused.
    cache->SetLocked(true);
    EXPECT_EQ(Store(kKeyA, Pattern(5, 1)), kCacheNotOpen);
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotOpen);
    EXPECT_EQ(cache->Delete(kKeyA), kCacheNotOpen);
    EXPECT_EQ(cache->DeleteAll(), kCacheNotOpen);
    cache->SetLocked(false);
    cache->SetStoringEnabled(false);
    EXPECT_EQ(Store(kKeyA, Pattern(5, 1)), kCacheStoringOff);
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
    cache->SetStoringEnabled(true);
    EXPECT_EQ(Store(kKeyA, Pattern(5, 1)), kCacheOk);
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheOk);
    // After its 48-byte header a first block has 2000 bytes left, one too few for this key.
    EXPECT_EQ(Store(std::string(2001, 'k'), Pattern(5, 1)), kCacheNoRoom);
}

TEST_F(Fixture, SubfilesAreNotShared) {
    ASSERT_EQ(Store(kKeyA, Pattern(5, 1)), kCacheOk);
    auto other = MakeCache();
    ASSERT_EQ(other->SetFolder(dir.root()), kCacheOk);
    // The first cache still holds the subfile open after its Store. Meanwhile the second one gets
    // a file error when storing, but a plain miss when reading, so a reader cannot tell a busy
    // subfile from an absent entry.
    EXPECT_EQ(other->Store(kKeyB, nullptr, 0, 0), kCacheFileError);
    std::vector<uint8_t> out;
    EXPECT_EQ(other->Read(kKeyA, &out), kCacheNotFound);
    cache->CloseAll();
    EXPECT_EQ(other->Read(kKeyA, &out), kCacheOk);
    EXPECT_EQ(other->Store(kKeyB, nullptr, 0, 0), kCacheOk);
}

TEST_F(Fixture, SizesAndDeleteAll) {
    ASSERT_EQ(Store(kKeyA, Pattern(3000, 1)), kCacheOk);                 // group 0, 2 blocks
    ASSERT_EQ(Store("http://map.invalid/1", Pattern(10, 1)), kCacheOk);  // group 1, 1 block
    uint64_t total = 0;
    ASSERT_TRUE(cache->TotalSize(&total));
    // Each group has its own index file, and its block file includes the zero block: 1036536 +
    // 6144 + 4096 = 1046776 bytes, just under 1 MiB.
    EXPECT_EQ(total, 2 * 518268u + 3 * 2048 + 2 * 2048);
    uint32_t mb = 7;
    ASSERT_EQ(cache->UsedSizeMB(&mb), kCacheOk);
    EXPECT_EQ(mb, 1u);  // 1.0 MiB rounds to 1
    ASSERT_EQ(cache->DeleteAll(), kCacheOk);
    EXPECT_FALSE(vfs::Exists(Path("Idxs00a00.dat")));
    EXPECT_FALSE(vfs::Exists(Path("Raws01a00.dat")));
    ASSERT_TRUE(cache->TotalSize(&total));
    EXPECT_EQ(total, 0u);
    std::vector<uint8_t> out;
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
    EXPECT_EQ(Store(kKeyA, Pattern(1, 1)), kCacheOk);
    // Size queries still answer while the cache is locked. The one entry stored since DeleteAll
    // accounts for 518268 + 2 * 2048 = 522364 bytes, less than half a MiB, which rounds to 0.
    cache->SetLocked(true);
    ASSERT_EQ(cache->UsedSizeMB(&mb), kCacheOk);
    EXPECT_EQ(mb, 0u);
}

TEST_F(Fixture, SetFolderRefusesTenMiBOrLess) {
    free_bytes = 10 * kMiB;
    // The folder was already open from SetUp. A refused SetFolder does not fall back to it but
    // leaves the cache closed. The limit is exact: one byte more than 10 MiB is accepted.
    EXPECT_EQ(cache->SetFolder(dir.root()), kCacheNoSpace);
    EXPECT_FALSE(cache->IsOpen());
    EXPECT_EQ(Store(kKeyA, Pattern(1, 1)), kCacheNotOpen);
    free_bytes = 10 * kMiB + 1;
    EXPECT_EQ(cache->SetFolder(dir.root()), kCacheOk);
}

TEST_F(Fixture, BeforeOverflowOncePerMiB) {
    free_bytes = 55 * kMiB;
    auto d = Pattern(1, 1);
    // The first store checks the free space and the next 99 do not. This one warns and sets the
    // level to 54 MiB, and there is no further warning until a check finds less than that.
    EXPECT_EQ(Store(kKeyA, d), kCacheBeforeOverflow);
    EXPECT_EQ(cache->warning_level(), 54 * kMiB);
    for (int i = 1; i < 100; ++i) ASSERT_EQ(Store(kKeyA, d), kCacheOk) << i;
    EXPECT_EQ(Store(kKeyA, d), kCacheOk);  // 101st store checks: no new MiB lost
    // The drop goes unnoticed for 99 stores, and the store after them is the next to check. One
    // byte below the level is enough for a new warning.
    free_bytes = 54 * kMiB - 1;
    for (int i = 0; i < 99; ++i) ASSERT_EQ(Store(kKeyA, d), kCacheOk) << i;
    EXPECT_EQ(Store(kKeyA, d), kCacheBeforeOverflow);
    // SetFolder clears the level.
    ASSERT_EQ(cache->SetFolder(dir.root()), kCacheOk);
    EXPECT_EQ(cache->warning_level(), 0u);
}

TEST_F(Fixture, LastChanceAtEveryCheck) {
    free_bytes = 50 * kMiB + kMiB / 2;
    auto d = Pattern(1, 1);
    for (int round = 0; round < 3; ++round) {
        // Unlike the earlier warning, this one has no level that silences it: stores 1, 101 and
        // 201 check, and each reports again although the free space has not changed.
        EXPECT_EQ(Store(kKeyA, d), kCacheLastChance);
        for (int i = 1; i < 100; ++i) ASSERT_EQ(Store(kKeyA, d), kCacheOk);
    }
}

TEST_F(Fixture, BelowFiftyMiBReportsOnceThenDrops) {
    free_bytes = 49 * kMiB;
    std::vector<uint8_t> out;
    EXPECT_EQ(Store(kKeyA, Pattern(1, 1)), kCacheNoSpace);
    EXPECT_EQ(Store(kKeyA, Pattern(1, 1)), kCacheOk);  // dropped quietly
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
    // While entries are being dropped the cache does not wait for the hundredth store, so regained
    // space takes effect at once.
    free_bytes = 61 * kMiB;  // the next store checks again
    EXPECT_EQ(Store(kKeyA, Pattern(1, 1)), kCacheOk);
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheOk);
    free_bytes = 49 * kMiB;
    // The store that found space again started a new count. These 99 are therefore accepted
    // unchecked with 49 MiB left, and the one after them reports the shortage.
    for (int i = 1; i < 100; ++i) ASSERT_EQ(Store(kKeyB, Pattern(1, 1)), kCacheOk);
    EXPECT_EQ(Store(kKeyC, Pattern(1, 1)), kCacheNoSpace);  // reported again once
}

// An index image in which every block but the first ones given is taken.
std::string FullIndex(uint32_t free_blocks) {
    std::string idx(518268, '\0');
    // The 1002 words are the mark and the 1001 slot heads, so the index passes as valid while no
    // slot leads to a block.
    for (int i = 0; i < 1002; ++i) Put16(idx, 2 * i, 0xFFFE);
    for (uint32_t b = free_blocks; b < 64533; ++b) {
        // With both links at 0xFFFE a record looks like a one-block entry at the end of a chain,
        // so the block counts as taken. Records below free_blocks stay zero, which means free.
        Put16(idx, 2004 + 8 * b, 0xFFFE);
        Put16(idx, 2004 + 8 * b + 2, 0xFFFE);
    }
    return idx;
}

TEST_F(Fixture, FullSubfileOverflowsIntoTheNext) {
    cache->CloseAll();
    WriteAll(Path("Idxs00a00.dat"), FullIndex(0));
    // The block file can stay at its zero block although the index shows 64533 taken blocks,
    // because no slot leads to one of them.
    WriteAll(Path("Raws00a00.dat"), std::string(2048, '\0'));
    auto d = Pattern(3000, 5);
    ASSERT_EQ(Store(kKeyA, d), kCacheOk);
    cache->CloseAll();
    EXPECT_EQ(FileSize(Path("Idxs00a01.dat")), 518268u);
    EXPECT_EQ(FileSize(Path("Raws00a01.dat")), 3u * 2048);
    // 0xFFFF in place of 0xFFFE says that the chain goes on in the next subfile. Without it a
    // search would stop at this empty slot and miss the entry.
    EXPECT_EQ(At16(ReadAll(Path("Idxs00a00.dat")), 2), 0xFFFF);
    std::vector<uint8_t> out;
    ASSERT_EQ(cache->Read(kKeyA, &out), kCacheOk);
    EXPECT_EQ(out, d);
    ASSERT_EQ(cache->Delete(kKeyA), kCacheOk);
    cache->CloseAll();
    // Once nothing is left in the next subfile's slot, the mark has to go back to 0xFFFE, so that
    // later searches end here.
    EXPECT_EQ(At16(ReadAll(Path("Idxs00a00.dat")), 2), 0xFFFE);
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
}

TEST_F(Fixture, ChainEndInFullSubfileLeadsOn) {
    cache->CloseAll();
    WriteAll(Path("Idxs00a00.dat"), FullIndex(1));  // block 0 still free
    WriteAll(Path("Raws00a00.dat"), std::string(2048, '\0'));
    ASSERT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheOk);  // subfile 0, block 0
    ASSERT_EQ(Store(kKeyB, Pattern(10, 2)), kCacheOk);  // subfile 1
    ASSERT_EQ(Store(kKeyC, Pattern(10, 3)), kCacheOk);  // subfile 1, front of its chain
    cache->CloseAll();
    std::string idx0 = ReadAll(Path("Idxs00a00.dat"));
    // The slot head still points at A in block 0; the way to the next subfile hangs on the last
    // entry of the chain, not on the slot.
    EXPECT_EQ(At16(idx0, 2), 0);
    EXPECT_EQ(At16(idx0, 2004), 0xFFFF);  // A's chain end leads on
    std::vector<uint8_t> out;
    for (const char* k : {kKeyA, kKeyB, kKeyC}) ASSERT_EQ(cache->Read(k, &out), kCacheOk) << k;
    // Deleting C leaves B in subfile 1, so A's link must still lead on. It may change back only
    // when B goes too.
    ASSERT_EQ(cache->Delete(kKeyC), kCacheOk);
    ASSERT_EQ(cache->Read(kKeyB, &out), kCacheOk);
    ASSERT_EQ(cache->Delete(kKeyB), kCacheOk);  // subfile 1's slot empties
    cache->CloseAll();
    EXPECT_EQ(At16(ReadAll(Path("Idxs00a00.dat")), 2004), 0xFFFE);
    ASSERT_EQ(cache->Read(kKeyA, &out), kCacheOk);
    EXPECT_EQ(out, Pattern(10, 1));
}

TEST_F(Fixture, DamagedIndexFileIsRefused) {
    ASSERT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheOk);
    cache->CloseAll();
    std::string idx = ReadAll(Path("Idxs00a00.dat"));
    // The mark is stored low byte first, so clearing byte 0 turns 0xFFFE into 0xFF00.
    idx[0] = 0;
    WriteAll(Path("Idxs00a00.dat"), idx);
    std::vector<uint8_t> out;
    // Reading treats a refused subfile as a miss, while storing reports the file error and does
    // not build a new index over it.
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
    EXPECT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheFileError);
    // Wrong size: refused as well, and left as it is.
    WriteAll(Path("Idxs00a00.dat"), std::string(1000, '\xFE'));
    EXPECT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheFileError);
    EXPECT_EQ(FileSize(Path("Idxs00a00.dat")), 1000u);
    // Other groups are unaffected.
    EXPECT_EQ(Store("http://map.invalid/5", Pattern(10, 1)), kCacheOk);
}

TEST_F(Fixture, DamagedEntryIsDroppedAndReadsAsMissing) {
    auto a = Pattern(10, 1), b = Pattern(5000, 2);
    ASSERT_EQ(Store(kKeyA, a), kCacheOk);  // block 0
    ASSERT_EQ(Store(kKeyB, b), kCacheOk);  // blocks 1..3, head of the chain
    cache->CloseAll();
    std::string idx = ReadAll(Path("Idxs00a00.dat"));
    // 0xF000 is block 61440, while the block file holds just blocks 0 to 3.
    Put16(idx, 2004 + 8 * 1 + 2, 0xF000);  // B's next-block link out of range
    WriteAll(Path("Idxs00a00.dat"), idx);
    std::vector<uint8_t> out;
    EXPECT_EQ(cache->Read(kKeyB, &out), kCacheNotFound);
    // A failed read must not hand back the part of the data that lay in B's intact first block.
    EXPECT_TRUE(out.empty());
    CacheEntryDates dates;
    EXPECT_EQ(cache->Lookup(kKeyB, &dates), kCacheNotFound);  // dropped
    ASSERT_EQ(cache->Read(kKeyA, &out), kCacheOk);
    EXPECT_EQ(out, a);
}

TEST_F(Fixture, DamagedLinksAndLengthsNeverLeadOutOfBounds) {
    auto b = Pattern(5000, 2);
    ASSERT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheOk);  // block 0
    ASSERT_EQ(Store(kKeyB, b), kCacheOk);               // blocks 1..3
    cache->CloseAll();

    // A continuation block linked back to the first: a loop.
    std::string idx = ReadAll(Path("Idxs00a00.dat"));
    // A failed read can drop the entry and so change the index. The sound copy is written back
    // before the next kind of damage, to keep the cases independent.
    std::string good_idx = idx;
    // B now runs 1 -> 2 -> 1 and does not reach block 3, so following the links without a limit
    // would not end.
    Put16(idx, 2004 + 8 * 2 + 2, 1);
    WriteAll(Path("Idxs00a00.dat"), idx);
    std::vector<uint8_t> out;
    EXPECT_EQ(cache->Read(kKeyB, &out), kCacheNotFound);
    cache->CloseAll();

    // A data length beyond the blocks and a block file cut short.
    WriteAll(Path("Idxs00a00.dat"), good_idx);
    std::string raw = ReadAll(Path("Raws00a00.dat"));
    std::string huge = raw;
    // B starts at block 1, which is file offset 2 * 2048, and its length occupies bytes 36 to 39.
    // With 0x7F on top, 5000 becomes 2130711432, a size that must be rejected against the blocks
    // really there.
    huge[2 * 2048 + 39] = '\x7F';  // B's data length, high byte
    WriteAll(Path("Raws00a00.dat"), huge);
    EXPECT_EQ(cache->Read(kKeyB, &out), kCacheNotFound);
    cache->CloseAll();
    WriteAll(Path("Idxs00a00.dat"), good_idx);
    // The cut keeps B's first block whole and 100 bytes of its second, so the header looks sound
    // and the loss shows only further on.
    WriteAll(Path("Raws00a00.dat"), raw.substr(0, 3 * 2048 + 100));
    EXPECT_EQ(cache->Read(kKeyB, &out), kCacheNotFound);
    cache->CloseAll();

    // Entry links that loop, and a slot head out of range.
    idx = good_idx;
    Put16(idx, 2004 + 8 * 0, 1);  // A -> B -> A ...
    WriteAll(Path("Idxs00a00.dat"), idx);
    // This key is not stored but has no digits, so it searches the same slot. With no match to
    // stop at, the search has to notice the loop itself.
    EXPECT_EQ(cache->Read("http://map.invalid/zeta", &out), kCacheNotFound);
    cache->CloseAll();
    idx = good_idx;
    Put16(idx, 2, 0xFF00);  // beyond the last block number
    WriteAll(Path("Idxs00a00.dat"), idx);
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
    ASSERT_EQ(Store(kKeyC, Pattern(10, 3)), kCacheOk);  // starts the slot afresh
    ASSERT_EQ(cache->Read(kKeyC, &out), kCacheOk);
    EXPECT_EQ(out, Pattern(10, 3));
}

// Seconds since 1970 of day `day` (a VARIANT date) plus a fraction of it.
int64_t At(int day, double fraction) {
    // The difference to 25569 gives days since 1970, so day 45000 starts at 19431 * 86400 =
    // 1678838400. The cast cuts off parts of a second.
    return static_cast<int64_t>((day - 25569) * 86400.0 + fraction * 86400.0);
}

struct Refuser : CCacheCallBack {
    // The refusal starts with question number refuse_at and holds from then on: with 4, three
    // questions are granted. The default is too large to be reached here.
    bool ContinueReduce() override { return ++asked < refuse_at; }
    int asked = 0;
    int refuse_at = 1 << 30;
};

// Ten keys: five in one slot's chain, five spread over groups.
std::string ReduceKey(int i) {
    if (i < 5) return std::string("http://map.invalid/chain-") + static_cast<char>('a' + i);
    // For i = 5 the number is 185, whose digits add up to 14, so the key falls in group 3. 6 and 8
    // give 222 and 296, which share group 6 but not a slot.
    return "http://map.invalid/u?m=" + std::to_string(i * 37);
}

TEST_F(Fixture, ReduceWithinOneDay) {
    for (int i = 0; i < 10; ++i) {
        // 3 and 10 have no common factor, so the ten entries get ten different times, from 0.05 to
        // 0.95 of the day.
        now = At(45000, 0.05 + 0.1 * ((i * 3) % 10));  // stored out of key order
        ASSERT_EQ(Store(ReduceKey(i), Pattern(3000, static_cast<uint8_t>(i))), kCacheOk);
    }
    uint32_t mb = 99;
    ASSERT_EQ(cache->Reduce(false, &mb), kCacheOk);  // threshold: day + 5 / 10
    uint64_t total = 0;
    ASSERT_TRUE(cache->TotalSize(&total));
    EXPECT_EQ(mb, (total + 524288) / kMiB);
    std::vector<uint8_t> out;
    for (int i = 0; i < 10; ++i) {
        // Half of ten entries is five, so the threshold is the middle of the day. Keys 0, 1, 4, 7
        // and 8 lie before it and go, which takes entries from inside the shared chain as well as
        // from other groups.
        bool older = 0.05 + 0.1 * ((i * 3) % 10) < 0.5;
        int r = cache->Read(ReduceKey(i), &out);
        EXPECT_EQ(r, older ? kCacheNotFound : kCacheOk) << i;
        if (r == kCacheOk) {
            EXPECT_EQ(out, Pattern(3000, static_cast<uint8_t>(i)));
        }
    }
}

TEST_F(Fixture, ReduceAcrossDays) {
    const double when[6][2] = {{45000, 0.3}, {45000, 0.9}, {45001, 0.1},
                               {45001, 0.2}, {45001, 0.3}, {45001, 0.4}};
    for (int i = 0; i < 6; ++i) {
        now = At(static_cast<int>(when[i][0]), when[i][1]);
        ASSERT_EQ(Store(ReduceKey(i * 2), Pattern(10, 1)), kCacheOk);
    }
    uint32_t mb = 0;
    // The fraction assumes that entries are spread evenly over the day. The threshold 45001.25
    // catches the ones at 0.1 and 0.2, so four of the six go although half is three.
    ASSERT_EQ(cache->Reduce(false, &mb),
              kCacheOk);  // half 3: day 45000 takes 2, then 45001 + 1 / 4
    std::vector<uint8_t> out;
    const int expect[6] = {kCacheNotFound, kCacheNotFound, kCacheNotFound,
                           kCacheNotFound, kCacheOk,       kCacheOk};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cache->Read(ReduceKey(i * 2), &out), expect[i]) << i;
}

TEST_F(Fixture, ReduceRefusedOrEmpty) {
    uint32_t mb = 0;
    EXPECT_EQ(cache->Reduce(false, &mb), kCacheNotFound);  // nothing stored
    for (int i = 0; i < 10; ++i) {
        now = At(45000, 0.05 + 0.09 * i);
        ASSERT_EQ(Store(ReduceKey(i), Pattern(10, 1)), kCacheOk);
    }
    std::vector<uint8_t> out;
    for (int refuse_at : {1, 2, 5}) {  // before counting, and while counting
        Refuser sink;
        sink.refuse_at = refuse_at;
        cache->SetCallBack(&sink);
        // A refusal is not an error: Reduce returns kCacheOk, and since it came before the
        // deleting phase, the ten entries are still there.
        EXPECT_EQ(cache->Reduce(false, &mb), kCacheOk);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(cache->Read(ReduceKey(i), &out), kCacheOk);
    }
    // The sinks lived inside the loop body, so the pointer has to be withdrawn before the cache is
    // asked to reduce again.
    cache->SetCallBack(nullptr);
    cache->SetLocked(true);
    EXPECT_EQ(cache->Reduce(false, &mb), kCacheNotOpen);
}

TEST_F(Fixture, CompactionLeavesEntriesReadableAndFilesExact) {
    for (int i = 0; i < 10; ++i) {
        now = At(45000, 0.05 + 0.1 * ((i * 3) % 10));
        ASSERT_EQ(Store(ReduceKey(i), Pattern(3000 + 2500 * (i % 3), 1)), kCacheOk);
    }
    uint32_t mb = 0;
    ASSERT_EQ(cache->Reduce(true, &mb), kCacheOk);
    uint64_t blocks[kGroupCount] = {};
    std::vector<uint8_t> out;
    for (int i = 0; i < 10; ++i) {
        bool older = 0.05 + 0.1 * ((i * 3) % 10) < 0.5;
        std::string key = ReduceKey(i);
        if (older) {
            EXPECT_EQ(cache->Read(key, &out), kCacheNotFound) << i;
            continue;
        }
        ASSERT_EQ(cache->Read(key, &out), kCacheOk) << i;
        EXPECT_EQ(out, Pattern(3000 + 2500 * (i % 3), 1));
        // Worked through for group 0: key 2 with 8000 bytes takes 4 blocks and key 3 with 3000
        // takes 2, so its file must be (6 + 1) * 2048 = 14336 bytes long.
        blocks[ComputeKeyAddress(key).group] += BlocksForEntry(key.size(), out.size());
    }
    cache->CloseAll();
    for (int n = 0; n < kGroupCount; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Raws%02da00.dat", n);
        SCOPED_TRACE(name);
        if (blocks[n] == 0) {
            // Group 5 is such a case: it held just key 7, which was deleted, and compaction
            // removes the file instead of leaving a lone zero block.
            EXPECT_FALSE(vfs::Exists(Path(name)));
        } else {
            EXPECT_EQ(FileSize(Path(name)), (blocks[n] + 1) * 2048);
        }
    }
}

TEST_F(Fixture, CompactionMovesEntriesDownAndDropsEmptySubfiles) {
    cache->CloseAll();
    WriteAll(Path("Idxs00a00.dat"), FullIndex(1));  // block 0 free, the rest unreachable
    WriteAll(Path("Raws00a00.dat"), std::string(2048, '\0'));
    now = At(45000, 0.1);
    ASSERT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheOk);  // subfile 0
    now = At(45000, 0.5);
    ASSERT_EQ(Store(kKeyB, Pattern(5000, 2)), kCacheOk);  // subfile 1
    now = At(45000, 0.6);
    ASSERT_EQ(Store(kKeyC, Pattern(2100, 3)), kCacheOk);  // subfile 1
    uint32_t mb = 0;
    // Taken blocks that no slot reaches are not carried over by compaction, which is what makes
    // room in subfile 0 for B and C.
    ASSERT_EQ(cache->Reduce(true, &mb), kCacheOk);  // deletes A (before day + 1/3)
    std::vector<uint8_t> out;
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheNotFound);
    ASSERT_EQ(cache->Read(kKeyB, &out), kCacheOk);
    EXPECT_EQ(out, Pattern(5000, 2));
    ASSERT_EQ(cache->Read(kKeyC, &out), kCacheOk);
    EXPECT_EQ(out, Pattern(2100, 3));
    cache->CloseAll();
    EXPECT_FALSE(vfs::Exists(Path("Idxs00a01.dat")));
    EXPECT_FALSE(vfs::Exists(Path("Raws00a01.dat")));
    // B takes 3 blocks and C 2, so the file has 6 * 2048 bytes and the index must be zero from
    // 2004 + 8 * 5 = 2044 on.
    uint64_t used = BlocksForEntry(sizeof kKeyB - 1, 5000) + BlocksForEntry(sizeof kKeyC - 1, 2100);
    EXPECT_EQ(FileSize(Path("Raws00a00.dat")), (used + 1) * 2048);
    std::string idx = ReadAll(Path("Idxs00a00.dat"));
    ASSERT_EQ(idx.size(), 518268u);
    EXPECT_EQ(idx.find_first_not_of('\0', 2004 + 8 * used), std::string::npos);
    // Compaction may put B and C in either order, so the test follows the links and just requires
    // them to stay within the five used blocks.
    uint16_t head = At16(idx, 2);
    ASSERT_LT(head, used);
    uint16_t second = At16(idx, 2004 + 8 * head);
    ASSERT_LT(second, used);
    EXPECT_EQ(At16(idx, 2004 + 8 * second), 0xFFFE);  // the chain ends in subfile 0 again
}

TEST_F(Fixture, CompactionRefusedLeavesFilesAsTheyAre) {
    for (int i = 0; i < 4; ++i) {
        now = At(45000, 0.15 + 0.2 * i);
        ASSERT_EQ(Store(ReduceKey(i), Pattern(3000, 1)), kCacheOk);  // one chain in group 0
    }
    // Questions: the start, slot 0 while counting, the one subfile while deleting, then the
    // first one of the compaction, which is refused.
    Refuser sink;
    // The number depends on the exact sequence of questions. If Reduce asks more or fewer times,
    // the refusal falls in another phase, which the check of sink.asked reveals.
    sink.refuse_at = 4;
    cache->SetCallBack(&sink);
    uint32_t mb = 0;
    ASSERT_EQ(cache->Reduce(true, &mb), kCacheOk);  // threshold day + 2 / 4: two deleted
    EXPECT_EQ(sink.asked, 4);
    EXPECT_EQ(FileSize(Path("Raws00a00.dat")), (4 * 2 + 1) * 2048u);  // not compacted
    std::vector<uint8_t> out;
    EXPECT_EQ(cache->Read(ReduceKey(0), &out), kCacheNotFound);
    EXPECT_EQ(cache->Read(ReduceKey(1), &out), kCacheNotFound);
    cache->SetCallBack(nullptr);
    // The two survivors lie at 0.55 and 0.75, both after the middle of the day. This run therefore
    // deletes nothing and shows that compaction also clears space left by an earlier run.
    ASSERT_EQ(cache->Reduce(true, &mb), kCacheOk);  // threshold day + 1 / 2: none deleted
    EXPECT_EQ(FileSize(Path("Raws00a00.dat")), (2 * 2 + 1) * 2048u);
    for (int i : {2, 3}) {
        ASSERT_EQ(cache->Read(ReduceKey(i), &out), kCacheOk) << i;
        EXPECT_EQ(out, Pattern(3000, 1));
    }
}

TEST_F(Fixture, CheckCacheDataFindsBothLayouts) {
    FreeSpaceFunction space = [this](const std::string&, uint64_t* out) {
        *out = free_bytes;
        return true;
    };
    CacheDataCheck c;
    ASSERT_EQ(CheckCacheData(dir.root(), space, &c), kCacheOk);
    EXPECT_EQ(c.flags, 0u);

    std::string good(518268, '\0');
    Put16(good, 0, 0xFFFE);
    WriteAll(Path("Idxs00000.dat"), good);
    WriteAll(Path("Raws00000.dat"), std::string(3 * 2048, '\0'));
    ASSERT_EQ(CheckCacheData(dir.root(), space, &c), kCacheOk);
    EXPECT_EQ(c.flags, 0u);  // without "CacheProp.dat" it is not the previous layout
    WriteAll(Path("CacheProp.dat"), std::string(32, '\0'));
    ASSERT_EQ(CheckCacheData(dir.root(), space, &c), kCacheOk);
    EXPECT_EQ(c.flags, kOldLayoutPresent);
    EXPECT_EQ(c.old_index_size, 518268u);
    // The block size of the old layout includes the 32 bytes of "CacheProp.dat".
    EXPECT_EQ(c.old_block_size, 3 * 2048u + 32);

    WriteAll(Path("Idxs03000.dat"), std::string(518268, '\0'));  // no mark
    ASSERT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheOk);
    cache->CloseAll();
    ASSERT_EQ(CheckCacheData(dir.root(), space, &c), kCacheOk);
    EXPECT_EQ(c.flags, kOldLayoutPresent | kOldLayoutDamaged | kNewLayoutPresent);
    // An index without the mark is flagged as damaged but still counted in the size.
    EXPECT_EQ(c.old_index_size, 2 * 518268u);

    WriteAll(Path("Idxs00a00.dat"), std::string(518268, 'x'));
    // This is 1042680 bytes, exactly the 32 bytes of "CacheProp.dat" short of the total.
    free_bytes = 2 * 518268 + 3 * 2048;  // less than the old cache's total
    ASSERT_EQ(CheckCacheData(dir.root(), space, &c), kCacheOk);
    EXPECT_EQ(c.flags, kOldLayoutPresent | kOldLayoutDamaged | kNewLayoutPresent |
                           kNewLayoutDamaged | kOldLayoutNoSpace);
    EXPECT_EQ(c.old_block_size, 0u);
    // 10 MiB is far more than the old cache's 1042712 bytes, so here the flag does not come from
    // comparing sizes.
    free_bytes = 10 * kMiB;  // the old layout cannot even be opened
    ASSERT_EQ(CheckCacheData(dir.root(), space, &c), kCacheOk);
    EXPECT_TRUE(c.flags & kOldLayoutNoSpace);

    // A mark that cannot be read at all ends the check with an error, unlike a wrong mark, which
    // just sets a flag. Restoring the other index leaves this file as the one bad index of the
    // current layout.
    WriteAll(Path("Idxs05a00.dat"), std::string(1, '\xFE'));  // first two bytes unreadable
    WriteAll(Path("Idxs00a00.dat"), good);
    EXPECT_EQ(CheckCacheData(dir.root(), space, &c), kCacheNoRoom);
}

TEST_F(Fixture, OldLayoutSizeAndDeleteAll) {
    WriteAll(Path("CacheProp.dat"), std::string(32, '\0'));
    ASSERT_EQ(Store(kKeyA, Pattern(10, 1)), kCacheOk);  // current layout, left alone
    cache->CloseAll();
    CCache old;
    old.SetFreeSpaceFunction([](const std::string&, uint64_t* out) {
        *out = 1000 * kMiB;
        return true;
    });
    ASSERT_EQ(old.SetFolder(dir.root()), kCacheOk);
    std::vector<uint8_t> data = Pattern(3000, 2);
    ASSERT_EQ(old.Store("http://map.invalid/old", data.data(), 3000, 0), kCacheOk);
    old.CloseAll();
    EXPECT_EQ(FileSize(Path("Idxs00000.dat")), 518268u);
    uint64_t total = 0;
    ASSERT_TRUE(old.TotalSize(&total));
    // Both layouts lie in the same folder, yet the old cache counts just its own files: 518268 +
    // 6144 + 32 = 524444 bytes, without the index and blocks stored above.
    EXPECT_EQ(total, 518268u + 3 * 2048 + 32);
    ASSERT_EQ(old.DeleteAll(), kCacheOk);
    EXPECT_FALSE(vfs::Exists(Path("CacheProp.dat")));
    EXPECT_FALSE(vfs::Exists(Path("Idxs00000.dat")));
    EXPECT_FALSE(vfs::Exists(Path("Raws00000.dat")));
    std::vector<uint8_t> out;
    // Deleting the old layout must spare the current one's files, whose names differ only in the
    // subfile part.
    EXPECT_EQ(cache->Read(kKeyA, &out), kCacheOk);
}

}  // namespace
}  // namespace vlnmap

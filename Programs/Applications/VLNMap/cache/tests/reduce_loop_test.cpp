// The reduction over a damaged chain that loops through several entries: each entry counts
// once, so the older half is found as in a sound cache and the walk ends at once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/cache/MapCache.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace vlnmap {
namespace {

TEST(ReduceDamage, ChainLoopCountsEachEntryOnce) {
    vln::testing::ScratchUserEnv env("vlnmap-reduce");
    ASSERT_TRUE(env.ok());
    const std::string dir = env.root();
    int64_t now = 0;
    auto open = [&](CCacheNew* c) {
        c->SetFreeSpaceFunction([](const std::string&, uint64_t* out) {
            *out = uint64_t{1} << 40;
            return true;
        });
        c->SetClock([&] { return now; });
        return c->SetFolder(dir);
    };
    // Keys without digits share group 0, slot 0; stored in this order, the chain runs
    // D -> C -> B -> A over blocks 3, 2, 1, 0.
    const int64_t day = 86400, base = 20000 * day;
    struct Entry {
        const char* key;
        int64_t stored;
    } entries[] = {{"http://map.invalid/a", base + day * 9 / 10},
                   {"http://map.invalid/b", base + day * 9 / 10},
                   {"http://map.invalid/c", base + 2 * day + day / 2},
                   {"http://map.invalid/d", base + 3 * day + day / 2}};
    {
        CCacheNew c;
        ASSERT_EQ(open(&c), kCacheOk);
        const uint8_t data[4] = {1, 2, 3, 4};
        for (const auto& e : entries) {
            now = e.stored;
            ASSERT_EQ(c.Store(e.key, data, sizeof data, 0), kCacheOk);
        }
    }
    // Damage: A leads back to C instead of ending the chain.
    const std::string index = dir + "/Idxs00a00.dat";
    std::error_code ec;
    vfs::SetReadOnly(index, false, ec);
    {
        std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(kRecordsOffset + 8 * 0);
        const char next[2] = {2, 0};
        f.write(next, 2);
        ASSERT_TRUE(f.good());
    }
    CCacheNew c;
    ASSERT_EQ(open(&c), kCacheOk);
    uint32_t mb = 0;
    ASSERT_EQ(c.Reduce(false, &mb), kCacheOk);
    std::vector<uint8_t> out;
    EXPECT_EQ(c.Read("http://map.invalid/a", &out), kCacheNotFound);
    EXPECT_EQ(c.Read("http://map.invalid/b", &out), kCacheNotFound);
    EXPECT_EQ(c.Read("http://map.invalid/c", &out), kCacheOk);
    EXPECT_EQ(c.Read("http://map.invalid/d", &out), kCacheOk);
    c.CloseAll();
}

}  // namespace
}  // namespace vlnmap

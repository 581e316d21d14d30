// The fuzz targets as a whole: each target's replay test (vln_add_fuzzer) runs its seeds and
// fixtures; here every target must have seeds of its own, and every folder of fixtures must
// belong to a target, so that no crash input lies where no replay reads it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/fuzz/FuzzEntries.h"
#include "platform/fs/fs.h"

namespace vlnmap::fuzz {
namespace {

class Seeded : public ::testing::TestWithParam<Target> {};

TEST_P(Seeded, EveryTargetHasSeeds) {
    const Target& t = GetParam();
    const auto seeds = Seeds(t.name);
    EXPECT_FALSE(seeds.empty()) << "every target has seeds";
}

INSTANTIATE_TEST_SUITE_P(Targets, Seeded, ::testing::ValuesIn(Targets()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FuzzFixtures, EveryFolderBelongsToATarget) {
    std::set<std::string> names;
    for (const Target& t : Targets()) names.insert(t.name);
    const std::string dir = std::string(VLN_TEST_SOURCE_DIR) + "/fixtures";
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    ASSERT_TRUE(vfs::ListFolder(dir, &entries, ec)) << ec.message();
    for (const auto& e : entries) {
        EXPECT_EQ(e.info.type, vfs::EntryType::kDirectory) << e.name;
        EXPECT_TRUE(names.count(e.name)) << e.name << " is no target's fixture folder";
    }
}

}  // namespace
}  // namespace vlnmap::fuzz

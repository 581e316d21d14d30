// Runs the seeds and every crash fixture of the fuzz targets through their entries, so a
// parser fault found by fuzzing stays fixed in the ordinary (sanitized) build.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/fuzz/FuzzEntries.h"
#include "platform/fs/fs.h"

namespace vlnmap::fuzz {
namespace {

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, SeedsAndFixtures) {
    const Target& t = GetParam();
    const auto seeds = Seeds(t.name);
    EXPECT_FALSE(seeds.empty()) << "every target has seeds";
    for (const auto& s : seeds) t.entry(s.data(), s.size());
    // Also each seed cut at a few points, as a truncated answer arrives.
    for (const auto& s : seeds)
        for (size_t cut : {size_t{0}, size_t{1}, s.size() / 2, s.size() - 1})
            if (cut < s.size()) t.entry(s.data(), cut);

    const std::string dir = std::string(VLN_TEST_SOURCE_DIR) + "/fixtures/" + t.name;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::Exists(dir)) return;
    ASSERT_TRUE(vfs::ListFolder(dir, &entries, ec));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& e : entries) {
        if (e.info.type != vfs::EntryType::kFile) continue;
        std::string bytes;
        ASSERT_TRUE(vfs::ReadFile(dir + "/" + e.name, &bytes, ec)) << e.name;
        SCOPED_TRACE(e.name);
        t.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(Targets()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vlnmap::fuzz

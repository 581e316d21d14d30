// Runs the fuzz seeds and every crash fixture (fixtures/<target>/) through the fuzz entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Programs/Applications/VLNWindow/fuzz/FuzzEntries.h"

namespace {

int Feed(const std::string& target, const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // A target other than "bmp" goes to the icon entry.
    return target == "bmp" ? vlnwindow::fuzz::Bmp(data, bytes.size()) : vlnwindow::fuzz::Icon(data, bytes.size());
}

TEST(WinFuzzReplay, SeedsParse) {
    // The entries answer 0 or abort, so a broken rule ends the whole test run instead of failing
    // one expectation.
    for (const auto& seed : vlnwindow::fuzz::Seeds()) EXPECT_EQ(Feed(seed.target, seed.bytes), 0) << seed.name;
}

TEST(WinFuzzReplay, FixturesStayHarmless) {
    namespace fs = std::filesystem;
    for (const char* target : {"bmp", "icon"}) {
        const fs::path dir = fs::path(VLN_TEST_SOURCE_DIR) / "../fixtures" / target;
        std::error_code ec;
        // With the error code passed in, a missing fixture folder gives an empty range instead of
        // an exception, so a target without fixtures passes.
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            // Subfolders and dot files are not fixtures.
            if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            EXPECT_EQ(Feed(target, bytes.str()), 0) << entry.path();
        }
    }
}

// Every truncation of every seed is refused or read without harm.
TEST(WinFuzzReplay, TruncatedSeeds) {
    // Lengths run from 0, the empty input, to one byte short of the seed; the whole seed is the
    // business of SeedsParse.
    for (const auto& seed : vlnwindow::fuzz::Seeds())
        for (size_t n = 0; n < seed.bytes.size(); ++n) ASSERT_EQ(Feed(seed.target, seed.bytes.substr(0, n)), 0) << seed.name << " " << n;
}

}  // namespace

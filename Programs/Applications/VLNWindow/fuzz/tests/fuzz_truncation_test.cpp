// Every truncation of every fuzz seed goes through its entry: a parse of a cut file is refused
// or read without harm. (The seeds whole and the crash fixtures are replayed by the targets'
// own replay tests.)
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNWindow/fuzz/FuzzEntries.h"

namespace {

int Feed(const std::string& target, const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return target == "bmp" ? vlnwindow::fuzz::Bmp(data, bytes.size()) : vlnwindow::fuzz::Icon(data, bytes.size());
}

TEST(WinFuzzReplay, TruncatedSeeds) {
    for (const auto& seed : vlnwindow::fuzz::Seeds())
        for (size_t n = 0; n < seed.bytes.size(); ++n) ASSERT_EQ(Feed(seed.target, seed.bytes.substr(0, n)), 0) << seed.name << " " << n;
}

}  // namespace

// The answer fuzz entry over its seeds and over the crash inputs kept in fuzz/fixtures/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNCoopClient/fuzz/AnswerFuzz.h"

namespace {

void Feed(const std::string& bytes) {
    coopclient::fuzz::ReadAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(CoopAnswerFuzzReplay, SeedsAndFixturesRunClean) {
    for (const std::string& seed : coopclient::fuzz::AnswerSeeds()) {
        Feed(seed);
        // Besides the whole seed, prefixes in steps of seven bytes are fed, starting with the
        // empty one: a 20-byte seed gives cuts at 0, 7 and 14.
        for (size_t cut = 0; cut < seed.size(); cut += 7) Feed(seed.substr(0, cut));
    }
    const std::filesystem::path fixtures =
        std::filesystem::path(VLN_TEST_SOURCE_DIR) / "fuzz" / "fixtures";
    // With ec the iterator reports a folder it cannot open here instead of throwing, and the loop
    // then has no turns.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        Feed(std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

}  // namespace

// The request fuzz entry over its seeds and over the crash inputs kept in fuzz/fixtures/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNMain/coop/fuzz/CoopFuzz.h"

namespace {

// Nothing is returned or compared; an input fails the test by crashing or throwing inside
// FeedRequest.
void Feed(const std::string& bytes) {
    vlnmain::coop::fuzz::FeedRequest(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size());
}

TEST(CoopRequestFuzzReplay, SeedsAndFixturesRunClean) {
    for (const std::string& seed : vlnmain::coop::fuzz::RequestSeeds()) Feed(seed);
    const std::filesystem::path fixtures =
        std::filesystem::path(VLN_TEST_SOURCE_DIR) / "fuzz" / "fixtures";
    // With the error code overload, a fixtures folder that cannot be opened gives an empty range
    // instead of an exception, and only the seeds run.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures, ec)) {
        // Binary mode keeps the fixture's bytes exactly as stored.
        std::ifstream in(entry.path(), std::ios::binary);
        Feed(std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

}  // namespace

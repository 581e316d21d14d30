// The replay test of a fuzz target (vln_add_fuzzer): the target's own seeds and every file of
// its input folders (seed corpora, crash fixtures) go through the entry once each. An entry
// that crashes, leaks or trips a sanitizer on any of them fails the test; so does a target
// with nothing to replay.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: seeds the target makes in the process (our own encoders' output).
extern "C" __attribute__((weak)) void VlnFuzzSeeds(void (*emit)(const char* name,
                                                               const uint8_t* data, size_t size));

namespace {

int g_count = 0;

void Replay(const char* name, const uint8_t* data, size_t size) {
    SCOPED_TRACE(name);
    // Copied, so that a read past the end is seen by the sanitizer.
    std::vector<uint8_t> copy(data, data + size);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    ++g_count;
}

std::vector<std::string> Folders() {
    std::vector<std::string> out;
    const std::string all = VLN_FUZZ_INPUTS;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(FuzzReplay, SeedsAndFixturesRunClean) {
    g_count = 0;
    if (VlnFuzzSeeds) VlnFuzzSeeds(Replay);
    for (const std::string& folder : Folders()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
            Replay(entry.path().c_str(), bytes.data(), bytes.size());
        }
    }
    EXPECT_GT(g_count, 0) << VLN_FUZZ_NAME << " has no seeds and no fixtures to replay";
}

}  // namespace

// Linked into every libFuzzer program (vln_add_fuzzer with -DVLN_FUZZ=ON): when the
// environment names a folder in VLN_FUZZ_WRITE_SEEDS, the program writes the seeds its target
// makes (VlnFuzzSeeds, our own encoders' output) into that folder, one file each, and exits
// instead of fuzzing. scripts/fuzz starts every corpus that way.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" __attribute__((weak)) void VlnFuzzSeeds(void (*emit)(const char* name,
                                                               const uint8_t* data, size_t size));

namespace {

std::string g_folder;
int g_count = 0;

void WriteSeed(const char* name, const uint8_t* data, size_t size) {
    std::string base;
    for (const char* c = name; *c; ++c) {
        base += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') ? *c : '_';
    }
    const std::string path = g_folder + "/seed-" + base + "-" + std::to_string(g_count++);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("VLN_FUZZ_WRITE_SEEDS");
    if (!folder || !*folder) return 0;
    g_folder = folder;
    std::error_code ec;
    std::filesystem::create_directories(g_folder, ec);
    if (VlnFuzzSeeds) VlnFuzzSeeds(WriteSeed);
    std::printf("%d seeds written to %s\n", g_count, folder);
    std::exit(0);
}

// Fuzz target of the hive files: the bytes as the user's hive file (in a folder in memory where
// the system has one), then every key walked with its values read, as the program's readers
// do. Seeds: hives as the writer makes them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/scratch_folder.h"

namespace {

// Makes the scratch folder once per process and points the configuration folder at it before any
// hive is opened. It aborts on failure, so a run never goes on against the user's real settings.
const std::string& HiveFolder() {
    static const vln::testing::ScratchFolder scratch(
        "fuzz-hive", vln::testing::MemoryBackedBase());
    if (!scratch.ok()) std::abort();
    static const bool pointed = setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1) == 0;
    if (!pointed) std::abort();
    return scratch.path();
}

// Every call on a key loads and parses the file again, so the walk is bounded: levels 0 to 8 and
// at most 64 subkeys of each key.
void Walk(const reg::Key& key, int depth) {
    if (depth > 8) return;
    std::vector<reg::NamedValue> values;
    key.EnumValues(&values);
    for (const reg::NamedValue& v : values) {
        reg::Value value;
        key.QueryValue(v.name, &value);
    }
    std::vector<std::u16string> names;
    if (key.EnumSubKeys(&names) != reg::Status::kOk) return;
    for (size_t i = 0; i < names.size() && i < 64; ++i) {
        reg::Key sub;
        if (key.OpenSubKey(names[i], reg::Access::kRead, &sub) == reg::Status::kOk) {
            Walk(sub, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Has to be the folder where HiveFile looks for the user's hive.
    const std::string folder = HiveFolder() + "/Norvik Veloranet";
    static const bool made = [&] {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return !ec;
    }();
    if (!made) std::abort();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // OpenKey reads it.
    std::ofstream(folder + "/registry.ini", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    reg::Key root;
    if (reg::OpenKey(reg::Hive::kCurrentUser, u"", reg::Access::kRead, &root) == reg::Status::kOk) {
        Walk(root, 0);
    }
    reg::Key deep;
    // The result does not matter; the call exercises the lookup of a nested path in whatever was
    // parsed.
    reg::OpenKey(reg::Hive::kCurrentUser, u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Map",
                 reg::Access::kRead, &deep);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    // Among the forms covered are a number one above the 32-bit limit, text without a type prefix,
    // escaped brackets and a file that is no hive.
    const std::string seeds[] = {
        "[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Map]\nHost=sz:map.example.invalid\n"
        "Port=dword:8080\n@=sz:default\n",
        "[a]\n[a\\b]\nx=dword:4294967296\ny=plain\n%5Bz%5D=sz:%25\n",
        "[SOFTWARE]\n=sz:\n@@=dword:-1\n[\xe5\x9c\xb0\xe5\x9b\xb3]\nv=sz:\xe6\x9d\xb1\n",
        "not a hive",
    };
    // The bytes belong to the local array, so emit can rely on them only during the call.
    for (const std::string& seed : seeds) {
        emit("hive", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}

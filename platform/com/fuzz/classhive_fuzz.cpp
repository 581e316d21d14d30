// Fuzz target of the class hive files: the bytes as the user's class hive (the user's folders
// pointed into a folder in memory where the system has one), then the look-ups that creating
// an object makes. Seeds: hives as WriteClassRecords writes them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/classreg.h"
#include "platform/testing/scratch_folder.h"

namespace {

// The user hive's file, below the scratch folder.
const std::string& HiveFile() {
    // Both values are function-local statics, so the folder is made and the path worked out on the
    // first call and then reused for every input of the process.
    static const vln::testing::ScratchFolder scratch(
        "fuzz-classhive", vln::testing::MemoryBackedBase());
    static const std::string file = [] {
        if (!scratch.ok()) std::abort();
        // The variables have to be set before ClassHiveFile is asked below, since the path it
        // answers is kept for the whole run.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            setenv(name, scratch.path().c_str(), 1);
        }
        std::string path;
        if (!com::ClassHiveFile(com::ClassScope::kUser, &path)) std::abort();
        std::error_code ec;
        // An ofstream creates a file but not its folders, so without this step the inputs would
        // never reach the disk.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        return path;
    }();
    return file;
}

constexpr CLSID kClass = {0x4ABD4B0D, 0xD124, 0x4526, {0xB4, 0xE3, 0x9A, 0xFB, 0xD2, 0x47, 0x02, 0x34}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // look-ups read the file. Truncation drops what a longer previous input left behind.
    std::ofstream(HiveFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The first two names are those of the first seed record, so inputs close to the seed get past
    // FindProgId; "x" is in neither seed record.
    for (const char* progId : {"Nvk.Veloranet.MapObject.5", "Nvk.Veloranet.MapObject", "x"}) {
        CLSID clsid{};
        if (com::FindProgId(progId, &clsid)) {
            com::ClassRecord record;
            if (com::FindClassRecord(clsid, &record)) {
                std::string file, why;
                com::ResolveModuleFile(record.module, &file, &why);
            }
        }
    }
    // Asked by CLSID as well, so the class record is looked for even when no ProgID leads to it.
    com::ClassRecord record;
    com::FindClassRecord(kClass, &record);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const com::ClassRecord records[] = {
        {kClass, "Nvk.Veloranet.MapObject.5", "Nvk.Veloranet.MapObject", "VLNMap.so"},
        {{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, "Nvk.Veloranet.Other.1", "", "/abs/Other.so"},
    };
    std::error_code ec;
    // WriteClassRecords adds to an existing hive, so an old file is removed first.
    std::filesystem::remove(HiveFile(), ec);
    if (FAILED(com::WriteClassRecords(com::ClassScope::kUser, records))) return;
    std::ifstream in(HiveFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    emit("classhive", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Keeps the first half, for example 150 of 300 bytes, which can end in the middle of a line,
    // and adds a section with a malformed CLSID.
    const std::string broken = bytes.substr(0, bytes.size() / 2) + "\n[CLSID\\{zz}]\nModule=..\n";
    emit("classhive-broken", reinterpret_cast<const uint8_t*>(broken.data()), broken.size());
}

// Fuzz target of the small stores read from files: bookmark files of both forms and the
// settings document. The first byte picks the reader; the rest is the file, written to a folder
// in memory where the system has one. Seeds: files from our own writers and files of the
// older bookmark form.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/MapShortcut.h"
#include "core/Profile.h"
#include "platform/testing/scratch_folder.h"

namespace {

// The folder is made on the first call and then shared by the fuzz runs and the seed writer of
// this process.
const std::string& Folder() {
    static const vln::testing::ScratchFolder scratch(
        "fuzz-stores", vln::testing::MemoryBackedBase());
    // Without a folder no input would reach a reader, so the process stops instead of running on
    // to no effect.
    if (!scratch.ok()) std::abort();
    return scratch.path();
}

// Binary mode keeps the bytes as they were written; a file that does not open gives an empty
// string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no byte to pick a reader, and size - 1 below would wrap round.
    if (size == 0) return 0;
    const std::string path = Folder() + "/fuzz.dat";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a reader opens it. Truncating drops what a longer earlier input left behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    // The remainder gives each byte value a reader: 7, for example, picks case 1.
    switch (data[0] % 3) {
        case 0: {
            core::CMapShortcutRecord record;
            core::ReadMapShortcut(&record, path);
            // The record is not reset, so this reader starts from whatever the one before left in
            // it.
            core::ReadOldBookmark(&record, path);
            int32_t lon = 0, lat = 0, scale = 0;
            core::ReadMapShortcutPosition(path, &lon, &lat, &scale);
            break;
        }
        case 1: {
            com::Ptr<core::CProfile> profile = com::Make<core::CProfile>();
            if (profile && SUCCEEDED(profile->Load(path))) profile->Read(u"Map");
            break;
        }
        default: {
            // Here the older form's reader gets a fresh record, unlike in case 0.
            core::CMapShortcutRecord record;
            core::ReadOldBookmark(&record, path);
            break;
        }
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    auto send = [&](const char* name, char which, const std::string& file) {
        // The reader's number goes in front of the file, matching data[0] above. The string ends
        // with this call, so emit has to use or copy the bytes before it returns.
        const std::string seed = which + file;
        emit(name, reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    };
    core::CMapShortcutRecord record;
    record.Name = u"\u6771\u4eac\u99c5";
    record.Longitude = 128763765;
    record.Latitude = 32837475;
    record.Comment = std::u16string(1200, u'c');
    record.Url = u"http://example.invalid/";
    const std::string written = Folder() + "/seed.dat";
    // A record that could not be written gives no seed.
    if (core::WriteMapShortcut(record, written)) send("bookmark", 0, ReadAll(written));
    send("old-bookmark", 2,
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><MapShortcut><Longitude>128763765"
         "</Longitude><Latitude>32837475</Latitude><RealScale>25000</RealScale><Icon>flag.ico"
         "</Icon><Comment>\x83\x52\x83\x81\x83\x93\x83\x67</Comment></MapShortcut>");
    // An empty number, a negative one and no declaration.
    send("position", 0, "<MapShortcut><Longitude/><Latitude>-1</Latitude></MapShortcut>");
    send("settings", 1,
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<ObjectCollection>\r\n\t<Map>\r\n"
         "\t\t<Scale>3</Scale>\r\n\t\t<Palette>\x95\x57\x8f\x80</Palette>\r\n\t</Map>\r\n"
         "\t<PMng><FunctionList>Search,Route</FunctionList></PMng>\r\n</ObjectCollection>\r\n");
    send("settings-nested", 1, "<ObjectCollection><Map><A><B>1</B></A></Map><Map/></ObjectCollection>");
}

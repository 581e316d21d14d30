// Fuzz target of the transfer file reader. Seeds: transfer files our tests use, with the "llt"
// instruction, and broken ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"

// The status is ignored, as refusing the input is a normal outcome. The bytes are copied into a
// string because the reader takes its data by value and may rewrite the start.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlnbookmark::TransferBookmark out;
    vlnbookmark::ReadTransferData(std::string(reinterpret_cast<const char*>(data), size), &out);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string body =
        "<MapTransport><Name>Billtown</Name><Longitude>503000</Longitude>"
        "<Latitude>128000</Latitude><RealScale>6250</RealScale><Icon>Bookmark_Icon031.ico</Icon>"
        "<Comment>c</Comment></MapTransport>";
    // "bom" puts the instruction behind a byte order mark, and "cut" ends with elements still
    // open. "latitude" has no Longitude, so the reader answers -15 before it looks at the "N35".
    const std::pair<const char*, std::string> seeds[] = {
        {"llt", "<?llt version=\"1.0\" encoding=\"Shift_JIS\"?>\n" + body},
        {"xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body},
        {"bom", "\xEF\xBB\xBF<?llt version=\"1.0\"?>" + body},
        {"cut", body.substr(0, body.size() / 2)},
        {"latitude", "<MapTransport><Name>a</Name><Latitude>N35</Latitude></MapTransport>"},
    };
    for (const auto& [name, bytes] : seeds)
        emit(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

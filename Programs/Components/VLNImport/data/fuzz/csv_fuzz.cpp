// Fuzz target of the CSV bookmark import's reading: the bytes written to a file in memory, read
// record by record, split into fields and each field taken as every kind of CSV field. Nothing
// is written to a store. Seeds: small CSV files of the import's form, well-formed and broken.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "Programs/Components/VLNImport/data/CsvImport.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace {

const std::string& CsvFile() {
    static const vln::testing::ScratchFolder scratch("fuzz-csv",
                                                     vln::testing::MemoryBackedBase());
    if (!scratch.ok()) std::abort();
    static const std::string path = scratch.path() + "/fuzz.csv";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = CsvFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    vlnimport::CCsvReader reader;
    if (!reader.Open(path)) std::abort();
    vlnimport::CBookmarkData bookmarks;
    bookmarks.SetRoot("/store");
    std::string record;
    size_t records = 0;
    while (reader.ReadRecord(&record)) {
        if (record.size() > vlnimport::kMaxRecordBytes) __builtin_trap();
        // Each record has at least one byte or a line end in the file.
        if (++records > size) __builtin_trap();
        std::string_view rest = record;
        std::string field;
        for (int column = 0; column < 16 && !rest.empty(); ++column) {
            const size_t before = rest.size();
            vlnimport::NextField(&rest, &field);
            if (field.size() > vlnimport::kMaxFieldBytes || rest.size() >= before) __builtin_trap();
            for (int kind = 0; kind < vlnimport::kCsvFieldKinds; ++kind) {
                vlnimport::BookmarkRecord bookmark;
                bookmarks.SetPrecision(kind % 2 == 0);
                bookmarks.SetCsvField(field, static_cast<vlnimport::CsvFieldKind>(kind), &bookmark);
                if (bookmark.Name.size() >= vlnimport::kNameSize ||
                    bookmark.Comment.size() >= vlnimport::kCommentSize ||
                    bookmark.ScaleId < 0 || bookmark.ScaleId > 13) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string seeds[] = {
        text::ToCp932(u"名称,緯度,経度,縮尺,アイコン,コメント\r\n"
                      u"東京タワー,N35.39.29.1,E139.44.28.8,1/25,000,tower.ico,\"芝公園, 4\"\r\n"
                      u"駅,32862489,128785612,6250,a.ICO,\"say \\\"hi\\\"\"\r\n"),
        "\"open quote,\nstill open\\\"\n,\"\x83\x5C\",x\\\n\x81\n\x81",
        "n,N35.-1.0.0,E999999999999.0,1/5,000,../x.ico,\r\r\n,,,\n",
    };
    for (const std::string& seed : seeds) {
        emit("csv", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}

// Test support of the import tool's data tests: small file helpers over real files.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnimport::test_support {

inline std::string Sjis(std::u16string_view s) { return text::ToCp932(s); }

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entry names of a folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(folder, &entries, ec);
    std::vector<std::string> names;
    for (const vfs::DirEntry& e : entries) names.push_back(e.name);
    return names;
}

// Writes the bookmark file <folder>/<file>.dat with these fields, the others empty.
inline bool WriteBookmarkFile(const std::string& folder, const std::string& file,
                              const std::string& name, int32_t longitude, int32_t latitude,
                              int32_t scaleId, const std::string& comment = {}) {
    BookmarkRecord record;
    record.Name = name;
    record.Longitude = longitude;
    record.Latitude = latitude;
    record.ScaleId = scaleId;
    record.Comment = comment;
    const std::string path = folder + "/" + file + ".dat";
    CBookmarkData data;
    return data.WriteBookmark(record, &path);
}

// Reads the bookmark file <folder>/<file>.dat; the reader's code.
inline int ReadBookmarkFile(const std::string& folder, const std::string& file,
                            BookmarkRecord* record) {
    CBookmarkData data;
    data.SetRoot(folder);
    return data.ReadBookmark(file + ".dat", record);
}

}  // namespace vlnimport::test_support

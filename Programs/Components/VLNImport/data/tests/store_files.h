// Test support of the import tool's data tests: small file helpers over real files.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

}  // namespace vlnimport::test_support

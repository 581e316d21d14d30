// What the QUILLON tests share: CP932 texts of UTF-8 literals, and the names in a folder.
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnimport::quillontest {

inline std::string Sjis(const std::string& utf8) {
    return text::ToCp932(text::Utf8ToUtf16(utf8));
}

// The entries of folder, sorted by name (none when it cannot be listed).
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(folder, &entries, ec);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

}  // namespace vlnimport::quillontest

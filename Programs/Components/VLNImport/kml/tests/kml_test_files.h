// Test support of the KML engines' tests: whole files written and read back as bytes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/scratch_folder.h"

namespace vlnimport::kmltest {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes folder/name (replacing it) and answers its path.
inline std::string WriteFile(const vln::testing::ScratchFolder& folder, const std::string& name,
                             const std::string& bytes) {
    const std::string path = folder.Path(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

}  // namespace vlnimport::kmltest

// Single folders and canonical paths, beside the operations of fs.h.
//
// Paths are UTF-8; failures come back through the result and the std::error_code.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace vfs {

// Creates one folder with the given mode (less the umask); its parent must exist already
// (no_such_file_or_directory otherwise). An existing entry of that name, folder or not,
// answers file_exists.
bool CreateDirectory(const std::string& path, std::error_code& ec, uint32_t mode = 0777);

// The absolute form of an existing path with every ".", ".." and symbolic link resolved.
bool CanonicalPath(const std::string& path, std::string* out, std::error_code& ec);

}  // namespace vfs

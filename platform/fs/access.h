// Whether this process may write into a file or folder, as the system judges it for the user
// who runs the program (permissions, read-only mounts, access control), rather than by the
// write bits alone (IsReadOnly in fs.h).
#pragma once

#include <string>

namespace vfs {

// True when the process may write to path (a folder: create and remove entries in it); false
// when it may not or path does not exist. Path is UTF-8.
bool CanWrite(const std::string& path);

}  // namespace vfs

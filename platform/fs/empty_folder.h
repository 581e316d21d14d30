// Removing a folder only when it is empty.
#pragma once

#include <string>

namespace vfs {

// Removes the folder when it holds nothing; false when it still holds something, does not
// exist or is not a folder (a symbolic link is never followed nor removed).
bool RemoveEmptyFolder(const std::string& path);

}  // namespace vfs

/*
 * Removes a folder through rmdir, which itself refuses non-empty ones.
 */
#include "platform/fs/empty_folder.h"

#include <unistd.h>

namespace vfs {

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace vfs

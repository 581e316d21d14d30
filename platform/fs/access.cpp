#include "platform/fs/access.h"

#include <unistd.h>

namespace vfs {

bool CanWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace vfs

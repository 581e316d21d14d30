/*
 * Thin layers over mkdir, rmdir and realpath that share no state: the two functions taking ec fill
 * it from errno on failure and clear it on success.
 */
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace vfs {

bool CreateDirectory(const std::string& path, std::error_code& ec, uint32_t mode) {
    if (path.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        ec = detail::LastError();
        return false;
    }
    ec.clear();
    return true;
}

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool CanonicalPath(const std::string& path, std::string* out, std::error_code& ec) {
    // Given nullptr, realpath allocates the result itself, so the unique_ptr must release it with
    // free. *out is assigned only after success, so a failed call leaves the caller's text alone.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) {
        ec = detail::LastError();
        return false;
    }
    *out = resolved.get();
    ec.clear();
    return true;
}

}  // namespace vfs

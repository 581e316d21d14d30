/*
 * Places and reads regular files without following a symbolic link in the last part of the path.
 * Linking checks the type by name with lstat and leaves the test for a free name to linkat, which
 * does it in one step with the creation. Reading opens first and checks the type on the
 * descriptor, so the file checked is the file read.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/fs/internal.h"

namespace vfs {

bool LinkNewFile(const std::string& existing, const std::string& path, std::error_code& ec) {
    struct stat st {};
    if (lstat(existing.c_str(), &st) != 0) {
        ec = detail::LastError();
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                      : std::errc::invalid_argument);
        return false;
    }
    // linkat without AT_SYMLINK_FOLLOW links the entry itself and never replaces path.
    if (linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0) != 0) {
        ec = detail::LastError();
        return false;
    }
    ec.clear();
    return true;
}

bool ReadRegularFile(const std::string& path, std::string* out, std::error_code& ec,
                     uint64_t max_bytes) {
    out->clear();
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the fstat below can
    // refuse it. O_NOFOLLOW guards the last part of the path only; links among the parent folders
    // are still followed.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ec = errno == ELOOP ? std::make_error_code(std::errc::too_many_symbolic_link_levels)
                            : detail::LastError();
        return false;
    }
    // The error is passed as an argument, so errno is read before close can change it. Emptying
    // out keeps a partly read text from reaching the caller.
    auto fail = [&](std::error_code e) {
        close(fd);
        out->clear();
        ec = e;
        return false;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(detail::LastError());
    if (!S_ISREG(st.st_mode)) {
        return fail(std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                             : std::errc::invalid_argument));
    }
    if (static_cast<uint64_t>(st.st_size) > max_bytes)
        return fail(std::make_error_code(std::errc::file_too_large));
    out->reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal came before any data were read; nothing is lost by trying again.
            if (errno == EINTR) continue;
            return fail(detail::LastError());
        }
        if (n == 0) break;
        // The size may change while reading; the cap holds whatever the file does.
        if (out->size() + static_cast<uint64_t>(n) > max_bytes)
            return fail(std::make_error_code(std::errc::file_too_large));
        out->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    ec.clear();
    return true;
}

}  // namespace vfs

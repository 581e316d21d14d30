// What a path names with links followed: its description, this user's access to it and its
// file system; whether this user may write it; and fresh folders of a unique name (fs.h, the
// last section).
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "platform/fs/fs.h"
#include "platform/fs/internal.h"

namespace vfs {

bool GetTargetInfo(const std::string& path, FileInfo* out, std::error_code& ec) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ec = detail::LastError();
        return false;
    }
    // stat answers what a link leads to, never a link.
    out->type = S_ISREG(st.st_mode)   ? EntryType::kFile
                : S_ISDIR(st.st_mode) ? EntryType::kDirectory
                                      : EntryType::kOther;
    out->size = static_cast<uint64_t>(st.st_size);
    out->mtime = st.st_mtim;
    out->mode = st.st_mode & 07777;
    ec.clear();
    return true;
}

bool HasFullAccess(const std::string& path, std::error_code& ec) {
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
        ec = detail::LastError();
        return false;
    }
    ec.clear();
    return true;
}

bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa {}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev;
}

bool CreateUniqueFolder(const std::string& parent, std::string_view prefix, std::string* out,
                        std::error_code& ec) {
    std::string path = detail::Join(parent, std::string(prefix) + "XXXXXX");
    if (::mkdtemp(path.data()) == nullptr) {
        ec = detail::LastError();
        return false;
    }
    *out = std::move(path);
    ec.clear();
    return true;
}

bool CanWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace vfs

// File and folder operations. Everything that deletes, moves, copies or walks works on the
// entries themselves (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW, *at calls on open folders), so a
// symbolic link is never followed out of the tree being worked on.
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vfs {
namespace {

using detail::LastError;

std::error_code Errc(std::errc e) { return std::make_error_code(e); }

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The status of the entry itself (a link is not followed).
bool StatusOf(const std::string& path, struct stat* st, std::error_code& ec) {
    if (lstat(path.c_str(), st) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

// Removes a file or link; ec tells how it went.
bool Unlink(const std::string& path, std::error_code& ec) {
    if (unlink(path.c_str()) != 0) {
        ec = LastError();
        return false;
    }
    ec.clear();
    return true;
}

// Opens path with flags and reads the status of what was opened.
bool OpenWithStatus(const std::string& path, int flags, Fd* fd, struct stat* st,
                    std::error_code& ec) {
    fd->Reset(open(path.c_str(), flags));
    if (!fd->ok() || fstat(fd->get(), st) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

EntryType TypeOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::kFile;
    if (S_ISDIR(mode)) return EntryType::kDirectory;
    if (S_ISLNK(mode)) return EntryType::kSymlink;
    return EntryType::kOther;
}

FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.type = TypeOf(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtime = st.st_mtim;
    info.mode = st.st_mode & 07777;
    return info;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// Writes all of data to fd.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Flushes a folder's entries to disk after a rename; failures are not worth reporting since
// the rename itself has happened.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Renames from to to, failing with EEXIST when to exists. File systems without
// RENAME_NOREPLACE fall back to link and unlink, which has the same effect for files, and
// for what cannot be linked (folders) to a check just before the rename.
int RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != EMLINK) return -1;
    struct stat st {};
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

// The temporary files of one target are ".<name>.XXXXXX" beside it (name cut at 200 bytes,
// six characters of mkostemp's alphabet). A writer holds a write lock (an open-file-description
// lock, which goes with the writer's descriptor) on its temporary file for as long as it
// writes, so an unlocked one is the leftover of a writer that was killed.
std::string TempPrefix(const std::string& target) {
    std::string name = detail::BaseName(target);
    if (name.size() > 200) name.resize(200);
    return "." + name + ".";
}

bool IsTempOf(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9');
                       });
}

bool ReadNames(int dirfd, std::vector<std::string>* names, std::error_code& ec);

enum class Lock { kTaken, kHeldByAnother, kUnsupported };

// Locks the whole file for this descriptor alone.
Lock LockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Lock::kTaken;
    return errno == EAGAIN || errno == EACCES ? Lock::kHeldByAnother : Lock::kUnsupported;
}

// Removes the temporary files of target whose writers are gone: regular files of this user
// that nobody holds a lock on. Whatever cannot be looked at is left alone.
void RemoveDeadTemps(const std::string& target) {
    const std::string prefix = TempPrefix(target);
    const int dirfd =
        open(detail::Parent(target).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) return;
    Fd folder(dirfd);
    const int listing = dup(dirfd);
    if (listing < 0) return;
    std::vector<std::string> names;
    std::error_code ec;
    if (!ReadNames(listing, &names, ec)) return;
    for (const std::string& name : names) {
        if (!IsTempOf(name, prefix)) continue;
        Fd temp(openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!temp.ok() || fstat(temp.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid()) {
            continue;
        }
        // A live writer's lock makes this fail. Held until the entry is gone, so a writer that
        // opens the name meanwhile cannot lock it either and makes a new one.
        if (LockWhole(temp.get(), F_RDLCK) != Lock::kTaken) continue;
        struct stat now {};
        if (fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            unlinkat(dirfd, name.c_str(), 0);
        }
    }
}

// A temporary file beside target, open for writing and locked, after the leftovers of dead
// writers of the same target are removed.
int CreateTempBeside(const std::string& target, std::string* temp_path) {
    RemoveDeadTemps(target);
    const std::string pattern = detail::Join(detail::Parent(target), TempPrefix(target) + "XXXXXX");
    for (int attempt = 0; attempt < 8; ++attempt) {
        *temp_path = pattern;
        const int fd = mkostemp(temp_path->data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Another saver's clean-up may have taken the new file for a leftover between its
        // creation and the lock: then the name no longer is this file, or the lock fails.
        // Where the file system has no such locks, the file goes unlocked (and no clean-up
        // ever takes it).
        const Lock lock = LockWhole(fd, F_WRLCK);
        struct stat mine {}, named {};
        if (lock != Lock::kHeldByAnother && fstat(fd, &mine) == 0 &&
            lstat(temp_path->c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino) {
            return fd;
        }
        close(fd);
    }
    errno = EBUSY;
    return -1;
}

// Checks an existing target before it is replaced: refused when replacing is not allowed, when
// it is a folder, or when it is a read-only file. A missing target passes.
bool CheckReplaceable(const std::string& target, bool replace, std::error_code& ec) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        ec = LastError();
        return false;
    }
    if (!replace) {
        ec = Errc(std::errc::file_exists);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ec = Errc(std::errc::is_a_directory);
        return false;
    }
    if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
        ec = Errc(std::errc::permission_denied);
        return false;
    }
    return true;
}

// Reads a folder's entry names (without "." and ".."). Takes ownership of dirfd.
bool ReadNames(int dirfd, std::vector<std::string>* names, std::error_code& ec) {
    DIR* dir = fdopendir(dirfd);
    if (dir == nullptr) {
        ec = LastError();
        close(dirfd);
        return false;
    }
    for (;;) {
        errno = 0;
        dirent* e = readdir(dir);
        if (e == nullptr) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names->emplace_back(e->d_name);
    }
    int err = errno;
    closedir(dir);
    if (err != 0) {
        ec = {err, std::generic_category()};
        return false;
    }
    return true;
}

// Lists the entries of an open folder with their own (unfollowed) information, in name order.
// Entries that vanish while being listed are left out. Does not take ownership of dirfd.
bool ListAt(int dirfd, std::vector<DirEntry>* out, std::error_code& ec) {
    int copy = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        ec = LastError();
        return false;
    }
    // fdopendir shares the file offset with its descriptor; start from the top every time.
    lseek(copy, 0, SEEK_SET);
    std::vector<std::string> names;
    if (!ReadNames(copy, &names, ec)) return false;
    std::sort(names.begin(), names.end());
    out->clear();
    out->reserve(names.size());
    for (auto& name : names) {
        struct stat st {};
        if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            ec = LastError();
            return false;
        }
        out->push_back({std::move(name), InfoOf(st)});
    }
    return true;
}

// Removes everything inside the open folder dirfd, never following links. Goes on after a
// failure and reports the first one.
void RemoveContentsAt(int dirfd, std::error_code& first_error) {
    int copy = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        if (!first_error) first_error = LastError();
        return;
    }
    std::vector<std::string> names;
    std::error_code ec;
    if (!ReadNames(copy, &names, ec)) {
        if (!first_error) first_error = ec;
        return;
    }
    for (const auto& name : names) {
        struct stat st {};
        if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && !first_error) first_error = LastError();
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: should the folder have been swapped for a link meanwhile, the open
            // fails and the link is removed as a file below.
            Fd sub(openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.ok()) {
                RemoveContentsAt(sub.get(), first_error);
                sub.Reset();
                if (unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
                    !first_error) {
                    first_error = LastError();
                }
                continue;
            }
            if (errno != ELOOP && errno != ENOTDIR) {
                if (errno != ENOENT && !first_error) first_error = LastError();
                continue;
            }
        }
        if (unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT && !first_error) {
            first_error = LastError();
        }
    }
}

// Walks the open folder dirfd; answers false on a failure (ec set). *stopped is set when the
// visitor asked to stop.
bool WalkAt(int dirfd, const std::string& prefix, const WalkVisitor& visit, bool* stopped,
            std::error_code& ec) {
    std::vector<DirEntry> entries;
    if (!ListAt(dirfd, &entries, ec)) return false;
    for (const auto& entry : entries) {
        std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (!visit(relative, entry.info)) {
            *stopped = true;
            return true;
        }
        if (entry.info.type != EntryType::kDirectory) continue;
        Fd sub(openat(dirfd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.ok()) {
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // changed
            ec = LastError();
            return false;
        }
        if (!WalkAt(sub.get(), relative, visit, stopped, ec)) return false;
        if (*stopped) return true;
    }
    return true;
}

}  // namespace

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetInfo(const std::string& path, FileInfo* out, std::error_code& ec) {
    struct stat st {};
    if (!StatusOf(path, &st, ec)) return false;
    *out = InfoOf(st);
    ec.clear();
    return true;
}

bool CreateDirectories(const std::string& path, std::error_code& ec, uint32_t mode) {
    if (path.empty()) {
        ec = Errc(std::errc::invalid_argument);
        return false;
    }
    std::string full = detail::StripTrailingSlashes(path);
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = full.find('/', pos + 1);
        std::string prefix = full.substr(0, pos);
        if (prefix.empty() || prefix == "/") continue;
        if (mkdir(prefix.c_str(), mode) == 0) continue;
        int err = errno;
        struct stat st {};
        if (stat(prefix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            ec = Errc(std::errc::not_a_directory);
            return false;
        }
        ec = {err, std::generic_category()};
        return false;
    }
    ec.clear();
    return true;
}

bool CopyFile(const std::string& from, const std::string& to, std::error_code& ec, bool overwrite) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    Fd src;
    struct stat st {};
    if (!OpenWithStatus(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, &src, &st, ec))
        return false;
    if (!S_ISREG(st.st_mode)) {
        ec = Errc(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        return false;
    }
    if (!CheckReplaceable(to, overwrite, ec)) return false;

    std::string temp;
    Fd dst(CreateTempBeside(to, &temp));
    if (!dst.ok()) {
        ec = LastError();
        return false;
    }
    auto fail = [&](std::error_code e) {
        ec = e;
        dst.Reset();
        unlink(temp.c_str());
        return false;
    };
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ssize_t n = read(src.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(LastError());
        }
        if (n == 0) break;
        if (!WriteAll(dst.get(), buffer.data(), static_cast<size_t>(n))) return fail(LastError());
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(dst.get(), st.st_mode & 0777) != 0 || futimens(dst.get(), times) != 0 ||
        fsync(dst.get()) != 0) {
        return fail(LastError());
    }
    // Renamed while still open, so its lock keeps other savers' clean-up away from it; the
    // data are on disk already (fsync), so closing afterwards cannot lose them.
    int r =
        overwrite ? rename(temp.c_str(), to.c_str()) : RenameNoReplace(temp.c_str(), to.c_str());
    if (r != 0) return fail(LastError());
    dst.Reset();
    SyncFolder(detail::Parent(to));
    ec.clear();
    return true;
}

bool Move(const std::string& from, const std::string& to, std::error_code& ec, bool replace) {
    struct stat st {};
    if (!StatusOf(from, &st, ec)) return false;
    if (from == to) {
        ec.clear();
        return true;
    }
    struct stat target {};
    if (lstat(to.c_str(), &target) == 0) {
        if (!replace) {
            ec = Errc(std::errc::file_exists);
            return false;
        }
        if (S_ISREG(target.st_mode) && IsReadOnlyMode(target.st_mode)) {
            ec = Errc(std::errc::permission_denied);
            return false;
        }
    }
    int r = replace ? rename(from.c_str(), to.c_str()) : RenameNoReplace(from.c_str(), to.c_str());
    if (r == 0) {
        ec.clear();
        return true;
    }
    if (errno != EXDEV) {
        ec = LastError();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ec = Errc(std::errc::cross_device_link);
        return false;
    }
    if (!CopyFile(from, to, ec, replace)) return false;
    if (unlink(from.c_str()) != 0) {
        // Leave things as they were rather than with two copies.
        ec = LastError();
        unlink(to.c_str());
        return false;
    }
    ec.clear();
    return true;
}

bool RemoveFile(const std::string& path, std::error_code& ec) {
    struct stat st {};
    if (!StatusOf(path, &st, ec)) return false;
    if (S_ISDIR(st.st_mode)) {
        ec = Errc(std::errc::is_a_directory);
        return false;
    }
    if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
        ec = Errc(std::errc::permission_denied);
        return false;
    }
    return Unlink(path, ec);
}

bool DeleteTree(const std::string& path, std::error_code& ec) {
    struct stat st {};
    if (!StatusOf(path, &st, ec)) return false;
    if (!S_ISDIR(st.st_mode)) return Unlink(path, ec);
    Fd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) {
        ec = LastError();
        return false;
    }
    std::error_code first;
    RemoveContentsAt(dir.get(), first);
    dir.Reset();
    if (rmdir(path.c_str()) != 0 && !first) first = LastError();
    ec = first;
    return !first;
}

bool ListFolder(const std::string& path, std::vector<DirEntry>* out, std::error_code& ec) {
    Fd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) {
        ec = LastError();
        return false;
    }
    if (!ListAt(dir.get(), out, ec)) return false;
    ec.clear();
    return true;
}

bool WalkTree(const std::string& root, const WalkVisitor& visit, std::error_code& ec) {
    Fd dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) {
        ec = LastError();
        return false;
    }
    bool stopped = false;
    if (!WalkAt(dir.get(), std::string(), visit, &stopped, ec)) return false;
    ec.clear();
    return true;
}

bool IsReadOnly(const std::string& path, bool* read_only, std::error_code& ec) {
    struct stat st {};
    if (!StatusOf(path, &st, ec)) return false;
    if (S_ISLNK(st.st_mode)) {
        ec = Errc(std::errc::too_many_symbolic_link_levels);
        return false;
    }
    *read_only = IsReadOnlyMode(st.st_mode);
    ec.clear();
    return true;
}

bool SetMode(const std::string& path, uint32_t mode, std::error_code& ec) {
    Fd fd;
    struct stat st {};
    if (!OpenWithStatus(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, &fd, &st, ec)) return false;
    if (S_ISLNK(st.st_mode)) {
        ec = Errc(std::errc::too_many_symbolic_link_levels);
        return false;
    }
    std::string proc_path = "/proc/self/fd/" + std::to_string(fd.get());
    if (chmod(proc_path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
        ec = LastError();
        return false;
    }
    ec.clear();
    return true;
}

bool SetReadOnly(const std::string& path, bool read_only, std::error_code& ec) {
    // Open the entry itself, then change its mode through the descriptor's /proc name, so a
    // link swapped in between cannot redirect the change.
    Fd fd;
    struct stat st {};
    if (!OpenWithStatus(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, &fd, &st, ec)) return false;
    if (S_ISLNK(st.st_mode)) {
        ec = Errc(std::errc::too_many_symbolic_link_levels);
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    mode = read_only ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    std::string proc_path = "/proc/self/fd/" + std::to_string(fd.get());
    if (chmod(proc_path.c_str(), mode) != 0) {
        ec = LastError();
        return false;
    }
    ec.clear();
    return true;
}

bool GetSpace(const std::string& path, SpaceInfo* out, std::error_code& ec) {
    struct statvfs sv {};
    if (statvfs(path.c_str(), &sv) != 0) {
        ec = LastError();
        return false;
    }
    const uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    out->total = static_cast<uint64_t>(sv.f_blocks) * unit;
    out->free = static_cast<uint64_t>(sv.f_bfree) * unit;
    out->available = static_cast<uint64_t>(sv.f_bavail) * unit;
    ec.clear();
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, std::error_code& ec,
                     uint32_t mode) {
    if (!CheckReplaceable(path, true, ec)) return false;
    std::string temp;
    Fd fd(CreateTempBeside(path, &temp));
    if (!fd.ok()) {
        ec = LastError();
        return false;
    }
    if (fchmod(fd.get(), mode & 0777) != 0 || !WriteAll(fd.get(), data.data(), data.size()) ||
        fsync(fd.get()) != 0) {
        ec = LastError();
        fd.Reset();
        unlink(temp.c_str());
        return false;
    }
    // Renamed while still open and locked (see CopyFile).
    if (rename(temp.c_str(), path.c_str()) != 0) {
        ec = LastError();
        fd.Reset();
        unlink(temp.c_str());
        return false;
    }
    fd.Reset();
    SyncFolder(detail::Parent(path));
    ec.clear();
    return true;
}

bool ReadFile(const std::string& path, std::string* out, std::error_code& ec, uint64_t max_bytes) {
    out->clear();
    Fd fd;
    struct stat st {};
    if (!OpenWithStatus(path, O_RDONLY | O_CLOEXEC, &fd, &st, ec)) return false;
    if (S_ISDIR(st.st_mode)) {
        ec = Errc(std::errc::is_a_directory);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) > max_bytes) {
            ec = Errc(std::errc::file_too_large);
            return false;
        }
        out->reserve(static_cast<size_t>(st.st_size));
    }
    // The size may change while reading; the cap holds whatever the file does.
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ssize_t n = read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = LastError();
            out->clear();
            return false;
        }
        if (n == 0) break;
        if (out->size() + static_cast<uint64_t>(n) > max_bytes) {
            ec = Errc(std::errc::file_too_large);
            out->clear();
            return false;
        }
        out->append(buffer.data(), static_cast<size_t>(n));
    }
    ec.clear();
    return true;
}

}  // namespace vfs

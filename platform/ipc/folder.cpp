// The per-user folder, file names of named objects, lock files and the peer check.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"

namespace ipc {
namespace internal {
namespace {

// Turns a name into a checked per-user folder, a file name or socket path, and a whole-file lock.
// Open must succeed before the other calls, because OpenLockFile resolves its file against the
// stored descriptor and SocketPath builds on the stored path. Failure comes back as false, an
// empty string, -1 or an errno value. The accepted user is process-wide state, atomic so that
// another thread may read it while a test replaces it.
constexpr size_t kMaxFileName = 255;

// Plain ASCII ranges keep the result independent of the locale. '%' is not kept, so an escaped
// byte cannot be confused with a literal one and different names get different files.
bool KeptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// -1 when no test replaced the accepted user.
std::atomic<long long> g_accepted_uid{-1};

}  // namespace

Folder::~Folder() {
    if (fd_ >= 0) close(fd_);
}

std::string FolderPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string path = runtime;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path != "/") path += '/';
        return path + "veloranet";
    }
    return "/tmp/veloranet-" + std::to_string(geteuid());
}

bool Folder::Open() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    path_ = FolderPath();
    if (mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // O_NOFOLLOW: a symbolic link in the folder's place is refused, never followed.
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The descriptor is examined, not the path, so swapping the folder after the open cannot
    // change what was checked.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    // The mode given to mkdir passes through the umask, so even a new folder may need this. A
    // found mode of 0755 becomes 0700.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::string FileName(std::string_view name, std::string_view suffix) {
    std::string file = EscapeName(name);
    if (file.empty()) return {};
    file += suffix;
    if (file.size() > kMaxFileName) return {};
    return file;
}

std::string SocketPath(const Folder& folder, std::string_view name) {
    const std::string file = FileName(name, ".sock");
    if (file.empty()) return {};
    std::string path = folder.path() + "/" + file;
    // One byte stays free for the terminating zero: with an array of 108 bytes, a path of 107 fits
    // and one of 108 is refused.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
    return path;
}

int OpenLockFile(const Folder& folder, const std::string& file, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (create ? O_CREAT : 0);
    const int fd = openat(folder.fd(), file.c_str(), flags, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int TryWriteLock(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    return (errno == EAGAIN || errno == EACCES) ? EAGAIN : errno;
}

bool PeerIsUser(int fd, uid_t uid) {
    struct ucred cred = {};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) {
        return false;
    }
    return cred.uid == uid;
}

uid_t AcceptedUid() {
    const long long uid = g_accepted_uid.load();
    return uid >= 0 ? static_cast<uid_t>(uid) : geteuid();
}

void SetAcceptedUidForTesting(std::optional<uid_t> uid) {
    // The wider signed type holds a 32-bit uid without loss and leaves -1 free to mean "not
    // replaced".
    g_accepted_uid.store(uid ? static_cast<long long>(*uid) : -1);
}

}  // namespace internal

std::string RuntimeFolder() {
    internal::Folder folder;
    return folder.Open() ? folder.path() : std::string();
}

std::string EscapeName(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (internal::KeptAsIs(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: ':' is 0x3A, so the digits are '3' and 'A'.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace ipc

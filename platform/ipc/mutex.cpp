// Named mutexes over open-file-description locks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"

namespace ipc {

// Keeps a named mutex as one write-locked descriptor: fd_ is stored only after the lock was
// granted, and closing it is how the mutex is let go. TryLock goes from file name to folder to
// lock file to lock, and closes the descriptor again when the lock is refused. IsHeldElsewhere
// takes the same path but neither creates the file nor requests the lock.
NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {}

NamedMutex::~NamedMutex() { Unlock(); }

Status NamedMutex::TryLock() {
    if (fd_ >= 0) return Status::kOk;
    const std::string file = internal::FileName(name_, ".lock");
    if (file.empty()) return Status::kFailed;
    internal::Folder folder;
    if (!folder.Open()) return Status::kFailed;
    const int fd = internal::OpenLockFile(folder, file, true);
    if (fd < 0) return Status::kFailed;
    const int error = internal::TryWriteLock(fd);
    if (error != 0) {
        close(fd);
        return error == EAGAIN ? Status::kBusy : Status::kFailed;
    }
    fd_ = fd;
    return Status::kOk;
}

bool NamedMutex::Unlock() {
    if (fd_ < 0) return false;
    // Closing the only descriptor of the description releases its lock.
    close(fd_);
    fd_ = -1;
    return true;
}

bool NamedMutex::IsHeldElsewhere(std::string_view name) {
    const std::string file = internal::FileName(name, ".lock");
    if (file.empty()) return false;
    internal::Folder folder;
    if (!folder.Open()) return false;
    const int fd = internal::OpenLockFile(folder, file, false);
    if (fd < 0) return false;  // never made: nobody holds it
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // The call overwrites lock with a conflicting holder, or sets l_type to F_UNLCK when there is
    // none. A failed query counts as not held.
    const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

}  // namespace ipc

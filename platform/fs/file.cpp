// Open files, their locks and shared mappings (file.h).
#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/fs/fs.h"
#include "platform/fs/internal.h"

namespace vfs {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before it is replaced, or it would leak along with
        // its lock. Setting the other to -1 keeps its destructor from closing the same number.
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool File::Open(const std::string& path, Mode how, std::error_code& ec, uint32_t mode) {
    Close();
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (how) {
        case Mode::kRead: flags |= O_RDONLY; break;
        case Mode::kReadWrite: flags |= O_RDWR; break;
        case Mode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    // The mode counts only when O_CREAT is set, and the process's umask still takes bits away from
    // it.
    fd_ = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd_ < 0) {
        ec = detail::LastError();
        return false;
    }
    return true;
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool File::TryLockExclusive() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

bool File::ReadAt(uint64_t offset, void* out, size_t size) const {
    if (fd_ < 0) return false;
    // pread leaves the file position alone. With 100 bytes asked for and 60 left before the end it
    // returns 60, which counts as failure although out is partly filled.
    const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    return n >= 0 && static_cast<size_t>(n) == size;
}

bool File::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0) return false;
    const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    return n >= 0 && static_cast<size_t>(n) == size;
}

bool File::Truncate(uint64_t size) {
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool File::Size(uint64_t* out) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    *out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool File::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool MappedView::Map(const File& file, size_t size) {
    Unmap();
    // By now the earlier view is gone, even when this returns false. The size must lie within the
    // file: touching whole pages past its end raises SIGBUS, so extend a new file with Truncate
    // first.
    if (file.fd_ < 0 || size == 0) return false;
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd_, 0);
    if (view == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(view);
    size_ = size;
    return true;
}

void MappedView::Unmap() {
    // munmap needs the length that was mapped, so size_ is reset only afterwards. With data_ null
    // a second call does nothing.
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

bool MappedView::Sync() { return data_ != nullptr && ::msync(data_, size_, MS_SYNC) == 0; }

}  // namespace vfs

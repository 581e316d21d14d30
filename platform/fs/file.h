// Open files for stores that keep their own layout on disk (the map cache's index and block
// files): reads and writes at an offset, an exclusive lock while the file is open, and a shared
// mapping of the file's front that writes through to it.
//
// Opening never follows a symbolic link at the path's last component, and descriptors are
// closed on exec. Paths are UTF-8. A File or MappedView belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace vfs {

class File {
public:
    enum class Mode {
        kRead,       // an existing file, for reading
        kReadWrite,  // an existing file, for reading and writing
        kCreateNew,  // a new file for reading and writing; an existing entry is file_exists
    };

    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path (closing what was open before); mode gives a new file's permission bits.
    bool Open(const std::string& path, Mode how, std::error_code& ec, uint32_t mode = 0644);
    bool IsOpen() const { return fd_ >= 0; }
    // Closes the file; its lock goes with it.
    void Close();

    // Takes an exclusive lock on the whole file without waiting; false when another open of
    // the file (in this process or another) holds one. The lock lasts until Close.
    bool TryLockExclusive();

    // Exactly size bytes at offset; false on a short read or write.
    bool ReadAt(uint64_t offset, void* out, size_t size) const;
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    // Cuts or extends (with zeros) the file to size bytes.
    bool Truncate(uint64_t size);
    // The file's size in bytes.
    bool Size(uint64_t* out) const;
    // Flushes the file's data and attributes to the disk.
    bool Sync();

private:
    friend class MappedView;
    int fd_ = -1;
};

// A shared mapping of the first size bytes of an open file, for reading and writing: what is
// written into it reaches the file. The file may be closed while the view stays.
class MappedView {
public:
    MappedView() = default;
    ~MappedView() { Unmap(); }
    MappedView(MappedView&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // Maps the file's front (unmapping what was mapped before); false when it cannot be mapped.
    bool Map(const File& file, size_t size);
    void Unmap();
    bool IsMapped() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Writes the view's changes to the file and waits until they are on the disk.
    bool Sync();

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace vfs

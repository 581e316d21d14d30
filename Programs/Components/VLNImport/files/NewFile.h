// New output files of the conversions: the bytes go to a temporary file beside the destination,
// which takes the destination's name only when complete and only while no entry has that name.
// A failed conversion leaves nothing behind, and no file is ever truncated or replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/file.h"

namespace vlnimport {

class CNewFile {
public:
    CNewFile() = default;
    ~CNewFile();  // a file not committed is removed
    CNewFile(const CNewFile&) = delete;
    CNewFile& operator=(const CNewFile&) = delete;

    // Opens a temporary file in destination's folder; false when destination exists already
    // or the temporary file cannot be made.
    bool Create(const std::string& destination);
    // Adds bytes (kept in a buffer of 64 KiB before they are written).
    bool Append(std::string_view bytes);
    // Writes and flushes the file and gives it the destination's name; false (nothing left
    // behind) when a write failed or the name was taken meanwhile. The rename replaces nothing
    // and needs no hard link, so it works on the FAT file systems of devices too.
    bool Commit();
    // Removes the temporary file.
    void Abandon();

private:
    bool Flush();

    std::string destination_;
    std::string temporary_;
    std::string buffer_;
    vfs::File file_;
    uint64_t size_ = 0;
    bool failed_ = false;
};

// Writes bytes as the new file path (CNewFile); false when that fails.
bool WriteNewFile(const std::string& path, std::string_view bytes);

}  // namespace vlnimport

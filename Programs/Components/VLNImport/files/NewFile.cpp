/*
 * Builds an output file under a hidden temporary name and renames it at the end. Create opens the
 * temporary file, Append gathers bytes that Flush writes at offset size_, and Commit syncs, closes
 * and moves the file into place. A non-empty temporary_ means there is a file still to remove,
 * which is how Abandon can run from the destructor, Create and Commit alike.
 */
#include "Programs/Components/VLNImport/files/NewFile.h"

#include <random>
#include <system_error>

#include "platform/fs/fs.h"

namespace vlnimport {
namespace {

constexpr size_t kWriteChunk = 1 << 16;

// A hidden name beside destination that nothing else uses.
std::string TemporaryNameFor(const std::string& destination) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const size_t slash = destination.rfind('/');
    // Staying in the destination's folder keeps the rename within one file system: /out/a.dat
    // gives /out/.~vlnimport- plus 12 random characters and .tmp.
    std::string name = slash == std::string::npos ? std::string("./") : destination.substr(0, slash + 1);
    name += ".~vlnimport-";
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
    return name + ".tmp";
}

}  // namespace

CNewFile::~CNewFile() { Abandon(); }

bool CNewFile::Create(const std::string& destination) {
    Abandon();
    destination_ = destination;
    buffer_.clear();
    size_ = 0;
    failed_ = false;
    if (destination.empty() || vfs::Exists(destination)) return false;
    std::error_code ec;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary_ = TemporaryNameFor(destination);
        if (file_.Open(temporary_, vfs::File::Mode::kCreateNew, ec, 0644)) break;
        if (ec != std::errc::file_exists) break;
    }
    // After a name clash on the last try the name belongs to another file, which Abandon must not
    // remove.
    if (!file_.IsOpen()) temporary_.clear();
    return file_.IsOpen();
}

bool CNewFile::Append(std::string_view bytes) {
    if (!file_.IsOpen() || failed_) return false;
    buffer_.append(bytes);
    return buffer_.size() < kWriteChunk || Flush();
}

bool CNewFile::Flush() {
    if (buffer_.empty()) return true;
    if (!file_.WriteAt(size_, buffer_.data(), buffer_.size())) {
        // Stays set until the next Create, so later Appends are refused and Commit abandons the
        // file.
        failed_ = true;
        return false;
    }
    size_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool CNewFile::Commit() {
    if (!file_.IsOpen() || failed_ || !Flush() || !file_.Sync()) {
        Abandon();
        return false;
    }
    file_.Close();
    std::error_code ec;
    // The destination may have appeared since Create looked for it, so the move itself has to
    // refuse a taken name.
    const bool moved = vfs::Move(temporary_, destination_, ec, /*replace=*/false);
    if (moved) temporary_.clear();
    Abandon();
    return moved;
}

void CNewFile::Abandon() {
    file_.Close();
    buffer_.clear();
    if (!temporary_.empty()) {
        std::error_code ec;
        vfs::RemoveFile(temporary_, ec);
        temporary_.clear();
    }
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
    CNewFile file;
    return file.Create(path) && file.Append(bytes) && file.Commit();
}

}  // namespace vlnimport

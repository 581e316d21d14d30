/*
 * Gives a file its final name only once its content is complete: the bytes are written and flushed
 * under a random name in the same folder, that file is linked to the wanted name, and the random
 * name is removed.
 */
#include "Programs/Components/VLNImport/quillon/NewFile.h"

#include <random>
#include <system_error>

#include "platform/fs/file.h"
#include "platform/fs/fs.h"

namespace vlnimport {

namespace {

std::string TemporaryPath(const std::string& path) {
    // One generator per thread, so concurrent calls share no random state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const size_t slash = path.rfind('/');
    std::string temporary = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    temporary += ".~vlnimport-";
    for (int i = 0; i < 12; ++i) temporary += kDigits[random() % 36];
    return temporary;
}

}  // namespace

bool WriteNewFile(const std::string& path, std::string_view data) {
    if (path.empty() || vfs::Exists(path)) return false;
    std::error_code ec;
    vfs::File file;
    std::string temporary;
    for (int attempt = 0; attempt < 16 && !file.IsOpen(); ++attempt) {
        temporary = TemporaryPath(path);
        // A taken temporary name leads to a new draw, up to 16 in all; any other error ends the
        // call.
        if (!file.Open(temporary, vfs::File::Mode::kCreateNew, ec, 0644) &&
            ec != std::errc::file_exists) {
            return false;
        }
    }
    if (!file.IsOpen()) return false;
    const bool written = file.WriteAt(0, data.data(), data.size()) && file.Sync();
    file.Close();
    // The Exists test above is only an early exit. This step decides, so an entry that appeared at
    // path during the write is kept.
    const bool placed = written && vfs::LinkNewFile(temporary, path, ec);
    std::error_code ignored;
    vfs::RemoveFile(temporary, ignored);
    return placed;
}

}  // namespace vlnimport

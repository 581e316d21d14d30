/*
 * Makes a uniquely named folder when constructed and deletes its whole tree when destroyed. An
 * empty path_ marks a folder that could not be made; ok() then answers false and the destructor
 * does nothing.
 */
#include "platform/testing/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/fs/fs.h"

namespace vln::testing {

std::string MemoryBackedBase() {
    // With an error_code, a failed lookup answers false instead of throwing, so the temporary
    // folder is taken.
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                         : std::filesystem::temp_directory_path();
}

ScratchFolder::ScratchFolder(const std::string& prefix, const std::string& base) {
    const std::filesystem::path folder =
        base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
    std::string pattern = (folder / ("vln-" + prefix + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X characters in place, so pattern is a real path only
    // after success.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    namespace stdfs = std::filesystem;
    std::error_code ec;
    // A folder the test closed to its owner is opened again first, so its entries can go.
    const auto open = [&ec](const std::string& folder) {
        stdfs::permissions(folder, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    };
    open(path_);
    // Removing an entry needs write and search permission on its folder, hence this pass before
    // DeleteTree.
    vfs::WalkTree(
        path_,
        [&](const std::string& relative, const vfs::FileInfo& info) {
            if (info.type == vfs::EntryType::kDirectory) open(Path(relative));
            return true;
        },
        ec);
    vfs::DeleteTree(path_, ec);
}

}  // namespace vln::testing

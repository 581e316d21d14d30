/*
 * Creates a temporary folder with mkdtemp, points the user's environment variables into it, and in
 * the destructor makes the tree writable again and deletes it.
 */
#include "platform/testing/scratch_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/fs/fs.h"

namespace stdfs = std::filesystem;

namespace vln::testing {

ScratchUserEnv::ScratchUserEnv(const std::string& prefix) {
    std::string pattern = (stdfs::temp_directory_path() / ("vln-" + prefix + "-XXXXXX")).string();
    // On failure root_ stays empty and the environment is untouched; ok() is how a caller finds
    // out.
    if (!::mkdtemp(pattern.data())) return;
    root_ = pattern;
    std::error_code ec;
    for (const std::string& dir : {home(), config(), data(), cache(), runtime()}) {
        stdfs::create_directories(dir, ec);
    }
    ::chmod(runtime().c_str(), 0700);
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    ::unsetenv("VLN_INSTALL_ROOT");
    vfs::SetInstallFolderOverride("");
}

ScratchUserEnv::~ScratchUserEnv() {
    vfs::SetInstallFolderOverride("");
    if (root_.empty()) return;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root_, ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows symbolic links, so they are skipped: a link could lead to a file outside
        // the scratch folder.
        if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
    stdfs::remove_all(root_, ec);
}

}  // namespace vln::testing

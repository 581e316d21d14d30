// Test support: a plain scratch folder, for tests that need a place for files but not the user
// environment of ScratchUserEnv (scratch_env.h). While an instance lives there is a fresh folder
// "vln-<prefix>-XXXXXX" in the system's temporary folder (or in the given base folder, e.g. on
// another file system); at the end it goes with everything in it, read-only entries included,
// symbolic links removed as links and never followed.
#pragma once

#include <string>

namespace vln::testing {

// A base folder whose files live in memory ("/dev/shm" where the system has it, else the
// temporary folder): for fuzz targets whose parsers read files.
std::string MemoryBackedBase();

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "test", const std::string& base = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // path() + "/" + relative.
    std::string Path(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

}  // namespace vln::testing

// Test support: a scratch user environment. While an instance lives, HOME, the XDG folders
// (config, data, cache, runtime) point into a fresh temporary folder, the install-root
// override is cleared, and the folder is removed again at the end (write bits restored first,
// symbolic links never followed).
#pragma once

#include <string>

namespace vln::testing {

class ScratchUserEnv {
public:
    // prefix names the temporary folder ("vln-<prefix>-XXXXXX").
    explicit ScratchUserEnv(const std::string& prefix = "test");
    ~ScratchUserEnv();
    ScratchUserEnv(const ScratchUserEnv&) = delete;
    ScratchUserEnv& operator=(const ScratchUserEnv&) = delete;

    bool ok() const { return !root_.empty(); }
    const std::string& root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string config() const { return root_ + "/config"; }
    std::string data() const { return root_ + "/data"; }
    std::string cache() const { return root_ + "/cache"; }
    std::string runtime() const { return root_ + "/runtime"; }
    // root() + "/" + relative.
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

private:
    std::string root_;
};

}  // namespace vln::testing

// Known folders: the XDG base folders, the documents folder, the per-user temporary folder and
// the install folder.
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace vfs {
namespace {

// Works out folder paths by trying explicit settings first and asking the system second. The XDG
// lookups go through a shared helper that takes an absolute environment variable or else appends a
// fixed name to the home folder, which itself comes from HOME or the password database. The
// install lookups share one override, guarded by this mutex, then try an environment variable,
// then derive the folder from the path of the running binary or of a loaded library. Each lookup
// writes its output only on success, and only the temporary folder is created and checked here;
// other results may name folders that do not exist.
std::mutex g_install_mutex;
std::string g_install_override;  // guarded by g_install_mutex

// The value of an environment variable when it is an absolute path, else empty.
std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return {};
    return detail::StripTrailingSlashes(v);
}

// A base folder: the variable when it is set to an absolute path, else home + fallback.
bool BaseFolder(const char* variable, const char* fallback, std::string* out) {
    std::string v = AbsoluteEnv(variable);
    if (!v.empty()) {
        *out = std::move(v);
        return true;
    }
    // Looked up only now, so a set variable works even for a user with no usable home folder.
    std::string home;
    if (!HomeFolder(&home)) return false;
    *out = detail::Join(home, fallback);
    return true;
}

// Reads XDG_DOCUMENTS_DIR out of a user-dirs.dirs text. The file is a shell fragment whose
// lines have the form XDG_NAME_DIR="$HOME/sub" or XDG_NAME_DIR="/absolute"; other forms are
// ignored, and the last valid line wins.
bool ParseDocumentsDir(const std::string& text, const std::string& home, std::string* out) {
    static constexpr std::string_view kName = "XDG_DOCUMENTS_DIR";
    bool found = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        // Advanced before parsing, so every continue below moves on to the next line. A last line
        // without a newline sets pos past the end, which stops the loop.
        pos = end + 1;

        size_t i = 0;
        auto skip_blanks = [&] {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        };
        skip_blanks();
        // i is at most line.size(), so substr yields an empty view on a blank line instead of
        // throwing. A longer name such as XDG_DOCUMENTS_DIRS passes here but fails the '=' test.
        if (line.substr(i, kName.size()) != kName) continue;
        i += kName.size();
        skip_blanks();
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        skip_blanks();
        if (i >= line.size() || line[i] != '"') continue;
        ++i;
        std::string value;
        bool closed = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value.
            if (c == '\\' && i + 1 < line.size()) {
                value.push_back(line[++i]);
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                value.push_back(c);
            }
        }
        if (!closed) continue;
        std::string path;
        // With home /home/u, "$HOME/Docs" drops its first six characters and becomes /home/u/Docs.
        // "$HOMEX/Docs" matches no branch and is skipped.
        if (value == "$HOME") {
            path = home;
        } else if (value.rfind("$HOME/", 0) == 0) {
            path = detail::Join(home, value.substr(6));
        } else if (!value.empty() && value[0] == '/') {
            path = value;
        } else {
            continue;
        }
        *out = detail::StripTrailingSlashes(path);
        found = true;
    }
    return found;
}

}  // namespace

bool HomeFolder(std::string* out) {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) {
        *out = std::move(home);
        return true;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; the size is only a first try.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // ERANGE means the entry did not fit. From 16384 the buffer doubles up to 1 MiB, which is the
    // last size tried.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // result is null both for an unknown user and for an error. pw_dir points into buffer, so it
    // has to be copied out before returning.
    if (result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] != '/') return false;
    *out = detail::StripTrailingSlashes(result->pw_dir);
    return true;
}

bool ConfigHome(std::string* out) { return BaseFolder("XDG_CONFIG_HOME", ".config", out); }

bool CacheHome(std::string* out) { return BaseFolder("XDG_CACHE_HOME", ".cache", out); }

bool AppDataFolder(std::string* out) { return BaseFolder("XDG_DATA_HOME", ".local/share", out); }

bool PersonalFolder(std::string* out) {
    std::string home;
    if (!HomeFolder(&home)) return false;
    std::string config;
    if (ConfigHome(&config)) {
        std::string text;
        std::error_code ec;
        // A file that is missing, unreadable or over 65536 bytes is no error: ec is dropped and
        // the default below applies.
        if (ReadFile(detail::Join(config, "user-dirs.dirs"), &text, ec, 1u << 16) &&
            ParseDocumentsDir(text, home, out)) {
            return true;
        }
    }
    *out = detail::Join(home, "Documents");
    return true;
}

bool TempFolder(std::string* out, std::error_code& ec) {
    std::string cache;
    if (!CacheHome(&cache)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    std::string path = detail::Join(detail::Join(cache, kProductFolderName), "Temp");
    // 0700 applies only to folders made by this call. An existing one keeps its owner and mode,
    // hence the checks below.
    if (!CreateDirectories(path, ec, 0700)) return false;

    // Open the folder itself (never through a link) and check what it is before trusting it.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ec = detail::LastError();
        return false;
    }
    struct stat st {};
    // Checks and fchmod use the descriptor, so they concern the same folder even if the name is
    // replaced meanwhile. A folder with mode 0755 has group and other bits (055) and is cut to
    // 0700.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        ec = detail::LastError();
    } else if (st.st_uid != geteuid()) {
        ec = std::make_error_code(std::errc::permission_denied);
        ok = false;
    } else if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0) {
        ec = detail::LastError();
        ok = false;
    }
    close(fd);
    if (!ok) return false;
    *out = std::move(path);
    ec.clear();
    return true;
}

bool ExecutablePath(std::string* out) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return false;
        // readlink cuts long paths silently and adds no terminator, so a completely filled buffer
        // counts as cut: 256 bytes returned into 256 means another try with 512.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            break;
        }
        if (buffer.size() >= (1u << 16)) return false;
        buffer.resize(buffer.size() * 2);
    }
    if (buffer.empty() || buffer[0] != '/') return false;
    *out = std::move(buffer);
    return true;
}

// An empty folder clears the override, so later lookups use the environment or the binary's path
// again.
void SetInstallFolderOverride(std::string_view folder) {
    std::lock_guard<std::mutex> lock(g_install_mutex);
    g_install_override = folder.empty() ? std::string() : detail::StripTrailingSlashes(folder);
}

namespace {

// The folder set with SetInstallFolderOverride, else VLN_INSTALL_ROOT when absolute.
bool InstallFolderGiven(std::string* out) {
    {
        std::lock_guard<std::mutex> lock(g_install_mutex);
        if (!g_install_override.empty()) {
            *out = g_install_override;
            return true;
        }
    }
    std::string env = AbsoluteEnv("VLN_INSTALL_ROOT");
    if (env.empty()) return false;
    *out = std::move(env);
    return true;
}

}  // namespace

// Goes up two levels from the executable: /opt/app/bin/tool gives /opt/app.
bool InstallFolder(std::string* out) {
    if (InstallFolderGiven(out)) return true;
    std::string exe;
    if (!ExecutablePath(&exe)) return false;
    *out = detail::Parent(detail::Parent(exe));
    return true;
}

bool InstallFolderOf(const void* code, std::string* out) {
    if (InstallFolderGiven(out)) return true;
    Dl_info info{};
    // Unlike most calls here, dladdr returns 0 on failure, when no loaded object contains the
    // address.
    if (!code || dladdr(code, &info) == 0 || !info.dli_fname || info.dli_fname[0] == '\0') {
        return false;
    }
    std::string file = info.dli_fname;
    // The main program's own code is named by the name it was started with.
    if (file.front() != '/') return InstallFolder(out);
    char resolved[PATH_MAX];
    // Links are resolved first, so the two levels are counted from where the library really lies,
    // not from a link to it.
    if (!realpath(file.c_str(), resolved)) return false;
    *out = detail::Parent(detail::Parent(resolved));
    return true;
}

}  // namespace vfs

// The class hives, module loading and the runtime functions on top of them.
#include "platform/com/classreg.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/object.h"
#include "platform/fs/fs.h"

namespace com {
namespace {

// Keeps class records in two key files, one for the user and one for the installation, and loads
// the modules they name. Look-ups try the user's hive first and skip a hive that fails the file
// checks; changes go through ChangeHive, which reads, edits and replaces the file under a lock.
// CoCreateInstance calls CoGetClassObject, which finds the record, resolves its module file, pins
// the module in a process-wide cache and asks it for the factory. The reason of a failure is kept
// per thread, while the cache and its pin counts are shared under one mutex.
constexpr char kHiveFileName[] = "classes.ini";
constexpr uint64_t kMaxHiveBytes = 4u << 20;
// The trailing space belongs to the prefix: the rest of the group name is the bare CLSID or
// ProgID, and the look-ups cut it off by this length.
constexpr char kClsidGroupPrefix[] = "CLSID ";
constexpr char kProgIdGroupPrefix[] = "ProgID ";
constexpr char kModuleKey[] = "Module";
constexpr char kProgIdKey[] = "ProgID";
constexpr char kVersionIndependentKey[] = "VersionIndependentProgID";
constexpr char kClsidKey[] = "CLSID";
constexpr char kCurVerKey[] = "CurVer";

// ---------------------------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------------------------
// A plain buffer: a thread_local with a destructor would keep a module that uses this code
// from ever being unloaded (the loader waits for the thread's exit to run it).
constexpr size_t kErrorBytes = 1024;
thread_local char t_error[kErrorBytes];

void ClearError() { t_error[0] = 0; }
// Keeps at most 1023 bytes, cutting a longer text, so that the closing zero always fits.
void SetError(const std::string& text) {
    size_t n = std::min(text.size(), kErrorBytes - 1);
    std::memcpy(t_error, text.data(), n);
    t_error[n] = 0;
}
bool HasError() { return t_error[0] != 0; }

std::string GuidText(const GUID& g) {
    // The text form has 38 characters, braces and hyphens included, and one more for the closing
    // zero.
    char buf[39];
    GuidToString(g, buf);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// GLib helpers
// ---------------------------------------------------------------------------------------------
struct KeyFileDeleter {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct StrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};
using Strv = std::unique_ptr<gchar*, StrvDeleter>;

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// A missing key and an empty value both come back as an empty string, so callers cannot tell them
// apart.
std::string GetString(GKeyFile* kf, const char* group, const char* key) {
    GText v(g_key_file_get_string(kf, group, key, nullptr));
    return v ? std::string(v.get()) : std::string();
}

// Returns copies of the names, so a caller may remove groups from the key file while it walks the
// list.
std::vector<std::string> Groups(GKeyFile* kf) {
    std::vector<std::string> out;
    Strv groups(g_key_file_get_groups(kf, nullptr));
    for (gchar** g = groups.get(); g && *g; ++g) out.emplace_back(*g);
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Folds ASCII letters only and does not depend on the locale, so a look-up gives the same answer
// under every language setting.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// File checks
// ---------------------------------------------------------------------------------------------
std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence the plain free. It fails
    // for a path that does not exist, which callers see as an empty string.
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string out(r);
    std::free(r);
    return out;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file (links already resolved) that others cannot replace or change: a regular file not
// writable by others, in a folder others cannot write to (a sticky folder is accepted for a
// file owned by root or by this user).
bool CheckTrustedFile(const std::string& canonical, std::string* why) {
    struct stat st {};
    if (stat(canonical.c_str(), &st) != 0) {
        *why = canonical + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = canonical + ": not a regular file";
        return false;
    }
    if (st.st_mode & S_IWOTH) {
        *why = canonical + ": refused, the file is writable by others";
        return false;
    }
    std::string folder = ParentOf(canonical);
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    if (dir.st_mode & S_IWOTH) {
        // In a sticky folder only the owner of a file, the owner of the folder or root can rename
        // or delete it. In a folder of mode 1777 a file of this user therefore passes, while one
        // of another ordinary user is refused.
        bool own = st.st_uid == 0 || st.st_uid == geteuid();
        if (!(dir.st_mode & S_ISVTX) || !own) {
            *why = canonical + ": refused, its folder is writable by others";
            return false;
        }
    }
    return true;
}

// True when a relative Module value has no empty, "." or ".." part.
bool IsPlainRelative(std::string_view v) {
    if (v.empty() || v.front() == '/') return false;
    size_t pos = 0;
    // The bound includes the end of the text, so a trailing slash yields one more, empty part. For
    // "a/" the second round starts at 2, the size, finds nothing and refuses; for "a/b" the
    // position jumps to 4 and the loop ends.
    while (pos <= v.size()) {
        size_t end = v.find('/', pos);
        if (end == std::string_view::npos) end = v.size();
        std::string_view part = v.substr(pos, end - pos);
        if (part.empty() || part == "." || part == "..") return false;
        pos = end + 1;
    }
    return true;
}

bool IsValidModuleValue(std::string_view v) {
    if (v.empty() || !g_utf8_validate(v.data(), static_cast<gssize>(v.size()), nullptr)) {
        return false;
    }
    // The bytes are read as unsigned: as signed values the bytes of a non-ASCII UTF-8 character
    // would be negative and fail the test for control characters.
    for (unsigned char c : v) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return v.front() == '/' || IsPlainRelative(v);
}

// ---------------------------------------------------------------------------------------------
// Hive files
// ---------------------------------------------------------------------------------------------
bool HiveFolder(ClassScope scope, std::string* out) {
    std::string base;
    if (scope == ClassScope::kInstall) {
        if (!vfs::InstallFolder(&base)) return false;
        *out = base + "/System";
    } else {
        if (!vfs::ConfigHome(&base)) return false;
        *out = base + "/" + vfs::kProductFolderName;
    }
    return true;
}

// Missing and bad are kept apart because ChangeHive starts a new hive for the first but must not
// overwrite a file it could not read or parse.
enum class LoadResult { kOk, kMissing, kBad };

// Reads a hive file; a missing file is an empty hive.
LoadResult LoadHive(const std::string& file, KeyFile* out, std::string* why) {
    // The key file is created before anything can fail, so after kMissing the caller holds an
    // empty one it can fill.
    out->reset(g_key_file_new());
    std::string data;
    std::error_code ec;
    if (!vfs::ReadFile(file, &data, ec, kMaxHiveBytes)) {
        if (ec == std::errc::no_such_file_or_directory) return LoadResult::kMissing;
        *why = file + ": " + ec.message();
        return LoadResult::kBad;
    }
    GError* err = nullptr;
    // Comments are kept because ChangeHive writes the whole file back; without the flag a change
    // would drop them.
    if (!g_key_file_load_from_data(out->get(), data.data(), data.size(), G_KEY_FILE_KEEP_COMMENTS,
                                   &err)) {
        *why = file + ": not a class hive (" + (err ? err->message : "unreadable") + ")";
        if (err) g_error_free(err);
        return LoadResult::kBad;
    }
    return LoadResult::kOk;
}

// A hive for look-ups: null when missing, unreadable or not trustworthy (the reason is kept for
// diagnostics, but a look-up goes on with the other hive).
KeyFile ReadHive(ClassScope scope, std::string* why) {
    std::string file;
    if (!ClassHiveFile(scope, &file)) return {};
    std::string canonical = RealPath(file);
    // A missing hive ends here without a reason, so the caller can report that the class is not
    // registered instead of a file error.
    if (canonical.empty()) return {};
    if (!CheckTrustedFile(canonical, why)) return {};
    KeyFile kf;
    if (LoadHive(canonical, &kf, why) != LoadResult::kOk) return {};
    return kf;
}

std::string ClsidGroup(const CLSID& clsid) { return kClsidGroupPrefix + GuidText(clsid); }

// The group of a class in the form it was written with (CLSIDs are read without case).
std::string FindClsidGroup(GKeyFile* kf, const CLSID& clsid) {
    for (const std::string& g : Groups(kf)) {
        if (!StartsWith(g, kClsidGroupPrefix)) continue;
        GUID id;
        if (GuidFromString(g.c_str() + std::strlen(kClsidGroupPrefix), &id) && id == clsid) {
            return g;
        }
    }
    return {};
}

std::string FindProgIdGroup(GKeyFile* kf, std::string_view prog_id) {
    for (const std::string& g : Groups(kf)) {
        if (StartsWith(g, kProgIdGroupPrefix) &&
            EqualsNoCase(std::string_view(g).substr(std::strlen(kProgIdGroupPrefix)), prog_id)) {
            return g;
        }
    }
    return {};
}

// Only the group must exist. A record without a Module key is still returned, with an empty module
// that ResolveModuleFile refuses later.
bool ReadClassRecord(GKeyFile* kf, const CLSID& clsid, ClassRecord* out) {
    std::string group = FindClsidGroup(kf, clsid);
    if (group.empty()) return false;
    out->clsid = clsid;
    out->module = GetString(kf, group.c_str(), kModuleKey);
    out->prog_id = GetString(kf, group.c_str(), kProgIdKey);
    out->version_independent_prog_id = GetString(kf, group.c_str(), kVersionIndependentKey);
    return true;
}

bool ReadProgId(GKeyFile* kf, std::string_view prog_id, CLSID* out) {
    std::string group = FindProgIdGroup(kf, prog_id);
    if (group.empty()) return false;
    std::string text = GetString(kf, group.c_str(), kClsidKey);
    // A ProgID group whose CLSID does not parse counts as not found, so FindProgId goes on to the
    // next hive.
    return GuidFromString(text.c_str(), out);
}

// Runs a change of one hive under its lock: the hive is read afresh, changed and replaced.
template <class Change>
HRESULT ChangeHive(ClassScope scope, Change&& change) {
    std::string folder;
    if (!HiveFolder(scope, &folder)) {
        SetError("no folder for the class hive");
        return SELFREG_E_CLASS;
    }
    // The user's hive is created for that user alone. The install hive is readable by everyone but
    // writable only by its owner, as CheckTrustedFile demands when it is read again.
    const uint32_t folder_mode = scope == ClassScope::kUser ? 0700 : 0755;
    const uint32_t file_mode = scope == ClassScope::kUser ? 0600 : 0644;
    std::error_code ec;
    if (!vfs::CreateDirectories(folder, ec, folder_mode)) {
        SetError(folder + ": " + ec.message());
        return ec == std::errc::permission_denied ? E_ACCESSDENIED : SELFREG_E_CLASS;
    }
    // The folder is locked and not the hive file, which may not exist yet and is replaced on each
    // write, so a lock on it would stay with the old file. Close-on-exec keeps a program started
    // meanwhile from holding the lock open.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetError(folder + ": " + std::strerror(errno));
        return errno == EACCES ? E_ACCESSDENIED : SELFREG_E_CLASS;
    }
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }  // closing drops the lock
    } unlock{fd};
    // A signal can interrupt the wait, and then it is simply taken up again.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            SetError(folder + ": cannot lock: " + std::strerror(errno));
            return SELFREG_E_CLASS;
        }
    }
    const std::string file = folder + "/" + kHiveFileName;
    KeyFile kf;
    std::string why;
    // Read only once the lock is held: a hive read earlier could miss another process's change,
    // and writing it back would undo that change.
    LoadResult loaded = LoadHive(file, &kf, &why);
    if (loaded == LoadResult::kBad) {
        SetError(why);
        return SELFREG_E_CLASS;
    }
    if (loaded == LoadResult::kMissing) {
        g_key_file_set_comment(kf.get(), nullptr, nullptr,
                               " Class records: ProgID to CLSID, CLSID to module. Written by "
                               "module registration.",
                               nullptr);
    }
    bool changed = false;
    change(kf.get(), &changed);
    // Without a change nothing is written, so a removal that finds nothing leaves the file as it
    // was.
    if (!changed) return S_OK;
    gsize size = 0;
    GText data(g_key_file_to_data(kf.get(), &size, nullptr));
    if (!data || !vfs::WriteFileAtomic(file, std::string_view(data.get(), size), ec, file_mode)) {
        SetError(file + ": " + (data ? ec.message() : std::string("cannot format")));
        return ec == std::errc::permission_denied ? E_ACCESSDENIED : SELFREG_E_CLASS;
    }
    return S_OK;
}

// Removes the ProgID records that name clsid.
void RemoveProgIdsOf(GKeyFile* kf, const CLSID& clsid, bool* changed) {
    for (const std::string& g : Groups(kf)) {
        if (!StartsWith(g, kProgIdGroupPrefix)) continue;
        GUID id;
        std::string text = GetString(kf, g.c_str(), kClsidKey);
        if (GuidFromString(text.c_str(), &id) && id == clsid) {
            g_key_file_remove_group(kf, g.c_str(), nullptr);
            *changed = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Loaded modules
// ---------------------------------------------------------------------------------------------
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();

// An entry of the cache. The class object function is set in every cached entry, since PinModule
// rejects a module without it; the unload function may be null, and such a module stays loaded.
struct LoadedModule {
    void* handle = nullptr;
    GetClassObjectFn get_class_object = nullptr;
    CanUnloadNowFn can_unload_now = nullptr;
    int pins = 0;  // calls into the module in progress: it is not unloaded under them
};

// The mutex guards both the map and the pin count of each entry. Canonical paths as keys make
// several links to one file share a single entry.
struct ModuleCache {
    std::mutex mutex;
    std::map<std::string, LoadedModule> modules;  // by canonical path
};

ModuleCache& Cache() {
    // Allocated once and not deleted, so code that runs while the process shuts down still finds a
    // valid cache.
    static ModuleCache* cache = new ModuleCache;  // lives to the end of the process
    return *cache;
}

std::string DlError() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

// Finds or loads a module and pins it; null with the reason set when it cannot be loaded.
LoadedModule* PinModule(ModuleCache& cache, const std::string& file) {
    auto it = cache.modules.find(file);
    if (it == cache.modules.end()) {
        // Clears an older loader error, so that the text fetched below belongs to this load.
        dlerror();
        // All symbols are resolved now, so a missing one fails here and not in the middle of a
        // later call. Local binding keeps the exports, named alike in every module, from being
        // found by other modules.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            SetError("cannot load " + file + ": " + DlError());
            return nullptr;
        }
        LoadedModule m;
        m.handle = handle;
        m.get_class_object = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        m.can_unload_now = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        if (!m.get_class_object) {
            SetError(file + ": no DllGetClassObject");
            dlclose(handle);
            return nullptr;
        }
        it = cache.modules.emplace(file, m).first;
    }
    ++it->second.pins;
    return &it->second;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------
bool ClassHiveFile(ClassScope scope, std::string* out) {
    std::string folder;
    if (!HiveFolder(scope, &folder)) return false;
    *out = folder + "/" + kHiveFileName;
    return true;
}

// Accepts 1 to 39 characters: a letter first, then letters, digits, dots and underscores. Such a
// name also fits into a key file group header, where brackets would not.
bool IsValidProgId(std::string_view p) {
    if (p.empty() || p.size() > 39 || !g_ascii_isalpha(p.front())) return false;
    for (char c : p) {
        if (!g_ascii_isalnum(c) && c != '.' && c != '_') return false;
    }
    return true;
}

// Stores a module below the installation's "System" folder relative to it, so the record still
// fits when the whole installation moves. With the root /opt/app, /opt/app/System/x/a.so is stored
// as x/a.so; a file elsewhere keeps its full path. Both paths are resolved first, so links do not
// hide that one lies within the other.
bool StoredModuleValue(const std::string& module_file, const std::string& install_root,
                       std::string* out) {
    std::string file = RealPath(module_file);
    if (file.empty()) return false;
    std::string root = RealPath(install_root);
    if (!root.empty()) {
        // The root "/" already ends in a slash, so it is left out to get "/System/" and not
        // "//System/".
        std::string system = (root == "/" ? std::string() : root) + "/System/";
        if (StartsWith(file, system) && file.size() > system.size()) {
            *out = file.substr(system.size());
            return true;
        }
    }
    *out = file;
    return true;
}

HRESULT WriteClassRecords(ClassScope scope, std::span<const ClassRecord> records) {
    ClearError();
    // All records are checked before the hive is opened, so one malformed record means that none
    // is written.
    for (const ClassRecord& r : records) {
        bool ok =
            IsValidModuleValue(r.module) && (r.prog_id.empty() || IsValidProgId(r.prog_id)) &&
            (r.version_independent_prog_id.empty() || IsValidProgId(r.version_independent_prog_id));
        if (!ok) {
            SetError("malformed record of " + GuidText(r.clsid));
            return E_INVALIDARG;
        }
    }
    return ChangeHive(scope, [&](GKeyFile* kf, bool* changed) {
        for (const ClassRecord& r : records) {
            std::string old = FindClsidGroup(kf, r.clsid);
            // The old group goes first, whatever its spelling. Otherwise one class could have two
            // groups, and ProgID keys it no longer has would remain.
            if (!old.empty()) g_key_file_remove_group(kf, old.c_str(), nullptr);
            const std::string group = ClsidGroup(r.clsid);
            const std::string clsid_text = GuidText(r.clsid);
            g_key_file_set_string(kf, group.c_str(), kModuleKey, r.module.c_str());
            if (!r.prog_id.empty()) {
                g_key_file_set_string(kf, group.c_str(), kProgIdKey, r.prog_id.c_str());
            }
            if (!r.version_independent_prog_id.empty()) {
                g_key_file_set_string(kf, group.c_str(), kVersionIndependentKey,
                                      r.version_independent_prog_id.c_str());
            }
            // Points a ProgID at this class, replacing a group of the same name even if it
            // belonged to another class or was spelled in other letter case.
            auto write_prog_id = [&](const std::string& prog_id, const std::string& cur_ver) {
                std::string existing = FindProgIdGroup(kf, prog_id);
                if (!existing.empty()) g_key_file_remove_group(kf, existing.c_str(), nullptr);
                std::string pg = kProgIdGroupPrefix + prog_id;
                g_key_file_set_string(kf, pg.c_str(), kClsidKey, clsid_text.c_str());
                if (!cur_ver.empty()) {
                    g_key_file_set_string(kf, pg.c_str(), kCurVerKey, cur_ver.c_str());
                }
            };
            if (!r.prog_id.empty()) write_prog_id(r.prog_id, {});
            // A record with Demo.Object.1 and Demo.Object gets two groups, the second with CurVer
            // set to Demo.Object.1. When both names are equal the second write is skipped, since
            // it would replace the first group with one that names itself as current version.
            if (!r.version_independent_prog_id.empty() &&
                !EqualsNoCase(r.version_independent_prog_id, r.prog_id)) {
                write_prog_id(r.version_independent_prog_id, r.prog_id);
            }
        }
        *changed = !records.empty();
    });
}

HRESULT RemoveClassRecords(ClassScope scope, std::span<const CLSID> classes,
                           std::string_view only_module) {
    ClearError();
    std::string file;
    if (!ClassHiveFile(scope, &file)) {
        SetError("no folder for the class hive");
        return SELFREG_E_CLASS;
    }
    if (!vfs::Exists(file)) return S_OK;  // nothing recorded, and no folder to create
    return ChangeHive(scope, [&](GKeyFile* kf, bool* changed) {
        for (const CLSID& clsid : classes) {
            std::string group = FindClsidGroup(kf, clsid);
            if (!group.empty()) {
                // An empty filter removes the class whoever registered it. A skipped class keeps
                // its ProgIDs too, as they now lead to the other module.
                if (!only_module.empty() &&
                    GetString(kf, group.c_str(), kModuleKey) != only_module) {
                    continue;  // the class has been registered by another module since
                }
                g_key_file_remove_group(kf, group.c_str(), nullptr);
                *changed = true;
            }
            // Runs even when the class has no group, so ProgIDs left without a class record are
            // cleaned up as well.
            RemoveProgIdsOf(kf, clsid, changed);
        }
    });
}

bool FindProgId(std::string_view prog_id, CLSID* clsid) {
    ClearError();
    if (!IsValidProgId(prog_id)) {
        SetError("malformed ProgID");
        return false;
    }
    // The order decides: a record in the user's hive hides one of the same name in the install
    // hive.
    for (ClassScope scope : {ClassScope::kUser, ClassScope::kInstall}) {
        std::string why;
        KeyFile kf = ReadHive(scope, &why);
        if (kf && ReadProgId(kf.get(), prog_id, clsid)) return true;
        if (!why.empty()) SetError(why);
    }
    // When a hive was refused, that reason is kept, because it explains the failure better than a
    // plain "no record".
    if (!HasError()) SetError("no record of the ProgID " + std::string(prog_id));
    return false;
}

// The user's hive wins here as well. On success the optional scope tells which hive answered.
bool FindClassRecord(REFCLSID clsid, ClassRecord* record, ClassScope* scope_out) {
    ClearError();
    for (ClassScope scope : {ClassScope::kUser, ClassScope::kInstall}) {
        std::string why;
        KeyFile kf = ReadHive(scope, &why);
        if (kf && ReadClassRecord(kf.get(), clsid, record)) {
            if (scope_out) *scope_out = scope;
            return true;
        }
        if (!why.empty()) SetError(why);
    }
    if (!HasError()) SetError("class " + GuidText(clsid) + " is not registered");
    return false;
}

// Turns a stored Module value into the canonical path that is loaded. An absolute value is taken
// as it is, a relative one is placed under the installation's "System" even if it came from the
// user's hive, and an empty one or one with ".." is refused. The file checks run on the resolved
// path, which is also the one returned, so the file examined is the one a link leads to.
bool ResolveModuleFile(const std::string& stored, std::string* file, std::string* why) {
    std::string candidate;
    if (!stored.empty() && stored.front() == '/') {
        candidate = stored;
    } else if (IsPlainRelative(stored)) {
        std::string system;
        if (!HiveFolder(ClassScope::kInstall, &system)) {
            *why = "no install folder for the module " + stored;
            return false;
        }
        candidate = system + "/" + stored;
    } else {
        *why = "refused module name \"" + stored + "\"";
        return false;
    }
    std::string canonical = RealPath(candidate);
    // RealPath returns directly after the failed call, so errno still holds its reason.
    if (canonical.empty()) {
        *why = "module file " + candidate + ": " + std::strerror(errno);
        return false;
    }
    if (!CheckTrustedFile(canonical, why)) return false;
    *file = canonical;
    return true;
}

// Returns a copy of this thread's text, which a later call does not change. Failures on other
// threads do not show here.
std::string LastClassError() { return t_error; }

// ---------------------------------------------------------------------------------------------
// Module side
// ---------------------------------------------------------------------------------------------
namespace {

// Finds the file that contains the given address, so the caller must pass a symbol of its own
// module. The loader's name for it may be relative or a link, hence the resolving.
bool OwnModuleFile(const void* own_symbol, std::string* out) {
    Dl_info info{};
    if (!dladdr(own_symbol, &info) || !info.dli_fname || !*info.dli_fname) return false;
    *out = RealPath(info.dli_fname);
    return !out->empty();
}

// The module's own Module value in the install hive it registers into.
bool OwnModuleValue(const void* own_symbol, std::string* out) {
    std::string file, root;
    if (!OwnModuleFile(own_symbol, &file) || !vfs::InstallFolder(&root)) return false;
    return StoredModuleValue(file, root, out);
}

}  // namespace

// The output is cleared before the search, so an unknown class leaves null. The reference count of
// what is returned is up to the class's own function.
HRESULT ModuleGetClassObject(std::span<const ModuleClass> classes, REFCLSID clsid, REFIID riid,
                             void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const ModuleClass& c : classes) {
        if (*c.clsid == clsid) return c.get_class_object(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Always writes to the install hive, never the user's. Null names in the table become empty
// strings, which WriteClassRecords takes as "no such name".
HRESULT ModuleRegister(std::span<const ModuleClass> classes, const void* own_symbol) {
    std::string module;
    if (!OwnModuleValue(own_symbol, &module)) return SELFREG_E_CLASS;
    std::vector<ClassRecord> records;
    for (const ModuleClass& c : classes) {
        ClassRecord r;
        r.clsid = *c.clsid;
        r.prog_id = c.prog_id ? c.prog_id : "";
        r.version_independent_prog_id =
            c.version_independent_prog_id ? c.version_independent_prog_id : "";
        r.module = module;
        records.push_back(std::move(r));
    }
    return WriteClassRecords(ClassScope::kInstall, records);
}

HRESULT ModuleUnregister(std::span<const ModuleClass> classes, const void* own_symbol) {
    std::string module;
    if (!OwnModuleValue(own_symbol, &module)) return SELFREG_E_CLASS;
    std::vector<CLSID> ids;
    for (const ModuleClass& c : classes) ids.push_back(*c.clsid);
    // The module's own value is passed as filter, so a class that another file has registered
    // since keeps its record.
    return RemoveClassRecords(ClassScope::kInstall, ids, module);
}

// S_FALSE is a success code too, so a caller must compare with S_OK, as CoFreeUnusedLibraries
// does, and not merely test for failure.
HRESULT ModuleCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace com

// -------------------------------------------------------------------------------------------------
// Runtime functions
// -------------------------------------------------------------------------------------------------
namespace {
thread_local long t_initialized = 0;
}

// Counts per thread: the first call gives S_OK, a nested one S_FALSE. Both need a matching
// CoUninitialize, which stops at zero and unloads no module.
HRESULT CoInitialize(void*) { return t_initialized++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (t_initialized > 0) --t_initialized;
}

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
    if (!progid || !clsid) return E_INVALIDARG;
    std::string ascii;
    for (const OLECHAR* p = progid; *p; ++p) {
        // Stops an overlong name early: 40 characters still pass, the 41st is refused here, and a
        // name of exactly 40 is then refused by IsValidProgId.
        if (*p >= 0x80 || ascii.size() > 39) {
            com::SetError("malformed ProgID");
            return CO_E_CLASSSTRING;
        }
        ascii.push_back(static_cast<char>(*p));
    }
    // Looked up into a local, so the caller's CLSID stays untouched on failure.
    CLSID found;
    if (!com::FindProgId(ascii, &found)) return CO_E_CLASSSTRING;
    *clsid = found;
    return S_OK;
}

// Prefers the versioned name and falls back to the version-independent one. The text comes from
// CoTaskMemAlloc and belongs to the caller, who frees it with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid) {
    if (!progid) return E_INVALIDARG;
    *progid = nullptr;
    com::ClassRecord record;
    if (!com::FindClassRecord(clsid, &record)) return REGDB_E_CLASSNOTREG;
    const std::string& name =
        record.prog_id.empty() ? record.version_independent_prog_id : record.prog_id;
    if (name.empty()) {
        com::SetError("class " + com::GuidText(clsid) + " has no ProgID");
        return REGDB_E_CLASSNOTREG;
    }
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    for (size_t i = 0; i < name.size(); ++i) out[i] = static_cast<unsigned char>(name[i]);
    out[name.size()] = 0;
    *progid = out;
    return S_OK;
}

// The output is null after every failure past the pointer check. Each step depends on the one
// before: record, resolved file, pinned module, then the call into it.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* reserved, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (reserved) return E_INVALIDARG;
    com::ClearError();
    if (!(clsctx & CLSCTX_INPROC_SERVER)) {
        com::SetError("only in-process servers are available");
        return REGDB_E_CLASSNOTREG;
    }
    com::ClassRecord record;
    if (!com::FindClassRecord(clsid, &record)) return REGDB_E_CLASSNOTREG;
    std::string file, why;
    if (!com::ResolveModuleFile(record.module, &file, &why)) {
        com::SetError(why);
        return REGDB_E_CLASSNOTREG;
    }
    com::ModuleCache& cache = com::Cache();
    com::LoadedModule* module;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        module = com::PinModule(cache, file);
        if (!module) return REGDB_E_CLASSNOTREG;
    }
    // Called without the lock, so a module may create other classes while it answers; the pin
    // keeps it loaded (map entries do not move).
    HRESULT hr = module->get_class_object(clsid, riid, ppv);
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        // The count is changed under the lock because CoFreeUnusedLibraries reads it there. Once
        // it is back at zero another thread may unload the module, so the entry must not be used
        // after this block.
        --module->pins;
    }
    if (FAILED(hr)) {
        *ppv = nullptr;
        com::SetError(file + ": DllGetClassObject failed");
    }
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is not supported, so an outer object is refused before any module is loaded.
    if (outer) return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // A module may report success and still hand out no factory; this keeps the call below from
    // going through a null pointer.
    if (!factory) return E_NOINTERFACE;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    // Released whether or not the creation worked; the created object holds its own reference.
    factory->Release();
    if (FAILED(hr)) {
        *ppv = nullptr;
        com::SetError("the factory of " + com::GuidText(clsid) + " failed");
    }
    return hr;
}

// Unloads a module only if no call into it is running and it answers S_OK itself. It is asked with
// the cache locked, so its answer must not call back into CoGetClassObject, which would wait for
// the same mutex.
void CoFreeUnusedLibraries() {
    com::ModuleCache& cache = com::Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto it = cache.modules.begin(); it != cache.modules.end();) {
        com::LoadedModule& m = it->second;
        if (m.pins == 0 && m.can_unload_now && m.can_unload_now() == S_OK) {
            // The library is closed before its entry is erased, as the handle lives in that entry.
            // Erasing returns the next position, so the loop does not advance by itself here.
            dlclose(m.handle);
            it = cache.modules.erase(it);
        } else {
            ++it;
        }
    }
}

// For size 0 malloc may return null, which callers would take for lack of memory, so at least one
// byte is requested.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void* p) { std::free(p); }

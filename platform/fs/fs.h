// Known folders and the file operations the system needs.
//
// Paths are UTF-8. Every function reports failure through its result and, where it takes one,
// a std::error_code; none lets an exception escape. The environment (HOME, XDG_*) is read at
// each call, so a test may point it at a scratch folder at any time.
//
// Symbolic links: deleting, moving, copying and walking never follow a link. A link met inside
// a tree is treated as an entry of its own (removed as a link, listed as a link), and its
// target is never touched.
//
// Read-only attribute: a file is read-only when none of its write bits (0222) is set. As with
// the read-only attribute these bits stand for, RemoveFile, CopyFile, Move and WriteFileAtomic
// refuse (permission_denied) to delete or replace a read-only file, whoever runs the program;
// clear the attribute first with SetReadOnly(path, false). DeleteTree removes everything.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vfs {

// Name of the product's folder inside the per-user base folders.
inline constexpr char kProductFolderName[] = "Norvik Veloranet";

// ---------------------------------------------------------------------------------------------
// Known folders. Each answers false when its base cannot be found (no usable HOME and no
// password entry); the answer never ends with "/" unless it is "/".
// ---------------------------------------------------------------------------------------------

// The user's home folder: $HOME when it is an absolute path, else the password entry's folder.
bool HomeFolder(std::string* out);
// $XDG_CONFIG_HOME when absolute, else ~/.config.
bool ConfigHome(std::string* out);
// $XDG_CACHE_HOME when absolute, else ~/.cache.
bool CacheHome(std::string* out);
// The user's application-data folder (CSIDL_APPDATA): $XDG_DATA_HOME when absolute, else
// ~/.local/share.
bool AppDataFolder(std::string* out);
// The user's documents folder (Personal): XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs
// ("$HOME/..." or an absolute path), else ~/Documents. Nothing is created.
bool PersonalFolder(std::string* out);
// The per-user temporary folder $XDG_CACHE_HOME/Norvik Veloranet/Temp. Created (mode 0700,
// with any missing parent) when it does not exist; refused when it is a symbolic link, not a
// folder or not owned by this user. Group and other bits are cleared when found set.
bool TempFolder(std::string* out, std::error_code& ec);

// The install folder: the folder above the one holding the running program
// (<install>/System/<program>). A folder set with SetInstallFolderOverride comes first, then
// the environment variable VLN_INSTALL_ROOT (when absolute), then /proc/self/exe.
bool InstallFolder(std::string* out);
// The install folder of the program or module whose code holds `code` (a function of it): as
// InstallFolder, but from that file's path (<install>/System/<file>) in place of the running
// program's, so a module loaded by a program outside the install tree finds its own tree.
bool InstallFolderOf(const void* code, std::string* out);
// Sets the folder InstallFolder answers; an empty text removes the override. Thread-safe.
void SetInstallFolderOverride(std::string_view folder);
// The full path of the running program (/proc/self/exe).
bool ExecutablePath(std::string* out);

// ---------------------------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------------------------
enum class EntryType { kFile, kDirectory, kSymlink, kOther };

struct FileInfo {
    EntryType type = EntryType::kOther;
    uint64_t size = 0;  // bytes; for a link, the length of its target text
    timespec mtime{};   // last modification
    uint32_t mode = 0;  // permission bits (07777)
};

// True when an entry of that name exists; a symbolic link counts even when it dangles.
bool Exists(const std::string& path);
// True when path is a folder (a link to a folder counts).
bool IsDirectory(const std::string& path);
// Type, size, modification time and mode of the entry itself (a link is not followed).
bool GetInfo(const std::string& path, FileInfo* out, std::error_code& ec);

// Creates the folder and every missing parent with the given mode (less the umask). An
// existing folder is success; an existing entry that is not a folder is not_a_directory.
bool CreateDirectories(const std::string& path, std::error_code& ec, uint32_t mode = 0777);

// Copies a regular file. A symbolic link at the source is refused (too_many_symbolic_link_levels),
// as is anything but a regular file. The copy is written beside the target and renamed over
// it, so an existing target (or a link in its place) is replaced whole and a failed copy leaves
// it as it was. The target gets the source's permission bits and modification time. With
// overwrite false an existing target answers file_exists; a read-only target is refused.
bool CopyFile(const std::string& from, const std::string& to, std::error_code& ec,
              bool overwrite = true);

// Moves or renames an entry (a link is moved as a link). Within one file system any entry
// moves by rename; across file systems a regular file is copied and then deleted (a folder or
// link answers cross_device_link). With replace false an existing target answers file_exists;
// a read-only target is refused.
bool Move(const std::string& from, const std::string& to, std::error_code& ec,
          bool replace = false);

// Deletes a file or a symbolic link (never its target). Folders answer is_a_directory; a
// read-only file is refused.
bool RemoveFile(const std::string& path, std::error_code& ec);

// Deletes a folder with everything in it, never following a link: a link inside is removed as
// a link and its target is left whole. A path that is itself a link or a file is removed as
// such. A missing path answers no_such_file_or_directory.
bool DeleteTree(const std::string& path, std::error_code& ec);

// The entries of one folder (without "." and ".."), sorted by name, each described as itself
// (a link is listed as a link). path itself may be a link to a folder.
struct DirEntry {
    std::string name;
    FileInfo info;
};
bool ListFolder(const std::string& path, std::vector<DirEntry>* out, std::error_code& ec);

// Walks a tree depth first, parents before their entries, entries of a folder in name order,
// never descending into a link. The visitor gets the path relative to root ("a/b.txt") and the
// entry; it answers false to stop the walk (WalkTree then still answers true). root itself
// may be a link to a folder; a folder that cannot be opened on the way fails the walk.
using WalkVisitor = std::function<bool(const std::string& relative, const FileInfo& info)>;
bool WalkTree(const std::string& root, const WalkVisitor& visit, std::error_code& ec);

// Read-only attribute (see above). SetReadOnly(true) clears every write bit; (false) sets the
// owner's write bit. A symbolic link is refused (too_many_symbolic_link_levels).
bool IsReadOnly(const std::string& path, bool* read_only, std::error_code& ec);
bool SetReadOnly(const std::string& path, bool read_only, std::error_code& ec);
// Sets the permission bits (07777) of the entry itself; a symbolic link is refused
// (too_many_symbolic_link_levels).
bool SetMode(const std::string& path, uint32_t mode, std::error_code& ec);

// Space of the file system holding path, in bytes: available is what this user may still
// write (free to the caller), free includes the blocks reserved for the administrator.
struct SpaceInfo {
    uint64_t total = 0;
    uint64_t free = 0;
    uint64_t available = 0;
};
bool GetSpace(const std::string& path, SpaceInfo* out, std::error_code& ec);

// Replaces the whole file atomically: the data go to a temporary file in the same folder,
// which is flushed to disk and renamed over path; on any failure the old file stays as it was
// and the temporary file is removed. mode gives the permission bits of the new file.
bool WriteFileAtomic(const std::string& path, std::string_view data, std::error_code& ec,
                     uint32_t mode = 0644);

// Reads a whole file (links followed) into out. A file larger than max_bytes is refused with
// file_too_large and out is left empty.
bool ReadFile(const std::string& path, std::string* out, std::error_code& ec,
              uint64_t max_bytes = 64u << 20);

}  // namespace vfs

// ---------------------------------------------------------------------------------------------
// What a path names (links followed), access to it, single folders and canonical paths
// ---------------------------------------------------------------------------------------------
namespace vfs {

// Type, size, modification time and mode of what path names, links followed (a dangling link
// answers no_such_file_or_directory).
bool GetTargetInfo(const std::string& path, FileInfo* out, std::error_code& ec);
// True when this user (by the effective ids) may read, write and search path; ec says why not
// (permission_denied, read_only_file_system, operation_not_permitted, ...).
bool HasFullAccess(const std::string& path, std::error_code& ec);
// True when both paths (links followed) lie on one file system; false when either is missing.
bool SameFileSystem(const std::string& a, const std::string& b);

// Creates a new folder parent/<prefix><six random characters> (mode 0700) that no other caller
// has, and answers its path.
bool CreateUniqueFolder(const std::string& parent, std::string_view prefix, std::string* out,
                        std::error_code& ec);

// True when the process may write to path (a folder: create and remove entries in it), as the
// system judges it for the user who runs the program (permissions, read-only mounts, access
// control) rather than by the write bits alone (IsReadOnly); false when it may not or path does
// not exist.
bool CanWrite(const std::string& path);

// Creates one folder with the given mode (less the umask); its parent must exist already
// (no_such_file_or_directory otherwise). An existing entry of that name, folder or not,
// answers file_exists.
bool CreateDirectory(const std::string& path, std::error_code& ec, uint32_t mode = 0777);

// Removes the folder when it holds nothing; false when it still holds something, does not
// exist or is not a folder (a symbolic link is never followed nor removed).
bool RemoveEmptyFolder(const std::string& path);

// The absolute form of an existing path with every ".", ".." and symbolic link resolved.
bool CanonicalPath(const std::string& path, std::string* out, std::error_code& ec);

// Gives the regular file at existing a second name, path, without ever replacing an entry:
// path taken (by anything, a dangling link included) answers file_exists. A symbolic link at
// existing is refused (too_many_symbolic_link_levels), as is anything but a regular file. Both
// names must lie on one file system (cross_device_link otherwise). Used to put a file written
// beside its place into that place only when the name is still free.
bool LinkNewFile(const std::string& existing, const std::string& path, std::error_code& ec);

// Reads a whole regular file as ReadFile does, but opens it without following a symbolic link
// at path (too_many_symbolic_link_levels) and without blocking, so a FIFO or device put in a
// file's place is refused (invalid_argument) rather than waited for. For files of folders that
// others can write to.
bool ReadRegularFile(const std::string& path, std::string* out, std::error_code& ec,
                     uint64_t max_bytes = 64u << 20);

}  // namespace vfs

// Moving the map data folder: the check of a chosen target folder (access, write protection,
// free space, map data already there), the copy or move of the cache files with a progress
// dialog, the listing of cache files, the new-folder name check, and the module's small
// helpers for message boxes through the main window, the install folder and the default
// cache folder.
//
// Cache files are the index and block files of both cache layouts ("Idxs..."/"Raws..." and
// "CacheProp.dat"); other files of a folder are never touched. An index file and the block
// file of the same name part ("Idxs03a17.dat" and "Raws03a17.dat") form a pair, and a pair is
// only of use whole: a move that fails half-way leaves every pair whole in one folder.
//
// Paths are UTF-8. GUI thread, except the copy worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/com/com.h"

typedef struct _GtkWindow GtkWindow;

namespace vlnmap {

inline constexpr uint64_t kMoveReserve = 52428800;  // 50 MiB

// Flags of CheckMoveTarget.
inline constexpr uint32_t kTargetIsSource = 0x001;
inline constexpr uint32_t kTargetTooSmall = 0x010;
inline constexpr uint32_t kTargetFileReadOnly = 0x020;
inline constexpr uint32_t kTargetFolderReadOnly = 0x040;
inline constexpr uint32_t kTargetHasCache = 0x080;
inline constexpr uint32_t kSourceEmpty = 0x100;
inline constexpr uint32_t kTargetNoAccess = 0x400;
inline constexpr uint32_t kTargetLowSpace = 0x800;

// Results of MoveCacheFiles.
inline constexpr int kMoveDone = 0;
inline constexpr int kMoveCancelled = 1;
inline constexpr int kMoveDiskFull = -1;
inline constexpr int kMoveFailed = -2;

// Upper-cased "CACHEPROP.DAT", or "RAWS"/"IDXS" with 4 or 5 decimal digits among the next five
// characters and ".DAT" from the tenth character on.
bool IsCacheFileName(std::string_view name);
// The cache files of folder, in name order (links and folders are not files); whether at
// least one was found.
bool ListCacheFiles(const std::string& folder, std::vector<std::string>* names);
// The sum of the files' sizes (low 32 bits each), each rounded up to 4096 bytes.
uint64_t SizeOnDisk(const std::string& folder, const std::vector<std::string>& names);
// Deletes the files (read-only ones too; missing ones are skipped); false when one could not
// be deleted.
bool DeleteCacheFiles(const std::string& folder, const std::vector<std::string>& names);
// False when one of the files is read-only or missing.
bool NoneReadOnly(const std::string& folder, const std::vector<std::string>& names);
bool FolderExists(const std::string& path);
// Creates the folder and all missing parents; whether it exists now.
bool CreateFolderPath(const std::string& path);

// Whether this user has full access (list, read, write) to the folder: 0 granted, 2 denied,
// a negative value when the folder cannot be examined (granted is then false).
int CheckFolderAccess(const std::string& path, bool* granted);

struct MoveTargetInfo {
    uint32_t flags = 0;
    uint64_t sourceSize = 0;
    uint64_t targetSize = 0;
    uint64_t freeSpace = 0;
    uint64_t neededSize = 0;  // source size + reserve
};
// 0, or -1 when the access check or the free-space query failed (flags 0x400).
int CheckMoveTarget(const std::string& target, const std::string& source, MoveTargetInfo* out,
                    uint64_t reserve = kMoveReserve);

// The file steps of a move; replaced in tests.
class CacheFileOps {
public:
    virtual ~CacheFileOps() = default;
    // Copies one file, replacing the target.
    virtual bool Copy(const std::string& from, const std::string& to, std::error_code& ec);
    // Renames one file within a file system, never replacing an existing target.
    virtual bool Move(const std::string& from, const std::string& to, std::error_code& ec);
    // Whether both folders lie on one file system (then the files are renamed).
    virtual bool SameVolume(const std::string& a, const std::string& b);
};

// The progress dialog of a move: what the job reports to it.
class CMoveMapProgressDlg {
public:
    // Without a display there is no window; the job's reports are still counted.
    explicit CMoveMapProgressDlg(GtkWindow* owner);
    ~CMoveMapProgressDlg();
    // True when a display is open for the dialog's window.
    static bool CanShow();
    CMoveMapProgressDlg(const CMoveMapProgressDlg&) = delete;
    CMoveMapProgressDlg& operator=(const CMoveMapProgressDlg&) = delete;

    void OnStart();
    void OnProgress(int percent);
    void OnDone() { ended_ = true; }
    void OnCancelled() { ended_ = true; }
    void OnFailed(int status) {
        status_ = status;
        ended_ = true;
    }
    // The Cancel button.
    void PressCancel();

    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    int Status() const { return status_; }
    int Position() const { return position_; }
    std::atomic<bool>* CancelFlag() { return &cancel_; }
    GtkWindow* Window() const;

private:
    void* window_ = nullptr;  // GtkWidget
    void* bar_ = nullptr;
    bool ended_ = false;
    int result_ = 0;
    int status_ = 0;
    int position_ = 0;
    std::atomic<bool> cancel_{false};
};

// Moves (same file system, on this thread, not cancellable) or copies (on a worker, then the
// source's files are deleted) the cache files of source into target, replacing the target's.
// Shows the progress dialog over owner while it runs. A failed copy removes every copy made;
// a failed move puts the half-moved pair back, so each pair stays whole in one folder.
// onShown, when set, is called once the dialog exists (tests press Cancel there).
int MoveCacheFiles(GtkWindow* owner, const std::string& target, const std::string& source,
                   CacheFileOps* ops = nullptr,
                   void (*onShown)(CMoveMapProgressDlg*, void*) = nullptr,
                   void* onShownData = nullptr);

// The folder-selection dialog: the folder tree (from the file system's root and the home
// folder), the selected folder, the move-data and Cache check boxes, a new-folder button.
// OK answers 1 with the choices, Cancel 2. frame shows the messages.
struct SelectFolderChoice {
    std::string path;       // in: the current folder; out: the selected one
    bool moveData = false;  // "新しい参照先に地図データも移動する。"
    bool cache = true;      // "地図データのキャッシュを行う"
};
inline constexpr char kSelectFolderDialog[] = "map-folder-select";
int SelectFolderDialog(IDispatch* frame, GtkWindow* owner, SelectFolderChoice* choice);

// The new-folder dialog for a folder below parent: on OK (1) *created is parent/name (not yet
// made); Cancel 2.
inline constexpr char kNewFolderDialog[] = "map-folder-new";
int NewFolderDialog(IDispatch* frame, GtkWindow* owner, const std::string& parent,
                    std::string* created);

// The message for a new folder name in parent, or "" when the name may be used.
std::u16string CheckNewFolderName(const std::string& parent, std::u16string_view name);
inline constexpr size_t kNewFolderNameLimit = 60;

// Message boxes through the frame's main window; the button code, 0 when a call failed.
int32_t MainWindowHandle(IDispatch* frame);
int32_t ShowMessage(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                    uint32_t type);
int32_t ShowMessageOwned(IDispatch* frame, int32_t owner, std::u16string_view text,
                         std::u16string_view caption, uint32_t type);

// The install folder (the InstallRoot value); false when it is not set.
bool InstallRoot(std::string* path);
// The user's application-data folder + "Norvik Veloranet/MapCache", created when missing.
bool DefaultCacheFolder(std::string* path);

}  // namespace vlnmap

/*
 * Relocates map cache files between folders and checks target folders and new folder names.
 * CheckMoveTarget only measures and sets flags; MoveCacheFiles does the work, renaming when both
 * folders share a file system and copying on a worker thread otherwise. Both jobs list the two
 * folders, clear the target's cache files and feed Report values, directly or through a
 * mutex-guarded queue, to the dialog, whose state MoveCacheFiles finally turns into its result.
 * Each job ends with one done, cancelled or failed report, and the wait for the worker depends on
 * it.
 */
#include "Programs/Applications/VLNMap/foldermove/MapFolderMove.h"

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/Utility.h"
#include "platform/com/ptr.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/text/codepage.h"
#include "platform/winlock/winlock.h"

namespace vlnmap {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Folds ASCII letters only, independent of the locale; the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The part that pairs an index file with its block file; "" for a file without a partner.
std::string PairKey(const std::string& name) {
    const std::string upper = Upper(name);
    // "Idxs03a17.dat" and "Raws03a17.dat" both give "03A17.DAT", while "CacheProp.dat" gives "".
    // The key is upper-cased, so partners match whatever case their names are written in.
    if (upper.rfind("IDXS", 0) == 0 || upper.rfind("RAWS", 0) == 0) return upper.substr(4);
    return std::string();
}

// The files in units that move together: each index file with its block file, every other
// file alone. Units keep the listing order of their first file.
std::vector<std::vector<std::string>> Units(const std::vector<std::string>& names) {
    std::vector<std::vector<std::string>> units;
    std::map<std::string, size_t> byKey;
    for (const std::string& n : names) {
        const std::string key = PairKey(n);
        if (key.empty()) {
            units.push_back({n});
            continue;
        }
        // units.size() is the index the new unit is about to get, so it must be read before the
        // push_back. With CacheProp.dat, Idxs03a17.dat, Raws03a17.dat, the key "03A17.DAT" is
        // stored with index 1 and the Raws file joins unit 1.
        auto [it, fresh] = byKey.emplace(key, units.size());
        if (fresh) {
            units.push_back({n});
        } else {
            units[it->second].push_back(n);
        }
    }
    return units;
}

CacheFileOps& DefaultOps() {
    static CacheFileOps ops;
    return ops;
}

// What the copy worker hands to the dialog, on the GUI thread.
struct Report {
    // A job sends kStart first and exactly one of kDone, kCancelled or kFailed last. value is the
    // percentage for kProgress and a kMove... status for kFailed; the other kinds ignore it.
    enum Kind { kStart, kProgress, kDone, kCancelled, kFailed } kind;
    int value;
};

// Lets the jobs report the same way whether they run on the GUI thread or on the worker.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void Send(Report r) = 0;
};

// Reports on the GUI thread itself: straight to the dialog.
class DirectReporter : public Reporter {
public:
    explicit DirectReporter(CMoveMapProgressDlg* dlg) : dlg_(dlg) {}
    void Send(Report r) override {
        switch (r.kind) {
            case Report::kStart:
                dlg_->OnStart();
                break;
            case Report::kProgress:
                dlg_->OnProgress(r.value);
                break;
            case Report::kDone:
                dlg_->OnDone();
                break;
            case Report::kCancelled:
                dlg_->OnCancelled();
                break;
            case Report::kFailed:
                dlg_->OnFailed(r.value);
                break;
        }
    }

private:
    CMoveMapProgressDlg* dlg_;
};

// Reports from the worker: queued and handed over by the GUI thread's loop. The dialog lives
// until the last report (done, cancelled or failed) was delivered.
class QueuedReporter : public Reporter {
public:
    explicit QueuedReporter(CMoveMapProgressDlg* dlg) : direct_(dlg) {}
    void Send(Report r) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(r);
        }
        // Wakes the blocking g_main_context_iteration in MoveCacheFiles. If the loop is not
        // blocked yet, GLib makes its next iteration return at once, so a report queued between
        // Drain and that call is not left waiting.
        g_main_context_wakeup(nullptr);
    }
    // GUI thread: delivers what came.
    void Drain() {
        // The queue is swapped out under the lock and delivered after it is released, so the
        // worker can go on queueing while the dialog handles a batch. Order is kept.
        std::vector<Report> reports;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reports.swap(queue_);
        }
        for (const Report& r : reports) direct_.Send(r);
    }

private:
    DirectReporter direct_;
    std::mutex mutex_;
    std::vector<Report> queue_;
};

int ProgressPercent(uint64_t done, uint64_t units) {
    // Zero units count as complete, which also avoids a division by zero. The quotient is cut, not
    // rounded: 1 of 3 gives 33.
    return units == 0 ? 100 : static_cast<int>(done * 100 / units);
}

// Different file systems: copy everything, then delete the source's files.
void CopyJob(const std::string& target, const std::string& source, CacheFileOps* ops,
             std::atomic<bool>* cancel, Reporter* out) {
    std::vector<std::string> sourceFiles, targetFiles;
    ListCacheFiles(source, &sourceFiles);
    ListCacheFiles(target, &targetFiles);
    out->Send({Report::kStart, 0});
    out->Send({Report::kProgress, 0});
    // Progress is counted in steps of 10240 bytes. The extra 1 avoids a zero total and keeps the
    // bar below 100 until the source is deleted: one file of 25000 bytes takes 28672 on disk, so
    // units is 2 + 1 = 3, done becomes 2 and the bar shows 66.
    const uint64_t units = SizeOnDisk(source, sourceFiles) / 10240 + 1;
    if (!DeleteCacheFiles(target, targetFiles)) {
        out->Send({Report::kFailed, kMoveFailed});
        return;
    }
    uint64_t done = 0;
    for (const std::string& name : sourceFiles) {
        std::error_code ec;
        vfs::FileInfo info;
        vfs::GetInfo(Join(source, name), &info, ec);
        if (!ops->Copy(Join(source, name), Join(target, name), ec)) {
            // The target's own cache files are already gone, so these names can only be copies
            // made by this job, a partial one included. Names not reached yet are missing and get
            // skipped. The source is still complete.
            DeleteCacheFiles(target, sourceFiles);
            const bool full = ec == std::errc::no_space_on_device;
            out->Send({Report::kFailed, full ? kMoveDiskFull : kMoveFailed});
            return;
        }
        // Cut down per file, so a file below 10240 bytes adds nothing to the bar.
        done += (info.size & 0xFFFFFFFFu) / 10240;
        out->Send({Report::kProgress, ProgressPercent(done, units)});
        // Cancel is looked at only between files, so a copy in progress finishes first. Even after
        // the last file a cancel still undoes everything, because the source has not been touched
        // yet.
        if (cancel->load()) {
            DeleteCacheFiles(target, sourceFiles);
            out->Send({Report::kCancelled, 0});
            return;
        }
    }
    // Every file is in the target now; only then does the source go.
    DeleteCacheFiles(source, sourceFiles);
    out->Send({Report::kProgress, 100});
    out->Send({Report::kDone, 0});
}

// One file system: rename pair by pair on the GUI thread, not cancellable. A pair whose second
// file does not move gets its first file back, so no pair is split between the folders.
void MoveJob(const std::string& target, const std::string& source, CacheFileOps* ops,
             Reporter* out) {
    std::vector<std::string> sourceFiles, targetFiles;
    ListCacheFiles(source, &sourceFiles);
    ListCacheFiles(target, &targetFiles);
    out->Send({Report::kStart, 0});
    out->Send({Report::kProgress, 0});
    // Has to come before the renames: CacheFileOps::Move never replaces, so a leftover file of the
    // same name would make its move fail.
    if (!DeleteCacheFiles(target, targetFiles)) {
        out->Send({Report::kFailed, kMoveFailed});
        return;
    }
    const auto units = Units(sourceFiles);
    size_t moved = 0;
    for (const auto& unit : units) {
        for (size_t i = 0; i < unit.size(); ++i) {
            std::error_code ec;
            if (ops->Move(Join(source, unit[i]), Join(target, unit[i]), ec)) {
                ++moved;
                // Counts files, not units: with three files the bar goes 33, 66, 100.
                out->Send({Report::kProgress, ProgressPercent(moved, sourceFiles.size())});
                continue;
            }
            // Back to the source with the files of this pair that already moved.
            for (size_t j = 0; j < i; ++j) {
                std::error_code back;
                ops->Move(Join(target, unit[j]), Join(source, unit[j]), back);
            }
            out->Send({Report::kFailed, kMoveFailed});
            return;
        }
    }
    out->Send({Report::kProgress, 100});
    out->Send({Report::kDone, 0});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cache files
// ---------------------------------------------------------------------------------------------
bool IsCacheFileName(std::string_view name) {
    const std::string upper = Upper(name);
    if (upper == "CACHEPROP.DAT") return true;
    // 4 letters + 5 characters + ".DAT" make 13; the fixed length also keeps the indexing and
    // compare calls below in range.
    if (upper.size() != 13) return false;
    if (upper.compare(0, 4, "RAWS") != 0 && upper.compare(0, 4, "IDXS") != 0) return false;
    int digits = 0;
    for (size_t i = 4; i < 9; ++i) {
        if (upper[i] >= '0' && upper[i] <= '9') ++digits;
    }
    // At most one of the five characters may be something other than a digit, at any position:
    // "03a17" has four digits and passes, "0a1b2" has three and does not.
    return (digits == 4 || digits == 5) && upper.compare(9, 4, ".DAT") == 0;
}

bool ListCacheFiles(const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    // False therefore means either an unreadable folder or one without cache files; names is empty
    // in both cases.
    if (!vfs::ListFolder(folder, &entries, ec)) return false;
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type == vfs::EntryType::kFile && IsCacheFileName(e.name)) {
            names->push_back(e.name);
        }
    }
    return !names->empty();
}

uint64_t SizeOnDisk(const std::string& folder, const std::vector<std::string>& names) {
    uint64_t total = 0;
    for (const std::string& n : names) {
        vfs::FileInfo info;
        std::error_code ec;
        if (!vfs::GetInfo(Join(folder, n), &info, ec)) continue;
        const uint64_t size = info.size & 0xFFFFFFFFu;
        // Rounds up to whole 4096-byte blocks: 1 byte counts as 4096, 4097 bytes as 8192, an empty
        // file as 0. Files that cannot be queried were skipped above and add nothing.
        total += (size + 4095) / 4096 * 4096;
    }
    return total;
}

bool DeleteCacheFiles(const std::string& folder, const std::vector<std::string>& names) {
    bool ok = true;
    for (const std::string& n : names) {
        const std::string path = Join(folder, n);
        if (!vfs::Exists(path)) continue;
        std::error_code ec;
        vfs::FileInfo info;
        // Clearing the read-only mark is an attempt only; its outcome is ignored and RemoveFile
        // decides. After a failure the loop still goes on to the remaining files.
        if (vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kFile) {
            vfs::SetReadOnly(path, false, ec);
        }
        if (!vfs::RemoveFile(path, ec)) ok = false;
    }
    return ok;
}

// An empty list gives true, so a target without cache files raises no read-only flag.
bool NoneReadOnly(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        bool readOnly = false;
        std::error_code ec;
        if (!vfs::IsReadOnly(Join(folder, n), &readOnly, ec) || readOnly) return false;
    }
    return true;
}

bool FolderExists(const std::string& path) { return path == "/" || vfs::IsDirectory(path); }

bool CreateFolderPath(const std::string& path) {
    std::error_code ec;
    vfs::CreateDirectories(path, ec);
    // The final check decides, not the error code, so a folder that already existed counts as
    // success.
    return FolderExists(path);
}

int CheckFolderAccess(const std::string& path, bool* granted) {
    *granted = false;
    if (!vfs::IsDirectory(path)) return -4;
    std::error_code ec;
    // Denials, including a read-only file system, become 2; other errors give -4, as does a path
    // that is not a folder.
    if (!vfs::HasFullAccess(path, ec)) {
        return ec == std::errc::permission_denied || ec == std::errc::read_only_file_system ||
                       ec == std::errc::operation_not_permitted
                   ? 2
                   : -4;
    }
    *granted = true;
    return 0;
}

int CheckMoveTarget(const std::string& target, const std::string& source, MoveTargetInfo* out,
                    uint64_t reserve) {
    *out = MoveTargetInfo{};
    bool granted = false;
    // Only granted matters here; the difference between denied and not examinable is dropped, and
    // both end as kTargetNoAccess.
    CheckFolderAccess(target, &granted);
    if (!granted) {
        out->flags = kTargetNoAccess;
        return -1;
    }
    std::vector<std::string> sourceFiles, targetFiles;
    ListCacheFiles(source, &sourceFiles);
    ListCacheFiles(target, &targetFiles);
    out->sourceSize = SizeOnDisk(source, sourceFiles);
    out->targetSize = SizeOnDisk(target, targetFiles);
    out->neededSize = out->sourceSize + reserve;
    vfs::SpaceInfo space;
    std::error_code ec;
    // On failure the sizes are already filled in, but flags stays 0 unless the error was a denial,
    // so callers need the return value too.
    if (!vfs::GetSpace(target, &space, ec)) {
        if (ec == std::errc::permission_denied) out->flags = kTargetNoAccess;
        return -1;
    }
    out->freeSpace = space.available;
    uint32_t flags = 0;
    // Testing the reserve first keeps the subtraction in the next branch from wrapping below zero.
    // The target's cache counts as free space since a move deletes it: with 200 MiB available, 30
    // MiB of old cache and a 50 MiB reserve, a source of up to 180 MiB fits and a larger one sets
    // kTargetTooSmall.
    if (space.available < reserve) {
        flags |= kTargetLowSpace;
    } else if (out->sourceSize > space.available + out->targetSize - reserve) {
        flags |= kTargetTooSmall;
    }
    if (!NoneReadOnly(target, targetFiles)) flags |= kTargetFileReadOnly;
    bool folderReadOnly = false;
    if (vfs::IsReadOnly(target, &folderReadOnly, ec) && folderReadOnly) {
        flags |= kTargetFolderReadOnly;
    }
    // Compares the path text with ASCII case folded, without asking the file system.
    if (Upper(target) == Upper(source)) flags |= kTargetIsSource;
    if (sourceFiles.empty()) flags |= kSourceEmpty;
    if (!targetFiles.empty()) flags |= kTargetHasCache;
    out->flags = flags;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Moving
// ---------------------------------------------------------------------------------------------
bool CacheFileOps::Copy(const std::string& from, const std::string& to, std::error_code& ec) {
    return vfs::CopyFile(from, to, ec, true);
}

bool CacheFileOps::Move(const std::string& from, const std::string& to, std::error_code& ec) {
    // The false refuses to overwrite; MoveJob uses this call for the way back to the source as
    // well.
    return vfs::Move(from, to, ec, false);
}

bool CacheFileOps::SameVolume(const std::string& a, const std::string& b) {
    return vfs::SameFileSystem(a, b);
}

// Expects target and source to be different folders, because both jobs delete the target's cache
// files before transferring the first one. ops may be null for the real file operations, and it
// must stay valid until the return.
int MoveCacheFiles(GtkWindow* owner, const std::string& target, const std::string& source,
                   CacheFileOps* ops, void (*onShown)(CMoveMapProgressDlg*, void*),
                   void* onShownData) {
    if (!ops) ops = &DefaultOps();
    std::unique_ptr<winlock::AppWindowLock> guard;
    if (CMoveMapProgressDlg::CanShow()) {
        guard = std::make_unique<winlock::AppWindowLock>(owner);
    }
    auto dlg = std::make_unique<CMoveMapProgressDlg>(owner);
    if (guard && dlg->Window()) guard->SetDialog(dlg->Window());
    // Runs before either job starts, so a cancel flag raised here is seen by the copy job right
    // after its first file; the rename job never reads it.
    if (onShown) onShown(dlg.get(), onShownData);

    if (ops->SameVolume(source, target)) {
        DirectReporter reporter(dlg.get());
        MoveJob(target, source, ops, &reporter);
    } else {
        QueuedReporter reporter(dlg.get());
        std::atomic<bool>* cancel = dlg->CancelFlag();
        // The lambda captures locals by reference, reporter and dlg among them, so the thread has
        // to be joined before this block ends.
        std::thread worker([&] {
            // The copy runs below the GUI's priority.
            int previous = 0;
            std::error_code ignored;  // left at the normal priority
            proc::SetThreadPriorityLowest(&previous, ignored);
            CopyJob(target, source, ops, cancel, &reporter);
        });
        // The dialog changes only inside Drain, on this thread, so Ended needs no lock. The second
        // check avoids blocking for another event once the final report has been delivered.
        while (!dlg->Ended()) {
            reporter.Drain();
            if (dlg->Ended()) break;
            g_main_context_iteration(nullptr, TRUE);
        }
        // The worker's last act was its final report.
        worker.join();
        reporter.Drain();
    }
    // Result 2 takes precedence over any status. Status stays 0, equal to kMoveDone, unless
    // OnFailed set it.
    const int result = dlg->Result() == 2 ? kMoveCancelled : dlg->Status();
    // The guard was given the dialog's window, so it goes first. Leaving both to scope exit would
    // reverse that, as dlg was declared later.
    guard.reset();
    dlg.reset();
    return result;
}

// ---------------------------------------------------------------------------------------------
// New folder names
// ---------------------------------------------------------------------------------------------
std::u16string CheckNewFolderName(const std::string& parent, std::u16string_view name) {
    // An empty name gets no message; returning here also keeps name.front() below valid.
    if (name.empty()) return std::u16string();
    for (char16_t c : name) {
        if (std::u16string_view(u"\\/:,;*?\"<>|\t").find(c) != std::u16string_view::npos) {
            return u"フォルダ名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |";
        }
    }
    if (name.front() == u'.') return u"フォルダ名を入力してください。";
    const std::u16string wideParent = text::Utf8ToUtf16(parent);
    bool encodable = true;
    text::ToCp932(name, &encodable);
    // Lengths are in UTF-16 units, without the separator: a parent of 200 allows a name of 46,
    // while 47 reaches 247 and is refused. A name that code page 932 cannot represent gets the
    // same message.
    if (name.size() >= 260 || wideParent.size() + name.size() >= 247 || !encodable) {
        return u"フォルダ名が長すぎます。\n別の名前を指定してください。";
    }
    if (vfs::Exists(Join(parent, text::Utf16ToUtf8(name)))) {
        return u"同名のフォルダが既に存在します。\n別の名前を指定してください。";
    }
    return std::u16string();
}

// ---------------------------------------------------------------------------------------------
// The module's helpers
// ---------------------------------------------------------------------------------------------
int32_t MainWindowHandle(IDispatch* frame) {
    return frame ? core::CFrameDispatch(frame).GetMainWindowHWND() : 0;
}

int32_t ShowMessage(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                    uint32_t type) {
    return frame ? core::CFrameDispatch(frame).MessageBox(text, caption, type) : 0;
}

int32_t ShowMessageOwned(IDispatch* frame, int32_t owner, std::u16string_view text,
                         std::u16string_view caption, uint32_t type) {
    if (!frame) return 0;
    com::DispPtr f(frame);
    com::Variant window;
    // The property can be read successfully and still hold no object, so type and pointer are both
    // checked before use.
    if (FAILED(f.GetPropertyByName(u"MainWindow", &window)) || window.vt != VT_DISPATCH ||
        !window.pdispVal) {
        return 0;
    }
    com::DispPtr w(window.pdispVal);
    // Last argument first.
    com::Variant params[4] = {com::Variant(static_cast<int32_t>(type)), com::Variant(caption),
                              com::Variant(text), com::Variant(owner)};
    com::Variant result;
    if (FAILED(w.InvokeN(u"MessageBoxAPI", params, 4, &result))) return 0;
    bool ok = false;
    // The call may answer with another variant type; a result that does not convert to a 32-bit
    // integer counts as a failed call, 0.
    com::Variant button = com::ConvertTo(result, VT_I4, &ok);
    return ok ? button.lVal : 0;
}

bool InstallRoot(std::string* path) { return core::GetInstallRoot(path); }

bool DefaultCacheFolder(std::string* path) {
    std::string folder;
    if (!core::GetAppDataFolder(&folder)) return false;
    // Creates one level at a time. *path is written only after both levels exist, so on failure
    // the caller's string is unchanged.
    for (const char* level : {vfs::kProductFolderName, "MapCache"}) {
        folder = Join(folder, level);
        std::error_code ec;
        if (!vfs::IsDirectory(folder) && !vfs::CreateDirectories(folder, ec)) return false;
    }
    *path = folder;
    return true;
}

}  // namespace vlnmap

/*
 * Carries out file copies, moves, renames, deletions and attribute changes for callers that pass
 * CP932 text. Each path goes through PathOf first, and an empty result stands for a missing or
 * undecodable name, which the exports treat as failure. The four SHFile exports share Operate,
 * which splits the lists with ListOf, settles each target and calls CopyEntry, DeleteEntry or
 * vfs::Move. Operate answers 0 on success, and the exports turn that into 1. The debug level is
 * the only state kept between calls.
 */
#include "Programs/Applications/SetupAssist/SetupAssist.h"

#include <gio/gio.h>

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

#define VLN_EXPORT __attribute__((visibility("default")))

namespace {

constexpr size_t kMaxList = 64 * 1024;
std::atomic<int32_t> g_debugLevel{0};

// A CP932 path as a UTF-8 path with "/" separators; empty when it does not decode.
std::string PathOf(const char* cp932) {
    if (!cp932) return {};
    bool ok = false;
    // Decoding has to come before the separator change: the second byte of a CP932 character can
    // be 0x5C, as in 0x83 0x5C, and replacing bytes would split that character.
    std::u16string wide = text::FromCp932(cp932, &ok);
    if (!ok) return {};
    for (char16_t& c : wide) {
        if (c == u'\\') c = u'/';
    }
    return text::Utf16ToUtf8(wide);
}

// The names of a double-NUL list (bounded).
std::vector<std::string> ListOf(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    size_t at = 0;
    // For "a", NUL, "b", NUL, NUL the names start at 0 and 2, and the NUL at 4 ends the list. An
    // undecodable name stays as an empty entry, so positions still match the other list.
    while (at < kMaxList && list[at] != '\0') {
        const std::string item(list + at);
        at += item.size() + 1;
        out.push_back(PathOf(item.c_str()));
    }
    return out;
}

std::string BaseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // "/x/tree/" gives "tree"; without a slash, npos + 1 wraps to 0 and the whole name is kept.
    return p.substr(p.rfind('/') + 1);
}

bool CopyEntry(const std::string& from, const std::string& to, bool replace) {
    std::error_code ec;
    vfs::FileInfo info;
    if (!vfs::GetInfo(from, &info, ec)) return false;
    if (info.type == vfs::EntryType::kFile) return vfs::CopyFile(from, to, ec, replace);
    if (info.type != vfs::EntryType::kDirectory) return false;  // links are not followed
    if (!vfs::CreateDirectories(to, ec)) return false;
    bool ok = true;
    vfs::WalkTree(from, [&](const std::string& rel, const vfs::FileInfo& e) {
        const std::string src = from + "/" + rel, dst = to + "/" + rel;
        std::error_code c;
        if (e.type == vfs::EntryType::kDirectory) {
            // The call stands left of && so that it still runs after an earlier failure; one bad
            // entry makes the result false but the rest is copied. Links inside the tree are
            // passed over without counting as failures.
            ok = vfs::CreateDirectories(dst, c) && ok;
        } else if (e.type == vfs::EntryType::kFile) {
            ok = vfs::CopyFile(src, dst, c, replace) && ok;
        }
        return true;
    }, ec);
    return ok && !ec;
}

bool DeleteEntry(const std::string& path, bool toTrash) {
    if (!vfs::Exists(path)) return false;
    if (toTrash) {
        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        const bool ok = g_file_trash(file, nullptr, &error);
        if (error) g_error_free(error);
        g_object_unref(file);
        // When the trash does not take the entry, control goes on to the permanent deletion below.
        if (ok) return true;
    }
    std::error_code ec;
    vfs::FileInfo info;
    if (vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kDirectory) {
        return vfs::DeleteTree(path, ec);
    }
    return vfs::RemoveFile(path, ec);
}

enum class Op { kCopy, kDelete, kMove, kRename };

// What SHFileOperation does with the record the six arguments fill; 0 on success.
int Operate(Op op, const char* fromList, const char* toList, uint16_t flags) {
    const std::vector<std::string> from = ListOf(fromList);
    const std::vector<std::string> to = ListOf(toList);
    if (from.empty()) return 1;
    // All sources are checked before the first operation, so one undecodable name rejects the
    // request with nothing changed.
    for (const std::string& f : from) {
        if (f.empty()) return 1;
    }
    if (op == Op::kDelete) {
        bool ok = true;
        for (const std::string& f : from) ok = DeleteEntry(f, (flags & kFofAllowUndo) != 0) && ok;
        return ok ? 0 : 1;
    }
    if (to.empty() || to[0].empty()) return 1;
    // If the flag is set but the counts differ, the first target serves for all sources.
    const bool pairwise = (flags & kFofMultiDestFiles) && to.size() == from.size();
    const bool replace = (flags & kFofNoConfirmation) != 0;
    bool ok = true;
    for (size_t i = 0; i < from.size(); ++i) {
        std::string target = pairwise ? to[i] : to[0];
        // With several sources, or one source and an existing folder, the target is a folder to
        // place things in: "a.txt" to "out" becomes "out/a.txt". Otherwise the target is the new
        // name itself, as it is for a rename.
        if (op != Op::kRename && !pairwise && (from.size() > 1 || vfs::IsDirectory(target))) {
            std::error_code ec;
            if (!vfs::CreateDirectories(target, ec)) return 1;
            target += "/" + BaseName(from[i]);
        }
        std::error_code ec;
        switch (op) {
            case Op::kCopy: ok = CopyEntry(from[i], target, replace) && ok; break;
            case Op::kMove: ok = vfs::Move(from[i], target, ec, replace) && ok; break;
            // A rename does not replace an existing target, whatever the flags say.
            case Op::kRename: ok = vfs::Move(from[i], target, ec, false) && ok; break;
            case Op::kDelete: break;
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

extern "C" {

VLN_EXPORT int32_t SetDebugLevel(int32_t level) { return g_debugLevel.exchange(level); }

VLN_EXPORT int32_t GetDebugLevel() { return g_debugLevel.load(); }

// The window, the aborted value and the title are accepted for the signature but not used.
VLN_EXPORT int32_t SHFileCopy(void*, const char* from, const char* to, uint16_t flags, int32_t,
                              const char*) {
    return Operate(Op::kCopy, from, to, flags) == 0 ? 1 : 0;
}

VLN_EXPORT int32_t SHFileDelete(void*, const char* from, const char* to, uint16_t flags, int32_t,
                                const char*) {
    return Operate(Op::kDelete, from, to, flags) == 0 ? 1 : 0;
}

VLN_EXPORT int32_t SHFileMove(void*, const char* from, const char* to, uint16_t flags, int32_t,
                              const char*) {
    return Operate(Op::kMove, from, to, flags) == 0 ? 1 : 0;
}

VLN_EXPORT int32_t SHFileRename(void*, const char* from, const char* to, uint16_t flags, int32_t,
                                const char*) {
    return Operate(Op::kRename, from, to, flags) == 0 ? 1 : 0;
}

VLN_EXPORT int32_t setFileAttributes(const char* file, uint32_t attributes) {
    const std::string path = PathOf(file);
    std::error_code ec;
    if (path.empty() || !vfs::Exists(path)) return 0;
    return vfs::SetReadOnly(path, (attributes & kAttrReadOnly) != 0, ec) ? 1 : 0;
}

VLN_EXPORT uint32_t getFileAttributes(const char* file) {
    const std::string path = PathOf(file);
    vfs::FileInfo info;
    std::error_code ec;
    if (path.empty() || !vfs::GetTargetInfo(path, &info, ec)) return kInvalidAttributes;
    uint32_t attributes = 0;
    if (info.type == vfs::EntryType::kDirectory) attributes |= kAttrDirectory;
    // Read-only means that no one has a write bit: 0444 qualifies, while 0644 leaves 0200 and does
    // not.
    if ((info.mode & 0222) == 0) attributes |= kAttrReadOnly;
    if (info.type == vfs::EntryType::kFile) attributes |= kAttrArchive;
    // The normal bit is only reported alone; a writable regular file answers 0x20, not 0x80.
    return attributes ? attributes : kAttrNormal;
}

VLN_EXPORT int32_t moveFileEx(const char* existing, const char* newName, uint32_t flags) {
    const std::string from = PathOf(existing);
    if (from.empty()) return 0;
    std::error_code ec;
    if (!newName) {
        // A delayed delete happens at once as well.
        if (!(flags & kMoveDelayUntilReboot)) return 0;
        return DeleteEntry(from, false) ? 1 : 0;
    }
    const std::string to = PathOf(newName);
    if (to.empty()) return 0;
    // Unless copying is allowed, both ends must share a file system. The target may not exist yet,
    // so its parent is examined: "/d" for "/d/g.txt".
    if (!(flags & kMoveCopyAllowed) && !vfs::SameFileSystem(from, vfs::IsDirectory(to) ? to : to.substr(0, to.rfind('/')))) {
        return 0;
    }
    return vfs::Move(from, to, ec, (flags & kMoveReplaceExisting) != 0) ? 1 : 0;
}

VLN_EXPORT int32_t UpdateDesktop() { return 0; }

}  // extern "C"

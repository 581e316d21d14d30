/*
 * Turns a tree of old .llx bookmarks into new map shortcut files in another folder tree.
 * ConvertOldBookmarks finds the folders, asks the user, then lets ConvertFolder recurse and
 * ConvertFile handle each file: read, write the new one, move the old one below the Temp folder.
 * An old file is moved, not deleted, and only after its replacement is written. Items end up
 * counted as converted, counted as errors, or, when the user declines, not counted at all.
 */
#include "Programs/Applications/VLNMain/bookconv/BookmarkConverter.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace vlnmain {
namespace {

// Compared with a lower-cased extension, so it has to be lower case itself.
constexpr char kOldExtension[] = ".llx";
constexpr char kTempExtension[] = ".txt";

std::u16string Decimal(uint32_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// Whether a path fits the 260-byte path buffers of the bookmark files' tools.
bool FitsPath(const std::string& path) {
    // Measured in CP932, not in UTF-8 bytes: a kanji takes two bytes there but usually three in
    // UTF-8. A length equal to kMaxPath is already too long.
    return text::Cp932Length(text::Utf8ToUtf16(path)) < core::kMaxPath;
}

// Changes only A to Z; the bytes of multi-byte UTF-8 characters lie outside that range and stay
// whole.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The name's extension from its last point on ("" without one).
std::string Extension(const std::string& name) {
    // Only the last point counts: "a.b.llx" gives ".llx" here and "a.b" from Stem, so the two
    // together make the name again.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}
std::string Stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
bool IsOldBookmarkName(const std::string& name) { return Lower(Extension(name)) == kOldExtension; }

std::string Join(const std::string& folder, const std::string& name) {
    // Adds a slash only where one is missing: "a" and "a/" both give "a/b" for b, and an empty
    // folder gives "b".
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The type of the entry itself (links are not followed); kOther when it does not exist.
vfs::EntryType TypeOf(const std::string& path, bool* exists) {
    vfs::FileInfo info;
    std::error_code ec;
    *exists = vfs::GetInfo(path, &info, ec);
    // A failed query of any kind counts as "does not exist", as the error code is not passed on.
    return *exists ? info.type : vfs::EntryType::kOther;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------
std::u16string NotConvertedText(const std::string& folder) {
    return u"変換を行わない場合は手動で削除してください。\n\n" + text::Utf8ToUtf16(folder);
}

std::u16string ResultText(uint32_t converted, uint32_t errors, const std::string& folder) {
    std::u16string s = u"ブックマークデータの変換が完了しました。\n\n\t" + Decimal(converted) +
                       u"件完了\n\t" + Decimal(errors) + u"件エラー\n\n";
    // The folder is named only when something failed, because only then are there files for the
    // user to look after.
    if (errors != 0) {
        s += u"下記フォルダ内のファイルは変換できませんでした。不要な場合は直接ファイルを削除して"
             u"ください。\n" +
             text::Utf8ToUtf16(folder);
    }
    return s;
}

std::u16string OverwriteText(std::u16string_view name, bool isBookmark) {
    std::u16string s = u"同名の";
    s += isBookmark ? u"ブックマーク" : u"フォルダ";
    s += u"が既に存在します。\n上書きしますか？\n\n";
    s += name;
    return s;
}

bool CBookmarkFiles::Move(const std::string& from, const std::string& to) {
    std::error_code ec;
    return vfs::Move(from, to, ec, false);
}

// ---------------------------------------------------------------------------------------------
// The converter
// ---------------------------------------------------------------------------------------------
CBookmarkConverter::CBookmarkConverter(CBookmarkConvDialogs* dialogs, CBookmarkFiles* files)
    : dialogs_(dialogs ? dialogs : &defaultDialogs_), files_(files ? files : &defaultFiles_) {}

// The folders are set only when both were found, so a failure does not leave one new and one old.
bool CBookmarkConverter::Init() {
    std::string bookmark, registPoint;
    if (!core::GetBookmarkFolder(&bookmark, true)) return false;
    if (!core::GetRegistPointFolder(&registPoint, true)) return false;
    SetFolders(std::move(bookmark), std::move(registPoint));
    return true;
}

// Looks at one level only: any sub-folder counts, even an empty one, because the conversion would
// have to go through it. A folder that cannot be listed counts as having nothing to convert.
int CBookmarkConverter::HasOldBookmarks(const std::string& folder) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(folder, &entries, ec)) return 0;
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type == vfs::EntryType::kDirectory) return 1;
        if (e.info.type == vfs::EntryType::kFile && IsOldBookmarkName(e.name)) return 1;
    }
    return 0;
}

// Every path returns 1, including a failed Init and a refusal, so the value says nothing about
// success; the outcome shows only in the dialogs.
int CBookmarkConverter::ConvertOldBookmarks() {
    if (!Init()) return 1;
    if (!HasOldBookmarks(bookmarkFolder_)) return 1;
    if (dialogs_->AskConvert() == ui::IDCANCEL) {
        dialogs_->ShowNotConverted(bookmarkFolder_);
        return 1;
    }
    dialogs_->OpenProgress();
    ConvertFolder(bookmarkFolder_, registPointFolder_);
    // Closed before the result appears, so the two windows are not on screen together.
    dialogs_->CloseProgress();
    dialogs_->ShowResult(converted_, errors_, bookmarkFolder_);
    return 1;
}

// 0 means the folder could not be worked on at all (wrong type, not creatable, not listable), and
// the parent call counts that as one error. Failures of single items inside are counted where they
// happen and still give 1.
int CBookmarkConverter::ConvertFolder(const std::string& source, const std::string& destination) {
    bool exists = false;
    if (TypeOf(source, &exists) != vfs::EntryType::kDirectory) return 0;
    std::error_code ec;
    bool destExists = false;
    const vfs::EntryType destType = TypeOf(destination, &destExists);
    if (destExists && destType != vfs::EntryType::kDirectory) return 0;  // a link or a file
    if (!destExists && !vfs::CreateDirectories(destination, ec)) return 0;
    std::vector<vfs::DirEntry> entries;
    // The list is complete before the loop begins, so moving files out of the folder does not
    // disturb the walk.
    if (!vfs::ListFolder(source, &entries, ec)) return 0;

    // Recursion passes longer paths, so this holds only for the bookmark folder itself. There each
    // existing file is asked about; further down, the question about the folder has already
    // covered its files.
    const bool topLevel = source == bookmarkFolder_;
    for (const vfs::DirEntry& e : entries) {
        const std::string from = Join(source, e.name);
        if (e.info.type == vfs::EntryType::kDirectory) {
            const std::string to = Join(destination, e.name);
            // Checked before the question, so the user is not asked about a folder that cannot be
            // converted anyway.
            if (!FitsPath(from) || !FitsPath(to)) {
                CountError();
                continue;
            }
            bool subExists = false;
            const vfs::EntryType subType = TypeOf(to, &subExists);
            // Asks only about a real folder. When a file or link has the name, no question comes
            // up: ConvertFolder refuses that destination and the error is counted.
            if (subExists && subType == vfs::EntryType::kDirectory &&
                dialogs_->AskOverwrite(text::Utf8ToUtf16(e.name), false) == ui::IDCANCEL) {
                // A declined folder stays whole, with everything below it, and appears in neither
                // count.
                continue;
            }
            if (!ConvertFolder(from, to)) CountError();
            continue;
        }
        // Links and anything but a plain file stay as they are.
        if (e.info.type != vfs::EntryType::kFile || !IsOldBookmarkName(e.name)) continue;
        ConvertFile(from, destination, e.name, topLevel);
    }
    // An emptied sub-folder goes; one that still holds something stays (a link is never
    // followed).
    if (source != bookmarkFolder_) vfs::RemoveEmptyFolder(source);
    return 1;
}

void CBookmarkConverter::ConvertFile(const std::string& from, const std::string& destination,
                                     const std::string& name, bool topLevel) {
    // The old extension is replaced, not extended: Trip.llx becomes Trip plus
    // kMapShortcutExtension.
    const std::string to = Join(destination, Stem(name) + core::kMapShortcutExtension);
    if (!FitsPath(from) || !FitsPath(to)) {
        CountError();
        return;
    }
    bool exists = false;
    TypeOf(to, &exists);
    // Declining leaves both files as they are and counts nothing. Below the top level an existing
    // file is replaced without a question.
    if (topLevel && exists &&
        dialogs_->AskOverwrite(text::Utf8ToUtf16(Stem(name)), true) == ui::IDCANCEL) {
        return;
    }
    core::CMapShortcutRecord record;
    // The new file replaces an existing one only once it is written whole, and the old file
    // leaves only after that.
    if (!files_->ReadOld(&record, from) || !files_->Write(record, to)) {
        CountError();
        return;
    }
    // The new file already exists at this point. If the move fails, the item counts as an error
    // and the old file stays, so a later run will find it again.
    if (MoveOldFileToTemp(bookmarkFolder_, from)) {
        CountConverted();
    } else {
        CountError();
    }
}

// Keeps the sub-folders below Temp and changes the extension: with /d/Bookmark as bookmark folder,
// /d/Bookmark/Trip/a.llx gives the tail Bookmark/Trip/a.llx and lands in Temp as
// Bookmark/Trip/a.txt. Returns 1 only when the file was really moved.
int CBookmarkConverter::MoveOldFileToTemp(const std::string& bookmarkFolder,
                                          const std::string& oldFile) {
    bool exists = false;
    if (TypeOf(oldFile, &exists) != vfs::EntryType::kFile) return 0;
    std::string root = bookmarkFolder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The file must lie inside the folder, not merely share the start of its name:
    // /d/Bookmark2/a.llx is refused because "2" stands where the slash must be. The length test
    // comes first so that the index in the last test is valid.
    if (oldFile.size() <= root.size() + 1 || oldFile.compare(0, root.size(), root) != 0 ||
        oldFile[root.size()] != '/') {
        return 0;
    }
    // "Bookmark/..." : the path from the bookmark folder's last component on.
    const size_t slash = root.rfind('/');
    const std::string tail =
        root.substr(slash == std::string::npos ? 0 : slash + 1) + oldFile.substr(root.size());
    std::string temp;
    if (!core::GetTempFolder(&temp, true)) return 0;

    // A slash is always found, because the part of oldFile appended to tail begins with one.
    const size_t lastSlash = tail.rfind('/');
    const std::string relFolder = tail.substr(0, lastSlash);
    const std::string base = Stem(tail.substr(lastSlash + 1));

    // Every folder from Temp down to the target must be a real folder: a link there would
    // carry the file elsewhere.
    std::string folder = temp;
    size_t pos = 0;
    std::error_code ec;
    // Goes one path component at a time. For "Bookmark/Trip" (13 characters) pos is 0, then 9,
    // then 14, which ends the loop after two folders.
    while (pos <= relFolder.size()) {
        size_t next = relFolder.find('/', pos);
        if (next == std::string::npos) next = relFolder.size();
        folder = Join(folder, relFolder.substr(pos, next - pos));
        bool there = false;
        const vfs::EntryType type = TypeOf(folder, &there);
        if (there && type != vfs::EntryType::kDirectory) return 0;
        if (!there && !vfs::CreateDirectories(folder, ec)) return 0;
        pos = next + 1;
    }

    std::string unique = base;
    bool targetExists = false;
    TypeOf(Join(folder, base + kTempExtension), &targetExists);
    // Called only when the plain name is taken, by an entry of any type; otherwise the file keeps
    // its own name.
    if (targetExists && !core::MakeUniqueFileName(folder, base, kTempExtension, &unique)) return 0;
    const std::string target = Join(folder, unique + kTempExtension);
    // Checked only now because a unique name may differ in length from the base name.
    if (!FitsPath(target)) return 0;
    return files_->Move(oldFile, target) ? 1 : 0;
}

int ConvertOldBookmarks() {
    CBookmarkConverter converter;
    return converter.ConvertOldBookmarks();
}

}  // namespace vlnmain

/*
 * Checks names, changes and lists a tree of directories and ".dat" files. Paths go to the file
 * system as UTF-8, while most length limits are measured on their CP932 form through NarrowLength.
 * RemoveFolder and MoveFolder first walk the tree with TreeFits and touch the disk only when every
 * path fits; MoveTree then works entry by entry through MoveItemFile and RemoveEmptyFolder.
 * LoadList gathers folders and items apart, sorts each group with a collator kept per thread and
 * fills one container, folders first. The operations keep no picture of the tree between calls, so
 * each reads the disk afresh.
 */
#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnbookmark {
namespace {

// The folder must come without a trailing "/". A doubled separator would make GetFolderLevel count
// one level too many.
std::string Join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    out.push_back('/');
    out.append(name);
    return out;
}

// Fits a path buffer: at most 259 bytes.
bool PathFits(std::string_view path) { return NarrowLength(path) + 1 <= kMaxPath; }

// A path that is missing or cannot be examined answers false just as a file does, so callers that
// count a missing folder as success test Exists first.
bool IsRealFolder(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kDirectory;
}

// The answer is true in every case, so callers look only at entries. The second clear drops
// whatever a failed listing may have left behind.
bool List(const std::string& path, std::vector<vfs::DirEntry>* entries) {
    std::error_code ec;
    entries->clear();
    // A folder that cannot be opened counts as empty.
    if (!vfs::ListFolder(path, entries, ec)) entries->clear();
    return true;
}

// Every path of the tree below folder (re-rooted at target) fits: files in 259 bytes, folders
// within the folder limit.
bool TreeFits(const std::string& folder, const std::string& target) {
    // Names come from the tree on disk, lengths from where it is going. RemoveFolder passes the
    // same path twice, MoveFolder the new place.
    std::vector<vfs::DirEntry> entries;
    List(folder, &entries);
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type == vfs::EntryType::kDirectory) {
            // With a target of 240 bytes, a subfolder name of 6 bytes gives 247 and passes, one of
            // 7 gives 248 and is refused.
            if (!CheckPathLength(target, e.name)) return false;
            if (!TreeFits(Join(folder, e.name), Join(target, e.name))) return false;
        } else if (!PathFits(Join(target, e.name))) {
            return false;
        }
    }
    return true;
}

// The comment link's URL characters: 33 to 126 but " # % < > [ \ ] ^ ` { | }.
bool IsUrlChar(unsigned char c) {
    // Bytes from 127 up end an address too, so a double-byte character right after a link is not
    // drawn into it. The double quote has to stay excluded, because CommentToHtml writes the
    // address inside quoted attributes.
    if (c < 33 || c > 126) return false;
    switch (c) {
        case '"': case '#': case '%': case '<': case '>': case '[': case '\\': case ']':
        case '^': case '`': case '{': case '|': case '}':
            return false;
        default:
            return true;
    }
}

// The gap from 0xA0 to 0xDF holds the half-width katakana, which are single bytes in CP932.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of a link prefix at text[i] ("http://" 7, "https://" 8, letters in any case); 0 when
// there is none, -1 when "http" stands there without a valid rest.
int LinkPrefix(std::string_view text, size_t i) {
    static constexpr char kHttp[] = "http";
    // The subtraction is unsigned, so i must not lie past the end of text.
    if (text.size() - i < 4) return 0;
    for (size_t k = 0; k < 4; ++k)
        if (Lower(text[i + k]) != kHttp[k]) return 0;
    std::string_view rest = text.substr(i + 4);
    if (rest.substr(0, 3) == "://") return 7;
    if (!rest.empty() && Lower(rest[0]) == 's' && rest.substr(1, 3) == "://") return 8;
    return -1;
}

// Owns one ICU collator handle. Copying is deleted because two owners would close the same handle
// twice.
class Collator {
public:
    Collator() {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open("ja", &status);
        if (U_FAILURE(status)) {
            if (collator_) ucol_close(collator_);
            collator_ = nullptr;
            return;
        }
        // Secondary strength: case (a tertiary difference) is ignored.
        ucol_setStrength(collator_, UCOL_SECONDARY);
    }
    ~Collator() {
        if (collator_) ucol_close(collator_);
    }
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    int Compare(std::u16string_view a, std::u16string_view b) const {
        // Without a Japanese collator, titles are ordered by their UTF-16 code units, so sorting
        // still works but case then counts.
        if (!collator_) return a < b ? -1 : (b < a ? 1 : 0);
        const UCollationResult r =
            ucol_strcoll(collator_, reinterpret_cast<const UChar*>(a.data()),
                         static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.data()),
                         static_cast<int32_t>(b.size()));
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }

private:
    UCollator* collator_ = nullptr;
};

const Collator& TitleCollator() {
    // Opened on a thread's first comparison and closed when the thread ends, so threads share no
    // collator and need no lock.
    thread_local Collator collator;
    return collator;
}

// The title is kept beside the item so that sorting need not ask the item for it at each
// comparison.
struct Entry {
    std::u16string title;
    com::DispPtr item;
};

void SortByTitle(std::vector<Entry>* entries) {
    const Collator& collator = TitleCollator();
    // A stable sort keeps entries with equal titles in the order the directory listing gave them.
    std::stable_sort(entries->begin(), entries->end(), [&](const Entry& a, const Entry& b) {
        return collator.Compare(a.title, b.title) < 0;
    });
}

// True means only that the pass ran, not that everything moved. MoveFolder judges the outcome by
// whether the source is gone.
bool MoveTree(CBookmarkFile* tree, const std::string& source, const std::string& destination) {
    std::error_code ec;
    if (!vfs::Exists(destination)) {
        // A destination still free takes the whole folder in one rename, never replacing.
        if (vfs::Move(source, destination, ec, false)) return true;
        // Reached when the single rename failed; the folder is then created and filled entry by
        // entry.
        if (!vfs::CreateDirectory(destination, ec)) return false;
    }
    // A file in the destination's place ends the move here, before anything in the source is
    // touched.
    if (!IsRealFolder(destination)) return false;
    std::vector<vfs::DirEntry> entries;
    List(source, &entries);
    for (const vfs::DirEntry& e : entries) {
        const std::string from = Join(source, e.name);
        const std::string to = Join(destination, e.name);
        // Single failures do not stop the pass; the source then stays and the move fails.
        if (e.info.type == vfs::EntryType::kDirectory)
            MoveTree(tree, from, to);
        else
            tree->MoveItemFile(from, to);
    }
    // A child that could not be moved keeps this folder from being empty, so it stays, and so do
    // its parents up to the top source.
    tree->RemoveEmptyFolder(source);
    return true;
}

}  // namespace

size_t NarrowLength(std::string_view utf8) {
    return text::Cp932Length(text::Utf8ToUtf16(utf8));
}

// The 1 stands for the separator: a parent of 200 bytes takes a name of up to 46.
bool CheckPathLength(std::string_view parent, std::string_view name) {
    return NarrowLength(parent) + NarrowLength(name) + 1 <= kMaxFolderPath;
}

int CheckNameCharacters(std::u16string_view name) {
    if (name.empty()) return -1;
    // NUL cannot be part of this list, since the view ends at the literal's first zero; the loop
    // tests for it separately.
    static constexpr std::u16string_view kNotAllowed = u"\\/:,;*?\"<>|\t";
    for (char16_t c : name)
        if (c == 0 || kNotAllowed.find(c) != std::u16string_view::npos) return -2;
    bool carried = false;
    // Only the carried flag matters here; the converted bytes are dropped.
    text::ToCp932(name, &carried);
    if (!carried) return -2;
    // Tested last, so a name such as ".a?" answers -2 and not -5.
    if (name.front() == u'.') return -5;
    return 0;
}

int CheckItemName(const std::string& folder, std::u16string_view name, std::string_view extension) {
    if (const int code = CheckNameCharacters(name); code != 0) return code;
    const std::string narrow = text::ToCp932(name);
    if (narrow.size() + 1 > kMaxPath) return -3;
    const std::string utf8 = text::Utf16ToUtf8(name);
    const std::string candidate = utf8 + std::string(extension);
    if (extension.empty() && !CheckPathLength(folder, utf8)) return -3;
    // This limit counts UTF-8 bytes, unlike the others. 84 kana take 168 bytes in CP932 but 252 in
    // UTF-8, and with ".dat" they reach 256 and are refused.
    if (candidate.size() > kMaxEntryNameBytes) return -3;
    const std::string path = Join(folder, candidate);
    if (!PathFits(path)) return -3;
    if (vfs::Exists(path)) return -4;
    return 0;
}

bool ExpandScriptPath(const std::string& root, std::u16string_view relative, std::string* out) {
    std::string result = root;
    std::u16string_view rest = relative;
    // relative never changes, so the condition only skips the loop for the empty path; otherwise
    // the break after the last component ends it. A trailing "\" leaves an empty last component,
    // which is refused.
    while (!relative.empty()) {
        const size_t sep = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, sep);
        if (part.empty() || part == u"." || part == u"..") return false;
        // A "/" inside a component would act as a second separator on disk and get past the test
        // for "..".
        for (char16_t c : part)
            if (c == u'/' || c == 0) return false;
        result.push_back('/');
        result += text::Utf16ToUtf8(part);
        if (sep == std::u16string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    bool carried = false;
    const std::string narrowPath = text::ToCp932(relative, &carried);
    if (!carried) return false;
    // root + "\" + path + NUL within 260 bytes (the empty path is root itself).
    const size_t bytes = NarrowLength(root) + (relative.empty() ? 0 : 1 + narrowPath.size()) + 1;
    if (bytes > kMaxPath) return false;
    *out = std::move(result);
    return true;
}

// A name with "\" would be split into two components by ExpandScriptPath, so a script could not
// address it.
bool IsListableName(std::string_view name) {
    if (name.empty() || name.find('\\') != std::string_view::npos) return false;
    const std::u16string wide = text::Utf8ToUtf16(name);
    if (text::Utf16ToUtf8(wide) != name) return false;  // not valid UTF-8
    bool carried = false;
    text::ToCp932(wide, &carried);
    return carried;
}

bool HasItemExtension(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view ext = name.substr(name.size() - 4);
    return ext[0] == '.' && Lower(ext[1]) == 'd' && Lower(ext[2]) == 'a' && Lower(ext[3]) == 't';
}

int CompareTitles(std::u16string_view a, std::u16string_view b) {
    return TitleCollator().Compare(a, b);
}

// The second look at the disk decides, not the error code, so a folder that someone else created
// in the meantime also counts as success.
int CBookmarkFile::CreateFolder(const std::string& path) {
    if (IsRealFolder(path)) return 1;
    std::error_code ec;
    vfs::CreateDirectories(path, ec);
    return IsRealFolder(path) ? 1 : 0;
}

int CBookmarkFile::RenameItem(const std::string& path, const std::string& newName) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || newName.empty() || newName.find('/') != std::string::npos)
        return 0;
    // newName holds no "/", so the result stays in the same parent folder.
    const std::string target = Join(std::string_view(path).substr(0, slash), newName);
    if (!PathFits(target)) return 0;
    if (target == path) return 1;
    std::error_code ec;
    return vfs::Move(path, target, ec, false) ? 1 : 0;
}

int CBookmarkFile::DeleteItemFile(const std::string& path) {
    if (!vfs::Exists(path)) return 1;
    std::error_code ec;
    bool readOnly = false;
    // The outcome of clearing the flag is not examined; the removal that follows decides the
    // answer.
    if (vfs::IsReadOnly(path, &readOnly, ec) && readOnly) vfs::SetReadOnly(path, false, ec);
    return vfs::RemoveFile(path, ec) ? 1 : 0;
}

int CBookmarkFile::MoveItemFile(const std::string& source, const std::string& destination) {
    if (source == destination) return 1;
    std::error_code ec;
    vfs::FileInfo info;
    // Only a regular file in the way has its read-only flag cleared. A destination that does not
    // exist goes straight to the move.
    if (vfs::GetInfo(destination, &info, ec) && info.type == vfs::EntryType::kFile) {
        bool readOnly = false;
        if (vfs::IsReadOnly(destination, &readOnly, ec) && readOnly)
            vfs::SetReadOnly(destination, false, ec);
    }
    return vfs::Move(source, destination, ec, true) ? 1 : 0;
}

int CBookmarkFile::RemoveEmptyFolder(const std::string& path) {
    if (!vfs::Exists(path)) return 1;
    if (!IsRealFolder(path)) return 0;
    std::error_code ec;
    bool readOnly = false;
    if (vfs::IsReadOnly(path, &readOnly, ec) && readOnly) vfs::SetReadOnly(path, false, ec);
    return vfs::RemoveEmptyFolder(path) ? 1 : 0;
}

int CBookmarkFile::RemoveFolder(const std::string& path) {
    if (!vfs::Exists(path)) return 1;
    if (!IsRealFolder(path)) return 0;
    // Comes before the deletion, so a tree with one path too long is refused whole.
    if (!TreeFits(path, path)) return 0;
    std::error_code ec;
    vfs::DeleteTree(path, ec);
    // Whether the folder is gone decides. A deletion that stops halfway answers 0, with some
    // entries already removed.
    return vfs::Exists(path) ? 0 : 1;
}

int CBookmarkFile::MoveFolder(const std::string& source, const std::string& destination) {
    if (source == destination) return 1;
    // The destination inside the source (or the source itself) by whole components.
    if (GetFolderLevel(source, destination) >= 0) return 0;
    if (!IsRealFolder(source)) return 0;
    const size_t slash = destination.rfind('/');
    if (slash == std::string::npos) return 0;
    const std::string_view parent = std::string_view(destination).substr(0, slash);
    // TreeFits measures only what lies below the destination, so the destination itself is
    // measured here.
    if (!CheckPathLength(parent, std::string_view(destination).substr(slash + 1))) return 0;
    if (!TreeFits(source, destination)) return 0;
    MoveTree(this, source, destination);
    // Any entry left behind keeps the source in place and gives 0, although other entries may
    // already have moved.
    return !vfs::Exists(source) && IsRealFolder(destination) ? 1 : 0;
}

// Compares text only and never looks at the disk, so both paths must be written the same way.
int CBookmarkFile::GetFolderLevel(std::string_view root, std::string_view path) {
    if (path == root) return 0;
    if (path.size() <= root.size() || path.substr(0, root.size()) != root ||
        path[root.size()] != '/') {
        return -1;
    }
    std::string_view rest = path.substr(root.size() + 1);
    // With root "/b" and path "/b/x/y" the rest is "x/y", whose one separator makes the level 2.
    int level = 1;
    for (char c : rest)
        if (c == '/') ++level;
    return level;
}

// For a folder holding a, which holds b, the calls return 1 for b, 2 for a and 3 for the folder. A
// folder that cannot be listed gives 1.
int CBookmarkFile::GetFolderDepth(const std::string& path) {
    std::vector<vfs::DirEntry> entries;
    List(path, &entries);
    int deepest = 0;
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type == vfs::EntryType::kDirectory)
            deepest = std::max(deepest, GetFolderDepth(Join(path, e.name)));
    }
    return deepest + 1;
}

int CBookmarkFile::CountEntries(const std::string& path, int32_t* folders, int32_t* items) {
    std::vector<vfs::DirEntry> entries;
    List(path, &entries);
    int32_t f = 0;
    int32_t i = 0;
    // Entries that are neither folders nor regular ".dat" files are not counted. Either output
    // pointer may be null.
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type == vfs::EntryType::kDirectory)
            ++f;
        else if (e.info.type == vfs::EntryType::kFile && HasItemExtension(e.name))
            ++i;
    }
    if (f == 0 && i == 0) return 0;
    if (folders) *folders = f;
    if (items) *items = i;
    return 1;
}

int CBookmarkFile::LoadList(const std::string& path, const ItemReader& reader,
                            com::Ptr<core::CContainer>& list) {
    // Cleared first, so each failing return below leaves the caller with a null list.
    list = nullptr;
    std::vector<vfs::DirEntry> entries;
    List(path, &entries);
    std::vector<Entry> folderEntries;
    std::vector<Entry> itemEntries;
    for (const vfs::DirEntry& e : entries) {
        if (!IsListableName(e.name)) continue;
        if (e.info.type == vfs::EntryType::kDirectory) {
            if (!CheckPathLength(path, e.name)) continue;
            com::DispPtr item = core::NewItem();
            // A folder entry that cannot be built ends the whole listing, whereas an item file
            // that cannot be read is merely left out.
            if (!item) return 0;
            const std::u16string title = text::Utf8ToUtf16(e.name);
            const com::Variant type(int32_t{0});
            const com::Variant value(title);
            if (FAILED(core::PutItemProperty(item, u"Type", &type)) ||
                FAILED(core::PutItemProperty(item, u"Title", &value))) {
                return 0;
            }
            folderEntries.push_back({title, std::move(item)});
        } else if (e.info.type == vfs::EntryType::kFile && HasItemExtension(e.name)) {
            const std::string file = Join(path, e.name);
            // Without a reader, only the folders are listed.
            if (!PathFits(file) || !reader) continue;
            com::DispPtr item;
            if (!reader(file, item) || !item) continue;
            std::u16string title;
            item.GetStr(u"Title", &title);
            itemEntries.push_back({std::move(title), std::move(item)});
        }
    }
    if (folderEntries.empty() && itemEntries.empty()) return 0;
    SortByTitle(&folderEntries);
    SortByTitle(&itemEntries);
    com::Ptr<core::CContainer> container = core::NewContainer();
    if (!container) return 0;
    for (const Entry& e : folderEntries)
        if (!container->Add(e.item)) return 0;
    for (const Entry& e : itemEntries)
        if (!container->Add(e.item)) return 0;
    // Handed over only when every entry has been added, so the caller never sees a partly filled
    // list.
    list = std::move(container);
    return 1;
}

std::string CBookmarkFile::CommentToHtml(std::string_view text) {
    std::string html;
    html.reserve(text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A double-byte character goes over whole, so its trail byte never starts anything.
        if (IsLeadByte(c) && i + 1 < text.size()) {
            // A trail byte can have the value of "H" or "h" and would otherwise be taken for the
            // start of a link. A lead byte at the very end of the text has no partner and is
            // copied as a single byte.
            html.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        switch (c) {
            case '\n': html += "<br>"; ++i; continue;
            case '&': html += "&amp;"; ++i; continue;
            case '<': html += "&lt;"; ++i; continue;
            case '>': html += "&gt;"; ++i; continue;
            default: break;
        }
        if (c == 'h' || c == 'H') {
            const int prefix = LinkPrefix(text, i);
            if (prefix < 0) {
                // Copies the four letters as plain text and goes on after them.
                html.append(text.substr(i, 4));
                i += 4;
                continue;
            }
            if (prefix > 0) {
                size_t end = i + static_cast<size_t>(prefix);
                while (end < text.size() && IsUrlChar(static_cast<unsigned char>(text[end])))
                    ++end;
                if (end == i + static_cast<size_t>(prefix)) {
                    html.append(text.substr(i, static_cast<size_t>(prefix)));
                } else {
                    const std::string_view url = text.substr(i, end - i);
                    html += "<a href=\"";
                    html.append(url);
                    html += "\" target=\"";
                    // The address also names the target window, so following the same link again
                    // reuses that window.
                    html.append(url);
                    html += "\">";
                    html.append(url);
                    html += "</a>";
                }
                i = end;
                continue;
            }
        }
        html.push_back(static_cast<char>(c));
        ++i;
    }
    return html;
}

}  // namespace vlnbookmark

// The item folder tree: every folder is a directory and every item one file "<name>.dat".
//
// The bookmark module keeps its bookmarks (RegistPoint) and option data (OptionData) in such
// trees, the GPS module its logs, the import tool reads and writes the bookmark tree. This
// library creates, renames, moves, removes, measures and lists trees, and holds the rules for
// names inside them. What an item file holds is the item reader's business (LoadList).
//
// Paths are full UTF-8 paths with "/" separators. Their limits are those of the tree's
// Shift_JIS (CP932) form: a path fits in 259 bytes, a folder path in 247 (CheckPathLength).
//
// Walks, removals and moves never follow a symbolic link: a link inside a tree is an entry of
// its own (moved or removed as a link, never descended into), and a link in a folder's place
// is no folder. Listing reads regular files only.
//
// Operations answer 1 for success and 0 for failure unless told otherwise; none shows a
// message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Item.h"
#include "platform/com/ptr.h"

namespace vlnbookmark {

// Bytes of a path buffer (the terminating zero included): a path has at most 259 bytes.
inline constexpr size_t kMaxPath = 260;
// Longest folder path (bytes).
inline constexpr size_t kMaxFolderPath = 247;
// Longest name of one entry in UTF-8 bytes, as the file system allows it.
inline constexpr size_t kMaxEntryNameBytes = 255;
// Extension of an item file.
inline constexpr char kItemExtension[] = ".dat";

// Bytes of the CP932 form of a UTF-8 text (a character CP932 lacks counts as one byte).
size_t NarrowLength(std::string_view utf8);

// True when length(parent) + length(name) + 1 is at most 247 CP932 bytes.
bool CheckPathLength(std::string_view parent, std::string_view name);

// The name rule of the tree, for a name that is to be created in folder: 0, or
// -1 empty; -2 a character not allowed (\ / : , ; * ? " < > | tab, NUL, or one that CP932 lacks);
// -5 a name starting with "."; -3 too long (name + 1 over 260 bytes; for a folder (empty
// extension) CheckPathLength failing; folder + "/" + name + extension over 259 bytes; name +
// extension over 255 UTF-8 bytes); -4 taken (folder/name+extension exists). A folder and an
// item of one base name do not collide, as the item's candidate carries ".dat".
int CheckItemName(const std::string& folder, std::u16string_view name, std::string_view extension);
// The first three steps of the rule, which need no folder: 0, -1, -2 or -5.
int CheckNameCharacters(std::u16string_view name);

// A script's relative path below root: "\"-separated components, the empty path naming root.
// Refused (false) when a component is empty, "." or "..", or holds "/" or NUL, when the path
// has a character CP932 lacks, or when root + "\" + path and its zero need more than 260 bytes.
// The answer lies under root by whole components.
bool ExpandScriptPath(const std::string& root, std::u16string_view relative, std::string* out);

// True when a name found on disk can be shown and addressed: valid UTF-8, carried by CP932,
// without "\" (the scripts' separator).
bool IsListableName(std::string_view name);

// True when name ends in ".dat", in any case.
bool HasItemExtension(std::string_view name);

// Reads one item file into a new list entry; false leaves the file out of the list.
using ItemReader = std::function<bool(const std::string& path, com::DispPtr& entry)>;

class CBookmarkFile {
public:
    CBookmarkFile() = default;
    virtual ~CBookmarkFile() = default;
    CBookmarkFile(const CBookmarkFile&) = delete;
    CBookmarkFile& operator=(const CBookmarkFile&) = delete;

    // The folder of the icon files the bookmark reader uses.
    void SetIconFolder(const std::string& folder) { iconFolder_ = folder; }
    const std::string& IconFolder() const { return iconFolder_; }

    // Creates the folder with its missing parents; an existing folder is success.
    int CreateFolder(const std::string& path);
    // Renames a folder or an item file within its parent folder (newName with ".dat" for an
    // item). The same path is success; a taken name is never replaced.
    int RenameItem(const std::string& path, const std::string& newName);
    // Deletes an item file (a read-only one too); a missing file is success.
    int DeleteItemFile(const std::string& path);
    // Moves an item file, replacing a file at the destination in one step (never a delete
    // first); equal paths are success.
    int MoveItemFile(const std::string& source, const std::string& destination);
    // Removes an empty folder (a read-only one too); a missing folder is success.
    int RemoveEmptyFolder(const std::string& path);
    // Removes a folder with everything below it, after checking that every path below fits
    // (nothing is removed otherwise); a missing folder is success.
    int RemoveFolder(const std::string& path);
    // Moves a folder to destination (its new path), merging into an existing folder, items of
    // equal names replaced by the moved ones. Refused, with nothing changed, when destination
    // lies inside source or a moved path would not fit. Equal paths are success.
    int MoveFolder(const std::string& source, const std::string& destination);

    // Components of path below root: 0 for root itself, 1 for a folder in it ...; -1 when path
    // does not lie under root by whole components ("RegistPointX" is not below "RegistPoint").
    static int GetFolderLevel(std::string_view root, std::string_view path);
    // 1 + the greatest depth of the subfolders (1 for a folder without subfolders).
    int GetFolderDepth(const std::string& path);
    // Subfolders and ".dat" files of one folder; 0, leaving the counts unset, when both are 0.
    int CountEntries(const std::string& path, int32_t* folders, int32_t* items);
    // One folder as a container of entries: folders (Type 0, Title the name) sorted by title,
    // then items as reader gives them, sorted by their Title. Titles compare as the Japanese
    // collation does with case ignored; equal titles keep the order of their names. 0 and a
    // null list when nothing could be listed.
    int LoadList(const std::string& path, const ItemReader& reader,
                 com::Ptr<core::CContainer>& list);

    // A comment (CP932) as HTML for display: line feeds as "<br>", "&", "<" and ">" escaped,
    // http:// and https:// addresses (prefix in any case) made links.
    static std::string CommentToHtml(std::string_view text);

private:
    std::string iconFolder_;
};

// Compares two titles as LoadList sorts them: -1, 0 or 1.
int CompareTitles(std::u16string_view a, std::u16string_view b);

}  // namespace vlnbookmark

// Bookmark files: reading MapShortcut files (".dat") into list entries, editing parts of an
// existing file, writing new ones, the icons they name, and the transfer file (MapTransport)
// that hands one bookmark to the module.
//
// The icon folder is "Plugins/Bookmark/DispIcon" of the install folder; it holds the icon files
// the edit dialog offers and the layers draw. Files store a bitmap name per icon (the core's
// icon table, core/MapShortcut.h); reading goes the other way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNBookmark/bitmap/BitmapHelpers.h"
#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "core/MapShortcut.h"
#include "platform/com/ptr.h"

namespace vlnbookmark {

// The icon a bookmark falls back to.
inline constexpr char16_t kDefaultIconFile[] = u"Bookmark_Icon001.ico";
// Largest bookmark or transfer file read.
inline constexpr size_t kMaxBookmarkFileBytes = 1u << 20;
// Longest comment kept, in CP932 bytes.
inline constexpr size_t kMaxCommentBytes = 2000;

// The icon folder of the installation ("<install>/Plugins/Bookmark/DispIcon"); false when the
// install folder is unknown.
bool GetIconFolder(std::string* out);

// The icon file name for a stored icon name: "Bookmark_Icon001.ico" for an empty name; the
// table's icon of the first row storing that name when the icon folder holds it; a name in
// no row as it stands when the icon folder holds a file of that name; else the default.
std::u16string IconNameFromStored(std::u16string_view stored, const std::string& iconFolder);

// Reads a bookmark file (a regular file, never through a link) into record, Icon turned into
// an icon file name (IconNameFromStored): 1, or 0 when it cannot be read, is no XML, has no
// MapShortcut root or lacks Longitude or Latitude.
int ReadBookmarkFile(const std::string& path, const std::string& iconFolder,
                     core::CMapShortcutRecord* record);

// A list entry of a bookmark: Type 1, Title, Longitude, Latitude, RealScale, Icon (the full
// path of a valid icon file of the icon folder, else of the default icon) and Comment.
bool ReadBookmarkItem(const std::string& iconFolder, const std::string& path,
                      com::DispPtr& entry);
// The item reader of bookmark trees (CBookmarkFile::LoadList) with tree's icon folder.
ItemReader BookmarkItemReader(const CBookmarkFile& tree);

// Rewrites Name (the file's name), Icon (its stored name) and Comment of an existing file,
// appending an element that is missing; every other element and the declaration stay. The
// file is replaced whole. 1 or 0.
int EditBookmarkFile(const std::string& path, std::u16string_view iconName,
                     std::u16string_view comment);
// Rewrites Longitude, Latitude and ScaleId likewise. 1 or 0.
int EditBookmarkPos(int32_t longitude, int32_t latitude, int32_t realScale,
                    const std::string& path);
// Writes a new bookmark file at path (record.Icon an icon file name, stored as its bitmap
// name). The file is written beside its place and linked there only while the name is free,
// so an existing file is never replaced (0). 1 or 0.
int WriteBookmark(const std::string& path, const core::CMapShortcutRecord& record);

struct TransferBookmark {
    std::u16string name;
    int32_t longitude = 0;
    int32_t latitude = 0;
    int32_t realScale = 0;
    std::u16string icon;
    std::u16string comment;
};

// Reads a transfer file: 0, or -1 (cannot be read, empty, over 1 MiB, no XML), -12 (Name
// empty or against the name rule), -15 (Longitude or Latitude not a 32-bit integer), -14
// (RealScale likewise), -13 (Icon empty, not a plain file name or starting with "."). A
// leading processing instruction written "<?llt" reads as "<?xml". Name and Icon are cut to
// 259 bytes, Comment to 2000, never splitting a character.
int ReadTransferFile(const std::string& path, TransferBookmark* out);
// The same over the file's bytes.
int ReadTransferData(std::string data, TransferBookmark* out);

// The text cut to at most maxBytes bytes of its CP932 form, never splitting a character.
std::u16string CutToCp932Bytes(std::u16string_view text, size_t maxBytes);

}  // namespace vlnbookmark

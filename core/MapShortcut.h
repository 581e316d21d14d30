// Bookmark files: XML documents whose root element is MapShortcut.
//
// A bookmark is one small Shift_JIS XML file (CP932 bytes), named after the bookmark with the
// extension ".dat", in a folder of the RegistPoint tree (core/Utility.h). The bookmark module,
// the import tool and the main program's old-bookmark conversion share these files.
//
// Current form (".dat"), as WriteMapShortcut writes it:
//   <?xml version="1.0" encoding="Shift_JIS"?>
//   <MapShortcut>
//   \t<Name>...</Name>
//   \t<Icon>...</Icon>            the stored icon name (ConvertOldBookmarkIcon of the record's)
//   \t<Yomi>...</Yomi>
//   \t<Address>...</Address>
//   \t<Longitude>...</Longitude>
//   \t<Latitude>...</Latitude>
//   \t<ScaleId>3</ScaleId>        RealScaleToScaleIndex of the record's RealScale
//   ...                           then GenreCode, PhoneNo, FaxNo, SvTime, Holiday, Zipcode,
//                                 ParkFlag, Park, Url, Summary, Comment, Eval, ExpFlag, Img1,
//                                 ImgCom1, Img2, ImgCom2, Img3: 26 elements in all
//   \t<ImgCom3>...</ImgCom3>
//   </MapShortcut>
// Longitude and Latitude are decimal integers in 1/256 arc-second; an empty text gives an
// element without content.
//
// Older form (the previous version's ".llx" files and position files given on the program's
// command line): root MapShortcut with Longitude and Latitude (both required), RealScale (the
// scale denominator, optional), Icon (an icon file name of the previous version, optional) and
// Comment (optional); anything else is ignored. A bookmark is named by its file name without
// the extension; a Name element in the file is not read.
//
// Numbers are read the way the C library's atol reads them: leading blanks (space, tab, line
// breaks), an optional sign, then decimal digits up to the first other character; no digits
// read as 0 and a value beyond 32 bits stays at the nearest 32-bit limit. Positions are not
// range-checked here; the frame clamps every position to the service area before a map
// shows it.
//
// Icon names read from a file stand for files of the icon folder, so a name that is not a plain
// file name (one holding "/" or "\", or one starting with ".") reads as the default icon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The icon a new record has (an icon file name of the previous version's kind).
inline constexpr char16_t kDefaultBookmarkIcon[] = u"Bookmark_Icon001.ico";
// The stored name of the default icon, as the current form holds it.
inline constexpr char16_t kDefaultStoredBookmarkIcon[] = u"Bookmark_Icon001s.bmp";
// The scale of a new record (1/6,250).
inline constexpr int32_t kDefaultBookmarkRealScale = 6250;
// Extension of the current form's files.
inline constexpr char kMapShortcutExtension[] = ".dat";

// One bookmark in memory. Texts are wide; the numbers are the file's numbers.
struct CMapShortcutRecord {
    std::u16string Name;
    std::u16string Icon = kDefaultBookmarkIcon;
    std::u16string Yomi;
    std::u16string Address;
    int32_t Longitude = 0;                          // 1/256 arc-second
    int32_t Latitude = 0;                           // 1/256 arc-second
    int32_t RealScale = kDefaultBookmarkRealScale;  // scale denominator
    std::u16string GenreCode;
    std::u16string PhoneNo;
    std::u16string FaxNo;
    std::u16string SvTime;
    std::u16string Holiday;
    std::u16string Zipcode;
    std::u16string ParkFlag;
    std::u16string Park;
    std::u16string Url;
    std::u16string Summary;
    std::u16string Comment;
    std::u16string Eval;
    std::u16string ExpFlag;
    std::u16string Img1;
    std::u16string ImgCom1;
    std::u16string Img2;
    std::u16string ImgCom2;
    std::u16string Img3;
    std::u16string ImgCom3;

    friend bool operator==(const CMapShortcutRecord&, const CMapShortcutRecord&) = default;
};

// The stored icon name for an icon name: the current name of the first row of the icon table
// whose old name equals icon (exact comparison); "Bookmark_Icon001s.bmp" for an empty name; a
// name in no row (a current name among them) unchanged.
std::u16string ConvertOldBookmarkIcon(std::u16string_view icon);
// The icon names of the icon table's rows, in row order (35 rows; a name may recur).
std::vector<std::u16string_view> BookmarkIconFiles();

// Writes the record to path in the current form, replacing an existing file as a whole (a
// failed write leaves it as it was). False when the file cannot be written: its folder is
// missing or not writable, path names a folder, or an existing file is read-only.
bool WriteMapShortcut(const CMapShortcutRecord& record, const std::string& path);

// Fills Name, Longitude, Latitude, RealScale, Icon and Comment of record from a file of the
// older form; the other members keep their values. Name is the file name without folder and
// extension; a missing RealScale reads as 6250, a missing Icon as "Bookmark_Icon001.ico", a
// missing Comment as "". A comment longer than 1000 characters is given CR LF line breaks and
// cut to 2000 bytes of its CP932 form without splitting a double-byte character; a shorter one
// is taken as it is. False, with record untouched, when the file does not load as XML, its
// root is not MapShortcut, or Longitude or Latitude is missing.
bool ReadOldBookmark(CMapShortcutRecord* record, const std::string& path);

// Fills every member of record from a file of the current form. Name is the file name without
// folder and extension. RealScale is the scale of ScaleId (ScaleIndexToRealScale); a missing
// ScaleId, or one that reads as 0 without being exactly "0", is 3. Icon is the stored name as
// it stands ("Bookmark_Icon001s.bmp" when missing); other missing texts are "". False, with
// record untouched, when the file does not load as XML, its root is not MapShortcut, or
// Longitude or Latitude is missing.
bool ReadMapShortcut(CMapShortcutRecord* record, const std::string& path);
// ReadMapShortcut over the bytes of a file already read (by a caller that opens files its own
// careful way); path names the file, for Name.
bool ReadMapShortcutData(CMapShortcutRecord* record, std::string_view data,
                         const std::string& path);

// The position of a MapShortcut file given to the program (either form): the numbers of the
// root's Longitude, Latitude and RealScale children; a missing or empty child reads as 0. All
// three outputs are set to 0 first. False when the file does not load as XML or its root is not
// MapShortcut. The caller uses the position only when both coordinates are non-zero, and the
// scale only when it is non-zero; neither is range-checked here (see above).
bool ReadMapShortcutPosition(const std::string& path, int32_t* longitude, int32_t* latitude,
                             int32_t* realScale);

}  // namespace core

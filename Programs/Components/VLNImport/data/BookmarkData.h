// The import tool's own access to the bookmark store: its record of a bookmark and the file
// class that tests, reads, writes and repositions bookmark files (one Shift_JIS XML file with
// the root MapShortcut and the extension ".dat" per bookmark, core/MapShortcut.h), without the
// bookmark module.
//
// Texts of a BookmarkRecord are CP932 bytes. Each text field has a size in bytes that counts a
// terminating zero, as the file formats the tool converts from and to have it: a text fits a
// field when it is shorter than the field's size.
//
// Paths are UTF-8. File names that the class is given (ReadBookmark, UpdateBookmarkPosition) are
// relative to its root; WriteBookmark and IsValidBookmarkFile take whole paths.
//
// Writing never replaces a file: a new bookmark is written to a temporary file beside its place
// and linked into place only while its name is free, the next free name "N(1)", "N(2)" ...
// being taken when another writer came first. The running map program shares no lock with the
// tool over the store, so this is what keeps the tool from overwriting a bookmark. A position
// update replaces the file atomically: a failure leaves the old file whole.
//
// Files of the store are read without following a symbolic link and without waiting on a
// FIFO (vfs::ReadRegularFile). Not thread-safe: one engine uses an instance on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlnimport {

// Field sizes in bytes, terminating zero included.
inline constexpr size_t kNameSize = 256;
inline constexpr size_t kIconSize = 256;
inline constexpr size_t kCommentSize = 2001;
inline constexpr size_t kYomiSize = 141;
inline constexpr size_t kAddressSize = 105;
inline constexpr size_t kGenreCodeSize = 9;
inline constexpr size_t kPhoneNoSize = 15;
inline constexpr size_t kFaxNoSize = 15;
inline constexpr size_t kSvTimeSize = 201;
inline constexpr size_t kHolidaySize = 101;
inline constexpr size_t kZipcodeSize = 8;
inline constexpr size_t kFlagSize = 2;  // ParkFlag, Eval, ExpFlag
inline constexpr size_t kParkSize = 101;
inline constexpr size_t kUrlSize = 256;
inline constexpr size_t kSummarySize = 101;
inline constexpr size_t kImgSize = 256;
inline constexpr size_t kImgComSize = 81;

// ScaleId of a cleared record (1/6,250) and its icon.
inline constexpr int32_t kDefaultScaleId = 3;
inline constexpr char kDefaultIcon[] = "Bookmark_Icon001.ico";
// Extension of bookmark files.
inline constexpr char kBookmarkExtension[] = ".dat";

struct BookmarkRecord {
    std::string Name;
    int32_t Longitude = 0;  // 1/256 arc-second
    int32_t Latitude = 0;   // 1/256 arc-second
    int32_t ScaleId = kDefaultScaleId;
    std::string Icon = kDefaultIcon;
    std::string Comment;
    std::string Yomi;
    std::string Address;
    std::string GenreCode;
    std::string PhoneNo;
    std::string FaxNo;
    std::string SvTime;
    std::string Holiday;
    std::string Zipcode;
    std::string ParkFlag;
    std::string Park;
    std::string Url;
    std::string Summary;
    std::string Eval;
    std::string ExpFlag;
    std::string Img1;
    std::string ImgCom1;
    std::string Img2;
    std::string ImgCom2;
    std::string Img3;
    std::string ImgCom3;

    // Back to the cleared defaults.
    void Clear() { *this = BookmarkRecord(); }
    friend bool operator==(const BookmarkRecord&, const BookmarkRecord&) = default;
};

// Answers of ReadBookmark and UpdateBookmarkPosition.
enum BookmarkCode : int32_t {
    kBookmarkOk = 0,
    kNoLongitude = -2,
    kNoLatitude = -3,
    kNoScaleId = -4,
    kNotXml = -5,
    kNoMapShortcut = -6,
    kNotSaved = -7,
};

// Kinds of CSV field SetCsvField takes (the rows of the CSV column assignment).
enum class CsvFieldKind : int32_t {
    kName = 0,
    kLatitude = 1,
    kLongitude = 2,
    kScale = 3,
    kIcon = 4,
    kComment = 5,
};
inline constexpr int kCsvFieldKinds = 6;

// Answers of SetCsvField.
inline constexpr int32_t kCsvFieldTaken = 0;
inline constexpr int32_t kCsvFieldEmpty = -1;
// A name field that cannot be cut to fit: the destination folder's path leaves no room for a
// file name.
inline constexpr int32_t kCsvNameNoRoom = -2;

// Folder levels that the store pages accept: 0 to 4 below the root. A negative level (outside
// the root) taken as an unsigned number is above 4 as well.
inline constexpr uint32_t kMaxFolderLevel = 4;
inline bool IsAcceptedFolderLevel(int32_t level) {
    return static_cast<uint32_t>(level) <= kMaxFolderLevel;
}
// What the store pages show for a refused level (icon: warning).
inline constexpr char16_t kFolderLevelRefused[] =
    u"アプリケーションで使用できないブックマークフォルダの階層です。";

// The value of a position text of a CSV field after its letter ("35.39.29.1" of "N35.39.29.1"),
// in 1/256 arc-second: up to four numbers separated by "." (degrees, minutes, seconds and a
// fraction of a second), summed in 64 bits. With precision the fraction is in 1/256 seconds
// already; without, it is a decimal fraction with its digits counted as written ("05" is 5/100
// of a second), rounded down. False for a text that is no position: nothing readable, a
// negative part, or a part of more than nine digits.
bool ParsePositionText(std::string_view text, bool precision, int64_t* value);
// The RealScale of a scale text "1/6,250" or "1/6250" (one of the fourteen map scales); false
// for any other text.
bool ParseScaleText(std::string_view text, int32_t* realScale);

class CBookmarkData {
public:
    CBookmarkData() = default;
    virtual ~CBookmarkData() = default;
    CBookmarkData(const CBookmarkData&) = delete;
    CBookmarkData& operator=(const CBookmarkData&) = delete;

    void SetRoot(std::string_view folder) { root_ = folder; }
    // Makes the shared bookmark store (core::GetRegistPointFolder, created when missing) the
    // root; false, the root unchanged, when the user's data folder is unknown.
    bool SetStoreRoot();
    const std::string& Root() const { return root_; }
    // The position-text precision flag of CSV fields: the last part of a position text is in
    // 1/256 seconds already rather than a decimal fraction of a second.
    void SetPrecision(bool precision) { precision_ = precision; }
    bool Precision() const { return precision_; }

    // The level of folder below the root: 0 for the root itself, 1 for a folder in it and so
    // on; -1 when folder does not lie inside the root. Both paths are compared component by
    // component in their lexically normal form ("a/./b/" is "a/b"; "a/x/../b" is "a/b"), so
    // a sibling whose name only begins with the root's ("RegistPoint2") is outside.
    int32_t GetFolderLevel(std::string_view folder) const;

    // True when the file loads as an XML document whose /MapShortcut has the child elements
    // Name, Longitude and Latitude.
    static bool IsValidBookmarkFile(const std::string& path);

    // Reads root/fileName into record (fields the file lacks keep their values). Name is first
    // set to the file's own name without folder and extension; a Name element replaces it,
    // cut to 255 bytes (a double-byte character is never split); Comment is cut to 2,000
    // bytes; any other text too long for its field is skipped, the field keeping its value.
    int32_t ReadBookmark(std::string_view fileName, BookmarkRecord* record) const;

    // Writes record as a new bookmark file. With a path: that file, or the next free name
    // beside it when it is taken. Without one (null): root/<the record's name>.dat, or the next
    // free name; a name longer than one file-system entry takes (UTF-8 needs up to half as many
    // bytes again as CP932) is cut for the file, the record keeping it whole. Never replaces a file. True on success, with the file's path in *written;
    // false (LastError tells why, an errno value) when the file could not be written, a name
    // cannot be made (an empty name, or one too long for a path buffer), or no free name is
    // left.
    bool WriteBookmark(const BookmarkRecord& record, const std::string* path,
                       std::string* written = nullptr);
    // The bytes WriteBookmark writes for record: the declaration, the root MapShortcut with the
    // record's 26 elements in file order and ten empty ones, each after a line feed and a tab.
    static std::string BookmarkFileBytes(const BookmarkRecord& record);

    // Sets Longitude, Latitude and ScaleId of root/name.dat to the record's and replaces the
    // file atomically, the rest of the document unchanged. 0, or -5 (not readable as XML),
    // -6 (no MapShortcut), -2/-3/-4 (an element missing), -7 (could not be saved; LastError
    // tells why).
    int32_t UpdateBookmarkPosition(std::string_view name, const BookmarkRecord& record);

    // Sets one field of record from a CSV field: kCsvFieldEmpty for an empty text (or a name
    // that nothing of remains), kCsvNameNoRoom (name only) when the root's path leaves no room
    // for a name, else kCsvFieldTaken, also when the value was out of range and not taken
    // (the field then keeps its value).
    int32_t SetCsvField(std::string_view text, CsvFieldKind kind, BookmarkRecord* record) const;

    // The errno value of the last failed write.
    int LastError() const { return lastError_; }

private:
    bool LinkIntoPlace(const std::string& data, const std::string& folder, const std::string& base,
                       const std::string& ext, std::string* written);

    std::string root_;
    bool precision_ = false;
    int lastError_ = 0;
};

// A text (CP932) in a form that is safe as a file name: CR and LF dropped; a double-byte
// character kept when its trail byte is valid, else both bytes dropped; a "." as the first byte
// and each of \ / : , ; * ? " < > | TAB turned into "_"; everything else kept.
std::string MakeSafeName(std::string_view text);

// The UTF-8 file name for a CP932 name: each character that is not CP932 (a lone lead byte, a
// byte that starts no character) becomes "_", as do "/" and a leading ".", so the name is one
// entry of its folder.
std::string FileNameOf(std::string_view cp932Name);

}  // namespace vlnimport

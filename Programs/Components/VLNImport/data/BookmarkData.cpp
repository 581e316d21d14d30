/*
 * Turns CSV fields into bookmark records and bookmark records into MapShortcut XML files, and
 * reads such files back. A CSV text passes through SetCsvField into a record, which WriteBookmark
 * serialises with BookmarkFileBytes and hands to LinkIntoPlace; ReadBookmark goes the other way,
 * and the table kElements drives both directions. UpdateBookmarkPosition edits the parsed document
 * instead of writing a record, so elements outside the table survive it. The root has to be set
 * first: relative names are joined to it, folder levels are counted from it, and its length limits
 * CSV names. WriteBookmark and UpdateBookmarkPosition clear the last error when they start.
 */
#include "Programs/Components/VLNImport/data/BookmarkData.h"

#include <array>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <system_error>
#include <vector>

#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "core/XmlDom.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport {
namespace {

constexpr char16_t kDeclaration[] = u"version=\"1.0\" encoding=\"Shift_JIS\"";

using Text = std::string BookmarkRecord::*;

// How a text element too long for its field is read: cut to what fits, or skipped.
enum class Overlong { kCut, kSkip };

// Tells where a row's value lives. kText rows go through member; the three number rows carry a
// null member and size 0, so code must test the kind before using member.
enum class Kind { kText, kLongitude, kLatitude, kScaleId };
// The size and overlong columns matter to ReadBookmark alone; BookmarkFileBytes writes each text
// at whatever length the record holds.
struct Element {
    const char16_t* name;
    Kind kind;
    Text member;
    size_t size;
    Overlong overlong;
};

// The record's elements in file order.
constexpr Element kElements[] = {
    {u"Name", Kind::kText, &BookmarkRecord::Name, kNameSize, Overlong::kCut},
    {u"Icon", Kind::kText, &BookmarkRecord::Icon, kIconSize, Overlong::kSkip},
    {u"Yomi", Kind::kText, &BookmarkRecord::Yomi, kYomiSize, Overlong::kSkip},
    {u"Address", Kind::kText, &BookmarkRecord::Address, kAddressSize, Overlong::kSkip},
    {u"Longitude", Kind::kLongitude, nullptr, 0, Overlong::kSkip},
    {u"Latitude", Kind::kLatitude, nullptr, 0, Overlong::kSkip},
    {u"ScaleId", Kind::kScaleId, nullptr, 0, Overlong::kSkip},
    {u"GenreCode", Kind::kText, &BookmarkRecord::GenreCode, kGenreCodeSize, Overlong::kSkip},
    {u"PhoneNo", Kind::kText, &BookmarkRecord::PhoneNo, kPhoneNoSize, Overlong::kSkip},
    {u"FaxNo", Kind::kText, &BookmarkRecord::FaxNo, kFaxNoSize, Overlong::kSkip},
    {u"SvTime", Kind::kText, &BookmarkRecord::SvTime, kSvTimeSize, Overlong::kSkip},
    {u"Holiday", Kind::kText, &BookmarkRecord::Holiday, kHolidaySize, Overlong::kSkip},
    {u"Zipcode", Kind::kText, &BookmarkRecord::Zipcode, kZipcodeSize, Overlong::kSkip},
    {u"ParkFlag", Kind::kText, &BookmarkRecord::ParkFlag, kFlagSize, Overlong::kSkip},
    {u"Park", Kind::kText, &BookmarkRecord::Park, kParkSize, Overlong::kSkip},
    {u"Url", Kind::kText, &BookmarkRecord::Url, kUrlSize, Overlong::kSkip},
    {u"Summary", Kind::kText, &BookmarkRecord::Summary, kSummarySize, Overlong::kSkip},
    {u"Comment", Kind::kText, &BookmarkRecord::Comment, kCommentSize, Overlong::kCut},
    {u"Eval", Kind::kText, &BookmarkRecord::Eval, kFlagSize, Overlong::kSkip},
    {u"ExpFlag", Kind::kText, &BookmarkRecord::ExpFlag, kFlagSize, Overlong::kSkip},
    {u"Img1", Kind::kText, &BookmarkRecord::Img1, kImgSize, Overlong::kSkip},
    {u"ImgCom1", Kind::kText, &BookmarkRecord::ImgCom1, kImgComSize, Overlong::kSkip},
    {u"Img2", Kind::kText, &BookmarkRecord::Img2, kImgSize, Overlong::kSkip},
    {u"ImgCom2", Kind::kText, &BookmarkRecord::ImgCom2, kImgComSize, Overlong::kSkip},
    {u"Img3", Kind::kText, &BookmarkRecord::Img3, kImgSize, Overlong::kSkip},
    {u"ImgCom3", Kind::kText, &BookmarkRecord::ImgCom3, kImgComSize, Overlong::kSkip},
};
// One row for each field of BookmarkRecord, 23 texts and three numbers. A field added to the
// record without a row here would be neither read nor written.
static_assert(std::size(kElements) == 26);

// Elements the tool's files carry empty after the record's, for the other products that read
// the store.
constexpr const char16_t* kEmptyElements[] = {
    u"Accuracy", u"KindCode", u"Text",  u"Mail",  u"LineName",
    u"LineYomi", u"FileId",   u"Child", u"Mimi", u"GipCollection",
};
static_assert(std::size(kEmptyElements) == 10);

// Valid positions of CSV fields, in 1/256 arc-second.
constexpr int64_t kMinLatitude = 10444800;
// The latitude limits are 11°20' (10444800 / 921600 = 11.33) and 64°40'; SetCsvField accepts both
// ends.
constexpr int64_t kMaxLatitude = 59596800;
// The longitude limits are exactly 122° (122 * 921600) and 154°, both ends accepted.
constexpr int64_t kMinLongitude = 112435200;
constexpr int64_t kMaxLongitude = 141926400;

// Units of a position part.
constexpr int64_t kPerDegree = 921600;
// A second has 256 units, so a minute has 60 * 256 = 15360 and a degree 60 * 15360 = 921600.
constexpr int64_t kPerMinute = 15360;
constexpr int64_t kPerSecond = 256;

// A number part of a position text has at most this many digits.
constexpr size_t kMaxPartDigits = 9;

// Bytes of CSV fields.
constexpr size_t kNameRoom = 244;
// The scale limits apply to the whole field, "1/" included, and to a plain number as well; a
// two-digit number is therefore not taken.
constexpr size_t kMinScaleBytes = 3;
constexpr size_t kMaxScaleBytes = 11;
constexpr size_t kMaxIconBytes = 60;
constexpr size_t kMaxCommentBytes = kCommentSize - 1;

// std::errc enumerators have the values of the errno constants, so the cast gives what LastError
// promises.
constexpr int kErrInvalid = static_cast<int>(std::errc::invalid_argument);
constexpr int kErrNameTooLong = static_cast<int>(std::errc::filename_too_long);

// 0xA1 to 0xDF are left out because they are single-byte half-width katakana in CP932.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// The trail range overlaps ASCII and includes 0x5C, the backslash, so CP932 text has to be walked
// by character before its bytes are compared with separators.
bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number at the start of a text as the C library's atol reads it (blanks, a sign, digits
// up to the first other character; none read as 0), held at the 64-bit limits.
int64_t LeadingInteger(std::string_view s) {
    // The index passes blanks and at most one sign; a sign without digits reads as 0.
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Digits are added only while value is below this limit, so value * 10 + 9 cannot overflow.
    // Later digits are dropped, which leaves a value of at least about 9.2e17, still far outside
    // the ranges that Clamp32 and the CSV checks let through.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 1;
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (value < kLimit) value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

// Saturates instead of wrapping: 12345678901 in a file's ScaleId becomes 2147483647, not an
// unrelated small number.
int32_t Clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Widening byte by byte is enough because std::to_string yields nothing but ASCII digits and a
// minus sign here.
std::u16string Decimal(int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// A value is a map scale when it survives the trip to an index and back. The range test has to
// come before the cast: 4294973546 would otherwise wrap to 6250 and pass.
bool IsScale(int64_t value) {
    if (value <= 0 || value > std::numeric_limits<int32_t>::max()) return false;
    const int32_t v = static_cast<int32_t>(value);
    return core::ScaleIndexToRealScale(core::RealScaleToScaleIndex(v)) == v;
}

// The CP932 length of a UTF-8 path.
size_t Cp932PathLength(const std::string& path) {
    return text::Cp932Length(text::Utf8ToUtf16(path));
}

// An empty folder gives "/name", a path from the file-system root, so callers need a folder set
// beforehand.
std::string Join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// A name of its own for a temporary file in the folder.
std::string TemporaryName() {
    // Seeded once per thread, so no lock is needed. The name is merely unlikely to clash;
    // LinkIntoPlace creates the file exclusively and draws another name when it exists.
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".~vlnimport-";
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
    return name;
}

// The path split into folder, base name and extension (from the last "." of the file name;
// a leading "." starts no extension).
void SplitPath(const std::string& path, std::string* folder, std::string* base, std::string* ext) {
    // Examples: "/a.dat" gives folder "/", base "a" and extension ".dat"; "a.dat" gives folder
    // "."; "x/.dat" gives base ".dat" and no extension; "x/" gives an empty base, which
    // WriteBookmark refuses.
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        *base = name;
        ext->clear();
    } else {
        *base = name.substr(0, dot);
        *ext = name.substr(dot);
    }
}

// The components of a lexically normal path, without a trailing empty one.
std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> parts;
    // Normalising works on the text alone and does not look at the disk, so symbolic links are not
    // resolved. A trailing slash yields an empty last part, which is dropped so that "a/b/" and
    // "a/b" compare equal.
    for (const auto& part : std::filesystem::path(path).lexically_normal()) {
        if (!part.empty()) parts.push_back(part.string());
    }
    return parts;
}

// A file name cut to what one entry of the file system takes (255 bytes of UTF-8) with room
// for "(nnnn)" and the extension, never splitting a character. A name of 255 CP932 bytes can
// be half as long again in UTF-8.
std::string FitEntryName(std::string name, size_t extension) {
    constexpr size_t kMaxEntryBytes = 255;
    constexpr size_t kCounterRoom = 6;
    // For ".dat" this leaves 255 - 6 - 4 = 245 bytes, so a counter such as "(12)" can still be
    // added without exceeding the entry limit.
    const size_t room = kMaxEntryBytes - kCounterRoom - extension;
    if (name.size() <= room) return name;
    // Steps back while the first byte to be cut is a UTF-8 continuation byte (10xxxxxx). With
    // three-byte kana and a room of 245 the cut moves to 243, which keeps 81 whole characters.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

}  // namespace

bool ParsePositionText(std::string_view text, bool precision, int64_t* value) {
    // Up to four parts separated by "." (degrees, minutes, seconds, a fraction of a second),
    // each a number as "%d" reads it; reading stops at the first part that is no number.
    std::array<int64_t, 4> parts{};
    size_t fractionDigits = 0;
    size_t count = 0;
    size_t i = 0;
    while (count < parts.size()) {
        size_t j = i;
        while (j < text.size() && IsBlank(text[j])) ++j;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
        const size_t first = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        const size_t digits = j - first;
        // Having no digits ends the reading without refusing what was read: "35." is 35 degrees,
        // while an empty text fails on the count test after the loop.
        if (digits == 0) break;
        // A minus sign before digits refuses the whole text, in a later part too.
        if (negative) return false;
        // Nine digits keep the sum in range: 999999999 * 921600 is about 9.2e14. Leading zeros
        // count as digits.
        if (digits > kMaxPartDigits) return false;
        parts[count] = LeadingInteger(text.substr(first, digits));
        // The digit count is kept because the parsed number loses its leading zeros, and these
        // decide the value of a decimal fraction.
        if (count == 3) fractionDigits = digits;
        ++count;
        // Anything other than "." after a number ends the reading, and the rest is ignored:
        // "35.39abc" reads as "35.39".
        if (j >= text.size() || text[j] != '.') break;
        i = j + 1;
    }
    if (count == 0) return false;
    int64_t fraction = parts[3];
    if (!precision && count == 4) {
        // A decimal fraction of a second, its digits counted as written ("05" is 5/100).
        int64_t scale = 1;
        // scale becomes 10 to the number of digits, at most 10^9. "5" gives 5 * 256 / 10 = 128 and
        // "05" gives 5 * 256 / 100 = 12.
        for (size_t d = 0; d < fractionDigits; ++d) scale *= 10;
        fraction = parts[3] * kPerSecond / scale;
    }
    *value = parts[0] * kPerDegree + parts[1] * kPerMinute + parts[2] * kPerSecond + fraction;
    return true;
}

bool ParseScaleText(std::string_view text, int32_t* realScale) {
    if (!text.starts_with("1/")) return false;
    const std::string_view digits = text.substr(2);
    // Each known scale is spelled out and compared with the whole text, so "1/06250", "1/62,50" or
    // a trailing blank does not match.
    for (int32_t id = 0; id < 14; ++id) {
        const int32_t scale = core::ScaleIndexToRealScale(id);
        const std::string plain = std::to_string(scale);
        // The same with a comma before each group of three digits.
        std::string grouped;
        for (size_t k = 0; k < plain.size(); ++k) {
            // A comma goes in where the digits still to come are a multiple of three: in "6250" at
            // k = 1, with three left, giving "6,250".
            if (k > 0 && (plain.size() - k) % 3 == 0) grouped += ',';
            grouped += plain[k];
        }
        if (digits == plain || digits == grouped) {
            *realScale = scale;
            return true;
        }
    }
    return false;
}

// Works on CP932 bytes. Each input byte yields at most one output byte, so the result never
// exceeds the input; SetCsvField relies on this when it cuts a name first and cleans it
// afterwards.
std::string MakeSafeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') continue;
        // Pairs are handled before the switch because a trail byte may be 0x5C, which the switch
        // would turn into "_" and so break the character.
        if (IsLeadByte(c)) {
            if (i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
                out += text[i];
                out += text[i + 1];
            }
            // Passes the second byte whether the pair was kept or dropped; after a lead byte at
            // the very end it just ends the loop.
            ++i;
            continue;
        }
        switch (c) {
            case '.':
                // The test looks at the output, not at the position in the input, so a "." that
                // follows only dropped bytes is replaced too: CR LF ".a" becomes "_a".
                out += out.empty() ? '_' : '.';
                break;
            case '\\': case '/': case ':': case ',': case ';': case '*': case '?': case '"':
            case '<': case '>': case '|': case '\t':
                out += '_';
                break;
            default:
                out += static_cast<char>(c);
        }
    }
    return out;
}

std::string FileNameOf(std::string_view cp932Name) {
    std::u16string name;
    bool exact = false;
    name = text::FromCp932(cp932Name, &exact);
    // The slower walk runs only when the whole name did not convert exactly.
    if (!exact) {
        // Character by character, so that only what is no CP932 becomes "_".
        name.clear();
        for (size_t i = 0; i < cp932Name.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(cp932Name[i]);
            size_t length = 1;
            // A lead byte takes the next byte with it even if that is no valid trail byte, so a
            // bad pair becomes a single "_". A lead byte at the end stands alone and becomes "_"
            // as well.
            if (IsLeadByte(c) && i + 1 < cp932Name.size()) length = 2;
            bool ok = false;
            const std::u16string one = text::FromCp932(cp932Name.substr(i, length), &ok);
            if (ok && !one.empty() && !(IsLeadByte(c) && length == 1)) {
                name += one;
            } else {
                name += u'_';
            }
            i += length - 1;
        }
    }
    for (char16_t& ch : name) {
        // A zero has to go too, since it would end the path early in a system call.
        if (ch == u'/' || ch == 0) ch = u'_';
    }
    // Besides plain leading dots this catches "." and "..", which name folders rather than new
    // entries; ".." becomes "_.".
    if (!name.empty() && name.front() == u'.') name.front() = u'_';
    return text::Utf16ToUtf8(name);
}

bool CBookmarkData::SetStoreRoot() {
    std::string store;
    if (!core::GetRegistPointFolder(&store, true)) return false;
    root_ = store;
    return true;
}

// Purely a comparison of path texts; the folder need not exist. An unset root or an empty folder
// gives -1.
int32_t CBookmarkData::GetFolderLevel(std::string_view folder) const {
    if (root_.empty() || folder.empty()) return -1;
    const std::vector<std::string> root = Components(root_);
    const std::vector<std::string> path = Components(folder);
    if (path.size() < root.size()) return -1;
    for (size_t i = 0; i < root.size(); ++i) {
        if (root[i] != path[i]) return -1;
    }
    // A ".." left in a normal path climbs out of where it stands.
    for (size_t i = root.size(); i < path.size(); ++i) {
        // Example: with the root ".." the folder "../.." matches the root's only component, yet
        // lies above it.
        if (path[i] == "..") return -1;
    }
    const size_t level = path.size() - root.size();
    return level > static_cast<size_t>(std::numeric_limits<int32_t>::max())
               ? -1
               : static_cast<int32_t>(level);
}

// ScaleId is not asked for, so a file may pass here and still make ReadBookmark answer kNoScaleId.
bool CBookmarkData::IsValidBookmarkFile(const std::string& path) {
    std::string bytes;
    std::error_code ec;
    if (!vfs::ReadRegularFile(path, &bytes, ec)) return false;
    xml::Document doc;
    if (!doc.LoadBytes(bytes)) return false;
    const xml::Node root = doc.AsNode().SelectSingleNode(u"/MapShortcut");
    if (!root) return false;
    return root.SelectSingleNode(u"Name") && root.SelectSingleNode(u"Longitude") &&
           root.SelectSingleNode(u"Latitude");
}

int32_t CBookmarkData::ReadBookmark(std::string_view fileName, BookmarkRecord* record) const {
    if (!record) return kNotXml;
    // The name without folder and extension first.
    std::string_view name = fileName;
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // Only the last extension goes: "a.b.dat" gives "a.b".
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    // Set before the file is opened, so the record has the file's name even when the answer is an
    // error.
    record->Name = core::CopySjisString(text::ToCp932(text::Utf8ToUtf16(name)), kNameSize);

    std::string bytes;
    std::error_code ec;
    xml::Document doc;
    if (!vfs::ReadRegularFile(Join(root_, fileName), &bytes, ec) || !doc.LoadBytes(bytes)) {
        return kNotXml;
    }
    const xml::Node root = doc.AsNode().SelectSingleNode(u"/MapShortcut");
    if (!root) return kNoMapShortcut;
    const std::pair<const char16_t*, int32_t> numbers[] = {
        {u"Longitude", kNoLongitude}, {u"Latitude", kNoLatitude}, {u"ScaleId", kNoScaleId}};
    int32_t values[3] = {};
    // The order decides the answer when several elements are missing: Longitude is reported first.
    // The values wait in an array, so the record's three numbers change together or not at all.
    for (size_t i = 0; i < std::size(numbers); ++i) {
        const xml::Node node = root.SelectSingleNode(numbers[i].first);
        if (!node) return numbers[i].second;
        values[i] = Clamp32(LeadingInteger(text::ToCp932(node.Text())));
    }
    record->Longitude = values[0];
    record->Latitude = values[1];
    record->ScaleId = values[2];

    for (const Element& element : kElements) {
        if (element.kind != Kind::kText) continue;
        const xml::Node node = root.SelectSingleNode(element.name);
        if (!node) continue;
        std::string value = text::ToCp932(node.Text());
        // Strictly less, because the size counts the terminating zero: a flag field of size 2
        // takes one byte. An element with empty text clears its field, default icon included,
        // whereas a missing element leaves it alone.
        if (value.size() < element.size) {
            record->*element.member = std::move(value);
        } else if (element.overlong == Overlong::kCut) {
            record->*element.member = core::CopySjisString(value, element.size);
        }
    }
    return kBookmarkOk;
}

// An empty result means that building the document failed; WriteBookmark tests for it before it
// touches the disk.
std::string CBookmarkData::BookmarkFileBytes(const BookmarkRecord& record) {
    xml::Document doc;
    core::XmlCreateDocument(doc);
    xml::Node root;
    if (FAILED(core::XmlAppendProcessingInstruction(doc, u"xml", kDeclaration)) ||
        FAILED(core::XmlAppendElement(doc, doc.AsNode(), u"MapShortcut", root))) {
        return {};
    }
    auto append = [&](const char16_t* name, std::u16string_view value) {
        return SUCCEEDED(core::XmlAppendText(doc, root, u"\n\t")) &&
               SUCCEEDED(core::XmlAppendTextElement(doc, root, name, value));
    };
    for (const Element& element : kElements) {
        std::u16string value;
        switch (element.kind) {
            case Kind::kText:
                value = text::FromCp932(record.*element.member);
                break;
            case Kind::kLongitude:
                value = Decimal(record.Longitude);
                break;
            case Kind::kLatitude:
                value = Decimal(record.Latitude);
                break;
            case Kind::kScaleId:
                value = Decimal(record.ScaleId);
                break;
        }
        if (!append(element.name, value)) return {};
    }
    for (const char16_t* name : kEmptyElements) {
        if (!append(name, u"")) return {};
    }
    // Puts the closing root tag on a line of its own.
    if (FAILED(core::XmlAppendText(doc, root, u"\n"))) return {};
    return doc.SaveBytes();
}

bool CBookmarkData::WriteBookmark(const BookmarkRecord& record, const std::string* path,
                                  std::string* written) {
    lastError_ = 0;
    const std::string data = BookmarkFileBytes(record);
    if (data.empty()) {
        lastError_ = kErrInvalid;
        return false;
    }
    std::string folder, base, ext;
    if (path) {
        // A path given by the caller is used as it stands; cleaning and shortening apply just to
        // names made from the record.
        SplitPath(*path, &folder, &base, &ext);
    } else {
        folder = root_;
        // sizeof counts the array's terminating zero, hence the - 1: four bytes for ".dat".
        base = FitEntryName(FileNameOf(record.Name), sizeof kBookmarkExtension - 1);
        ext = kBookmarkExtension;
    }
    if (folder.empty() || base.empty()) {
        lastError_ = kErrInvalid;
        return false;
    }
    return LinkIntoPlace(data, folder, base, ext, written);
}

bool CBookmarkData::LinkIntoPlace(const std::string& data, const std::string& folder,
                                  const std::string& base, const std::string& ext,
                                  std::string* written) {
    std::string unique;
    // unique is a name without extension. It is only a candidate, since another writer may take it
    // before the link below is made.
    if (!core::MakeUniqueFileName(folder, base, ext, &unique)) {
        // No name that fits a path buffer: nothing is written rather than a bookmark replaced.
        lastError_ = kErrNameTooLong;
        return false;
    }

    // The bytes go to a file of their own beside the place first.
    std::error_code ec;
    vfs::File file;
    std::string temporary;
    // Only a clash of names is worth another try; any other error, such as a missing folder, ends
    // the loop at once.
    for (int attempt = 0; attempt < 16 && !file.IsOpen(); ++attempt) {
        temporary = Join(folder, TemporaryName());
        if (!file.Open(temporary, vfs::File::Mode::kCreateNew, ec, 0644) &&
            ec != std::errc::file_exists) {
            break;
        }
    }
    if (!file.IsOpen()) {
        lastError_ = ec ? ec.value() : kErrInvalid;
        return false;
    }
    // Synced before it is linked, so the bookmark's name does not appear before its bytes are on
    // disk. The error is set after RemoveFile, which reuses ec.
    if (!file.WriteAt(0, data.data(), data.size()) || !file.Sync()) {
        file.Close();
        vfs::RemoveFile(temporary, ec);
        lastError_ = static_cast<int>(std::errc::io_error);
        return false;
    }
    file.Close();

    bool linked = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string target = Join(folder, unique + ext);
        std::error_code linkError;
        // The link fails when the target exists, and this makes the test for a free name and the
        // taking of it one step; a rename would replace the other file.
        if (vfs::LinkNewFile(temporary, target, linkError)) {
            linked = true;
            if (written) *written = target;
            break;
        }
        if (linkError != std::errc::file_exists) {
            lastError_ = linkError.value();
            break;
        }
        // Someone took the name since it was chosen: the next free one.
        if (!core::MakeUniqueFileName(folder, base, ext, &unique)) {
            lastError_ = kErrNameTooLong;
            break;
        }
    }
    // Runs on success and failure alike. After a successful link the bytes stay reachable under
    // the target name.
    vfs::RemoveFile(temporary, ec);
    // No error is recorded at this point only when all 1000 attempts lost the race for a name.
    if (!linked && lastError_ == 0) lastError_ = static_cast<int>(std::errc::file_exists);
    return linked;
}

int32_t CBookmarkData::UpdateBookmarkPosition(std::string_view name, const BookmarkRecord& record) {
    lastError_ = 0;
    // The extension is appended here, so name must come without it; "a.dat" would look for
    // "a.dat.dat".
    const std::string path = Join(root_, std::string(name) + kBookmarkExtension);
    std::string bytes;
    std::error_code ec;
    xml::Document doc;
    vfs::FileInfo info;
    // Besides refusing entries that are not plain files, GetInfo supplies the mode that the save
    // below needs.
    if (!vfs::GetInfo(path, &info, ec) || info.type != vfs::EntryType::kFile ||
        !vfs::ReadRegularFile(path, &bytes, ec) || !doc.LoadBytes(bytes)) {
        return kNotXml;
    }
    const xml::Node root = doc.AsNode().SelectSingleNode(u"/MapShortcut");
    if (!root) return kNoMapShortcut;
    const std::tuple<const char16_t*, int32_t, int32_t> numbers[] = {
        {u"Longitude", record.Longitude, kNoLongitude},
        {u"Latitude", record.Latitude, kNoLatitude},
        {u"ScaleId", record.ScaleId, kNoScaleId}};
    // All three nodes are found before one is changed, so a missing element is reported with the
    // document untouched.
    std::vector<xml::Node> nodes;
    for (const auto& [element, value, missing] : numbers) {
        xml::Node node = root.SelectSingleNode(element);
        if (!node) return missing;
        nodes.push_back(node);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].SetText(Decimal(std::get<1>(numbers[i])))) return kNotSaved;
    }
    const std::string updated = doc.SaveBytes();
    // The replacement is a new file, so the old permission bits are passed on; 07777 strips the
    // file type from the mode. With an empty document nothing is written.
    if (updated.empty() || !vfs::WriteFileAtomic(path, updated, ec, info.mode & 07777)) {
        lastError_ = ec ? ec.value() : kErrInvalid;
        return kNotSaved;
    }
    return kBookmarkOk;
}

int32_t CBookmarkData::SetCsvField(std::string_view text, CsvFieldKind kind,
                                   BookmarkRecord* record) const {
    if (text.empty()) return kCsvFieldEmpty;
    switch (kind) {
        case CsvFieldKind::kName: {
            // Folder and name share 244 bytes, measured in CP932: a root of 100 bytes leaves 144
            // for the name, one of 244 or more leaves none.
            const size_t folder = Cp932PathLength(root_);
            if (folder >= kNameRoom) return kCsvNameNoRoom;
            const size_t room = std::min(kNameRoom - folder, kNameSize - 1);
            // The + 1 is for the terminating zero that CopySjisString counts. Cleaning may drop
            // everything, as with a name of line breaks alone, hence the second test for empty.
            std::string name = MakeSafeName(core::CopySjisString(text, room + 1));
            if (name.empty()) return kCsvFieldEmpty;
            record->Name = std::move(name);
            break;
        }
        case CsvFieldKind::kLatitude:
        case CsvFieldKind::kLongitude: {
            const bool latitude = kind == CsvFieldKind::kLatitude;
            const char letter = latitude ? 'N' : 'E';
            int64_t value = 0;
            bool read = true;
            // The sum gives the small letter, "n" or "e". Another letter, such as "S", goes to
            // LeadingInteger, reads as 0 and fails the range test.
            if (text.front() == letter || text.front() == letter + ('a' - 'A')) {
                read = ParsePositionText(text.substr(1), precision_, &value);
            } else {
                // Without a letter the number is already in 1/256 arc-seconds, so "35.39" reads as
                // 35 and is not taken.
                value = LeadingInteger(text);
            }
            const int64_t low = latitude ? kMinLatitude : kMinLongitude;
            const int64_t high = latitude ? kMaxLatitude : kMaxLongitude;
            if (read && value >= low && value <= high) {
                (latitude ? record->Latitude : record->Longitude) = static_cast<int32_t>(value);
            }
            break;
        }
        case CsvFieldKind::kScale: {
            if (text.size() < kMinScaleBytes || text.size() > kMaxScaleBytes) break;
            int32_t scale = 0;
            bool read = true;
            if (text.starts_with("1/")) {
                read = ParseScaleText(text, &scale);
            } else {
                const int64_t value = LeadingInteger(text);
                read = IsScale(value);
                if (read) scale = static_cast<int32_t>(value);
            }
            // The record keeps the index, not the scale itself: "1/6,250" is stored as 3.
            if (read) record->ScaleId = core::RealScaleToScaleIndex(scale);
            break;
        }
        case CsvFieldKind::kIcon:
            // The comparison is case-sensitive, so a name ending in ".ICO" leaves the record's
            // icon as it was.
            if (text.size() <= kMaxIconBytes && text.size() >= 4 && text.ends_with(".ico")) {
                // Separators become "_", so the stored icon is a bare file name and cannot point
                // into another folder.
                const std::string icon = MakeSafeName(text);
                if (!icon.empty()) record->Icon = icon;
            }
            break;
        case CsvFieldKind::kComment:
            // An overlong comment is cut to 2,000 bytes rather than refused, the same limit
            // ReadBookmark applies.
            record->Comment = core::CopySjisString(text, kMaxCommentBytes + 1);
            break;
    }
    return kCsvFieldTaken;
}

}  // namespace vlnimport

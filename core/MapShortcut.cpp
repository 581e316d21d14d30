/*
 * Writes bookmark records as XML files and reads them back, in the current form and in an older
 * one. The table kFields drives both WriteMapShortcut and ReadMapShortcutRoot, so the two stay in
 * step on element names and members. ReadMapShortcut and ReadMapShortcutData differ only in where
 * the XML comes from, while ReadOldBookmark picks out its few elements by itself. These three
 * gather everything in local values and touch the caller's record only once nothing can fail any
 * more. Numbers read from a file go through LeadingDecimal, and icon names must pass
 * IsPlainFileName.
 */
#include "core/MapShortcut.h"

#include <iterator>
#include <limits>

#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "core/XmlDom.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace core {
namespace {

// An absolute path, so an element of this name deeper in the document does not match.
constexpr char16_t kRootPath[] = u"/MapShortcut";
constexpr char16_t kDeclaration[] = u"version=\"1.0\" encoding=\"Shift_JIS\"";

// Comments of the older form longer than this many characters are brought into the current
// limits: CR LF line breaks and at most kMaxCommentBytes bytes of CP932.
constexpr size_t kMaxPlainCommentLength = 1000;
constexpr size_t kMaxCommentBytes = 2000;

// ScaleId of 1/6,250, the scale of a new bookmark.
constexpr int32_t kDefaultScaleIndex = 3;

using Text = std::u16string CMapShortcutRecord::*;

// The elements of the current form in file order. Text elements name their member; the three
// numbers and the icon are written by rule.
enum class Kind { kText, kIcon, kLongitude, kLatitude, kScaleId };
// member is dereferenced only for kText. The numeric rows hold nullptr, because a pointer to a
// text member cannot name an int32_t; a new numeric element therefore needs its own Kind and a
// case in both switches.
struct Field {
    const char16_t* name;
    Kind kind;
    Text member;
};
// Row order is the order of the written elements. Reading looks each element up by name, so the
// order within a file does not matter there.
constexpr Field kFields[] = {
    {u"Name", Kind::kText, &CMapShortcutRecord::Name},
    {u"Icon", Kind::kIcon, &CMapShortcutRecord::Icon},
    {u"Yomi", Kind::kText, &CMapShortcutRecord::Yomi},
    {u"Address", Kind::kText, &CMapShortcutRecord::Address},
    {u"Longitude", Kind::kLongitude, nullptr},
    {u"Latitude", Kind::kLatitude, nullptr},
    {u"ScaleId", Kind::kScaleId, nullptr},
    {u"GenreCode", Kind::kText, &CMapShortcutRecord::GenreCode},
    {u"PhoneNo", Kind::kText, &CMapShortcutRecord::PhoneNo},
    {u"FaxNo", Kind::kText, &CMapShortcutRecord::FaxNo},
    {u"SvTime", Kind::kText, &CMapShortcutRecord::SvTime},
    {u"Holiday", Kind::kText, &CMapShortcutRecord::Holiday},
    {u"Zipcode", Kind::kText, &CMapShortcutRecord::Zipcode},
    {u"ParkFlag", Kind::kText, &CMapShortcutRecord::ParkFlag},
    {u"Park", Kind::kText, &CMapShortcutRecord::Park},
    {u"Url", Kind::kText, &CMapShortcutRecord::Url},
    {u"Summary", Kind::kText, &CMapShortcutRecord::Summary},
    {u"Comment", Kind::kText, &CMapShortcutRecord::Comment},
    {u"Eval", Kind::kText, &CMapShortcutRecord::Eval},
    {u"ExpFlag", Kind::kText, &CMapShortcutRecord::ExpFlag},
    {u"Img1", Kind::kText, &CMapShortcutRecord::Img1},
    {u"ImgCom1", Kind::kText, &CMapShortcutRecord::ImgCom1},
    {u"Img2", Kind::kText, &CMapShortcutRecord::Img2},
    {u"ImgCom2", Kind::kText, &CMapShortcutRecord::ImgCom2},
    {u"Img3", Kind::kText, &CMapShortcutRecord::Img3},
    {u"ImgCom3", Kind::kText, &CMapShortcutRecord::ImgCom3},
};
static_assert(std::size(kFields) == 26);

// Icon names of the previous version and the stored names that stand for them, looked up in
// order (several old icons share one current icon).
struct IconRow {
    const char16_t* old;
    const char16_t* current;
};
constexpr IconRow kIconTable[] = {
    {u"Bookmark_Icon001.ico", u"Bookmark_Icon001s.bmp"},
    {u"Bookmark_Icon002.ico", u"Bookmark_Icon002s.bmp"},
    {u"Bookmark_Icon003.ico", u"Bookmark_Icon003s.bmp"},
    {u"Bookmark_Icon004.ico", u"Bookmark_Icon004s.bmp"},
    {u"Bookmark_Icon005.ico", u"Bookmark_Icon005s.bmp"},
    {u"Bookmark_Icon006.ico", u"Bookmark_Icon006s.bmp"},
    {u"Bookmark_Icon007.ico", u"Bookmark_Icon007s.bmp"},
    {u"Bookmark_Icon008.ico", u"Bookmark_Icon008s.bmp"},
    {u"Bookmark_Icon009.ico", u"Bookmark_Icon009s.bmp"},
    {u"Bookmark_Icon00a.ico", u"Bookmark_Icon010s.bmp"},
    {u"Bookmark_Icon00b.ico", u"Bookmark_Icon011s.bmp"},
    {u"Bookmark_Icon040.ico", u"Bookmark_Icon012s.bmp"},
    {u"Bookmark_Icon010.ico", u"Bookmark_Icon101s.bmp"},
    {u"Bookmark_Icon041.ico", u"Bookmark_Icon102s.bmp"},
    {u"Bookmark_Icon042.ico", u"Bookmark_Icon103s.bmp"},
    {u"Bookmark_Icon043.ico", u"Bookmark_Icon104s.bmp"},
    {u"Bookmark_Icon1.ico", u"Bookmark_Icon201s.bmp"},
    {u"Bookmark_Icon044.ico", u"Bookmark_Icon202s.bmp"},
    {u"Bookmark_Icon045.ico", u"Bookmark_Icon203s.bmp"},
    {u"Bookmark_Icon022.ico", u"Bookmark_Icon301s.bmp"},
    {u"Bookmark_Icon023.ico", u"Bookmark_Icon302s.bmp"},
    {u"Bookmark_Icon011.ico", u"Bookmark_Icon303s.bmp"},
    {u"Bookmark_Icon046.ico", u"Bookmark_Icon304s.bmp"},
    {u"Bookmark_Icon031.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon020.ico", u"Bookmark_Icon001s.bmp"},
    {u"Bookmark_Icon021.ico", u"Bookmark_Icon001s.bmp"},
    {u"Bookmark_Icon030.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon032.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon033.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon034.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon035.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon036.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon037.ico", u"Bookmark_Icon305s.bmp"},
    {u"Bookmark_Icon2.ico", u"Bookmark_Icon001s.bmp"},
    {u"Bookmark_Icon3.ico", u"Bookmark_Icon001s.bmp"},
};
static_assert(std::size(kIconTable) == 35);

// The range from tab to CR also takes in line feed, vertical tab and form feed, the same set as
// C's isspace in the default locale.
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The number at the start of a text, as atol reads it, kept within 32 bits.
int32_t LeadingDecimal(std::u16string_view s) {
    // Blanks, one optional sign, then digits: " -12x" gives -12, and "abc" gives 0 because the
    // digit loop never runs.
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // One past the largest magnitude, so that the negative limit is reached too.
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        // Capping at each digit keeps the 64-bit value from overflowing, however long the digit
        // string is. "3000000000" stops at 2147483648 and is returned as 2147483647.
        if (value > kCap) value = kCap;
    }
    // The cap of 2147483648 negates to exactly the lowest int32_t, so only the positive side still
    // needs limiting below.
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

std::u16string Decimal(int32_t value) {
    // The result holds only ASCII digits and perhaps a minus sign, so widening it character by
    // character is correct.
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// A name that stays inside the folder it is joined to and names no hidden entry.
bool IsPlainFileName(std::u16string_view name) {
    // This also rules out "." and "..". An empty name passes, so an Icon element without content
    // reads as an empty name and not as the default.
    if (!name.empty() && name.front() == u'.') return false;
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || c == 0) return false;
    }
    return true;
}

// The file name of path without its folder and its extension (the part from the last ".").
std::u16string BookmarkName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name is not taken for the
    // extension. "/a.b/Tokyo.x.dat" gives "Tokyo.x", and "/a.b/Tokyo" gives "Tokyo".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return text::Utf8ToUtf16(name);
}

// The document's MapShortcut root, or a null node when the file does not load or has none.
xml::Node LoadRoot(const std::string& path, xml::Document& doc) {
    xml::Node root;
    if (!doc.LoadFile(path)) return root;
    // The result code is not needed: root stays null when nothing matches, and callers test that.
    XmlSelectSingleNode(doc.AsNode(), kRootPath, root);
    return root;
}

// The text of the root's child named name; false when there is no such child.
bool ChildText(const xml::Node& root, std::u16string_view name, std::u16string* text) {
    xml::Node child;
    // Only S_OK counts as found; S_FALSE is a success code too, so SUCCEEDED would not do. On
    // false, text keeps what it held, which lets callers set a default beforehand.
    if (XmlSelectSingleNode(root, name, child) != S_OK) return false;
    *text = child.Text();
    return true;
}

}  // namespace

std::vector<std::u16string_view> BookmarkIconFiles() {
    std::vector<std::u16string_view> files;
    // The views point at string literals, so they stay valid after the vector is gone.
    for (const IconRow& row : kIconTable) files.emplace_back(row.old);
    return files;
}

std::u16string ConvertOldBookmarkIcon(std::u16string_view icon) {
    if (icon.empty()) return kDefaultStoredBookmarkIcon;
    for (const IconRow& row : kIconTable) {
        if (icon == row.old) return row.current;
    }
    return std::u16string(icon);
}

bool WriteMapShortcut(const CMapShortcutRecord& record, const std::string& path) {
    // A read-only file is kept, as a replaced file would lose its protection.
    bool readOnly = false;
    std::error_code ec;
    vfs::FileInfo info;
    // When the file does not exist or its state cannot be read, the write goes ahead and SaveFile
    // decides the outcome.
    if (vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kFile &&
        vfs::IsReadOnly(path, &readOnly, ec) && readOnly) {
        return false;
    }

    xml::Document doc;
    XmlCreateDocument(doc);
    xml::Node root;
    // Appended before the root, because an XML declaration must stand first in the document.
    if (FAILED(XmlAppendProcessingInstruction(doc, u"xml", kDeclaration)) ||
        FAILED(XmlAppendElement(doc, doc.AsNode(), u"MapShortcut", root))) {
        return false;
    }
    for (const Field& field : kFields) {
        std::u16string value;
        switch (field.kind) {
            case Kind::kText:
                value = record.*field.member;
                break;
            case Kind::kIcon:
                // Converted at this point only; the record keeps the name it was given.
                value = ConvertOldBookmarkIcon(record.Icon);
                break;
            case Kind::kLongitude:
                value = Decimal(record.Longitude);
                break;
            case Kind::kLatitude:
                value = Decimal(record.Latitude);
                break;
            case Kind::kScaleId:
                // Only the index is stored, so the scale that reads back is the one belonging to
                // that index and need not equal record.RealScale.
                value = Decimal(RealScaleToScaleIndex(record.RealScale));
                break;
        }
        // The line breaks and tabs are text nodes directly under the root. Readers select elements
        // by name and so pass over them.
        if (FAILED(XmlAppendText(doc, root, u"\n\t")) ||
            FAILED(XmlAppendTextElement(doc, root, field.name, value))) {
            return false;
        }
    }
    if (FAILED(XmlAppendText(doc, root, u"\n"))) return false;
    // The file is touched only here, after the whole document has been built in memory, so a
    // failure above leaves an existing file alone.
    return doc.SaveFile(path);
}

bool ReadOldBookmark(CMapShortcutRecord* record, const std::string& path) {
    if (!record) return false;
    xml::Document doc;
    xml::Node root = LoadRoot(path, doc);
    if (!root) return false;

    std::u16string longitude, latitude;
    // Presence is what counts: an empty Longitude element is accepted and reads as 0.
    if (!ChildText(root, u"Longitude", &longitude) || !ChildText(root, u"Latitude", &latitude))
        return false;

    std::u16string scale;
    int32_t realScale = kDefaultBookmarkRealScale;
    // The default applies only when the element is missing; a RealScale present without digits
    // gives 0.
    if (ChildText(root, u"RealScale", &scale)) realScale = LeadingDecimal(scale);

    std::u16string icon = kDefaultBookmarkIcon;
    // A missing Icon keeps the default set above. The name stays in its old form, and
    // WriteMapShortcut converts it when the record is saved.
    if (ChildText(root, u"Icon", &icon) && !IsPlainFileName(icon)) icon = kDefaultBookmarkIcon;

    std::u16string comment;
    ChildText(root, u"Comment", &comment);
    // Counts UTF-16 units, while the cut below counts CP932 bytes. A comment of exactly 1000 units
    // is left alone, line breaks included.
    if (comment.size() > kMaxPlainCommentLength) {
        // Line breaks are widened before the cut, so the added CR bytes count towards the limit.
        std::string bytes = LfToCrLf(text::ToCp932(comment));
        // The size passed is one more than the bytes kept. For example, 1001 double-byte
        // characters without line breaks make 2002 bytes and are cut to 2000, which is 1000
        // characters.
        comment = text::FromCp932(CopySjisString(bytes, kMaxCommentBytes + 1));
    }

    record->Name = BookmarkName(path);
    record->Longitude = LeadingDecimal(longitude);
    record->Latitude = LeadingDecimal(latitude);
    record->RealScale = realScale;
    record->Icon = std::move(icon);
    record->Comment = std::move(comment);
    return true;
}

namespace {

bool ReadMapShortcutRoot(CMapShortcutRecord* record, const xml::Node& root,
                         const std::string& path) {
    // A fresh record, so nothing of the caller's earlier values survives a successful read.
    CMapShortcutRecord read;
    for (const Field& field : kFields) {
        std::u16string value;
        // A missing element leaves value empty, which is how missing texts become "".
        bool present = ChildText(root, field.name, &value);
        switch (field.kind) {
            case Kind::kText:
                read.*field.member = std::move(value);
                break;
            case Kind::kIcon:
                // The stored name is kept without a table lookup; only a missing name or one that
                // is not a plain file name is replaced.
                read.Icon = present && IsPlainFileName(value) ? std::move(value)
                                                              : kDefaultStoredBookmarkIcon;
                break;
            case Kind::kLongitude:
                if (!present) return false;
                read.Longitude = LeadingDecimal(value);
                break;
            case Kind::kLatitude:
                if (!present) return false;
                read.Latitude = LeadingDecimal(value);
                break;
            case Kind::kScaleId: {
                // A missing ScaleId, or one that is no number, is the default scale's.
                int32_t index = LeadingDecimal(value);
                // LeadingDecimal returns 0 both for a real zero and for no number, and the text
                // tells them apart. "0" keeps index 0, while "", "abc" and also "00" become 3; "5"
                // stays 5.
                if (index == 0 && value != u"0") index = kDefaultScaleIndex;
                read.RealScale = ScaleIndexToRealScale(index);
                break;
            }
        }
    }
    // Must follow the loop, which has filled Name from the file's own element; the file name takes
    // precedence.
    read.Name = BookmarkName(path);
    *record = std::move(read);
    return true;
}

}  // namespace

bool ReadMapShortcut(CMapShortcutRecord* record, const std::string& path) {
    if (!record) return false;
    xml::Document doc;
    xml::Node root = LoadRoot(path, doc);
    if (!root) return false;
    return ReadMapShortcutRoot(record, root, path);
}

// path is not opened here; it only supplies the bookmark's name.
bool ReadMapShortcutData(CMapShortcutRecord* record, std::string_view data,
                         const std::string& path) {
    if (!record) return false;
    xml::Document doc;
    if (!doc.LoadBytes(data)) return false;
    xml::Node root;
    XmlSelectSingleNode(doc.AsNode(), kRootPath, root);
    if (!root) return false;
    return ReadMapShortcutRoot(record, root, path);
}

bool ReadMapShortcutPosition(const std::string& path, int32_t* longitude, int32_t* latitude,
                             int32_t* realScale) {
    int32_t ignored[3];
    if (!longitude) longitude = &ignored[0];
    if (!latitude) latitude = &ignored[1];
    if (!realScale) realScale = &ignored[2];
    *longitude = *latitude = *realScale = 0;

    xml::Document doc;
    xml::Node root = LoadRoot(path, doc);
    if (!root) return false;
    *longitude = LeadingDecimal(XmlGetNodeText(root, u"Longitude"));
    *latitude = LeadingDecimal(XmlGetNodeText(root, u"Latitude"));
    *realScale = LeadingDecimal(XmlGetNodeText(root, u"RealScale"));
    // True even when the children are missing. Files from WriteMapShortcut hold ScaleId and no
    // RealScale, so for them realScale is 0.
    return true;
}

}  // namespace core

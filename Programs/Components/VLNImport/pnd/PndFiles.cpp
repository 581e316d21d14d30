/*
 * Converts between bookmark XML files and single-line CP932 point files. Export reads the bookmark
 * record and its extra elements, builds the whole line in memory and then writes it as a new file.
 * Import splits the line, unescapes its texts, writes a bookmark and afterwards appends the extra
 * elements to it. Both directions treat a latitude or longitude of 0 as no position and refuse the
 * file.
 */
#include "Programs/Components/VLNImport/pnd/PndFiles.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/pnd/PndText.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport::pnd {

namespace {

std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}
std::string FileNameOfPath(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The CP932 text of a child element of root ("" when missing).
std::string ChildText(const xml::Node& root, std::u16string_view name) {
    const xml::Node node = root.SelectSingleNode(name);
    return node ? text::ToCp932(node.Text()) : std::string();
}

// Hands out the document as well as its root, since AddPointExtras needs the document to create
// nodes and to save. A file with another root element leaves an empty node in root and gives
// false.
bool LoadMapShortcut(const std::string& path, xml::Document* doc, xml::Node* root) {
    std::string bytes;
    std::error_code ec;
    if (!vfs::ReadRegularFile(path, &bytes, ec) || !doc->LoadBytes(bytes)) return false;
    *root = doc->AsNode().SelectSingleNode(u"/MapShortcut");
    return static_cast<bool>(*root);
}

// Keeps a flag text only when it is at most one character.
std::string OneCharacter(const std::string& cp932) {
    // CharLength measures the first character in bytes, so a two-byte CP932 character passes while
    // "12" (first character 1 byte, size 2) becomes empty.
    return cp932.empty() || CharLength(cp932, 0) == cp932.size() ? cp932 : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bookmark extras
// ---------------------------------------------------------------------------------------------

bool ReadPointExtras(const std::string& bookmarkPath, PointExtras* extras) {
    xml::Document doc;
    xml::Node root;
    // A failed load returns before extras is reset, so the caller's values stay as they were.
    if (!LoadMapShortcut(bookmarkPath, &doc, &root)) return false;
    *extras = PointExtras();
    extras->pointLat = ReadDecimalField(ChildText(root, u"PointLat"));
    extras->pointLon = ReadDecimalField(ChildText(root, u"PointLon"));
    extras->roadType = OneCharacter(ChildText(root, u"RoadType"));
    extras->poiFlag = OneCharacter(ChildText(root, u"PoiFlag"));
    return true;
}

// Appends without looking for elements already there, so a second call on the same file would
// leave two sets. The texts go from CP932 to UTF-16 for the DOM.
int AddPointExtras(const PointExtras& extras, const std::string& bookmarkPath) {
    xml::Document doc;
    xml::Node root;
    if (!LoadMapShortcut(bookmarkPath, &doc, &root)) return -1;
    const std::pair<const char16_t*, std::u16string> elements[] = {
        {u"PointLat", text::Utf8ToUtf16(DecimalText(extras.pointLat))},
        {u"PointLon", text::Utf8ToUtf16(DecimalText(extras.pointLon))},
        {u"RoadType", text::FromCp932(extras.roadType)},
        {u"PoiFlag", text::FromCp932(extras.poiFlag)},
    };
    // These text nodes are only layout: a line break and tab before each element, and a bare line
    // break after the fourth so that the closing root tag starts its own line.
    root.AppendChild(doc.CreateTextNode(u"\n\t"));
    for (size_t i = 0; i < std::size(elements); ++i) {
        xml::Node element = doc.CreateElement(elements[i].first);
        // The changes so far exist in memory only; returning here skips SaveFile, so the bookmark
        // on disk keeps its old content.
        if (!element || !xml::IsXmlText(elements[i].second) ||
            !element.SetText(elements[i].second) || !root.AppendChild(element)) {
            return -2;
        }
        root.AppendChild(doc.CreateTextNode(i + 1 < std::size(elements) ? u"\n\t" : u"\n"));
    }
    return doc.SaveFile(bookmarkPath) ? 0 : -2;
}

// ---------------------------------------------------------------------------------------------
// Point lines
// ---------------------------------------------------------------------------------------------

bool BookmarkToPointLine(const std::string& bookmarkPath, bool withReading, std::string* line) {
    if (!CBookmarkData::IsValidBookmarkFile(bookmarkPath)) return false;
    CBookmarkData data;
    // CBookmarkData addresses bookmarks by file name below a root, so the path is split into its
    // folder and its name.
    data.SetRoot(FolderOf(bookmarkPath));
    BookmarkRecord record;
    if (data.ReadBookmark(FileNameOfPath(bookmarkPath), &record) != kBookmarkOk) return false;
    PointExtras extras;
    if (!ReadPointExtras(bookmarkPath, &extras)) return false;
    if (record.Name.empty() || record.Latitude == 0 || record.Longitude == 0) return false;

    // Characters are removed first, then the text is escaped and cut last, so the 40-byte limit
    // applies to the escaped form that goes into the file.
    std::string name = record.Name;
    RemoveFileNameChars(&name);
    RemoveLineBreaks(&name);
    EscapeText(&name, 256);
    name = CutText(name, 40);
    std::string comment = record.Comment;
    EscapeText(&comment, 2001);
    comment = CutText(comment, 700);

    std::string out = name + ",";
    if (withReading) {
        std::string reading;
        ReadingForNavi(record.Comment, record.Yomi, &reading);
        out += reading + ",";
    }
    // Each coordinate falls back by itself when its extra is 0. With pointLat 0 and a latitude of
    // 32256000 (35 degrees * 3600 * 256), both latitude fields carry 32256000.
    const int32_t pointLat = extras.pointLat ? extras.pointLat : record.Latitude;
    const int32_t pointLon = extras.pointLon ? extras.pointLon : record.Longitude;
    // Latitude comes before longitude here, the reverse of the route lines. ParsePointLine relies
    // on this order.
    for (int64_t value : {int64_t{GenreToCategory(record.GenreCode)}, int64_t{record.Latitude},
                          int64_t{record.Longitude}, int64_t{pointLat}, int64_t{pointLon}}) {
        out += DecimalText(value) + ",";
    }
    out += (extras.roadType.empty() ? std::string("0") : extras.roadType) + ",";
    out += (extras.poiFlag.empty() ? std::string("0") : extras.poiFlag) + ",";
    // The comma after the comment is part of the format: ParsePointLine counts a field only when
    // it meets its comma.
    out += comment + ",\r\n";
    *line = std::move(out);
    return true;
}

int ExportPndPoint(const std::string& bookmarkPath, const std::string& destination) {
    std::string line;
    // The line is complete before any file is created, so a refused bookmark leaves no output.
    if (!BookmarkToPointLine(bookmarkPath, false, &line)) return 1;
    return WriteNewFile(destination, line) ? 0 : 1;
}

// The reading makes this a ten-field line. ParsePointLine expects the nine-field form and would
// take the reading for the category.
int ExportNaviPoint(const std::string& bookmarkPath, const std::string& destination) {
    std::string line;
    if (!BookmarkToPointLine(bookmarkPath, true, &line)) return 1;
    return WriteNewFile(destination, line) ? 0 : 1;
}

bool ParsePointLine(std::string_view bytes, PointLine* line) {
    // The nine comma-ended fields, character by character.
    std::vector<std::string_view> fields;
    size_t start = 0;
    // Stops at the ninth comma, so the line end and anything after it is ignored. Text without a
    // closing comma is never pushed: "A,3" gives one field and the line is refused.
    for (size_t i = 0; i < bytes.size() && fields.size() < 9; i += CharLength(bytes, i)) {
        if (CharLength(bytes, i) == 1 && bytes[i] == ',') {
            fields.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    if (fields.size() < 9) return false;

    PointLine out;
    out.name = CutText(fields[0], 40);
    if (out.name.empty()) return false;
    // One digit is taken as it is, so "7" gives 7; an empty field or "12" gives -1. 8 and 9 pass
    // as well, and CategoryToGenre receives whatever results.
    out.category = fields[1].size() == 1 && fields[1][0] >= '0' && fields[1][0] <= '9'
                       ? fields[1][0] - '0'
                       : -1;
    out.latitude = ReadDecimalField(fields[2], 17);
    out.longitude = ReadDecimalField(fields[3], 17);
    if (out.latitude == 0 || out.longitude == 0) return false;
    out.pointLat = ReadDecimalField(fields[4], 17);
    out.pointLon = ReadDecimalField(fields[5], 17);
    // A flag longer than one character becomes empty here, and ImportPndPoint then stores it as
    // "0".
    out.roadType = OneCharacter(std::string(fields[6]));
    out.poiFlag = OneCharacter(std::string(fields[7]));
    out.comment = CutText(fields[8], 700);
    *line = std::move(out);
    return true;
}

int ImportPndPoint(const std::string& pointPath, const std::string& destination) {
    std::string bytes;
    std::error_code ec;
    if (!vfs::ReadFile(pointPath, &bytes, ec, kMaxLineFileBytes)) return 1;
    PointLine line;
    if (!ParsePointLine(bytes, &line)) return 1;

    BookmarkRecord record;
    // Unescaping comes first, so characters it brings back also go through the removal steps. The
    // cut is repeated because it must hold for the final text.
    record.Name = line.name;
    UnescapeText(&record.Name);
    RemoveFileNameChars(&record.Name);
    RemoveLineBreaks(&record.Name);
    record.Name = CutText(record.Name, 40);
    // A name of nothing but removed characters would make a bookmark without a name.
    if (record.Name.empty()) return 1;
    record.Latitude = line.latitude;
    record.Longitude = line.longitude;
    record.GenreCode = CategoryToGenre(line.category);
    record.Comment = line.comment;
    UnescapeText(&record.Comment);
    record.Comment = CutText(record.Comment, 700);
    // The line has no fields for the icon, scale and these two flags, so imported bookmarks get
    // fixed values.
    record.Icon = "Bookmark_Icon001s.bmp";
    record.ScaleId = 3;
    record.ParkFlag = "0";
    record.ExpFlag = "0";

    CBookmarkData data;
    data.SetRoot(FolderOf(destination));
    std::string written;
    // The extras below go to the path returned in written, not to destination, so they reach the
    // file that was really made.
    if (!data.WriteBookmark(record, &destination, &written)) return 1;

    PointExtras extras;
    extras.pointLat = line.pointLat;
    extras.pointLon = line.pointLon;
    extras.roadType = line.roadType.empty() ? "0" : line.roadType;
    extras.poiFlag = line.poiFlag.empty() ? "0" : line.poiFlag;
    AddPointExtras(extras, written);  // the bookmark stands without them
    return 0;
}

}  // namespace vlnimport::pnd

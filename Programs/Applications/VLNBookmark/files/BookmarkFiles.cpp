/*
 * Turns bookmark files into records and list entries and back, and parses the transfer file that
 * hands over a single bookmark. Existing files are read whole under a size limit; an edit loads
 * the document, changes children of /MapShortcut in memory and then saves to the same path, while
 * a new file is written under a temporary name and linked into place. Readers fill a local object
 * and hand it over at the end, so a failed read leaves the caller's output as it was. Stored icon
 * names are translated to icon file names on reading and back on editing.
 */
#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <random>
#include <system_error>

#include "core/Item.h"
#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "core/XmlDom.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnbookmark {
namespace {

// The file name of path without folder and extension.
std::u16string FileTitle(const std::string& path) {
    // The folder is cut off before the dot is searched, so a dot in a folder name does no harm.
    // Only the last extension goes: "/a.b/Home.v2.dat" gives "Home.v2".
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return text::Utf8ToUtf16(name);
}

// An empty folder has to be refused, since the joined path would otherwise start at the root of
// the file system.
bool IconExists(const std::string& iconFolder, std::u16string_view name) {
    if (iconFolder.empty() || name.empty()) return false;
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetTargetInfo(iconFolder + "/" + text::Utf16ToUtf8(name), &info, ec) &&
           info.type == vfs::EntryType::kFile;
}

// A plain file name of the icon folder: no separator, not hidden.
bool IsPlainIconName(std::u16string_view name) {
    // Refusing a leading dot also rules out "." and "..", so a name that passes names an entry
    // directly in the icon folder.
    if (name.empty() || name.front() == u'.') return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == 0) return false;
    return true;
}

std::u16string Decimal(int32_t v) { return text::Utf8ToUtf16(std::to_string(v)); }

// A whole 32-bit decimal integer (blanks around it allowed); false for anything else.
bool ParseI4(std::u16string_view text, int32_t* out) {
    const std::string s = text::Utf16ToUtf8(text);
    size_t b = 0;
    size_t e = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    // Nothing but blanks, which includes an empty text, is no number.
    if (b == e) return false;
    size_t i = b;
    if (s[i] == '+' || s[i] == '-') ++i;
    // A sign without digits is refused as well.
    if (i == e) return false;
    // strtoll stops at the first character that is no digit and would read "12a" as 12, so the
    // digits are tested beforehand.
    for (size_t k = i; k < e; ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // look like a failure of this call.
    errno = 0;
    const std::string digits = s.substr(b, e - b);
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    // Two limits apply: ERANGE catches what long long cannot hold, the comparison what only
    // int32_t cannot. "2147483648" converts without an error and is refused by the second.
    if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// Loads an existing bookmark file for editing; its MapShortcut root, or null.
xml::Node LoadForEdit(const std::string& path, xml::Document& doc) {
    // The caller owns doc because it changes the returned node and then saves that same document.
    // A select that finds nothing is not reported apart; callers test the node.
    std::string data;
    std::error_code ec;
    if (!vfs::ReadRegularFile(path, &data, ec, kMaxBookmarkFileBytes)) return {};
    if (!doc.LoadBytes(data)) return {};
    xml::Node root;
    core::XmlSelectSingleNode(doc.AsNode(), u"/MapShortcut", root);
    return root;
}

// Replaces the child's text, or appends the element at the end of the root.
bool SetChild(xml::Document& doc, const xml::Node& root, std::u16string_view name,
              std::u16string_view value) {
    // The comparison is with S_OK and not SUCCEEDED, because S_FALSE is a success code too and
    // would pass for a found element.
    xml::Node child;
    if (core::XmlSelectSingleNode(root, name, child) == S_OK) return child.SetText(value);
    return SUCCEEDED(core::XmlAppendTextElement(doc, root, name, value));
}

}  // namespace

// On false, out is left alone, so DefaultBookmarkRoots keeps an empty icon folder.
bool GetIconFolder(std::string* out) {
    std::string plugins;
    if (!core::GetPluginsFolder("Bookmark", &plugins, false)) return false;
    *out = plugins + "/DispIcon";
    return true;
}

// The table is asked first and its answer is final: a stored name found there whose icon file is
// missing gives the default, even if the folder holds a file called by the stored name itself.
std::u16string IconNameFromStored(std::u16string_view stored, const std::string& iconFolder) {
    if (stored.empty()) return kDefaultIconFile;
    for (std::u16string_view icon : core::BookmarkIconFiles()) {
        if (core::ConvertOldBookmarkIcon(icon) == stored)
            return IconExists(iconFolder, icon) ? std::u16string(icon) : kDefaultIconFile;
    }
    // The name comes from the file, so its form is tested before it is joined to the folder.
    if (IsPlainIconName(stored) && IconExists(iconFolder, stored)) return std::u16string(stored);
    return kDefaultIconFile;
}

int ReadBookmarkFile(const std::string& path, const std::string& iconFolder,
                     core::CMapShortcutRecord* record) {
    std::string data;
    std::error_code ec;
    if (!vfs::ReadRegularFile(path, &data, ec, kMaxBookmarkFileBytes)) return 0;
    // The record is read into a local and its icon translated there, so the caller's record
    // changes only when 1 is returned.
    core::CMapShortcutRecord read;
    if (!core::ReadMapShortcutData(&read, data, path)) return 0;
    read.Icon = IconNameFromStored(read.Icon, iconFolder);
    *record = std::move(read);
    return 1;
}

bool ReadBookmarkItem(const std::string& iconFolder, const std::string& path,
                      com::DispPtr& entry) {
    core::CMapShortcutRecord record;
    if (!ReadBookmarkFile(path, iconFolder, &record)) return false;
    std::string icon = iconFolder + "/" + text::Utf16ToUtf8(record.Icon);
    // The name may belong to a file that is no usable icon; the entry then gets the default icon's
    // path, which is not tested again.
    if (CheckIconFile(icon) != 0) icon = iconFolder + "/" + text::Utf16ToUtf8(kDefaultIconFile);
    com::DispPtr item = core::NewItem();
    if (!item) return false;
    const struct {
        const char16_t* name;
        com::Variant value;
    } props[] = {
        {u"Type", com::Variant(int32_t{1})},
        {u"Title", com::Variant(std::u16string_view(record.Name))},
        {u"Longitude", com::Variant(record.Longitude)},
        {u"Latitude", com::Variant(record.Latitude)},
        {u"RealScale", com::Variant(record.RealScale)},
        {u"Icon", com::Variant(std::u16string_view(text::Utf8ToUtf16(icon)))},
        {u"Comment", com::Variant(std::u16string_view(record.Comment))},
    };
    for (const auto& p : props)
        if (FAILED(core::PutItemProperty(item, p.name, &p.value))) return false;
    // Handed over only after all seven properties are stored, so a half-filled entry does not
    // reach a list.
    entry = std::move(item);
    return true;
}

ItemReader BookmarkItemReader(const CBookmarkFile& tree) {
    // The folder is captured by value, so the reader does not depend on the life of tree.
    const std::string folder = tree.IconFolder();
    return [folder](const std::string& path, com::DispPtr& entry) {
        return ReadBookmarkItem(folder, path, entry);
    };
}

// Name is derived from path, not passed in: for ".../Home.dat" it becomes "Home". A rename must
// therefore come before this call, as EditBookmark does it. A failure before SaveFile leaves the
// file on disk untouched, since the changes are in memory until then.
int EditBookmarkFile(const std::string& path, std::u16string_view iconName,
                     std::u16string_view comment) {
    xml::Document doc;
    const xml::Node root = LoadForEdit(path, doc);
    if (!root) return 0;
    if (!SetChild(doc, root, u"Name", FileTitle(path)) ||
        !SetChild(doc, root, u"Icon", core::ConvertOldBookmarkIcon(iconName)) ||
        !SetChild(doc, root, u"Comment", comment)) {
        return 0;
    }
    return doc.SaveFile(path) ? 1 : 0;
}

int EditBookmarkPos(int32_t longitude, int32_t latitude, int32_t realScale,
                    const std::string& path) {
    xml::Document doc;
    const xml::Node root = LoadForEdit(path, doc);
    if (!root) return 0;
    // The file holds the scale as an index of the core's scale table, so the real scale is
    // converted before it is stored.
    if (!SetChild(doc, root, u"Longitude", Decimal(longitude)) ||
        !SetChild(doc, root, u"Latitude", Decimal(latitude)) ||
        !SetChild(doc, root, u"ScaleId", Decimal(core::RealScaleToScaleIndex(realScale)))) {
        return 0;
    }
    return doc.SaveFile(path) ? 1 : 0;
}

int WriteBookmark(const std::string& path, const core::CMapShortcutRecord& record) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return 0;
    // Saves the work when the name is plainly taken. The deciding test is the link below, since a
    // file may appear between the two.
    if (vfs::Exists(path)) return 0;
    // A hidden name beside the target, never a ".dat" a listing would show.
    std::random_device random;
    std::string temp;
    // Sixteen random names are tried; if all are taken, temp stays empty and the write is refused.
    for (int attempt = 0; attempt < 16 && temp.empty(); ++attempt) {
        const std::string candidate =
            path.substr(0, slash) + "/.new-" + std::to_string(random()) + ".tmp";
        if (!vfs::Exists(candidate)) temp = candidate;
    }
    if (temp.empty() || !core::WriteMapShortcut(record, temp)) return 0;
    std::error_code ec;
    const bool placed = vfs::LinkNewFile(temp, path, ec);
    // The temporary name goes whether or not the link succeeded; after a success the content lives
    // on under path. The outcome was kept in placed because ec is used again here.
    vfs::RemoveFile(temp, ec);
    return placed ? 1 : 0;
}

// Adds up the CP932 length character by character and stops before the one that would pass the
// limit. With maxBytes 5 and three two-byte characters the sum goes 2, 4, and 6 is too much, so
// two characters stay.
std::u16string CutToCp932Bytes(std::u16string_view text, size_t maxBytes) {
    size_t bytes = 0;
    size_t i = 0;
    while (i < text.size()) {
        // A surrogate pair is measured and kept as one unit, so the cut cannot leave half of it
        // behind.
        const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        const size_t units = pair ? 2 : 1;
        const size_t length = text::Cp932Length(text.substr(i, units));
        if (bytes + length > maxBytes) break;
        bytes += length;
        i += units;
    }
    return std::u16string(text.substr(0, i));
}

int ReadTransferFile(const std::string& path, TransferBookmark* out) {
    std::string data;
    std::error_code ec;
    if (!vfs::ReadRegularFile(path, &data, ec, kMaxBookmarkFileBytes)) return -1;
    return ReadTransferData(std::move(data), out);
}

int ReadTransferData(std::string data, TransferBookmark* out) {
    // The size is tested here too, because callers may hand over bytes that did not come through
    // ReadTransferFile.
    if (data.empty() || data.size() > kMaxBookmarkFileBytes || !out) return -1;
    // Only a leading processing instruction's target is written "llt" for "xml".
    size_t start = 0;
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    // The target starts two characters after "<?", so with a byte order mark the replacement is at
    // offset 5. Both words have three letters and the rest keeps its place.
    if (data.compare(start, 5, "<?llt") == 0) data.replace(start + 2, 3, "xml");
    xml::Document doc;
    if (!doc.LoadBytes(data, xml::Origin::Network)) return -1;

    TransferBookmark read;
    const xml::Node root = doc.AsNode();
    read.name = CutToCp932Bytes(core::XmlGetNodeText(root, u"/MapTransport/Name"), kMaxPath - 1);
    // The order of the tests decides the status when several fields are bad: name, position,
    // scale, then icon. The name is tested after the cut, in the form that will be used.
    if (CheckNameCharacters(read.name) != 0) return -12;
    if (!ParseI4(core::XmlGetNodeText(root, u"/MapTransport/Longitude"), &read.longitude) ||
        !ParseI4(core::XmlGetNodeText(root, u"/MapTransport/Latitude"), &read.latitude)) {
        return -15;
    }
    if (!ParseI4(core::XmlGetNodeText(root, u"/MapTransport/RealScale"), &read.realScale)) return -14;
    read.icon = CutToCp932Bytes(core::XmlGetNodeText(root, u"/MapTransport/Icon"), kMaxPath - 1);
    // Only the form of the name is tested; whether the icon folder holds such a file is not asked
    // here.
    if (!IsPlainIconName(read.icon)) return -13;
    read.comment = CutToCp932Bytes(core::XmlGetNodeText(root, u"/MapTransport/Comment"),
                                   kMaxCommentBytes);
    *out = std::move(read);
    return 0;
}

}  // namespace vlnbookmark

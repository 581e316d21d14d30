/*
 * Builds a new user's data folder under a side name and publishes it by renaming. MigrateFirstRun
 * drives the steps: SeedFromDefaults fills the side folder, MigratePreviousVersion adds the old
 * bookmarks, key file and settings, and MoveOldFoldersAside runs once that work has its done name.
 * The folders on disk are the only state kept between runs. Values read from the old XML documents
 * travel as strings to WriteMigratedSettings, where an empty string keeps the default.
 */
#include "core/FirstRun.h"

#include <system_error>
#include <utility>
#include <vector>

#include "core/Utility.h"
#include "core/XmlDom.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace core {
namespace {

constexpr char16_t kCopyFailedText[] =
    u"ブックマーク名が長すぎるためコピーに失敗したファイルがあります。";
constexpr char16_t kCopyFailedCaption[] = u"ブックマークデータの引継ぎ";

// Suffixes of the work folder beside the product data folder: while the migration runs, and
// once everything but the old folders' renaming is done.
constexpr char kWorkSuffix[] = ".first-run";
constexpr char kDoneSuffix[] = ".first-run-done";

// Where the default settings document lies inside the Defaults folder.
constexpr char kDefaultSettingsDocument[] = "Settings/Norvik Veloranet/Settings/VLnet.xml";

// a + "/" + b with exactly one "/" between them.
std::string Join(std::string_view a, std::string_view b) {
    // Join("/a//", "/b") gives "/a/b". An a of "/" or "" is stripped to nothing, so the result
    // then starts at the root.
    std::string out(a);
    while (!out.empty() && out.back() == '/') out.pop_back();
    out.push_back('/');
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    out.append(b);
    return out;
}

bool FitsPathBuffer(std::string_view path, size_t size) {
    // The length counts CP932 bytes, not UTF-8 bytes: a full-width kana takes two here instead of
    // three. A path of exactly size bytes is refused.
    return text::Cp932Length(text::Utf8ToUtf16(path)) < size;
}

// A folder of its own, not a link to one.
bool IsRealFolder(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kDirectory;
}

bool IsRegularFile(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kFile;
}

bool HasLlxExtension(std::string_view name) {
    return name.size() >= 4 &&
           text::EqualsNoCase(text::Utf8ToUtf16(name.substr(name.size() - 4)), u".llx");
}

// An old map data folder that can stand in the new settings: an absolute path that names the
// folder itself (no "." or ".." parts), no control characters, within a path buffer.
bool IsUsableFolderPath(std::u16string_view path) {
    if (path.empty() || path.front() != u'/') return false;
    if (text::Cp932Length(path) >= kMaxPath) return false;
    for (char16_t c : path) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    // Checks the parts between slashes. "/a/.." has parts at 0, 1 and 3; the last, "..", refuses
    // it. For "/a/b" the last end is 4, start becomes 5 and passes the size 4, which ends the
    // loop.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        if (part == u"." || part == u"..") return false;
        start = end + 1;
    }
    return true;
}

// The element named name under parent, appended when there is none.
bool FindOrAppend(xml::Document& doc, const xml::Node& parent, std::u16string_view name,
                  xml::Node* out) {
    if (XmlSelectSingleNode(parent, name, *out) == S_OK) return true;
    return SUCCEEDED(XmlAppendElement(doc, parent, name, *out));
}

// CopyLlxFiles, with the path limit measured for the folder where the files end up.
bool CopyLlxFilesMeasured(const std::string& source, const std::string& destination,
                          const std::string& measuredDestination) {
    if (!IsRealFolder(source)) return true;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(source, &entries, ec)) return true;
    bool ok = true;
    for (const vfs::DirEntry& entry : entries) {
        if (entry.info.type != vfs::EntryType::kFile || !HasLlxExtension(entry.name)) continue;
        // The length is tested against the final folder because the work folder's name is ten
        // characters longer (".first-run") and could refuse names that fit after the renaming. A
        // failure only marks the result; the remaining files are still copied.
        if (!FitsPathBuffer(Join(measuredDestination, entry.name), kMaxPath) ||
            !vfs::CopyFile(Join(source, entry.name), Join(destination, entry.name), ec, true)) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool GetPreviousVersionFolder(std::string* path) {
    if (!path) return false;
    std::string base;
    if (!GetAppDataFolder(&base)) return false;
    std::string folder = Join(base, kPreviousVersionFolderName);
    if (!FitsPathBuffer(folder, kMaxRegistryPath)) return false;
    *path = std::move(folder);
    return true;
}

bool MigrateFirstRun(const FirstRunMessageBox& messageBox) {
    std::string product;
    if (!GetProductDataFolder(&product, false) || vfs::Exists(product)) return true;

    const std::string work = product + kWorkSuffix;
    const std::string done = product + kDoneSuffix;
    std::error_code ec;
    // A real done folder means an earlier run finished the copying but not the last rename, so the
    // copying is skipped and only the steps after this block run. Anything else under that name is
    // removed.
    if (!IsRealFolder(done)) {
        // Whatever a stopped run left is thrown away; the old folders are still whole.
        if (vfs::Exists(done)) vfs::DeleteTree(done, ec);
        if (vfs::Exists(work)) vfs::DeleteTree(work, ec);
        // If the leftover cannot be removed, going on would mix old and new files; giving up here
        // leaves no product data folder, so the next start tries again.
        if (vfs::Exists(work) || !vfs::CreateDirectories(work, ec)) return true;

        SeedFromDefaults(work);
        MigratePreviousVersion(work, messageBox);
        // Only after this rename may the old folders be touched. If it fails they are still in
        // place, so the work can be dropped and repeated.
        if (!vfs::Move(work, done, ec, false)) {
            vfs::DeleteTree(work, ec);
            return true;
        }
    }

    // A product data folder made meanwhile by someone else wins; the old folders then stay
    // where they are, as nothing was carried over from them.
    std::string old;
    // Repeating this after a stop is harmless: folders already renamed are simply not found.
    if (!vfs::Exists(product) && GetPreviousVersionFolder(&old)) MoveOldFoldersAside(old);
    // When the rename fails and no product folder exists, done is kept for the next start; it is
    // deleted only when another product folder has taken its place.
    if (!vfs::Move(done, product, ec, false) && vfs::Exists(product)) vfs::DeleteTree(done, ec);
    return true;
}

bool SeedFromDefaults(const std::string& folder) {
    std::string defaults;
    if (!GetDefaultsFolder(&defaults, false)) return true;
    std::error_code ec;
    if (!vfs::CreateDirectories(folder, ec)) return true;
    CopyFolder(Join(defaults, "Data/Norvik Veloranet"), folder);
    CopyFolder(Join(defaults, "Settings/Norvik Veloranet"), folder);
    return true;
}

bool MigratePreviousVersion(const std::string& folder, const FirstRunMessageBox& messageBox) {
    const std::string settings = Join(folder, "Settings");
    std::error_code ec;
    vfs::CreateDirectories(settings, ec);

    std::string old;
    const bool haveOld = GetPreviousVersionFolder(&old) && IsRealFolder(old);

    // Bookmark names are measured where the files will stay.
    const std::string bookmark = Join(folder, "Bookmark");
    std::string product;
    const std::string measured =
        GetProductDataFolder(&product, false) ? Join(product, "Bookmark") : bookmark;
    // The order of the conditions matters: without an old folder nothing is copied or shown, and
    // the copy runs even when messageBox is empty.
    if (haveOld && !CopyLlxFilesMeasured(Join(old, "Favorites"), bookmark, measured) &&
        messageBox) {
        messageBox(kCopyFailedText, kCopyFailedCaption, ui::MB_OK | ui::MB_ICONWARNING);
    }

    std::string dataFolder;
    std::u16string longitude, latitude, realScale;
    // old is empty when its folder is unknown, which makes this "/Settings"; the haveOld test
    // below keeps that path from being read.
    const std::string oldSettings = Join(old, "Settings");
    if (haveOld && IsRealFolder(oldSettings)) {
        CopyKeyFile(oldSettings, settings);
        ReadOldDataFolder(Join(oldSettings, "VLnet.xml"), &dataFolder);
        ReadOldHomePosition(Join(oldSettings, "VLCommon.xml"), &longitude, &latitude, &realScale);
    }
    // Runs without an old version too: the four values are then empty, and the document still gets
    // its Map and HomePosition elements.
    WriteMigratedSettings(Join(settings, "VLnet.xml"), dataFolder, longitude, latitude, realScale);
    return true;
}

void MoveOldFoldersAside(const std::string& oldFolder) {
    if (!IsRealFolder(oldFolder)) return;
    for (const char* name : {"Favorites", "Settings", "Palettes"}) {
        MoveFileIfDifferent(Join(oldFolder, name), Join(oldFolder, std::string("~") + name));
    }
}

bool CopyLlxFiles(const std::string& source, const std::string& destination) {
    return CopyLlxFilesMeasured(source, destination, destination);
}

void CopyKeyFile(const std::string& source, const std::string& destination) {
    if (!IsRealFolder(source)) return;
    std::error_code ec;
    vfs::CopyFile(Join(source, "VLKey.xml"), Join(destination, "VLKey.xml"), ec, true);
}

bool ReadOldDataFolder(const std::string& settingsFile, std::string* folder) {
    if (!folder || !IsRegularFile(settingsFile)) return false;
    xml::Document doc;
    if (!doc.LoadFile(settingsFile)) return false;
    std::u16string value = XmlGetNodeText(doc.AsNode(), u"ObjectCollection/LocalData/DataFolder");
    // The fallback goes through the same check as a stored value; if the old folder is unknown
    // too, value stays empty and fails it.
    if (value.empty()) {
        std::string old;
        if (GetPreviousVersionFolder(&old)) value = text::Utf8ToUtf16(Join(old, "Data"));
    }
    *folder = IsUsableFolderPath(value) ? text::Utf16ToUtf8(value) : std::string();
    return true;
}

bool ReadOldHomePosition(const std::string& commonFile, std::u16string* longitude,
                         std::u16string* latitude, std::u16string* realScale) {
    if (!longitude || !latitude || !realScale) return false;
    longitude->clear();
    latitude->clear();
    realScale->clear();
    if (!IsRegularFile(commonFile)) return false;
    xml::Document doc;
    if (!doc.LoadFile(commonFile)) return false;
    xml::Node home;
    if (XmlSelectSingleNode(doc.AsNode(), u"HomePosition", home) == S_OK) {
        *longitude = XmlGetNodeText(home, u"Longitude");
        *latitude = XmlGetNodeText(home, u"Latitude");
        *realScale = XmlGetNodeText(home, u"RealScale");
    }
    return true;
}

bool WriteMigratedSettings(const std::string& settingsFile, const std::string& dataFolder,
                           std::u16string_view longitude, std::u16string_view latitude,
                           std::u16string_view realScale) {
    std::error_code ec;
    std::string defaults;
    // A document already put there by SeedFromDefaults is kept. A failed copy is not tested here,
    // as LoadFile then fails below.
    if (!vfs::Exists(settingsFile) && GetDefaultsFolder(&defaults, false))
        vfs::CopyFile(Join(defaults, kDefaultSettingsDocument), settingsFile, ec, false);

    xml::Document doc;
    if (!doc.LoadFile(settingsFile)) return false;
    xml::Node root;
    if (XmlSelectSingleNode(doc.AsNode(), u"ObjectCollection", root) != S_OK) return false;

    // Map has to be found or made first, as DataFolder is looked up beneath it.
    xml::Node map, folderNode;
    if (!FindOrAppend(doc, root, u"Map", &map) ||
        !FindOrAppend(doc, map, u"DataFolder", &folderNode)) {
        return false;
    }
    if (!dataFolder.empty()) folderNode.SetText(text::Utf8ToUtf16(dataFolder));

    xml::Node home;
    if (!FindOrAppend(doc, root, u"HomePosition", &home)) return false;
    const std::pair<const char16_t*, std::u16string_view> values[] = {
        {u"Longitude", longitude}, {u"Latitude", latitude}, {u"RealScale", realScale}};
    // An element is made even for an empty value, so after the loop all three exist, whether or
    // not a text was carried over.
    for (const auto& [name, value] : values) {
        xml::Node node;
        if (!FindOrAppend(doc, home, name, &node)) return false;
        if (!value.empty()) node.SetText(value);
    }

    // Must come before SaveFile, as a document copied from the install folder may be read-only and
    // would refuse the writing.
    ClearReadOnlyAttribute(settingsFile);
    return doc.SaveFile(settingsFile);
}

}  // namespace core

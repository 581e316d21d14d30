/*
 * Installs downloaded update packages into the program's folder. Packages are collected first;
 * Apply then runs Prepare, which unpacks each one as a trial and checks its list and targets
 * without changing installed files, and unpacks the remaining ones again to install them. The
 * extract folder is shared by all these steps and holds one package at a time, so it is emptied
 * around each extraction. A list line names a target and seven numbers that steer what is done
 * with it. After its files, a package leaves a record for uninstalling and merges its version
 * records into the current version file.
 */
#include "Programs/Applications/VLnet/Install.h"

#include <system_error>

#include "Programs/Applications/VLNUpdate/common/Packages.h"
#include "platform/cab/cab.h"
#include "platform/com/com.h"
#include "platform/com/module_entry.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/xml/dom.h"

namespace vlnet {

namespace {

// 30 * 1024 * 1024 bytes, asked for on top of the unpacked size.
constexpr uint64_t kSpaceMargin = 31457280;
constexpr size_t kMaxLine = 99;
constexpr char16_t kCaption[] = u"プログラム更新";

void Message(const std::u16string& text, uint32_t icon) {
    ui::MessageBox(ui::WindowRef(), text, kCaption, ui::MB_OK | icon);
}

// Only plain digits are taken, with no sign or blank. Nine digits give at most 999999999, so v
// cannot overflow an int.
bool ParseNumber(std::string_view s, int* out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

bool IsFile(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kFile;
}

// Without a slash, rfind gives npos and both functions return the whole path; for BaseName that is
// because npos + 1 wraps to 0.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// Reads the line from its end, so the name itself may contain commas. "System\A.dll,1,0,0,0,1,0,1"
// gives that name, flags[0], flags[4] and flags[6] as 1, and relative as "System/A.dll". On false,
// out may be partly filled.
bool ParseInstallLine(std::string_view line, InstallEntry* out) {
    *out = InstallEntry{};
    if (line.size() > kMaxLine) return false;
    // The name ends at the seventh comma from the end, so the numbers are exactly seven.
    size_t end = line.size();
    for (int i = 6; i >= 0; --i) {
        // The search starts one before the last comma found, so that comma is not found again; the
        // test for 0 keeps end - 1 from wrapping.
        const size_t comma = line.rfind(',', end == 0 ? 0 : end - 1);
        if (comma == std::string_view::npos || end == 0) return false;
        std::string_view number = line.substr(comma + 1, end - comma - 1);
        // Blanks are dropped only after a number; one before it makes ParseNumber refuse the line.
        while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) {
            number.remove_suffix(1);
        }
        if (!ParseNumber(number, &out->flags[i])) return false;
        end = comma;
    }
    out->name = std::string(line.substr(0, end));
    if (out->name.empty()) return false;
    bool ok = false;
    // Separators are looked for after the conversion, because in code page 932 the second byte of
    // a two-byte character can equal a backslash. The name keeps its original bytes for the record
    // file.
    std::u16string wide = text::FromCp932(out->name, &ok);
    if (!ok) return false;
    for (char16_t& c : wide) {
        if (c < 0x20 || c == 0x7f) return false;
        if (c == u'\\') c = u'/';
    }
    // A rooted path or a drive letter would not be relative to the install folder.
    if (wide[0] == u'/' || (wide.size() >= 2 && wide[1] == u':')) return false;
    size_t start = 0;
    // The loop also runs when start equals the size, so a trailing slash, as in "System/", yields
    // an empty part and is refused.
    while (start <= wide.size()) {
        size_t slash = wide.find(u'/', start);
        if (slash == std::u16string::npos) slash = wide.size();
        const std::u16string_view part(wide.data() + start, slash - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        start = slash + 1;
    }
    out->relative = text::Utf16ToUtf8(wide);
    return true;
}

// Blank lines are skipped, and one bad line fails the whole list, with the entries before it left
// in out.
bool ParseInstallList(std::string_view text, std::vector<InstallEntry>* out) {
    out->clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = nl + 1;
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        InstallEntry entry;
        if (!ParseInstallLine(line, &entry)) return false;
        out->push_back(std::move(entry));
    }
    return true;
}

// The name is cut at its first digit, so packages that differ only from there on share a record:
// "Main0102.cab" and "Main0103.cab" both give "Main.vll". Without a digit the whole name is kept,
// extension included.
std::string RecordFileName(std::string_view packageName) {
    size_t n = 0;
    while (n < packageName.size() && !(packageName[n] >= '0' && packageName[n] <= '9')) ++n;
    return std::string(packageName.substr(0, n)) + ".vll";
}

// The other paths are built from root_, so root_ has to be declared before them in the class.
// Errors in creating the folders are not reported here.
CInstall::CInstall(std::string installFolder)
    : root_(std::move(installFolder)),
      download_(vlnupdate::DownloadFolder(root_)),
      extract_(root_ + "/Temp/Extract"),
      uninstall_(root_ + "/Uninstall"),
      version_(root_ + "/Version"),
      space_(&vlnupdate::AvailableSpace) {
    std::error_code ec;
    for (const std::string* f : {&download_, &extract_, &uninstall_, &version_}) {
        vfs::CreateDirectories(*f, ec);
    }
}

// The result is a flag, 1 for at least one package, and not a count.
int CInstall::CollectPackages() {
    vlnupdate::CCheckDownloadFolder(download_).ListPackages(false, &packages_);
    return packages_.empty() ? 0 : 1;
}

bool CInstall::HasInstallRights() const {
    for (const std::string& f : {root_, root_ + "/System", root_ + "/Temp", download_, extract_,
                                 uninstall_, version_}) {
        if (!vfs::CanWrite(f)) return false;
    }
    return true;
}

// Subfolders are left alone. Files are later looked up here by bare name, so a leftover from one
// package could otherwise be taken for a file of the next.
void CInstall::EmptyExtractFolder() {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(extract_, &entries, ec)) return;
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type == vfs::EntryType::kDirectory) continue;
        vfs::RemoveFile(extract_ + "/" + e.name, ec);
    }
}

bool CInstall::DeletePackage(const std::string& package) {
    std::error_code ec;
    vfs::SetReadOnly(package, false, ec);
    // A package that is already gone counts as deleted.
    return vfs::RemoveFile(package, ec) || !vfs::Exists(package);
}

bool CInstall::CheckCabinetSpace(const std::string& package) {
    const cab::Listing listing = cab::List(package);
    if (!listing.Ok()) return true;  // the extraction reports it
    uint64_t available = 0;
    // A package of 10485760 unpacked bytes needs 41943040 free. When the free space cannot be
    // found out, the check fails as if there were too little.
    if (space_ && space_(extract_, &available) &&
        available >= listing.total_size + kSpaceMargin) {
        return true;
    }
    Message(text::Utf8ToUtf16(extract_) + u"にはインストール作業に必要な空き容量がありません。\n正常なインストールには約" +
                text::Utf8ToUtf16(vlnupdate::FormatByteSize(listing.total_size)) +
                u"バイトの空き容量が必要です。\n不要なファイルを削除して再度アプリケーションを起動して下さい。",
            ui::MB_ICONWARNING);
    return false;
}

bool CInstall::Extract(const std::string& package) {
    EmptyExtractFolder();
    return cab::Extract(package, extract_).Ok();
}

// False has two meanings that Prepare keeps apart: with empty set there is no list to read,
// otherwise a line in it is malformed.
bool CInstall::ReadList(std::vector<InstallEntry>* entries, bool* empty) {
    std::string text;
    std::error_code ec;
    *empty = false;
    if (!vfs::ReadFile(extract_ + "/VLNInstall.txt", &text, ec, 1u << 20) || text.empty()) {
        *empty = true;
        return false;
    }
    return ParseInstallList(text, entries);
}

// Whether the entry's target can be installed: no link on the way from the install folder,
// nothing of the wrong kind in its place, and (for a file) the new file in the package and
// the target's folder writable so the rename can replace it.
bool CInstall::CheckTarget(const InstallEntry& entry, bool* inUse) const {
    *inUse = false;
    // The path is checked one part at a time from the install folder down. For "System/A.dll",
    // System must be a real folder before A.dll is looked at, since a link there could lead the
    // install elsewhere.
    std::string path = root_;
    size_t start = 0;
    const std::string& rel = entry.relative;
    while (true) {
        const size_t slash = rel.find('/', start);
        path += "/" + rel.substr(start, slash == std::string::npos ? std::string::npos
                                                                    : slash - start);
        vfs::FileInfo info;
        std::error_code ec;
        const bool last = slash == std::string::npos;
        if (vfs::GetInfo(path, &info, ec)) {
            if (info.type == vfs::EntryType::kSymlink || info.type == vfs::EntryType::kOther) {
                return false;
            }
            if (!last && info.type != vfs::EntryType::kDirectory) return false;
            if (last && entry.flags[0] && info.type != vfs::EntryType::kFile) return false;
            if (last && !entry.flags[0] && info.type != vfs::EntryType::kDirectory) return false;
        } else {
            break;  // the rest is created
        }
        if (last) break;
        start = slash + 1;
    }
    if (entry.flags[0]) {
        // The package's files are looked up by bare name, without the target's folders.
        if (!IsFile(extract_ + "/" + BaseName(rel))) return false;
        const std::string target = Target(entry);
        if (vfs::Exists(target) && !vfs::CanWrite(Parent(target))) {
            *inUse = true;
            return false;
        }
    }
    return true;
}

// A trial run over all packages, so that most problems show up before anything is installed. The
// early returns leave packages_ as it was.
int CInstall::Prepare() {
    std::vector<std::string> kept;
    for (const std::string& package : packages_) {
        if (!CheckCabinetSpace(package)) return kInstallSpace;
        std::vector<InstallEntry> entries;
        bool empty = false;
        const bool extracted = Extract(package);
        const bool listed = extracted && ReadList(&entries, &empty);
        // A package that unpacks but has no list has nothing to install; it is deleted and left
        // out, and the run goes on.
        if (extracted && empty) {
            EmptyExtractFolder();
            if (!DeletePackage(package)) {
                Message(u"アップデートファイル'" + text::Utf8ToUtf16(package) +
                            u"'の削除に失敗しました。\nVeloranetを再インストールしてください。",
                        ui::MB_ICONWARNING);
                return kInstallDelete;
            }
            continue;
        }
        bool inUse = false;
        bool targetsOk = listed;
        // When the list could not be read, targetsOk starts false and entries left from a partial
        // parse are passed over.
        for (const InstallEntry& e : entries) {
            if (!targetsOk || !e.flags[6]) continue;
            if (!CheckTarget(e, &inUse)) targetsOk = false;
        }
        // This comes before the general failure because the package itself is sound: it is kept
        // for a later run, while a broken one is deleted below.
        if (inUse) {
            EmptyExtractFolder();
            return kInstallInUse;
        }
        if (!targetsOk) {
            Message(u"アップデートファイル'" + text::Utf8ToUtf16(package) +
                        u"'の解凍に失敗しました。\n欠損したファイルを削除します。再度ダウンロードを行って下さい。",
                    ui::MB_ICONWARNING);
            EmptyExtractFolder();
            return DeletePackage(package) ? kInstallExtract : kInstallDelete;
        }
        EmptyExtractFolder();
        kept.push_back(package);
    }
    // From here on packages_ holds just the packages that Apply has to install.
    packages_ = std::move(kept);
    return kInstallOk;
}

// Works through the list in order and stops at the first failure, with no undo of earlier entries.
// As used here, flags[6] selects the entry, flags[0] tells a file from a folder, flags[1] makes
// the file read-only, flags[4] registers it and flags[5] runs it.
int CInstall::InstallEntries(const std::vector<InstallEntry>& entries) {
    std::error_code ec;
    for (const InstallEntry& e : entries) {
        if (!e.flags[6]) continue;
        const std::string target = Target(e);
        if (e.flags[0]) {
            const std::string source = extract_ + "/" + BaseName(target);
            if (!vfs::CreateDirectories(Parent(target), ec)) return kInstallFile;
            // The new file takes the old one's permission bits (a program stays a program);
            // a file the list runs is made runnable.
            vfs::FileInfo old;
            // An old mode of 0555 becomes 0755 with the owner's write bit. A file without a
            // predecessor gets 0644, or 0755 if it is to be run. The mode is set on the source, so
            // the file already has it when it appears at the target.
            uint32_t mode = vfs::GetInfo(target, &old, ec) ? (old.mode | 0200) : 0644;
            if (e.flags[5]) mode |= 0755;
            if (!vfs::SetMode(source, mode, ec)) return kInstallFile;
            bool ro = false;
            if (vfs::IsReadOnly(target, &ro, ec) && ro) vfs::SetReadOnly(target, false, ec);
            if (!vfs::Move(source, target, ec, true)) return kInstallFile;
            // Set last, once the new file is in place.
            if (e.flags[1] && !vfs::SetReadOnly(target, true, ec)) return kInstallFile;
        } else {
            // Folders keep their write bits: a read-only folder could not take later updates.
            if (!vfs::CreateDirectories(target, ec)) return kInstallFile;
        }
        if (e.flags[4]) {
            HRESULT hr = E_FAIL;
            // Both must succeed: finding and calling the entry point, and the HRESULT the module
            // returns from it.
            if (!com::CallModuleEntry(target, "DllRegisterServer", &hr) || FAILED(hr)) {
                return kInstallRegister;
            }
        }
        if (e.flags[5]) {
            pid_t pid = 0;
            // Only a failure to start counts; how the program ends is not looked at.
            if (!proc::Spawn(target, {}, &pid, ec)) return kInstallRun;
        }
    }
    return kInstallOk;
}

bool CInstall::WriteRecord(const std::string& package, const std::vector<InstallEntry>& entries) {
    std::string out = "Veloranet Installation Information\n";
    // Written last entry first, so a folder listed ahead of its files comes after them in the
    // record. A line holds the name and the first six numbers; the seventh is left out.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        out += it->name;
        for (int i = 0; i < 6; ++i) out += "," + std::to_string(it->flags[i]);
        out += "\n";
    }
    std::error_code ec;
    return vfs::WriteFileAtomic(uninstall_ + "/" + RecordFileName(BaseName(package)), out, ec);
}

int CInstall::Apply() {
    int result = Prepare();
    if (result != kInstallOk) return result;
    for (const std::string& package : packages_) {
        std::vector<InstallEntry> entries;
        bool empty = false;
        // The second extraction is needed because Prepare empties the folder after checking each
        // package.
        if (!Extract(package) || !ReadList(&entries, &empty)) continue;
        const int step = InstallEntries(entries);
        // A failed entry ends the whole run, and its package is deleted so that the next start
        // does not try it again.
        if (step != kInstallOk) {
            EmptyExtractFolder();
            DeletePackage(package);
            return step;
        }
        // From here on a failure is only noted and the next package still follows, as the files
        // are already in place. A later failure overwrites an earlier one in result.
        if (!WriteRecord(package, entries)) result = kInstallRecord;
        if (MergeVersionInfo(extract_ + "/VersionInfo.ver") != 0) result = kInstallVersion;
        EmptyExtractFolder();
        if (!DeletePackage(package)) {
            Message(u"アップデートファイル'" + text::Utf8ToUtf16(package) +
                        u"'の削除に失敗しました。\nVeloranetを再インストールしてください。",
                    ui::MB_ICONWARNING);
            result = kInstallDelete;
        }
    }
    return result;
}

// Returns 0 or an errno value. The current file is replaced only at the very end, so each earlier
// return leaves its content as it was.
int CInstall::MergeVersionInfo(const std::string& versionInfoPath) {
    const std::string current = version_ + "/CurrentVersion.xml";
    std::error_code ec;
    vfs::SetReadOnly(current, false, ec);
    xml::Document doc;
    if (!doc.LoadFile(current)) return ENOENT;
    std::string bytes;
    if (!vfs::ReadFile(versionInfoPath, &bytes, ec, 4u << 20)) return ec ? ec.value() : EIO;
    // The records stand side by side at the top level: read them inside a wrapper element,
    // after the declaration when there is one.
    size_t body = 0;
    if (bytes.compare(0, 5, "<?xml") == 0) {
        const size_t end = bytes.find("?>");
        if (end == std::string::npos) return EINVAL;
        body = end + 2;
    }
    const std::string wrapped =
        bytes.substr(0, body) + "<VLNRecords>" + bytes.substr(body) + "</VLNRecords>";
    xml::Document ver;
    if (!ver.LoadBytes(wrapped)) return EINVAL;

    std::vector<xml::Node> records = doc.AsNode().SelectNodes(u"/VersionList/ProgramGroup");
    const std::vector<xml::Node> added = ver.AsNode().SelectNodes(u"/VLNRecords/ProgramGroup");
    // With nothing to merge, the current file is not rewritten.
    if (added.empty()) return 0;
    auto idOf = [](const xml::Node& n) {
        const xml::Node id = n.SelectSingleNode(u"ID");
        return id ? id.Text() : std::u16string();
    };
    // A record with a known ID takes the old one's place, and others are appended: 1, 2 merged
    // with 2, 3 gives 1, the new 2, 3. As records grows during the loop, the later of two added
    // records with the same ID wins.
    for (const xml::Node& r : added) {
        const std::u16string id = idOf(r);
        bool replaced = false;
        for (xml::Node& have : records) {
            if (idOf(have) == id) {
                have = r;
                replaced = true;
                break;
            }
        }
        if (!replaced) records.push_back(r);
    }
    // The list is built anew from the ProgramGroup records alone.
    std::u16string markup = u"<VersionList>\n\t";
    for (const xml::Node& r : records) markup += r.Xml();
    markup += u"</VersionList>";
    bool ok = false;
    const std::string encoded =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n" + text::ToCp932(markup, &ok);
    // A character that code page 932 cannot hold ends the merge here.
    if (!ok) return EILSEQ;
    xml::Document check;
    // The new text is parsed once more before it replaces the file, since a file that does not
    // load would make each later merge fail at its first step.
    if (!check.LoadBytes(encoded)) return EINVAL;
    if (!vfs::WriteFileAtomic(current, encoded, ec)) return ec ? ec.value() : EIO;
    return 0;
}

}  // namespace vlnet

/*
 * Gathers helpers for folder locations, file handling, starting programs, text conversion and
 * calls to the main window. The sub-folder functions take a base from the registry or the user's
 * application data, add a part with Join and end in AnswerFolder, which checks the length and can
 * create the folder. Path lengths are measured in CP932 bytes although the paths travel as UTF-8.
 * CFrameDispatch looks the main window up anew for each call and answers 0 when that fails.
 */
#include "core/Utility.h"

#include <climits>
#include <system_error>
#include <thread>

#include "core/ScaleTable.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace core {
namespace {

constexpr char kCommonFolderName[] = "NVK Velora Common";

// Length of the CP932 form of a UTF-8 text.
size_t Cp932Bytes(std::string_view utf8) { return text::Cp932Length(text::Utf8ToUtf16(utf8)); }

// Strictly less, so that one byte is left for a terminating zero: a text of exactly bufferSize
// bytes is refused.
bool FitsBuffer(std::string_view utf8, size_t bufferSize) { return Cp932Bytes(utf8) < bufferSize; }

// a + "/" + b with exactly one "/" between them; an empty b leaves a as it is.
std::string Join(std::string_view a, std::string_view b) {
    // Join("a//", "/b") gives "a/b". A lone "/" is kept by the size test, so Join("/", "b") gives
    // "/b" and not "//b".
    std::string out(a);
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    if (b.empty()) return out;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(b);
    return out;
}

// Hands out a folder of the family: checked against the path buffer and, when asked, created.
bool AnswerFolder(std::string path, bool create, std::string* out) {
    // The length is checked before the folder is created, so a path that is too long is not made
    // on disk.
    if (!FitsBuffer(path, kMaxPath)) return false;
    if (create && !vfs::IsDirectory(path)) {
        std::error_code ec;
        vfs::CreateDirectories(path, ec);
        // The folder itself is looked at instead of ec, so one that another process made in the
        // meantime also counts.
        if (!vfs::IsDirectory(path)) return false;
    }
    *out = std::move(path);
    return true;
}

bool InstallSubFolder(std::string_view part, std::string* out, bool create) {
    if (!out) return false;
    std::string root;
    if (!GetInstallRoot(&root)) return false;
    return AnswerFolder(Join(root, part), create, out);
}

// The product data folder is always created for its sub-folders.
bool ProductSubFolder(std::string_view part, std::string* out, bool create) {
    if (!out) return false;
    std::string base;
    if (!GetProductDataFolder(&base, true)) return false;
    return AnswerFolder(Join(base, part), create, out);
}

bool CopyEntries(const std::string& source, const std::string& destination);

// A sub-folder of the copy: the destination must be a folder of its own, not a link to one.
bool CopySubFolder(const std::string& source, const std::string& destination) {
    vfs::FileInfo info;
    std::error_code ec;
    if (vfs::GetInfo(destination, &info, ec)) {
        if (info.type != vfs::EntryType::kDirectory) return false;
    } else if (!vfs::CreateDirectory(destination, ec)) {
        return false;
    }
    return CopyEntries(source, destination);
}

bool CopyEntries(const std::string& source, const std::string& destination) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(source, &entries, ec)) return false;
    // A failed entry is remembered but does not stop the loop: the other entries are still tried,
    // so false can mean a partial copy.
    bool ok = true;
    for (const vfs::DirEntry& entry : entries) {
        std::string from = Join(source, entry.name);
        std::string to = Join(destination, entry.name);
        switch (entry.info.type) {
            case vfs::EntryType::kDirectory:
                if (!CopySubFolder(from, to)) ok = false;
                break;
            case vfs::EntryType::kFile:
                if (!vfs::CopyFile(from, to, ec, true)) ok = false;
                break;
            default:
                // Links are not followed and special files are not copied.
                ok = false;
                break;
        }
    }
    return ok;
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// One part of a res:// address.
bool IsResourceName(std::string_view name) {
    // The two dot names consist of allowed characters, so they are refused by name; otherwise a
    // page could step up a folder.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (!IsNameChar(c)) return false;
    }
    return true;
}

// Bytes 0xA1 to 0xDF lie between the two ranges because CP932 uses them for single-byte half-width
// katakana.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Trail bytes overlap ASCII letters, so a byte can be judged only by walking from the start of the
// text.
bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

void AppendNumber(std::u16string* out, int64_t n) {
    for (char c : std::to_string(n)) out->push_back(static_cast<char16_t>(c));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Locations
// ---------------------------------------------------------------------------------------------

bool GetInstallRoot(std::string* path) {
    if (!path) return false;
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kLocalMachine, reg::kInstallRootKey, reg::Access::kRead, &key) !=
        reg::Status::kOk) {
        return false;
    }
    std::u16string value;
    // An empty value is refused, since joining a part to it would give a path at the file system
    // root, such as "/System".
    if (key.QueryString(reg::kInstallRootValue, &value) != reg::Status::kOk || value.empty() ||
        text::Cp932Length(value) >= kMaxRegistryPath) {
        return false;
    }
    *path = text::Utf16ToUtf8(value);
    return true;
}

bool GetSpecialFolderPath(int csidl, std::string* path) {
    if (!path || csidl != kCsidlAppData) return false;
    std::string folder;
    if (!vfs::AppDataFolder(&folder) || !FitsBuffer(folder, kMaxPath)) return false;
    *path = std::move(folder);
    return true;
}

bool GetAppDataFolder(std::string* path) { return GetSpecialFolderPath(kCsidlAppData, path); }

bool GetPersonalFolder(std::string* path) {
    if (!path) return false;
    std::string folder;
    if (!vfs::PersonalFolder(&folder) || !FitsBuffer(folder, kMaxRegistryPath)) return false;
    *path = std::move(folder);
    return true;
}

bool GetSystemFolder(std::string* path, bool create) {
    return InstallSubFolder("System", path, create);
}

bool GetDefaultsFolder(std::string* path, bool create) {
    return InstallSubFolder("Defaults", path, create);
}

bool GetVersionFolder(std::string* path, bool create) {
    return InstallSubFolder("Version", path, create);
}

bool GetPluginsFolder(std::string_view subFolder, std::string* path, bool create) {
    // With an empty subFolder, Join returns "Plugins" alone, so the plug-in folder itself is
    // answered.
    std::string part = Join("Plugins", subFolder);
    return InstallSubFolder(part, path, create);
}

bool GetImagesFolder(std::string* path, bool create) {
    return InstallSubFolder("Images", path, create);
}

bool GetProductDataFolder(std::string* path, bool create) {
    if (!path) return false;
    std::string base;
    if (!GetAppDataFolder(&base)) return false;
    return AnswerFolder(Join(base, vfs::kProductFolderName), create, path);
}

bool GetSettingsFolder(std::string* path, bool create) {
    return ProductSubFolder("Settings", path, create);
}

bool GetBookmarkFolder(std::string* path, bool create) {
    return ProductSubFolder("Bookmark", path, create);
}

bool GetRouteFolder(std::string* path, bool create) {
    return ProductSubFolder("Route", path, create);
}

bool GetTempFolder(std::string* path, bool create) {
    return ProductSubFolder("Temp", path, create);
}

bool GetRegistPointFolder(std::string* path, bool create) {
    if (!path) return false;
    std::string base;
    if (!GetAppDataFolder(&base)) return false;
    return AnswerFolder(Join(Join(base, kCommonFolderName), "RegistPoint"), create, path);
}

bool GetRegistTrackFolder(std::string* path, bool create) {
    if (!path) return false;
    std::string base;
    if (!GetAppDataFolder(&base)) return false;
    return AnswerFolder(Join(Join(base, kCommonFolderName), "RegistTrack"), create, path);
}

// ---------------------------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------------------------

void CreateDirectoryTree(const std::string& path) {
    std::error_code ec;
    vfs::CreateDirectories(path, ec);
}

void ClearReadOnlyAttribute(const std::string& file) {
    if (!vfs::Exists(file)) return;
    std::error_code ec;
    vfs::SetReadOnly(file, false, ec);
}

bool KeepDamagedFile(const std::string& path, std::string* keptAs) {
    // For "conf/user.xml" folder is "conf", stem "user" and ext ".xml", so the file becomes
    // "conf/user.damaged.xml", or "conf/user.damaged(1).xml" when that exists. A bare name uses
    // the folder "."; a path directly under "/" gives an empty folder, and the "/" added later
    // restores it.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot in front does not start an extension: ".user" is all stem and becomes ".user.damaged".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    std::string base;
    if (!MakeUniqueFileName(folder, stem + ".damaged", ext, &base)) return false;
    const std::string target = folder + "/" + base + ext;
    std::error_code ec;
    if (!vfs::Move(path, target, ec, /*replace=*/false)) return false;
    *keptAs = target;
    return true;
}

std::u16string DamagedFileNotice(const std::string& keptAs) {
    return u"設定ファイルを読み込めなかったため、設定を初期状態に戻しました。\n"
           u"読み込めなかったファイルは次の名前で残してあります。\n" +
           text::Utf8ToUtf16(keptAs);
}

bool MakeUniqueFileName(const std::string& folder, const std::string& base, const std::string& ext,
                        std::string* out) {
    if (!out) return false;
    const size_t folderBytes = Cp932Bytes(folder);
    const size_t baseBytes = Cp932Bytes(base);
    const size_t extBytes = Cp932Bytes(ext);
    // Past this test, numbers up to 99 pass the loop's length check: with lengths adding up to
    // kMaxPath - 6, n = 10 adds 1 + 2 + 2 and stays one below the limit, while n = 100 reaches it
    // and ends the search. On failure out still gets the plain base.
    if (folderBytes + baseBytes + extBytes + 6 > kMaxPath) {
        *out = base;
        return false;
    }
    // The answer is a bare name without folder or ext; the caller has to add the same ext that was
    // checked here. Nothing is created, so the name is known to be free only at the moment of the
    // check.
    if (!vfs::Exists(folder + "/" + base + ext)) {
        *out = base;
        return true;
    }
    for (int n = 1; n < INT_MAX; ++n) {
        const std::string number = std::to_string(n);
        // folder "/" base "(" n ")" ext
        if (folderBytes + 1 + baseBytes + 2 + number.size() + extBytes >= kMaxPath) break;
        std::string name = base + "(" + number + ")";
        if (!vfs::Exists(folder + "/" + name + ext)) {
            *out = std::move(name);
            return true;
        }
    }
    *out = base;
    return false;
}

bool CopyFolder(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) return false;
    std::error_code ec;
    if (!vfs::Exists(destination) && !vfs::CreateDirectory(destination, ec)) return false;
    if (!vfs::IsDirectory(destination)) return false;

    // A destination inside the source would copy the copy again at every level.
    std::string realSource;
    std::string realDestination;
    if (!vfs::CanonicalPath(source, &realSource, ec) ||
        !vfs::CanonicalPath(destination, &realDestination, ec)) {
        return false;
    }
    // Compares whole path parts: with source "/a/map" the destination "/a/map/x" is refused, but
    // "/a/map2" passes because the next character is "2" and not "/". The source "/" already ends
    // in the separator, so that last test is skipped for it.
    if (realDestination == realSource ||
        (realDestination.size() > realSource.size() &&
         realDestination.compare(0, realSource.size(), realSource) == 0 &&
         (realSource == "/" || realDestination[realSource.size()] == '/'))) {
        return false;
    }
    return CopyEntries(source, destination);
}

bool MoveFileIfDifferent(const std::string& from, const std::string& to) {
    // The texts are compared, not the files, so "a" and "./a" go on to the move.
    if (from == to) return true;
    std::error_code ec;
    return vfs::Move(from, to, ec, false);
}

bool RunProgram(const std::string& exe, const std::vector<std::string>& arguments,
                bool ownSession) {
    if (exe.empty() || exe.find('\0') != std::string::npos) return false;
    // The command line this start stands for: "exe arguments".
    std::string commandLine = exe + " ";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].find('\0') != std::string::npos) return false;
        if (i > 0) commandLine += ' ';
        commandLine += arguments[i];
    }
    // The joined line serves for this length check alone; Spawn gets the arguments as a separate
    // list. The blank after exe counts even without arguments.
    if (!FitsBuffer(commandLine, kMaxPath)) return false;

    pid_t pid = -1;
    std::error_code ec;
    proc::SpawnOptions options;
    options.new_session = ownSession;
    if (!proc::Spawn(exe, arguments, &pid, ec, options)) return false;
    // Nobody waits for the program; collect it when it ends so it does not linger.
    try {
        // pid is captured by value because the detached thread can outlive this call. The result
        // true says that the program was started, not how it ended.
        std::thread([pid] {
            proc::ExitStatus status;
            std::error_code waitError;
            proc::Wait(pid, -1, &status, waitError);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the ended program is collected when this process ends.
    }
    return true;
}

bool IsHostName(std::u16string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (char16_t c : host) {
        // The colon lets a port through, as in "host:8080", while signs such as "/", "@" and "%"
        // are refused. The form of the labels is not checked.
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u':';
        if (!ok) return false;
    }
    return true;
}

bool GetResourceURL(std::string_view module, std::string_view page, std::u16string* out) {
    if (!out || !IsResourceName(module) || page.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = page.find('/', start);
        // Checks the page part by part: "css/main.css" passes as "css" and "main.css", while
        // "a//b", "/a" and "a/" fail on an empty part and "../a" on its dots.
        std::string_view part = page.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!IsResourceName(part)) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string url = "res://app/";
    url.append(module);
    url.push_back('/');
    url.append(page);
    *out = text::Utf8ToUtf16(url);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------

std::string LfToCrLf(std::string_view source) {
    std::string out;
    out.reserve(source.size() * 2);
    for (char c : source) {
        // Expects bare line feeds: a CR already in the source is copied too, so CR LF would become
        // CR CR LF.
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string CopySjisString(std::string_view source, size_t size) {
    std::string out;
    if (size == 0) return out;
    // size is that of a buffer with its terminating zero. With size 4 there is room for 3 bytes,
    // so of two double-byte characters the first is taken and the second, which would need a
    // fourth byte, ends the copy instead of being halved.
    const size_t room = size - 1;
    size_t i = 0;
    while (i < source.size()) {
        const auto c = static_cast<unsigned char>(source[i]);
        if (c == 0) break;
        if (!IsLeadByte(c)) {
            if (out.size() + 1 > room) break;
            out.push_back(source[i]);
            ++i;
            continue;
        }
        if (i + 1 >= source.size() || source[i + 1] == '\0') break;  // lead byte at the end
        if (!IsTrailByte(static_cast<unsigned char>(source[i + 1]))) {
            i += 2;  // the broken pair is dropped whole
            continue;
        }
        if (out.size() + 2 > room) break;
        out.append(source.substr(i, 2));
        i += 2;
    }
    return out;
}

bool FormatRealScaleText(int32_t realScale, std::u16string* out) {
    if (!out) return false;
    // Unknown values fall back to index 3, so the round trip exposes them: 5000 comes back as 6250
    // and is refused, while 6250 comes back as itself.
    if (ScaleIndexToRealScale(RealScaleToScaleIndex(realScale)) != realScale) {
        out->assign(1, u'\uFF1F');  // full-width question mark
        return false;
    }
    const std::string digits = std::to_string(realScale);
    std::u16string textOut = u"1/";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: for 1600000 at i = 1 and 4,
        // giving "1/1,600,000"; 781 gets none.
        if (i > 0 && (digits.size() - i) % 3 == 0) textOut.push_back(u',');
        textOut.push_back(static_cast<char16_t>(digits[i]));
    }
    *out = std::move(textOut);
    return true;
}

bool FormatDegMinSec(int32_t value, char16_t letter, std::u16string* out) {
    if (!out) return false;
    constexpr int64_t kDegree = 921600;
    constexpr int64_t kMinute = 15360;
    constexpr int64_t kSecond = 256;

    const bool negative = value < 0;
    // Widened before the sign is changed, because the smallest int32_t has no positive counterpart
    // in 32 bits.
    const int64_t v = negative ? -static_cast<int64_t>(value) : value;
    int64_t degrees = v / kDegree;
    int64_t minutes = (v % kDegree) / kMinute;
    const int64_t rest = (v % kDegree) % kMinute;
    int64_t seconds = rest / kSecond;
    const int64_t fraction = rest % kSecond;

    // Hundredths cut first, then rounded half up to tenths: 0 to 10.
    int64_t tenths = (fraction * 100 / 256 + 5) / 10;
    // Fractions from 244 up come to 10: 244 * 100 / 256 is cut to 95, and (95 + 5) / 10 is 10. The
    // carry runs on through seconds and minutes, so 59 minutes 59 seconds with such a fraction
    // becomes the next full degree.
    if (tenths == 10) {
        tenths = 0;
        if (seconds < 59) {
            ++seconds;
        } else {
            seconds = 0;
            if (minutes < 59) {
                ++minutes;
            } else {
                minutes = 0;
                ++degrees;
            }
        }
    }

    std::u16string textOut(1, letter);
    if (negative) textOut.push_back(u'-');
    AppendNumber(&textOut, degrees);
    textOut.push_back(u'.');
    AppendNumber(&textOut, minutes);
    textOut.push_back(u'.');
    AppendNumber(&textOut, seconds);
    textOut.push_back(u'.');
    AppendNumber(&textOut, tenths);
    *out = std::move(textOut);
    return true;
}

bool FormatLongitudeDegMinSec(int32_t value, std::u16string* out) {
    return FormatDegMinSec(value, u'E', out);
}

bool FormatLatitudeDegMinSec(int32_t value, std::u16string* out) {
    return FormatDegMinSec(value, u'N', out);
}

// ---------------------------------------------------------------------------------------------
// CFrameDispatch
// ---------------------------------------------------------------------------------------------

com::DispPtr CFrameDispatch::MainWindow() const {
    if (!m_pFrame) return {};
    com::Variant window;
    // A missing frame and a failed property call both answer a null pointer, which the callers
    // turn into 0.
    if (FAILED(m_pFrame.GetPropertyByName(u"MainWindow", &window))) return {};
    return com::DispPtr(com::ToDispatch(window));
}

int32_t CFrameDispatch::GetMainWindowHWND() const {
    com::DispPtr window = MainWindow();
    if (!window) return 0;
    com::Variant result;
    if (FAILED(window.Invoke0(u"GetHWND", &result))) return 0;
    bool ok = false;
    com::Variant handle = com::ConvertTo(result, VT_I4, &ok);
    // Besides a handle of 0, this value stands for no window, a failed call or a result that does
    // not convert to VT_I4.
    return ok ? handle.lVal : 0;
}

int32_t CFrameDispatch::MessageBox(std::u16string_view text, std::u16string_view caption,
                                   uint32_t type) const {
    com::DispPtr window = MainWindow();
    if (!window) return 0;
    // Last argument first.
    com::Variant params[3] = {com::Variant(static_cast<int32_t>(type)), com::Variant(caption),
                              com::Variant(text)};
    com::Variant result;
    if (FAILED(window.InvokeN(u"MessageBox", params, 3, &result))) return 0;
    bool ok = false;
    com::Variant button = com::ConvertTo(result, VT_I4, &ok);
    return ok ? button.lVal : 0;
}

int32_t CFrameDispatch::MessageBoxAPI(int32_t owner, std::u16string_view text,
                                      std::u16string_view caption, uint32_t type) const {
    // Unlike MessageBox, this passes on an owner handle chosen by the caller; as the first
    // argument it is the last element of params.
    com::DispPtr window = MainWindow();
    if (!window) return 0;
    // Last argument first.
    com::Variant params[4] = {com::Variant(static_cast<int32_t>(type)), com::Variant(caption),
                              com::Variant(text), com::Variant(owner)};
    com::Variant result;
    if (FAILED(window.InvokeN(u"MessageBoxAPI", params, 4, &result))) return 0;
    bool ok = false;
    com::Variant button = com::ConvertTo(result, VT_I4, &ok);
    return ok ? button.lVal : 0;
}

}  // namespace core

// Common helpers of the deliverables: where the installation and the user's data live, small
// file and folder operations, starting a program, the res:// address of a module's pages, the
// texts of a map scale and of a position, a CP932-safe string copy, and how a module reaches
// the main window through the frame object.
//
// Paths are UTF-8. Path limits are those of the 260-byte path buffers of the file formats and
// settings that hold these paths (512 bytes for the install root and the documents folder):
// a path is measured on its CP932 form and refused (false, nothing written to the answer)
// when it would not fit such a buffer with its terminating zero.
//
// Folders of the install tree and of the user:
//   install root          the install folder (the InstallRoot "Path" registry value)
//   System, Defaults, Version, Plugins[/sub], Images     below the install root
//   product data folder   $XDG_DATA_HOME/Norvik Veloranet (the application-data folder)
//   Settings, Bookmark, Temp                              below the product data folder
//   RegistPoint           $XDG_DATA_HOME/NVK Velora Common/RegistPoint (the bookmark store
//                         shared with the other products of the family)
//   RegistTrack           $XDG_DATA_HOME/NVK Velora Common/RegistTrack (where the family's
//                         navigation product looks for track files)
//
// The product's Temp folder is not vfs::TempFolder. vfs::TempFolder ($XDG_CACHE_HOME/...) is
// the system's temporary folder, for throw-away files. The product's Temp folder belongs to
// the user's data: the first run seeds it from the Defaults folder (the genre list), and old
// bookmark files are kept there after their conversion, so it lives beside Settings and
// Bookmark, where a cache clean-up does not take it away.
//
// Each folder function takes the answer and a create flag: with the flag the folder and its
// missing parents are created; the answer is true with the path, or false (answer untouched)
// when the base folder is unknown, the path is too long, or a folder to be created could not
// be. Settings, Bookmark and Temp always create the product data folder itself, whatever their
// own flag says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace core {

// Size of a path buffer in bytes, terminating zero included; a path of kMaxPath CP932 bytes or
// more does not fit.
inline constexpr size_t kMaxPath = 260;
// Buffer of the install root and of the documents folder.
inline constexpr size_t kMaxRegistryPath = 512;

// Folder id of the user's application-data folder, the one id GetSpecialFolderPath knows.
inline constexpr int kCsidlAppData = 26;

// ---------------------------------------------------------------------------------------------
// Locations
// ---------------------------------------------------------------------------------------------

// The install folder, as the machine's InstallRoot key gives it.
bool GetInstallRoot(std::string* path);
// A special folder of the user by its id; only kCsidlAppData is known here.
bool GetSpecialFolderPath(int csidl, std::string* path);
// The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share).
bool GetAppDataFolder(std::string* path);
// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents); nothing is created.
bool GetPersonalFolder(std::string* path);

bool GetSystemFolder(std::string* path, bool create);
bool GetDefaultsFolder(std::string* path, bool create);
bool GetVersionFolder(std::string* path, bool create);
// The Plugins folder, then subFolder when it is not empty.
bool GetPluginsFolder(std::string_view subFolder, std::string* path, bool create);
bool GetImagesFolder(std::string* path, bool create);
bool GetProductDataFolder(std::string* path, bool create);
bool GetSettingsFolder(std::string* path, bool create);
bool GetBookmarkFolder(std::string* path, bool create);
// The route files' folder: the product data folder, then "Route".
bool GetRouteFolder(std::string* path, bool create);
bool GetTempFolder(std::string* path, bool create);
bool GetRegistPointFolder(std::string* path, bool create);
bool GetRegistTrackFolder(std::string* path, bool create);

// ---------------------------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------------------------

// Creates the folder with every missing parent; failures (an existing folder among them) are
// not reported.
void CreateDirectoryTree(const std::string& path);

// Makes an existing file writable again (the owner's write bit), keeping its other bits.
void ClearReadOnlyAttribute(const std::string& file);

// A settings file that could not be read is set aside, never deleted: it is renamed beside
// itself to "<name>.damaged<ext>" ("<name>.damaged(n)<ext>" when that is taken), so that the
// start can go on with fresh settings under the file's own name. The new path in *keptAs;
// false when the file could not be moved.
bool KeepDamagedFile(const std::string& path, std::string* keptAs);
// What the user is told, once, after KeepDamagedFile: the settings were reset, and where the
// old file is.
std::u16string DamagedFileNotice(const std::string& keptAs);

// A base name (without extension) under which folder holds no entry: base itself when
// folder/base+ext does not exist, else "base(n)" for the first n from 1 for which
// folder/base(n)+ext does not exist. False, with base in *out, when the folder, base and
// extension are too long for a path buffer (their CP932 lengths + 6 exceed kMaxPath) or when
// the next candidate path would not fit one.
bool MakeUniqueFileName(const std::string& folder, const std::string& base, const std::string& ext,
                        std::string* out);

// Copies everything in source into destination, sub-folders recursively and files replacing
// existing ones. The destination folder is created when missing (only its last level).
// Symbolic links are never followed: a link inside source is not copied, and a link in the
// destination tree where a sub-folder belongs is not written through. False when the
// destination cannot be made, the source cannot be listed, the destination is source itself
// or lies inside it, or any entry could not be copied; copying goes on after a failed entry.
bool CopyFolder(const std::string& source, const std::string& destination);

// True when from and to are the same name; else moves from to to (an existing target is not
// replaced) and answers whether that worked.
bool MoveFileIfDifferent(const std::string& from, const std::string& to);

// Starts exe with the arguments (an argument vector: no shell, no word splitting) and does not
// wait for it; the ended program is collected in the background. Refused when exe is empty or
// the command line "exe arguments..." is kMaxPath CP932 bytes or longer. Answers whether the
// program was started. With ownSession the program leads a session of its own, so a Ctrl+C at
// the caller's terminal does not reach it.
bool RunProgram(const std::string& exe, const std::vector<std::string>& arguments,
                bool ownSession = false);

// The address of one of a module's own pages, "res://app/<module>/<page>". module is one name
// and page one or more names separated by "/", each of letters, digits, "_", "-" and "." and
// neither "." nor ".."; anything else is refused.
bool GetResourceURL(std::string_view module, std::string_view page, std::u16string* out);

// True for a host name as the settings may give a service's host: 1 to 255 of ASCII letters,
// digits, ".", "-" and ":" (a port), nothing that could add a path, query or user to a URL.
bool IsHostName(std::u16string_view host);

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------

// The text with a CR put before every LF, also before an LF that already follows a CR.
// Works on CP932 bytes (a trail byte is never an LF).
std::string LfToCrLf(std::string_view source);

// What fits a buffer of size bytes of a CP932 text: at most size - 1 bytes (one is the
// terminating zero), never splitting a double-byte character. The source ends at its end or
// at a zero byte. A lead byte (0x81-0x9F, 0xE0-0xFC) needs a trail byte 0x40-0x7E or
// 0x80-0xFC; a lead byte with another byte after it is dropped with that byte, and a lead byte
// at the end of the source is dropped. Copying stops at the first character that does not fit.
std::string CopySjisString(std::string_view source, size_t size);

// The text of one of the fourteen map scales ("1/1,600,000"); for any other value false and
// the full-width question mark "？".
bool FormatRealScaleText(int32_t realScale, std::u16string* out);

// The text of a position value in 1/256 arc-second: "<letter><degrees>.<minutes>.<seconds>.
// <tenths>" without zero padding. The hundredths of a second are cut, then rounded half up to
// tenths; ten tenths carry into the second, the minute and the degree. A negative value (no
// position of the system is one) is written as "-" after the letter and the text of its
// magnitude: -128 with E gives "E-0.0.0.5". False when out is null.
bool FormatDegMinSec(int32_t value, char16_t letter, std::u16string* out);
bool FormatLongitudeDegMinSec(int32_t value, std::u16string* out);  // letter E
bool FormatLatitudeDegMinSec(int32_t value, std::u16string* out);   // letter N

// ---------------------------------------------------------------------------------------------
// The main window through the frame object
// ---------------------------------------------------------------------------------------------

// Holds a reference to the frame object, or none, and asks its MainWindow object by name.
class CFrameDispatch {
public:
    CFrameDispatch() = default;
    explicit CFrameDispatch(IDispatch* pFrame) : m_pFrame(pFrame) {}

    // The main window's handle: an id of the process's handle table (0 when there is no frame
    // or a call fails).
    int32_t GetMainWindowHWND() const;
    // Shows a message box over the main window with the message-box style bits in type and
    // answers the pressed button's identifier; 0 when there is no frame or a call fails.
    int32_t MessageBox(std::u16string_view text, std::u16string_view caption, uint32_t type) const;
    // The same through MainWindow.MessageBoxAPI with an owner window's handle.
    int32_t MessageBoxAPI(int32_t owner, std::u16string_view text, std::u16string_view caption,
                          uint32_t type) const;

    const com::DispPtr& Frame() const { return m_pFrame; }

private:
    // The frame's MainWindow object, or null.
    com::DispPtr MainWindow() const;

    com::DispPtr m_pFrame;
};

}  // namespace core

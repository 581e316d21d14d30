// First-run migration: the first time the main program runs for a user, before the frame object
// exists, the user's product data folder is made from the install folder's Defaults and what the
// previous version of the product left behind is carried over into it.
//
// Folders (paths are UTF-8):
//   product data folder   $XDG_DATA_HOME/Norvik Veloranet (GetProductDataFolder) with Settings/
//                         and Bookmark/. It exists only once the migration has finished, and
//                         while it exists the migration does nothing.
//   defaults              <install>/Defaults: "Data/Norvik Veloranet" and then
//                         "Settings/Norvik Veloranet" are copied into the product data folder;
//                         "Settings/Norvik Veloranet/Settings/VLnet.xml" is the default
//                         settings document.
//   previous version      $XDG_DATA_HOME/Norvik Veloranet (previous version)
//                         (GetPreviousVersionFolder). The previous version kept its data in
//                         the folder "Norvik Veloranet" of the user's documents folder; on this
//                         system that tree lives here, beside the product data folder:
//     Favorites/*.llx       old bookmark files -> Bookmark/ (converted later, at the frame's
//                           start, into the RegistPoint tree)
//     Settings/VLKey.xml    the key settings file -> Settings/VLKey.xml
//     Settings/VLnet.xml    ObjectCollection/LocalData/DataFolder -> Map/DataFolder of the
//                           new settings document (Settings/VLnet.xml)
//     Settings/VLCommon.xml HomePosition (the document element) with Longitude, Latitude and
//                           RealScale -> HomePosition/Longitude, Latitude, RealScale
//     Data/                 the map data folder carried over when the old settings name none
//     Palettes/             not carried over
//   When the carry-over is complete, Favorites, Settings and Palettes are renamed ~Favorites,
//   ~Settings and ~Palettes, so that a later first run (after the product data folder was
//   deleted) finds nothing to carry over a second time.
//
// Finishing before the mark: the work is done in "<product data folder>.first-run", which is
// renamed "<product data folder>.first-run-done" once it holds everything; then the old folders
// are moved aside and that folder is renamed to the product data folder. A run stopped anywhere
// on the way (a crash, the machine switched off) leaves no product data folder, so the next
// start migrates again: an unfinished work folder is deleted and the migration starts over from
// the old folders, which nothing has touched yet; a finished one is only completed.
//
// Safety: symbolic links are never followed. The previous version's folder and its Favorites
// and Settings folders are used only when they are real folders, only regular files are read or
// copied (a link among the old bookmark files is left out), and leftovers of a stopped run are
// deleted without following a link in them. The old map data folder is taken only when it is an
// absolute path without "." or ".." parts and without control characters that fits a path
// buffer; any other value leaves the default settings' own.
//
// No step stops the program's start: failures are silent, except for the one warning about
// bookmark files that could not be copied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// Shows a message box without an owner window (style: the message-box style bits of
// platform/ui/msgbox.h) and answers the pressed button. The main program passes
//   [](std::u16string_view text, std::u16string_view caption, uint32_t style) {
//       return ui::MessageBox(ui::WindowRef(), text, caption, style);
//   }
// An empty function shows nothing.
using FirstRunMessageBox =
    std::function<int(std::u16string_view text, std::u16string_view caption, uint32_t style)>;

// Name of the previous version's folder inside the user's application-data folder.
inline constexpr char kPreviousVersionFolderName[] = "Norvik Veloranet (previous version)";

// The previous version's folder ($XDG_DATA_HOME/Norvik Veloranet (previous version)); nothing
// is created. False when the application-data folder is unknown or the path does not fit a
// path buffer.
bool GetPreviousVersionFolder(std::string* path);

// The whole migration, when the product data folder does not exist (see above). Always true:
// the caller makes the frame object when it answers true, so the start always goes on.
bool MigrateFirstRun(const FirstRunMessageBox& messageBox);

// Creates folder and copies the Defaults folder's "Data/Norvik Veloranet" and then its
// "Settings/Norvik Veloranet" into it (files replaced, sub-folders recursively), when the
// install folder is known. Failures are not reported: always true.
bool SeedFromDefaults(const std::string& folder);

// Carries the previous version's data over into folder (the product data folder, or the folder
// that becomes it): creates folder/Settings; copies the old bookmark files into folder/Bookmark
// (shows the warning when CopyLlxFiles fails; names are measured for the product data folder's
// Bookmark folder, where the files end up); copies the key settings file; reads the old map
// data folder and home position; and writes them into folder/Settings/VLnet.xml. The old folders
// are left as they are (MoveOldFoldersAside moves them). Always true.
bool MigratePreviousVersion(const std::string& folder, const FirstRunMessageBox& messageBox);

// Renames Favorites, Settings and Palettes of the previous version's folder oldFolder to
// ~Favorites, ~Settings and ~Palettes; a link is moved as a link. Failures (a missing folder, an
// existing target) are ignored; nothing is done when oldFolder is not a real folder.
void MoveOldFoldersAside(const std::string& oldFolder);

// Copies every regular file of source whose name ends with ".llx" (without regard to case) into
// destination under the same name, replacing a file there; folders, links and other files are
// left out and destination is not created. A copy is refused when its target path is too long
// for a path buffer (kMaxPath bytes of CP932). True when source is not a real folder
// or cannot be listed (nothing to copy) or every copy succeeded; false when any failed.
bool CopyLlxFiles(const std::string& source, const std::string& destination);

// Copies source/VLKey.xml to destination/VLKey.xml, replacing it; failures are ignored.
void CopyKeyFile(const std::string& source, const std::string& destination);

// The map data folder of the previous version's settings document settingsFile: the text of
// ObjectCollection/LocalData/DataFolder; when that is empty, the previous version's folder +
// "/Data"; a value that cannot be used (see above) gives "". False, with folder untouched, when
// the file is not a regular file or does not load.
bool ReadOldDataFolder(const std::string& settingsFile, std::string* folder);

// The home position of the previous version's common settings commonFile: the texts of
// Longitude, Latitude and RealScale of the document element HomePosition, each "" when
// missing (all three "" when the document element is another). False, with the three texts
// emptied, when the file is not a regular file or does not load.
bool ReadOldHomePosition(const std::string& commonFile, std::u16string* longitude,
                         std::u16string* latitude, std::u16string* realScale);

// Writes the carried-over values into the new settings document settingsFile, first copied from
// the default settings document when it does not exist: under the document element
// ObjectCollection, Map/DataFolder gets dataFolder and HomePosition/Longitude, Latitude and
// RealScale get the three texts. Elements that are missing are appended (without indentation);
// an empty value leaves the element's text as it was. The file's read-only attribute is
// cleared and the document saved. False when the document does not load, has another document
// element, or cannot be saved.
bool WriteMigratedSettings(const std::string& settingsFile, const std::string& dataFolder,
                           std::u16string_view longitude, std::u16string_view latitude,
                           std::u16string_view realScale);

}  // namespace core

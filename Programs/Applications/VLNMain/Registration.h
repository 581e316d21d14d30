// /RegServer and /UnregServer: the program's file types and the modules' class records.
//
// File types: the palette (.plx), route (.vlr) and rail-route (.vlc) files become MIME types of
// the user's shared MIME database, described by the package "norvik-veloranet.xml" in
// $XDG_DATA_HOME/mime/packages, and the desktop entry "norvik-veloranet.desktop" in
// $XDG_DATA_HOME/applications names the program for them. Registering replaces both files as
// a whole; removing deletes them. Afterwards the MIME database of $XDG_DATA_HOME/mime is
// rebuilt with update-mime-database when that program is installed.
//
// Class records: every module (a regular file "*.so") of the install folder's System folder
// that passes the class registry's module check is loaded and asked to register its classes
// (DllRegisterServer) or to remove them (DllUnregisterServer), as the install step does.
//
// Results are not reported: the caller ignores them, as the command line does.
#pragma once

#include <string>
#include <string_view>

namespace vlnmain {

inline constexpr char kMimePackageFileName[] = "norvik-veloranet.xml";
inline constexpr char kDesktopEntryFileName[] = "norvik-veloranet.desktop";

struct FileType {
    const char* extension;  // with the dot
    const char* mimeType;
    const char* comment;  // UTF-8
};
inline constexpr FileType kFileTypes[] = {
    {".plx", "application/x-norvik-veloranet-palette", "Norvik Veloranet 地図パレット"},
    {".vlr", "application/x-norvik-veloranet-route", "Norvik Veloranet ルートファイル"},
    {".vlc", "application/x-norvik-veloranet-railroute", "Norvik Veloranet 路線ルートファイル"},
};

// The MIME package document.
std::string MimePackageDocument();
// The desktop entry for the program at programPath; empty when the path cannot be written into
// one (it holds a control character).
std::string DesktopEntry(const std::string& programPath);
// One argument of a desktop entry's Exec key, quoted and escaped so that it reads back as
// itself.
std::string QuoteExecArgument(std::string_view argument);

// The two halves, each on its own.
void RegisterFileTypes(const std::string& programPath);
void UnregisterFileTypes();
void RegisterModuleClasses(bool unregister);

// What the switches do.
void RegisterServer();
void UnregisterServer();

}  // namespace vlnmain

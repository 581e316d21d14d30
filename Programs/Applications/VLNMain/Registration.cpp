/*
 * Registers and unregisters the program with the user's desktop and has each module do the same
 * for its classes. The file type half builds a MIME package and a desktop entry as text from the
 * one table kFileTypes, writes or deletes them under the data home folder, then has the MIME
 * database rebuilt. The module half walks the System folder and calls one entry point in each
 * accepted module. The halves do not depend on each other, and failures are dropped silently, so a
 * step that fails does not stop the independent ones after it.
 */
#include "Programs/Applications/VLNMain/Registration.h"

#include <glib.h>

#include <system_error>
#include <vector>

#include "core/Utility.h"
#include "platform/com/classreg.h"
#include "platform/com/module_entry.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"

namespace vlnmain {
namespace {

// How long the MIME database rebuild may take before we stop waiting for it (a hang guard;
// the rebuild goes on by itself).
constexpr int kMimeUpdateWaitMs = 60000;

// On failure *out is left untouched, so the callers return before using it.
bool DataHomeFolder(const char* sub, std::string* out) {
    std::string base;
    if (!vfs::AppDataFolder(&base)) return false;
    *out = base + "/" + sub;
    return true;
}

// The cast matters where char is signed: the bytes of UTF-8 text from 0x80 up would be negative
// there and pass for control characters.
bool HasControlCharacter(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Best effort: a missing tool, a failed start or an expired wait changes nothing for the caller.
void UpdateMimeDatabase(const std::string& mimeFolder) {
    gchar* program = g_find_program_in_path("update-mime-database");
    if (!program) return;
    // Copied so that the GLib string can be released at once, with g_free as GLib wants.
    const std::string path = program;
    g_free(program);
    pid_t pid = 0;
    std::error_code ec;
    if (!proc::Spawn(path, {mimeFolder}, &pid, ec)) return;
    proc::ExitStatus status;
    proc::Wait(pid, kMimeUpdateWaitMs, &status, ec);
}

}  // namespace

std::string MimePackageDocument() {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    // The table's texts go into the XML as they are, so an entry in kFileTypes must not hold &, <
    // or a double quote. The extension brings its own dot: ".plx" gives the pattern "*.plx".
    for (const FileType& type : kFileTypes) {
        doc += "  <mime-type type=\"";
        doc += type.mimeType;
        doc += "\">\n    <comment>";
        doc += type.comment;
        doc += "</comment>\n    <glob pattern=\"*";
        doc += type.extension;
        doc += "\"/>\n  </mime-type>\n";
    }
    doc += "</mime-info>\n";
    return doc;
}

// The two passes must stay in this order. For a$b%c the first gives "a\$b%%c" and the second
// "a\\$b%%c", both with their double quotes; a single backslash in the argument ends up as four.
std::string QuoteExecArgument(std::string_view argument) {
    // Quoting first: inside double quotes ", `, $ and \ take a backslash; % is doubled as the
    // key's field codes want. Then the key's value is a string, whose own escape doubles every
    // backslash.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A line break in the path would start a new line of the entry and so a key of its own; such a
// path gives an empty text, which RegisterFileTypes takes as "write no entry".
std::string DesktopEntry(const std::string& programPath) {
    if (programPath.empty() || HasControlCharacter(programPath)) return {};
    // The system starts through its starter, which sits beside the main program.
    const std::string starter = programPath.substr(0, programPath.rfind('/') + 1) + "VLnet";
    std::string plain;  // a string value: only the backslash needs its escape
    for (char c : starter) {
        if (c == '\\') plain += '\\';
        plain += c;
    }
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=Norvik Veloranet\n"
        "Comment=地図とルート検索\n";
    entry += "TryExec=" + plain + "\n";
    // Exec is read as a command line and needs the quoting; TryExec names just a file, where
    // quotes would become part of the name.
    entry += "Exec=" + QuoteExecArgument(starter) + "\n";
    entry += "Terminal=false\n";
    entry += "Categories=Education;Geography;\n";
    entry += "MimeType=";
    // Every type is followed by a semicolon, the last one too, as the format's lists are written.
    for (const FileType& type : kFileTypes) {
        entry += type.mimeType;
        entry += ";";
    }
    entry += "\n";
    return entry;
}

// Both folders are looked up before anything is written, so failing to find either leaves the disk
// as it was. After that the two files are independent: one that cannot be written does not hold
// back the other.
void RegisterFileTypes(const std::string& programPath) {
    std::string mime;
    std::string applications;
    if (!DataHomeFolder("mime", &mime) || !DataHomeFolder("applications", &applications)) return;
    std::error_code ec;
    const std::string packages = mime + "/packages";
    if (vfs::CreateDirectories(packages, ec)) {
        vfs::WriteFileAtomic(packages + "/" + kMimePackageFileName, MimePackageDocument(), ec);
    }
    const std::string entry = DesktopEntry(programPath);
    if (!entry.empty() && vfs::CreateDirectories(applications, ec)) {
        vfs::WriteFileAtomic(applications + "/" + kDesktopEntryFileName, entry, ec);
    }
    // Comes last because the tool builds the database from the packages folder written above.
    UpdateMimeDatabase(mime);
}

void UnregisterFileTypes() {
    std::string mime;
    std::string applications;
    if (!DataHomeFolder("mime", &mime) || !DataHomeFolder("applications", &applications)) return;
    std::error_code ec;
    // Only the package file feeds the MIME database, so its removal alone decides on the rebuild;
    // the result for the desktop entry is not looked at.
    const bool removed = vfs::RemoveFile(mime + "/packages/" + kMimePackageFileName, ec);
    vfs::RemoveFile(applications + "/" + kDesktopEntryFileName, ec);
    if (removed) UpdateMimeDatabase(mime);
}

void RegisterModuleClasses(bool unregister) {
    std::string system;
    if (!core::GetSystemFolder(&system, false)) return;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(system, &entries, ec)) return;
    const char* entryPoint = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    for (const vfs::DirEntry& entry : entries) {
        if (entry.info.type != vfs::EntryType::kFile || !entry.name.ends_with(".so")) continue;
        // The registry's own check: a module it would refuse to load is not loaded here either.
        std::string file;
        std::string why;
        // The bare file name goes in, and the file to load comes back in "file"; the reason for a
        // refusal is dropped.
        if (!com::ResolveModuleFile(entry.name, &file, &why)) continue;
        // The result is ignored, so one failing module does not keep the rest from being called.
        com::CallModuleEntry(file, entryPoint);
    }
}

void RegisterServer() {
    std::string program;
    // Without the program's own path there is nothing to put into a desktop entry, so the file
    // types are skipped; the modules are still registered.
    if (vfs::ExecutablePath(&program)) RegisterFileTypes(program);
    RegisterModuleClasses(false);
}

void UnregisterServer() {
    UnregisterFileTypes();
    RegisterModuleClasses(true);
}

}  // namespace vlnmain

/*
 * Turns the program's arguments into one CommandLine value. Each argument is tried against the
 * switches in turn, and what matches none is taken as the file. Names and paths pass through
 * FillField, which changes the block only when the text can be carried exactly, and the matching
 * flag is set only then. Nothing is carried out here: registration requests are only collected in
 * their order.
 */
#include "Programs/Applications/VLNMain/CommandLine.h"

#include <cstring>
#include <string_view>

#include "platform/text/codepage.h"

namespace vlnmain {
namespace {

// Folds only the letters A to Z, so the result does not depend on the locale; other bytes must be
// equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Replaces a field with the CP932 form of a UTF-8 text, cut to fit with its terminating zero.
// False, with the field untouched, when CP932 cannot carry the text exactly.
bool FillField(char* field, size_t size, std::string_view utf8) {
    std::string cp932;
    if (!text::Encode(text::CodePage::Cp932, text::Utf8ToUtf16(utf8), &cp932)) return false;
    // Utf8ToUtf16 turns malformed input into U+FFFD, which CP932 refuses above; a NUL cannot
    // come from a command line.
    const std::string cut = text::TruncateCp932(cp932, size - 1);
    // Clearing the whole field first removes the tail of a longer earlier value and supplies the
    // terminating zero, since cut has at most size - 1 bytes.
    std::memset(field, 0, size);
    std::memcpy(field, cut.data(), cut.size());
    return true;
}

// With an empty current folder the path stays relative. "a.txt" in "/home/u" becomes
// "/home/u/a.txt", and "/" gets no second slash.
std::string Absolute(const std::string& path, const std::string& currentFolder) {
    if (path.starts_with('/') || currentFolder.empty()) return path;
    std::string joined = currentFolder;
    if (!joined.ends_with('/')) joined += '/';
    return joined + path;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments,
                             const std::string& currentFolder) {
    CommandLine line;
    for (const std::string& argument : arguments) {
        // The mark alone decides nothing: "/data/a.txt" is marked too, matches no switch and
        // reaches the last branch whole, with its slash.
        const bool marked = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
        const std::string_view rest = marked ? std::string_view(argument).substr(1) : "";
        if (marked && EqualsNoCase(rest, "VLNStart")) {
            line.start = true;
        } else if (marked && EqualsNoCase(rest, "VLNReboot")) {
            line.restart = true;
        } else if (marked && EqualsNoCase(rest, "OnLine")) {
            line.onLine = true;
        } else if (marked && EqualsNoCase(rest, "OffLine")) {
            line.onLine = false;
        } else if (marked && EqualsNoCase(rest, "RegServer")) {
            line.registration.push_back(RegistrationAction::kRegister);
            // Clears only a start given earlier; a later VLNStart sets it again.
            line.start = false;
        } else if (marked && EqualsNoCase(rest, "UnregServer")) {
            line.registration.push_back(RegistrationAction::kUnregister);
            line.start = false;
        } else if (marked && rest.size() >= 2 && EqualsNoCase(rest.substr(0, 2), "E=")) {
            // When this fails, a name from an earlier E= stays in force, and the argument is not
            // tried as a file.
            if (FillField(line.block.Name, sizeof line.block.Name, rest.substr(2))) {
                line.handOver = true;
            }
        } else if (!argument.empty()) {
            if (FillField(line.block.Path, sizeof line.block.Path,
                          Absolute(argument, currentFolder))) {
                line.file = true;
            }
        }
    }
    return line;
}

}  // namespace vlnmain

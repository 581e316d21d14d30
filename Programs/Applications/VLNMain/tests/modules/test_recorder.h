// What the test modules share: the record of the calls they get, and the options a test gives
// them.
//
// VLN_TEST_RECORD  file to which every call is appended as one line, "<Module>.<Name> args"
// VLN_TEST_OPTIONS comma-separated options: a name, or name=value
// VLN_TEST_RELEASE file whose appearance ends the "hold-quit" wait of the window module
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/ptr.h"
#include "platform/text/codepage.h"

namespace vlnmain_test {

inline void Record(const std::string& line) {
    const char* path = std::getenv("VLN_TEST_RECORD");
    if (!path || !*path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    // One write per line: the lines of one process never interleave.
    [[maybe_unused]] ssize_t written = write(fd, text.data(), text.size());
    close(fd);
}

// The value of an option ("" for one given without a value); none when it is not given.
inline std::optional<std::string> Option(std::string_view name) {
    const char* all = std::getenv("VLN_TEST_OPTIONS");
    if (!all) return std::nullopt;
    std::string_view rest(all);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view token = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t equals = token.find('=');
        if (token.substr(0, equals) != name) continue;
        return equals == std::string_view::npos ? std::string()
                                                : std::string(token.substr(equals + 1));
    }
    return std::nullopt;
}

inline std::string Utf8(const VARIANT& v) { return text::Utf16ToUtf8(com::ToStr(v)); }

}  // namespace vlnmain_test

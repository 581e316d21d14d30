// vlncoop: the cooperation API from the command line. One subcommand per method of the
// cooperation client; arguments and output are UTF-8, results are "name=value" lines on the
// standard output.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace vlncoop {

// A bookmark of add-bookmark's input: one line of tab-separated Name, Longitude, Latitude,
// RealScale, Icon, Comment (the last three may be left out).
struct BookmarkLine {
    std::u16string name;
    int32_t longitude = 0;
    int32_t latitude = 0;
    int32_t realScale = 0;
    std::u16string icon;
    std::u16string comment;
};

// The lines of the input (UTF-8; empty lines skipped, a CR before the LF dropped); false, with
// the number of the first bad line, when a line has fewer than three fields, more than six,
// or a number that is not one.
bool ParseBookmarkLines(const std::string& input, std::vector<BookmarkLine>* out,
                        size_t* badLine);

// A decimal 32-bit number, the whole text.
bool ParseLong(const std::string& text, int32_t* out);
// Comma-separated decimal numbers ("13,14,101").
bool ParseLongList(const std::string& text, std::vector<int32_t>* out);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string Base64(const std::string& bytes);

// The name of an HRESULT the cooperation API answers, or "unknown".
const char* HResultName(HRESULT hr);

// Runs the subcommand args[0] with its arguments; the answer of the call (S_OK on success).
// Results go to out, usage messages to err. A cancel flag set meanwhile (Ctrl+C) cancels a
// waiting call through the callback.
HRESULT Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::atomic<bool>& cancel);

}  // namespace vlncoop

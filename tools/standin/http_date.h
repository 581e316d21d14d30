// HTTP dates (IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

std::string FormatHttpDate(std::time_t t);
// Reads the IMF-fixdate form and the two obsolete forms of HTTP (RFC 850 and asctime).
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace standin

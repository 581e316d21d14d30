// The forms of the login service: the EUC-JP percent-encoding of the login form values, the
// request queries and the reader of the plain-text replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNConnect/codec/PercentEncode.h"

namespace vlnconnect {

// Longest percent-encoded value (characters) and longest query (characters) that are sent;
// longer ones are refused.
inline constexpr size_t kMaxEncodedValue = 511;
inline constexpr size_t kMaxQuery = 1023;

// The queries of the four requests; false (out untouched) when a value does not fit.
// Startup: "<url>?I_loginid=<id>&I_password=<password>" with both values percent-encoded
// from their CP932 form (a character that CP932 cannot carry is refused).
bool BuildStartupQuery(std::u16string_view url, std::u16string_view memberId,
                       std::u16string_view password, std::u16string* out);
// Attest, relogin and logout: "<url>?I_applikey=<key>&I_applipwd=<password>", each value's
// CP932 bytes percent-encoded except the unreserved characters (letters, digits, "-._~"); a
// character that CP932 cannot carry is refused.
bool BuildSessionQuery(std::u16string_view url, std::u16string_view key,
                       std::u16string_view password, std::u16string* out);

// One field of a reply form.
struct ReplyField {
    enum class Kind { kNumber, kText };
    Kind kind;
    size_t width;  // texts: the longest text read (49 or 31); numbers: unused
};

struct ReplyValue {
    int32_t number = 0;
    std::u16string text;
};

// The reply forms: startup (nine fields), attest and relogin (seven), logout (one).
const std::vector<ReplyField>& StartupReplyForm();
const std::vector<ReplyField>& AttestReplyForm();
const std::vector<ReplyField>& LogoutReplyForm();

// Reads the fields of form from text in order and answers how many were read. Each field
// skips leading white space; a number is an optionally signed decimal integer (one that does
// not fit 32 bits is not read); a text runs to the next white space. A text longer than its
// width is read as its first width characters and ends the reading. Reading stops at the
// first field that cannot be read. values receives the fields read.
size_t ScanReply(std::u16string_view text, const std::vector<ReplyField>& form,
                 std::vector<ReplyValue>* values);

}  // namespace vlnconnect

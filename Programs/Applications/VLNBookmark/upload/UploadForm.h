// The web memo upload's form and address: a bookmark and the user's service session as the
// form text "ID=..&PW=..&NAME=..&MAP=..&ZM=..&COMMENT=..", every value percent-encoded as
// EUC-JP (vlnconnect::PercentEncodeEucJp), half-width katakana widened first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlnbookmark {

// Longest form text sent (characters); a longer one is refused.
inline constexpr size_t kMaxUploadForm = 6599;
// Longest upload address (characters); a longer UploadURL value is not used.
inline constexpr size_t kMaxUploadUrl = 49;
// Characters of the title sent, bytes of the comment.
inline constexpr size_t kUploadTitleChars = 40;
inline constexpr size_t kUploadCommentBytes = 2000;
// The built-in address; the host is a reserved name that the UploadURL value replaces.
inline constexpr char16_t kDefaultUploadUrl[] = u"https://memo.vln.invalid/pinnote/cmregist.cgi";
// Where the UploadURL value lives (HKCU).
inline constexpr char16_t kUploadUrlKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Bookmark";

// The upload address: the UploadURL value when it exists, has at most 49 characters and is
// an http or https address; else the built-in one.
std::u16string UploadUrl();

// The text with every half-width katakana (U+FF61 to U+FF9F) made full-width, a kana and a
// following voiced or semi-voiced mark as one character. Marks that CP932 cannot carry
// (ヷ ヸ ヹ ヺ, combining marks) become the kana followed by ゛ or ゜.
std::u16string WidenKana(std::u16string_view text);

// The zoom number of a real scale: 781 and 1562 12, 3125 11 ... 6400000 0, any other 3.
int32_t ZoomNumber(int32_t realScale);

// The form text; nothing when a value cannot be carried by CP932 or the form would be longer
// than kMaxUploadForm.
std::optional<std::string> BuildUploadForm(std::u16string_view id, std::u16string_view password,
                                           std::u16string_view title, int32_t longitude,
                                           int32_t latitude, int32_t realScale,
                                           std::u16string_view comment);

}  // namespace vlnbookmark

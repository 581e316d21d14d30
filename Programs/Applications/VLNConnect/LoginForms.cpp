/*
 * Builds the request addresses for the login service and reads its plain-text replies. Both
 * builders convert each value to CP932, escape the bytes, check the lengths and assign the output
 * as the last step, so a refusal leaves the caller's string as it was. The reply forms are
 * constant tables that ScanReply walks side by side with the text. Its results are matched to the
 * form by position, and the returned count tells how far the reply followed the form.
 */
#include "Programs/Applications/VLNConnect/LoginForms.h"

#include <limits>

#include "platform/text/codepage.h"

namespace vlnconnect {

namespace {

// These are the six ASCII white-space characters. A full-width space (U+3000) is not among them,
// so it stays part of a text field.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Widens each byte to one UTF-16 unit without decoding, which is right for ASCII alone.
// Percent-encoded text meets that condition; raw CP932 bytes would not.
std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

bool BuildStartupQuery(std::u16string_view url, std::u16string_view memberId,
                       std::u16string_view password, std::u16string* out) {
    bool okId = false;
    bool okPassword = false;
    const std::string id = text::ToCp932(memberId, &okId);
    const std::string pw = text::ToCp932(password, &okPassword);
    if (!okId || !okPassword) return false;
    const std::string encodedId = PercentEncodeEucJp(id);
    const std::string encodedPw = PercentEncodeEucJp(pw);
    // The limit applies after the encoding, where one byte can grow to three characters: 170
    // escaped bytes give 510 characters and fit, 171 give 513 and are refused.
    if (encodedId.size() > kMaxEncodedValue || encodedPw.size() > kMaxEncodedValue) return false;
    std::u16string query = std::u16string(url) + u"?I_loginid=" + Ascii(encodedId) +
                           u"&I_password=" + Ascii(encodedPw);
    // The address and the parameter names count too, so a longer address leaves less room for the
    // values.
    if (query.size() > kMaxQuery) return false;
    *out = std::move(query);
    return true;
}

bool BuildSessionQuery(std::u16string_view url, std::u16string_view key,
                       std::u16string_view password, std::u16string* out) {
    // The values come from the server's reply: escaped, so none can add a parameter or end the
    // query. Unreserved characters stand for themselves, so an ordinary key goes unchanged.
    auto escape = [](std::u16string_view value, std::string* escaped) {
        bool ok = false;
        const std::string bytes = text::ToCp932(value, &ok);
        if (!ok) return false;
        for (const char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                    (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                                    c == '_' || c == '~';
            // The test runs on CP932 bytes, not on characters, so both bytes of a double-byte
            // character are judged separately. A space is escaped: "a b" becomes "a%20b".
            if (unreserved) {
                escaped->push_back(ch);
            } else {
                AppendPercentByte(escaped, c);
            }
        }
        return true;
    };
    std::string escapedKey;
    std::string escapedPassword;
    if (!escape(key, &escapedKey) || !escape(password, &escapedPassword)) return false;
    std::u16string query = std::u16string(url) + u"?I_applikey=" + Ascii(escapedKey) +
                           u"&I_applipwd=" + Ascii(escapedPassword);
    if (query.size() > kMaxQuery) return false;
    *out = std::move(query);
    return true;
}

// The order of the entries is the contract: ScanReply stores the values by position, so inserting
// or moving an entry shifts the index of those behind it.
const std::vector<ReplyField>& StartupReplyForm() {
    using K = ReplyField::Kind;
    static const std::vector<ReplyField> kForm = {
        {K::kNumber, 0}, {K::kText, 49}, {K::kText, 49}, {K::kNumber, 0}, {K::kNumber, 0},
        {K::kText, 31},  {K::kText, 31}, {K::kNumber, 0}, {K::kNumber, 0}};
    return kForm;
}

const std::vector<ReplyField>& AttestReplyForm() {
    using K = ReplyField::Kind;
    static const std::vector<ReplyField> kForm = {{K::kNumber, 0}, {K::kNumber, 0},
                                                  {K::kNumber, 0}, {K::kText, 31},
                                                  {K::kText, 31},  {K::kNumber, 0},
                                                  {K::kNumber, 0}};
    return kForm;
}

const std::vector<ReplyField>& LogoutReplyForm() {
    static const std::vector<ReplyField> kForm = {{ReplyField::Kind::kNumber, 0}};
    return kForm;
}

// With the attest form, "7 -12 ab" gives 7 and -12, then stops because the third field wants a
// number, and the answer is 2. No blank is needed after a number: where a text field follows,
// "12ab" is read as 12 and "ab".
size_t ScanReply(std::u16string_view text, const std::vector<ReplyField>& form,
                 std::vector<ReplyValue>* values) {
    values->clear();
    size_t pos = 0;
    for (const ReplyField& field : form) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        // Running out of text is no error in itself; the caller sees it as a count below the size
        // of the form.
        if (pos >= text.size()) break;
        ReplyValue value;
        if (field.kind == ReplyField::Kind::kNumber) {
            size_t p = pos;
            bool negative = false;
            if (text[p] == u'+' || text[p] == u'-') {
                negative = text[p] == u'-';
                ++p;
            }
            const size_t digits = p;
            int64_t n = 0;
            bool overflow = false;
            while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') {
                if (!overflow) {
                    n = n * 10 + (text[p] - u'0');
                    // One more than the largest int32_t is let through here because the sign is
                    // not applied yet and -2147483648 is valid. Once the flag is set, n stops
                    // growing, so a long run of digits cannot overflow the 64 bits.
                    if (n > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
                        overflow = true;
                    }
                }
                ++p;
            }
            if (p == digits || overflow) break;
            if (negative) n = -n;
            // Without a minus sign 2147483648 is still in n at this point and is refused.
            if (n > std::numeric_limits<int32_t>::max()) break;
            value.number = static_cast<int32_t>(n);
            pos = p;
            values->push_back(std::move(value));
        } else {
            size_t end = pos;
            while (end < text.size() && !IsBlank(text[end])) ++end;
            const size_t length = end - pos;
            // With width 31, a text of 31 characters is read whole and the reading goes on. One of
            // 32 gives its first 31, is counted, and leaves the later fields unread.
            if (length > field.width) {
                value.text = std::u16string(text.substr(pos, field.width));
                values->push_back(std::move(value));
                break;  // an over-long text ends the reading
            }
            value.text = std::u16string(text.substr(pos, length));
            pos = end;
            values->push_back(std::move(value));
        }
    }
    return values->size();
}

}  // namespace vlnconnect

#include "Programs/Applications/VLNConnect/LoginForms.h"

#include <limits>

#include "platform/text/codepage.h"

namespace vlnconnect {

namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

void PutByte(std::string* out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out->push_back('%');
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 0x0F]);
}

// The JIS X 0208 code of a CP932 double-byte character; false when it has none.
bool ToJis(unsigned char lead, unsigned char trail, unsigned char* j1, unsigned char* j2) {
    if (!IsLeadByte(lead)) return false;
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
    int row = lead >= 0xE0 ? lead - 0xC1 : lead - 0x81;
    int hi = 0;
    int lo = 0;
    if (trail >= 0x9F) {
        hi = row * 2 + 0x22;
        lo = trail - 0x7E;
    } else {
        hi = row * 2 + 0x21;
        lo = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) return false;
    *j1 = static_cast<unsigned char>(hi);
    *j2 = static_cast<unsigned char>(lo);
    return true;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

std::string PercentEncodeEucJp(std::string_view cp932) {
    std::string out;
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto c = static_cast<unsigned char>(cp932[i]);
        if (IsLeadByte(c)) {
            if (i + 1 >= cp932.size()) break;  // a lead byte without its trail byte
            const auto t = static_cast<unsigned char>(cp932[++i]);
            unsigned char j1 = 0;
            unsigned char j2 = 0;
            if (ToJis(c, t, &j1, &j2)) {
                PutByte(&out, j1 | 0x80);
                PutByte(&out, j2 | 0x80);
            } else {
                PutByte(&out, 0x80);
                PutByte(&out, 0x80);
            }
        } else if (c >= 0xA1 && c <= 0xDF) {
            PutByte(&out, 0x8E);
            PutByte(&out, c);
        } else {
            PutByte(&out, c);
        }
    }
    return out;
}

bool BuildStartupQuery(std::u16string_view url, std::u16string_view memberId,
                       std::u16string_view password, std::u16string* out) {
    bool okId = false;
    bool okPassword = false;
    const std::string id = text::ToCp932(memberId, &okId);
    const std::string pw = text::ToCp932(password, &okPassword);
    if (!okId || !okPassword) return false;
    const std::string encodedId = PercentEncodeEucJp(id);
    const std::string encodedPw = PercentEncodeEucJp(pw);
    if (encodedId.size() > kMaxEncodedValue || encodedPw.size() > kMaxEncodedValue) return false;
    std::u16string query = std::u16string(url) + u"?I_loginid=" + Ascii(encodedId) +
                           u"&I_password=" + Ascii(encodedPw);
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
            if (unreserved) {
                escaped->push_back(ch);
            } else {
                PutByte(escaped, c);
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

size_t ScanReply(std::u16string_view text, const std::vector<ReplyField>& form,
                 std::vector<ReplyValue>* values) {
    values->clear();
    size_t pos = 0;
    for (const ReplyField& field : form) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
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
                    if (n > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
                        overflow = true;
                    }
                }
                ++p;
            }
            if (p == digits || overflow) break;
            if (negative) n = -n;
            if (n > std::numeric_limits<int32_t>::max()) break;
            value.number = static_cast<int32_t>(n);
            pos = p;
            values->push_back(std::move(value));
        } else {
            size_t end = pos;
            while (end < text.size() && !IsBlank(text[end])) ++end;
            const size_t length = end - pos;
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

// Form parsing, text decoding and credentials of the stand-in search service.
#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "tools/standin/services/search_internal.h"

namespace standin::search {

namespace {

// Returns -1 for a character that is no hex digit, which is how FormDecode tells a real escape
// from a stray percent sign.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Works on raw bytes and checks no character set, so a decoded value may still be ISO-2022-JP or
// CP932. A percent sign without two hex digits after it stays in the output as it stands; "%41"
// gives 4 * 16 + 1 = 65, "A".
std::string FormDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 &&
                   Hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Splitting comes before decoding, so an escaped "%26" or "%3D" ends up inside a name or value and
// does not cut it. Order and duplicates are kept, which Get and All depend on.
Form::Form(std::string_view body) {
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view part = body.substr(start, end - start);
        if (!part.empty()) {
            const size_t eq = part.find('=');
            // A name without "=" is stored with an empty value, so Get can tell it from an absent
            // name.
            if (eq == std::string_view::npos) {
                fields_.emplace_back(FormDecode(part), std::string());
            } else {
                // Only the first "=" separates; later ones belong to the value.
                fields_.emplace_back(FormDecode(part.substr(0, eq)), FormDecode(part.substr(eq + 1)));
            }
        }
        // For the last part this moves start past body.size() and ends the loop. After a trailing
        // "&" start equals the size, and the empty part is skipped.
        start = end + 1;
    }
}

std::optional<std::string> Form::Get(std::string_view name) const {
    for (const auto& [n, v] : fields_) {
        if (n == name) return v;
    }
    return std::nullopt;
}

std::vector<std::string> Form::All(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields_) {
        if (n == name) out.push_back(v);
    }
    return out;
}

// On failure the output keeps what was converted up to the bad byte, so callers must check the
// result before using it.
bool Iso2022JpToSjis(std::string_view jis, std::string* sjis) {
    sjis->clear();
    bool twoByte = false;
    for (size_t i = 0; i < jis.size();) {
        const unsigned char c = static_cast<unsigned char>(jis[i]);
        if (c == 0x1B) {
            if (i + 2 >= jis.size()) return false;
            const std::string_view esc = jis.substr(i + 1, 2);
            if (esc == "$B" || esc == "$@") {
                twoByte = true;
            } else if (esc == "(B" || esc == "(J") {
                twoByte = false;
            } else {
                return false;
            }
            i += 3;
            continue;
        }
        // Control characters and spaces are copied singly even in two-byte mode, and they do not
        // end that mode; only an escape sequence does.
        if (!twoByte || c >= 0x80 || c < 0x21) {
            sjis->push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (i + 1 >= jis.size()) return false;
        const unsigned char c2 = static_cast<unsigned char>(jis[i + 1]);
        if (c > 0x7E || c2 < 0x21 || c2 > 0x7E) return false;
        // JIS X 0208 row and cell to CP932.
        unsigned int s1 = ((c - 0x21u) >> 1) + 0x81u;
        // Jumps over 0xA0-0xDF, which CP932 uses for single-byte katakana.
        if (s1 > 0x9F) s1 += 0x40;
        unsigned int s2;
        if (c & 1) {
            s2 = c2 + 0x1Fu;
            // 0x7F is not a valid trail byte, so odd rows skip it: 0x60 becomes 0x80.
            if (s2 >= 0x7F) ++s2;
        } else {
            s2 = c2 + 0x7Eu;
        }
        sjis->push_back(static_cast<char>(s1));
        sjis->push_back(static_cast<char>(s2));
        i += 2;
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t keeps bytes from 0x80 up from sign-extending over the other bits. A
        // lone "A" (0x41) gives "QQ==".
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[v & 63] : '=');
    }
    return out;
}

std::string ServicePassword(std::string_view memberId) {
    const std::string_view id = memberId.substr(0, std::min<size_t>(memberId.size(), 18));
    // The check on from matters because substr throws when the start lies past the end. A short ID
    // leaves parts empty but keeps both dashes: "abc" gives "abc--".
    auto cut = [&](size_t from, size_t n) {
        return from >= id.size() ? std::string() : std::string(id.substr(from, n));
    };
    return cut(0, 5) + "-" + cut(5, 1) + "-" + cut(6, 9);
}

std::string AuthorizationFor(std::string_view user, std::string_view memberId) {
    return "Basic " + Base64(std::string(user) + ":" + ServicePassword(memberId));
}

// Apostrophes pass unchanged, so escaped text fits element content or attributes in double quotes.
std::string XmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Needs exactly four dot-separated numbers, each with at least one digit; value is written only on
// success.
bool ParseDegMinSec(std::string_view text, char letter, int32_t* value) {
    if (text.empty() || text[0] != letter) return false;
    long parts[4] = {0, 0, 0, 0};
    size_t k = 0;
    bool digit = false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (!digit || ++k > 3) return false;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            parts[k] = parts[k] * 10 + (c - '0');
            // Checked after every digit, so a long digit run is refused before parts[k] can
            // overflow.
            if (parts[k] > 100000) return false;
            digit = true;
        } else {
            return false;
        }
    }
    if (k != 3 || !digit) return false;
    const long tenths = ((parts[0] * 3600 + parts[1] * 60 + parts[2]) * 10 + parts[3]);
    *value = static_cast<int32_t>(tenths * 256 / 10);
    return true;
}

bool ParseMapPosition(std::string_view text, int32_t* longitude, int32_t* latitude) {
    const size_t n = text.find('N');
    if (n == std::string_view::npos) return false;
    // Longitude is parsed first, so it may already be overwritten when the latitude fails.
    return ParseDegMinSec(text.substr(0, n), 'E', longitude) &&
           ParseDegMinSec(text.substr(n), 'N', latitude);
}

// Treats the ellipsoid as flat around the mean latitude mu, which suits points near each other. k
// turns 1/256 arc-seconds into radians; the result is in metres.
double Distance(int32_t lon1, int32_t lat1, int32_t lon2, int32_t lat2) {
    const double k = 3.141592653589793 / 180 / 256 / 3600;
    const double mu = (lat1 + lat2) * 0.5 * k;
    const double dy = (lat1 - lat2) * k * 6334834 / std::pow(1 - 0.006674 * std::sin(mu) * std::sin(mu), 1.5);
    // East-west distance shrinks with the cosine of the latitude. The longitude difference is not
    // wrapped at 180 degrees.
    const double dx = (lon1 - lon2) * k * 6377397 / std::sqrt(1 - 0.006674 * std::sin(mu) * std::sin(mu)) * std::cos(mu);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace standin::search

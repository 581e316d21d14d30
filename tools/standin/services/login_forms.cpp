// Helpers of the stand-in login service (see login_forms.h); no service registers here.
#include "tools/standin/services/login_forms.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>

namespace standin::login {

namespace {

// The whole text must be one number within low and high, both included: for 0 to 99, "99" passes
// while "100", "5x" and an empty text fail and leave *out untouched.
bool ParseNumber(std::string_view text, int low, int high, int* out) {
    int value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

// Splits at the first colon: "delay:1500" gives the name "delay" and the argument "1500". Names
// without a colon are matched apart from those that need a number, so "delay" alone and "normal:1"
// are both refused.
bool ParseMode(std::string_view text, Mode* mode) {
    using K = Mode::Kind;
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::string_view arg =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    // Filled in locally, so the caller's mode changes only on success.
    Mode m;
    if (colon == std::string_view::npos) {
        if (name == "normal") {
            m.kind = K::kNormal;
        } else if (name == "empty") {
            m.kind = K::kEmpty;
        } else if (name == "garbage") {
            m.kind = K::kGarbage;
        } else if (name == "short") {
            m.kind = K::kShort;
        } else if (name == "long-field") {
            m.kind = K::kLongField;
        } else {
            return false;
        }
    } else if (name == "status") {
        m.kind = K::kStatus;
        if (!ParseNumber(arg, 0, 99, &m.value)) return false;
    } else if (name == "http") {
        m.kind = K::kHttp;
        if (!ParseNumber(arg, 100, 599, &m.value)) return false;
    } else if (name == "delay") {
        m.kind = K::kDelay;
        if (!ParseNumber(arg, 0, 60000, &m.value)) return false;
    } else {
        return false;
    }
    *mode = m;
    return true;
}

namespace {

// Converts text between two encodings whole; false when a character does not convert.
bool Recode(const char* to, const char* from, const std::string& text, std::string* out) {
    out->clear();
    if (text.empty()) return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four bytes for each input byte leave room for the growth between these encodings, so one
    // iconv call is enough: 6 bytes of input get 28.
    std::string buffer(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // iconv fails on an invalid or cut-off character; input left over counts as failure too, so a
    // partial result is never handed out.
    if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
    // outLeft is the unused tail: two common kanji, 6 bytes in UTF-8, fill 4 of the 28 bytes in
    // EUC-JP and leave 24.
    buffer.resize(buffer.size() - outLeft);
    *out = std::move(buffer);
    return true;
}

}  // namespace

bool Utf8ToEucJp(const std::string& utf8, std::string* eucjp) {
    return Recode("EUC-JP", "UTF-8", utf8, eucjp);
}

bool EucJpToUtf8(const std::string& eucjp, std::string* utf8) {
    return Recode("UTF-8", "EUC-JP", eucjp, utf8);
}

// Rewrites only the values of the listed names and keeps the order and separators:
// "/p?x=1&applikey=K" becomes "/p?x=1&applikey=****".
std::string MaskTarget(std::string_view target) {
    static const char* const kSecret[] = {"I_loginid", "I_password", "I_applikey", "I_applipwd",
                                          "applikey"};
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, q + 1));
    std::string_view rest = target.substr(q + 1);
    bool first = true;
    while (true) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (!first) out.push_back('&');
        first = false;
        const size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        bool secret = false;
        for (const char* s : kSecret) secret = secret || name == s;
        if (secret && eq != std::string_view::npos) {
            out.append(name);
            out.append("=****");
        } else {
            out.append(pair);
        }
        // Must come before the next line: npos + 1 wraps to 0 and the loop would never end.
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

// Gives nine lines; the key and password are the second and third.
std::string StartupReply(int status, const std::string& key, const std::string& password,
                         int interval, int idleLimit) {
    return std::to_string(status) + "\n" + key + "\n" + password + "\n1\n" +
           std::to_string(interval) + "\nSTANDIN\nMEMBER\n0\n" + std::to_string(idleLimit) +
           "\n";
}

// Gives seven lines: a single 0 stands where StartupReply has the key, the password and 1.
std::string SessionReply(int status, int interval, int idleLimit) {
    return std::to_string(status) + "\n0\n" + std::to_string(interval) + "\nSTANDIN\nMEMBER\n0\n" +
           std::to_string(idleLimit) + "\n";
}

}  // namespace standin::login

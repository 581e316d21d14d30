// CP932 through iconv, and EUC-JP and ISO-2022-JP through the JIS X 0208 codes of the CP932
// characters, so that all three carry one repertoire (see codepage.h).
#include "platform/text/codepage.h"
#include "platform/text/detail.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <unordered_map>

namespace text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr const char* kUtf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
// glibc's "CP932": ASCII single bytes and the NEC and IBM rows. Its
// "SHIFT_JIS" reads 0x5C as the yen sign and rejects the NEC rows, so it is never used.
constexpr const char* kCp932 = "CP932";

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// A descriptor serves one conversion at a time, so each thread keeps its own pair.
struct Descriptors {
    Iconv toCp932{kCp932, kUtf16Native};
    Iconv fromCp932{kUtf16Native, kCp932};
};

Descriptors& ThreadDescriptors() {
    thread_local Descriptors descriptors;
    return descriptors;
}

bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Units of the character at in[i]: 2 for a surrogate pair, else 1.
size_t CharLength(std::u16string_view in, size_t i) {
    return IsHighSurrogate(in[i]) && i + 1 < in.size() && IsLowSurrogate(in[i + 1]) ? 2 : 1;
}

// Characters that the CP932 descriptor would accept but must not be written: the yen sign
// and the overline would become the ASCII bytes 0x5C and 0x7E, and the tag characters
// (U+E0000-U+E007F) would vanish without output. For ISO-2022-JP also ESC, SO and SI, which
// would act as shift functions in the output. Answers the units to skip, 0 when allowed.
size_t BlockedLength(std::u16string_view in, size_t i, bool iso2022) {
    const char16_t u = in[i];
    if (u == 0x00A5 || u == 0x203E) return 1;
    if (iso2022 && (u == 0x1B || u == 0x0E || u == 0x0F)) return 1;
    if (u == 0xDB40 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDC7F) return 2;
    return 0;
}

// Converts one run without blocked characters and appends it to out (whose first `written`
// bytes are kept). Lenient: each unmappable character becomes '?'.
bool EncodeRun(iconv_t cd, std::u16string_view run, std::string& out, size_t& written, bool lenient,
               bool& clean) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(run.data()));
    size_t il = run.size() * sizeof(char16_t);
    bool flushing = false;
    for (;;) {
        if (out.size() - written < 4) out.resize(out.size() * 2 + 16);
        char* op = out.data() + written;
        size_t ol = out.size() - written;
        const size_t r =
            flushing ? iconv(cd, nullptr, nullptr, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
        const int error = errno;
        written = static_cast<size_t>(op - out.data());
        if (r != static_cast<size_t>(-1)) {
            if (flushing) return true;
            flushing = true;  // input done: write any final shift sequence
            continue;
        }
        if (error == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        clean = false;
        // Nothing is left to flush for the stateless descriptors used here; should it fail
        // all the same, the text is taken as it stands.
        if (flushing) return lenient;
        if (!lenient) return false;
        if (il == 0) {
            flushing = true;
            continue;
        }
        // EILSEQ, or EINVAL for a lone surrogate at the end: the character at ip cannot be
        // converted.
        const size_t offset = run.size() - il / sizeof(char16_t);
        const size_t skip = CharLength(run, offset);
        if (written == out.size()) out.resize(out.size() * 2 + 16);
        out[written++] = '?';
        ip += skip * sizeof(char16_t);
        il -= skip * sizeof(char16_t);
    }
}

bool EncodeCp932(std::u16string_view in, std::string& out, bool lenient, bool iso2022) {
    Descriptors& d = ThreadDescriptors();
    if (!d.toCp932.valid()) {
        // Without a descriptor nothing but the replacement can be produced.
        if (!lenient) return false;
        for (size_t i = 0; i < in.size(); i += CharLength(in, i)) out.push_back('?');
        return in.empty();
    }
    bool clean = true;
    size_t written = out.size();
    out.resize(written + in.size() + 16);
    size_t runStart = 0;
    for (size_t i = 0;;) {
        const size_t blocked = i < in.size() ? BlockedLength(in, i, iso2022) : 0;
        if (i < in.size() && blocked == 0) {
            ++i;
            continue;
        }
        if (i > runStart && !EncodeRun(d.toCp932.get(), in.substr(runStart, i - runStart), out,
                                       written, lenient, clean)) {
            out.resize(written);
            return false;
        }
        if (i == in.size()) break;
        clean = false;
        if (!lenient) return false;
        if (written == out.size()) out.resize(out.size() * 2 + 16);
        out[written++] = '?';
        i += blocked;
        runStart = i;
    }
    out.resize(written);
    return clean;
}

bool DecodeCp932(std::string_view in, std::u16string& out, bool lenient) {
    Descriptors& d = ThreadDescriptors();
    if (!d.fromCp932.valid()) {
        if (!lenient) return false;
        out.append(in.size(), kReplacement);
        return in.empty();
    }
    iconv_t cd = d.fromCp932.get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bool clean = true;
    size_t written = out.size();  // in units
    out.resize(written + in.size() / 2 + 16);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    bool flushing = false;
    for (;;) {
        if (out.size() - written < 2) out.resize(out.size() * 2 + 16);
        char* base = reinterpret_cast<char*>(out.data());
        char* op = base + written * sizeof(char16_t);
        size_t ol = (out.size() - written) * sizeof(char16_t);
        const size_t r =
            flushing ? iconv(cd, nullptr, nullptr, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
        const int error = errno;
        written = static_cast<size_t>(op - base) / sizeof(char16_t);
        if (r != static_cast<size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (error == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        clean = false;
        if (flushing || !lenient) break;
        if (il == 0) {
            flushing = true;
            continue;
        }
        // EILSEQ, or EINVAL for a lead byte at the end of the input.
        // A broken lead byte takes its trail byte along unless that is ASCII, so that the
        // following text stays in step and no ASCII character is lost.
        const uint8_t b = static_cast<uint8_t>(ip[0]);
        const size_t skip = IsLeadByte(b) && il >= 2 && static_cast<uint8_t>(ip[1]) >= 0x80 &&
                                    IsTrailByte(static_cast<uint8_t>(ip[1]))
                                ? 2
                                : 1;
        if (written == out.size()) out.resize(out.size() * 2 + 16);
        out[written++] = kReplacement;
        ip += skip;
        il -= skip;
    }
    out.resize(written);
    return clean;
}

// ---- JIS X 0208 codes of the CP932 double-byte characters ----

// JIS code (0x2121-0x7E7E) of a CP932 double-byte code; 0 when it lies outside rows 1-94.
uint16_t SjisToJis(uint8_t lead, uint8_t trail) {
    int row = lead <= 0x9F ? (lead - 0x70) * 2 : (lead - 0xB0) * 2;
    int cell;
    if (trail >= 0x9F) {
        cell = trail - 0x7E;
    } else {
        --row;
        cell = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return 0;
    return static_cast<uint16_t>(row << 8 | cell);
}

void JisToSjis(uint8_t row, uint8_t cell, char out[2]) {
    const int lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
    const int trail = (row & 1) ? cell + (cell >= 0x60 ? 0x20 : 0x1F) : cell + 0x7E;
    out[0] = static_cast<char>(lead);
    out[1] = static_cast<char>(trail);
}

struct JisTables {
    // JIS rows 1-94 as CP932 reads them; 0 where CP932 has no character.
    char16_t toUnicode[94 * 94] = {};
    // CP932 IBM extension code (lead 0xFA-0xFC) -> JIS code of its NEC-selected twin.
    std::unordered_map<uint16_t, uint16_t> ibmToJis;
};

JisTables BuildJisTables() {
    JisTables t;
    std::unordered_map<char16_t, uint16_t> necSelected;  // rows 89-92
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            char sjis[2];
            JisToSjis(static_cast<uint8_t>(row), static_cast<uint8_t>(cell), sjis);
            std::u16string u;
            if (!DecodeCp932(std::string_view(sjis, 2), u, false) || u.size() != 1) continue;
            t.toUnicode[(row - 0x21) * 94 + (cell - 0x21)] = u[0];
            if (row >= 0x21 + 88 && row <= 0x21 + 91) {
                necSelected.emplace(u[0], static_cast<uint16_t>(row << 8 | cell));
            }
        }
    }
    for (int lead = 0xFA; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!IsTrailByte(static_cast<uint8_t>(trail))) continue;
            const char sjis[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string u;
            if (!DecodeCp932(std::string_view(sjis, 2), u, false) || u.size() != 1) continue;
            const auto it = necSelected.find(u[0]);
            if (it != necSelected.end()) {
                t.ibmToJis.emplace(static_cast<uint16_t>(lead << 8 | trail), it->second);
            }
        }
    }
    return t;
}

const JisTables& Tables() {
    static const JisTables tables = BuildJisTables();
    return tables;
}

char16_t JisToUnicode(uint8_t row, uint8_t cell) {
    return Tables().toUnicode[(row - 0x21) * 94 + (cell - 0x21)];
}

// JIS code for a CP932 double-byte character produced by the encoder; 0 when it has none.
uint16_t JisCodeOf(uint8_t lead, uint8_t trail) {
    if (const uint16_t jis = SjisToJis(lead, trail)) return jis;
    const auto& map = Tables().ibmToJis;
    const auto it = map.find(static_cast<uint16_t>(lead << 8 | trail));
    return it == map.end() ? 0 : it->second;
}

constexpr char16_t kHalfwidthKatakanaFirst = 0xFF61;  // CP932 0xA1, JIS X 0201 0x21

enum class Page2022 { Ascii, Jis0208, Katakana };

void AppendShift(std::string& out, Page2022 to) {
    switch (to) {
        case Page2022::Ascii:
            out.append("\x1B(B");
            break;
        case Page2022::Jis0208:
            out.append("\x1B$B");
            break;
        case Page2022::Katakana:
            out.append("\x1B(I");
            break;
    }
}

bool EncodeJis(std::u16string_view in, std::string& out, bool lenient, bool iso2022) {
    std::string sjis;
    bool clean = EncodeCp932(in, sjis, lenient, iso2022);
    if (!clean && !lenient) return false;
    out.reserve(out.size() + sjis.size() + 8);
    Page2022 page = Page2022::Ascii;
    auto shift = [&](Page2022 to) {
        if (iso2022 && page != to) {
            AppendShift(out, to);
            page = to;
        }
    };
    for (size_t i = 0; i < sjis.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(sjis[i]);
        if (b < 0x80) {
            shift(Page2022::Ascii);
            out.push_back(static_cast<char>(b));
        } else if (b >= 0xA1 && b <= 0xDF) {
            if (iso2022) {
                shift(Page2022::Katakana);
                out.push_back(static_cast<char>(b - 0x80));
            } else {
                out.push_back('\x8E');
                out.push_back(static_cast<char>(b));
            }
        } else {
            // The encoder writes whole double-byte characters only.
            const uint8_t trail = i + 1 < sjis.size() ? static_cast<uint8_t>(sjis[i + 1]) : 0;
            ++i;
            const uint16_t jis = JisCodeOf(b, trail);
            if (jis == 0) {
                clean = false;
                if (!lenient) return false;
                shift(Page2022::Ascii);
                out.push_back('?');
                continue;
            }
            const uint8_t mask = iso2022 ? 0x00 : 0x80;
            shift(Page2022::Jis0208);
            out.push_back(static_cast<char>((jis >> 8) | mask));
            out.push_back(static_cast<char>((jis & 0xFF) | mask));
        }
    }
    shift(Page2022::Ascii);
    return clean;
}

bool InGraphic94(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
bool InEucGraphic(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

bool DecodeEucJp(std::string_view in, std::u16string& out, bool lenient) {
    bool clean = true;
    out.reserve(out.size() + in.size());
    const size_t n = in.size();
    auto at = [&](size_t k) -> uint8_t { return k < n ? static_cast<uint8_t>(in[k]) : 0; };
    size_t i = 0;
    while (i < n) {
        const uint8_t b = at(i);
        char16_t u = 0;
        size_t length = 1;
        if (b < 0x80) {
            u = b;
        } else if (b == 0x8E) {
            if (at(i + 1) >= 0xA1 && at(i + 1) <= 0xDF) {
                u = static_cast<char16_t>(kHalfwidthKatakanaFirst + (at(i + 1) - 0xA1));
                length = 2;
            }
        } else if (b == 0x8F) {
            // JIS X 0212 is outside the repertoire; a whole sequence is one invalid character.
            if (InEucGraphic(at(i + 1)) && InEucGraphic(at(i + 2))) length = 3;
        } else if (InEucGraphic(b) && InEucGraphic(at(i + 1))) {
            u = JisToUnicode(b & 0x7F, at(i + 1) & 0x7F);
            length = 2;
        }
        if (u == 0 && b != 0) {
            clean = false;
            if (!lenient) return false;
            u = kReplacement;
        }
        out.push_back(u);
        i += length;
    }
    return clean;
}

bool DecodeIso2022Jp(std::string_view in, std::u16string& out, bool lenient) {
    bool clean = true;
    out.reserve(out.size() + in.size());
    const size_t n = in.size();
    auto at = [&](size_t k) -> uint8_t { return k < n ? static_cast<uint8_t>(in[k]) : 0; };
    Page2022 page = Page2022::Ascii;
    size_t i = 0;
    while (i < n) {
        const uint8_t b = at(i);
        if (b == 0x1B) {
            const uint8_t b1 = at(i + 1), b2 = at(i + 2);
            bool known = true;
            if (b1 == '(' && (b2 == 'B' || b2 == 'J')) {
                page = Page2022::Ascii;
            } else if (b1 == '$' && (b2 == 'B' || b2 == '@')) {
                page = Page2022::Jis0208;
            } else if (b1 == '(' && b2 == 'I') {
                page = Page2022::Katakana;
            } else {
                known = false;
            }
            if (known) {
                i += 3;
                continue;
            }
        }
        char16_t u = 0;
        size_t length = 1;
        if (b == 0x1B || b == 0x0E || b == 0x0F || b >= 0x80) {
            // unknown escape sequence, locking shifts, 8-bit bytes: invalid
        } else if (b == '\r' || b == '\n') {
            u = b;
        } else if (page == Page2022::Ascii) {
            u = b;
        } else if (page == Page2022::Katakana) {
            if (b >= 0x21 && b <= 0x5F) {
                u = static_cast<char16_t>(kHalfwidthKatakanaFirst + (b - 0x21));
            }
        } else if (InGraphic94(b) && InGraphic94(at(i + 1))) {
            u = JisToUnicode(b, at(i + 1));
            length = 2;
        }
        if (u == 0 && !(b == 0 && page == Page2022::Ascii)) {
            clean = false;
            if (!lenient) return false;
            u = kReplacement;
        }
        out.push_back(u);
        i += length;
    }
    return clean;
}

bool DecodeImpl(CodePage page, std::string_view bytes, std::u16string& out, bool lenient) {
    switch (page) {
        case CodePage::Cp932:
            return DecodeCp932(bytes, out, lenient);
        case CodePage::EucJp:
            return DecodeEucJp(bytes, out, lenient);
        case CodePage::Iso2022Jp:
            return DecodeIso2022Jp(bytes, out, lenient);
        case CodePage::Utf8:
            return detail::DecodeUtf8(bytes, out, lenient);
    }
    return false;
}

bool EncodeImpl(CodePage page, std::u16string_view text, std::string& out, bool lenient) {
    switch (page) {
        case CodePage::Cp932:
            return EncodeCp932(text, out, lenient, false);
        case CodePage::EucJp:
            return EncodeJis(text, out, lenient, false);
        case CodePage::Iso2022Jp:
            return EncodeJis(text, out, lenient, true);
        case CodePage::Utf8:
            return detail::EncodeUtf8(text, out, lenient, "?");
    }
    return false;
}

}  // namespace

bool Decode(CodePage page, std::string_view bytes, std::u16string* out) {
    std::u16string result;
    const bool ok = DecodeImpl(page, bytes, result, false);
    if (out) {
        if (ok) {
            *out = std::move(result);
        } else {
            out->clear();
        }
    }
    return ok;
}

bool Encode(CodePage page, std::u16string_view text, std::string* out) {
    std::string result;
    const bool ok = EncodeImpl(page, text, result, false);
    if (out) {
        if (ok) {
            *out = std::move(result);
        } else {
            out->clear();
        }
    }
    return ok;
}

std::u16string DecodeLenient(CodePage page, std::string_view bytes) {
    std::u16string out;
    DecodeImpl(page, bytes, out, true);
    return out;
}

std::string EncodeLenient(CodePage page, std::u16string_view text) {
    std::string out;
    EncodeImpl(page, text, out, true);
    return out;
}

std::string ToCp932(std::u16string_view text, bool* ok) {
    std::string out;
    const bool exact = EncodeCp932(text, out, true, false);
    if (ok) *ok = exact;
    return out;
}

std::u16string FromCp932(std::string_view cp932, bool* ok) {
    std::u16string out;
    const bool exact = DecodeCp932(cp932, out, true);
    if (ok) *ok = exact;
    return out;
}

size_t Cp932Length(std::u16string_view text) { return ToCp932(text).size(); }

std::string TruncateCp932(std::string_view cp932, size_t maxBytes) {
    size_t cut = 0;
    while (cut < cp932.size()) {
        const size_t length = IsLeadByte(static_cast<uint8_t>(cp932[cut])) ? 2 : 1;
        if (cut + length > cp932.size() || cut + length > maxBytes) break;
        cut += length;
    }
    return std::string(cp932.substr(0, cut));
}

}  // namespace text

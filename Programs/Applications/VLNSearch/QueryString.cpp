/*
 * Builds the form-data queries for the search service from CP932 or UTF-16 input. A CQueryString
 * object keeps the prefecture and genre codes between calls, so they must be set before
 * BuildKeywordQuery reads them. Keyword text is cut, turned into ISO-2022-JP and percent-encoded
 * in that order, while level codes, readings and the genre version stay CP932 with just the
 * structural characters escaped. Area and hierarchy queries use no stored state. Each builder
 * clears the result first and fills it only when it returns true.
 */
#include "Programs/Applications/VLNSearch/QueryString.h"

#include <cstdio>

#include "core/Utility.h"
#include "platform/com/ptr.h"
#include "platform/text/codepage.h"

namespace vlnsearch {

namespace {

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// The JIS X 0208 bytes of a CP932 double-byte character; false when it has none.
bool SjisPairToJis(unsigned char c1, unsigned char c2, unsigned char* j1, unsigned char* j2) {
    // The arithmetic below ends at lead byte 0xEF, which gives JIS rows 0x7D and 0x7E, the last
    // ones. Higher lead bytes therefore go through Unicode and the ISO-2022-JP encoder.
    if (c1 >= 0xF0) {
        // IBM extensions: their NEC-selected codes; user-defined characters have none.
        const char pair[2] = {static_cast<char>(c1), static_cast<char>(c2)};
        bool ok = false;
        const std::u16string wide = text::FromCp932(std::string_view(pair, 2), &ok);
        if (!ok || wide.empty()) return false;
        std::string jis;
        if (!text::Encode(text::CodePage::Iso2022Jp, wide, &jis)) return false;
        // ESC $ B j1 j2 ESC ( B
        if (jis.size() != 8 || jis[0] != '\x1b' || jis[1] != '$' || jis[2] != 'B') return false;
        *j1 = static_cast<unsigned char>(jis[3]);
        *j2 = static_cast<unsigned char>(jis[4]);
        return true;
    }
    // Each lead byte covers two JIS rows, and subtracting 0x40 makes 0xE0 follow directly on 0x9F.
    // Example: 0x82 0xA0 gives row 0x23, raised to 0x24 because the trail is at least 0x9F, and
    // cell 0xA0 - 0x7E = 0x22.
    unsigned int a = c1 >= 0xE0 ? c1 - 0x40u : c1;
    unsigned int row = (a - 0x81u) * 2u + 0x21u;
    unsigned int cell;
    if (c2 >= 0x9F) {
        row += 1;
        cell = c2 - 0x7Eu;
    } else {
        // Trail bytes skip 0x7F, so those from 0x80 on subtract one more to keep the cells
        // contiguous: 0x7E gives 0x5F and 0x80 gives 0x60.
        cell = c2 >= 0x80 ? c2 - 0x20u : c2 - 0x1Fu;
    }
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return false;
    *j1 = static_cast<unsigned char>(row);
    *j2 = static_cast<unsigned char>(cell);
    return true;
}

std::string Number(int64_t n) { return std::to_string(n); }

std::string ToCp932Lenient(std::u16string_view s) {
    return text::EncodeLenient(text::CodePage::Cp932, s);
}

// The text cut to at most n bytes without splitting a double-byte character.
std::string CutSjis(std::string_view s, size_t n) { return core::CopySjisString(s, n + 1); }

// Converts before cutting because the limit counts CP932 bytes, not UTF-16 units. Empty codes keep
// their place.
std::vector<std::string> CutCodes(const std::vector<std::u16string>& codes) {
    std::vector<std::string> out;
    out.reserve(codes.size());
    for (const std::u16string& c : codes) out.push_back(CutSjis(ToCp932Lenient(c), kMaxCodeLength));
    return out;
}

// Level codes and readings are sent as they are; the characters that would change the form's
// structure are escaped (valid codes and readings never hold them).
std::string FormValue(std::string_view value) {
    std::string out;
    // Scanning byte by byte is enough: the escaped characters all lie below 0x40, where no CP932
    // trail byte falls, so a double-byte character is never split. Example: "A&B" becomes "A%26B".
    for (char c : value) {
        if (c == '&' || c == '=' || c == '%' || c == '+' || c == '\r' || c == '\n') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string Utf16ToAscii(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out.push_back(static_cast<char>(c < 0x80 ? c : '?'));
    return out;
}

}  // namespace

std::vector<std::u16string> ReadScriptArray(IDispatch* array) {
    std::vector<std::u16string> out;
    if (!array) return out;
    com::DispPtr a(array);
    com::Variant length;
    if (FAILED(a.GetPropertyByName(u"length", &length))) return out;
    int32_t n = com::ToI4(length);
    if (n <= 0) return out;
    if (n > kMaxArrayElements) n = kMaxArrayElements;
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = std::to_string(i);
        const std::u16string wname(name.begin(), name.end());
        com::Variant v;
        if (FAILED(a.GetPropertyByName(wname.c_str(), &v))) {
            // An unreadable element still takes its place, so later elements keep their script
            // index.
            out.emplace_back();
            continue;
        }
        out.push_back(com::ToStr(v));
    }
    return out;
}

// inDouble remembers which character set the last escape sequence selected, so an escape is
// written only where the kind of character changes. Example: 41 82 A0 becomes 41, ESC $ B, 24 22,
// ESC ( B.
std::string SjisToIso2022Jp(std::string_view sjis) {
    std::string out;
    bool inDouble = false;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sjis[i]);
        if (IsLead(c)) {
            if (i + 1 >= sjis.size()) break;  // a lead byte at the end
            const unsigned char t = static_cast<unsigned char>(sjis[i + 1]);
            // Stepping over the trail before testing it drops both bytes of a bad pair. The escape
            // is written after the test, so a dropped character opens no double-byte run.
            ++i;
            unsigned char j1 = 0, j2 = 0;
            if (!IsTrail(t) || !SjisPairToJis(c, t, &j1, &j2)) continue;
            if (!inDouble) out += "\x1b$B";
            inDouble = true;
            out.push_back(static_cast<char>(j1));
            out.push_back(static_cast<char>(j2));
            continue;
        }
        if (inDouble) out += "\x1b(B";
        inDouble = false;
        out.push_back(static_cast<char>(c));
    }
    if (inDouble) out += "\x1b(B";
    return out;
}

std::string PercentEncodeAll(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

void CQueryString::SetPrefectures(IDispatch* array) { SetPrefectures(ReadScriptArray(array)); }
void CQueryString::SetGenres(IDispatch* array) { SetGenres(ReadScriptArray(array)); }
void CQueryString::SetPrefectures(const std::vector<std::u16string>& codes) {
    prefectures_ = CutCodes(codes);
}
void CQueryString::SetGenres(const std::vector<std::u16string>& codes) { genres_ = CutCodes(codes); }

// The stored genres and the version go out for spot names only; position or prefectures go out for
// the three name searches only.
bool CQueryString::BuildKeywordQuery(std::string_view text, int32_t type, int32_t longitude,
                                     int32_t latitude, int32_t radius, int32_t results,
                                     std::string_view genreVersion, std::string* query) const {
    query->clear();
    struct TypeRow {
        const char* parameter;
        size_t cut;
        bool digits;
    };
    // Indexed by KeywordType, so the rows must stay in the enum's order. The cut limit counts
    // CP932 bytes before encoding.
    static const TypeRow kTypes[] = {
        {"SRCH_ADR&Address=", 104, false},  {"SRCH_STATION&Station=", 60, false},
        {"SRCH_ZIP&POSTAL=", 16, true},     {"SRCH_NAME&Name=", 80, false},
        {"SRCH_TEL&Tel=", 16, true},        {"SRCH_TELN&Name=", 70, false},
        {"SRCH_NAME&Name=", 80, false},
    };
    if (type < 0 || type > kKeywordTelevision) return false;
    const TypeRow& row = kTypes[type];
    std::string q = "Ver=2&SbmtPB=";
    q += row.parameter;
    // The cut comes before the digit filter, so separators count towards the limit: "100-0001"
    // uses eight of the 16 bytes and leaves 1000001.
    const std::string cut = CutSjis(text, row.cut);
    if (row.digits) {
        for (char c : cut) {
            if (c >= '0' && c <= '9') q.push_back(c);
        }
    } else {
        q += PercentEncodeAll(SjisToIso2022Jp(cut));
    }
    if (type == kKeywordSpotName) q += "&DataSrc=VLN_ALL";
    if (type == kKeywordTelevision) q += "&DataSrc=TVPOI";
    if (type == kKeywordSpotName || type == kKeywordDirectoryName || type == kKeywordTelevision) {
        // A value of -1 in any of the three means no position, and the stored prefectures are sent
        // instead; the two never go out together. A radius of 1500 is written as 1.5.
        if (longitude != -1 && latitude != -1 && radius != -1) {
            std::u16string lon, lat;
            core::FormatLongitudeDegMinSec(longitude, &lon);
            core::FormatLatitudeDegMinSec(latitude, &lat);
            char radiusText[64];
            std::snprintf(radiusText, sizeof radiusText, "%.1f", radius / 1000.0);
            q += "&MAP=" + Utf16ToAscii(lon) + Utf16ToAscii(lat) + "&Radius=" + radiusText;
        } else {
            std::string part;
            for (const std::string& code : prefectures_) {
                const std::string p = "&PrfCd=" + code;
                // The first code that does not fit ends the list, even if a shorter one follows.
                // Two-character codes make parameters of 9 characters, so 56 of them (504) fit.
                if (part.size() + p.size() > kMaxPrefecturePart) break;
                part += p;
            }
            q += part;
        }
    }
    if (type == kKeywordSpotName) {
        std::string part;
        for (const std::string& code : genres_) {
            const std::string p = "&Genre=" + code;
            if (part.size() + p.size() > kMaxGenrePart) break;
            part += p;
        }
        q += part;
    }
    q += "&RtnNum=" + Number(results);
    if (type == kKeywordSpotName && !genreVersion.empty()) {
        std::string part = "&GenreCodeVer=" + FormValue(genreVersion);
        // The limit includes the 14 characters of "&GenreCodeVer=". That leaves 241 for the value,
        // enough for kMaxGenreVersion bytes when nothing is escaped.
        if (part.size() > kMaxVersionPart) part.resize(kMaxVersionPart);
        q += part;
    }
    if (q.size() > kMaxQuery) return false;
    *query = std::move(q);
    return true;
}

bool CQueryString::BuildAreaQuery(int32_t areaType, int32_t longitude, int32_t latitude,
                                  int32_t radius, int32_t maximum, std::string* query) {
    query->clear();
    std::string q;
    if (areaType == kAreaFuel) {
        q = "kind=gs&ver=1";
    } else if (areaType == kAreaParking) {
        q = "kind=pi&type=1&carlimit=0&brand=0";
    } else {
        return false;
    }
    // Unlike in the keyword query, the position goes out as plain integers, latitude first, and is
    // left out when any of the three is -1.
    if (longitude != -1 && latitude != -1 && radius != -1) {
        q += "&lat=" + Number(latitude) + "&lon=" + Number(longitude) + "&srange=" + Number(radius);
    }
    q += "&smax=" + Number(maximum);
    *query = std::move(q);
    return true;
}

bool BuildHierarchyQuery(int32_t category, int32_t step, const std::vector<std::u16string>& levels,
                         const std::vector<std::u16string>* readings, std::string* query) {
    query->clear();
    std::string q;
    switch (category) {
        case kHierDistrict: q = "MODE=ADDR&STEPNO="; break;
        case kHierStation: q = "MODE=STATION&STEPNO="; break;
        case kHierIndex: q = "MODE=ADDR_IDX&STEPNO="; break;
        default: return false;
    }
    q += Number(step);
    const size_t n = levels.size() < kMaxLevelCodes ? levels.size() : kMaxLevelCodes;
    for (size_t i = 0; i < n; ++i) {
        const std::string value = FormValue(CutSjis(ToCp932Lenient(levels[i]), 255));
        if (category == kHierStation && step == 4 && i == 1) {
            // "pref,line,station": three parts of at most 2, 3 and 3 characters.
            std::string parts[3];
            size_t k = 0;
            for (char c : value) {
                if (c == ',') {
                    // Stops at a third comma, before an index past the end of parts could be used.
                    if (++k == 3) break;
                    continue;
                }
                parts[k].push_back(c);
            }
            // Example: "13,002,015" gives L2=13, L3=002 and L4=015. An absent part still sends its
            // parameter, with an empty value.
            q += "&L2=" + parts[0].substr(0, 2) + "&L3=" + parts[1].substr(0, 3) + "&L4=" +
                 parts[2].substr(0, 3);
            continue;
        }
        q += "&L" + Number(static_cast<int64_t>(i) + 1) + "=" + value;
    }
    if (readings && !readings->empty()) {
        const std::u16string start = (*readings)[0];
        // A single reading is sent with an empty YE.
        const std::u16string end = readings->size() > 1 ? (*readings)[1] : std::u16string();
        q += "&YS=" + FormValue(CutSjis(ToCp932Lenient(start), 255));
        q += "&YE=" + FormValue(CutSjis(ToCp932Lenient(end), 255));
    }
    *query = std::move(q);
    return true;
}

}  // namespace vlnsearch

/*
 * Turns text and numbers into the fields of comma-separated CP932 lines and back. CharLength sets
 * the step of the functions that walk a text, so filtering, cutting, escaping and the katakana
 * search agree on where a character begins. The functions that change a text in place build the
 * result in a second string and replace the caller's at the end. Nothing here keeps state between
 * calls, but a line has to be split at its commas before UnescapeText runs on a field, because
 * decoding brings commas back.
 */
#include "Programs/Components/VLNImport/pnd/PndText.h"

#include <charconv>
#include <cstring>

namespace vlnimport::pnd {

namespace {

// The gap between the two ranges, 0xA0 to 0xDF, holds the half-width katakana of CP932, which are
// one byte each.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Rebuilds text keeping the single-byte characters for which keep answers true and every
// double-byte character.
template <class Keep>
void FilterSingleBytes(std::string* text, Keep keep) {
    std::string out;
    out.reserve(text->size());
    for (size_t i = 0; i < text->size();) {
        const size_t n = CharLength(*text, i);
        if (n == 2 || keep(static_cast<unsigned char>((*text)[i]))) out.append(*text, i, n);
        i += n;
    }
    *text = std::move(out);
}

}  // namespace

// Reads text[i] unchecked, so i has to be below text.size(). The trail byte's value is not
// examined: whatever follows a lead byte belongs to its character.
size_t CharLength(std::string_view text, size_t i) {
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

std::string CutText(std::string_view text, size_t limit) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t n = CharLength(text, end);
        // Stops before the character that would pass the limit: with limit 3 and two double-byte
        // characters, end is 2, 2 + 2 exceeds 3, and 2 bytes are returned.
        if (end + n > limit) break;
        end += n;
    }
    return std::string(text.substr(0, end));
}

void RemoveFileNameChars(std::string* text) {
    // strchr also finds the terminating zero of its list, so without the test for !c a zero byte
    // in the text would be removed as well.
    FilterSingleBytes(text, [](unsigned char c) { return !std::strchr("\\/:,*?\"<>|", c) || !c; });
}

void RemoveLineBreaks(std::string* text) {
    FilterSingleBytes(text, [](unsigned char c) { return c != '\r' && c != '\n'; });
}

// The limit counts the escaped bytes, not the original ones: each comma, backslash or line break
// takes two of them.
void EscapeText(std::string* text, size_t limit) {
    std::string out;
    out.reserve(text->size() + 8);
    for (size_t i = 0; i < text->size();) {
        const size_t n = CharLength(*text, i);
        if (n == 1) {
            switch ((*text)[i]) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case ',': out += "\\c"; break;
                case '\\': out += "\\\\"; break;
                default: out += (*text)[i]; break;
            }
        } else {
            out.append(*text, i, n);
        }
        i += n;
    }
    *text = CutText(out, limit);
}

void UnescapeText(std::string* text) {
    std::string out;
    out.reserve(text->size());
    for (size_t i = 0; i < text->size();) {
        const size_t n = CharLength(*text, i);
        // The bound on i + 1 leaves a backslash at the very end to the plain copy below, since no
        // byte follows that could name an escape.
        if (n == 1 && (*text)[i] == '\\' && i + 1 < text->size()) {
            const char next = (*text)[i + 1];
            const char decoded = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 'c' ? ','
                                 : next == '\\' ? '\\' : 0;
            // Consuming both bytes at once keeps the second backslash of a pair from starting
            // another escape: backslash, backslash, n gives a backslash and an n, not a line feed.
            if (decoded) {
                out += decoded;
                i += 2;
                continue;
            }
        }
        out.append(*text, i, n);
        i += n;
    }
    *text = std::move(out);
}

int32_t ReadDecimalField(std::string_view field, size_t maxBytes) {
    if (field.size() >= maxBytes) return 0;
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        // Checked after each digit, so value cannot overflow 64 bits however long the field is.
        // One more than INT32_MAX is let through because -2147483648 needs it.
        if (value > int64_t{INT32_MAX} + 1) return 0;
    }
    if (negative) value = -value;
    // Catches the positive 2147483648 that the loop let pass.
    if (value > INT32_MAX || value < INT32_MIN) return 0;
    return static_cast<int32_t>(value);
}

std::string DecimalText(int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int GenreToCategory(std::string_view genreCode) {
    static const struct {
        const char* prefix;
        int category;
    } kRows[] = {
        {"VL01", 5}, {"VL02", 6}, {"VL03", 7}, {"VL04", 7}, {"VL05", 7}, {"VL06", 7},
        {"VL07", 2}, {"VL08", 2}, {"VL09", 3}, {"VL0A", 4}, {"VL0B", 7}, {"VL0C", 7},
        {"VL0D", 7}, {"VL0F", 5}, {"VL10", 1}, {"VLFF", 7}, {"VL00", 0},
    };
    // Only the first four characters count, so "VL0901" matches the "VL09" row and gives 3. A code
    // shorter than four characters equals no prefix and gives 7.
    for (const auto& row : kRows) {
        if (genreCode.substr(0, 4) == row.prefix) return row.category;
    }
    return 7;
}

const char* CategoryToGenre(int category) {
    // Indexed by category. Several genre codes share a category, so the way back is not exact:
    // "VL03" gives 7, and 7 gives "VLFF".
    static const char* const kGenres[] = {"VL00", "VL10", "VL07", "VL09",
                                          "VL0A", "VL01", "VL02", "VLFF"};
    return category >= 0 && category <= 7 ? kGenres[category] : "VLFF";
}

std::string KeepKatakana(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        if (n == 2) {
            const unsigned code = static_cast<unsigned char>(text[i]) << 8 |
                                  static_cast<unsigned char>(text[i + 1]);
            // 0x837F lies inside the katakana range but is no CP932 character, because 0x7F is not
            // a valid trail byte.
            if ((code >= 0x8340 && code <= 0x8396 && code != 0x837F) || code == 0x815B ||
                code == 0x815C) {
                out.append(text.substr(i, 2));
            }
        }
        i += n;
    }
    return out;
}

int ReadingForNavi(std::string_view comment, std::string_view yomi, std::string* out) {
    constexpr size_t kReadingBytes = 80;
    const std::string limited = CutText(comment, 2000);
    std::string_view line = limited;
    const size_t lf = line.find('\n');  // a trail byte is never a line feed
    if (lf != std::string_view::npos) line = line.substr(0, lf);

    // The first "<" and the next ">" after it, character by character.
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < line.size(); i += CharLength(line, i)) {
        // Only single-byte characters can be a bracket; full-width brackets are passed over.
        if (CharLength(line, i) != 1) continue;
        if (open == std::string_view::npos && line[i] == '<') {
            open = i;
        } else if (open != std::string_view::npos && line[i] == '>') {
            *out = CutText(KeepKatakana(line.substr(open + 1, i - open - 1)), kReadingBytes);
            // The first closed pair of brackets decides alone: without katakana between them the
            // result is empty and the Yomi is not consulted.
            return out->empty() ? 1 : 0;
        }
    }
    if (!yomi.empty()) {
        *out = CutText(KeepKatakana(yomi), kReadingBytes);
    } else {
        out->clear();
    }
    return out->empty() ? 1 : 0;
}

}  // namespace vlnimport::pnd

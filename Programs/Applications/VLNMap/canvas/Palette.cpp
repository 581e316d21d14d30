/*
 * Reads a palette file into a 256-entry colour table and fills the two halves of a canvas palette
 * from such a table and a logo colour list. ReadPaletteFile checks the id and rgb text of each
 * element with the two parsers and builds its table locally, so the caller's outputs change only
 * once the load has succeeded. The two copy functions write separate index ranges and can run in
 * either order.
 */
#include "Programs/Applications/VLNMap/canvas/Palette.h"

#include <algorithm>

#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnmap {
namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// A decimal integer with optional surrounding white space and sign; false on anything else or
// on a value that does not fit 32 bits.
bool ParseDecimal(std::u16string_view text, std::int32_t* out) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    size_t digits = 0;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i] - u'0');
        // Checking after each digit keeps the 64-bit value from overflowing however long the
        // number is. 2147483648 passes here because it is valid after a minus sign; without one,
        // the last range check rejects it.
        if (value > 0x80000000LL) return false;
        ++i;
        ++digits;
    }
    while (i < text.size() && IsSpace(text[i])) ++i;
    // Rejects text without digits, such as a lone sign, and leftovers, as in "5x".
    if (digits == 0 || i != text.size()) return false;
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

bool ParseRgbText(std::u16string_view text, ColorRef* out) {
    // The length test keeps the reads of text[1] to text[6] below in range.
    if (text.size() < 7 || text[0] != u'#') return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = HexDigit(text[1 + i]);
        if (v[i] < 0) return false;
    }
    *out = MakeColorRef(static_cast<std::uint8_t>(v[0] * 16 + v[1]),
                        static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                        static_cast<std::uint8_t>(v[4] * 16 + v[5]));
    return true;
}

int ReadPaletteFile(const std::u16string& path, std::vector<ColorRef>* colours, int* count) {
    if (colours == nullptr || count == nullptr) return kPaletteNoDocument;
    xml::Document doc;
    if (!doc.LoadFile(text::Utf16ToUtf8(path))) return kPaletteLoadFailed;
    std::vector<xml::Node> elements = doc.AsNode().SelectNodes(u"/colors/color");
    std::vector<ColorRef> table(kPaletteSize, 0);
    for (const xml::Node& element : elements) {
        xml::Node id = element.SelectSingleNode(u"id");
        xml::Node rgb = element.SelectSingleNode(u"rgb");
        if (id.IsNull() || rgb.IsNull()) continue;
        std::int32_t index = 0;
        // The range check must come before the index is used to write into the table.
        if (!ParseDecimal(id.Text(), &index) || index < 0 || index >= kPaletteSize) continue;
        ColorRef colour = 0;
        if (!ParseRgbText(rgb.Text(), &colour)) continue;
        // A repeated id overwrites the earlier colour.
        table[static_cast<size_t>(index)] = colour;
    }
    *colours = std::move(table);
    *count = static_cast<int>(std::min<size_t>(elements.size(), 0x7FFFFFFF));
    return kPaletteOk;
}

void CopyMapColours(const std::vector<ColorRef>& fileColours, Palette* palette) {
    for (int i = 0; i < kMapColourCount; ++i) {
        (*palette)[static_cast<size_t>(i)] =
            static_cast<size_t>(i) < fileColours.size() ? fileColours[static_cast<size_t>(i)] : 0;
    }
}

void CopyLogoColours(const ColorRef* list, std::size_t count, Palette* palette) {
    // A null list counts as empty, so the whole logo half becomes black.
    if (list == nullptr) count = 0;
    for (size_t i = 0; i < static_cast<size_t>(kPaletteSize - kLogoColourFirst); ++i) {
        (*palette)[kLogoColourFirst + i] = i < count ? (list[i] & 0xFFFFFF) : 0;
    }
}

}  // namespace vlnmap

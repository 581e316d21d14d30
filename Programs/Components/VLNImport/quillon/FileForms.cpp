/*
 * Parses signed decimal text and finds direct child elements by name, the two steps that the spot
 * and route readers combine to get numbers out of their XML.
 */
#include "Programs/Components/VLNImport/quillon/FileForms.h"

#include <limits>
#include <system_error>

#include "platform/fs/file.h"
#include "platform/fs/fs.h"

namespace vlnimport {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

int32_t DecimalOf(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    // The first character that is no digit ends the number, so " -12abc" gives -12.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        // Stopping here keeps value far from 64-bit overflow however many digits follow.
        // 2147483648 must still pass, since after a minus sign it is the lowest valid number;
        // without the sign the range check below turns it into 0.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() ||
        value < std::numeric_limits<int32_t>::min()) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

xml::Node ChildElement(const xml::Node& node, std::u16string_view name) {
    for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
        if (child.Type() == xml::NodeType::Element && child.NodeName() == name) return child;
    }
    return {};
}

}  // namespace vlnimport

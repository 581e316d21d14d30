// Fixtures of the PND tests, written from the formats with writers of their own: bookmark files
// (MapShortcut in Shift_JIS), route files (Route) and PND lines, as plain bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Programs/Components/VLNImport/data/tests/store_files.h"
#include "platform/text/codepage.h"

namespace vlnimport::pnd::testing {

using Elements = std::vector<std::pair<std::string, std::string>>;  // name, CP932 value

using test_support::Sjis;

inline std::string EscapeXml(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// A document of the root element with these children, one per line.
inline std::string Document(const std::string& root, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<" + root + ">" + body + "\n</" +
           root + ">\r\n";
}
inline std::string Children(const Elements& elements, const std::string& indent = "\n\t") {
    std::string body;
    for (const auto& [name, value] : elements) {
        body += indent + "<" + name + ">" + EscapeXml(value) + "</" + name + ">";
    }
    return body;
}

inline std::string BookmarkXml(const Elements& elements) {
    return Document("MapShortcut", Children(elements));
}

// A route point element (Start, Pass, Goal) of these children.
inline std::string RoutePoint(const std::string& kind, const Elements& elements) {
    return "\n\t<" + kind + ">" + Children(elements, "\n\t\t") + "\n\t</" + kind + ">";
}
inline std::string RouteXml(const std::string& points, const Elements& setting) {
    return Document("Route", points + RoutePoint("Setting", setting));
}

using test_support::Names;
using test_support::ReadBytes;
using test_support::WriteBytes;

}  // namespace vlnimport::pnd::testing

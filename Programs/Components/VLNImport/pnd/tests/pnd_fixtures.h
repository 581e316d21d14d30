// Fixtures of the PND tests, written from the formats with writers of their own: bookmark files
// (MapShortcut in Shift_JIS), route files (Route) and PND lines, as plain bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnimport::pnd::testing {

using Elements = std::vector<std::pair<std::string, std::string>>;  // name, CP932 value

inline std::string Sjis(std::u16string_view s) { return text::ToCp932(s); }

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

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(folder, &entries, ec);
    std::vector<std::string> names;
    for (const vfs::DirEntry& e : entries) names.push_back(e.name);
    return names;
}

}  // namespace vlnimport::pnd::testing

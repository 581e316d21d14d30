/*
 * Reads the packages offered by the service and the program groups installed locally from XML into
 * plain structs, then compares the two. Both readers clear their output first and return false
 * only when the document cannot be loaded; a missing element just becomes an empty string.
 * BuildUpdateList joins the results by group ID and keeps the packages with a group that is absent
 * or older.
 */
#include "Programs/Applications/VLNUpdate/UpdateList.h"

#include "Programs/Applications/VLNUpdate/common/FuncVersion.h"
#include "platform/xml/dom.h"

namespace vlnupdate {

namespace {

std::u16string ChildText(const xml::Node& node, std::u16string_view name) {
    const xml::Node child = node.SelectSingleNode(name);
    return child ? child.Text() : std::u16string();
}

}  // namespace

bool ParsePackageList(std::string_view bytes, std::vector<Package>* out) {
    out->clear();
    xml::Document doc;
    if (!doc.LoadBytes(bytes, xml::Origin::Network)) return false;
    // A well-formed document without this path gives an empty list and still returns true.
    for (const xml::Node& p : doc.AsNode().SelectNodes(u"/PackageList/Package")) {
        Package pkg;
        pkg.name = ChildText(p, u"Name");
        pkg.version = ChildText(p, u"Version");
        pkg.date = ChildText(p, u"Date");
        pkg.size = ChildText(p, u"Size");
        pkg.description = ChildText(p, u"Description");
        for (const xml::Node& g : p.SelectNodes(u"ProgramGroupList/ProgramGroup")) {
            pkg.groups.push_back({ChildText(g, u"ID"), ChildText(g, u"Version"),
                                  ChildText(g, u"Host"), ChildText(g, u"Path")});
        }
        out->push_back(std::move(pkg));
    }
    return true;
}

bool ReadInstalledGroups(const std::string& currentVersionXml,
                         std::vector<std::pair<std::u16string, std::u16string>>* out) {
    out->clear();
    xml::Document doc;
    if (!doc.LoadFile(currentVersionXml)) return false;
    for (const xml::Node& g : doc.AsNode().SelectNodes(u"/VersionList/ProgramGroup")) {
        out->emplace_back(ChildText(g, u"ID"), ChildText(g, u"Version"));
    }
    return true;
}

std::vector<UpdateItem> BuildUpdateList(
    const std::vector<Package>& packages,
    const std::vector<std::pair<std::u16string, std::u16string>>& installed) {
    std::vector<UpdateItem> items;
    for (const Package& pkg : packages) {
        UpdateItem item;
        for (const PackageGroup& g : pkg.groups) {
            const std::u16string* have = nullptr;
            // If an ID is listed twice, the first entry decides.
            for (const auto& [id, version] : installed) {
                if (id == g.id) {
                    have = &version;
                    break;
                }
            }
            if (!have) {
                item.status = 1;
            } else if (CFuncVersion::Compare(*have, g.version) < 0) {
                // Status 1 outranks 2. With group A older and group B missing, A sets 2 and B
                // overwrites it with 1; in the reverse order the 1 stays. Both groups add their
                // path either way.
                if (item.status == 0) item.status = 2;
            } else {
                // A group that is already current or newer adds no path, so paths holds just what
                // has to be fetched.
                continue;
            }
            item.paths.emplace_back(g.host, g.path);
        }
        // This also drops a package that has no groups.
        if (item.status == 0) continue;
        item.name = pkg.name;
        item.version = pkg.version;
        item.date = pkg.date;
        item.size = pkg.size;
        item.description = pkg.description;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace vlnupdate

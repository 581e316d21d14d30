/*
 * Converts route files to and from RouteRecord, whose slots hold start, via points and goal
 * without gaps. Read gathers the points with order keys while walking the XML, checks them as a
 * set and only then fills the slots. FileBytes goes the other way, building the whole document in
 * memory from the leading valid points, and Write passes those bytes to WriteNewFile. Read leaves
 * setting words as found, so a caller that needs accepted words runs ValidateRouteSettings before
 * Write.
 */
#include "Programs/Components/VLNImport/quillon/RouteData.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "Programs/Components/VLNImport/files/NewFile.h"
#include "Programs/Components/VLNImport/quillon/FileForms.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport {

namespace {

// The largest route file read; route files hold a few points and at most a route answer.
constexpr uint64_t kMaxRouteFileBytes = 16u << 20;

// Order keys of the points: the start first, the goal last, via points in between.
constexpr int kStartKey = 0;
// Has to stay above the highest key a via point can get in an accepted file, which is 5.
constexpr int kGoalKey = 7;

// The text of the child element name of node ("" when there is none).
std::u16string ChildText(const xml::Node& node, std::u16string_view name) {
    const xml::Node child = ChildElement(node, name);
    return child ? child.Text() : std::u16string();
}

// A text of the document as CP932 bytes that fit a field of size bytes.
std::string FieldText(std::u16string_view text, size_t size) {
    return core::CopySjisString(text::ToCp932(text), size);
}

std::u16string Decimal(int32_t value) { return text::Utf8ToUtf16(std::to_string(value)); }

// Appends "\n" and tabs to parent.
bool Indent(const xml::Document& doc, xml::Node& parent, int tabs) {
    return static_cast<bool>(
        parent.AppendChild(doc.CreateTextNode(u"\n" + std::u16string(tabs, u'\t'))));
}

// Appends the element name with its text after "\n\t\t".
bool AppendField(const xml::Document& doc, xml::Node& parent, std::u16string_view name,
                 std::u16string_view value) {
    xml::Node element = doc.CreateElement(name);
    if (!element || !Indent(doc, parent, 2)) return false;
    // An empty value leaves the element without a text node; the element itself is still written.
    if (!value.empty() && !element.AppendChild(doc.CreateTextNode(value))) return false;
    return static_cast<bool>(parent.AppendChild(element));
}

// The number of valid points from the first slot on, up to the first that is not valid.
int LeadingPoints(const RouteRecord& record) {
    // A gap ends the route: with slots 0 to 2 valid and slot 3 empty the count is 3, even if slot
    // 4 is filled. The bound is tested first, so a full record does not index past its last slot.
    int count = 0;
    while (count < kRoutePointSlots && record.points[count].IsValid()) ++count;
    return count;
}

}  // namespace

int CRouteData::Read(const std::string& path, RouteRecord* record) const {
    *record = RouteRecord();
    std::string bytes;
    std::error_code ec;
    xml::Document doc;
    if (!vfs::ReadRegularFile(path, &bytes, ec, kMaxRouteFileBytes) || !doc.LoadBytes(bytes)) {
        return kRouteNotLoaded;
    }
    const xml::Node route = doc.Root();
    if (!route || route.NodeName() != u"Route") return kRouteNoRoot;

    struct Keyed {
        int key;
        RoutePoint point;
    };
    // Points are kept with a key because the file may list them in another order than the route
    // runs, such as Goal before Pass.
    std::vector<Keyed> points;
    int starts = 0;
    int goals = 0;
    int nextPass = 1;
    for (xml::Node child = route.FirstChild(); child; child = child.NextSibling()) {
        if (child.Type() != xml::NodeType::Element) continue;
        const std::u16string name = child.NodeName();
        int key;
        if (name == u"Start") {
            key = kStartKey;
            ++starts;
        } else if (name == u"Goal") {
            key = kGoalKey;
            ++goals;
        } else if (name == u"Pass") {
            // Via points are numbered from 1 in document order. Higher numbers than 5 arise only
            // in files that the check after the loop rejects.
            key = nextPass++;
        } else {
            if (name == u"Setting") {
                for (int w = 0; w < kRouteWordCount; ++w) {
                    // A later Setting element overwrites all seven words, with empty ones where it
                    // lacks a child.
                    record->words[w] =
                        FieldText(ChildText(child, kRouteWordElements[w]), kRouteWordSize);
                }
            }
            continue;
        }
        RoutePoint point;
        point.name = FieldText(ChildText(child, u"Name"), kRoutePointNameSize);
        point.longitude = DecimalOf(ChildText(child, u"Longitude"));
        point.latitude = DecimalOf(ChildText(child, u"Latitude"));
        // The first invalid point ends the read before the counts are judged, so a file with both
        // troubles answers kRouteBadPoint. Setting words read up to then stay in the record, but
        // its points are still empty.
        if (!point.IsValid()) return kRouteBadPoint;
        points.push_back({key, std::move(point)});
    }
    // This also bounds the copy below: at most seven points go into seven slots, so slot cannot
    // run past the array.
    if (starts != 1 || goals != 1 || points.size() > kRoutePointSlots) return kRouteBadPoints;

    // Start, the via points in document order, goal.
    size_t slot = 0;
    // Points listed as Goal, Start, Pass, Pass have the keys 7, 0, 1, 2 and land in slots 0 to 3
    // as Start, Pass, Pass, Goal.
    for (int key = kStartKey; key <= kGoalKey; ++key) {
        for (const Keyed& k : points) {
            if (k.key == key) record->points[slot++] = k.point;
        }
    }
    return kRouteRead;
}

std::string CRouteData::FileBytes(const RouteRecord& record) {
    const int count = LeadingPoints(record);
    // A route needs a start and a goal. The empty string is the failure answer throughout this
    // function, and Write turns it into 0.
    if (count < 2) return {};
    xml::Document doc;
    doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\"");
    xml::Node route = doc.CreateElement(u"Route");
    xml::Node top = doc.AsNode();
    if (!top.AppendChild(route)) return {};
    for (int i = 0; i < count; ++i) {
        const RoutePoint& p = record.points[i];
        // Three points become Start, Pass and Goal; with two, index 1 is already the last, so no
        // Pass is written.
        const char16_t* tag = i == 0 ? u"Start" : i == count - 1 ? u"Goal" : u"Pass";
        xml::Node point = doc.CreateElement(tag);
        if (!Indent(doc, route, 1) || !route.AppendChild(point) ||
            !AppendField(doc, point, u"Name", text::FromCp932(p.name)) ||
            !AppendField(doc, point, u"Longitude", Decimal(p.longitude)) ||
            !AppendField(doc, point, u"Latitude", Decimal(p.latitude)) || !Indent(doc, point, 1)) {
            return {};
        }
    }
    xml::Node setting = doc.CreateElement(u"Setting");
    if (!Indent(doc, route, 1) || !route.AppendChild(setting)) return {};
    for (int w = 0; w < kRouteWordCount; ++w) {
        if (!AppendField(doc, setting, kRouteWordElements[w], text::FromCp932(record.words[w]))) {
            return {};
        }
    }
    // These breaks belong to the closing tags: one tab before that of Setting, none before that of
    // Route.
    if (!Indent(doc, setting, 1) || !Indent(doc, route, 0)) return {};
    return doc.SaveBytes();
}

int CRouteData::Write(const std::string& path, const RouteRecord& record) const {
    // The document is complete in memory before any file is created, so a failure while building
    // it leaves the disk untouched.
    const std::string bytes = FileBytes(record);
    if (bytes.empty()) return 0;
    return WriteNewFile(path, bytes) ? 1 : 0;
}

void ValidateRouteSettings(RouteRecord* record) {
    // The rows follow the order of RouteWord, and the first entry of a row is its default, so
    // neither order can change freely. The longest words have 11 bytes and just fit kRouteWordSize
    // with the terminating zero; a longer one would be cut by Read and no longer match.
    static const std::vector<std::string_view> kLists[kRouteWordCount] = {
        {"normal", "detailed", "rough"},
        {"normal", "distance", "width", "straight"},
        {"car", "carfast", "carslow", "bicycle", "walk"},
        {"default", "prior", "avoid"},
        {"default", "avoid"},
        {"use", "unuse"},
        {"compact-car", "midsize-car", "light-car"},
    };
    for (int w = 0; w < kRouteWordCount; ++w) {
        std::string& word = record->words[w];
        bool known = false;
        // The comparison is exact, case included: "Walk" for Way is not known and becomes "car".
        for (std::string_view accepted : kLists[w]) known = known || word == accepted;
        if (!known) word = std::string(kLists[w].front());
    }
}

}  // namespace vlnimport

/*
 * Converts routes between the XML route file and the single-line CP932 form. Export goes from
 * CNVNRouteRead through FormatRouteLine, import from ParseRouteLine through RouteFileBytes, with
 * CNVNRouteRecord in between. The record's points are laid out differently in each direction:
 * export holds start, goal, then passes, as the line does, while import holds them in travel order
 * with the goal last. A record from one path therefore cannot simply be passed to the writer of
 * the other.
 */
#include "Programs/Components/VLNImport/pnd/PndRoute.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "Programs/Components/VLNImport/pnd/PndFiles.h"
#include "Programs/Components/VLNImport/pnd/PndText.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport::pnd {

namespace {

// The position in this table is the index into record.settings, so the order must agree with
// kCalc, kCond and the other setting indices used by the mapping functions.
const char16_t* const kSettingNames[7] = {u"Calc", u"Cond", u"Way", u"Hw",
                                          u"Fr",   u"Rest", u"Charge"};

std::string ChildText(const xml::Node& parent, std::u16string_view name) {
    const xml::Node node = parent.SelectSingleNode(name);
    return node ? text::ToCp932(node.Text()) : std::string();
}
// A missing element reads as an empty text and so as 0, which for a longitude or latitude makes
// the point invalid.
int32_t ChildNumber(const xml::Node& parent, std::u16string_view name) {
    return ReadDecimalField(ChildText(parent, name));
}

bool IsValidPoint(const CNVNRouteRecord::Point& p) {
    return !p.name.empty() && p.longitude != 0 && p.latitude != 0;
}

// The comma-ended fields of a line, character by character, from offset on; each group takes
// count of them.
class FieldReader {
public:
    // Keeps a view and copies nothing, so the bytes must outlive the reader and the fields it
    // returns.
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
    // Reading resumes after the last comma taken. On "a,b,c,", Next(2) returns "a" and "b" and
    // moves pos_ to 4, so the following call begins at "c". When the fields run out it returns
    // false with the shorter list in fields.
    bool Next(size_t count, std::vector<std::string_view>* fields) {
        fields->clear();
        size_t start = pos_;
        for (size_t i = pos_; i < bytes_.size() && fields->size() < count;
             i += CharLength(bytes_, i)) {
            if (CharLength(bytes_, i) == 1 && bytes_[i] == ',') {
                fields->push_back(bytes_.substr(start, i - start));
                start = i + 1;
            }
        }
        pos_ = start;
        return fields->size() == count;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Route files
// ---------------------------------------------------------------------------------------------

int CNVNRouteRead(const std::string& path, CNVNRouteRecord* record) {
    std::string bytes;
    std::error_code ec;
    xml::Document doc;
    // Success is 1 and failure 0 in this function and CNVNRouteWrite, the opposite of the Export
    // and Import functions below.
    if (!vfs::ReadRegularFile(path, &bytes, ec) || !doc.LoadBytes(bytes)) return 0;
    const xml::Node route = doc.AsNode().SelectSingleNode(u"/Route");
    if (!route) return 0;

    CNVNRouteRecord out;
    int starts = 0, goals = 0, passes = 0;
    for (const xml::Node& child : route.ChildNodes()) {
        // Skips the whitespace text between elements.
        if (child.Type() != xml::NodeType::Element) continue;
        const std::u16string name = child.NodeName();
        size_t slot;
        if (name == u"Start") {
            // A second Start or Goal refuses the file instead of overwriting the first.
            if (starts++) return 0;
            slot = 0;
        } else if (name == u"Goal") {
            if (goals++) return 0;
            slot = 1;
        } else if (name == u"Pass") {
            // Slots 0 and 1 are taken, so the first Pass lands in slot 2, and the file is refused
            // once the passes exceed kRoutePoints - 2. The document order of Start, Goal and Pass
            // relative to each other does not matter.
            slot = 2 + passes++;
            if (slot >= kRoutePoints) return 0;
        } else {
            // Setting is optional and does not affect whether the file is accepted. Elements with
            // other names are passed over.
            if (name == u"Setting") {
                for (int i = 0; i < 7; ++i) {
                    out.settings[i] = CutText(ChildText(child, kSettingNames[i]), kSettingWordBytes);
                }
                out.totalTime = ChildNumber(child, u"TotalTime");
                out.distance = ChildNumber(child, u"Distance");
                out.fee = ChildNumber(child, u"Fee");
            }
            continue;
        }
        CNVNRouteRecord::Point& p = out.points[slot];
        p.name = CutText(ChildText(child, u"Name"), kRouteNameBytes);
        p.longitude = ChildNumber(child, u"Longitude");
        p.latitude = ChildNumber(child, u"Latitude");
        p.pointLon = ChildNumber(child, u"PointLon");
        p.pointLat = ChildNumber(child, u"PointLat");
        p.roadType = ChildNumber(child, u"RoadType");
        p.poiFlag = ChildNumber(child, u"PoiFlag");
        // One point without a name or with a 0 coordinate fails the whole route; it is not
        // dropped, as that would silently change the way.
        if (!IsValidPoint(p)) return 0;
    }
    // Duplicates were refused above, so this catches a missing Start or Goal. The caller's record
    // is assigned only after this check.
    if (starts != 1 || goals != 1) return 0;
    *record = std::move(out);
    return 1;
}

std::string RouteFileBytes(const CNVNRouteRecord& record) {
    // Counts the unbroken run of valid points from slot 0; the first invalid one ends the route.
    // Fewer than two cannot form a start and a goal, and the empty result signals failure.
    int count = 0;
    while (count < kRoutePoints && IsValidPoint(record.points[count])) ++count;
    if (count < 2) return {};

    xml::Document doc;
    doc.AsNode().AppendChild(
        doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\""));
    xml::Node route = doc.AsNode().AppendChild(doc.CreateElement(u"Route"));
    if (!route) return {};
    using Children = std::vector<std::pair<const char16_t*, std::u16string>>;
    // A text XML cannot carry (a control character) fails the whole file.
    bool ok = true;
    // Adds one element below the root with its children, each on an indented line. A bad value
    // only clears ok, and the check at the end then discards the finished document.
    auto append = [&](const char16_t* name, const Children& children) {
        route.AppendChild(doc.CreateTextNode(u"\n\t"));
        xml::Node element = route.AppendChild(doc.CreateElement(name));
        for (const auto& [child, value] : children) {
            element.AppendChild(doc.CreateTextNode(u"\n\t\t"));
            xml::Node node = element.AppendChild(doc.CreateElement(child));
            // An empty value is legal and leaves the element without text; SetText is called only
            // when there is something to store.
            if (!node || !xml::IsXmlText(value) || (!value.empty() && !node.SetText(value))) {
                ok = false;
            }
        }
        element.AppendChild(doc.CreateTextNode(u"\n\t"));
    };
    auto number = [](int64_t value) { return text::Utf8ToUtf16(DecimalText(value)); };
    for (int i = 0; i < count; ++i) {
        const CNVNRouteRecord::Point& p = record.points[i];
        // The role follows from the position: with count 4 the points become Start, Pass, Pass,
        // Goal. This is why the goal must be the last valid point here, not in slot 1.
        append(i == 0 ? u"Start" : i + 1 == count ? u"Goal" : u"Pass",
               {{u"Name", text::FromCp932(p.name)},
                {u"Longitude", number(p.longitude)},
                {u"Latitude", number(p.latitude)},
                {u"PointLon", number(p.pointLon)},
                {u"PointLat", number(p.pointLat)},
                {u"RoadType", number(p.roadType)},
                {u"PoiFlag", number(p.poiFlag)}});
    }
    Children settings;
    for (int i = 0; i < 7; ++i) settings.emplace_back(kSettingNames[i], text::FromCp932(record.settings[i]));
    settings.emplace_back(u"TotalTime", number(record.totalTime));
    settings.emplace_back(u"Distance", number(record.distance));
    settings.emplace_back(u"Fee", number(record.fee));
    append(u"Setting", settings);
    route.AppendChild(doc.CreateTextNode(u"\n"));
    return ok ? doc.SaveBytes() : std::string();
}

int CNVNRouteWrite(const std::string& path, const CNVNRouteRecord& record) {
    const std::string bytes = RouteFileBytes(record);
    // Empty bytes mean the route could not be built, so no file is created.
    return !bytes.empty() && WriteNewFile(path, bytes) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------------------------

bool MapRouteSettingsToNvn(const CNVNRouteRecord& record, NvnCodes* codes) {
    // The condition code merges two settings. "distance" with "prior" gives 1, and "distance" with
    // "avoid" gives 3, because avoiding replaces the base code. An unknown Cond gives 0 whatever
    // Hw says, and so does an unknown Hw.
    const std::string& cond = record.settings[kCond];
    const std::string& hw = record.settings[kHw];
    int base = -1;
    if (cond == "normal" || cond == "straight") base = 0;
    else if (cond == "distance") base = 1;
    else if (cond == "width") base = 2;
    if (base < 0) codes->condition = 0;
    else if (hw == "default" || hw == "prior") codes->condition = base;
    else if (hw == "avoid") codes->condition = 3;
    else codes->condition = 0;

    const std::string& charge = record.settings[kCharge];
    // An unknown or empty word falls back to 2, the code of "compact-car".
    codes->carSize = charge == "light-car" ? 1 : charge == "compact-car" ? 2
                   : charge == "midsize-car" ? 3 : charge == "motorcycle" ? 4 : 2;

    const std::string& way = record.settings[kWay];
    // Such routes have no export: FormatRouteLine fails on false. The condition and car size codes
    // are already set by then, so codes is not complete after a false result.
    if (way == "bicycle" || way == "walk") return false;
    codes->vehicle = way == "motorcycle" ? 1 : 0;
    return true;
}

void MapNvnSettingsToRoute(int condition, int carSize, int vehicle, CNVNRouteRecord* record) {
    // Each row holds Cond, Hw and Fr for one condition code. The rows agree with
    // MapRouteSettingsToNvn: "width" with "prior" maps back to 2, and "normal" with "avoid" to 3.
    // A change in one place needs the same change in the other.
    static const char* const kConditions[4][3] = {{"normal", "default", "default"},
                                                  {"distance", "default", "default"},
                                                  {"width", "prior", "default"},
                                                  {"normal", "avoid", "avoid"}};
    // A code outside 0 to 3 uses row 0.
    const auto& c = kConditions[condition >= 0 && condition <= 3 ? condition : 0];
    record->settings[kCalc] = "normal";
    record->settings[kCond] = c[0];
    record->settings[kHw] = c[1];
    record->settings[kFr] = c[2];
    record->settings[kRest] = "use";
    record->settings[kCharge] = carSize == 1 ? "light-car" : carSize == 3 ? "midsize-car"
                              : carSize == 4 ? "motorcycle" : "compact-car";
    // Vehicle 2 becomes "walk", which MapRouteSettingsToNvn refuses, so a route imported this way
    // cannot be exported again.
    record->settings[kWay] = vehicle == 1 ? "motorcycle" : vehicle == 2 ? "walk" : "car";
}

// ---------------------------------------------------------------------------------------------
// Route lines
// ---------------------------------------------------------------------------------------------

bool FormatRouteLine(const CNVNRouteRecord& record, std::string_view routeName, std::string* line) {
    NvnCodes codes;
    if (!MapRouteSettingsToNvn(record, &codes)) return false;
    std::string out;
    // Unused slots are written too, with an empty name and zeros, because ParseRouteLine finds the
    // groups and the closing fields purely by counting commas. The slot order start, goal, passes
    // comes from CNVNRouteRead.
    for (const CNVNRouteRecord::Point& p : record.points) {
        std::string name = p.name;
        EscapeText(&name, 41);
        out += CutText(name, kRouteNameBytes) + ",";
        // pointLon alone decides for both values, so the pair always comes from one source. With
        // pointLon 0 the position is written twice, even if pointLat is set.
        const bool access = p.pointLon != 0;
        for (int64_t value : {int64_t{access ? p.pointLon : p.longitude},
                              int64_t{access ? p.pointLat : p.latitude}, int64_t{p.longitude},
                              int64_t{p.latitude}, int64_t{p.roadType}, int64_t{p.poiFlag}}) {
            out += DecimalText(value) + ",";
        }
    }
    std::string name = CutText(routeName, kRouteNameBytes);
    RemoveFileNameChars(&name);
    // The closing group has seven fields like the point groups: route name, condition, time,
    // distance, fee, car size and vehicle.
    out += name + "," + DecimalText(codes.condition) + "," + DecimalText(record.totalTime) + "," +
           DecimalText(record.distance) + "," + DecimalText(record.fee) + "," +
           DecimalText(codes.carSize) + "," + DecimalText(codes.vehicle) + ",\r\n";
    *line = std::move(out);
    return true;
}

bool ParseRouteLine(std::string_view bytes, CNVNRouteRecord* record) {
    FieldReader reader(bytes);
    std::vector<std::string_view> f;
    struct Group {
        std::string name;
        int32_t v[6] = {};
    };
    std::array<Group, kRoutePoints> groups;
    for (Group& g : groups) {
        // All kRoutePoints groups must be present, even if empty; a shorter line is refused.
        if (!reader.Next(7, &f)) return false;
        g.name = CutText(f[0], kRouteNameBytes);
        // v[0] and v[1] are the access point's longitude and latitude, v[2] and v[3] the
        // position's, v[4] the road type and v[5] the POI flag.
        for (int i = 0; i < 4; ++i) g.v[i] = ReadDecimalField(f[1 + i], 17);
        for (int i = 4; i < 6; ++i) g.v[i] = f[1 + i].size() <= 1 ? ReadDecimalField(f[1 + i]) : 0;
    }
    if (!reader.Next(7, &f)) return false;
    // A code field longer than kLineCodeBytes counts as 0 rather than being cut, since a cut
    // number would be a different code.
    auto code = [](std::string_view field) {
        return field.size() <= kLineCodeBytes ? ReadDecimalField(field) : 0;
    };
    const int condition = code(f[1]);
    const int carSize = code(f[5]);
    const int vehicle = code(f[6]);

    // Only 0 marks an unused position. -1 passes, as it stands for "same as the access point" in
    // the loop below.
    auto usable = [](const Group& g) { return !g.name.empty() && g.v[2] != 0 && g.v[3] != 0; };
    if (!usable(groups[0]) || !usable(groups[1])) return false;
    // Turns line order into travel order. With a start, a goal, one pass and an empty fourth
    // group, the order is groups 0, 2, 1. The first unusable pass ends the list, so later groups
    // are left out.
    std::vector<const Group*> order = {&groups[0]};
    for (int i = 2; i < kRoutePoints && usable(groups[i]); ++i) order.push_back(&groups[i]);
    order.push_back(&groups[1]);

    CNVNRouteRecord out;
    for (size_t i = 0; i < order.size(); ++i) {
        const Group& g = *order[i];
        CNVNRouteRecord::Point& p = out.points[i];
        p.name = g.name;
        UnescapeText(&p.name);
        p.name = CutText(p.name, kRouteNameBytes);
        // Longitude and latitude are replaced separately: v[2] of -1 takes v[0], and v[3] of -1
        // takes v[1].
        p.longitude = g.v[2] == -1 ? g.v[0] : g.v[2];
        p.latitude = g.v[3] == -1 ? g.v[1] : g.v[3];
        p.pointLon = g.v[0];
        p.pointLat = g.v[1];
        // Road types outside 0 to 2 and flags other than 0 and 1 become 0.
        p.roadType = g.v[4] >= 0 && g.v[4] <= 2 ? g.v[4] : 0;
        p.poiFlag = g.v[5] == 0 || g.v[5] == 1 ? g.v[5] : 0;
    }
    MapNvnSettingsToRoute(condition, carSize, vehicle, &out);
    // Texts of 33 bytes or more count as 0 instead of being parsed.
    auto number = [](std::string_view field) {
        return field.size() < 33 ? ReadDecimalField(field) : 0;
    };
    out.totalTime = number(f[2]);
    out.distance = number(f[3]);
    out.fee = number(f[4]);
    *record = std::move(out);
    return true;
}

int ExportPndRoute(const std::string& routePath, const std::string& destination) {
    CNVNRouteRecord record;
    if (!CNVNRouteRead(routePath, &record)) return 1;
    // The line's route name is the file name without folder and extension, converted from UTF-8 to
    // the CP932 of the line.
    const std::string stem = std::filesystem::path(routePath).stem().string();
    std::string line;
    if (!FormatRouteLine(record, text::ToCp932(text::Utf8ToUtf16(stem)), &line)) return 1;
    return WriteNewFile(destination, line) ? 0 : 1;
}

int ImportPndRoute(const std::string& linePath, const std::string& destination) {
    std::string bytes;
    std::error_code ec;
    if (!vfs::ReadFile(linePath, &bytes, ec, kMaxLineFileBytes) || bytes.empty()) return 1;
    CNVNRouteRecord record;
    if (!ParseRouteLine(bytes, &record)) return 1;
    // Turns the writer's 1 for success into the 0 that the engines expect.
    return CNVNRouteWrite(destination, record) ? 0 : 1;
}

}  // namespace vlnimport::pnd

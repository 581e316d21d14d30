// The stand-in route service: GET of calcroute.cgi with START=, PASS= ..., GOAL= (positions as
// "E<d>.<m>.<s>.<t>N<d>.<m>.<s>.<t>"), CALC, COND, HW, FR, REST, TIME and access_key answers a
// binary route answer through the points, or a refusal. Points inside the sample region (seed
// route.seed, as the map service's data) are routed over its roads: snapped to the nearest road
// points and joined by shortest paths by COND, HW and FR (tools/routegen/RoadNetwork.h); points
// elsewhere get straight legs with guidance points between them.
//
// The query is read by this file's own parser over the target as sent: the client leaves the
// words as they are except for &, #, %, space, control characters and non-ASCII bytes, so "+"
// and "," stay themselves.
//
// Refusals (status negative, the code in the second byte): 1 an access_key that is not an
// accepted member ID, 2 a query without START and GOAL or with a malformed position, 4 more than
// five PASS points.
//
// Settings (--set):
//   route.path     the program's path (default "/cgi-bin/velora/calcroute.cgi")
//   route.members  accepted member IDs, comma-separated (default "velora-demo")
//   route.mode     the answer form (default "route"; see below)
//   route.code     the server code of mode "refuse" (default 3)
//   route.records  the number of records of mode "long" (default 65535)
//   route.seed     the seed of the sample region (default 1)
// Modes: route (a good answer), refuse, no-points (N 0), second-zero (second value 0),
// short-extension (a record's E one unit too small), long-extension (the goal's E one unit
// beyond the body),
// unterminated (a text without its zero byte), too-many-points (one route point more than
// asked), c0 (guidance points flagged 0xC0), zero-length (every point twice), trailing (bytes
// after the last record), long (route.records records, guidance every 10 records).
// GET /__route?mode=...&code=...&records=... changes them while the stand-in runs.
// Status codes, stalls and a body closed half-way are the core's fault switches (faults.h).
#include <charconv>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/mapgen/SampleData.h"
#include "tools/routegen/RoadNetwork.h"
#include "tools/routegen/RoutePlan.h"
#include "tools/standin/faults.h"
#include "tools/standin/services.h"

namespace standin {
namespace {

constexpr size_t kMaxPass = 5;

struct RouteState {
    std::mutex mutex;
    std::vector<std::string> members{"velora-demo"};
    std::string mode = "route";
    int code = 3;
    int records = 65535;
    uint64_t seed = 1;
};

// The sample region's road network, made at the first request that needs it.
const routegen::RoadNetwork& Network(uint64_t seed) {
    static std::once_flag once;
    static std::unique_ptr<routegen::RoadNetwork> network;
    std::call_once(once, [seed] {
        vln::mapgen::SampleOptions options;
        options.seed = seed;
        network = routegen::RoadNetwork::FromSample(vln::mapgen::GenerateSampleData(options));
    });
    return *network;
}

bool InsideRegion(const routegen::RoadNetwork& net, const std::vector<routegen::Position>& points) {
    int32_t w, s, e, n;
    net.Bounds(&w, &s, &e, &n);
    for (const auto& p : points)
        if (p.longitude < w || p.longitude > e || p.latitude < s || p.latitude > n) return false;
    return true;
}

RouteState& State() {
    static RouteState state;
    return state;
}

bool KnownMode(const std::string& m) {
    static const char* const kModes[] = {"route",        "refuse",        "no-points",
                                         "second-zero",  "short-extension", "long-extension",
                                         "unterminated", "too-many-points", "c0",
                                         "zero-length",  "trailing",      "long"};
    for (const char* k : kModes)
        if (m == k) return true;
    return false;
}

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

void Binary(httplib::Response& res, const std::string& body) {
    res.status = 200;
    res.set_content(body, "application/octet-stream");
}

void Answer(const httplib::Request& req, httplib::Response& res) {
    std::string mode;
    int code, records;
    uint64_t seed;
    std::vector<std::string> members;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        mode = State().mode;
        code = State().code;
        records = State().records;
        seed = State().seed;
        members = State().members;
    }
    const size_t q = req.target.find('?');
    const auto params =
        ParseQuery(q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1));
    std::string key;
    bool hasKey = false;
    routegen::PlanOptions options;
    std::vector<std::string> start, pass, goal;
    for (const auto& [name, value] : params) {
        if (name == "access_key") {
            key = value;
            hasKey = true;
        } else if (name == "START") {
            start.push_back(value);
        } else if (name == "PASS") {
            pass.push_back(value);
        } else if (name == "GOAL") {
            goal.push_back(value);
        } else if (name == "COND") {
            options.cond = value;
        } else if (name == "HW") {
            options.hw = value;
        } else if (name == "FR") {
            options.fr = value;
        }
    }
    bool member = false;
    for (const std::string& m : members) member = member || (hasKey && key == m);
    if (!member) return Binary(res, routeanswer::EncodeRefusal(1));
    if (start.size() != 1 || goal.size() != 1) return Binary(res, routeanswer::EncodeRefusal(2));
    if (pass.size() > kMaxPass) return Binary(res, routeanswer::EncodeRefusal(4));
    std::vector<routegen::Position> points(pass.size() + 2);
    bool ok = routegen::ParsePositionText(start[0], &points.front()) &&
              routegen::ParsePositionText(goal[0], &points.back());
    for (size_t i = 0; i < pass.size(); ++i)
        ok = ok && routegen::ParsePositionText(pass[i], &points[i + 1]);
    if (!ok) return Binary(res, routeanswer::EncodeRefusal(2));

    if (mode == "refuse") return Binary(res, routeanswer::EncodeRefusal(static_cast<uint8_t>(code)));
    routeanswer::Answer a;
    if (mode == "long") {
        a = routegen::PlanLong(points.front(), points.back(), static_cast<uint16_t>(records), 10);
    } else {
        const routegen::RoadNetwork& net = Network(seed);
        if (!InsideRegion(net, points) || !net.Plan(points, options, &a))
            a = routegen::PlanStraight(points, options);
    }
    if (mode == "no-points") a.count = 0;
    if (mode == "second-zero") a.second = 0;
    // The first record with an extension carries the broken forms.
    routeanswer::Record* withItems = nullptr;
    for (auto& r : a.records)
        if (!r.items.empty()) {
            withItems = &r;
            break;
        }
    if (withItems) {
        const size_t units = (routeanswer::EncodeRecord(*withItems).size() - 12) / 4;
        if (mode == "short-extension") withItems->extensionUnits = static_cast<uint8_t>(units - 1);
        if (mode == "unterminated") {
            // A lead text that fills the extension without its zero byte.
            withItems->rawExtension = "\x18" + std::string(units * 4 - 1, 'x');
            withItems->extensionUnits = static_cast<uint8_t>(units);
        }
    }
    if (mode == "long-extension") {
        // The goal's extension announces one unit more than the body holds.
        routeanswer::Record& goal = a.records.back();
        goal.items = {routeanswer::Item::Text(routeanswer::kFieldName, "GOAL")};
        std::string raw = routeanswer::EncodeItem(goal.items[0]);
        raw.resize((raw.size() + 3) / 4 * 4, '\0');
        goal.extensionUnits = static_cast<uint8_t>(raw.size() / 4 + 1);
        goal.rawExtension = raw;
    }
    if (mode == "too-many-points")
        a.records.insert(a.records.begin() + 1,
                         routeanswer::Record(points.front().longitude, points.front().latitude, 0x80));
    if (mode == "c0")
        for (auto& r : a.records)
            if (r.flags & 0x40) r.flags |= 0x80;
    if (mode == "zero-length") {
        std::vector<routeanswer::Record> twice;
        for (const auto& r : a.records) {
            twice.push_back(r);
            routeanswer::Record copy(r.longitude, r.latitude, static_cast<uint8_t>(r.flags & 0x0F));
            twice.push_back(copy);
        }
        twice.pop_back();
        a.records = std::move(twice);
    }
    if (mode == "trailing") a.trailing = "TRAILING BYTES";
    Binary(res, routeanswer::Encode(a));
}

void Control(const httplib::Request& req, httplib::Response& res) {
    std::string mode;
    int code = 0, records = 0;
    const bool hasMode = req.has_param("mode"), hasCode = req.has_param("code"),
               hasRecords = req.has_param("records");
    if (hasMode) mode = req.get_param_value("mode");
    if ((hasMode && !KnownMode(mode)) ||
        (hasCode && !ParseInt(req.get_param_value("code"), 0, 255, &code)) ||
        (hasRecords && !ParseInt(req.get_param_value("records"), 2, 65535, &records))) {
        res.status = 400;
        res.set_content("bad route setting\n", "text/plain");
        return;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    if (hasMode) State().mode = mode;
    if (hasCode) State().code = code;
    if (hasRecords) State().records = records;
    res.status = 200;
    res.set_content("ok\n", "text/plain");
}

bool Setup(Server& server, std::string* error) {
    const auto& o = server.options();
    const std::string path = o.Setting("route.path", "/cgi-bin/velora/calcroute.cgi");
    const std::string mode = o.Setting("route.mode", "route");
    int code = 3, records = 65535;
    std::vector<std::string> members;
    const std::string seedText = o.Setting("route.seed", "1");
    uint64_t seed = 0;
    const auto parsed = std::from_chars(seedText.data(), seedText.data() + seedText.size(), seed);
    std::istringstream in(o.Setting("route.members", "velora-demo"));
    for (std::string m; std::getline(in, m, ',');)
        if (!m.empty()) members.push_back(m);
    if (path.empty() || path[0] != '/' || !KnownMode(mode) || members.empty() ||
        !ParseInt(o.Setting("route.code", "3"), 0, 255, &code) ||
        !ParseInt(o.Setting("route.records", "65535"), 2, 65535, &records) ||
        parsed.ec != std::errc() || parsed.ptr != seedText.data() + seedText.size()) {
        *error = "route settings: path, mode, members, code, records or seed unusable";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().members = members;
        State().mode = mode;
        State().code = code;
        State().records = records;
        State().seed = seed;
    }
    server.Route("GET", path, Answer);
    server.Route("GET", "/__route", Control);
    return true;
}

const ServiceRegistration kRoute("route", Setup);

}  // namespace
}  // namespace standin

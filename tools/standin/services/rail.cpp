// The stand-in rail and station service: GET of wraprail.cgi with
//   act=search&from=&to=&ret_num=&year=&month=&day=&access_key=     train journeys
//   act=locatelocate&east=&north=&radius=&ret_num=&access_key=      stations around a position
//   act=stationlocate&from=&ret_num=&access_key=                    stations by name
// The names are CP932 bytes, percent-encoded ("+" a blank); east and north are
// "<degrees>.<minutes>.<seconds>.<tenths>"; the radius counts 100 m.
//
// The stations and lines are those the sample region's map labels (standin::search::Data, seed
// rail.seed): the lines, in their order, make one chain of stations, and a journey rides the
// chain from the departure to the arrival station. Journey 1 rides it as an express (every
// other station, with a surcharge), journey 2 flies the last leg (with flight fares), journeys
// 3 and 4 are the first one later in the day (waiting time in the total).
//
// Answers are Shift_JIS text, lines ending "\n":
//   line 1  "wraprail 1.00"
//   line 2  "OK", or "ERROR" and the reason on line 3
//   search: "RNUM,<from>,<to>,<yyyymmdd>,<journeys>", then eight lines per journey:
//     "SUMMRY,<minutes>,<distance 100 m>,<fare>,<changes>"
//     "ROUTES,<n>" and per segment: number, from, to, line, kind, 0, distance (100 m), minutes,
//                  second from name, second to name
//     "STATION,<count>" and per station: number (from 1), longitude, latitude (1/256 s)
//     "FARES,<count>" and per fare section: first segment, last segment, fare, 0
//     "EXPRESFARE,<count>" and per section: first, last, m and m pairs (name, fare)
//     "COMMENT,..."  "TRAINS,..."
//     "AIRF,<count>" and per flight: segment, m and m triples (name, fare, 0)
//   locatelocate, stationlocate: one line per station, nearest first:
//     "<name> 北緯 <d.m.s.f>） 東経 <d.m.s.f>）" (f: thousandths of 1/256 second)
// Reasons: "Not recognizable as a station name", "station name is not found",
// "Parameter Error" (an unknown access key, a missing or malformed value), "Data Not found",
// "station count over" (more stations match a name than ret_num).
//
// Settings (--set):
//   rail.path     the program's path (default "/cgi-bin/expwww/wraprail.cgi")
//   rail.members  accepted access keys, comma-separated (default "velora-demo")
//   rail.seed     the seed of the sample region (default 1)
//   rail.mode     the answer form (default "answer"):
//     answer      answers as the data give them
//     notrecog    ERROR "Not recognizable as a station name"
//     notfound    ERROR "station name is not found"
//     reason      ERROR with another reason ("Internal Error")
//     param       ERROR "Parameter Error"   nodata  ERROR "Data Not found"
//     countover   ERROR "station count over"
//     html        an HTML error page with status 200
//     six         six journeys
//     past        station and fare section numbers past the journey's entries
//     cut         the answer cut in the middle of a line
//     empty       200 with no body
//     garbage     a second line that is neither OK nor ERROR
// GET /__rail?mode=... changes the mode while the stand-in runs.
// Status codes, stalls and a body closed half-way are the core's fault switches (faults.h).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/mapgen/SampleData.h"
#include "tools/standin/services.h"
#include "tools/standin/services/search_internal.h"

namespace standin {
namespace {

struct RailState {
    std::mutex mutex;
    std::string mode = "answer";
    std::vector<std::string> members{"velora-demo"};
    uint64_t seed = 1;
};

RailState& State() {
    static RailState state;
    return state;
}

bool KnownMode(const std::string& m) {
    static const char* const kModes[] = {"answer", "notrecog", "notfound", "reason",
                                         "param",  "nodata",   "countover", "html",
                                         "six",    "past",     "cut",      "empty",
                                         "garbage"};
    for (const char* k : kModes)
        if (m == k) return true;
    return false;
}

std::optional<long long> ToInt(const std::string& text) {
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

// ---- the data ----

struct Station {
    std::string name;  // CP932
    int32_t longitude = 0;
    int32_t latitude = 0;
    size_t line = 0;  // index into Lines()
};

struct Network {
    std::vector<Station> chain;  // every line's stations, line after line
    std::vector<std::string> lines;
};

const Network& Net(uint64_t seed) {
    static std::once_flag once;
    static Network net;
    std::call_once(once, [seed] {
        const search::DataSet& data = search::Data(seed, vln::mapgen::kDefaultCentreLongitude,
                                                   vln::mapgen::kDefaultCentreLatitude);
        for (size_t l = 0; l < data.lines.size(); ++l) {
            net.lines.push_back(data.lines[l].name);
            for (size_t s : data.lines[l].stations) {
                const search::Spot& spot = data.spots[s];
                net.chain.push_back({spot.name, spot.longitude, spot.latitude, l});
            }
        }
    });
    return net;
}

// "駅" after a name is the same station.
constexpr char kEki[] = "\x89\x77";

std::optional<size_t> FindStation(const Network& net, std::string name) {
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < net.chain.size(); ++i)
            if (net.chain[i].name == name) return i;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, kEki) == 0) {
            name.resize(name.size() - 2);
        } else {
            break;
        }
    }
    return std::nullopt;
}

// Whether the bytes read as CP932 text without control characters.
bool LooksLikeName(const std::string& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == ',' || c == '<') return false;
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            if (i + 1 >= name.size()) return false;
            const auto t = static_cast<unsigned char>(name[++i]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
        }
    }
    return true;
}

// ---- journeys ----

struct Segment {
    size_t from = 0, to = 0;  // chain indexes
    std::string line;
    int distance = 1;  // 100 m
    int minutes = 1;
    bool flight = false;
};

struct Journey {
    std::vector<Segment> segments;
    int wait = 0;  // minutes before the first train
};

const char kFlightLine[] = "\x8b\xf3\x98\x48";        // "空路"
const char kLocal[] = "\x95\x81\x92\xca";             // "普通"
const char kExpress[] = "\x93\xc1\x8b\x7d";           // "特急"
const char kExpressFare[] = "\x93\xc1\x8b\x7d\x97\xbf\x8b\xe0";  // "特急料金"
const char kAirFare[] = "\x95\x81\x92\xca\x89\x5e\x92\xc0";      // "普通運賃"
const char kAirDiscount[] = "\x93\xc1\x8a\x84\x89\x5e\x92\xc0";  // "特割運賃"

Segment MakeSegment(const Network& net, size_t from, size_t to) {
    Segment s;
    s.from = from;
    s.to = to;
    s.line = net.lines[net.chain[std::min(from, to)].line];
    const double metres = search::Distance(net.chain[from].longitude, net.chain[from].latitude,
                                           net.chain[to].longitude, net.chain[to].latitude);
    s.distance = std::max(1, static_cast<int>(metres / 100.0 + 0.5));
    s.minutes = 1 + s.distance * 6 / 50;  // about 50 km/h
    return s;
}

Journey MakeJourney(const Network& net, size_t a, size_t b, int index) {
    std::vector<size_t> path;
    const int step = a <= b ? 1 : -1;
    for (size_t i = a;; i = static_cast<size_t>(static_cast<long long>(i) + step)) {
        path.push_back(i);
        if (i == b) break;
    }
    if (index == 1 && path.size() > 2) {  // the express stops at every other station
        std::vector<size_t> stops;
        for (size_t i = 0; i < path.size(); i += 2) stops.push_back(path[i]);
        if (stops.back() != path.back()) stops.push_back(path.back());
        path = std::move(stops);
    }
    Journey j;
    for (size_t i = 0; i + 1 < path.size(); ++i) j.segments.push_back(MakeSegment(net, path[i], path[i + 1]));
    if (index == 1)
        for (Segment& s : j.segments) s.minutes = std::max(1, s.minutes * 2 / 3);
    if (index == 2 && !j.segments.empty()) {
        Segment& last = j.segments.back();
        last.flight = true;
        last.line = kFlightLine;
        last.minutes = 30 + last.distance / 20;
    }
    if (index >= 3) j.wait = 15 * (index - 2);
    return j;
}

int Fare(int distance100) { return 150 + distance100 * 2; }

// Fare sections: runs of rail segments on one line (1-based first and last segment).
struct Section {
    int first, last, fare;
};

std::vector<Section> FareSections(const Journey& j) {
    std::vector<Section> out;
    for (size_t i = 0; i < j.segments.size(); ++i) {
        const Segment& s = j.segments[i];
        if (s.flight) continue;
        const int n = static_cast<int>(i) + 1;
        if (!out.empty() && out.back().last == n - 1 && j.segments[i - 1].line == s.line) {
            out.back().last = n;
            out.back().fare += s.distance * 2;
        } else {
            out.push_back({n, n, Fare(s.distance)});
        }
    }
    return out;
}

void WriteJourney(const Network& net, const Journey& j, int index, bool past, std::string* out) {
    const int n = static_cast<int>(j.segments.size());
    int minutes = j.wait, distance = 0, fare = 0, changes = 0;
    for (int i = 0; i < n; ++i) {
        minutes += j.segments[i].minutes;
        distance += j.segments[i].distance;
        if (i > 0 && j.segments[i].line != j.segments[i - 1].line) ++changes;
    }
    const std::vector<Section> sections = FareSections(j);
    for (const Section& s : sections) fare += s.fare;

    *out += "SUMMRY," + std::to_string(minutes) + "," + std::to_string(distance) + "," +
            std::to_string(fare) + "," + std::to_string(changes) + "\n";

    *out += "ROUTES," + std::to_string(n);
    for (int i = 0; i < n; ++i) {
        const Segment& s = j.segments[i];
        *out += "," + std::to_string(i + 1) + "," + net.chain[s.from].name + "," +
                net.chain[s.to].name + "," + s.line + "," +
                (s.flight ? std::string(kFlightLine) : std::string(index == 1 ? kExpress : kLocal)) +
                ",0," + std::to_string(s.distance) + "," + std::to_string(s.minutes) + ",,";
    }
    *out += "\n";

    *out += "STATION," + std::to_string(n + 1);
    for (int k = 0; k <= n; ++k) {
        const Station& st = net.chain[k < n ? j.segments[k].from : j.segments[n - 1].to];
        const int number = past && k == n ? n + 3 : k + 1;
        *out += "," + std::to_string(number) + "," + std::to_string(st.longitude) + "," +
                std::to_string(st.latitude);
    }
    *out += "\n";

    *out += "FARES," + std::to_string(sections.size());
    for (const Section& s : sections)
        *out += "," + std::to_string(s.first) + "," + std::to_string(past ? n + 2 : s.last) + "," +
                std::to_string(s.fare) + ",0";
    *out += "\n";

    if (index == 1 && n > 0) {
        *out += "EXPRESFARE,1,1," + std::to_string(n) + ",1," + kExpressFare + "," +
                std::to_string(300 + distance * 3) + "\n";
    } else {
        *out += "EXPRESFARE,0\n";
    }
    *out += "COMMENT,0\n";
    *out += "TRAINS,0\n";
    if (index == 2 && n > 0) {
        const int base = 8000 + j.segments[n - 1].distance * 10;
        *out += "AIRF,1," + std::to_string(n) + ",2," + kAirFare + "," + std::to_string(base) +
                ",0," + kAirDiscount + "," + std::to_string(base * 7 / 10) + ",0\n";
    } else {
        *out += "AIRF,0\n";
    }
}

// ---- station lines ----

// "<d>.<m>.<s>.<f>" with f in thousandths of 1/256 second.
std::string StationPosition(int32_t value) {
    const int32_t v = std::max<int32_t>(value, 0);
    return std::to_string(v / 921600) + "." + std::to_string(v % 921600 / 15360) + "." +
           std::to_string(v % 15360 / 256) + "." + std::to_string(v % 256 * 1000);
}

std::string StationLine(const Station& s) {
    // "北緯" ... "）" "東経" ... "）"
    return s.name + " \x96\x6b\x88\xdc " + StationPosition(s.latitude) + "\x81\x6a \x93\x8c\x8c\x6f " +
           StationPosition(s.longitude) + "\x81\x6a\n";
}

// "<d>.<m>.<s>.<t>" (tenths of a second) to 1/256 arc-second.
std::optional<int32_t> QueryPosition(const std::string& text) {
    long long f[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = text.find('.', at);
        const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        const auto v = ToInt(part);
        if (!v || *v < 0) return std::nullopt;
        f[i] = *v;
        if (i < 3 && dot == std::string::npos) return std::nullopt;
        at = dot + 1;
    }
    if (f[1] > 59 || f[2] > 59 || f[3] > 9 || f[0] > 180) return std::nullopt;
    return static_cast<int32_t>(f[0] * 921600 + f[1] * 15360 + f[2] * 256 + f[3] * 256 / 10);
}

// ---- answers ----

constexpr char kHead[] = "wraprail 1.00\n";

void Text(httplib::Response& res, const std::string& body) {
    res.status = 200;
    res.set_content(body, "text/plain; charset=Shift_JIS");
}

void Error(httplib::Response& res, const char* reason) {
    Text(res, std::string(kHead) + "ERROR\n" + reason + "\n");
}

// The forms that every act shares; true when one was answered.
bool AnswerMode(const std::string& mode, httplib::Response& res) {
    if (mode == "notrecog") return Error(res, "Not recognizable as a station name"), true;
    if (mode == "notfound") return Error(res, "station name is not found"), true;
    if (mode == "reason") return Error(res, "Internal Error"), true;
    if (mode == "param") return Error(res, "Parameter Error"), true;
    if (mode == "nodata") return Error(res, "Data Not found"), true;
    if (mode == "countover") return Error(res, "station count over"), true;
    if (mode == "garbage") return Text(res, std::string(kHead) + "BUSY\n"), true;
    if (mode == "empty") {
        res.status = 200;
        res.set_content("", "text/plain");
        return true;
    }
    if (mode == "html") {
        res.status = 200;
        res.set_content("<html><head><title>Service Unavailable</title></head>\n"
                        "<body>OK</body></html>\n",
                        "text/html");
        return true;
    }
    return false;
}

void Search(const search::Form& form, const std::string& mode, const Network& net,
            httplib::Response& res) {
    const std::string from = form.Get("from").value_or("");
    const std::string to = form.Get("to").value_or("");
    const auto retNum = ToInt(form.Get("ret_num").value_or(""));
    const auto year = ToInt(form.Get("year").value_or(""));
    const auto month = ToInt(form.Get("month").value_or(""));
    const auto day = ToInt(form.Get("day").value_or(""));
    if (!retNum || *retNum < 1 || !year || !month || !day) return Error(res, "Parameter Error");
    if (!LooksLikeName(from) || !LooksLikeName(to))
        return Error(res, "Not recognizable as a station name");
    const auto a = FindStation(net, from);
    const auto b = FindStation(net, to);
    if (!a || !b) return Error(res, "station name is not found");
    int count = static_cast<int>(std::min<long long>(*retNum, 5));
    if (mode == "six") count = 6;
    if (*a == *b) count = 0;
    char date[32];
    std::snprintf(date, sizeof date, "%04lld%02lld%02lld", *year % 10000, *month % 100, *day % 100);
    std::string body = std::string(kHead) + "OK\n" + "RNUM," + net.chain[*a].name + "," +
                       net.chain[*b].name + "," + date + "," + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
        WriteJourney(net, MakeJourney(net, *a, *b, i % 5), i % 5, mode == "past", &body);
    if (mode == "cut") {
        // Cut in the middle of the last journey's segment line.
        const size_t routes = body.rfind("ROUTES,");
        if (routes != std::string::npos) body.resize(routes + (body.find('\n', routes) - routes) / 2);
    }
    Text(res, body);
}

void Locate(const search::Form& form, const Network& net, httplib::Response& res) {
    const auto east = QueryPosition(form.Get("east").value_or(""));
    const auto north = QueryPosition(form.Get("north").value_or(""));
    const auto radius = ToInt(form.Get("radius").value_or(""));
    const auto retNum = ToInt(form.Get("ret_num").value_or(""));
    if (!east || !north || !radius || *radius < 0 || !retNum || *retNum < 1)
        return Error(res, "Parameter Error");
    // Stations within twice the radius, nearest first: the client keeps those inside it.
    std::vector<std::pair<double, size_t>> found;
    for (size_t i = 0; i < net.chain.size(); ++i) {
        const double d = search::Distance(*east, *north, net.chain[i].longitude, net.chain[i].latitude);
        if (d <= 2.0 * 100.0 * static_cast<double>(*radius)) found.emplace_back(d, i);
    }
    if (found.empty()) return Error(res, "Data Not found");
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    if (found.size() > static_cast<size_t>(*retNum)) found.resize(static_cast<size_t>(*retNum));
    std::string body = std::string(kHead) + "OK\n";
    for (const auto& f : found) body += StationLine(net.chain[f.second]);
    Text(res, body);
}

void NameSearch(const search::Form& form, const Network& net, httplib::Response& res) {
    const std::string from = form.Get("from").value_or("");
    const auto retNum = ToInt(form.Get("ret_num").value_or(""));
    if (from.empty() || !retNum || *retNum < 1) return Error(res, "Parameter Error");
    std::vector<size_t> found;
    if (const auto exact = FindStation(net, from)) {
        found.push_back(*exact);
    } else {
        for (size_t i = 0; i < net.chain.size(); ++i)
            if (net.chain[i].name.find(from) != std::string::npos) found.push_back(i);
    }
    if (found.empty()) return Error(res, "station name is not found");
    if (found.size() > static_cast<size_t>(*retNum)) return Error(res, "station count over");
    std::string body = std::string(kHead) + "OK\n";
    for (size_t i : found) body += StationLine(net.chain[i]);
    Text(res, body);
}

void Answer(const httplib::Request& req, httplib::Response& res) {
    std::string mode;
    std::vector<std::string> members;
    uint64_t seed;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        mode = State().mode;
        members = State().members;
        seed = State().seed;
    }
    const size_t q = req.target.find('?');
    const search::Form form(q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1));
    if (AnswerMode(mode, res)) return;
    const std::string key = form.Get("access_key").value_or("");
    if (std::find(members.begin(), members.end(), key) == members.end())
        return Error(res, "Parameter Error");
    const std::string act = form.Get("act").value_or("");
    const Network& net = Net(seed);
    if (act == "search") return Search(form, mode, net, res);
    if (act == "locatelocate") return Locate(form, net, res);
    if (act == "stationlocate") return NameSearch(form, net, res);
    Error(res, "Parameter Error");
}

void Control(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("mode") || !KnownMode(req.get_param_value("mode"))) {
        res.status = 400;
        res.set_content("bad rail setting\n", "text/plain");
        return;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    State().mode = req.get_param_value("mode");
    res.status = 200;
    res.set_content("ok\n", "text/plain");
}

bool Setup(Server& server, std::string* error) {
    const Options& o = server.options();
    const std::string path = o.Setting("rail.path", "/cgi-bin/expwww/wraprail.cgi");
    const std::string mode = o.Setting("rail.mode", "answer");
    const auto seed = ToInt(o.Setting("rail.seed", "1"));
    std::vector<std::string> members;
    std::istringstream in(o.Setting("rail.members", "velora-demo"));
    for (std::string m; std::getline(in, m, ',');)
        if (!m.empty()) members.push_back(m);
    if (path.empty() || path[0] != '/' || !KnownMode(mode) || !seed || *seed < 0 ||
        members.empty()) {
        *error = "rail settings: path, mode, seed or members unusable";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().mode = mode;
        State().members = members;
        State().seed = static_cast<uint64_t>(*seed);
    }
    server.Route("GET", path, Answer);
    server.Route("GET", "/__rail", Control);
    return true;
}

const ServiceRegistration kRail("rail", Setup);

}  // namespace
}  // namespace standin

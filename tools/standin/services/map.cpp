// The map service: the map server's CGI objects and its data description, answered from a
// folder of generated sample data (tools/mapgen, layout in tools/mapgen/SampleLayout.h).
//
//   GET /cgi-bin/velora/GetDispPOI101.cgi?Type=city|base&MeshCode=M&ScaleID=S&Xpos=X&Ypos=Y
//   GET /cgi-bin/velora/GetMultiDispPOI101.cgi?ScID=S&Un=x:y[&Of=dx:dy/dx:dy...]
//   GET /cgi-bin/velora/GetScaleMask101.cgi?MeshCode=M&ScaleID=13|10&Xpos=0&Ypos=0
//   GET /cgi-bin/velora/GetLandName101.cgi?MeshCode=M&ScaleID=7&Xpos=0&Ypos=0
//   GET /cgi-bin/velora/GetLogo101.cgi
//   GET /cgi-bin/velora/GetPOIDetail101.cgi?LL=lon,lat&ScID=S&Rg=R
//   GET /VLUpdate2.xml
//
// A query that is not of its object's form answers 400, data the folder does not have 404 (a
// batch gives such a tile an empty block). Every answer but the logo details carries the data's
// date as Last-Modified, and a request whose If-Modified-Since is not older than that date
// answers 304. The logo details list the logos within Rg pixels of ScaleID 0 (2.8125 base units
// across, 2.5 up) of the point, nearest first; none gives an empty answer.
//
// Settings (--set):
//   map.data=DIR       the generated folder (without it the service is off)
//   map.date=DATE      the data's date instead of the folder's: an HTTP date,
//                      "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SSZ" or "@<seconds since 1970>"
//   map.faults=F ...   faults of this service, each "PATH?SWITCHES", separated by spaces
//
// Fault switches of this service (the core's status, stall, wrong-length and framing faults
// apply as well); set per path at start or through GET /__map?path=PATH&SWITCHES:
//   damage              the answer loses its last byte, so its data check refuses it (in a batch:
//                       every block that is not empty; the description is cut in half)
//   length=short|long   Content-Length one byte less or more than the body (the connection is
//                       closed after a long one)
//   empty=all|I,J,...   batch blocks of these positions (0 first, in query order) come empty
//   batch=nomarks|badcount|badlength
//                       a batch answer without its marks, with a block count one too high, or
//                       with its first length one too high
// "clear" (with the path) removes a path's faults, "clear=all" every one; GET /__map?date=DATE
// changes the data's date.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "tools/mapgen/MapAnswers.h"
#include "tools/mapgen/SampleLayout.h"
#include "tools/standin/faults.h"
#include "tools/standin/http_date.h"
#include "tools/standin/services.h"

namespace standin {
namespace {

namespace fs = std::filesystem;
namespace layout = vln::mapgen::layout;

// Send and Batch look faults up by req.path, so a fault takes effect when its PATH is spelled
// exactly like one of these constants.
constexpr const char* kTilePath = "/cgi-bin/velora/GetDispPOI101.cgi";
constexpr const char* kBatchPath = "/cgi-bin/velora/GetMultiDispPOI101.cgi";
constexpr const char* kMaskPath = "/cgi-bin/velora/GetScaleMask101.cgi";
constexpr const char* kNamesPath = "/cgi-bin/velora/GetLandName101.cgi";
constexpr const char* kLogoPath = "/cgi-bin/velora/GetLogo101.cgi";
constexpr const char* kDetailPath = "/cgi-bin/velora/GetPOIDetail101.cgi";
constexpr const char* kInfoPath = "/VLUpdate2.xml";
constexpr const char* kControlPath = "/__map";
// 16 MiB (16,777,216 bytes). ReadFile compares the size on disk with it before it resizes the
// buffer.
constexpr size_t kMaxFile = 16u << 20;
// Counts the tile of Un too, so a batch takes up to 31 offsets. It also bounds the positions in
// ParseFault; the error texts there and in Batch spell out 31 and 32 and have to change with it.
constexpr size_t kMaxBatch = 32;

using Params = std::vector<std::pair<std::string, std::string>>;

// A default-built MapFault means no fault, and that is what FaultFor returns for a path without an
// entry.
struct MapFault {
    bool damage = false;
    int length = 0;  // -1 short, +1 long
    bool empty_all = false;
    std::set<size_t> empty;
    std::string batch;  // "", "nomarks", "badcount", "badlength"
};

// The coordinates are 64 bits wide so that Details can subtract a request's 32-bit position
// without overflow at the ends of the 32-bit range.
struct LogoPlace {
    int32_t index = 0;
    int64_t longitude = 0;
    int64_t latitude = 0;
};

// Takes the whole text or nothing: "12" parses, while "12x", " 12", "+12", an empty text and a
// value too large for T fail. *out is untouched on failure.
template <class T>
bool Number(std::string_view text, T* out) {
    T v{};
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return false;
    *out = v;
    return true;
}

// Tries the forms in turn: "@" seconds, an HTTP date, then the two ISO forms. "@86400" gives
// 1970-01-02 00:00 UTC. Text that starts with "@" is not tried as another form.
std::optional<std::time_t> ParseDateSetting(const std::string& text) {
    if (!text.empty() && text[0] == '@') {
        long long v = 0;
        if (!Number(std::string_view(text).substr(1), &v)) return std::nullopt;
        return static_cast<std::time_t>(v);
    }
    if (auto t = ParseHttpDate(text)) return t;
    for (const char* form : {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d"}) {
        // A fresh tm for each form, so that fields filled by a failed first attempt do not leak
        // into the second.
        std::tm tm{};
        const char* end = strptime(text.c_str(), form, &tm);
        // The form has to use up the whole text. "2001-02-03" fails the long form for want of the
        // "T" and then matches the short one as midnight; timegm reads the fields as UTC, whatever
        // the local time zone.
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

// The error_code overloads turn file system errors into false instead of an exception. A read that
// comes up short also returns false but leaves *out resized and partly filled, so a caller that
// goes on after a failure must clear it.
bool ReadFile(const fs::path& path, std::string* out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxFile) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->resize(static_cast<size_t>(size));
    in.read(out->data(), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

// Parses fault switches into *fault; false and a reason for a switch it does not know.
bool ParseFault(const Params& params, MapFault* fault, std::string* error) {
    for (const auto& [name, value] : params) {
        // These two are read by ApplyFault, which passes its whole parameter list on.
        if (name == "path" || name == "clear") continue;
        if (name == "damage") {
            fault->damage = true;
        } else if (name == "length") {
            if (value != "short" && value != "long") {
                *error = "length is short or long";
                return false;
            }
            fault->length = value == "short" ? -1 : 1;
        } else if (name == "empty") {
            if (value == "all") {
                fault->empty_all = true;
                continue;
            }
            // Walks the list by cutting off its front: "0,3" yields slot 0 and leaves "3", which
            // has no comma, so it is taken whole and the rest becomes empty. A doubled comma
            // leaves an empty item, which Number refuses.
            std::string_view rest = value;
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                size_t slot = 0;
                if (!Number(rest.substr(0, comma), &slot) || slot >= kMaxBatch) {
                    *error = "empty is all or block positions 0 to 31";
                    return false;
                }
                fault->empty.insert(slot);
                rest =
                    comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
            // An empty value skips the loop above without an error, so it is caught here.
            if (fault->empty.empty()) {
                *error = "empty needs block positions";
                return false;
            }
        } else if (name == "batch") {
            if (value != "nomarks" && value != "badcount" && value != "badlength") {
                *error = "batch is nomarks, badcount or badlength";
                return false;
            }
            fault->batch = value;
        } else {
            *error = "unknown map fault switch " + name;
            return false;
        }
    }
    return true;
}

class MapService {
public:
    // The order matters: the manifest sets date_ first so that map.date can override it, and the
    // routes come last, so a setting that is refused leaves no route behind.
    bool Setup(Server& server, std::string* error) {
        const Options& options = server.options();
        const std::string dir = options.Setting("map.data");
        if (dir.empty()) return true;  // no data: the service stays off
        root_ = dir;
        if (!LoadManifest(error) || !LoadLogoPlaces(error)) return false;
        const std::string date = options.Setting("map.date");
        if (!date.empty()) {
            auto t = ParseDateSetting(date);
            if (!t) {
                *error = "map.date is not a date: " + date;
                return false;
            }
            date_ = *t;
        }
        // Splits at white space, so one fault item cannot contain a space. "/VLUpdate2.xml?damage"
        // is cut at position 14 into the path and the switch "damage".
        std::istringstream faults(options.Setting("map.faults"));
        for (std::string item; faults >> item;) {
            const size_t q = item.find('?');
            Params params = ParseQuery(
                q == std::string::npos ? std::string_view() : std::string_view(item).substr(q + 1));
            // Appended last because ApplyFault keeps the last path it sees: the part before the
            // "?" wins over a "path" among the switches.
            params.emplace_back("path", item.substr(0, q));
            if (!ApplyFault(params, error)) {
                *error = "map.faults " + item + ": " + *error;
                return false;
            }
        }

        // The inner handler copies fn, since this lambda is gone once Setup returns. It also keeps
        // this, so the service object has to outlive the server's use of the routes.
        auto route = [&](const char* path,
                         void (MapService::*fn)(const httplib::Request&, httplib::Response&)) {
            server.Route("GET", path,
                         [this, fn](const httplib::Request& req, httplib::Response& res) {
                             (this->*fn)(req, res);
                         });
        };
        route(kTilePath, &MapService::Tile);
        route(kBatchPath, &MapService::Batch);
        route(kMaskPath, &MapService::Mask);
        route(kNamesPath, &MapService::Names);
        route(kLogoPath, &MapService::LogoTable);
        route(kDetailPath, &MapService::Details);
        route(kInfoPath, &MapService::Info);
        route(kControlPath, &MapService::Control);
        return true;
    }

private:
    // The first line must equal the magic exactly. Of the lines after it, those that start with
    // "date " count and the others are skipped; with several dates the last one read stands.
    bool LoadManifest(std::string* error) {
        std::string text;
        if (!ReadFile(root_ / layout::kManifest, &text)) {
            *error = "no generated map data in " + root_.string();
            return false;
        }
        std::istringstream in(text);
        std::string line;
        std::getline(in, line);
        if (line != layout::kManifestMagic) {
            *error = root_.string() + " holds map data of another form";
            return false;
        }
        bool dated = false;
        while (std::getline(in, line)) {
            if (line.rfind("date ", 0) == 0) {
                long long t = 0;
                // A date that is no number ends the reading. If no good date came before it, dated
                // is still false and the load fails below.
                if (!Number(std::string_view(line).substr(5), &t)) break;
                date_ = static_cast<std::time_t>(t);
                dated = true;
            }
        }
        if (!dated) {
            *error = "the manifest of " + root_.string() + " has no date";
            return false;
        }
        if (!ReadFile(root_ / layout::kCopyright, &copyright_)) {
            *error = "no copyright text in " + root_.string();
            return false;
        }
        return true;
    }

    // A file without lines loads as no logos, but a blank line is an error, as its fields cannot
    // be read.
    bool LoadLogoPlaces(std::string* error) {
        std::string text;
        if (!ReadFile(root_ / layout::kLogoPlaces, &text)) {
            *error = "no logo places in " + root_.string();
            return false;
        }
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            LogoPlace p;
            int large = 0, small = 0;
            // The two sizes must be there for the line to count as well formed, though they are
            // not kept. Whatever follows the fifth number is ignored.
            if (!(fields >> p.index >> p.longitude >> p.latitude >> large >> small) ||
                p.index < 0) {
                *error = "bad logo place line: " + line;
                return false;
            }
            logos_.push_back(p);
        }
        return true;
    }

    // Serves both the map.faults setting and the control request. The switches are parsed into a
    // local MapFault before the lock is taken, so a refused list changes nothing in faults_.
    bool ApplyFault(const Params& params, std::string* error) {
        std::string path;
        bool clear = false, clearAll = false;
        for (const auto& [name, value] : params) {
            if (name == "path") path = value;
            if (name == "clear") {
                clear = true;
                clearAll = value == "all";
            }
        }
        MapFault fault;
        // With "clear" the other switches are not looked at, so an unknown one among them is no
        // error.
        if (!clear && !ParseFault(params, &fault, error)) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        // Stands before the path check because clearing everything needs no path.
        if (clearAll) {
            faults_.clear();
            return true;
        }
        if (path.empty() || path.front() != '/') {
            *error = "path must name a request path";
            return false;
        }
        if (clear) {
            faults_.erase(path);
        } else {
            // Replaces the path's whole entry and does not merge: setting "damage" and later
            // "length=short" leaves just the short length. A path without switches stores a
            // default entry, which acts like none.
            faults_[path] = fault;
        }
        return true;
    }

    // Returns a copy, so a request works with one set of faults to its end even when Control
    // changes the table meanwhile.
    MapFault FaultFor(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = faults_.find(path);
        return it == faults_.end() ? MapFault{} : it->second;
    }

    // Takes mutex_, which is not recursive: do not call this, or FaultFor, while holding it.
    std::time_t Date() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return date_;
    }

    // Reads the raw target and returns a list, not a map, so that a repeated name can reach Fields
    // and be refused there.
    static Params QueryOf(const httplib::Request& req) {
        const size_t q = req.target.find('?');
        return ParseQuery(q == std::string::npos ? std::string_view()
                                                 : std::string_view(req.target).substr(q + 1));
    }

    // The values of exactly these names, each given once; nothing for any other query.
    static std::optional<std::map<std::string, std::string>> Fields(
        const Params& params, std::initializer_list<const char*> required,
        std::initializer_list<const char*> optional = {}) {
        std::map<std::string, std::string> out;
        for (const auto& [name, value] : params) {
            bool known = false;
            for (const char* r : required) known = known || name == r;
            for (const char* o : optional) known = known || name == o;
            // emplace reports false when the name is already in the map, which is how a repeated
            // name is caught.
            if (!known || !out.emplace(name, value).second) return std::nullopt;
        }
        for (const char* r : required)
            if (!out.count(r)) return std::nullopt;
        return out;
    }

    static void Refuse(httplib::Response& res, int status, const std::string& why) {
        res.status = status;
        res.set_content(why + "\n", "text/plain");
    }

    // True (and the 304 written) when the client's copy is not older than the data.
    bool NotModified(const httplib::Request& req, httplib::Response& res) const {
        // No header, or one that does not parse as a date, leads to the full answer. Equal dates
        // count as unchanged: for data of second 100, a client date of 100 gets 304 and one of 99
        // gets the body.
        if (!req.has_header("If-Modified-Since")) return false;
        const auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
        if (!since || Date() > *since) return false;
        res.status = 304;
        res.set_header("Last-Modified", FormatHttpDate(Date()));
        return true;
    }

    // Sends a body with the path's faults applied (damage only when applyDamage is set: the
    // batch damages its blocks itself).
    void Send(const httplib::Request& req, httplib::Response& res, std::string body,
              const char* type, bool dated, bool applyDamage = true) const {
        // Damage comes before the length fault, so the declared length is counted from the damaged
        // body: 100 bytes with "damage" and "length=long" become 99 bytes declared as 100.
        const MapFault fault = FaultFor(req.path);
        if (applyDamage && fault.damage && !body.empty()) {
            // A document still loads without its last line break: it is cut in half instead.
            if (std::string_view(type) == "text/xml") {
                body.resize(body.size() / 2);
            } else {
                body.pop_back();
            }
        }
        if (dated) res.set_header("Last-Modified", FormatHttpDate(Date()));
        res.status = 200;
        // An empty body goes out plainly even under a length fault, since size() - 1 would wrap
        // around to a huge number.
        if (fault.length == 0 || body.empty()) {
            res.set_content(std::move(body), type);
            return;
        }
        // The provider runs after Send has returned, so the body is held by a shared pointer that
        // the lambda owns a share of.
        auto shared = std::make_shared<const std::string>(std::move(body));
        // For a body of 100 bytes, short declares 99 and the last byte is not asked for. Long
        // declares 101: after 100 bytes the provider is called again at offset 100 and returns
        // false.
        const size_t declared = fault.length < 0 ? shared->size() - 1 : shared->size() + 1;
        res.set_content_provider(declared, type,
                                 [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Past the real body the connection is dropped.
                                     if (offset >= shared->size()) return false;
                                     // Under "long" the requested length reaches beyond the body,
                                     // so it is cut to what is left.
                                     const size_t n = std::min(length, shared->size() - offset);
                                     return sink.write(shared->data() + offset, n);
                                 });
    }

    // Reads the file before looking at If-Modified-Since, so data the folder lacks answers 404
    // even to a conditional request.
    void SendFile(const httplib::Request& req, httplib::Response& res, const std::string& file) {
        std::string body;
        if (!ReadFile(root_ / file, &body)) {
            Refuse(res, 404, "no such data");
            return;
        }
        if (NotModified(req, res)) return;
        Send(req, res, std::move(body), "application/octet-stream", true);
    }

    // A mesh code whose digits name a secondary mesh.
    static bool ValidMesh(int32_t mesh) {
        // At most six digits, with each of the last two from 0 to 7: 533947 passes, 533948 and
        // 533987 do not. Negative values are ruled out first because their remainders would pass
        // the "<= 7" tests.
        return mesh >= 0 && mesh <= 999999 && mesh % 10 <= 7 && mesh / 10 % 10 <= 7;
    }

    // at() throws for a missing name, so f must come from a Fields call that required it.
    static bool Int(const std::map<std::string, std::string>& f, const char* name, int32_t* out) {
        return Number(std::string_view(f.at(name)), out);
    }

    // The checks go from form to meaning: the fields and their numbers, then the type against the
    // scale, then the address. The file is named by scale and position and not by mesh, so Batch
    // reaches the same files from plain coordinates.
    void Tile(const httplib::Request& req, httplib::Response& res) {
        const auto f = Fields(QueryOf(req), {"Type", "MeshCode", "ScaleID", "Xpos", "Ypos"});
        vlnmap::MeshTile tile{};
        // !f has to stay first: the || chain stops there before *f is read.
        if (!f || !Int(*f, "MeshCode", &tile.meshCode) || !Int(*f, "ScaleID", &tile.scaleId) ||
            !Int(*f, "Xpos", &tile.xPos) || !Int(*f, "Ypos", &tile.yPos))
            return Refuse(res, 400, "not a tile query");
        if (!vlnmap::IsTileScale(tile.scaleId) ||
            f->at("Type") != (tile.scaleId < 3 ? "city" : "base"))
            return Refuse(res, 400, "the type does not go with the ScaleID");
        int32_t lon = 0, lat = 0;
        if (!ValidMesh(tile.meshCode) || !vlnmap::MeshTileToPosition(tile, &lon, &lat))
            return Refuse(res, 400, "no such tile address");
        SendFile(req, res, layout::TileFile(tile.scaleId, lon, lat));
    }

    // Splits at the first colon; "3:4:5" fails because "4:5" is no number. *a may already be set
    // when the result is false.
    static bool Pair(std::string_view text, int32_t* a, int32_t* b) {
        const size_t colon = text.find(':');
        return colon != std::string_view::npos && Number(text.substr(0, colon), a) &&
               Number(text.substr(colon + 1), b);
    }

    // Builds the list of tile positions first, Un's tile at index 0 and the offsets after it, then
    // one block per position in the same order. A tile that cannot be served keeps its place as an
    // empty block, so later blocks do not move up.
    void Batch(const httplib::Request& req, httplib::Response& res) {
        const auto f = Fields(QueryOf(req), {"ScID", "Un"}, {"Of"});
        int32_t s = 0, x0 = 0, y0 = 0;
        if (!f || !Int(*f, "ScID", &s) || !vlnmap::IsTileScale(s) || !Pair(f->at("Un"), &x0, &y0))
            return Refuse(res, 400, "not a batch query");
        // 64-bit positions, so an offset may lead past the 32-bit range without wrapping; the
        // onGrid test below then drops such a tile.
        std::vector<std::pair<int64_t, int64_t>> tiles = {{x0, y0}};
        if (f->count("Of")) {
            std::string_view rest = f->at("Of");
            while (true) {
                const size_t slash = rest.find('/');
                int32_t dx = 0, dy = 0;
                if (!Pair(rest.substr(0, slash), &dx, &dy) || dx < -100000 || dx > 100000 ||
                    dy < -100000 || dy > 100000)
                    return Refuse(res, 400, "bad batch offset");
                // Offsets count in tiles of 2^s base units from the Un tile, not from the tile
                // before. With s = 3 and x0 = 1000, dx = 2 gives 1000 + 2 * 8 = 1016.
                tiles.push_back(
                    {x0 + int64_t{dx} * (int64_t{1} << s), y0 + int64_t{dy} * (int64_t{1} << s)});
                // Checked after each push, so the list cannot grow with the length of the query
                // beyond one tile over the limit.
                if (tiles.size() > kMaxBatch)
                    return Refuse(res, 400, "more than 32 tiles in a batch");
                if (slash == std::string_view::npos) break;
                rest = rest.substr(slash + 1);
            }
        }
        if (NotModified(req, res)) return;
        const MapFault fault = FaultFor(req.path);
        const int64_t e = int64_t{1} << s;
        std::vector<std::vector<uint8_t>> blocks;
        for (size_t i = 0; i < tiles.size(); ++i) {
            const auto [x, y] = tiles[i];
            std::string body;
            // A tile's corner must lie a whole number of edges from the origin: with s = 3 the
            // edge is 8, so 16 units past it is on the grid and 20 is not. The upper bounds keep
            // the casts to int32_t below from changing the value.
            const bool onGrid = x >= vlnmap::kOriginLonUnits && y >= vlnmap::kOriginLatUnits &&
                                x <= INT32_MAX && y <= INT32_MAX &&
                                (x - vlnmap::kOriginLonUnits) % e == 0 &&
                                (y - vlnmap::kOriginLatUnits) % e == 0;
            // The tests run left to right, so a tile off the grid or emptied by a fault does not
            // touch the disk.
            if (onGrid && !fault.empty_all && !fault.empty.count(i) &&
                ReadFile(
                    root_ / layout::TileFile(s, static_cast<int32_t>(x), static_cast<int32_t>(y)),
                    &body)) {
                // Damaged here, block by block, before the encoding: cutting the finished answer
                // would hit its end instead of the single tiles.
                if (fault.damage && !body.empty()) body.pop_back();
            } else {
                // A failed ReadFile can leave bytes behind, and they must not go out as a tile.
                body.clear();
            }
            // One block over 65,535 bytes fails the whole batch, not just its own position.
            if (body.size() > 0xFFFF) return Refuse(res, 500, "tile too large for a batch");
            blocks.emplace_back(body.begin(), body.end());
        }
        std::vector<uint8_t> answer = vln::mapgen::EncodeBatchAnswer(blocks);
        // The fixed positions below (first and last byte for the marks, 2 for the block count, 4
        // for the first length) follow the layout EncodeBatchAnswer writes and must change with
        // it.
        if (fault.batch == "nomarks") {
            answer[0] = 'X';
            answer[answer.size() - 1] = 'X';
        } else if (fault.batch == "badcount") {
            answer[2] = static_cast<uint8_t>(answer[2] + 1);
        } else if (fault.batch == "badlength") {
            answer[4] = static_cast<uint8_t>(answer[4] + 1);
        }
        Send(req, res, std::string(answer.begin(), answer.end()), "application/octet-stream", true,
             false);
    }

    // Shared by Mask and Names. Xpos and Ypos are compared as text, so "00" is refused although it
    // is zero. A well-formed query for another scale gets 404, not 400.
    void MeshBlock(const httplib::Request& req, httplib::Response& res, bool mask) {
        const auto f = Fields(QueryOf(req), {"MeshCode", "ScaleID", "Xpos", "Ypos"});
        int32_t mesh = 0, s = 0;
        if (!f || !Int(*f, "MeshCode", &mesh) || !Int(*f, "ScaleID", &s) || f->at("Xpos") != "0" ||
            f->at("Ypos") != "0" || !ValidMesh(mesh))
            return Refuse(res, 400, "not a mesh query");
        if (mask ? (s != 13 && s != 10) : s != 7) return Refuse(res, 404, "no such data");
        SendFile(req, res, mask ? layout::MaskFile(s, mesh) : layout::NameFile(mesh));
    }

    // Thin wrappers, because route() takes member functions with just the request and the
    // response.
    void Mask(const httplib::Request& req, httplib::Response& res) { MeshBlock(req, res, true); }
    void Names(const httplib::Request& req, httplib::Response& res) { MeshBlock(req, res, false); }

    void LogoTable(const httplib::Request& req, httplib::Response& res) {
        // Looks for the "?" itself, so a bare one with nothing after it is refused too.
        if (req.target.find('?') != std::string::npos) return Refuse(res, 400, "no query expected");
        SendFile(req, res, layout::kLogoTable);
    }

    void Details(const httplib::Request& req, httplib::Response& res) {
        const auto f = Fields(QueryOf(req), {"LL", "ScID", "Rg"});
        int32_t lon = 0, lat = 0, s = 0, range = 0;
        // ScID has to be a number from 0 to 31 but does not change the result; the reach below
        // depends on Rg alone.
        if (!f || !Int(*f, "ScID", &s) || !Int(*f, "Rg", &range) || s < 0 || s > 31 || range < 0)
            return Refuse(res, 400, "not a logo details query");
        const std::string& ll = f->at("LL");
        const size_t comma = ll.find(',');
        if (comma == std::string::npos || !Number(std::string_view(ll).substr(0, comma), &lon) ||
            !Number(std::string_view(ll).substr(comma + 1), &lat))
            return Refuse(res, 400, "not a logo details query");
        // Within the range in pixels of ScaleID 0: 2.8125 base units across, 2.5 up.
        std::vector<std::pair<double, const LogoPlace*>> near;
        for (const LogoPlace& p : logos_) {
            const double dx = std::fabs(static_cast<double>(p.longitude - lon)) / 2.8125;
            const double dy = std::fabs(static_cast<double>(p.latitude - lat)) / 2.5;
            // The reach is a box, while the order goes by squared distance. With Rg = 10, a logo
            // 28 units east is 9.96 pixels away and counts, one 29 units east is 10.31 away and
            // does not; one 10 pixels off both ways counts too. The pointers stay valid because
            // logos_ does not change after Setup.
            if (dx <= range && dy <= range) near.push_back({dx * dx + dy * dy, &p});
        }
        // Stable, so logos at the same distance keep their order in the places file.
        std::stable_sort(near.begin(), near.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string body;
        for (size_t i = 0; i < near.size(); ++i) {
            std::string record;
            if (!ReadFile(root_ / layout::LogoDetailFile(near[i].second->index), &record) ||
                record.empty())
                return Refuse(res, 500, "a logo's details are missing");
            // Overwrites the record's first byte with an end flag: three logos get 0, 0, 1. This
            // writes to byte 0, hence the refusal of an empty record above.
            record[0] = i + 1 == near.size() ? 1 : 0;
            body += record;
        }
        Send(req, res, std::move(body), "application/octet-stream", false);
    }

    // The document is built anew for each full answer, so a date changed through Control shows in
    // the body as well as in the header.
    void Info(const httplib::Request& req, httplib::Response& res) {
        if (NotModified(req, res)) return;
        Send(req, res, vln::mapgen::EncodeMapDataInfo(Date(), copyright_), "text/xml", true);
    }

    // Takes dates and fault switches in one request. Dates are applied first, in the loop; what is
    // left goes to ApplyFault, unless the query held nothing but dates.
    void Control(const httplib::Request& req, httplib::Response& res) {
        const Params params = QueryOf(req);
        std::string error;
        // False for an empty query, which therefore reaches ApplyFault and is refused there for
        // want of a path.
        bool onlyDate = !params.empty();
        for (const auto& [name, value] : params) {
            if (name != "date") {
                onlyDate = false;
                continue;
            }
            const auto t = ParseDateSetting(value);
            if (!t) return Refuse(res, 400, "not a date: " + value);
            // Held for this one pass of the loop. It must be released before ApplyFault, which
            // locks the same mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            date_ = *t;
        }
        if (!onlyDate) {
            Params rest;
            // ParseFault would refuse "date" as an unknown switch, so it is taken out first.
            for (const auto& p : params)
                if (p.first != "date") rest.push_back(p);
            if (!ApplyFault(rest, &error)) return Refuse(res, 400, error);
        }
        res.status = 200;
        res.set_content("ok\n", "text/plain");
    }

    fs::path root_;
    std::string copyright_;
    std::vector<LogoPlace> logos_;
    // Guards date_ and faults_ once the routes are registered; mutable so that the const readers
    // can lock it.
    mutable std::mutex mutex_;
    std::time_t date_ = 0;
    std::map<std::string, MapFault> faults_;
};

// Built on the first call, so it does not depend on the order in which static objects are
// initialised.
MapService& Service() {
    static MapService service;
    return service;
}

// Its constructor runs during static initialisation and hands over the name and the callback; no
// map data is read until the callback is called.
const ServiceRegistration kMap("map", [](Server& server, std::string* error) {
    return Service().Setup(server, error);
});

}  // namespace
}  // namespace standin

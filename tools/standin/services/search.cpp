// The stand-in search service: the keyword program, the area program (fuel stations and
// parking), the hierarchy program (districts, stations, district index counts) and the genre
// list, answering in Shift_JIS XML from the sample map region's names.
//
// Every program asks for the Basic authorization of the service credentials: the user name
// and a password derived from a member ID; anything else is answered with 401.
//
// Settings (--set):
//   search.user            user name of the credentials (default "VLNSRCH1")
//   search.members         member IDs accepted, comma-separated (default "velora-demo")
//   search.seed            seed of the sample region (default 1, as the map service's data)
//   search.centre          LONGITUDE,LATITUDE of its city, as given to mapgen --centre (default
//                          the map view's default centre)
//   search.genre-version   the genre list's version (default "2025.12"); a spot-name search
//                          that sends another version is answered with status -304
//   search.max-results     matches above which a keyword search answers 413 (default 500)
// GET /__search?program=keyword|area|hier|count|genre&status=N|clear|broken|huge forces the
// answer status of a program (N is written into the answer's XML), a cut-off document
// ("broken") or an answer too large to be read ("huge"); "clear" goes back to normal answers.
#include <algorithm>
#include <charconv>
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

using search::Form;
using search::Spot;
using search::XmlEscape;

// The declaration names Shift_JIS, so whatever is appended after it must already be in that
// encoding. This is why Japanese names in this code are written as CP932 byte escapes and not as
// UTF-8 literals.
constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n";
constexpr char kContentType[] = "text/xml; charset=Shift_JIS";

// One set of settings. Setup fills a local copy, checks it and then publishes it whole; the
// handlers read it through CurrentConfig. The initial values of user and genreVersion also serve
// as Setup's fallbacks.
struct Config {
    std::string user = "VLNSRCH1";
    std::vector<std::string> members{"velora-demo"};
    uint64_t seed = 1;
    int32_t centreLongitude = vln::mapgen::kDefaultCentreLongitude;
    int32_t centreLatitude = vln::mapgen::kDefaultCentreLatitude;
    std::string genreVersion = "2025.12";
    int maxResults = 500;
};

// The mutex guards both config and forced, as Setup and Control write what requests read. Handlers
// copy what they need under the lock and build their answers without it.
struct State {
    std::mutex mutex;
    Config config;
    // A program without an entry answers normally.
    std::map<std::string, std::string> forced;  // program -> status, "broken" or "huge"
};

// A function-local static is built at its first use, and the language makes that thread-safe, so
// no caller depends on the order in which namespace-scope objects are initialized.
State& TheState() {
    static State state;
    return state;
}

// The whole text has to be a number that fits an int. "-304" gives -304, while "", "12a", "+5", "
// 5" and an overflowing value give nullopt, so callers can tell a bad value from a real 0.
std::optional<int> ToInt(std::string_view text) {
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// Returns a copy, so a request works with one consistent set of settings from start to end and the
// lock is not held while the answer is built.
Config CurrentConfig() {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    return TheState().config;
}

// An empty result means that nothing is forced. It cannot be confused with a stored status,
// because Control refuses an empty one.
std::string Forced(const std::string& program) {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    auto it = TheState().forced.find(program);
    return it == TheState().forced.end() ? std::string() : it->second;
}

// The header must equal the expected value byte for byte for one of the members. The user name is
// the same for all of them; only the member ID varies from one comparison to the next.
bool Authorized(const httplib::Request& req, const Config& config) {
    if (!req.has_header("Authorization")) return false;
    const std::string value = req.get_header_value("Authorization");
    for (const std::string& member : config.members) {
        if (value == search::AuthorizationFor(config.user, member)) return true;
    }
    return false;
}

// The HTTP status is 200 even when a program reports an error; the program's own status travels
// inside the XML. Only a failed authorization is told by the HTTP status, and the handlers set
// that themselves.
void Answer(httplib::Response& res, std::string body) {
    res.status = 200;
    res.set_content(std::move(body), kContentType);
}

// A forced answer of a program; true when one was sent. statusXml makes the document of a
// forced status.
template <class F>
bool AnswerForced(const std::string& program, httplib::Response& res, F statusXml) {
    const std::string forced = Forced(program);
    if (forced.empty()) return false;
    // Half of the document never reaches the root's end tag, so it cannot be parsed as XML. The
    // area program's 83 bytes, for example, are cut to 41, which ends inside the XML declaration.
    if (forced == "broken") {
        std::string body = statusXml(200);
        body.resize(body.size() / 2);
        Answer(res, body);
    } else if (forced == "huge") {
        std::string body = statusXml(200);
        // The last "</" is the root's end tag, since only a line break follows it. Inserting the
        // padding there makes it the root's last child: the document stays well-formed, and its
        // size of more than 9 MiB is the only unusual thing about it.
        const size_t at = body.rfind("</");
        body.insert(at, "<pad>" + std::string(9u * 1024u * 1024u, 'x') + "</pad>");
        Answer(res, body);
    } else {
        // The dereference relies on Control, which stores a status other than "broken" and "huge"
        // only if ToInt accepts it. Any new way of filling the forced map has to keep that rule.
        Answer(res, statusXml(*ToInt(forced)));
    }
    return true;
}

// Only the value is escaped. The element name goes in as it is, so it must come from the code and
// never from a request.
std::string Element(const char* name, std::string_view value) {
    return std::string("<") + name + ">" + XmlEscape(value) + "</" + name + ">";
}
// Takes the int and int32_t values too, a plain 0 included: widening to long is a better match
// than building a string_view.
std::string Element(const char* name, long value) { return Element(name, std::to_string(value)); }

// Has the frame of a full keyword answer with an empty spotlist, but without the count element. It
// serves refusals, empty results and forced statuses alike.
std::string SpotStatus(int status) {
    return std::string(kXmlHead) + "<spotx><header>" + Element("status", status) +
           "</header><body><spotlist></spotlist></body></spotx>\r\n";
}

// Drops separators, so a stored "123-4567" is compared as "1234567".
std::string Digits(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

// An empty part matches every text. A name or station search without a keyword therefore lists all
// candidates, while the address, postal code and telephone searches test for an empty keyword
// themselves and find nothing.
bool Contains(std::string_view text, std::string_view part) {
    return part.empty() || text.find(part) != std::string_view::npos;
}

// The keyword program.
void Keyword(const httplib::Request& req, httplib::Response& res) {
    const Config config = CurrentConfig();
    // Authorization comes before the forced answers, so a request with wrong credentials gets 401
    // whatever Control has set.
    if (!Authorized(req, config)) {
        res.status = 401;
        res.set_content("unauthorized\n", "text/plain");
        return;
    }
    if (AnswerForced("keyword", res, SpotStatus)) return;
    const Form form(req.body);
    const std::string pb = form.Get("SbmtPB").value_or("");
    std::string keyword;
    // Each kind of search sends its keyword in a field of its own. SRCH_NAME and SRCH_TELN share
    // "Name"; an unknown kind lands there too but is refused by the next test.
    const char* field = pb == "SRCH_ADR" ? "Address" : pb == "SRCH_STATION" ? "Station"
                        : pb == "SRCH_ZIP" ? "POSTAL" : pb == "SRCH_TEL" ? "Tel" : "Name";
    // A missing Ver differs from "2" and is refused as well. The conversion stands last, so it
    // runs only for a known kind of search; it brings the keyword into the encoding of the spots'
    // texts, which are compared as bytes. A missing field counts as an empty keyword.
    if (form.Get("Ver") != "2" ||
        !(pb == "SRCH_ADR" || pb == "SRCH_STATION" || pb == "SRCH_ZIP" || pb == "SRCH_NAME" ||
          pb == "SRCH_TEL" || pb == "SRCH_TELN") ||
        !search::Iso2022JpToSjis(form.Get(field).value_or(""), &keyword)) {
        Answer(res, SpotStatus(400));
        return;
    }
    const bool tv = form.Get("DataSrc") == "TVPOI";
    // Only a version that was sent and differs is refused; a search without GenreCodeVer goes on.
    // TVPOI searches skip the test.
    if (pb == "SRCH_NAME" && !tv) {
        const auto version = form.Get("GenreCodeVer");
        if (version && *version != config.genreVersion) {
            Answer(res, SpotStatus(-304));
            return;
        }
    }
    // A missing or unreadable RtnNum means 200, and readable values are held within 0 to 1000:
    // "abc" gives 200, "5000" gives 1000 and "-3" gives 0.
    const int rtn = std::clamp(ToInt(form.Get("RtnNum").value_or("200")).value_or(200), 0, 1000);
    std::optional<std::pair<int32_t, int32_t>> centre;
    double radius = 0;
    // MAP switches the distance filter on; without it Radius is ignored. Radius is multiplied by
    // 1000 before it is compared with Distance, so "2.5" becomes 2500. A missing or unreadable
    // Radius becomes 0, which keeps only spots at distance 0 from the centre.
    if (auto map = form.Get("MAP")) {
        int32_t lon = 0, lat = 0;
        if (!search::ParseMapPosition(*map, &lon, &lat)) {
            Answer(res, SpotStatus(400));
            return;
        }
        centre = std::make_pair(lon, lat);
        radius = std::atof(form.Get("Radius").value_or("0").c_str()) * 1000.0;
    }
    const std::vector<std::string> genres = form.All("Genre");
    const std::vector<std::string> prefectures = form.All("PrfCd");
    const search::DataSet& data = search::Data(config.seed, config.centreLongitude, config.centreLatitude);
    // The hits point into data.spots instead of copying the spots, and they keep the order of that
    // list. No spot is looked at for a TVPOI search, which therefore always ends in 204.
    std::vector<const Spot*> hits;
    if (!tv) {
        for (const Spot& s : data.spots) {
            bool match = false;
            // The postal code matches from its beginning, so "123" finds "123-4567", whereas a
            // telephone number must match in full. Only the spot's side is reduced to digits, so
            // the keyword has to arrive without separators. SRCH_NAME and SRCH_TELN both end in
            // the last branch, which looks in the name and in its reading.
            if (pb == "SRCH_ADR") match = !keyword.empty() && Contains(s.address, keyword);
            else if (pb == "SRCH_STATION") match = s.type == "station" && Contains(s.name, keyword);
            else if (pb == "SRCH_ZIP") match = !keyword.empty() && Digits(s.zip).rfind(keyword, 0) == 0;
            else if (pb == "SRCH_TEL") match = !keyword.empty() && Digits(s.tel) == keyword;
            else match = Contains(s.name, keyword) || Contains(s.pronounce, keyword);
            if (!match) continue;
            // Genre codes match as prefixes, and one match among the Genre fields is enough: "02"
            // admits both "0201" and "0202", "0201" only codes that begin with it. The filter
            // applies to SRCH_NAME alone.
            if (pb == "SRCH_NAME" && !genres.empty()) {
                bool inGenre = false;
                for (const std::string& g : genres) inGenre |= s.genre.rfind(g, 0) == 0;
                if (!inGenre) continue;
            }
            // The sample region lies in prefecture 13.
            if (!prefectures.empty() &&
                std::find(prefectures.begin(), prefectures.end(), "13") == prefectures.end())
                continue;
            if (centre &&
                search::Distance(centre->first, centre->second, s.longitude, s.latitude) > radius)
                continue;
            hits.push_back(&s);
        }
    }
    if (hits.empty()) {
        Answer(res, SpotStatus(204));
        return;
    }
    // The limit is tested against all matches, before RtnNum shortens the list. With the defaults
    // of 500 and 200, 501 matches give 413, 300 give 206 with the first 200 spots, and 200 give a
    // plain 200.
    if (static_cast<int>(hits.size()) > config.maxResults) {
        Answer(res, SpotStatus(413));
        return;
    }
    // The status has to be fixed before the list is cut, because afterwards the number of matches
    // is lost. The count element below is written after the cut and so tells how many spots
    // follow, not how many matched.
    const int status = static_cast<int>(hits.size()) > rtn ? 206 : 200;
    if (static_cast<int>(hits.size()) > rtn) hits.resize(static_cast<size_t>(rtn));
    std::string body = std::string(kXmlHead) + "<spotx><header>" + Element("status", status) +
                       Element("count", static_cast<long>(hits.size())) +
                       "</header><body><spotlist>\r\n";
    int order = 1;
    for (const Spot* s : hits) {
        body += "<spot>" + Element("order", order++) + Element("genre", s->genre) +
                Element("name", s->name) + Element("namepronounce", s->pronounce) +
                Element("address", s->address) + "<position><point>" +
                Element("latitude", s->latitude) + Element("longitude", s->longitude) +
                "</point></position>" + Element("type", s->type);
        // From here on an empty value leaves its element out altogether, while the elements above
        // are written even when empty.
        if (!s->genreName.empty()) body += Element("genrename", s->genreName);
        if (!s->zip.empty()) body += Element("zip", s->zip);
        if (!s->tel.empty()) body += Element("tel", s->tel);
        if (!s->url.empty()) body += Element("url", s->url);
        if (!s->description.empty()) body += Element("description", s->description);
        body += "</spot>\r\n";
    }
    body += "</spotlist></body></spotx>\r\n";
    Answer(res, body);
}

std::string AreaStatus(int status) {
    return std::string(kXmlHead) + "<result>" + Element("status", status) + "</result>\r\n";
}

// The area program: fuel stations (kind=gs) and parking (kind=pi).
void Area(const httplib::Request& req, httplib::Response& res) {
    const Config config = CurrentConfig();
    if (!Authorized(req, config)) {
        res.status = 401;
        res.set_content("unauthorized\n", "text/plain");
        return;
    }
    if (AnswerForced("area", res, AreaStatus)) return;
    const Form form(req.body);
    const std::string kind = form.Get("kind").value_or("");
    if (kind != "gs" && kind != "pi") {
        Answer(res, AreaStatus(400));
        return;
    }
    // Unlike RtnNum in the keyword program, smax has no default: a missing, unreadable or negative
    // value is refused. Zero is accepted and gives status 200 without any data element.
    const auto smax = ToInt(form.Get("smax").value_or(""));
    if (!smax || *smax < 0) {
        Answer(res, AreaStatus(400));
        return;
    }
    // lat decides whether the search is limited to a range. If it is sent, lon and srange must be
    // readable too, and the loop below relies on this when it dereferences them after testing only
    // lat. Without lat, the other two are ignored.
    std::optional<int> lat, lon, range;
    if (form.Get("lat")) {
        lat = ToInt(*form.Get("lat"));
        lon = ToInt(form.Get("lon").value_or(""));
        range = ToInt(form.Get("srange").value_or(""));
        if (!lat || !lon || !range) {
            Answer(res, AreaStatus(400));
            return;
        }
    }
    const search::DataSet& data = search::Data(config.seed, config.centreLongitude, config.centreLatitude);
    std::vector<const Spot*> places;
    // Fuel stations are indexes into data.spots, while parking places are Spot objects in a list
    // of their own. Collecting pointers lets one loop write both kinds.
    if (kind == "gs") {
        for (size_t i : data.fuel) places.push_back(&data.spots[i]);
    } else {
        for (const Spot& p : data.parking) places.push_back(&p);
    }
    std::string body = std::string(kXmlHead) + "<result>" + Element("status", 200) + "\r\n";
    int n = 0;
    for (const Spot* s : places) {
        // n counts the places written, not those examined, so places out of range do not use up
        // smax. If none is left, the answer is still status 200, with no 204 as in the other
        // programs.
        if (n >= *smax) break;
        if (lat && search::Distance(*lon, *lat, s->longitude, s->latitude) > *range) continue;
        ++n;
        // The id is the kind followed by the place's number in this answer, such as "gs1". The
        // same place can thus get another id when the range changes.
        body += "<data>" + Element("lat", s->latitude) + Element("lon", s->longitude) +
                Element("name", s->name) + Element("addr", s->address) +
                Element("yomi", s->pronounce) + Element("id", kind + std::to_string(n));
        if (kind == "gs") {
            // Prices and self service are fixed values. alltime follows n, so odd places report 1
            // and even ones 0, and a list of two or more shows both cases.
            body += Element("tel", s->tel) + Element("ok", "1") + Element("r-fee", "168") +
                    Element("h-fee", "179") + Element("s-type", std::to_string(s->brand)) +
                    "<otherinfo>" + Element("self", "1") + Element("alltime", n % 2 ? "1" : "0") +
                    "</otherinfo>";
        } else {
            body += Element("r-time", "0:00-24:00") + Element("detail", "30") ;
        }
        body += "</data>\r\n";
    }
    body += "</result>\r\n";
    Answer(res, body);
}

// The syllabary row (0 to 43) of the first character of a CP932 katakana reading.
int KanaRow(const std::string& reading) {
    // Indexed by the position of the second byte in the CP932 katakana block. Neighbouring forms
    // of one kana share a row: second bytes 0x4A and 0x4B give indexes 10 and 11, both row 5.
    static const int kRows[] = {
        0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
        11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 17, 18, 18, 19, 19, 20, 21, 22,
        23, 24, 25, 25, 25, 26, 26, 26, 27, 27, 27, 28, 28, 28, 29, 29, 29, 30, 31, 32, 33, 34,
        35, 35, 36, 36, 37, 37, 38, 39, 40, 41, 42, 43, 43, 43, 43, 43, 43, 43, 5,  8};
    // Row 44 stands for everything that is not katakana: a reading shorter than one double-byte
    // character, another lead byte, or a second byte outside the table.
    if (reading.size() < 2 || static_cast<unsigned char>(reading[0]) != 0x83) return 44;
    const int b = static_cast<unsigned char>(reading[1]);
    // CP932 never uses 0x7F as a second byte, so the bytes after it move down by one to keep the
    // index without a gap: 0x7E gives 62 and 0x80 gives 63. A byte below 0x40 gives a negative
    // index, which the range test catches.
    const int index = b < 0x7F ? b - 0x40 : b - 0x41;
    return index >= 0 && index < static_cast<int>(std::size(kRows)) ? kRows[index] : 44;
}

// Holds the code alone; name and reading are looked up by it in kPrefectures.
struct Prefecture {
    int code;
};

// Every prefecture, in an order of their own (the readers sort them).
const std::vector<Prefecture>& Prefectures() {
    // The list is built once, at the first call, and shared by later ones. It runs from 47 down to
    // 1.
    static const std::vector<Prefecture> kList = [] {
        std::vector<Prefecture> v;
        for (int code = 1; code <= 47; ++code) {
            v.push_back({code});
        }
        std::reverse(v.begin(), v.end());
        return v;
    }();
    return kList;
}

// The prefectures' names and readings (CP932), by code 1 to 47.
const char* const kPrefectures[47][2] = {
        {"\x96\x6b\x8a\x43\x93\xb9", "\x83\x7a\x83\x62\x83\x4a\x83\x43\x83\x68\x83\x45"},  // 1 北海道
        {"\x90\xc2\x90\x58\x8c\xa7", "\x83\x41\x83\x49\x83\x82\x83\x8a\x83\x50\x83\x93"},  // 2 青森県
        {"\x8a\xe2\x8e\xe8\x8c\xa7", "\x83\x43\x83\x8f\x83\x65\x83\x50\x83\x93"},  // 3 岩手県
        {"\x8b\x7b\x8f\xe9\x8c\xa7", "\x83\x7e\x83\x84\x83\x4d\x83\x50\x83\x93"},  // 4 宮城県
        {"\x8f\x48\x93\x63\x8c\xa7", "\x83\x41\x83\x4c\x83\x5e\x83\x50\x83\x93"},  // 5 秋田県
        {"\x8e\x52\x8c\x60\x8c\xa7", "\x83\x84\x83\x7d\x83\x4b\x83\x5e\x83\x50\x83\x93"},  // 6 山形県
        {"\x95\x9f\x93\x87\x8c\xa7", "\x83\x74\x83\x4e\x83\x56\x83\x7d\x83\x50\x83\x93"},  // 7 福島県
        {"\x88\xef\x8f\xe9\x8c\xa7", "\x83\x43\x83\x6f\x83\x89\x83\x4c\x83\x50\x83\x93"},  // 8 茨城県
        {"\x93\xc8\x96\xd8\x8c\xa7", "\x83\x67\x83\x60\x83\x4d\x83\x50\x83\x93"},  // 9 栃木県
        {"\x8c\x51\x94\x6e\x8c\xa7", "\x83\x4f\x83\x93\x83\x7d\x83\x50\x83\x93"},  // 10 群馬県
        {"\x8d\xe9\x8b\xca\x8c\xa7", "\x83\x54\x83\x43\x83\x5e\x83\x7d\x83\x50\x83\x93"},  // 11 埼玉県
        {"\x90\xe7\x97\x74\x8c\xa7", "\x83\x60\x83\x6f\x83\x50\x83\x93"},  // 12 千葉県
        {"\x93\x8c\x8b\x9e\x93\x73", "\x83\x67\x83\x45\x83\x4c\x83\x87\x83\x45\x83\x67"},  // 13 東京都
        {"\x90\x5f\x93\xde\x90\xec\x8c\xa7", "\x83\x4a\x83\x69\x83\x4b\x83\x8f\x83\x50\x83\x93"},  // 14 神奈川県
        {"\x90\x56\x8a\x83\x8c\xa7", "\x83\x6a\x83\x43\x83\x4b\x83\x5e\x83\x50\x83\x93"},  // 15 新潟県
        {"\x95\x78\x8e\x52\x8c\xa7", "\x83\x67\x83\x84\x83\x7d\x83\x50\x83\x93"},  // 16 富山県
        {"\x90\xce\x90\xec\x8c\xa7", "\x83\x43\x83\x56\x83\x4a\x83\x8f\x83\x50\x83\x93"},  // 17 石川県
        {"\x95\x9f\x88\xe4\x8c\xa7", "\x83\x74\x83\x4e\x83\x43\x83\x50\x83\x93"},  // 18 福井県
        {"\x8e\x52\x97\x9c\x8c\xa7", "\x83\x84\x83\x7d\x83\x69\x83\x56\x83\x50\x83\x93"},  // 19 山梨県
        {"\x92\xb7\x96\xec\x8c\xa7", "\x83\x69\x83\x4b\x83\x6d\x83\x50\x83\x93"},  // 20 長野県
        {"\x8a\xf2\x95\x8c\x8c\xa7", "\x83\x4d\x83\x74\x83\x50\x83\x93"},  // 21 岐阜県
        {"\x90\xc3\x89\xaa\x8c\xa7", "\x83\x56\x83\x59\x83\x49\x83\x4a\x83\x50\x83\x93"},  // 22 静岡県
        {"\x88\xa4\x92\x6d\x8c\xa7", "\x83\x41\x83\x43\x83\x60\x83\x50\x83\x93"},  // 23 愛知県
        {"\x8e\x4f\x8f\x64\x8c\xa7", "\x83\x7e\x83\x47\x83\x50\x83\x93"},  // 24 三重県
        {"\x8e\xa0\x89\xea\x8c\xa7", "\x83\x56\x83\x4b\x83\x50\x83\x93"},  // 25 滋賀県
        {"\x8b\x9e\x93\x73\x95\x7b", "\x83\x4c\x83\x87\x83\x45\x83\x67\x83\x74"},  // 26 京都府
        {"\x91\xe5\x8d\xe3\x95\x7b", "\x83\x49\x83\x49\x83\x54\x83\x4a\x83\x74"},  // 27 大阪府
        {"\x95\xba\x8c\xc9\x8c\xa7", "\x83\x71\x83\x87\x83\x45\x83\x53\x83\x50\x83\x93"},  // 28 兵庫県
        {"\x93\xde\x97\xc7\x8c\xa7", "\x83\x69\x83\x89\x83\x50\x83\x93"},  // 29 奈良県
        {"\x98\x61\x89\xcc\x8e\x52\x8c\xa7", "\x83\x8f\x83\x4a\x83\x84\x83\x7d\x83\x50\x83\x93"},  // 30 和歌山県
        {"\x92\xb9\x8e\xe6\x8c\xa7", "\x83\x67\x83\x62\x83\x67\x83\x8a\x83\x50\x83\x93"},  // 31 鳥取県
        {"\x93\x87\x8d\xaa\x8c\xa7", "\x83\x56\x83\x7d\x83\x6c\x83\x50\x83\x93"},  // 32 島根県
        {"\x89\xaa\x8e\x52\x8c\xa7", "\x83\x49\x83\x4a\x83\x84\x83\x7d\x83\x50\x83\x93"},  // 33 岡山県
        {"\x8d\x4c\x93\x87\x8c\xa7", "\x83\x71\x83\x8d\x83\x56\x83\x7d\x83\x50\x83\x93"},  // 34 広島県
        {"\x8e\x52\x8c\xfb\x8c\xa7", "\x83\x84\x83\x7d\x83\x4f\x83\x60\x83\x50\x83\x93"},  // 35 山口県
        {"\x93\xbf\x93\x87\x8c\xa7", "\x83\x67\x83\x4e\x83\x56\x83\x7d\x83\x50\x83\x93"},  // 36 徳島県
        {"\x8d\x81\x90\xec\x8c\xa7", "\x83\x4a\x83\x4b\x83\x8f\x83\x50\x83\x93"},  // 37 香川県
        {"\x88\xa4\x95\x51\x8c\xa7", "\x83\x47\x83\x71\x83\x81\x83\x50\x83\x93"},  // 38 愛媛県
        {"\x8d\x82\x92\x6d\x8c\xa7", "\x83\x52\x83\x45\x83\x60\x83\x50\x83\x93"},  // 39 高知県
        {"\x95\x9f\x89\xaa\x8c\xa7", "\x83\x74\x83\x4e\x83\x49\x83\x4a\x83\x50\x83\x93"},  // 40 福岡県
        {"\x8d\xb2\x89\xea\x8c\xa7", "\x83\x54\x83\x4b\x83\x50\x83\x93"},  // 41 佐賀県
        {"\x92\xb7\x8d\xe8\x8c\xa7", "\x83\x69\x83\x4b\x83\x54\x83\x4c\x83\x50\x83\x93"},  // 42 長崎県
        {"\x8c\x46\x96\x7b\x8c\xa7", "\x83\x4e\x83\x7d\x83\x82\x83\x67\x83\x50\x83\x93"},  // 43 熊本県
        {"\x91\xe5\x95\xaa\x8c\xa7", "\x83\x49\x83\x49\x83\x43\x83\x5e\x83\x50\x83\x93"},  // 44 大分県
        {"\x8b\x7b\x8d\xe8\x8c\xa7", "\x83\x7e\x83\x84\x83\x55\x83\x4c\x83\x50\x83\x93"},  // 45 宮崎県
        {"\x8e\xad\x8e\x99\x93\x87\x8c\xa7", "\x83\x4a\x83\x53\x83\x56\x83\x7d\x83\x50\x83\x93"},  // 46 鹿児島県
        {"\x89\xab\x93\xea\x8c\xa7", "\x83\x49\x83\x4c\x83\x69\x83\x8f\x83\x50\x83\x93"},  // 47 沖縄県
};

// Code 1 is in row 0 of the table, hence the minus one. A code outside 1 to 47 gives an empty
// string instead of reading past the table.
std::string PrefectureName(int code) {
    return code >= 1 && code <= 47 ? kPrefectures[code - 1][0] : "";
}

std::string PrefectureReading(int code) {
    return code >= 1 && code <= 47 ? kPrefectures[code - 1][1] : "";
}

std::string HierStatus(int status) {
    return std::string(kXmlHead) + "<hier>" + Element("status", status) + "</hier>\r\n";
}

// The district count answers under the root "index", while the other modes of the same program use
// "hier". A refusal therefore has to pick the function that fits the mode.
std::string CountStatus(int status) {
    return std::string(kXmlHead) + "<index>" + Element("status", status) + "</index>\r\n";
}

// Repeats the request's L1 to L4 in lower-case elements, as many as the step has levels, with "0"
// for a missing one. Step 2 with only L1=13 gives l1 13 and l2 0; step 0 gives nothing.
std::string LevelElements(const Form& form, int step) {
    std::string out;
    for (int i = 1; i <= std::min(step, 4); ++i) {
        const std::string name = "L" + std::to_string(i);
        const std::string value = form.Get(name).value_or("0");
        const std::string lower = "l" + std::to_string(i);
        out += Element(lower.c_str(), value);
    }
    return out;
}

// The name of the reading's element is a parameter. Callers here pass "namepronouce", while the
// city, district, line and step 2 station entries are put together in place with "namepronounce".
// A change to the shape of an entry has to be made in both.
std::string Entry(const std::string& code, const std::string& name, const std::string& pronounce,
                  const char* pronounceElement, int32_t lat, int32_t lon) {
    return "<spot>" + Element("code", code) + Element("name", name) +
           Element(pronounceElement, pronounce) + Element("latitude", lat) +
           Element("longitude", lon) + "</spot>\r\n";
}

// Reading range: both ends CP932 katakana, compared as bytes.
bool InRange(const std::string& reading, const std::optional<std::string>& ys,
             const std::optional<std::string>& ye) {
    // A missing or empty bound leaves that side open.
    if (ys && !ys->empty() && reading < *ys) return false;
    // The reading is cut to the length of the end before comparing, so the end includes everything
    // that begins with it. With an end of 83 4A, the reading 83 4A 83 43 is in range; compared in
    // full it would be greater and drop out.
    if (ye && !ye->empty() && reading.substr(0, ye->size()) > *ye) return false;
    return true;
}

void Hierarchy(const httplib::Request& req, httplib::Response& res) {
    const Config config = CurrentConfig();
    if (!Authorized(req, config)) {
        res.status = 401;
        res.set_content("unauthorized\n", "text/plain");
        return;
    }
    const Form form(req.body);
    const std::string mode = form.Get("MODE").value_or("");
    // Here the form has to be read before the forced answer is looked up, because MODE decides
    // whether the request counts as program "count" or "hier".
    const bool count = mode == "ADDR_IDX";
    if (count ? AnswerForced("count", res, CountStatus) : AnswerForced("hier", res, HierStatus))
        return;
    const auto step = ToInt(form.Get("STEPNO").value_or(""));
    if (!step || (mode != "ADDR" && mode != "STATION" && !count)) {
        Answer(res, count ? CountStatus(400) : HierStatus(400));
        return;
    }
    const search::DataSet& data = search::Data(config.seed, config.centreLongitude, config.centreLatitude);
    const std::string l1 = form.Get("L1").value_or("");
    const auto ys = form.Get("YS");
    const auto ye = form.Get("YE");
    if (count) {
        // Counts of the districts of the city by syllabary row of their readings.
        std::map<int, int> rows;
        // The map keeps the rows in ascending order, and rows without a district do not appear in
        // the answer.
        for (size_t i : data.places) rows[KanaRow(data.spots[i].pronounce)] += 1;
        if (l1 != "13") {
            Answer(res, CountStatus(204));
            return;
        }
        std::string body = std::string(kXmlHead) + "<index>" + Element("status", 200) +
                           Element("stepno", *step) + LevelElements(form, *step);
        for (const auto& [y, c] : rows) body += "<it>" + Element("y", y) + Element("c", c) + "</it>";
        body += "</index>\r\n";
        Answer(res, body);
        return;
    }
    std::string list;
    int written = 0;
    // Step 0 lists the prefectures for ADDR and STATION alike and does not look at L1. From step 1
    // on, only prefecture 13 has content; another L1 leaves written at 0.
    if (*step == 0) {
        for (const Prefecture& p : Prefectures()) {
            list += Entry(std::to_string(p.code), PrefectureName(p.code), PrefectureReading(p.code),
                          "namepronouce", 0, 0);
            ++written;
        }
    } else if (l1 != "13") {
        written = 0;
    } else if (mode == "ADDR") {
        if (*step == 1) {
            // The city of the sample region (港浜市).
            list += "<spot>" + Element("code", "13101") +
                    Element("name", "\x8d\x60\x95\x6c\x8e\x73") +
                    Element("namepronounce", "\x83\x7e\x83\x69\x83\x67\x83\x6e\x83\x7d\x83\x56") +
                    Element("latitude", data.spots.empty() ? 0 : data.spots[0].latitude) +
                    Element("longitude", data.spots.empty() ? 0 : data.spots[0].longitude) +
                    "</spot>\r\n";
            written = 1;
        } else if (*step == 2) {
            int code = 1;
            for (size_t i : data.places) {
                const Spot& s = data.spots[i];
                // The number advances before the range test, so a district keeps its code whatever
                // YS and YE are. It starts at 1 and is raised first, which gives the first
                // district "13101" followed by "1002".
                ++code;
                if (!InRange(s.pronounce, ys, ye)) continue;
                list += "<spot>" + Element("code", "13101" + std::to_string(1000 + code)) +
                        Element("name", s.name) + Element("namepronounce", s.pronounce) +
                        Element("latitude", s.latitude) + Element("longitude", s.longitude) +
                        "</spot>\r\n";
                ++written;
            }
        } else if (*step <= 4) {
            // Steps 3 and 4 give the same five numbered entries for any district, with no
            // position.
            for (int k = 1; k <= 5; ++k) {
                // "<n>丁目"
                list += Entry(std::to_string(k), std::to_string(k) + "\x92\x9a\x96\xda",
                              "\x83\x60\x83\x87\x83\x45\x83\x81", "namepronouce", 0, 0);
                ++written;
            }
        }
    } else {
        // Stations: step 1 the lines of the prefecture, 2 the stations of a line (L2), 3 and 4
        // one station.
        if (*step == 1) {
            for (const search::Line& line : data.lines) {
                list += "<spot>" + Element("code", line.code) + Element("name", line.name) +
                        Element("namepronounce", line.pronounce) + Element("latitude", 0) +
                        Element("longitude", 0) + "</spot>\r\n";
                ++written;
            }
        } else if (*step == 2 || *step == 3 || *step == 4) {
            // The line's code moves with the step: steps 2 and 3 read it from L2, step 4 from L3,
            // with the station's number in L4. An unknown line matches nothing and ends in 204.
            const std::string lineCode = form.Get(*step == 4 ? "L3" : "L2").value_or("");
            for (const search::Line& line : data.lines) {
                if (line.code != lineCode) continue;
                int k = 0;
                for (size_t i : line.stations) {
                    const Spot& s = data.spots[i];
                    // A station's code is its place in the line, counted from 1 and before the L4
                    // test, so step 4 finds the same number that steps 2 and 3 gave out. L4 is
                    // compared as text: "1" matches, "01" does not.
                    ++k;
                    if (*step == 4 && form.Get("L4") != std::to_string(k)) continue;
                    if (*step == 2) {
                        list += "<spot>" + Element("code", std::to_string(k)) +
                                Element("name", s.name) + Element("namepronounce", s.pronounce) +
                                Element("latitude", s.latitude) +
                                Element("longitude", s.longitude) + "</spot>\r\n";
                    } else {
                        list += Entry(std::to_string(k), s.name, s.pronounce, "namepronouce",
                                      s.latitude, s.longitude);
                    }
                    ++written;
                }
            }
        }
    }
    // An empty list becomes 204 only up to step 4. A higher step gets status 200 with no entries.
    if (written == 0 && *step <= 4) {
        Answer(res, HierStatus(204));
        return;
    }
    Answer(res, std::string(kXmlHead) + "<hier>" + Element("status", 200) +
                    Element("stepno", *step) + LevelElements(form, *step) + list + "</hier>\r\n");
}

// The version is the one Keyword compares GenreCodeVer with, so a client that repeats it from this
// list passes that test. Each code begins with its parent's code, which is what lets a search for
// a parent genre find spots of the genres below it.
std::string GenreDocument(const std::string& version) {
    // 01 ショッピング > 0101 コンビニエンスストア; 02 自動車 > 0201 ガソリンスタンド,
    // 0202 駐車場; 03 グルメ > 0301 飲食店 > (和食, no code) > 030101 そば; 04 交通 > 0401 駅;
    // 05 地名 > 0501 町名
    return std::string(kXmlHead) + "<gl>" + Element("Version", version) +
           "<g name=\"\x83\x56\x83\x87\x83\x62\x83\x73\x83\x93\x83\x4f\" code=\"01\">"
           "<g name=\"\x83\x52\x83\x93\x83\x72\x83\x6a\x83\x47\x83\x93\x83\x58\x83\x58\x83\x67"
           "\x83\x41\" code=\"0101\"/></g>"
           "<g name=\"\x8e\xa9\x93\xae\x8e\xd4\" code=\"02\">"
           "<g name=\"\x83\x4b\x83\x5c\x83\x8a\x83\x93\x83\x58\x83\x5e\x83\x93\x83\x68\" "
           "code=\"0201\"/><g name=\"\x92\x93\x8e\xd4\x8f\xea\" code=\"0202\"/></g>"
           "<g name=\"\x83\x4f\x83\x8b\x83\x81\" code=\"03\">"
           "<g name=\"\x88\xf9\x90\x48\x93\x58\" code=\"0301\"><g name=\"\x98\x61\x90\x48\">"
           "<g name=\"\x82\xbb\x82\xce\" code=\"030101\"/></g></g></g>"
           "<g name=\"\x8c\xf0\x92\xca\" code=\"04\"><g name=\"\x89\x77\" code=\"0401\"/></g>"
           "<g name=\"\x92\x6e\x96\xbc\" code=\"05\"><g name=\"\x92\xac\x96\xbc\" code=\"0501\"/>"
           "</g></gl>\r\n";
}

void Genres(const httplib::Request& req, httplib::Response& res) {
    const Config config = CurrentConfig();
    if (!Authorized(req, config)) {
        res.status = 401;
        res.set_content("unauthorized\n", "text/plain");
        return;
    }
    const std::string forced = Forced("genre");
    // The genre list has no status element, so it does not go through AnswerForced; a broken list
    // is half of the real document.
    std::string body = GenreDocument(config.genreVersion);
    if (forced == "broken") body.resize(body.size() / 2);
    Answer(res, body);
}

void Control(const httplib::Request& req, httplib::Response& res) {
    const std::string program = req.has_param("program") ? req.get_param_value("program") : "";
    const std::string status = req.has_param("status") ? req.get_param_value("status") : "";
    const bool known = program == "keyword" || program == "area" || program == "hier" ||
                       program == "count" || program == "genre";
    // A numeric status is refused for "genre", whose document has no place for one. For the other
    // programs any int passes, negative ones included, and AnswerForced relies on this check when
    // it converts the text back.
    const bool valid = status == "clear" || status == "broken" || status == "huge" ||
                       (program != "genre" && ToInt(status).has_value());
    if (!known || !valid) {
        res.status = 400;
        res.set_content("bad search setting\n", "text/plain");
        return;
    }
    {
        // A new status replaces the earlier one for that program and holds for later requests
        // until "clear" removes the entry. Each program is set on its own.
        std::lock_guard<std::mutex> lock(TheState().mutex);
        if (status == "clear") {
            TheState().forced.erase(program);
        } else {
            TheState().forced[program] = status;
        }
    }
    res.status = 200;
    res.set_content("ok\n", "text/plain");
}

// Works on a local Config and publishes it only after every setting has passed. On failure it
// fills error, returns false, and leaves the shared state and the routes untouched.
bool Setup(Server& server, std::string* error) {
    const Options& o = server.options();
    Config config;
    config.user = o.Setting("search.user", config.user);
    const std::string members = o.Setting("search.members", "velora-demo");
    // Without this the built-in member would stay accepted next to the configured ones.
    config.members.clear();
    std::istringstream in(members);
    for (std::string m; std::getline(in, m, ',');) {
        // Empty pieces are skipped, so "a,,b" gives two members. A setting of only commas gives
        // none and is refused below. Spaces are kept as part of an ID.
        if (!m.empty()) config.members.push_back(m);
    }
    const auto seed = ToInt(o.Setting("search.seed", "1"));
    const auto max = ToInt(o.Setting("search.max-results", "500"));
    config.genreVersion = o.Setting("search.genre-version", config.genreVersion);
    // seed and max also have to fit an int, as ToInt reads them. A seed of 0 is allowed, but
    // max-results must be at least 1.
    if (config.user.empty() || config.members.empty() || !seed || *seed < 0 || !max ||
        *max < 1 || config.genreVersion.empty()) {
        *error = "search settings: user, members, seed, max-results or genre-version unusable";
        return false;
    }
    config.seed = static_cast<uint64_t>(*seed);
    config.maxResults = *max;
    const std::string centre = o.Setting("search.centre", "");
    if (!centre.empty()) {
        // The text is split at the first comma. A third number stays in the latitude part, as in
        // "1,2,3", and makes ToInt fail, so it is refused like a missing comma. An empty setting
        // never gets here and keeps the default centre.
        const size_t comma = centre.find(',');
        const auto lon = comma == std::string::npos ? std::nullopt : ToInt(centre.substr(0, comma));
        const auto lat = comma == std::string::npos ? std::nullopt : ToInt(centre.substr(comma + 1));
        if (!lon || !lat || *lon <= 0 || *lat <= 0) {
            *error = "search.centre must be LONGITUDE,LATITUDE";
            return false;
        }
        config.centreLongitude = static_cast<int32_t>(*lon);
        config.centreLatitude = static_cast<int32_t>(*lat);
    }
    {
        // The settings are stored before the routes are registered, so no handler can run with the
        // built-in defaults.
        std::lock_guard<std::mutex> lock(TheState().mutex);
        TheState().config = config;
    }
    server.Route("POST", "/Velora-X/srch-bin/vlxsearch.cgi", Keyword);
    server.Route("POST", "/Velora-X/rtc/wraprtc.cgi", Area);
    server.Route("POST", "/Velora/srch-bin/hiersrch.cgi", Hierarchy);
    server.Route("GET", "/Velora-X/srch-bin/VLGenreCode.xml", Genres);
    server.Route("GET", "/__search", Control);
    return true;
}

// Setup is not called directly here; it is reached through this registration, under the name
// "search".
const ServiceRegistration kSearch("search", Setup);

}  // namespace
}  // namespace standin

// Shared parts of the stand-in search service: the form parser (bytes, with the keyword texts'
// ISO-2022-JP decoded here), the service credentials, and the data set made from the sample map
// region (names that exist on the map).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin::search {

// A form body split at "&" and "=", names and values percent-decoded ("+" is a space).
class Form {
public:
    explicit Form(std::string_view body);
    // The first value of a name, or none.
    std::optional<std::string> Get(std::string_view name) const;
    std::vector<std::string> All(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

std::string FormDecode(std::string_view text);
// ISO-2022-JP (ESC "$B", ESC "$@", ESC "(B", ESC "(J"; 8-bit bytes pass as CP932 single bytes)
// to CP932; false for a malformed text.
bool Iso2022JpToSjis(std::string_view jis, std::string* sjis);

std::string Base64(std::string_view bytes);
// Characters 1-5 of the member ID, "-", character 6, "-", characters 7-15.
std::string ServicePassword(std::string_view memberId);
// "Basic ..." for the user and the member.
std::string AuthorizationFor(std::string_view user, std::string_view memberId);

std::string XmlEscape(std::string_view text);
// "E128.45.12.3" / "N32.5.3.4": letter, degrees, minutes, seconds, tenths -> 1/256 arc-second.
bool ParseDegMinSec(std::string_view text, char letter, int32_t* value);
// Splits "E...N..." into its two positions.
bool ParseMapPosition(std::string_view text, int32_t* longitude, int32_t* latitude);
double Distance(int32_t lon1, int32_t lat1, int32_t lon2, int32_t lat2);

struct Spot {
    std::string genre;  // genre code
    std::string genreName;
    std::string name;  // CP932
    std::string pronounce;
    std::string address;
    std::string zip;
    std::string tel;
    std::string url;
    std::string description;
    std::string type;  // "logo", "station", "place"
    int32_t longitude = 0;
    int32_t latitude = 0;
    int brand = 0;  // fuel stations: brand number
};

struct Line {
    std::string code;
    std::string name;
    std::string pronounce;
    std::vector<size_t> stations;  // indexes into spots
};

struct DataSet {
    std::vector<Spot> spots;
    std::vector<size_t> fuel;     // fuel stations
    std::vector<Spot> parking;    // parking places
    std::vector<size_t> places;   // district names
    std::vector<Line> lines;
};

// Made once from the sample region of that seed.
// The data of the sample region of that seed whose city lies at the centre (1/256 arc-second).
const DataSet& Data(uint64_t seed, int32_t centreLongitude, int32_t centreLatitude);
// Katakana reading of a district name of the sample region.
std::string PlaceReading(std::string_view sjisName);

}  // namespace standin::search

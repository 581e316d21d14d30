// The data set of the stand-in search service, made from the sample map region: the shops with
// logos and their details, the stations, the place names and the railway lines that the map
// shows, with fuel stations and parking places among them.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "tools/mapgen/MapAnswers.h"
#include "tools/mapgen/SampleData.h"
#include "tools/standin/services/search_internal.h"

namespace standin::search {

namespace {

namespace mg = vln::mapgen;

// Readings of the characters of the sample region's district names (CP932 double-byte codes).
const std::map<std::string, std::string>& Readings() {
    static const std::map<std::string, std::string> kReadings = [] {
        // Pairs of kanji and reading, both CP932.
        static const char* const kPairs[][2] = {
            {"\x97\xce", "\x83\x7e\x83\x68\x83\x8a"},  // 緑 ミドリ
            {"\x8d\xf7", "\x83\x54\x83\x4e\x83\x89"},  // 桜 サクラ
            {"\x8d\x60", "\x83\x7e\x83\x69\x83\x67"},  // 港 ミナト
            {"\x90\xec", "\x83\x4a\x83\x8f"},          // 川 カワ
            {"\x93\x8c", "\x83\x71\x83\x4b\x83\x56"},  // 東 ヒガシ
            {"\x90\xbc", "\x83\x6a\x83\x56"},          // 西 ニシ
            {"\x93\xec", "\x83\x7e\x83\x69\x83\x7e"},  // 南 ミナミ
            {"\x96\x6b", "\x83\x4c\x83\x5e"},          // 北 キタ
            {"\x92\x86", "\x83\x69\x83\x4a"},          // 中 ナカ
            {"\x8d\x82", "\x83\x5e\x83\x4a"},          // 高 タカ
            {"\x8e\xe1", "\x83\x8f\x83\x4a"},          // 若 ワカ
            {"\x90\xc2", "\x83\x41\x83\x49"},          // 青 アオ
            {"\x94\x92", "\x83\x56\x83\x8d"},          // 白 シロ
            {"\x8f\xbc", "\x83\x7d\x83\x63"},          // 松 マツ
            {"\x92\x7c", "\x83\x5e\x83\x50"},          // 竹 タケ
            {"\x94\x7e", "\x83\x45\x83\x81"},          // 梅 ウメ
            {"\x8e\x52", "\x83\x84\x83\x7d"},          // 山 ヤマ
            {"\x93\x63", "\x83\x5e"},                  // 田 タ
            {"\x95\x6c", "\x83\x6e\x83\x7d"},          // 浜 ハマ
            {"\x8c\xb4", "\x83\x6e\x83\x89"},          // 原 ハラ
            {"\x90\x58", "\x83\x82\x83\x8a"},          // 森 モリ
            {"\x96\xec", "\x83\x6d"},                  // 野 ノ
            {"\x91\xf2", "\x83\x54\x83\x8f"},          // 沢 サワ
            {"\x93\x87", "\x83\x56\x83\x7d"},          // 島 シマ
            {"\x97\xa2", "\x83\x54\x83\x67"},          // 里 サト
            {"\x8d\xe2", "\x83\x54\x83\x4a"},          // 坂 サカ
            {"\x8b\xb4", "\x83\x6e\x83\x56"},          // 橋 ハシ
            {"\x89\xaa", "\x83\x49\x83\x4a"},          // 岡 オカ
            {"\x90\xa3", "\x83\x5a"},                  // 瀬 セ
            {"\x8b\x7b", "\x83\x7e\x83\x84"},          // 宮 ミヤ
            {"\x92\x4a", "\x83\x5e\x83\x6a"},          // 谷 タニ
            {"\x8d\x5d", "\x83\x47"},                  // 江 エ
            {"\x92\xac", "\x83\x7d\x83\x60"},          // 町 マチ
            {"\x91\xe4", "\x83\x5f\x83\x43"},          // 台 ダイ
            {"\x8b\x75", "\x83\x49\x83\x4a"},          // 丘 オカ
            {"\x92\xca", "\x83\x68\x83\x49\x83\x8a"},  // 通 ドオリ
            {"\x89\x77", "\x83\x47\x83\x4c"},          // 駅 エキ
            {"\x8c\xf6", "\x83\x52\x83\x45"},          // 公 コウ
            {"\x89\x80", "\x83\x47\x83\x93"},          // 園 エン
        };
        std::map<std::string, std::string> m;
        for (const auto& p : kPairs) m[p[0]] = p[1];
        return m;
    }();
    return kReadings;
}

std::string Field(const mg::DetailRecordSpec& rec, uint8_t type) {
    for (const auto& f : rec.fields) {
        if (f.type == type) return f.text;
    }
    return {};
}

// Katakana "ア" for a character without a reading.
constexpr char kFallbackReading[] = "\x83\x41";

std::unique_ptr<DataSet> Build(uint64_t seed, int32_t centreLongitude, int32_t centreLatitude) {
    mg::SampleOptions options;
    options.seed = seed;
    options.centre_longitude = centreLongitude;
    options.centre_latitude = centreLatitude;
    const mg::SampleData sample = mg::GenerateSampleData(options);
    auto data = std::make_unique<DataSet>();

    // The shops: genre 1 convenience stores, 2 fuel stations, 3 restaurants.
    static const char* const kGenreCodes[] = {"", "0101", "0201", "0301"};
    for (const mg::SampleLogo& logo : sample.logos) {
        Spot s;
        s.type = "logo";
        s.genre = logo.large < 4 ? kGenreCodes[logo.large] : "0000";
        for (const auto& g : sample.logo_table.genres) {
            if (g.code == logo.large) s.genreName = g.name;
        }
        s.name = Field(logo.details, mg::kDetailName);
        s.pronounce = Field(logo.details, mg::kDetailNamePronounce);
        s.address = Field(logo.details, mg::kDetailAddress);
        s.zip = Field(logo.details, mg::kDetailZip);
        s.tel = Field(logo.details, mg::kDetailTel);
        s.url = Field(logo.details, mg::kDetailUrl);
        s.description = Field(logo.details, mg::kDetailDescription);
        s.longitude = logo.longitude;
        s.latitude = logo.latitude;
        s.brand = logo.small;
        if (logo.large == 2) data->fuel.push_back(data->spots.size());
        data->spots.push_back(std::move(s));
    }

    // Stations, place names and railway names as the map labels them at ScaleID 5.
    std::set<std::string> seen;
    std::vector<std::string> railNames;
    std::vector<size_t> stations;
    for (const mg::SampleTile& tile : sample.tiles) {
        if (tile.address.scaleId != 5) continue;
        const double size = 32.0;  // grid units per ScaleID-5 tile
        for (const auto& group : tile.unit.groups) {
            for (const auto& record : group.records) {
                for (const auto& text : record.texts) {
                    if (record.type == 0xC5) {
                        if (seen.insert("rail:" + text.text).second) railNames.push_back(text.text);
                        continue;
                    }
                    if (record.type != 0xA6 && record.type != 0x80) continue;
                    if (!seen.insert(text.text).second) continue;
                    Spot s;
                    s.type = record.type == 0xA6 ? "station" : "place";
                    s.genre = record.type == 0xA6 ? "0401" : "0501";
                    s.name = text.text;
                    s.pronounce = PlaceReading(text.text);
                    s.longitude = static_cast<int32_t>(
                        (tile.lon_units + text.anchor.x * size / 256.0) * vlnmap::kLonUnit);
                    s.latitude = static_cast<int32_t>(
                        (tile.lat_units + text.anchor.y * size / 256.0) * vlnmap::kLatUnit);
                    // "東京都港浜市" and the district.
                    s.address = std::string("\x93\x8c\x8b\x9e\x93\x73\x8d\x60\x95\x6c\x8e\x73") +
                                (record.type == 0x80 ? text.text : std::string());
                    if (record.type == 0xA6) {
                        stations.push_back(data->spots.size());
                    } else {
                        data->places.push_back(data->spots.size());
                    }
                    data->spots.push_back(std::move(s));
                }
            }
        }
    }
    for (size_t i = 0; i < railNames.size(); ++i) {
        Line line;
        line.code = std::to_string(101 + i);
        line.name = railNames[i];
        line.pronounce = PlaceReading(railNames[i]);
        data->lines.push_back(std::move(line));
    }
    for (size_t i = 0; i < stations.size() && !data->lines.empty(); ++i) {
        data->lines[i * data->lines.size() / stations.size()].stations.push_back(stations[i]);
    }

    // A parking place beside every district name ("駐車場").
    for (size_t index : data->places) {
        Spot p = data->spots[index];
        p.type = "parking";
        p.genre = "0202";
        p.name += "\x92\x93\x8e\xd4\x8f\xea";
        p.pronounce += "\x83\x60\x83\x85\x83\x45\x83\x56\x83\x83\x83\x57\x83\x87\x83\x45";
        p.longitude += 300;
        p.latitude += 200;
        data->parking.push_back(std::move(p));
    }
    return data;
}

}  // namespace

std::string PlaceReading(std::string_view sjis) {
    std::string out;
    for (size_t i = 0; i < sjis.size();) {
        const unsigned char c = static_cast<unsigned char>(sjis[i]);
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && i + 1 < sjis.size()) {
            const std::string ch(sjis.substr(i, 2));
            // Katakana stay as they are (0x8340-0x8396).
            if (c == 0x83) {
                out += ch;
            } else {
                auto it = Readings().find(ch);
                out += it == Readings().end() ? kFallbackReading : it->second;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return out.empty() ? kFallbackReading : out;
}

const DataSet& Data(uint64_t seed, int32_t centreLongitude, int32_t centreLatitude) {
    static std::mutex mutex;
    static std::map<std::tuple<uint64_t, int32_t, int32_t>, std::unique_ptr<DataSet>> sets;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = sets[{seed, centreLongitude, centreLatitude}];
    if (!slot) slot = Build(seed, centreLongitude, centreLatitude);
    return *slot;
}

}  // namespace standin::search

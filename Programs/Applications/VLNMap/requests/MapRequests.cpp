/*
 * Turns loader settings and map tiles into the texts sent to the map server, and turns what comes
 * back into blocks and statuses. The query builders feed the request functions, which pair an
 * object with the cache key derived from host and query. A batch takes its own path: one object is
 * built for several tiles, and the answer is later cut into one view per tile. The functions keep
 * no state between calls, so they depend on no call order.
 */
#include "Programs/Applications/VLNMap/requests/MapRequests.h"

#include <cmath>
#include <cstdio>

namespace vlnmap {
namespace {

// Arguments pass straight to snprintf, so each must match its conversion exactly; strings go in as
// c_str() and 64-bit values as long long.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    // The first pass only measures: with a null buffer snprintf returns the length without the
    // terminator. The buffer gets one extra byte for that terminator, and the final resize drops
    // it again.
    const int needed = std::snprintf(nullptr, 0, format, args...);
    if (needed <= 0) return {};
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<size_t>(needed));
    return out;
}

std::string MeshQuery(const std::string& path, const MeshTile& tile) {
    return Format("%s?MeshCode=%d&ScaleID=%d&Xpos=0&Ypos=0", path.c_str(), tile.meshCode,
                  tile.scaleId);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t* year, int32_t* month, int32_t* day) {
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0
    // becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, which
    // comes out as 1 January 1970.
    days += 719468;
    // Division truncates toward zero, so negative days are lowered first to round down; -1 gives
    // era -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

constexpr int64_t kVariantEpochToUnixDays = 25569;  // 1899-12-30 to 1970-01-01
constexpr double kLastVariantDay = 2958466.0;       // 10000-01-01

}  // namespace

bool IsUsableSetting(const std::string& value) {
    return !value.empty() && value.size() <= kMaxSettingBytes;
}

std::string CacheKeyOf(const std::string& host, const std::string& path) {
    return "http://" + host + path;
}

std::string TileQuery(const std::string& path, const MeshTile& tile) {
    // ScaleID 2 still asks for "city", 3 is the first to ask for "base".
    return Format("%s?Type=%s&MeshCode=%d&ScaleID=%d&Xpos=%d&Ypos=%d", path.c_str(),
                  tile.scaleId < 3 ? "city" : "base", tile.meshCode, tile.scaleId, tile.xPos,
                  tile.yPos);
}

MapRequest TileRequest(const LoaderSettings& settings, const MeshTile& tile) {
    return {CacheKeyOf(settings.host, TileQuery(settings.mapUri, tile)),
            TileQuery(settings.mapPoiUri, tile)};
}

MapRequest ScaleMaskRequest(const LoaderSettings& settings, const MeshTile& tile) {
    const std::string query = MeshQuery(settings.scaleMaskUri, tile);
    return {CacheKeyOf(settings.host, query), query};
}

MapRequest LandNameRequest(const LoaderSettings& settings, const MeshTile& tile) {
    const std::string query = MeshQuery(settings.landNameUri, tile);
    return {CacheKeyOf(settings.host, query), query};
}

MapRequest LogoTableRequest(const LoaderSettings& settings) {
    return {CacheKeyOf(settings.host, settings.logoTableUri), settings.logoTableUri};
}

std::optional<std::string> LogoDetailObject(const LoaderSettings& settings, int32_t word1,
                                            int32_t word2, int32_t scaleId, int32_t range) {
    if (scaleId < 0 || scaleId > 31) return std::nullopt;
    // The 64-bit product cannot overflow, as its magnitude is at most 2^62. Range 3 at ScaleID 4
    // gives 48; range 1 at ScaleID 31 gives 2147483648, one too many for int32_t.
    const int64_t scaled = static_cast<int64_t>(range) * (int64_t{1} << scaleId);
    if (scaled < INT32_MIN || scaled > INT32_MAX) return std::nullopt;
    return Format("%s?LL=%d,%d&ScID=%d&Rg=%d", settings.detailPoiUri.c_str(), word1, word2, scaleId,
                  static_cast<int32_t>(scaled));
}

std::optional<std::string> IfModifiedSinceHeader(double variantDate) {
    // The negated comparisons also refuse NaN, which would make the integer conversion below
    // undefined.
    if (!(variantDate > 0.0) || !(variantDate < kLastVariantDay)) return std::nullopt;
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t days = static_cast<int64_t>(std::floor(variantDate));
    int64_t seconds = std::llround((variantDate - static_cast<double>(days)) * 86400.0);
    // Rounding can reach a full 86400 seconds just before midnight; without the carry the header
    // would read 24:00:00.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    const int64_t unixDays = days - kVariantEpochToUnixDays;
    int64_t year = 0;
    int32_t month = 0, day = 0;
    CivilFromDays(unixDays, &year, &month, &day);
    // Still needed after the range check, because the carry can push the last moment of 9999 into
    // year 10000.
    if (year < 1 || year > 9999) return std::nullopt;
    // Adding 7 keeps the index from going negative before 1970: day -1 gives 3, a Wednesday.
    const int64_t weekday = ((unixDays % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
    return Format("If-Modified-Since: %s, %02d %3s %4d %02d:%02d:%02d GMT\r\n", kDays[weekday], day,
                  kMonths[month - 1], static_cast<int>(year), static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

std::optional<std::string> BatchObject(const LoaderSettings& settings,
                                       std::span<const BatchTile> tiles) {
    if (tiles.empty() || tiles.size() > kMaxBatchTiles) return std::nullopt;
    const BatchTile& first = tiles.front();
    const int32_t scaleId = first.tile.scaleId;
    if (scaleId < 0 || scaleId > 31) return std::nullopt;
    std::string object =
        Format("%s?ScID=%d&Un=%d:%d", settings.multiMapPoiUri.c_str(), scaleId, first.x, first.y);
    for (size_t i = 1; i < tiles.size(); ++i) {
        // Offsets are whole tiles of 2^scaleId units, using the first tile's ScaleID for the
        // entire batch. At ScaleID 4, x 48 against a first x of 16 gives 2. The subtraction is
        // widened because two int32_t corners can lie further apart than int32_t holds.
        const int64_t dx = (static_cast<int64_t>(tiles[i].x) - first.x) >> scaleId;
        const int64_t dy = (static_cast<int64_t>(tiles[i].y) - first.y) >> scaleId;
        object += Format(i == 1 ? "&Of=%lld:%lld" : "/%lld:%lld", static_cast<long long>(dx),
                         static_cast<long long>(dy));
    }
    return object;
}

// The blocks are views into the answer, not copies, so its bytes must outlive them. On any failure
// the list is left empty, since blocks are gathered aside and handed over only once everything
// fits.
BatchSplit SplitBatchAnswer(std::span<const uint8_t> answer, size_t expected,
                            std::vector<std::span<const uint8_t>>* blocks) {
    blocks->clear();
    const size_t size = answer.size();
    if (size < 4 || answer[0] != 'B' || answer[1] != 'e' || answer[size - 2] != 'E' ||
        answer[size - 1] != 'n') {
        return BatchSplit::kNoMarks;
    }
    // Four or five bytes can carry both marks but not the count between them.
    if (size < 6) return BatchSplit::kMalformed;
    const size_t count = answer[2] | static_cast<size_t>(answer[3]) << 8;
    if (count != expected) return BatchSplit::kMalformed;
    const size_t tableEnd = 4 + 2 * count;
    if (tableEnd + 2 > size) return BatchSplit::kMalformed;
    const size_t bodyEnd = size - 2;
    size_t at = tableEnd;
    std::vector<std::span<const uint8_t>> found;
    found.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t length = answer[4 + 2 * i] | static_cast<size_t>(answer[5 + 2 * i]) << 8;
        // The table check above ensures at starts no higher than bodyEnd, and this test keeps it
        // so; the subtraction therefore never wraps.
        if (length > bodyEnd - at) return BatchSplit::kMalformed;
        found.push_back(answer.subspan(at, length));
        at += length;
    }
    // Lengths 3 and 0 need 13 bytes: the table ends at 8, the blocks at 11, then "En". Bytes left
    // over before the end mark refuse the answer.
    if (at != bodyEnd) return BatchSplit::kMalformed;
    *blocks = std::move(found);
    return BatchSplit::kOk;
}

// Takes failures only: 0 would become kLoadOtherError. Cache results reuse the same numbers with
// other meanings, -5 being kLoadCommunication here but kLoadNotCached there, so the two mappings
// must not be swapped.
int32_t LoaderStatusOfHttp(int32_t httpResult) {
    switch (httpResult) {
        case -9:
            return kLoadNoInternet;
        case -2:
            return kLoadNoSuchData;
        case -14:
        case -13:
        case -12:
        case -11:
        case -10:
        case -7:
        case -6:
        case -5:
        case -3:
        case -1:
            return kLoadCommunication;
        default:
            return kLoadOtherError;
    }
}

int32_t LoaderStatusOfCache(int32_t cacheStatus) {
    switch (cacheStatus) {
        case -1:
        case -2:
        case -3:
        case -4:
        case -7:
            return kLoadInvalidData;
        case -5:
            return kLoadNotCached;
        case -6:
            return kLoadCacheClosed;
        case -9:
            return kLoadCacheWriteFailed;
        default:
            return kLoadOtherError;
    }
}

// A status of 500 becomes -1, which LoaderStatusOfHttp reports as kLoadCommunication, while 404
// ends as kLoadNoSuchData.
int32_t HttpResultOfStatus(int32_t httpStatus) {
    switch (httpStatus) {
        case 200:
            return 0;
        case 304:
            return -5;
        case 400:
            return -3;
        case 404:
            return -2;
        default:
            return -1;
    }
}

}  // namespace vlnmap

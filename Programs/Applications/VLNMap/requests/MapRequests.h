// The request forms of the map server: the query of every CGI object, the disk-cache key of each
// answer, the If-Modified-Since header of a revalidation, the batch request of several tiles and
// the splitting of a batch answer into its blocks, and the mapping of transfer and cache results
// onto the loader's statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/MapGeo.h"

namespace vlnmap {

// Where the map server answers: its host (a name, or "name:port") and the object paths.
// Each value is kept to 260 bytes.
struct LoaderSettings {
    std::string host = "map.veloranet.invalid";
    std::string mapUri = "/cgi-bin/velora/GetDisp101.cgi";
    std::string scaleMaskUri = "/cgi-bin/velora/GetScaleMask101.cgi";
    std::string landNameUri = "/cgi-bin/velora/GetLandName101.cgi";
    std::string logoTableUri = "/cgi-bin/velora/GetLogo101.cgi";
    std::string mapPoiUri = "/cgi-bin/velora/GetDispPOI101.cgi";
    std::string multiMapPoiUri = "/cgi-bin/velora/GetMultiDispPOI101.cgi";
    std::string detailPoiUri = "/cgi-bin/velora/GetPOIDetail101.cgi";
};
inline constexpr size_t kMaxSettingBytes = 260;

// True when a setting value may replace its default (not empty, at most 260 bytes).
bool IsUsableSetting(const std::string& value);

// A request: the key under which the answer is cached ("http://" host and the cached form of the
// query) and the object to GET from the host.
struct MapRequest {
    std::string cacheKey;
    std::string object;
};

// "http://" + host + path.
std::string CacheKeyOf(const std::string& host, const std::string& path);

// The tile query: path + "?Type=city|base&MeshCode=..&ScaleID=..&Xpos=..&Ypos=..".
std::string TileQuery(const std::string& path, const MeshTile& tile);

// A single tile: cached under the map-data path, downloaded from the POI path.
MapRequest TileRequest(const LoaderSettings& settings, const MeshTile& tile);
// Scale masks and place names: path + "?MeshCode=..&ScaleID=..&Xpos=0&Ypos=0".
MapRequest ScaleMaskRequest(const LoaderSettings& settings, const MeshTile& tile);
MapRequest LandNameRequest(const LoaderSettings& settings, const MeshTile& tile);
MapRequest LogoTableRequest(const LoaderSettings& settings);
// Logo details (never cached): path + "?LL=w1,w2&ScID=s&Rg=range*2^s"; nothing when the
// ScaleID is outside 0..31 or the range does not fit.
std::optional<std::string> LogoDetailObject(const LoaderSettings& settings, int32_t word1,
                                            int32_t word2, int32_t scaleId, int32_t range);

// The If-Modified-Since header for a VARIANT date (days since 30 December 1899), sent as given
// without a time-zone conversion: "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n".
// Nothing for a date of 0 or below, or one outside the years 1 to 9999.
std::optional<std::string> IfModifiedSinceHeader(double variantDate);

// One tile of a batch: its mesh-unit corner and its address.
struct BatchTile {
    int32_t x;
    int32_t y;
    MeshTile tile;
};
inline constexpr size_t kMaxBatchTiles = 32;

// The batch query over the tiles to download, the first giving ScID and Un, the others their
// offsets in tiles: path + "?ScID=s&Un=x:y&Of=dx:dy/dx:dy...". Nothing for an empty batch or
// one of more than 32 tiles.
std::optional<std::string> BatchObject(const LoaderSettings& settings,
                                       std::span<const BatchTile> tiles);

// A batch answer: "Be", a 16-bit count, that many 16-bit lengths (little-endian), the blocks,
// "En".
enum class BatchSplit {
    kOk,
    kNoMarks,    // the answer does not begin with "Be" and end with "En"
    kMalformed,  // the count is not the number asked for, or the lengths do not fill the answer
};
BatchSplit SplitBatchAnswer(std::span<const uint8_t> answer, size_t expected,
                            std::vector<std::span<const uint8_t>>* blocks);

// Loader statuses.
enum LoaderStatus : int32_t {
    kLoadFromCache = 2,
    kLoadDownloaded = 1,
    kLoadNotModifiedUnread = 0,
    kLoadNoDetails = 3,
    kLoadNoInternet = -2,
    kLoadCommunication = -3,
    kLoadNoSuchData = -4,
    kLoadNotCached = -5,
    kLoadCacheWriteFailed = -6,
    kLoadCacheClosed = -7,
    kLoadInvalidData = -8,
    kLoadInvalidDetails = -9,
    kLoadOtherError = -1,
};

// Result of a GET onto a loader status.
int32_t LoaderStatusOfHttp(int32_t httpResult);
// Result of the disk cache onto a loader status.
int32_t LoaderStatusOfCache(int32_t cacheStatus);
// A GET result for a non-200 answer status: 304 -5, 400 -3, 404 -2, others -1.
int32_t HttpResultOfStatus(int32_t httpStatus);

}  // namespace vlnmap

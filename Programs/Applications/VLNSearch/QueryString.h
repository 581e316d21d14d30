// The query texts of the search service's programs: keyword searches (keyword program), area
// searches (fuel stations and parking, area program) and the hierarchy steps (district, station
// and district index). Queries are form data in CP932; keyword texts travel as ISO-2022-JP with
// every byte percent-encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace vlnsearch {

// Longest code of a prefecture or genre list (bytes); longer codes are cut.
inline constexpr size_t kMaxCodeLength = 8;
// Parts of a keyword query: the prefecture parameters, the genre parameters, the version
// parameter and the whole query (characters). Codes that would not fit their part are left out;
// a version that would not fit is cut; a query that would not fit is refused.
inline constexpr size_t kMaxPrefecturePart = 511;
inline constexpr size_t kMaxGenrePart = 3199;
inline constexpr size_t kMaxVersionPart = 255;
inline constexpr size_t kMaxQuery = 4095;
// Elements read from one script array at most.
inline constexpr int32_t kMaxArrayElements = 4096;
// Level codes of a hierarchy query at most.
inline constexpr size_t kMaxLevelCodes = 4;

// Keyword search types.
enum KeywordType : int32_t {
    kKeywordAddress = 0,
    kKeywordStation = 1,
    kKeywordPostalCode = 2,
    kKeywordSpotName = 3,
    kKeywordTelephone = 4,
    kKeywordDirectoryName = 5,
    kKeywordTelevision = 6,
};
// Area search types of the area program.
inline constexpr int32_t kAreaFuel = 8;
inline constexpr int32_t kAreaParking = 9;
// Hierarchy categories.
inline constexpr int32_t kHierDistrict = 0;
inline constexpr int32_t kHierStation = 1;
inline constexpr int32_t kHierIndex = 2;

// The elements of a script array (an object with "length" and elements "0", "1" ...), each
// converted to text; a missing or unreadable element reads as "". Null reads as no elements.
std::vector<std::u16string> ReadScriptArray(IDispatch* array);

// CP932 text to ISO-2022-JP: double-byte characters as their JIS X 0208 bytes after ESC "$B",
// single bytes as they are after ESC "(B" when a double-byte run precedes them, ESC "(B" at the
// end of a double-byte run. A lead byte without a valid trail byte is dropped with that byte,
// as are characters without a JIS X 0208 code (user-defined characters).
std::string SjisToIso2022Jp(std::string_view sjis);
// Every byte as "%XX" (upper-case hexadecimal).
std::string PercentEncodeAll(std::string_view bytes);

class CQueryString {
public:
    // Replace the code lists (each code cut to kMaxCodeLength bytes of CP932).
    void SetPrefectures(IDispatch* array);
    void SetGenres(IDispatch* array);
    void SetPrefectures(const std::vector<std::u16string>& codes);
    void SetGenres(const std::vector<std::u16string>& codes);
    const std::vector<std::string>& Prefectures() const { return prefectures_; }
    const std::vector<std::string>& Genres() const { return genres_; }

    // text is CP932. False (query empty) for an unknown type or a query longer than kMaxQuery.
    bool BuildKeywordQuery(std::string_view text, int32_t type, int32_t longitude,
                           int32_t latitude, int32_t radius, int32_t results,
                           std::string_view genreVersion, std::string* query) const;
    // areaType kAreaFuel or kAreaParking; false for another.
    static bool BuildAreaQuery(int32_t areaType, int32_t longitude, int32_t latitude,
                               int32_t radius, int32_t maximum, std::string* query);

private:
    std::vector<std::string> prefectures_;
    std::vector<std::string> genres_;
};

// Level codes and readings are taken as CP932 text; at most kMaxLevelCodes level codes are
// used. False for an unknown category.
bool BuildHierarchyQuery(int32_t category, int32_t step, const std::vector<std::u16string>& levels,
                         const std::vector<std::u16string>* readings, std::string* query);

}  // namespace vlnsearch

// The readers of the search service's XML answers: spots (keyword program), fuel stations and
// parking (area program), one hierarchy step and the counts of a district index. Each reads the
// answer body into new items and containers and answers a reader result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Item.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnsearch {

// Reader results.
enum ReaderResult : int {
    kReadOk = 0,
    kReadNoData = 1,
    kReadTooMany = 2,
    kReadMore = 3,
    kReadGenreOutdated = 4,
    kReadRejected = -1,
    kReadDatabase = -2,
    kReadBroken = -3,
    kReadConversion = -4,
    kReadNoList = -5,
    kReadUnknownStatus = -99,
};

// Answers larger than this are not read (kReadBroken).
inline constexpr uint64_t kMaxAnswerBytes = 8u * 1024u * 1024u;

// The answer body: a stream read from its position to its end. The stream is rewound to where
// it was afterwards.
int ReadSpotAnswer(IStream* answer, com::Ptr<core::CContainer>* list);
int ReadFuelAnswer(IStream* answer, int32_t centreLongitude, int32_t centreLatitude,
                   com::Ptr<core::CContainer>* list);
// regionCode: "1Dis" ... "8Dis", the region whose prefectures step 0 lists.
int ReadHierarchyAnswer(IStream* answer, std::u16string_view regionCode, com::DispPtr* levels,
                        com::Ptr<core::CContainer>* entries);
int ReadCountAnswer(IStream* answer, int32_t* total, com::DispPtr* levels,
                    com::Ptr<core::CContainer>* counts);

// The same readers over bytes (fixtures, the stand-in's tests).
int ReadSpotAnswer(std::string_view bytes, com::Ptr<core::CContainer>* list);
int ReadFuelAnswer(std::string_view bytes, int32_t centreLongitude, int32_t centreLatitude,
                   com::Ptr<core::CContainer>* list);
int ReadHierarchyAnswer(std::string_view bytes, std::u16string_view regionCode,
                        com::DispPtr* levels, com::Ptr<core::CContainer>* entries);
int ReadCountAnswer(std::string_view bytes, int32_t* total, com::DispPtr* levels,
                    com::Ptr<core::CContainer>* counts);

// The syllabary row (0 to 43) of the first character of a reading in full-width katakana (or
// hiragana); 44 for any other first character or an empty reading.
int32_t SyllabaryRow(std::u16string_view reading);

// Whether a prefecture code (1 to 47) belongs to a region code ("1Dis" to "8Dis").
bool PrefectureInRegion(int32_t prefecture, std::u16string_view region);

// The script status of a reader result; a result without one (-99, an answer status the reader
// does not know) is passed on as it is, a status of its own.
int32_t MapReaderResult(int result);

}  // namespace vlnsearch

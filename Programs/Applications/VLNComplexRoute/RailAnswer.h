// The rail service's answer to act=search: Shift_JIS text of up to five journeys, each read
// into one entry per station passed (the last the arrival station) with times, distances,
// fare sections, surcharges and flight fares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlncomproute {

// A fare line: a name of at most 255 CP932 bytes and a fare.
struct RailFareLine {
    std::u16string name;
    int32_t fare = 0;
};

struct RailEntry {
    int32_t longitude = 0;
    int32_t latitude = 0;
    int32_t type = 203;
    int32_t distance = 0;     // metres from the previous station
    int32_t sumDistance = 0;  // metres from the first station
    std::u16string name;
    int32_t time = 0;     // seconds from the previous station
    int32_t partTime = -1;
    int32_t partTimeEndPt = -1;
    int32_t kukanFare = -1;
    int32_t kukanFareEndPt = -1;
    int32_t kukanExFareEndPt = -1;
    int32_t kukanFareDiv = -1;
    int32_t kukanExFareDiv = -1;
    int32_t sumTime = 0;  // seconds from the first station
    std::u16string rosenName;
    std::vector<RailFareLine> exFare;
    std::vector<RailFareLine> airFare;
};

using RailJourney = std::vector<RailEntry>;

inline constexpr int kMaxRailJourneys = 5;

// Parse results.
inline constexpr int kRailOk = 0;
inline constexpr int kRailNotStation = -1;  // "Not recognizable as a station name"
inline constexpr int kRailBroken = -2;      // not OK, another reason, or unreadable
inline constexpr int kRailNotFound = -3;    // "station name is not found"

// Reads a whole answer. Every count and index is checked against the fields and entries
// present and every value and sum against the 32-bit range; a breach, a journey without a
// segment or more than five journeys answers kRailBroken and leaves *journeys empty.
int ParseRailAnswer(std::string_view bytes, std::vector<RailJourney>* journeys);

// The answer split into lines at "\n" (a "\r" before it is dropped), each cut at its first
// "<"; a last line without "\n" is kept too.
std::vector<std::string_view> SplitAnswerLines(std::string_view bytes);

// atol of a field: blanks, a sign and digits, stopping at anything else; 64-bit.
int64_t ReadAnswerNumber(std::string_view field);

}  // namespace vlncomproute

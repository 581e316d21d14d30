// A whole door-to-door route for tests: a rail answer of two journeys (journey 0 rides stations
// A to E, five entries; journey 1 runs A to E in one segment from other platforms) and road
// answers made with the route answer encoder. CompletePackage fills the loaders' caches the way
// the searches would and answers the package of journey 0: leg 1 of three entries (start, one
// guidance point, station A), five rail entries, leg 2 of four (station E, two guidance points,
// goal), so the combined list has ten entries.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNComplexRoute/CompRoute.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace comptest {

// A local time (month 1 to 12), for the clock of the proposed save names.
inline std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

inline constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;

inline std::string RailAnswer() {
    const auto pos = [](int k, int station) {
        return "," + std::to_string(k) + "," + std::to_string(kLon + 25600 * station) + "," +
               std::to_string(kLat);
    };
    return std::string("wraprail 1.00\nOK\nRNUM,A,E,20250401,2\n") +
           "SUMMRY,40\nROUTES,4,1,A,B,L,x,0,10,10,,,2,B,C,L,x,0,10,10,,,3,C,D,L,x,0,10,10,,,4,D,E,L,x,0,10,10,,\n"
           "STATION,5" + pos(1, 1) + pos(2, 2) + pos(3, 3) + pos(4, 4) + pos(5, 5) + "\n" +
           "FARES,1,1,4,500,0\nEXPRESFARE,0\nCOMMENT\nTRAINS\nAIRF,0\n"
           "SUMMRY,30\nROUTES,1,1,A,E,M,x,0,40,30,,\nSTATION,2" + pos(1, 0) + pos(2, 6) + "\n" +
           "FARES,1,1,1,600,0\nEXPRESFARE,0\nCOMMENT\nTRAINS\nAIRF,0\n";
}

// A road answer from a to b with `guides` guidance points between them.
inline std::string RoadAnswer(int32_t aLon, int32_t bLon, int guides) {
    routeanswer::Answer a;
    a.records.push_back({aLon, kLat, 0x80, {}});
    for (int i = 1; i <= guides; ++i)
        a.records.push_back({aLon + (bLon - aLon) * i / (guides + 1), kLat, 0x40,
                             {routeanswer::Item::Text(routeanswer::kFieldLead, "turn")}});
    a.records.push_back({bLon, kLat, 0x80, {}});
    return routeanswer::Encode(a);
}

// The door-to-door condition of the route: start S, goal G, stations A and E.
inline void FillCond(vlncomproute::CCompRouteCond* cond) {
    cond->AddPoint(u"S", kLon, kLat);
    cond->AddPoint(u"G", kLon + 25600 * 7, kLat);
    cond->Point(0)->stationName = u"A";
    cond->Point(1)->stationName = u"E";
    cond->day = u"2025/4/1";
    cond->railCount = 2;
}

// Searches with cond, filling the caches of the loaders behind `loader` as each part is asked
// for; the package of the finished search (null, with a failure, when it does not finish).
inline com::Ptr<vlncomproute::CCompRoutePackage> CompletePackage(vlncomproute::CCompRouteLoader* loader,
                                                                   vlncomproute::CRailLoader* rail,
                                                                   vlnroute::CRouteLoader* road,
                                                                   vlncomproute::CCompRouteCond* cond) {
    using routetest::MakeStream;
    com::Ptr<vlncomproute::CCompRouteStatus> s;
    const auto search = [&] {
        s = nullptr;
        EXPECT_EQ(loader->Search(cond, std::addressof(s)), S_OK);
        return s != nullptr;
    };
    if (!search()) return nullptr;
    rail->MutableCache().Add(*s->railCond, MakeStream(RailAnswer()).Get());
    if (!search()) return nullptr;
    road->MutableCache().Add(*s->startCond, MakeStream(RoadAnswer(kLon, kLon + 25600, 1)).Get());
    if (!search()) return nullptr;
    road->MutableCache().Add(*s->endCond, MakeStream(RoadAnswer(kLon + 25600 * 5, kLon + 25600 * 7, 2)).Get());
    if (!search()) return nullptr;
    EXPECT_EQ(s->status, 0);
    return s->result;
}

}  // namespace comptest

// A small rail answer of two journeys, as lines, for the reader's tests and the fuzz seeds:
// journey 0 rides three segments on two lines (a second departure and arrival name, two fare
// sections meeting at entry 2, a surcharge section of two fare lines), journey 1 is one flight
// with two flight fares.
#pragma once

#include <string>
#include <vector>

namespace railtest {

inline std::vector<std::string> AnswerLines() {
    return {
        "wraprail 1.00",
        "OK",
        "RNUM,A,D,20250401,2",
        // journey 0
        "SUMMRY,25,50,350,1",
        "ROUTES,3,1,A,B,L1,x,0,12,5,,,2,B,C,L1,x,0,8,4,Bx,,3,C,D,L2,x,0,30,10,,Dx",
        "STATION,4,1,100,200,2,110,210,3,120,220,4,130,230",
        "FARES,2,1,2,200,0,3,3,150,0",
        "EXPRESFARE,1,1,2,2,Ltd,300,Green,700",
        "COMMENT,0",
        "TRAINS,0",
        "AIRF,0",
        // journey 1
        "SUMMRY,40,500,9000,0",
        "ROUTES,1,1,A,D,Air,x,0,500,35,,",
        "STATION,2,1,100,200,2,130,230",
        "FARES,0",
        "EXPRESFARE,0",
        "COMMENT,0",
        "TRAINS,0",
        "AIRF,1,1,2,Normal,9000,0,Disc,6300,0",
    };
}

// Line indexes of journey 0's lines.
inline constexpr size_t kSummary = 3, kRoutes = 4, kStations = 5, kFares = 6, kSurcharges = 7,
                        kFlights = 10, kSecondRoutes = 12,
                        kSecondFlights = 18;

inline std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

inline std::string Answer() { return Join(AnswerLines()); }

}  // namespace railtest

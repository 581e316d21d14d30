// The rail answer reader: a full answer's entries, the service's refusals, and answers whose
// counts, indexes or values do not fit what is there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"
#include "Programs/Applications/VLNComplexRoute/tests/rail_fixture.h"
#include "platform/text/codepage.h"

namespace {

using vlncomproute::ParseRailAnswer;
using vlncomproute::RailEntry;
using vlncomproute::RailJourney;

std::string U8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// Joins the lines as "name=fare" with one blank between them and keeps their order, so a swapped
// or dropped fare line changes the text. No lines give an empty string.
std::string Fares(const std::vector<vlncomproute::RailFareLine>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : " ") + U8(l.name) + "=" + std::to_string(l.fare);
    return out;
}

// name|rosen|dist,sumDist|time,sumTime|partTime,partTimeEndPt|fare,fareEnd,fareDiv|
// exEnd,exDiv|lon,lat|ex|air
std::string Row(const RailEntry& e) {
    // Numbers print unchanged, so a field without a value shows up as -1 in the expected rows,
    // distinct from a real 0.
    auto n = [](int32_t v) { return std::to_string(v); };
    return U8(e.name) + "|" + U8(e.rosenName) + "|" + n(e.distance) + "," + n(e.sumDistance) + "|" +
           n(e.time) + "," + n(e.sumTime) + "|" + n(e.partTime) + "," + n(e.partTimeEndPt) + "|" +
           n(e.kukanFare) + "," + n(e.kukanFareEndPt) + "," + n(e.kukanFareDiv) + "|" +
           n(e.kukanExFareEndPt) + "," + n(e.kukanExFareDiv) + "|" + n(e.longitude) + "," +
           n(e.latitude) + "|" + Fares(e.exFare) + "|" + Fares(e.airFare);
}

std::vector<std::string> Rows(const RailJourney& j) {
    std::vector<std::string> out;
    for (const RailEntry& e : j) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. A wrong type is reported and the rows are still built.
        EXPECT_EQ(e.type, 203);
        out.push_back(Row(e));
    }
    return out;
}

TEST(RailAnswer, JourneysAsTheAnswerGivesThem) {
    std::vector<RailJourney> journeys;
    ASSERT_EQ(ParseRailAnswer(railtest::Answer(), &journeys), 0);
    ASSERT_EQ(journeys.size(), 2u);
    // Three segments give four entries. Distance and time belong to the segment arriving at an
    // entry, the line name to the one leaving it, so the first entry has zeros and the last no
    // line name. The sums run along: 1200 + 800 + 3000 = 5000. The 1500 of the last entry is the
    // journey's own total time, not the running sum 1140. In the fare columns, 1 marks the start
    // of a section, 2 its end and 3 both: the third entry closes the 200 section and opens the 150
    // one. Amounts and surcharge lines stand at the entry where their section ends.
    EXPECT_EQ(Rows(journeys[0]), (std::vector<std::string>{
        "A|L1|0,0|0,0|-1,3|-1,2,1|2,1|100,200||",
        "Bx|L1|1200,1200|300,300|-1,-1|-1,-1,-1|-1,-1|110,210||",
        "C|L2|800,2000|240,540|-1,-1|200,3,3|-1,2|120,220|Ltd=300 Green=700|",
        "Dx||3000,5000|600,1140|1500,-1|150,-1,2|-1,-1|130,230||",
    }));
    // A flight marks its section in the same fare columns, but the fare itself stays -1 and the
    // amounts go into the flight fare lines of the arrival entry.
    EXPECT_EQ(Rows(journeys[1]), (std::vector<std::string>{
        "A|Air|0,0|0,0|-1,1|-1,1,1|-1,-1|100,200||",
        "D||50000,50000|2100,2100|2400,-1|-1,-1,2|-1,-1|130,230||Normal=9000 Disc=6300",
    }));

    // Line ends "\r\n" read alike; a "<" ends a line's reading.
    std::vector<RailJourney> crlf;
    ASSERT_EQ(ParseRailAnswer(railtest::Join(railtest::AnswerLines(), "\r\n"), &crlf), 0);
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_EQ(Rows(crlf[0]), Rows(journeys[0]));
    auto lines = railtest::AnswerLines();
    // The count before the "<" reads as 0, so the two surcharges of the third entry disappear
    // while the answer is still accepted.
    lines[railtest::kSurcharges] = "EXPRESFARE,0<b>,1,1,2,2,Ltd,300";
    ASSERT_EQ(ParseRailAnswer(railtest::Join(lines), &crlf), 0);
    EXPECT_TRUE(crlf[0][2].exFare.empty());
}

TEST(RailAnswer, ServiceAnswersThatAreNoJourneys) {
    // An unknown station name gives -1 and one not found -3; the other refusals here, including an
    // ERROR with no reason after it, share -2.
    const struct {
        const char* body;
        int result;
    } cases[] = {
        {"wraprail 1.00\nERROR\nNot recognizable as a station name\n", -1},
        {"wraprail 1.00\nERROR\nstation name is not found\n", -3},
        {"wraprail 1.00\nERROR\nInternal Error\n", -2},
        {"wraprail 1.00\nERROR\n", -2},
        {"wraprail 1.00\nBUSY\n", -2},
        {"", -2},
        {"wraprail 1.00\n", -2},
        {"<html><head><title>Error</title></head>\n<body>OK</body></html>\n", -2},
        {"wraprail 1.00\nOK\n", -2},
        {"wraprail 1.00\nOK\nRNUM,A,D,20250401,-1\n", -2},
        {"wraprail 1.00\nOK\nRNUM,A,D,20250401,6\n", -2},
        // A journey without a segment.
        {"wraprail 1.00\nOK\nRNUM,A,D,20250401,1\nSUMMRY,1\nROUTES,0\n"
         "STATION,0\nFARES,0\nEXPRESFARE,0\nCOMMENT\nTRAINS\nAIRF,0\n", -2},
        // Two journeys announced, one there.
        {"wraprail 1.00\nOK\nRNUM,A,D,20250401,2\nSUMMRY,1\nROUTES,1,1,A,D,L,x,0,1,1,,\n"
         "STATION,0\nFARES,0\nEXPRESFARE,0\nCOMMENT\nTRAINS\nAIRF,0\n", -2},
    };
    for (const auto& c : cases) {
        // Starts with a journey already in the vector, so the check for empty proves that a
        // refusal clears old results.
        std::vector<RailJourney> journeys{RailJourney(2)};
        EXPECT_EQ(ParseRailAnswer(c.body, &journeys), c.result) << c.body;
        EXPECT_TRUE(journeys.empty()) << c.body;
    }
    // Zero announced journeys is a success with an empty list, unlike the refusals above.
    std::vector<RailJourney> none;
    EXPECT_EQ(ParseRailAnswer("wraprail 1.00\nOK\nRNUM,A,D,20250401,0\n", &none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(RailAnswer, CountsIndexesAndValuesOutsideWhatIsThereAreRefused) {
    using namespace railtest;
    // Each case replaces one line of an otherwise accepted answer, so the refusal comes from that
    // line. The limits are those of int32_t, 2147483647: 30000000 x 100 and 40000000 x 60 both
    // exceed it, while two distances of 2000000000 fit singly and only their sum does not.
    const struct {
        size_t line;
        const char* text;
    } cases[] = {
        {kRoutes, "ROUTES,4,1,A,B,L1,x,0,12,5,,,2,B,C,L1,x,0,8,4,Bx,,3,C,D,L2,x,0,30,10,,Dx"},
        {kRoutes, "ROUTES,3,1,A,B,L1,x,0,12,5,,,2,B,C,L1,x,0,8,4,Bx,,3,C,D,L2,x,0,30"},  // cut
        {kRoutes, "ROUTES,-1"},
        {kSecondRoutes, "ROUTES,1,1,A,D,L,x,0,30000000,1,,"},      // distance x 100 too large
        {kSecondRoutes, "ROUTES,1,1,A,D,L,x,0,1,40000000,,"},      // time x 60 too large
        {kSecondRoutes, "ROUTES,2,1,A,B,L,x,0,20000000,1,,,2,B,D,L,x,0,20000000,1,,"},  // sum
        {kRoutes, "ROUTES,99999999999999999999"},
        {kSummary, "SUMMRY,40000000"},                             // total time x 60
        {kStations, "STATION,5,1,100,200,2,110,210,3,120,220,4,130,230"},
        {kStations, "STATION,1,5,100,200"},                        // station past the entries
        {kStations, "STATION,1,0,100,200"},
        {kStations, "STATION,1,1,999999999,200"},                  // no such longitude
        {kStations, "STATION,1,1,100,-99999999"},
        {kFares, "FARES,3,1,2,200,0,3,3,150,0"},
        {kFares, "FARES,1,1,4,200,0"},                             // section past the segments
        {kFares, "FARES,1,0,2,200,0"},
        {kFares, "FARES,1,1,2,9999999999,0"},
        {kSurcharges, "EXPRESFARE,1,1,2,3,Ltd,300,Green,700"},     // fare lines past the fields
        {kSurcharges, "EXPRESFARE,2,1,2,2,Ltd,300,Green,700"},
        {kSurcharges, "EXPRESFARE,1,1,4,1,Ltd,300"},
        {kSurcharges, "EXPRESFARE,1,1,2,-1"},
        {kFlights, "AIRF,1,4,1,N,9000,0"},                         // flight past the segments
        {kFlights, "AIRF,1,0,1,N,9000,0"},
        {kSecondFlights, "AIRF,1,1,3,Normal,9000,0,Disc,6300,0"},
        {kSecondFlights, "AIRF,1,1,1,Normal,9000"},
    };
    for (const auto& c : cases) {
        auto lines = AnswerLines();
        lines[c.line] = c.text;
        std::vector<RailJourney> journeys;
        EXPECT_EQ(ParseRailAnswer(Join(lines), &journeys), -2) << c.text;
        // A bad line in the second journey also discards the first, which had read well: the
        // result is whole or empty.
        EXPECT_TRUE(journeys.empty()) << c.text;
    }
    // An answer cut after any line of a journey is refused.
    const std::string whole = Answer();
    // The first three cuts fall in the first journey; the last falls inside the second journey's
    // ROUTES line.
    for (size_t cut : {whole.find("STATION"), whole.find("EXPRESFARE"), whole.find("TRAINS"),
                       whole.rfind("ROUTES") + 10}) {
        std::vector<RailJourney> journeys;
        EXPECT_EQ(ParseRailAnswer(whole.substr(0, cut), &journeys), -2) << cut;
    }
}

TEST(RailAnswer, FareNamesKeepAtMost255Bytes) {
    auto lines = railtest::AnswerLines();
    // Segments 1 to 2 end at entry index 2, where the surcharge is looked up below.
    lines[railtest::kSurcharges] = "EXPRESFARE,1,1,2,1," + std::string(300, 'n') + ",300";
    std::vector<RailJourney> journeys;
    ASSERT_EQ(ParseRailAnswer(railtest::Join(lines), &journeys), 0);
    ASSERT_EQ(journeys[0][2].exFare.size(), 1u);
    EXPECT_EQ(journeys[0][2].exFare[0].name.size(), 255u);
    // The fare after the long name still reads correctly, so only the stored name is shortened,
    // not the line being read.
    EXPECT_EQ(journeys[0][2].exFare[0].fare, 300);
}

}  // namespace

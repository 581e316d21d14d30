// The route answer parser over any bytes, against a condition of three points and one of seven
// (walking, with a zero speed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlnroute::RouteCondView three;
    three.pointNames = {u"A", u"B", u"C"};
    vlnroute::RouteCondView seven;
    seven.way = u"walk";
    seven.speedWalk = 0;
    seven.pointNames.assign(7, u"P");
    // Both conditions get the same bytes, each with a new answer object, so nothing parsed under
    // the first can carry over to the second.
    for (const auto* view : {&three, &seven}) {
        vlnroute::RouteAnswer answer;
        int32_t code = 0;
        // A rejected input is an ordinary outcome; points are read only after kAnswerOk, to touch
        // both strings of every point.
        if (answer.Parse(data, size, *view, &code) == vlnroute::kAnswerOk) {
            for (const vlnroute::RouteAnswerPoint& p : answer.Points())
                (void)(p.name.size() + p.lead.size());
        }
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    using namespace routeanswer;
    Answer route;
    route.tollTens = 120;
    Record start{139 * 921600, 35 * 921600, 0x80 | 2, {Item::Text(kFieldLead, "\x8f\x6f\x94\xad")}};
    Record guide{139 * 921600 + 4000, 35 * 921600, 0x40 | 9,
                 {Item::Text(kFieldLead, "turn"), Item::Text(kFieldName, "x"),
                  Item::U32(kFieldDistance, 300), Item::Toll(30, std::string("gate"))}};
    Record shape{139 * 921600 + 5000, 35 * 921600 + 100, 9, {}};
    Record both{139 * 921600 + 6000, 35 * 921600 + 100, 0xC0 | 14, {Item::U16(9, 7)}};
    Record goal{139 * 921600 + 9000, 35 * 921600 + 300, 0x80, {}};
    // Three records carry the 0x80 bit (start, both, goal), as many as the first condition has
    // point names.
    route.records = {start, guide, shape, both, goal};
    Answer unterminated = route;
    // The guide record's four items give way to one 40-byte text, and its terminator is switched
    // off once the item is built.
    unterminated.records[1].items = {Item::Text(kFieldLead, std::string(40, 'a'))};
    unterminated.records[1].items[0].terminate = false;
    // Here the four items stay in the record while its extension size is set to 1.
    Answer shortExtension = route;
    shortExtension.records[1].extensionUnits = 1;
    const std::pair<const char*, std::string> seeds[] = {
        {"route", Encode(route)},
        {"refusal", EncodeRefusal(42)},
        {"unterminated-text", Encode(unterminated)},
        {"short-extension", Encode(shortExtension)},
    };
    for (const auto& [name, bytes] : seeds)
        emit(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Answers of the search service as the readers receive them: well-formed answers of every
// program and the malformed, oversized and rootless ones no reader may take. The reader tests
// check the readers against them; the readers' fuzz target starts from them.
#pragma once

#include <string>
#include <vector>

#include "Programs/Applications/VLNSearch/Readers.h"

namespace searchtest {

inline const std::string kAnswerHead = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";

// The keyword program's answer with its status and spot list.
inline std::string SpotAnswer(int status, const std::string& spots) {
    return kAnswerHead + "<spotx><header><status>" + std::to_string(status) +
           "</status></header><body><spotlist>" + spots + "</spotlist></body></spotx>";
}

// One spot with every field.
inline const std::string kSpot =
    "<spot><order>1</order><genre>0101</genre><name>\x83\x78\x83\x8d</name>"
    "<namepronounce>\x83\x78\x83\x8d</namepronounce><address>a</address>"
    "<position><point><latitude>32844986</latitude><longitude>128773132</longitude></point>"
    "</position><tel>03</tel><zip></zip><source><author>me</author></source></spot>";

// The area program's answer: a status element (or none) and its stations.
inline std::string FuelAnswer(const std::string& status, const std::string& data) {
    return kAnswerHead + "<result>" + status + data + "</result>";
}

// One fuel station.
inline const std::string kStation =
    "<data><lat>32844986</lat><lon>128773132</lon><name>n</name><addr>a</addr>"
    "<r-fee>168</r-fee><otherinfo><self>1</self></otherinfo></data>";

// One step of the hierarchy program.
inline std::string HierarchyAnswer(const std::string& body) {
    return kAnswerHead + "<hier>" + body + "</hier>";
}

// The district index of the hierarchy program with its status and counts.
inline std::string CountAnswer(int status, const std::string& body) {
    return kAnswerHead + "<index><status>" + std::to_string(status) +
           "</status><stepno>1</stepno><l1>13</l1>" + body + "</index>";
}
inline const std::string kCounts = "<it><y>0</y><c>3</c></it><it><y>5</y><c>4</c></it>";

// Answers that are no answer: empty, cut off, of another root, with a byte that is no CP932,
// larger than a reader takes, and an entity bomb (which never expands).
inline std::vector<std::string> BrokenAnswers() {
    return {
        "",
        "<spotx><header><status>200</status>",
        kAnswerHead + "<other/>",
        std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><spotx>\x81</spotx>"),
        SpotAnswer(200, kSpot + "<pad>" + std::string(vlnsearch::kMaxAnswerBytes, 'x') + "</pad>"),
        "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;\">]>"
        "<spotx><header><status>&y;</status></header></spotx>",
    };
}

}  // namespace searchtest

/*
 * Saves a finished door-to-door route as one XML document and rebuilds the package from it. Saving
 * gathers the condition, both road legs and the rail answer, writes them in a fixed layout, and
 * then checks the serialized bytes with the same validation that loading uses. Loading validates
 * first, reads the settings, rebuilds each leg and the rail package from their stored answers, and
 * joins them through Finish. The rail answer travels as framed Base64 text, so the framing and
 * unframing functions must change together.
 */
#include "Programs/Applications/VLNComplexRoute/CompRouteFile.h"

#include <charconv>
#include <memory>
#include <cstdio>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RoadLeg.h"
#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "core/MemoryStream.h"
#include "core/XmlDom.h"
#include "platform/text/codepage.h"

namespace vlncomproute {
namespace {

// "つかれ" in CP932: the header of a rail Result.
constexpr unsigned char kRailHeader[] = {0x82, 0xC2, 0x82, 0xA9, 0x82, 0xEA};
// A multiple of 3, so each full piece encodes to exactly 80 Base64 characters without "=". That
// lets the pieces be joined and decoded as one run.
constexpr size_t kPiece = 60;
constexpr size_t kMaxName = 127;

const char16_t* const kCalc[] = {u"normal", u"detailed", u"rough"};
const char16_t* const kCond[] = {u"normal", u"distance", u"width", u"straight"};
const char16_t* const kWay[] = {u"car", u"carfast", u"carslow", u"bicycle", u"walk"};
const char16_t* const kHw[] = {u"default", u"prior", u"avoid"};
const char16_t* const kFr[] = {u"default", u"avoid"};
const char16_t* const kRest[] = {u"use", u"unuse"};
const char16_t* const kRadius[] = {u"100", u"5", u"10", u"30"};

template <size_t N>
bool InList(std::u16string_view word, const char16_t* const (&words)[N]) {
    return vlnroute::IsWordInList(word, words, N) == 1;
}

std::u16string Text(const xml::Node& node, std::u16string_view name) { return core::XmlGetNodeText(node, name); }

// A failed lookup comes back as an empty node, which callers test with "!" instead of handling a
// result code.
xml::Node Child(const xml::Node& node, std::u16string_view name) {
    xml::Node found;
    return core::XmlSelectSingleNode(node, name, found) == S_OK ? found : xml::Node();
}

// Accepts a whole decimal number that fits in 32 bits, with an optional minus sign. Empty text,
// spaces, a leading plus, trailing characters and overflow are refused. *value may already be
// changed when the result is false, as with "12a", so it counts only on success.
bool Decimal(std::u16string_view text, int32_t* value) {
    std::string ascii;
    for (char16_t c : text) {
        // Without this test the cast below could turn a foreign character into a digit: U+0131
        // would be cut to 0x31, which is "1".
        if (c > 0x7F) return false;
        ascii.push_back(static_cast<char>(c));
    }
    if (ascii.empty()) return false;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), *value);
    return ec == std::errc() && end == ascii.data() + ascii.size();
}

std::u16string Dec(int32_t v) { return text::Utf8ToUtf16(std::to_string(v)); }

// Adds a line break and tabs as a text node. It serves layout only, and the element that follows
// lands on the new line.
bool Indent(xml::Document& doc, const xml::Node& parent, int tabs) {
    return SUCCEEDED(core::XmlAppendText(doc, parent, u"\n" + std::u16string(tabs, u'\t')));
}

bool Append(xml::Document& doc, const xml::Node& parent, std::u16string_view name, std::u16string_view value,
            int tabs) {
    return Indent(doc, parent, tabs) && SUCCEEDED(core::XmlAppendTextElement(doc, parent, name, value));
}

bool NameFits(const std::u16string& name) { return !name.empty() && name.size() <= kMaxName; }

// The Day of a file: "%4d/%d/%d" with a year from 1900, a month 1 to 12 and a day 1 to 31.
bool DayFits(const std::u16string& day) {
    int y = 0, m = 0, d = 0;
    const std::string text = text::Utf16ToUtf8(day);
    // All three numbers must be read: "2024/5" yields only two conversions and is refused before
    // the ranges matter.
    return std::sscanf(text.c_str(), "%4d/%d/%d", &y, &m, &d) == 3 && y >= 1900 && m >= 1 && m <= 12 &&
           d >= 1 && d <= 31;
}

bool ValidPoint(const xml::Node& point) {
    // Exactly three children, together with the three lookups below, leave no room for an extra or
    // repeated element.
    if (!point || point.ChildNodes().size() != 3) return false;
    int32_t v = 0;
    return NameFits(Text(point, u"Name")) && Decimal(Text(point, u"Longitude"), &v) &&
           Decimal(Text(point, u"Latitude"), &v);
}

bool ValidRoute(const xml::Node& leg) {
    const xml::Node route = Child(leg, u"Route");
    return route && route.ChildNodes().size() == 3 && ValidPoint(Child(route, u"Start")) &&
           ValidPoint(Child(route, u"Goal")) && !Text(route, u"Result").empty();
}

bool ReadAll(IStream* stream, std::string* out) { return ReadWholeStream(stream, out); }

// Wraps the bytes in a memory stream. Empty input gives an empty stream, and a short write counts
// as failure, so a reader never gets a truncated answer.
com::Ptr<IStream> Stream(const std::string& bytes) {
    core::CMemoryStream* raw = nullptr;
    if (FAILED(core::CreateMemoryStream(&raw))) return nullptr;
    com::Ptr<IStream> s(raw);
    ULONG written = 0;
    if (!bytes.empty() && (FAILED(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
                           written != bytes.size()))
        return nullptr;
    // Writing leaves the position at the end; without going back to the start, a reader would find
    // nothing.
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    return s;
}

// A road leg from its Route element, with the door-to-door words.
int ReadLeg(const xml::Node& leg, const CCompRouteCond& words, com::Ptr<vlnroute::CRoutePackage>* package,
            com::Ptr<vlnroute::CRouteCond>* cond) {
    const xml::Node route = Child(leg, u"Route");
    com::Ptr<vlnroute::CRouteCond> read;
    com::Ptr<IStream> answer;
    // A road leg must have exactly two points, which the loop below then fetches without checking
    // for null.
    if (!route || vlnroute::ReadRouteFile(route, read, answer) != 0 || !answer || read->Count() != 2) return -1;
    // The leg gets a fresh condition made from the door-to-door words, and only the points are
    // taken over from the condition read out of the file.
    com::Ptr<vlnroute::CRouteCond> legCond = MakeLegCond(words);
    if (!legCond) return -1;
    for (int32_t i = 0; i < 2; ++i)
        if (!legCond->AddPoint(read->Point(i)->Name(), read->Point(i)->Longitude(), read->Point(i)->Latitude()))
            return -1;
    com::Ptr<vlnroute::CRoutePackage> p = vlnroute::CRoutePackage::Make();
    int32_t code = 0;
    // The stored answer is parsed again against the new condition. Both output pointers are set
    // only after this succeeds, so a failed call leaves the caller's values as they were.
    if (!p || p->LoadAnswer(legCond.Get(), answer.Get(), &code) != vlnroute::kAnswerOk) return -1;
    *package = std::move(p);
    *cond = std::move(legCond);
    return 0;
}

}  // namespace

// Builds header, data and trailer, each encoded on its own. The 6 header bytes and the data pieces
// are multiples of 3 long, so "=" can appear only at the very end, after the 8-byte trailer.
std::string FrameRailAnswer(std::string_view answer) {
    std::string out = vlnroute::Base64Encode(
        std::string_view(reinterpret_cast<const char*>(kRailHeader), sizeof kRailHeader));
    uint32_t padded = 0;
    for (size_t at = 0; at < answer.size(); at += kPiece) {
        std::string piece(answer.substr(at, kPiece));
        // Rounds the last piece up to a multiple of 3 with zero bytes. For an answer of 100 bytes
        // the pieces are 60 and 40; 40 becomes (40 + 2) / 3 * 3 = 42, and padded ends at 102.
        piece.resize((piece.size() + 2) / 3 * 3, '\0');
        padded += static_cast<uint32_t>(piece.size());
        out += vlnroute::Base64Encode(piece);
        out += "\n\t";
    }
    std::string trailer;
    // Writes the padded length, not the original one, lowest byte first: 102 becomes 66 00 00 00
    // in hex. UnframeRailAnswer reads it back in the same order.
    for (int shift = 0; shift < 32; shift += 8) trailer += static_cast<char>((padded >> shift) & 0xFF);
    trailer += "4649";
    out += vlnroute::Base64Encode(trailer);
    return out;
}

// Reverses FrameRailAnswer, and sets *answer only when header and length agree. Zero bytes added
// as padding remain in the result, so an answer of 100 bytes comes back as 102.
bool UnframeRailAnswer(std::u16string_view text, std::string* answer) {
    std::string ascii;
    // Drops the line breaks and tabs between pieces, and anything else outside the Base64
    // alphabet, before decoding.
    for (char16_t c : text)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
            c == u'/' || c == u'=')
            ascii += static_cast<char>(c);
    const std::string data = vlnroute::Base64Decode(ascii);
    // 14 is the 6-byte header plus the 8-byte trailer, the size of a frame around an empty answer.
    // The check also keeps the offsets below from running under zero.
    if (data.size() < 14 ||
        data.compare(0, sizeof kRailHeader, reinterpret_cast<const char*>(kRailHeader), sizeof kRailHeader) != 0)
        return false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(data[data.size() - 8 + i])) << (8 * i);
    // The stored length must account for all bytes between header and trailer. In the 100-byte
    // example the decoded data is 116 bytes, and 116 - 14 = 102 matches.
    if (length != data.size() - 14) return false;
    answer->assign(data, sizeof kRailHeader, length);
    return true;
}

// Decides whether a document has the shape that loading depends on: element counts, permitted
// words, number ranges and non-empty results. It does not decode the answers; that happens while
// loading.
bool ValidateCompRouteDocument(const xml::Document& doc) {
    const xml::Node root = doc.Root();
    if (!root || root.NodeName() != u"ComplexRoute" || root.ChildNodes().size() != 4) return false;
    const xml::Node setting = Child(root, u"Setting");
    // The 13 matches the rows of the values table in SaveCompRouteFile. Adding a setting there
    // without raising this number makes every save fail its own check.
    if (!setting || setting.ChildNodes().size() != 13) return false;
    if (!InList(Text(setting, u"Calc"), kCalc) || !InList(Text(setting, u"Cond"), kCond) ||
        !InList(Text(setting, u"Way"), kWay) || !InList(Text(setting, u"Hw"), kHw) ||
        !InList(Text(setting, u"Fr"), kFr) || !InList(Text(setting, u"Rest"), kRest) ||
        !InList(Text(setting, u"Radius"), kRadius))
        return false;
    int32_t railCount = 0, cand = 0, v = 0;
    if (!Decimal(Text(setting, u"RailCount"), &railCount) || railCount < 1 || railCount > 5 ||
        !Decimal(Text(setting, u"CandNumber"), &cand) || cand < 0 || cand >= railCount)
        return false;
    for (const char16_t* n : {u"FromLon", u"FromLat", u"ToLon", u"ToLat"})
        if (!Decimal(Text(setting, n), &v)) return false;
    if (!ValidRoute(Child(root, u"Start")) || !ValidRoute(Child(root, u"Goal"))) return false;
    const xml::Node rail = Child(Child(root, u"Pass"), u"Rail");
    return rail && rail.ChildNodes().size() == 4 && NameFits(Text(rail, u"From")) && NameFits(Text(rail, u"To")) &&
           DayFits(Text(rail, u"Day")) && !Text(rail, u"Result").empty();
}

// Returns 0 when the file is written and -1 otherwise. The package must be complete, with
// condition, rail part and both legs, and the condition needs at least its first two points.
int SaveCompRouteFile(const std::string& path, IDispatch* packageObject) {
    const CCompRoutePackage* package = CCompRoutePackage::From(packageObject);
    if (!package || path.empty() || !package->Condition() || !package->Rail() || !package->Leg1() ||
        !package->Leg2())
        return -1;
    const CCompRouteCond& c = *package->Condition();
    const CRailCond* railCond = package->Rail()->Condition();
    const vlnroute::CRouteCond* leg1 = vlnroute::CRouteCond::From(package->Leg1()->Condition());
    const vlnroute::CRouteCond* leg2 = vlnroute::CRouteCond::From(package->Leg2()->Condition());
    std::string leg1Answer, leg2Answer;
    if (!railCond || !leg1 || !leg2 || !ReadAll(package->Leg1()->AnswerStream(), &leg1Answer) ||
        !ReadAll(package->Leg2()->AnswerStream(), &leg2Answer))
        return -1;
    const CDispSpotWithStation* start = c.Point(0);
    const CDispSpotWithStation* goal = c.Point(1);
    if (!start || !goal) return -1;

    xml::Document doc;
    xml::Node root, setting, startLeg, pass, rail, goalLeg;
    if (FAILED(core::XmlCreateDocument(doc)) ||
        FAILED(core::XmlAppendProcessingInstruction(doc, u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\"")) ||
        FAILED(core::XmlAppendElement(doc, doc.AsNode(), u"ComplexRoute", root)) || !Indent(doc, root, 0) ||
        FAILED(core::XmlAppendElement(doc, root, u"Setting", setting)))
        return -1;
    const std::pair<const char16_t*, std::u16string> values[] = {
        {u"Calc", c.calc},   {u"Cond", c.cond},   {u"Way", c.way},
        {u"Hw", c.hw},       {u"Fr", c.fr},       {u"Rest", c.rest},
        {u"RailCount", Dec(c.railCount)},         {u"CandNumber", Dec(c.candNumber)},
        {u"FromLon", Dec(start->stationLongitude)}, {u"FromLat", Dec(start->stationLatitude)},
        {u"ToLon", Dec(goal->stationLongitude)},  {u"ToLat", Dec(goal->stationLatitude)},
        // The pages search with 100 when no radius was chosen; a file holds one of the four.
        {u"Radius", Dec(c.radius == 5 || c.radius == 10 || c.radius == 30 ? c.radius : 100)},
    };
    for (const auto& [name, value] : values)
        if (!Append(doc, setting, name, value, 1)) return -1;
    // The order of these calls is the order of elements in the file, and the chain stops at the
    // first failure. Start comes before Goal, which loading needs to get its points in the right
    // order. Station names and the day come from the rail condition, not from the door-to-door
    // one.
    if (!Indent(doc, setting, 0) || !Indent(doc, root, 0) ||
        FAILED(core::XmlAppendElement(doc, root, u"Start", startLeg)) || !Indent(doc, startLeg, 0) ||
        !vlnroute::WriteRouteFile(doc, startLeg, *leg1, &leg1Answer, false) || !Indent(doc, root, 0) ||
        FAILED(core::XmlAppendElement(doc, root, u"Pass", pass)) || !Indent(doc, pass, 0) ||
        FAILED(core::XmlAppendElement(doc, pass, u"Rail", rail)) ||
        !Append(doc, rail, u"From", railCond->from, 1) || !Append(doc, rail, u"To", railCond->to, 1) ||
        !Append(doc, rail, u"Day", railCond->day, 1) ||
        !Append(doc, rail, u"Result", text::Utf8ToUtf16(FrameRailAnswer(package->Rail()->Answer())), 1) ||
        !Indent(doc, rail, 0) || !Indent(doc, pass, 0) || !Indent(doc, root, 0) ||
        FAILED(core::XmlAppendElement(doc, root, u"Goal", goalLeg)) || !Indent(doc, goalLeg, 0) ||
        !vlnroute::WriteRouteFile(doc, goalLeg, *leg2, &leg2Answer, false) || !Indent(doc, root, 0))
        return -1;
    // What Load would refuse is not written: the bytes are read back as Load reads them.
    xml::Document reread;
    // Checking the serialized bytes instead of the tree in memory also covers what encoding and
    // parsing do to the text. An unlisted word or a name over 127 characters stops the save here,
    // before the destination is touched.
    if (!reread.LoadBytes(doc.SaveBytes()) || !ValidateCompRouteDocument(reread)) return -1;
    const com::Variant destination(std::u16string_view(text::Utf8ToUtf16(path)));
    return core::XmlSaveDocument(destination, doc) ? 0 : -1;
}

// Returns a complete package or nullptr; no partly loaded state reaches the caller, because the
// pieces are held by local smart pointers until the end.
com::Ptr<CCompRoutePackage> LoadCompRouteFile(const std::string& path) {
    if (path.empty()) return nullptr;
    xml::Document doc;
    const com::Variant source(std::u16string_view(text::Utf8ToUtf16(path)));
    if (!core::XmlLoadDocument(source, doc) || !ValidateCompRouteDocument(doc)) return nullptr;
    const xml::Node root = doc.Root();
    com::Ptr<CCompRouteCond> cond = CCompRouteCond::Make();
    if (!cond) return nullptr;
    int32_t fromLon = 0, fromLat = 0, toLon = 0, toLat = 0;
    com::Ptr<vlnroute::CRoutePackage> leg1, leg2;
    com::Ptr<CRailPackage> rail;
    // The Setting first: the road legs take its words.
    const xml::Node setting = Child(root, u"Setting");
    cond->calc = Text(setting, u"Calc");
    cond->cond = Text(setting, u"Cond");
    cond->way = Text(setting, u"Way");
    cond->hw = Text(setting, u"Hw");
    cond->fr = Text(setting, u"Fr");
    cond->rest = Text(setting, u"Rest");
    // Validation has already parsed these numbers but kept only RailCount and CandNumber for its
    // range checks, so they are read again here into their real targets.
    if (!Decimal(Text(setting, u"RailCount"), &cond->railCount) ||
        !Decimal(Text(setting, u"CandNumber"), &cond->candNumber) ||
        !Decimal(Text(setting, u"Radius"), &cond->radius) || !Decimal(Text(setting, u"FromLon"), &fromLon) ||
        !Decimal(Text(setting, u"FromLat"), &fromLat) || !Decimal(Text(setting, u"ToLon"), &toLon) ||
        !Decimal(Text(setting, u"ToLat"), &toLat))
        return nullptr;
    for (const xml::Node& child : root.ChildNodes()) {
        const std::u16string name = child.NodeName();
        if (name == u"Start" || name == u"Goal") {
            com::Ptr<vlnroute::CRoutePackage> leg;
            com::Ptr<vlnroute::CRouteCond> legCond;
            if (ReadLeg(child, *cond, std::addressof(leg), std::addressof(legCond)) != 0) return nullptr;
            // Takes the outer end of each leg: the first point of the Start leg and the second of
            // the Goal leg. AddPoint appends, so Start read first becomes point 0 and Goal becomes
            // point 1.
            const vlnroute::CDispSpotData* point = legCond->Point(name == u"Start" ? 0 : 1);
            if (!cond->AddPoint(point->Name(), point->Longitude(), point->Latitude())) return nullptr;
            (name == u"Start" ? leg1 : leg2) = std::move(leg);
        } else if (name == u"Pass") {
            const xml::Node railNode = Child(child, u"Rail");
            std::string answer;
            if (!railNode || !UnframeRailAnswer(Text(railNode, u"Result"), &answer)) return nullptr;
            com::Ptr<CRailCond> railCond = CRailCond::Make();
            rail = CRailPackage::Make();
            if (!railCond || !rail) return nullptr;
            railCond->from = Text(railNode, u"From");
            railCond->to = Text(railNode, u"To");
            railCond->day = Text(railNode, u"Day");
            // The journey count is stored in the Setting, not in the Rail element, and has to be
            // copied over before Build receives the condition.
            railCond->railCount = cond->railCount;
            com::Ptr<IStream> stream = Stream(answer);
            if (!stream || rail->Build(*railCond, stream.Get()) != kRailOk) return nullptr;
        }
    }
    // Each part must have been met in the loop, and the count of two guarantees that neither
    // pointer fetched below is null.
    if (!leg1 || !leg2 || !rail || cond->Count() != 2) return nullptr;
    CDispSpotWithStation* start = cond->Point(0);
    CDispSpotWithStation* goal = cond->Point(1);
    // The station names and the day are stored once, in the Rail element, and copied back here,
    // while the positions come from the Setting. All of this must be filled in before Finish is
    // given the condition.
    start->stationName = rail->Condition()->from;
    goal->stationName = rail->Condition()->to;
    cond->day = rail->Condition()->day;
    start->stationLongitude = fromLon;
    start->stationLatitude = fromLat;
    goal->stationLongitude = toLon;
    goal->stationLatitude = toLat;
    com::Ptr<CCompRoutePackage> package = CCompRoutePackage::Make();
    if (!package || package->Finish(*cond, rail.Get(), leg1.Get(), leg2.Get()) != 0) return nullptr;
    return package;
}

}  // namespace vlncomproute

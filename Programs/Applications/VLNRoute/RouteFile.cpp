/*
 * Turns a route condition and an optional server answer into an XML document and back. On saving,
 * WriteRouteFile builds the tree, FrameRouteAnswer packs the answer into text, and the bytes are
 * parsed back and validated before the destination is touched. Loading and importing run
 * ValidateRouteDocument first and ReadRoutePackage second; the order matters because the reader
 * ignores coordinates that do not parse and leaves that check to the validator. The Base64 pair
 * serves both the Result text and the imported blob. The functions share constants but no changing
 * state, and report through return codes and out parameters.
 */
#include "Programs/Applications/VLNRoute/RouteFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "core/MemoryStream.h"
#include "core/Utility.h"
#include "core/XmlDom.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnroute {

namespace {

// A character's position is its 6-bit value, so this order and the ranges in AlphabetIndex must
// stay in step.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Six bytes encode to eight characters without "=", so the blocks after them start on a group
// boundary when the whole text is decoded in one pass. UnframeRouteAnswer compares these bytes
// exactly, so changing them makes existing Result texts unreadable.
constexpr unsigned char kHeader[6] = {0x82, 0xA9, 0x82, 0xA6, 0x82, 0xE9};
constexpr char kTrailerMark[] = "4649";
// Must stay a multiple of 3: a full block then encodes to 80 characters with no zero bytes added,
// and only the last block can grow.
constexpr size_t kBlock = 60;
// The longest path the file system takes (PATH_MAX) and the longest file name (NAME_MAX).
constexpr size_t kPathLimit = 4096;
constexpr size_t kNameLimit = 255;

// In these word tables only membership counts, not order. An option word missing here makes
// ValidateRouteSetting refuse the file, and SaveRouteFile too, since it validates its own output.
constexpr std::array<const char16_t*, 3> kCalcWords = {u"normal", u"detailed", u"rough"};
constexpr std::array<const char16_t*, 4> kCondWords = {u"normal", u"distance", u"width",
                                                       u"straight"};
constexpr std::array<const char16_t*, 3> kHwWords = {u"default", u"prior", u"avoid"};
constexpr std::array<const char16_t*, 2> kFrWords = {u"default", u"avoid"};
constexpr std::array<const char16_t*, 2> kRestWords = {u"use", u"unuse"};
constexpr std::array<const char16_t*, 6> kWayWords = {u"car",  u"carfast", u"carslow",
                                                      u"bicycle", u"walk", u"motorcycle"};

// Gives -1 for "=", line breaks and tabs as well, which is how callers filter them out. The
// parameter is 16 bits wide so that a character is tested before it is narrowed: U+0141 cut to 8
// bits would pass for "A".
int AlphabetIndex(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

// The decimal integer of a file's coordinate or speed: an optional "-" and digits that fit
// 32 bits; false for anything else.
bool ParseDecimal(std::u16string_view text, int32_t* value) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        ascii.push_back(static_cast<char>(c));
    }
    // Refuses an empty text, a leading space and a leading "+".
    if (ascii.empty() || (ascii[0] != '-' && (ascii[0] < '0' || ascii[0] > '9'))) return false;
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // Both conditions are needed: "12x" parses as 12 but stops before the end, while 2147483648
    // uses all its digits but overflows. The output is written only after this, so on failure the
    // caller's earlier value stands.
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
    *value = v;
    return true;
}

std::u16string ChildText(const xml::Node& node, std::u16string_view name) {
    return core::XmlGetNodeText(node, name);
}

// Tells an absent child from one with empty text, so ReadRouteFile can keep an option's default
// when its element is missing.
bool HasChild(const xml::Node& node, std::u16string_view name) {
    xml::Node found;
    return core::XmlSelectSingleNode(node, name, found) == S_OK;
}

template <size_t N>
int InList(std::u16string_view word, const std::array<const char16_t*, N>& words) {
    return IsWordInList(word, words.data(), words.size());
}

// "\n" + count tabs, as a text node under parent.
bool Indent(xml::Document& doc, const xml::Node& parent, int tabs) {
    return SUCCEEDED(core::XmlAppendText(doc, parent, u"\n" + std::u16string(tabs, u'\t')));
}

// Two tabs is the depth of the children of a point or of Setting; the caller adds the closing
// one-tab break itself.
bool AppendIndented(xml::Document& doc, const xml::Node& parent, std::u16string_view name,
                    std::u16string_view value) {
    return Indent(doc, parent, 2) &&
           SUCCEEDED(core::XmlAppendTextElement(doc, parent, name, value));
}

std::u16string Decimal(int32_t v) { return text::Utf8ToUtf16(std::to_string(v)); }

// Rewinds first, so the bytes come out whole wherever the stream's position was, and leaves the
// position at the end. On failure the output may hold a part of the data.
bool ReadAll(IStream* stream, std::string* out) {
    out->clear();
    if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return false;
    char buffer[4096];
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr)) return false;
        out->append(buffer, got);
        // The bytes are appended before this test because a last read may deliver data and S_FALSE
        // together.
        if (got == 0 || hr == S_FALSE) return true;
    }
}

// A short write counts as failure, and the stream is rewound so that its reader starts at the
// first byte. Null means failure; empty input still gives a stream.
com::Ptr<IStream> StreamOver(const std::string& bytes) {
    core::CMemoryStream* raw = nullptr;
    if (FAILED(core::CreateMemoryStream(&raw))) return nullptr;
    com::Ptr<IStream> stream(raw);
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
        written != bytes.size() || FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr)))
        return nullptr;
    return stream;
}

// The condition a route file keeps: 2 to 7 points with names of 1 to 127 units.
bool Storable(const CRouteCond& condition) {
    if (condition.Count() < 2 || condition.Count() > kMaxRouteFilePasses + 2) return false;
    for (int32_t i = 0; i < condition.Count(); ++i) {
        const size_t n = condition.Point(i)->Name().size();
        if (n == 0 || n > kMaxRoutePointName) return false;
    }
    return true;
}

// "/a.vlr" gives "/", "x/a.vlr" gives "x", and a path without a slash gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Lets "/routes/" and "/routes" compare equal, and keeps a lone "/" as the root.
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each byte goes through uint8_t, as a plain char may be signed and a byte over 0x7F would
        // then spread ones over the upper bits.
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) |
                           (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, placed at the top of the 24 bits with zeros below. The single
        // byte 0x41 gives 0x410000, whose two upper 6-bit values are 16 and 16, hence "QQ==".
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view textIn) {
    std::string out;
    uint32_t group = 0;
    int count = 0;
    for (char c : textIn) {
        const int index = AlphabetIndex(static_cast<unsigned char>(c));
        if (index < 0) continue;
        group = (group << 6) | uint32_t(index);
        // The group is cleared after four characters, so a skipped character in between does not
        // shift the bits.
        if (++count == 4) {
            out += char((group >> 16) & 0xFF);
            out += char((group >> 8) & 0xFF);
            out += char(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits and three carry 18; the surplus low 4 or 2 bits are dropped.
    // For "QQ" the group is 16 * 64 + 16 = 1040, and 1040 >> 4 is 65, the byte 0x41.
    if (count == 2) {
        out += char((group >> 4) & 0xFF);
    } else if (count == 3) {
        out += char((group >> 10) & 0xFF);
        out += char((group >> 2) & 0xFF);
    }
    return out;
}

// An empty answer gives just the header and a trailer with length 0, which UnframeRouteAnswer
// takes back as an empty answer.
std::string FrameRouteAnswer(std::string_view answer) {
    std::string out = Base64Encode(
        std::string_view(reinterpret_cast<const char*>(kHeader), sizeof kHeader));
    uint32_t padded = 0;
    for (size_t at = 0; at < answer.size(); at += kBlock) {
        std::string block(answer.substr(at, kBlock));
        // Rounds the block up to a multiple of 3. With an answer of 61 bytes the blocks are 60 and
        // 1; the second becomes 3 bytes and the trailer's length is 63, not 61.
        block.resize((block.size() + 2) / 3 * 3, '\0');
        padded += static_cast<uint32_t>(block.size());
        out += Base64Encode(block);
        out += "\n\t";
    }
    std::string trailer;
    // Low byte first, matching the shifts in UnframeRouteAnswer. The trailer is the only part
    // whose encoding ends in "=", since its 8 bytes are not a multiple of 3.
    for (int shift = 0; shift < 32; shift += 8) trailer += char((padded >> shift) & 0xFF);
    trailer += kTrailerMark;
    out += Base64Encode(trailer);
    return out;
}

bool UnframeRouteAnswer(std::u16string_view textIn, std::string* answer) {
    std::string ascii;
    ascii.reserve(textIn.size());
    for (char16_t c : textIn)
        if (AlphabetIndex(c) >= 0) ascii += static_cast<char>(c);
    // The framed parts decode as one stream because each one before the trailer is a whole number
    // of 4-character groups.
    const std::string data = Base64Decode(ascii);
    // 14 is the 6-byte header plus the 8-byte trailer; the size test comes first so that reading
    // at size - 8 below cannot run before the start.
    if (data.size() < 14 || data.compare(0, sizeof kHeader,
                                         reinterpret_cast<const char*>(kHeader),
                                         sizeof kHeader) != 0)
        return false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= uint32_t(uint8_t(data[data.size() - 8 + i])) << (8 * i);
    // The stored length must account for all bytes between header and trailer: 63 padded bytes
    // make 77 in all, and 77 - 14 is 63. A text cut short or joined with another normally fails
    // here. The output is assigned only after this check.
    if (length != data.size() - 14) return false;
    answer->assign(data, sizeof kHeader, length);
    return true;
}

int IsWordInList(std::u16string_view word, const char16_t* const* words, size_t count) {
    // An option whose text is empty is therefore refused rather than read as a default.
    if (word.empty()) return 0;
    for (size_t i = 0; i < count; ++i)
        if (word == words[i]) return 1;
    return 0;
}

int ValidateRoutePoint(const xml::Node& point) {
    const size_t children = point.ChildNodes().size();
    // Counts all child nodes, not just the three read below, so up to four others are tolerated.
    if (children < 3 || children > 7) return 0;
    const size_t name = ChildText(point, u"Name").size();
    if (name < 1 || name > kMaxRoutePointName) return 0;
    int32_t v = 0;
    return ParseDecimal(ChildText(point, u"Longitude"), &v) &&
                   ParseDecimal(ChildText(point, u"Latitude"), &v)
               ? 1
               : 0;
}

// The six words are required. StartTime, Carge and the speeds are not looked at; ReadRouteFile
// gives a speed that does not parse its default.
int ValidateRouteSetting(const xml::Node& setting) {
    if (setting.ChildNodes().size() > 12) return 0;
    return InList(ChildText(setting, u"Calc"), kCalcWords) &&
                   InList(ChildText(setting, u"Cond"), kCondWords) &&
                   InList(ChildText(setting, u"Way"), kWayWords) &&
                   InList(ChildText(setting, u"Hw"), kHwWords) &&
                   InList(ChildText(setting, u"Fr"), kFrWords) &&
                   InList(ChildText(setting, u"Rest"), kRestWords)
               ? 1
               : 0;
}

// The limits follow from the counts: Start, Goal and Setting make 3, and five Pass and a Result
// bring it to 9. The order of the children is not checked, as ReadRouteFile sorts the points
// itself.
int ValidateRouteElement(const xml::Node& route) {
    const std::vector<xml::Node> children = route.ChildNodes();
    if (children.size() < 3 || children.size() > 9) return 0;
    int starts = 0, goals = 0, passes = 0, settings = 0;
    for (const xml::Node& child : children) {
        // Text nodes are refused too, and the tree WriteRouteFile builds holds some for its line
        // breaks. Run this on a document parsed from bytes, as SaveRouteFile does, not on a tree
        // just built.
        if (child.Type() != xml::NodeType::Element) return 0;
        const std::u16string name = child.NodeName();
        if (name == u"Start" || name == u"Goal" || name == u"Pass") {
            if (!ValidateRoutePoint(child)) return 0;
            ++(name == u"Start" ? starts : name == u"Goal" ? goals : passes);
        } else if (name == u"Setting") {
            if (!ValidateRouteSetting(child)) return 0;
            ++settings;
        } else if (name == u"Result") {
            // Only emptiness is tested here; the frame is checked when ReadRouteFile unpacks it.
            if (child.Text().empty()) return 0;
        } else {
            return 0;
        }
    }
    return starts == 1 && goals == 1 && settings == 1 && passes <= kMaxRouteFilePasses ? 1 : 0;
}

int ValidateRouteDocument(const xml::Document& doc) {
    const xml::Node root = doc.AsNode();
    xml::Node route;
    // Compared with S_OK instead of SUCCEEDED, so that another success code such as S_FALSE is not
    // taken for a found node.
    if (!root || core::XmlSelectSingleNode(root, u"//Route", route) != S_OK) return 0;
    return ValidateRouteElement(route);
}

// Does not check the point count or the names; SaveRouteFile does so through Storable before
// calling. On failure the elements already appended stay under parent, so the document should be
// dropped.
bool WriteRouteFile(xml::Document& doc, const xml::Node& parent, const CRouteCond& condition,
                    const std::string* answer, bool writeSetting) {
    xml::Node route;
    if (FAILED(core::XmlAppendElement(doc, parent, u"Route", route)) || !Indent(doc, route, 1))
        return false;
    const int32_t count = condition.Count();
    for (int32_t i = 0; i < count; ++i) {
        const CDispSpotData* spot = condition.Point(i);
        // The tag comes from the position: with four points they are Start, Pass, Pass, Goal.
        const char16_t* tag = i == 0 ? u"Start" : i == count - 1 ? u"Goal" : u"Pass";
        xml::Node point;
        if (FAILED(core::XmlAppendElement(doc, route, tag, point)) ||
            !AppendIndented(doc, point, u"Name", spot->Name()) ||
            !AppendIndented(doc, point, u"Longitude", Decimal(spot->Longitude())) ||
            !AppendIndented(doc, point, u"Latitude", Decimal(spot->Latitude())) ||
            !Indent(doc, point, 1))
            return false;
    }
    if (writeSetting) {
        const RouteOptions& o = condition.Options();
        xml::Node setting;
        if (!Indent(doc, route, 1) ||
            FAILED(core::XmlAppendElement(doc, route, u"Setting", setting)))
            return false;
        // These are 12 rows, exactly the most children ValidateRouteSetting accepts, so a new row
        // needs a higher limit there.
        const std::pair<const char16_t*, std::u16string> rows[] = {
            {u"Calc", o.calc},
            {u"Cond", o.cond},
            {u"Way", o.way},
            {u"Hw", o.hw},
            {u"Fr", o.fr},
            {u"Rest", o.rest},
            {u"StartTime", o.startTime},
            {u"Carge", o.carge},
            {u"SpeedWalk", Decimal(o.speedWalk)},
            {u"SpeedBicycle", Decimal(o.speedBicycle)},
            {u"SpeedCar", Decimal(o.speedCar)},
            {u"SpeedCarfast", Decimal(o.speedCarfast)},
        };
        for (const auto& [name, value] : rows)
            if (!AppendIndented(doc, setting, name, value)) return false;
        if (!Indent(doc, setting, 1)) return false;
    }
    // The pointer decides, not the length: an empty answer still writes a Result, while null
    // writes none.
    if (answer) {
        if (!Indent(doc, route, 1) ||
            FAILED(core::XmlAppendTextElement(doc, route, u"Result",
                                              text::Utf8ToUtf16(FrameRouteAnswer(*answer)))))
            return false;
    }
    return Indent(doc, route, 0);
}

// Both outputs are set only on success; on -3 the caller's condition and stream are unchanged.
int ReadRouteFile(const xml::Node& route, com::Ptr<CRouteCond>& condition,
                  com::Ptr<IStream>& stream) {
    struct Record {
        std::u16string name;
        int32_t longitude = 0, latitude = 0;
        int order = 0;
    };
    com::Ptr<CRouteCond> cond = CRouteCond::Make();
    if (!cond) return -3;
    std::vector<Record> records;
    com::Ptr<IStream> answer;
    int passes = 0;
    for (const xml::Node& child : route.ChildNodes()) {
        const std::u16string name = child.NodeName();
        if (name == u"Start" || name == u"Goal" || name == u"Pass") {
            Record r;
            r.name = ChildText(child, u"Name");
            // The result is ignored: a coordinate that does not parse stays 0. Callers avoid that
            // by validating the element first.
            ParseDecimal(ChildText(child, u"Longitude"), &r.longitude);
            ParseDecimal(ChildText(child, u"Latitude"), &r.latitude);
            // Sort keys: Start 0, via points 1, 2, 3 in file order, Goal 255. A valid file has at
            // most five via points, so they stay below the goal's key.
            r.order = name == u"Start" ? 0 : name == u"Goal" ? 255 : ++passes;
            records.push_back(std::move(r));
        } else if (name == u"Setting") {
            RouteOptions& o = cond->Options();
            const std::pair<const char16_t*, std::u16string*> words[] = {
                {u"Calc", &o.calc}, {u"Cond", &o.cond}, {u"Way", &o.way},
                {u"Hw", &o.hw},     {u"Fr", &o.fr},     {u"Rest", &o.rest},
                {u"StartTime", &o.startTime}, {u"Carge", &o.carge},
            };
            // An option absent from the file keeps the value the new condition started with.
            for (const auto& [tag, field] : words)
                if (HasChild(child, tag)) *field = ChildText(child, tag);
            const RouteOptions defaults;
            const std::tuple<const char16_t*, int32_t*, int32_t> speeds[] = {
                {u"SpeedWalk", &o.speedWalk, defaults.speedWalk},
                {u"SpeedBicycle", &o.speedBicycle, defaults.speedBicycle},
                {u"SpeedCar", &o.speedCar, defaults.speedCar},
                {u"SpeedCarfast", &o.speedCarfast, defaults.speedCarfast},
            };
            // A speed that is missing, malformed or 0 ends as the default, because v stays 0
            // unless the parse succeeds.
            for (const auto& [tag, field, fallback] : speeds) {
                int32_t v = 0;
                ParseDecimal(ChildText(child, tag), &v);
                *field = v != 0 ? v : fallback;
            }
        } else if (name == u"Result") {
            std::string bytes;
            // A damaged Result fails the whole read, even if the points and options are readable.
            if (!UnframeRouteAnswer(child.Text(), &bytes)) return -3;
            answer = StreamOver(bytes);
            if (!answer) return -3;
        }
    }
    if (records.size() < 2) return -3;
    // Start and Goal may stand anywhere among the children, while AddPoint takes the points in
    // travel order.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.order < b.order; });
    for (Record& r : records)
        if (!cond->AddPoint(std::move(r.name), r.longitude, r.latitude)) return -3;
    condition = std::move(cond);
    stream = std::move(answer);
    return 0;
}

int ReadRoutePackage(const xml::Node& route, com::Ptr<CRoutePackage>& package) {
    com::Ptr<CRouteCond> condition;
    com::Ptr<IStream> stream;
    const int read = ReadRouteFile(route, condition, stream);
    if (read != 0) return read;
    com::Ptr<CRoutePackage> made = CRoutePackage::Make();
    if (!made) return -1;
    int32_t code = 0;
    // Without a Result the stream passed here is null, and the package is loaded from the
    // condition alone.
    const int loaded = made->LoadAnswer(condition.Get(), stream.Get(), &code);
    // Both 0 and 1 count as loaded; any other result becomes -1, and the caller's package is left
    // as it was.
    if (loaded != 0 && loaded != 1) return -1;
    package = std::move(made);
    return 0;
}

int SaveRouteFile(const std::string& path, IDispatch* packageObject) {
    CRoutePackage* package = CRoutePackage::From(packageObject);
    if (!package || path.empty()) return -1;
    const CRouteCond* condition = CRouteCond::From(package->Condition());
    // Checked before any XML is built, as the writer would tag any number of points.
    if (!condition || !Storable(*condition)) return -1;
    std::string answer;
    // A package without a stream is saved with its condition only; one whose stream cannot be read
    // is not saved at all.
    const bool hasAnswer = package->AnswerStream() != nullptr;
    if (hasAnswer && !ReadAll(package->AnswerStream(), &answer)) return -1;

    xml::Document doc;
    if (FAILED(core::XmlCreateDocument(doc)) ||
        FAILED(core::XmlAppendProcessingInstruction(doc, u"xml",
                                                    u"version=\"1.0\" encoding=\"Shift_JIS\"")) ||
        !WriteRouteFile(doc, doc.AsNode(), *condition, hasAnswer ? &answer : nullptr, true))
        return -1;
    // What the reader would refuse is not written: the bytes are read back as Load reads them.
    xml::Document reread;
    // This comes before the save, so a refused document never reaches the destination path.
    if (!reread.LoadBytes(doc.SaveBytes()) || !ValidateRouteDocument(reread)) return -1;
    const com::Variant destination(std::u16string_view(text::Utf8ToUtf16(path)));
    return core::XmlSaveDocument(destination, doc) ? 0 : -1;
}

com::Ptr<CRoutePackage> LoadRouteFile(const std::string& path) {
    if (path.empty()) return nullptr;
    xml::Document doc;
    const com::Variant source(std::u16string_view(text::Utf8ToUtf16(path)));
    if (!core::XmlLoadDocument(source, doc) || !ValidateRouteDocument(doc)) return nullptr;
    xml::Node route;
    // Selected again because the validator answers only yes or no; the same query yields the
    // element that was checked.
    if (core::XmlSelectSingleNode(doc.AsNode(), u"//Route", route) != S_OK) return nullptr;
    com::Ptr<CRoutePackage> package;
    if (ReadRoutePackage(route, package) != 0) return nullptr;
    return package;
}

// The tests run in order and the first that fails decides the code, so ".a*" gives -2 for the star
// and not -5 for the dot.
int CheckRouteNameInFolder(const std::string& folder, std::u16string_view name,
                           std::string_view extension) {
    if (name.empty()) return -1;
    static constexpr std::u16string_view kForbidden = u"\\/:,;*?\"<>|\t";
    for (char16_t c : name)
        if (c == u'\0' || kForbidden.find(c) != std::u16string_view::npos) return -2;
    std::string cp932;
    if (!text::Encode(text::CodePage::Cp932, name, &cp932)) return -2;
    if (name.front() == u'.') return -5;
    // Length is limited twice, in CP932 bytes here and in UTF-8 bytes below. A name of 84
    // three-byte kana is 168 bytes here, but 252 plus 4 for ".vlr" is 256 below and gives -3.
    if (cp932.size() >= 260) return -3;
    std::string fileName = text::Utf16ToUtf8(name);
    if (!extension.empty()) {
        fileName += extension;
    } else if (folder.size() + fileName.size() + 1 >= 248) {
        return -3;
    }
    if (fileName.size() > kNameLimit) return -3;
    const std::string path = StripTrailingSlashes(folder) + "/" + fileName;
    if (path.size() >= kPathLimit) return -3;
    // Tested last, so -4 also tells that the name passed the other rules; AddRouteFile relies on
    // this.
    return vfs::Exists(path) ? -4 : 0;
}

int CheckRouteName(std::u16string_view name) {
    std::string folder;
    if (!core::GetRouteFolder(&folder, true)) return -3;
    return CheckRouteNameInFolder(folder, name, kRouteFileExtension);
}

// The data is judged before the path, so bad data gives -1 or -2 even when the path would be
// refused too. Nothing is written until both have passed.
int AddRouteFile(const std::string& path, std::u16string_view blob) {
    std::string ascii;
    ascii.reserve(blob.size());
    for (char16_t c : blob)
        if (AlphabetIndex(c) >= 0) ascii += static_cast<char>(c);
    xml::Document doc;
    const com::Ptr<IStream> stream = StreamOver(Base64Decode(ascii));
    if (!stream) return -1;
    com::Variant source(static_cast<IUnknown*>(stream.Get()));
    if (!core::XmlLoadDocument(source, doc)) return -1;
    if (!ValidateRouteDocument(doc)) return -2;
    xml::Node route;
    // Built only to prove that the Result unpacks and the answer parses, then discarded; what gets
    // saved is the parsed document itself.
    com::Ptr<CRoutePackage> package;
    if (core::XmlSelectSingleNode(doc.AsNode(), u"//Route", route) != S_OK ||
        ReadRoutePackage(route, package) != 0)
        return -2;

    // Only a route file directly in the route folder, under a name the rule lets through.
    std::string folder;
    if (!core::GetRouteFolder(&folder, true)) return -3;
    const std::string ext = kRouteFileExtension;
    const size_t slash = path.rfind('/');
    // The folders are compared as text apart from trailing slashes, so another spelling of the
    // route folder, such as one with "..", gives -3.
    if (slash == std::string::npos || StripTrailingSlashes(FolderOf(path)) !=
                                          StripTrailingSlashes(folder))
        return -3;
    const std::string fileName = path.substr(slash + 1);
    // "<=" also refuses a file named just ".vlr", which would leave an empty stem.
    if (fileName.size() <= ext.size() ||
        fileName.compare(fileName.size() - ext.size(), ext.size(), ext) != 0)
        return -3;
    const std::string stem = fileName.substr(0, fileName.size() - ext.size());
    // The name rule works on UTF-16, so the stem must survive the round trip unchanged; otherwise
    // the name checked would differ from the name written.
    if (text::Utf16ToUtf8(text::Utf8ToUtf16(stem)) != stem) return -3;  // not UTF-8
    const int rule = CheckRouteNameInFolder(folder, text::Utf8ToUtf16(stem), ext);
    // -4 only means that the file exists, and here it may be replaced.
    if (rule != 0 && rule != -4) return -3;
    const com::Variant destination(std::u16string_view(text::Utf8ToUtf16(path)));
    return core::XmlSaveDocument(destination, doc) ? 0 : -3;
}

}  // namespace vlnroute

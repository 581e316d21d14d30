/*
 * Turns the XML answers of the search service into containers of items and a result code. For each
 * kind of answer one reader works on bytes, and a second one collects those bytes from a stream
 * and puts the stream back where it was. A reader clears its outputs, loads the document, lets the
 * status decide whether to go on, and hands out its containers only once they are complete. Small
 * helpers carry values from XML paths to item properties. MapReaderResult translates the readers'
 * codes into another numbering.
 */
#include "Programs/Applications/VLNSearch/Readers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/Distance.h"
#include "platform/xml/dom.h"

namespace vlnsearch {

namespace {

// Reads the stream from its position to its end (bounded) and puts the position back.
bool ReadAll(IStream* stream, std::string* bytes) {
    bytes->clear();
    if (!stream) return false;
    ULONGLONG start = 0;
    // Origin 1 is the current position, so this asks where the stream stands without moving it. A
    // stream that cannot tell is refused before anything is read.
    if (FAILED(stream->Seek(0, 1, &start))) return false;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        ULONG got = 0;
        if (FAILED(stream->Read(buffer, sizeof buffer, &got))) {
            ok = false;
            break;
        }
        if (got == 0) break;
        // Tested before appending, so an answer over the limit fails as a whole instead of being
        // cut.
        if (bytes->size() + got > kMaxAnswerBytes) {
            ok = false;
            break;
        }
        bytes->append(buffer, got);
    }
    // Also done after a failed read, so a later reader starts at the same place.
    stream->Seek(static_cast<LONGLONG>(start), 0, nullptr);
    return ok;
}

bool Load(std::string_view bytes, xml::Document* doc) {
    if (bytes.size() > kMaxAnswerBytes) return false;
    return doc->LoadBytes(bytes, xml::Origin::Network);
}

std::u16string TextAt(const xml::Node& node, std::u16string_view path) {
    xml::Node n = node.SelectSingleNode(path);
    // A missing element and an empty one both give "", so callers cannot tell them apart.
    return n ? n.Text() : std::u16string();
}

// The text as a 32-bit integer by the automation conversion; ok false when it is not one.
int32_t ToNumber(const std::u16string& s, bool* ok) {
    com::Variant v(std::u16string_view{s});
    bool converted = false;
    com::Variant n = com::ConvertTo(v, VT_I4, &converted);
    if (ok) *ok = converted;
    return converted ? n.lVal : 0;
}

// A missing or non-numeric value reads as 0, so an answer without a status is handled like one
// with an unlisted status.
int32_t NumberAt(const xml::Node& node, std::u16string_view path) {
    return ToNumber(TextAt(node, path), nullptr);
}

void PutText(IDispatch* item, const char16_t* name, const std::u16string& value) {
    com::Variant v(std::u16string_view{value});
    core::PutItemProperty(item, name, &v);
}

void PutI4(IDispatch* item, const char16_t* name, int32_t value) {
    com::Variant v(value);
    core::PutItemProperty(item, name, &v);
}

// A number; a value that is not one stays as text.
void PutNumber(IDispatch* item, const char16_t* name, const std::u16string& value) {
    bool ok = false;
    const int32_t n = ToNumber(value, &ok);
    if (ok) {
        PutI4(item, name, n);
    } else {
        PutText(item, name, value);
    }
}

struct Field {
    const char16_t* property;
    const char16_t* path;
    bool number;
};

// The first fields, as many as always says, are put even when empty, so those properties exist on
// each item; the rest are put only when they have text. The order of a field table therefore
// matters.
void PutFields(IDispatch* item, const xml::Node& node, const Field* fields, size_t count,
               size_t always) {
    for (size_t i = 0; i < count; ++i) {
        const std::u16string value = TextAt(node, fields[i].path);
        if (i >= always && value.empty()) continue;
        if (fields[i].number) {
            PutNumber(item, fields[i].property, value);
        } else {
            PutText(item, fields[i].property, value);
        }
    }
}

// The first seven rows, Order to Longitude, are the ones ReadSpotAnswer puts on each item. Adding
// or moving a row among them means changing the 7 passed there.
const Field kSpotFields[] = {
    {u"Order", u"order", true},
    {u"Genre", u"genre", false},
    {u"Name", u"name", false},
    {u"NamePronounce", u"namepronounce", false},
    {u"Address", u"address", false},
    {u"Latitude", u"position/point/latitude", true},
    {u"Longitude", u"position/point/longitude", true},
    {u"Type", u"type", false},
    {u"GenreName", u"genrename", false},
    {u"AddressPronounce", u"addresspronounce", false},
    {u"TrainCorp", u"traincorp", false},
    {u"TrainName", u"trainname", false},
    {u"Zip", u"zip", false},
    {u"Tel", u"tel", false},
    {u"Fax", u"fax", false},
    {u"Mail", u"mail", false},
    {u"URL", u"url", false},
    {u"Description", u"description", false},
    {u"Facility", u"facility", false},
    {u"Author", u"source/author", false},
};

// The first two rows are put even when empty. Latitude, Longitude and Order are not listed because
// ReadFuelAnswer sets them itself.
const Field kFuelFields[] = {
    {u"Name", u"name", false},
    {u"Address", u"addr", false},
    {u"Detail", u"detail", false},
    {u"Yomi", u"yomi", false},
    {u"Tel", u"tel", false},
    {u"OK", u"ok", false},
    {u"ID", u"id", false},
    {u"Rtime", u"r-time", false},
    {u"Htime", u"h-time", false},
    {u"Rfee", u"r-fee", false},
    {u"Hfee", u"h-fee", false},
    {u"Stype", u"s-type", false},
    {u"Self", u"otherinfo/self", false},
    {u"Alltime", u"otherinfo/alltime", false},
    {u"Conv", u"otherinfo/conv", false},
    {u"Coffee", u"otherinfo/coffee", false},
    {u"Fast", u"otherinfo/fast", false},
};

// Puts l1 ... l<stepno> (at most four) of node into a new item.
com::DispPtr LevelItem(const xml::Node& node, int32_t stepno) {
    com::DispPtr item = core::NewItem();
    if (!item) return item;
    static const char16_t* const kNames[] = {u"l1", u"l2", u"l3", u"l4"};
    // Keeps the index inside kNames whatever step the answer gives: 2 puts l1 and l2, 7 puts all
    // four, and a negative step leaves the item empty.
    const int32_t n = std::clamp(stepno, 0, 4);
    for (int32_t i = 0; i < n; ++i) PutNumber(item.Get(), kNames[i], TextAt(node, kNames[i]));
    return item;
}

std::u16string TwoDigits(int32_t v) {
    std::string s = std::to_string(v);
    if (v >= 0 && v < 10) s = "0" + s;
    return std::u16string(s.begin(), s.end());
}

}  // namespace

int ReadSpotAnswer(std::string_view bytes, com::Ptr<core::CContainer>* list) {
    *list = nullptr;
    xml::Document doc;
    if (!Load(bytes, &doc)) return kReadBroken;
    xml::Node header = doc.AsNode().SelectSingleNode(u"/spotx/header");
    if (!header) return kReadBroken;
    int result;
    switch (NumberAt(header, u"status")) {
        case 200: result = kReadOk; break;
        case 206: result = kReadMore; break;
        case 204: return kReadNoData;
        case 413: return kReadTooMany;
        case 400: return kReadRejected;
        case 500: return kReadDatabase;
        case -400: return kReadBroken;
        case -500: return kReadConversion;
        case -304: return kReadGenreOutdated;
        // An unlisted status still has its spots read, so the caller can get a list together with
        // kReadUnknownStatus.
        default: result = kReadUnknownStatus; break;
    }
    const std::vector<xml::Node> spots = doc.AsNode().SelectNodes(u"/spotx/body/spotlist/spot");
    // Without spots the answer counts as no data, even with status 200 or 206.
    if (spots.empty()) return kReadNoData;
    // Filled as a local and moved to list at the end, so a failure halfway leaves list null.
    com::Ptr<core::CContainer> out = core::NewContainer();
    if (!out) return kReadBroken;
    for (const xml::Node& spot : spots) {
        com::DispPtr item = core::NewItem();
        if (!item) return kReadBroken;
        PutFields(item.Get(), spot, kSpotFields, std::size(kSpotFields), 7);
        out->Add(item.Get());
    }
    *list = std::move(out);
    return result;
}

int ReadFuelAnswer(std::string_view bytes, int32_t centreLongitude, int32_t centreLatitude,
                   com::Ptr<core::CContainer>* list) {
    *list = nullptr;
    xml::Document doc;
    if (!Load(bytes, &doc)) return kReadBroken;
    xml::Node result = doc.AsNode().SelectSingleNode(u"/result");
    if (!result) return kReadBroken;
    // The answer's status is the child "status" of its root.
    const int32_t status = NumberAt(result, u"status");
    // Only these two values stop the reading; any other status goes on to the data elements.
    if (status == 400) return kReadBroken;
    if (status == 500) return kReadRejected;
    const std::vector<xml::Node> data = doc.AsNode().SelectNodes(u"/result/data");
    com::Ptr<core::CContainer> out = core::NewContainer();
    if (!out) return kReadBroken;
    for (const xml::Node& d : data) {
        com::DispPtr item = core::NewItem();
        if (!item) return kReadBroken;
        const std::u16string latText = TextAt(d, u"lat");
        const std::u16string lonText = TextAt(d, u"lon");
        PutNumber(item.Get(), u"Latitude", latText);
        PutNumber(item.Get(), u"Longitude", lonText);
        // The distance from the given centre becomes the item's Order, while the items themselves
        // stay in the answer's sequence. A coordinate that is missing or not a number enters the
        // distance as 0.
        const double metres = core::MeasureDistance(centreLongitude, centreLatitude,
                                              ToNumber(lonText, nullptr),
                                              ToNumber(latText, nullptr));
        // The limit is applied first because converting a double beyond the int32_t range is
        // undefined.
        const double capped = std::min(metres, static_cast<double>(
                                                   std::numeric_limits<int32_t>::max()));
        PutI4(item.Get(), u"Order", static_cast<int32_t>(capped));
        PutFields(item.Get(), d, kFuelFields, std::size(kFuelFields), 2);
        out->Add(item.Get());
    }
    if (data.empty()) return kReadNoData;
    *list = std::move(out);
    return kReadOk;
}

// The step number in the answer selects how the entries are read: 0 filters prefectures by region
// and sorts them, 1 and 2 add a syllabary index, 3 and 4 carry just the code and the basic fields.
int ReadHierarchyAnswer(std::string_view bytes, std::u16string_view regionCode,
                        com::DispPtr* levels, com::Ptr<core::CContainer>* entries) {
    *levels = nullptr;
    *entries = nullptr;
    xml::Document doc;
    if (!Load(bytes, &doc)) return kReadBroken;
    xml::Node hier = doc.AsNode().SelectSingleNode(u"hier");
    if (!hier) return kReadBroken;
    switch (NumberAt(hier, u"status")) {
        case 204: return kReadNoList;
        case 400: return kReadRejected;
        case 500: return kReadDatabase;
        case -400: return kReadBroken;
        case -500: return kReadConversion;
        default: break;
    }
    const int32_t step = NumberAt(hier, u"stepno");
    com::DispPtr levelItem = LevelItem(hier, step);
    if (!levelItem) return kReadBroken;
    // A step outside 0 to 4 gives kReadOk with levels set and entries still null, so callers must
    // test entries before using it.
    if (step < 0 || step > 4) {
        *levels = std::move(levelItem);
        return kReadOk;
    }
    const std::vector<xml::Node> spots = hier.SelectNodes(u"spot");
    com::Ptr<core::CContainer> out = core::NewContainer();
    if (!out) return kReadBroken;
    // The path of the reading is a parameter because it differs by step: namepronouce for 0, 3 and
    // 4, namepronounce for 1 and 2. The item property is namePronounce in each case.
    auto addBasic = [](IDispatch* item, const xml::Node& n, const char16_t* pronounce) {
        PutText(item, u"name", TextAt(n, u"name"));
        PutText(item, u"namePronounce", TextAt(n, pronounce));
        PutNumber(item, u"latitude", TextAt(n, u"latitude"));
        PutNumber(item, u"longitude", TextAt(n, u"longitude"));
    };
    if (step == 0) {
        std::vector<std::pair<int32_t, xml::Node>> picked;
        for (const xml::Node& n : spots) {
            bool ok = false;
            const int32_t code = ToNumber(TextAt(n, u"code"), &ok);
            if (ok && PrefectureInRegion(code, regionCode)) picked.emplace_back(code, n);
        }
        // Sorts by number rather than by text, and keeps the answer's order among equal codes.
        std::stable_sort(picked.begin(), picked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [code, n] : picked) {
            com::DispPtr item = core::NewItem();
            if (!item) return kReadBroken;
            // Rebuilt from the number, so "1" and "01" both come out as "01"; the other steps pass
            // their code text unchanged.
            PutText(item.Get(), u"code", TwoDigits(code));
            addBasic(item.Get(), n, u"namepronouce");
            out->Add(item.Get());
        }
    } else {
        for (const xml::Node& n : spots) {
            com::DispPtr item = core::NewItem();
            if (!item) return kReadBroken;
            if (step <= 2) {
                const std::u16string nullText = TextAt(n, u"null");
                if (!nullText.empty()) PutNumber(item.Get(), u"null_data", nullText);
                PutText(item.Get(), u"code", TextAt(n, u"code"));
                addBasic(item.Get(), n, u"namepronounce");
                // The index depends on the first character of the reading alone; an entry without
                // a reading gets 44.
                PutI4(item.Get(), u"index", SyllabaryRow(TextAt(n, u"namepronounce")));
            } else {
                PutText(item.Get(), u"code", TextAt(n, u"code"));
                addBasic(item.Get(), n, u"namepronouce");
            }
            out->Add(item.Get());
        }
    }
    // With kReadNoData both outputs are still set here, entries being an empty container, for
    // example when no prefecture of the answer lies in the region.
    LONG count = 0;
    out->GetCount(&count);
    *levels = std::move(levelItem);
    *entries = std::move(out);
    return count == 0 ? kReadNoData : kReadOk;
}

int ReadCountAnswer(std::string_view bytes, int32_t* total, com::DispPtr* levels,
                    com::Ptr<core::CContainer>* counts) {
    *total = 0;
    *levels = nullptr;
    *counts = nullptr;
    xml::Document doc;
    if (!Load(bytes, &doc)) return kReadBroken;
    xml::Node index = doc.AsNode().SelectSingleNode(u"index");
    if (!index) return kReadBroken;
    int result;
    switch (NumberAt(index, u"status")) {
        case 200: result = kReadOk; break;
        // Unlike in the hierarchy reader, 204 does not stop the reading: counts that are present
        // are handed out with kReadNoList as the result.
        case 204: result = kReadNoList; break;
        case 400: return kReadRejected;
        case 500: return kReadDatabase;
        case -400: return kReadBroken;
        case -500: return kReadConversion;
        default: result = kReadUnknownStatus; break;
    }
    const int32_t step = NumberAt(index, u"stepno");
    com::DispPtr levelItem = LevelItem(index, step);
    if (!levelItem) return kReadBroken;
    const std::vector<xml::Node> its = index.SelectNodes(u"it");
    // Returns before the outputs are set, so levels stays null although levelItem was built.
    if (its.empty()) return kReadNoData;
    com::Ptr<core::CContainer> out = core::NewContainer();
    if (!out) return kReadBroken;
    // Summed in 64 bits and clamped at the end, so large counts do not wrap: 2,000,000,000 and
    // 500,000,000 give 2,147,483,647.
    int64_t sum = 0;
    for (const xml::Node& it : its) {
        com::DispPtr item = core::NewItem();
        if (!item) return kReadBroken;
        PutNumber(item.Get(), u"y", TextAt(it, u"y"));
        const std::u16string c = TextAt(it, u"c");
        PutNumber(item.Get(), u"c", c);
        // A count that is not a number stays as text in its item and adds 0.
        sum += ToNumber(c, nullptr);
        out->Add(item.Get());
    }
    sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
    *total = static_cast<int32_t>(sum);
    *levels = std::move(levelItem);
    *counts = std::move(out);
    return result;
}

// Clears list itself, because a failed read returns before the byte reader could do so.
int ReadSpotAnswer(IStream* answer, com::Ptr<core::CContainer>* list) {
    std::string bytes;
    *list = nullptr;
    if (!ReadAll(answer, &bytes)) return kReadBroken;
    return ReadSpotAnswer(std::string_view(bytes), list);
}

// The centre is passed on unchanged; a stream that cannot be read in full gives kReadBroken and a
// null list.
int ReadFuelAnswer(IStream* answer, int32_t lon, int32_t lat, com::Ptr<core::CContainer>* list) {
    std::string bytes;
    *list = nullptr;
    if (!ReadAll(answer, &bytes)) return kReadBroken;
    return ReadFuelAnswer(std::string_view(bytes), lon, lat, list);
}

int ReadHierarchyAnswer(IStream* answer, std::u16string_view regionCode, com::DispPtr* levels,
                        com::Ptr<core::CContainer>* entries) {
    std::string bytes;
    *levels = nullptr;
    *entries = nullptr;
    if (!ReadAll(answer, &bytes)) return kReadBroken;
    return ReadHierarchyAnswer(std::string_view(bytes), regionCode, levels, entries);
}

// As in the other stream readers, the outputs are reset before reading, so a failed read leaves
// total at 0 and both pointers null.
int ReadCountAnswer(IStream* answer, int32_t* total, com::DispPtr* levels,
                    com::Ptr<core::CContainer>* counts) {
    std::string bytes;
    *total = 0;
    *levels = nullptr;
    *counts = nullptr;
    if (!ReadAll(answer, &bytes)) return kReadBroken;
    return ReadCountAnswer(std::string_view(bytes), total, levels, counts);
}

// Small and voiced forms share the row of their plain kana, except ヴ, which falls in row 43 with ヮ
// to ン. Empty text and characters outside the two ranges tested below give 44. Example: が (U+304C)
// becomes U+30AC, offset 11, row 5.
int32_t SyllabaryRow(std::u16string_view reading) {
    // Rows of U+30A1 (small a) to U+30F6 (small ke).
    static const uint8_t kRows[] = {
        0,  0,  1,  1,  2,  2,  3,  3,  4,  4,                                  // ァ-オ
        5,  5,  6,  6,  7,  7,  8,  8,  9,  9,                                  // カ-ゴ
        10, 10, 11, 11, 12, 12, 13, 13, 14, 14,                                 // サ-ゾ
        15, 15, 16, 16, 17, 17, 17, 18, 18, 19, 19,                             // タ-ド
        20, 21, 22, 23, 24,                                                     // ナ-ノ
        25, 25, 25, 26, 26, 26, 27, 27, 27, 28, 28, 28, 29, 29, 29,             // ハ-ポ
        30, 31, 32, 33, 34,                                                     // マ-モ
        35, 35, 36, 36, 37, 37,                                                 // ャ-ヨ
        38, 39, 40, 41, 42,                                                     // ラ-ロ
        43, 43, 43, 43, 43, 43, 43,                                             // ヮ-ヴ
        5,  8,                                                                  // ヵ ヶ
    };
    // Ties the table's size to the range tested below, so the final subtraction always gives a
    // valid index.
    static_assert(std::size(kRows) == 0x30F6 - 0x30A1 + 1);
    if (reading.empty()) return 44;
    char16_t c = reading[0];
    // These hiragana lie exactly 0x60 below their katakana, so one table serves both.
    if (c >= 0x3041 && c <= 0x3096) c = static_cast<char16_t>(c + 0x60);  // hiragana
    if (c < 0x30A1 || c > 0x30F6) return 44;
    return kRows[c - 0x30A1];
}

bool PrefectureInRegion(int32_t prefecture, std::u16string_view region) {
    // Last prefecture code of each region; a region starts one past the end of the region before
    // it. Example: "3Dis" gives r = 2, so its codes run from 15 to 18.
    static const int32_t kLast[] = {7, 14, 18, 24, 30, 35, 39, 47};
    if (prefecture < 1 || prefecture > 47) return false;
    // A region is one digit from 1 to 8 followed by "Dis". The length is tested first because
    // substr(1) on an empty text would throw.
    if (region.size() != 4 || region.substr(1) != u"Dis") return false;
    const int r = region[0] - u'1';
    if (r < 0 || r > 7) return false;
    const int32_t first = r == 0 ? 1 : kLast[r - 1] + 1;
    return prefecture >= first && prefecture <= kLast[r];
}

int32_t MapReaderResult(int result) {
    switch (result) {
        case kReadOk:
        case kReadNoData:
        case kReadTooMany:
        case kReadMore: return result;
        case kReadGenreOutdated: return 5;
        case kReadRejected: return -6;
        case kReadDatabase: return -7;
        case kReadBroken: return -8;
        case kReadConversion: return -9;
        case kReadNoList: return -10;
        // kReadUnknownStatus passes through here unchanged, as does any other code not listed
        // above.
        default: return result;
    }
}

}  // namespace vlnsearch

/*
 * Turns the text of a rail search into journeys with one entry per station. ParseRailAnswer splits
 * the bytes into lines, reads the status and the journey count, and hands each block of eight
 * lines to ParseJourney, which picks the values out through Fields and ReadAnswerNumber. Lines and
 * fields are views into the caller's bytes, while names are converted into strings of their own,
 * so the journeys can outlive the answer. Counts are checked before they size a vector or drive a
 * loop.
 */
#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"

#include <limits>

#include "platform/text/codepage.h"

namespace vlncomproute {
namespace {

constexpr size_t kMaxFareName = 255;
// Positions in 1/256 arc-second.
constexpr int64_t kMaxLongitude = 180LL * 921600;
// A degree is 3600 * 256 = 921600 units, so 180 degrees is 165888000 and a position within these
// limits fits int32_t.
constexpr int64_t kMaxLatitude = 90LL * 921600;

bool Fits(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The fields of a data line after its tag of tagLength characters.
class Fields {
public:
    // The tag is skipped by length, without comparing its text. A line shorter than its tag gives
    // no fields; one that ends right after it gives a single empty field, which reads as a count
    // of 0.
    Fields(std::string_view line, size_t tagLength) {
        if (line.size() < tagLength) return;
        line.remove_prefix(tagLength);
        size_t at = 0;
        while (true) {
            // Splitting the raw bytes works because Shift_JIS trail bytes start at 0x40, so none
            // can be taken for a comma.
            const size_t comma = line.find(',', at);
            fields_.push_back(line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
            if (comma == std::string_view::npos) break;
            at = comma + 1;
        }
    }
    size_t Size() const { return fields_.size(); }
    // How many groups of `per` fields follow the count field.
    uint64_t Room(size_t per) const { return fields_.empty() ? 0 : (fields_.size() - 1) / per; }
    bool Has(size_t count) const { return fields_.size() >= count; }
    // A missing field reads as 0 (callers check Has where a count demands fields).
    int64_t Number(size_t i) const { return i < fields_.size() ? ReadAnswerNumber(fields_[i]) : 0; }
    std::string_view Text(size_t i) const { return i < fields_.size() ? fields_[i] : std::string_view(); }

private:
    std::vector<std::string_view> fields_;
};

std::u16string Name(std::string_view cp932) { return text::FromCp932(cp932); }

// Cuts before converting because the limit counts CP932 bytes: 255 of them hold at most 127
// double-byte characters.
std::u16string FareName(std::string_view cp932) {
    return text::FromCp932(text::TruncateCp932(cp932, kMaxFareName));
}

bool StartsWith(std::string_view line, std::string_view head) {
    return line.substr(0, head.size()) == head;
}

// Marks the entry where a section that ends at entry `end` begins.
void BeginSection(int32_t end, int32_t* endPt, int32_t* div) {
    *endPt = end;
    *div = *div == 2 ? 3 : 1;
}

int ParseJourney(const std::vector<std::string_view>& lines, size_t first, RailJourney* out) {
    const Fields summary(lines[first], 7);
    const Fields segments(lines[first + 1], 7);
    const Fields positions(lines[first + 2], 8);
    const Fields fares(lines[first + 3], 6);
    const Fields surcharges(lines[first + 4], 11);
    const Fields flights(lines[first + 7], 5);

    const int64_t totalMinutes = summary.Number(0);
    // The bare value is tested first: a 32-bit number times 60 cannot overflow 64 bits, a larger
    // one could.
    if (!Fits(totalMinutes) || !Fits(totalMinutes * 60)) return kRailBroken;

    const int64_t n = segments.Number(0);
    // Bounds n by the fields present before it sizes entries. n segments join n + 1 stations, so a
    // segment number from 1 to n is also the index of its end station.
    if (n < 1 || static_cast<uint64_t>(n) > segments.Room(10)) return kRailBroken;
    RailJourney entries(static_cast<size_t>(n) + 1);
    int64_t sumDistance = 0, sumTime = 0, prevDistance = 0, prevTime = 0;
    // An entry is the station where segment i starts, so its distance and time belong to the
    // segment before it. Segments of 12 and 30 (in 100 m) give distances 0, 1200, 3000 and sums 0,
    // 1200, 4200.
    for (int64_t i = 0; i < n; ++i) {
        const size_t base = 1 + static_cast<size_t>(i) * 10;
        RailEntry& e = entries[static_cast<size_t>(i)];
        const std::string_view second = segments.Text(base + 8);
        e.name = Name(second.empty() ? segments.Text(base + 1) : second);
        e.rosenName = Name(segments.Text(base + 3));
        e.distance = static_cast<int32_t>(prevDistance);
        e.time = static_cast<int32_t>(prevTime);
        e.sumDistance = static_cast<int32_t>(sumDistance);
        e.sumTime = static_cast<int32_t>(sumTime);
        e.partTimeEndPt = i == 0 ? static_cast<int32_t>(n) : -1;
        const int64_t d = segments.Number(base + 6), t = segments.Number(base + 7);
        if (!Fits(d) || !Fits(t) || !Fits(d * 100) || !Fits(t * 60)) return kRailBroken;
        prevDistance = d * 100;
        prevTime = t * 60;
        sumDistance += prevDistance;
        sumTime += prevTime;
        if (!Fits(sumDistance) || !Fits(sumTime)) return kRailBroken;
    }
    {
        const size_t base = 1 + static_cast<size_t>(n - 1) * 10;
        RailEntry& e = entries.back();
        const std::string_view second = segments.Text(base + 9);
        e.name = Name(second.empty() ? segments.Text(base + 2) : second);
        e.distance = static_cast<int32_t>(prevDistance);
        e.time = static_cast<int32_t>(prevTime);
        e.sumDistance = static_cast<int32_t>(sumDistance);
        e.sumTime = static_cast<int32_t>(sumTime);
        // The total from the summary line sits on the last entry, and entry 0 points there through
        // partTimeEndPt = n.
        e.partTime = static_cast<int32_t>(totalMinutes * 60);
    }
    const int64_t count = static_cast<int64_t>(entries.size());

    // Station positions: number (from 1), longitude, latitude.
    const int64_t stations = positions.Number(0);
    if (stations < 0 || static_cast<uint64_t>(stations) > positions.Room(3)) return kRailBroken;
    for (int64_t i = 0; i < stations; ++i) {
        const size_t base = 1 + static_cast<size_t>(i) * 3;
        const int64_t k = positions.Number(base);
        const int64_t lon = positions.Number(base + 1), lat = positions.Number(base + 2);
        if (k < 1 || k > count || lon < -kMaxLongitude || lon > kMaxLongitude ||
            lat < -kMaxLatitude || lat > kMaxLatitude)
            return kRailBroken;
        entries[static_cast<size_t>(k - 1)].longitude = static_cast<int32_t>(lon);
        entries[static_cast<size_t>(k - 1)].latitude = static_cast<int32_t>(lat);
    }

    // Fare sections: first segment, last segment, fare, (ignored).
    const int64_t sections = fares.Number(0);
    if (sections < 0 || static_cast<uint64_t>(sections) > fares.Room(4)) return kRailBroken;
    for (int64_t i = 0; i < sections; ++i) {
        const size_t base = 1 + static_cast<size_t>(i) * 4;
        const int64_t k = fares.Number(base), e = fares.Number(base + 1), fare = fares.Number(base + 2);
        if (k < 1 || k > n || e < 1 || e > n || !Fits(fare)) return kRailBroken;
        RailEntry& begin = entries[static_cast<size_t>(k - 1)];
        // Div is 1 where a section starts, 2 where it ends and 3 for both. Sections 1-2 and 3-4
        // set entry 0 to 1 and entry 2 to 2; the second then turns entry 2 into 3 and sets entry 4
        // to 2. This relies on the earlier section being listed first.
        BeginSection(static_cast<int32_t>(e), &begin.kukanFareEndPt, &begin.kukanFareDiv);
        entries[static_cast<size_t>(e)].kukanFare = static_cast<int32_t>(fare);
        entries[static_cast<size_t>(e)].kukanFareDiv = 2;
    }

    // Surcharge sections: first, last, m and m pairs (name, fare).
    {
        // Groups vary in length, so at walks the fields. In 1,1,3,2,X,500,Y,300 the group has k =
        // 1, e = 3 and m = 2; at moves to 4, (8 - 4) / 2 = 2 pairs fit, and at ends on 8.
        const int64_t c = surcharges.Number(0);
        if (c < 0 || static_cast<uint64_t>(c) > surcharges.Size()) return kRailBroken;
        size_t at = 1;
        for (int64_t i = 0; i < c; ++i) {
            if (!surcharges.Has(at + 3)) return kRailBroken;
            const int64_t k = surcharges.Number(at), e = surcharges.Number(at + 1);
            const int64_t m = surcharges.Number(at + 2);
            at += 3;
            if (k < 1 || k > n || e < 1 || e > n || m < 0 ||
                static_cast<uint64_t>(m) > (surcharges.Size() - at) / 2)
                return kRailBroken;
            RailEntry& end = entries[static_cast<size_t>(e)];
            for (int64_t j = 0; j < m; ++j, at += 2) {
                const int64_t fare = surcharges.Number(at + 1);
                if (!Fits(fare)) return kRailBroken;
                end.exFare.push_back({FareName(surcharges.Text(at)), static_cast<int32_t>(fare)});
            }
            RailEntry& begin = entries[static_cast<size_t>(k - 1)];
            BeginSection(static_cast<int32_t>(e), &begin.kukanExFareEndPt, &begin.kukanExFareDiv);
            end.kukanExFareDiv = 2;
        }
    }

    // Flights: segment, m and m triples (name, fare, ignored).
    {
        const int64_t c = flights.Number(0);
        if (c < 0 || static_cast<uint64_t>(c) > flights.Size()) return kRailBroken;
        size_t at = 1;
        for (int64_t i = 0; i < c; ++i) {
            if (!flights.Has(at + 2)) return kRailBroken;
            const int64_t seg = flights.Number(at), m = flights.Number(at + 1);
            at += 2;
            if (seg < 1 || seg > n || m < 0 || static_cast<uint64_t>(m) > (flights.Size() - at) / 3)
                return kRailBroken;
            RailEntry& end = entries[static_cast<size_t>(seg)];
            for (int64_t j = 0; j < m; ++j, at += 3) {
                const int64_t fare = flights.Number(at + 1);
                if (!Fits(fare)) return kRailBroken;
                end.airFare.push_back({FareName(flights.Text(at)), static_cast<int32_t>(fare)});
            }
            RailEntry& begin = entries[static_cast<size_t>(seg - 1)];
            BeginSection(static_cast<int32_t>(seg), &begin.kukanFareEndPt, &begin.kukanFareDiv);
            // Flights are read after the fares, so this station may already start a fare section
            // and then becomes 3. The amounts go to airFare; kukanFare is not touched.
            end.kukanFareDiv = end.kukanFareDiv == 1 ? 3 : 2;
        }
    }
    *out = std::move(entries);
    return kRailOk;
}

}  // namespace

int64_t ReadAnswerNumber(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    int64_t v = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        // Saturates and ignores the remaining digits. Both limits fail Fits and the count and
        // position checks, so an oversized number is rejected instead of wrapping.
        if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        v = v * 10 + (field[i] - '0');
    }
    return negative ? -v : v;
}

// Empty lines are kept, since ParseRailAnswer finds lines by position; a final newline adds no
// extra line.
std::vector<std::string_view> SplitAnswerLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t nl = bytes.find('\n', at);
        std::string_view line = bytes.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t lt = line.find('<');
        if (lt != std::string_view::npos) line = line.substr(0, lt);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return lines;
}

// Journeys are gathered in a local vector, so one bad journey rejects the whole answer. A count of
// 0 gives kRailOk and an empty list.
int ParseRailAnswer(std::string_view bytes, std::vector<RailJourney>* journeys) {
    journeys->clear();
    const std::vector<std::string_view> lines = SplitAnswerLines(bytes);
    if (lines.size() < 2) return kRailBroken;
    if (StartsWith(lines[1], "ERROR")) {
        const std::string_view reason = lines.size() > 2 ? lines[2] : std::string_view();
        if (StartsWith(reason, "Not recog")) return kRailNotStation;
        if (StartsWith(reason, "station")) return kRailNotFound;
        return kRailBroken;
    }
    if (!StartsWith(lines[1], "OK") || lines.size() < 3) return kRailBroken;
    const Fields head(lines[2], 5);
    if (!head.Has(4)) return kRailBroken;
    const int64_t count = head.Number(3);
    if (count < 0 || count > kMaxRailJourneys) return kRailBroken;
    // Three head lines and eight per journey: a count of 2 needs 19 lines, and the second journey
    // starts at index 11.
    if (lines.size() < 3 + static_cast<size_t>(count) * 8) return kRailBroken;
    std::vector<RailJourney> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int r = ParseJourney(lines, 3 + static_cast<size_t>(i) * 8, &out[static_cast<size_t>(i)]);
        if (r != kRailOk) return r;
    }
    *journeys = std::move(out);
    return kRailOk;
}

}  // namespace vlncomproute

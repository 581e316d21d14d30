/*
 * Turns the route server's binary answer into a list of points with distances, times, guidance
 * numbers and names. The stream form of Parse fetches the bytes and a plain copy of the condition,
 * then hands both to the byte form, which does the work. That one reads header and records into a
 * local list, then makes separate passes for guidance, sums and names, each relying on the one
 * before. Speeds must be set before times are summed. The member list of points is filled only at
 * the end, so a failed parse leaves no points behind.
 */
#include "Programs/Applications/VLNRoute/RouteAnswer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "core/Distance.h"
#include "platform/text/codepage.h"

namespace vlnroute {
namespace {

// Status 4, second value 4, total toll 2 and point count 2 bytes.
constexpr size_t kHeaderSize = 12;
// Longitude 4, latitude 4, flags 1, extension length 1 and 2 bytes that are skipped.
constexpr size_t kRecordSize = 12;

// Converting a double outside the range of int32_t is undefined in C++, so the limits are tested
// before the cast.
int32_t Clamp32(double v) {
    if (!(v == v)) return 0;  // NaN
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // truncates toward zero
}

// For differences of two int32_t values, taken in 64 bits so that the subtraction itself cannot
// overflow.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// One record's texts and values as read.
struct Fields {
    std::u16string lead, textA, textB;
    int32_t field3 = 0;
    int32_t toll = 0;
};

// The limit counts CP932 bytes, so the cut comes before the conversion: of 40 double-byte
// characters, 31 (62 bytes) are kept, since the 32nd would need byte 64.
std::u16string KeptText(const uint8_t* text, size_t length) {
    const std::string_view bytes(reinterpret_cast<const char*>(text), length);
    return text::FromCp932(text::TruncateCp932(bytes, kAnswerTextKept));
}

// Reads the items of an extension of `size` bytes; false when it is malformed.
bool ReadExtension(const uint8_t* ext, size_t size, Fields* f) {
    // The loop reads a tag before it tests the size, so the extension must not be empty; Parse
    // calls this only for a length above 0.
    size_t at = 0;
    do {
        // Bits 0-2 give the value's length, bit 3 says a text follows, bits 4-7 are the item's id.
        // For example 0x4B is item 4 with a 3-byte value and a text.
        const uint8_t tag = ext[at++];
        const size_t s = tag & 0x07;
        const bool hasText = (tag & 0x08) != 0;
        const int id = tag >> 4;
        // at is at most size here, so the subtraction cannot wrap round.
        if (s > size - at) return false;
        const uint8_t* value = ext + at;
        at += s;
        const uint8_t* text = nullptr;
        size_t textLength = 0;
        if (hasText) {
            // With nothing left the scan length is 0, no zero byte is found and the item is
            // refused.
            const size_t scan = std::min(kAnswerTextScan, size - at);
            const uint8_t* zero =
                static_cast<const uint8_t*>(std::memchr(ext + at, 0, scan));
            if (!zero) return false;
            text = ext + at;
            textLength = static_cast<size_t>(zero - text);
            at += textLength + 1;
        }
        // Value and text are already passed, so an unknown id or a value of unexpected length is
        // skipped without losing the place. A repeated item overwrites the earlier one.
        switch (id) {
            case 1:
                if (text) f->lead = KeptText(text, textLength);
                break;
            case 2:
                if (text) f->textA = KeptText(text, textLength);
                break;
            case 3:
                if (s == 4) {
                    // The reader advances the pointer it is given, so it gets a copy.
                    const uint8_t* c = value;
                    f->field3 = static_cast<int32_t>(ParseU32BE(c));
                }
                break;
            case 4:
                if (s == 3) {
                    // The first of the three bytes is not used. The other two are the toll in
                    // tens, so 50 becomes 500; 0xFFFF counts as no toll.
                    const uint8_t* c = value + 1;
                    const uint16_t toll = ParseU16BE(c);
                    f->toll = toll == 0xFFFF ? 0 : toll * 10;
                }
                if (text) f->textB = KeptText(text, textLength);
                break;
            default:
                break;
        }
    } while (at < size);
    return at == size;
}

}  // namespace

uint32_t ParseU32BE(const uint8_t*& c) {
    // Widened before the shift, because a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    const uint32_t v = static_cast<uint32_t>(c[0]) << 24 | static_cast<uint32_t>(c[1]) << 16 |
                       static_cast<uint32_t>(c[2]) << 8 | c[3];
    c += 4;
    return v;
}

uint16_t ParseU16BE(const uint8_t*& c) {
    const uint16_t v = static_cast<uint16_t>(c[0] << 8 | c[1]);
    c += 2;
    return v;
}

uint8_t ParseU8(const uint8_t*& c) { return *c++; }

RouteCondView RouteCondView::Of(const CRouteCond& cond) {
    RouteCondView v;
    const RouteOptions& o = cond.Options();
    v.way = o.way;
    v.speedWalk = o.speedWalk;
    v.speedBicycle = o.speedBicycle;
    v.speedCar = o.speedCar;
    v.speedCarfast = o.speedCarfast;
    v.roadLeg = o.roadLeg;
    // The order matters: Parse gives the first route point the first name, and so on.
    for (int32_t i = 0; i < cond.Count(); ++i) v.pointNames.push_back(cond.Point(i)->Name());
    return v;
}

// The speed table is left alone; SetSpeeds rewrites it whole.
void RouteAnswer::Clear() {
    status_ = 0;
    secondValue_ = 0;
    totalToll_ = 0;
    points_.clear();
    guidance_.clear();
}

void RouteAnswer::SetSpeeds(const RouteCondView& cond) {
    if (cond.roadLeg) {
        // km/h for classes 0-7 and 8-13; 14 is 27 km/h and 15 as 0-7.
        struct Row {
            const char16_t* way;
            int32_t low, high;
        };
        static constexpr Row kRows[] = {{u"walk", 3, 3},     {u"bicycle", 10, 10}, {u"car", 30, 80},
                                        {u"carfast", 40, 100}, {u"carslow", 20, 60}};
        // The walk row stands unless a row's word matches.
        const Row* row = &kRows[0];
        for (const Row& r : kRows)
            if (cond.way == r.way) row = &r;
        for (int c = 0; c < 8; ++c) speeds_[c] = row->low;
        for (int c = 8; c < 14; ++c) speeds_[c] = row->high;
        speeds_[14] = 27;
        speeds_[15] = row->low;
        return;
    }
    const auto speed = [](int32_t v, int32_t fallback) { return v >= 1 ? v : fallback; };
    // These hold for car and for every word other than walk and bicycle, which replace both values
    // with their single speed.
    int32_t low = speed(cond.speedCar, 30), high = speed(cond.speedCarfast, 80);
    if (cond.way == u"walk") {
        low = high = speed(cond.speedWalk, 3);
    } else if (cond.way == u"bicycle") {
        low = high = speed(cond.speedBicycle, 10);
    }
    for (int c = 0; c < 8; ++c) speeds_[c] = low;
    for (int c = 8; c < 14; ++c) speeds_[c] = high;
    speeds_[14] = speeds_[15] = 27;
}

// Metres divided by metres per second: 1000 m at 36 km/h (10 m/s) take 100 s. A speed below 1, as
// in a table not yet set, gives 0 and avoids dividing by zero.
double RouteAnswer::TimeForDistance(int roadClass, double metres) const {
    const int32_t kmh = speeds_[roadClass & 15];
    if (kmh < 1) return 0.0;
    return metres / (kmh * 1000.0 / 3600.0);
}

// The results are cleared before anything can fail. The condition is checked first, so with
// neither condition nor stream the answer is malformed, not empty.
int RouteAnswer::Parse(IDispatch* condition, IStream* stream, int32_t* code) {
    Clear();
    const CRouteCond* cond = CRouteCond::From(condition);
    if (!cond) return kAnswerMalformed;
    std::string bytes;
    if (!stream || !ReadStreamAll(stream, &bytes)) return kAnswerEmpty;
    return Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                 RouteCondView::Of(*cond), code);
}

int RouteAnswer::Parse(const uint8_t* bytes, size_t size, const RouteCondView& cond,
                       int32_t* code) {
    Clear();
    SetSpeeds(cond);
    if (size < 1 || !bytes) return kAnswerEmpty;
    // The status alone is enough for a refusal, so only 4 bytes are required here and the full
    // header is checked after it.
    if (size < 4) return kAnswerMalformed;
    const uint8_t* c = bytes;
    const int32_t status = static_cast<int32_t>(ParseU32BE(c));
    if (status < 0) {
        // Takes bits 16-23 of the status: 0x80050000 gives 5. The caller's code is written in this
        // case only.
        if (code) *code = (static_cast<uint32_t>(status) >> 16) & 0xFF;
        return kAnswerRefused;
    }
    if (size < kHeaderSize) return kAnswerMalformed;
    const int32_t second = static_cast<int32_t>(ParseU32BE(c));
    const int32_t toll = ParseU16BE(c) * 10;
    const uint16_t n = ParseU16BE(c);
    if (second < 1 || n == 0) return kAnswerNoPoints;

    const uint8_t* end = bytes + size;
    std::vector<RouteAnswerPoint> points;
    points.reserve(n);
    size_t routePoints = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (static_cast<size_t>(end - c) < kRecordSize) return kAnswerMalformed;
        RouteAnswerPoint p;
        p.longitude = static_cast<int32_t>(ParseU32BE(c));
        p.latitude = static_cast<int32_t>(ParseU32BE(c));
        p.flags = ParseU8(c);
        // The length byte counts units of 4 bytes, so an extension has at most 1020 bytes.
        const size_t e = ParseU8(c) * size_t{4};
        c += 2;
        if (e > 0) {
            if (static_cast<size_t>(end - c) < e) return kAnswerMalformed;
            Fields f;
            if (!ReadExtension(c, e, &f)) return kAnswerMalformed;
            // Moves on by the declared length, which is where the next record starts.
            c += e;
            p.lead = std::move(f.lead);
            p.textA = std::move(f.textA);
            p.textB = std::move(f.textB);
            // Kept for the first guidance entry and for points outside the list; later entries get
            // a computed distance below.
            p.guideDistance = f.field3;
            p.toll = f.toll;
        }
        // This limit keeps the index into pointNames valid when the names are given out below.
        // Fewer route points than names are accepted.
        if (IsRoutePointFlags(p.flags) && ++routePoints > cond.pointNames.size())
            return kAnswerMalformed;
        points.push_back(std::move(p));
    }

    // The guidance list.
    int32_t g = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        if (IsGuidanceFlags(points[i].flags)) {
            // Writing to the member directly is possible here because no return after this point
            // reports a failure.
            guidance_.push_back(static_cast<int32_t>(i));
            ++g;
        }
        // Each point carries the index of the latest guidance entry at or before it, or -1 ahead
        // of the first. Flags 0x80, 0, 0x40, 0 give 0, 0, 1, 1.
        points[i].guidanceIndex = g;
    }

    // Distances and times, summed in double precision.
    std::vector<int32_t> times(points.size(), 0);
    double d = 0, t = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const RouteAnswerPoint& a = points[i - 1];
        RouteAnswerPoint& b = points[i];
        const double step =
            core::MeasureDistance(a.longitude, a.latitude, b.longitude, b.latitude);
        d += step;
        b.sumDistance = Clamp32(d);
        // Taken from the rounded sums, so that the single distances add up to the total: two steps
        // of 10.6 give sums 10 and 21 and distances 10 and 11.
        b.distance = Clamp32(int64_t{b.sumDistance} - a.sumDistance);
        // The stretch is timed by the road class of the point it leaves, not the one it reaches.
        t += TimeForDistance(a.flags & kRoadClassMask, step);
        times[i] = Clamp32(t);
    }
    // Starts at the second entry, as each is measured from the one before; the first keeps its
    // time fields at 0.
    for (size_t k = 1; k < guidance_.size(); ++k) {
        RouteAnswerPoint& j = points[static_cast<size_t>(guidance_[k])];
        const size_t i = static_cast<size_t>(guidance_[k - 1]);
        const size_t jn = static_cast<size_t>(guidance_[k]);
        j.guideDistance = Clamp32(int64_t{j.sumDistance} - points[i].sumDistance);
        j.guideTime = Clamp32(int64_t{times[jn]} - times[i]);
        j.sumTime = times[jn];
    }

    // Kinds and names.
    size_t r = 0;
    int32_t number = 1;
    for (RouteAnswerPoint& p : points) {
        if (IsRoutePointFlags(p.flags)) {
            // Start is tested first, so the only point of a one-name condition is a start. Goal
            // needs the last name of the condition; anything between is a via point.
            p.kind = r == 0 ? kKindStart
                            : (r + 1 == cond.pointNames.size() ? kKindGoal : kKindVia);
            p.name = cond.pointNames[r];
            ++r;
        } else if (p.flags & kFlagGuidance) {
            p.kind = number;
            // After 199 the numbers go on from 0, so they never run into the kinds 200 to 202.
            if (++number == 200) number = 0;
            p.name = !p.textA.empty() ? p.textA : p.textB;
        }
    }

    status_ = status;
    secondValue_ = second;
    totalToll_ = toll;
    points_ = std::move(points);
    return kAnswerOk;
}

// The size comes from seeking to the end. An empty stream counts as read whole; after a short read
// the result is false and bytes holds what did arrive.
bool ReadStreamAll(IStream* stream, std::string* bytes) {
    bytes->clear();
    ULONGLONG size = 0;
    if (FAILED(stream->Seek(0, STREAM_SEEK_END, &size))) return false;
    if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return false;
    bytes->resize(static_cast<size_t>(size));
    size_t at = 0;
    while (at < bytes->size()) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(bytes->data() + at,
                                        static_cast<ULONG>(bytes->size() - at), &got);
        // A read that succeeds with 0 bytes must also end the loop, or it would never finish.
        if (FAILED(hr) || got == 0) break;
        at += got;
    }
    bytes->resize(at);
    // Leaves the stream at its start for whoever reads it next.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    return at == static_cast<size_t>(size);
}

}  // namespace vlnroute

/*
 * Decodes binary blocks of named areas and finds the area that holds a position, caching the
 * blocks by mesh code. ParseLandNameBlock reads each section's outline pieces first, then the
 * names that chain those pieces into rings. StoreLandNameBlock puts the parsed block into an
 * entry, and LookUpLandName scales a position onto the ring grid and tests the rings in block
 * order. Both get their key from LandNameBlockKey, so any position in a mesh reaches the same
 * entry. One mutex guards the entries and the counter behind their stamps, which decide what a
 * trim drops.
 */
#include "Programs/Applications/VLNMap/names/LandNames.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/text/codepage.h"

namespace vlnmap::names {
namespace {

constexpr int32_t kMeshWidth = 115200;  // base units across a secondary mesh
constexpr int32_t kMeshHeight = 76800;  // base units up a secondary mesh
constexpr int32_t kHitScale = 4095;     // the 12-bit grid the rings are drawn on
constexpr int32_t kRayMargin = 50;
// Every key is made at this one scale, which is why the mesh code alone can identify an entry.
constexpr int32_t kBlockScaleId = 7;

// Days from 1899-12-30 (the OLE date's day 0) to 1970-01-01.
constexpr double kUnixEpochOleDays = 25569.0;

double SystemNowOleDate() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // 43200 seconds after the Unix epoch gives 25569.5; the fraction is the time of day in UTC.
    return kUnixEpochOleDays + static_cast<double>(seconds) / 86400.0;
}

// A bounded reader over the block's bytes; every read fails once the bytes are exhausted.
class Reader {
public:
    // Keeps a view and no copy, so the bytes must outlive the reader.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Byte(uint32_t* out) {
        if (pos_ >= bytes_.size()) return false;
        *out = static_cast<uint8_t>(bytes_[pos_++]);
        return true;
    }
    bool Skip(size_t n) {
        if (bytes_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    bool Take(size_t n, std::string* out) {
        // pos_ never passes the size, so this difference cannot wrap, while pos_ + n could for a
        // huge n.
        if (bytes_.size() - pos_ < n) return false;
        out->assign(bytes_.substr(pos_, n));
        pos_ += n;
        return true;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

bool ReadPoint(Reader& r, int32_t encoding, RingPoint* p) {
    uint32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    switch (encoding) {
        case 0:
            if (!r.Byte(&b0) || !r.Byte(&b1)) return false;
            *p = {static_cast<int32_t>(b0), static_cast<int32_t>(b1)};
            return true;
        case 1:
            // Two 12-bit values share three bytes: 12 34 56 gives x = 0x123 = 291 and y = 0x456 =
            // 1110.
            if (!r.Byte(&b0) || !r.Byte(&b1) || !r.Byte(&b2)) return false;
            *p = {static_cast<int32_t>(b0 * 16 + (b1 >> 4)),
                  static_cast<int32_t>((b1 & 15) * 256 + b2)};
            return true;
        case 2:
            if (!r.Byte(&b0) || !r.Byte(&b1) || !r.Byte(&b2) || !r.Byte(&b3)) return false;
            *p = {static_cast<int32_t>(b0 << 8 | b1), static_cast<int32_t>(b2 << 8 | b3)};
            return true;
        default:
            return false;
    }
}

// A piece of the current section by number: the first one read with it.
const LandPiece* FindPiece(const std::vector<LandPiece>& pieces, size_t sectionStart,
                           int32_t number) {
    // Numbers restart at 0 in each section, so a search from the front of the vector would find a
    // piece of an earlier section.
    for (size_t i = sectionStart; i < pieces.size(); ++i) {
        if (pieces[i].number == number) return &pieces[i];
    }
    return nullptr;
}

void AppendPiece(const LandPiece* piece, bool reverse, size_t* budget,
                 std::vector<RingPoint>* ring) {
    // A reference to a number that the section lacks adds nothing, and parsing goes on.
    if (!piece) return;
    const size_t n = std::min(piece->points.size(), *budget);
    *budget -= n;
    if (reverse) {
        ring->insert(ring->end(), piece->points.rbegin(), piece->points.rbegin() + n);
    } else {
        ring->insert(ring->end(), piece->points.begin(), piece->points.begin() + n);
    }
}

// +1 when r lies to the left of p -> q, else -1 (a point on the line counts as -1).
int Side(const RingPoint& p, const RingPoint& q, const RingPoint& r) {
    const int64_t a = (int64_t{q.x} - p.x) * (int64_t{r.y} - p.y);
    const int64_t b = (int64_t{q.y} - p.y) * (int64_t{r.x} - p.x);
    return a > b ? 1 : -1;
}

// Two segments cross when the ends of each lie on different sides of the other.
bool Crosses(const RingPoint& a, const RingPoint& b, const RingPoint& c, const RingPoint& d) {
    return Side(a, b, c) != Side(a, b, d) && Side(c, d, a) != Side(c, d, b);
}

// JIS X 0401 names of the prefectures 1 to 47.
constexpr std::u16string_view kPrefectures[47] = {
    u"北海道", u"青森県", u"岩手県", u"宮城県", u"秋田県", u"山形県",   u"福島県", u"茨城県",
    u"栃木県", u"群馬県", u"埼玉県", u"千葉県", u"東京都", u"神奈川県", u"新潟県", u"富山県",
    u"石川県", u"福井県", u"山梨県", u"長野県", u"岐阜県", u"静岡県",   u"愛知県", u"三重県",
    u"滋賀県", u"京都府", u"大阪府", u"兵庫県", u"奈良県", u"和歌山県", u"鳥取県", u"島根県",
    u"岡山県", u"広島県", u"山口県", u"徳島県", u"香川県", u"愛媛県",   u"高知県", u"福岡県",
    u"佐賀県", u"長崎県", u"熊本県", u"大分県", u"宮崎県", u"鹿児島県", u"沖縄県"};

}  // namespace

// Gives a whole block or nothing: any read past the end returns nullopt. Bytes after the last
// section are ignored.
std::optional<LandNameBlock> ParseLandNameBlock(std::string_view bytes, double parsedAt) {
    Reader r(bytes);
    uint32_t h[5];
    for (uint32_t& b : h) {
        if (!r.Byte(&b)) return std::nullopt;
    }
    LandNameBlock block{};
    block.year = static_cast<int32_t>(h[0] >> 1) + 2000;
    // The month's top bit is the low bit of h[0]: with that bit set and h[1] >> 5 equal to 3, the
    // month is 8 + 3 = 11.
    block.month = static_cast<int32_t>((h[0] & 1) << 3 | h[1] >> 5);
    block.day = static_cast<int32_t>(h[1] & 0x1F);
    block.hour = static_cast<int32_t>(h[2] & 0x1F);
    block.minute = static_cast<int32_t>(h[3]);
    block.pointEncoding = static_cast<int32_t>((h[4] >> 4) & 3);
    block.nameEncoding = static_cast<int32_t>((h[4] >> 2) & 3);
    block.parsedAt = parsedAt;
    // ReadPoint has no layout for 3. A name encoding of 3 is accepted, and means names without
    // text.
    if (block.pointEncoding == 3) return std::nullopt;

    // Names may refer to the same piece repeatedly, so ring points are not limited by the bytes
    // read. All rings of the block share this budget; once it is spent, further points are left
    // out.
    size_t budget = kMaxBlockRingPoints;
    for (int32_t section = 0;; ++section) {
        uint32_t sectionHeader = 0;
        if (!r.Byte(&sectionHeader)) return std::nullopt;
        const size_t sectionStart = block.pieces.size();

        for (int32_t number = 0;; ++number) {
            uint32_t head = 0;
            if (!r.Byte(&head)) return std::nullopt;
            // Head 0x42 followed by 0x10 gives 0x210 = 528, and so 530 points. The count is at
            // most 4095, so a piece has 2 to 4097 points. Bit 7 marks the section's last piece,
            // which is still stored.
            uint32_t count = head & 0x0F;
            if (head & 0x40) {
                uint32_t low = 0;
                if (!r.Byte(&low)) return std::nullopt;
                count = count << 8 | low;
            }
            LandPiece piece{section, number, {}};
            piece.points.resize(count + 2);
            for (RingPoint& p : piece.points) {
                if (!ReadPoint(r, block.pointEncoding, &p)) return std::nullopt;
            }
            block.pieces.push_back(std::move(piece));
            if (head & 0x80) break;
        }

        for (;;) {
            uint32_t a = 0;
            if (!r.Byte(&a)) return std::nullopt;
            // a = 0x3F gives k = 31 and asks for a further byte; if that is 10, there are 42
            // references.
            uint32_t k = a & 0x1F;
            if (((a >> 5) & 3) == 1) {
                uint32_t added = 0;
                if (!r.Byte(&added)) return std::nullopt;
                k += added;
            }
            const uint32_t references = k + 1;
            LandName name{0, {}, {}};
            // References come in pairs of three bytes, each a reverse bit and an 11-bit number: 80
            // 30 05 is piece 3 reversed, then piece 5 forwards. With an odd count the last group
            // still takes three bytes, and its second half is ignored.
            for (uint32_t done = 0; done < references; done += 2) {
                uint32_t b0 = 0, b1 = 0, b2 = 0;
                if (!r.Byte(&b0) || !r.Byte(&b1) || !r.Byte(&b2)) return std::nullopt;
                const int32_t first = static_cast<int32_t>((b0 & 0x7F) << 4 | b1 >> 4);
                AppendPiece(FindPiece(block.pieces, sectionStart, first), (b0 & 0x80) != 0, &budget,
                            &name.ring);
                if (done + 1 < references) {
                    const int32_t second = static_cast<int32_t>((b1 & 0x07) << 8 | b2);
                    AppendPiece(FindPiece(block.pieces, sectionStart, second), (b1 & 0x08) != 0,
                                &budget, &name.ring);
                }
            }
            uint32_t length = 0;
            bool hasText = true;
            switch (block.nameEncoding) {
                case 0:
                    if (!r.Byte(&length)) return std::nullopt;
                    break;
                case 1: {
                    uint32_t code = 0;
                    if (!r.Byte(&code) || !r.Byte(&length)) return std::nullopt;
                    name.code = static_cast<int32_t>(code & 0x3F);
                    break;
                }
                case 2: {
                    uint32_t hi = 0, lo = 0;
                    if (!r.Byte(&hi) || !r.Byte(&lo) || !r.Byte(&length)) return std::nullopt;
                    name.code = static_cast<int32_t>(hi << 8 | lo);
                    break;
                }
                default:
                    hasText = false;
                    break;
            }
            // The low seven bits hold the length less one, so a text has 1 to 128 bytes.
            if (hasText && !r.Take((length & 0x7F) + 1, &name.text)) return std::nullopt;
            block.names.push_back(std::move(name));
            if (a & 0x80) break;
        }
        if (sectionHeader & 0x80) break;
    }
    return block;
}

// Counts the edges that a level ray from (x, y) to rayEndX crosses; an odd count means inside. The
// ray must end to the right of the whole ring. A vertex exactly at the ray's height counts as -1
// in Side, so an outline passing through it gives one crossing, not two.
bool PointInRing(const std::vector<RingPoint>& ring, int32_t x, int32_t y, int32_t rayEndX) {
    if (ring.empty()) return false;
    const RingPoint from{x, y};
    const RingPoint to{rayEndX, y};
    size_t crossings = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const RingPoint& p = ring[i];
        // The modulo joins the last point to the first, so rings need no repeated closing point.
        const RingPoint& q = ring[(i + 1) % ring.size()];
        if (Crosses(from, to, p, q)) ++crossings;
    }
    return crossings % 2 == 1;
}

// Codes outside 1 to 47 give an empty string; the six-bit code in a block can be 0 or as high as
// 63.
std::string PrefectureName(int32_t code) {
    if (code < 1 || code > 47) return {};
    return text::ToCp932(kPrefectures[code - 1]);
}

bool LandNameBlockKey(int32_t longitude, int32_t latitude, MeshTile* key) {
    if (!key || longitude < 0 || latitude < 0) return false;
    return PositionToMeshTile(longitude / kLonUnit, latitude / kLatUnit, kBlockScaleId, key);
}

LandNameCache::LandNameCache(std::function<double()> clock) : clock_(std::move(clock)) {
    // Calling an empty std::function would throw, so the system clock takes its place.
    if (!clock_) clock_ = SystemNowOleDate;
}

bool LandNameCache::StoreLandNameBlock(const std::string_view* bytes, int32_t longitude,
                                       int32_t latitude) {
    MeshTile key{};
    if (!LandNameBlockKey(longitude, latitude, &key)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // An existing entry wins: the new bytes are not parsed and the caller gets false.
    if (entries_.count(key.meshCode)) return false;
    Entry entry{nullptr, counter_++};
    // Null bytes or a failed parse still leave an entry, without a block, so that lookups give a
    // final answer without a name. The clock runs under the lock and must not call back into this
    // cache.
    if (bytes) {
        std::optional<LandNameBlock> block = ParseLandNameBlock(*bytes, clock_());
        if (block) entry.block = std::make_unique<LandNameBlock>(std::move(*block));
    }
    entries_.emplace(key.meshCode, std::move(entry));
    if (entries_.size() >= kTrimAt) TrimLocked();
    return true;
}

// Call with mutex_ held. Drops the entries with the lowest stamps until kKeep are left; kTrimAt
// must not be below kKeep, or the subtraction would wrap.
void LandNameCache::TrimLocked() {
    std::vector<std::pair<uint64_t, int32_t>> byStamp;
    byStamp.reserve(entries_.size());
    for (const auto& [code, entry] : entries_) byStamp.emplace_back(entry.stamp, code);
    std::sort(byStamp.begin(), byStamp.end());
    const size_t drop = byStamp.size() - kKeep;
    for (size_t i = 0; i < drop; ++i) entries_.erase(byStamp[i].second);
}

LandNameAnswer LandNameCache::LookUpLandName(int32_t longitude, int32_t latitude) {
    LandNameAnswer answer;
    MeshTile key{};
    int32_t westUnits = 0, southUnits = 0;
    // A position without a mesh is final, as no block could be loaded for it.
    if (!LandNameBlockKey(longitude, latitude, &key) ||
        !MeshTileToPosition(key, &westUnits, &southUnits)) {
        answer.status = kLandNameFinal;
        return answer;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key.meshCode);
    if (it == entries_.end()) return answer;  // not cached: load it
    Entry& entry = it->second;
    // A fresh stamp on every hit makes the trim drop the least recently used entries, whether or
    // not a name is found.
    entry.stamp = counter_++;
    const LandNameBlock* block = entry.block.get();
    // Only name encoding 1 goes on to the ring test; 0, 2 and an entry without a block end here
    // with no name.
    if (!block || block->nameEncoding == 0 || block->nameEncoding == 2) {
        answer.status = kLandNameFinal;
        return answer;
    }
    if (block->nameEncoding == 3) return answer;

    const int64_t west = int64_t{westUnits} * kLonUnit;
    const int64_t south = int64_t{southUnits} * kLatUnit;
    // Half a mesh, 57600 units, becomes 57600 * 4095 / 115200 = 2047, and the last unit, 115199,
    // becomes 4094.
    const int32_t x = static_cast<int32_t>((longitude - west) * kHitScale / kMeshWidth);
    const int32_t y = static_cast<int32_t>((latitude - south) * kHitScale / kMeshHeight);
    for (const LandName& name : block->names) {
        if (name.ring.empty()) continue;
        int32_t left = name.ring[0].x, right = left, top = name.ring[0].y, bottom = top;
        for (const RingPoint& p : name.ring) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        // The box excludes its right and bottom edges, so x is below right and the ray, ending 50
        // units past it, clears the ring. Where areas overlap, the first name in the block wins.
        if (x < left || x >= right || y < top || y >= bottom) continue;
        if (!PointInRing(name.ring, x, y, right + kRayMargin)) continue;
        answer.status = kLandNameFinal;
        answer.prefecture = PrefectureName(name.code);
        answer.name = name.text;
        return answer;
    }
    return answer;  // in no named area: load the block again
}

void LandNameCache::ClearLandNames() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

size_t LandNameCache::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// Also true for an entry without a block. The stamp is left alone, so asking does not keep an
// entry from being trimmed.
bool LandNameCache::Contains(int32_t meshCode) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(meshCode) != 0;
}

}  // namespace vlnmap::names

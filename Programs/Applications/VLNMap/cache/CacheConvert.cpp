/*
 * Moves a folder's entries from the previous cache layout into the current one, group by group,
 * and codes and decodes the old keys. ConvertCacheData drives two caches over the same folder:
 * old_ walks a group and calls back into Progress and StoreEntry, which decode the key, check the
 * data and write the entry into new_. A group's old files go after new_ is flushed, so a run that
 * stops midway leaves the remaining groups for the next one. The counters converted_ and
 * old_block_size_ link the stored entries to the reported progress.
 */
#include "Programs/Applications/VLNMap/cache/CacheConvert.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "platform/fs/fs.h"

namespace vlnmap {

namespace {

// The symbol table of the old key code: the 24 commonest characters of the map server's URLs,
// then every other byte value in ascending order; entry 256 ends a key.
constexpr char kCommon[] = "it/.3la5e2nsp du+gc01=h9:";
constexpr int kEndSymbol = 256;
// The groups start at symbols 0, 8, 24, 56, 120, 248 and so on, so the 24 common characters fill
// the first two groups and cost 4 or 6 bits. The end symbol 256 lies in group 5 with value 8: five
// one bits, a zero bit, then 00001000.
constexpr int kWidths[8] = {3, 4, 5, 6, 7, 8, 9, 10};

struct SymbolTable {
    std::array<uint8_t, 256> byte_of{};    // symbol -> byte
    std::array<uint16_t, 256> symbol_of{};  // byte -> symbol
    SymbolTable() {
        std::array<bool, 256> used{};
        int n = 0;
        for (const char* p = kCommon; *p; ++p) {
            if (*p == ' ') continue;
            const auto b = static_cast<uint8_t>(*p);
            used[b] = true;
            byte_of[n++] = b;
        }
        for (int b = 0; b < 256; ++b)
            if (!used[b]) byte_of[n++] = static_cast<uint8_t>(b);
        // The reverse table is derived from byte_of, so coding and decoding cannot disagree. The
        // order of the symbols is part of the old file format and must not change.
        for (int s = 0; s < 256; ++s) symbol_of[byte_of[s]] = static_cast<uint16_t>(s);
    }
};

const SymbolTable& Table() {
    static const SymbolTable table;
    return table;
}

// First symbol of group j.
int GroupBase(int j) {
    int base = 0;
    for (int i = 0; i < j; ++i) base += 1 << kWidths[i];
    return base;
}

class BitReader {
public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
    bool Bit(int* out) {
        if (pos_ >= bytes_.size() * 8) return false;
        const auto byte = static_cast<uint8_t>(bytes_[pos_ / 8]);
        *out = (byte >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return true;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

class BitWriter {
public:
    void Bit(int b) {
        if (count_ % 8 == 0) out_.push_back('\0');
        if (b) out_.back() = static_cast<char>(out_.back() | (0x80 >> (count_ % 8)));
        ++count_;
    }
    // Take gives the buffer away while the bit count stays, so it has to be the last call on a
    // writer.
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
    size_t count_ = 0;
};

// Picks the last group that starts at or below the symbol. For 'h', symbol 21, that is group 1
// starting at 8, so the bits are 1, 0 and then 13 in four bits: 101101.
void WriteSymbol(BitWriter& w, int symbol) {
    int j = 0;
    while (j < 7 && symbol >= GroupBase(j + 1)) ++j;
    for (int i = 0; i < j; ++i) w.Bit(1);
    w.Bit(0);
    const int v = symbol - GroupBase(j);
    for (int i = kWidths[j] - 1; i >= 0; --i) w.Bit((v >> i) & 1);
}

double GetDouble(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

bool DefaultFreeSpace(const std::string& folder, uint64_t* free_bytes) {
    vfs::SpaceInfo info;
    std::error_code ec;
    if (!vfs::GetSpace(folder, &info, ec)) return false;
    *free_bytes = info.free;
    return true;
}

std::string IndexName(const std::string& folder, int group, const char* part) {
    char name[32];
    std::snprintf(name, sizeof name, "/Idxs%02d%s.dat", group, part);
    return folder + name;
}

}  // namespace

bool DecodeOldKey(std::string_view coded, std::string* out) {
    out->clear();
    const size_t limit = coded.size() * 2;
    BitReader r(coded);
    for (;;) {
        int j = 0, bit = 0;
        for (;;) {
            if (!r.Bit(&bit)) return false;
            if (bit == 0) break;
            if (++j > 7) return false;  // no ninth group
        }
        int v = 0;
        for (int i = 0; i < kWidths[j]; ++i) {
            if (!r.Bit(&bit)) return false;
            v = (v << 1) | bit;
        }
        const int symbol = GroupBase(j) + v;
        if (symbol == kEndSymbol) return true;
        // Group 5 reaches past 256, and groups 6 and 7 lie wholly beyond it, so such codes name no
        // table entry.
        if (symbol > kEndSymbol || out->size() >= limit) return false;
        out->push_back(static_cast<char>(Table().byte_of[symbol]));
    }
}

std::string EncodeOldKey(std::string_view text) {
    BitWriter w;
    for (char c : text) WriteSymbol(w, Table().symbol_of[static_cast<uint8_t>(c)]);
    WriteSymbol(w, kEndSymbol);
    return w.Take();
}

CConvertCacheData::CConvertCacheData(std::string map_host)
    : map_url_("http://" + map_host + "/cgi-bin/velora/GetDisp.cgi"),
      land_name_url_("http://" + map_host + "/cgi-bin/velora/GetLandName.cgi"),
      free_space_(DefaultFreeSpace) {}

void CConvertCacheData::SetFreeSpaceFunction(FreeSpaceFunction f) {
    free_space_ = f;
    old_.SetFreeSpaceFunction(f);
    new_.SetFreeSpaceFunction(std::move(f));
}

// Both caches are closed whatever the outcome, which releases the file locks and makes the files
// read-only again.
int CConvertCacheData::ConvertCacheData(const std::string& folder) {
    int r = Run(folder);
    old_.CloseAll();
    new_.CloseAll();
    return r;
}

int CConvertCacheData::Run(const std::string& folder) {
    converted_ = 0;
    converted_entries_ = 0;
    int old_groups = 0;
    new_present_ = false;
    for (int n = 0; n < kGroupCount; ++n) {
        if (vfs::Exists(IndexName(folder, n, "000"))) ++old_groups;
        // When current-layout files were there before the run, StoreEntry has to compare dates
        // with entries already present; otherwise that lookup is skipped.
        if (vfs::Exists(IndexName(folder, n, "a00"))) new_present_ = true;
    }
    if (old_groups == 0) return kConvertNoOldLayout;
    if (new_.SetFolder(folder) != kCacheOk || old_.SetFolder(folder) != kCacheOk)
        return kConvertFailed;
    // The old block data is the conversion's 100 %.
    uint64_t total = 0;
    if (!old_.TotalSize(&total)) return kConvertFailed;
    old_index_size_ = static_cast<uint64_t>(old_groups) * kIndexFileSize;
    old_block_size_ = total > old_index_size_ ? total - old_index_size_ : 0;

    for (int n = 0; n < kGroupCount; ++n) {
        if (!old_.HasGroup(n)) continue;
        const int r = old_.EnumRawData(n, kOldKeyMinLength, kOldKeyMaxLength, this);
        if (r == kCacheEnumCancelled) return kConvertCancelled;
        if (r != kCacheOk) return kConvertFailed;
        // The group's entries must be on the disk before its old files go.
        if (!new_.FlushAll()) return kConvertFailed;
        // A group whose index is damaged also arrives here, since EnumRawData passes over it with
        // kCacheOk, so its files are deleted too.
        if (!old_.DeleteGroupFiles(n)) return kConvertFailed;
    }
    if (old_.DeleteAll() != kCacheOk) return kConvertFailed;
    return kConvertDone;
}

bool CConvertCacheData::Progress() {
    int32_t per_mille = 0;
    if (old_block_size_ > 0) {
        // Rounds to the nearest per mille and holds the result at 1000: 4096 of 16384 bytes gives
        // (4096000 + 8192) / 16384 = 250.
        uint64_t p = (converted_ * 1000 + old_block_size_ / 2) / old_block_size_;
        per_mille = static_cast<int32_t>(p > 1000 ? 1000 : p);
    }
    return !sink_ || sink_->ProgressConvCacheData(per_mille);
}

// Called by EnumRawData for one old entry. Foreign keys and data that fails its check are skipped
// with kCacheOk so that the walk goes on; a failed write ends it.
int CConvertCacheData::StoreEntry(std::string_view key, const std::vector<uint8_t>& data,
                                  const uint8_t* header) {
    std::string decoded;
    if (!DecodeOldKey(key, &decoded)) return kCacheOk;  // not ours: skipped
    bool valid = false;
    if (decoded.compare(0, map_url_.size(), map_url_) == 0)
        valid = CMapDtCheck().Check(data.data(), data.size());
    else if (decoded.compare(0, land_name_url_.size(), land_name_url_) == 0)
        valid = CLandNameDtCheck().Check(data.data(), data.size());
    if (!valid || data.size() > UINT32_MAX) return kCacheOk;
    CacheEntryDates dates{GetDouble(header + 16), GetDouble(header + 24)};
    const int r = new_.StoreEntry(decoded, data.data(), static_cast<uint32_t>(data.size()), dates,
                                  new_present_);
    if (r != kCacheOk) return kCacheWriteError;
    // Sizes are rounded up to whole blocks because the total they are measured against is a size
    // of block files.
    converted_ += (data.size() + kBlockSize - 1) / kBlockSize * kBlockSize;
    ++converted_entries_;
    return kCacheOk;
}

}  // namespace vlnmap

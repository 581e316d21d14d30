// The conversion of a map data folder of the previous cache layout ("Idxs" NN KKK ".dat" beside
// "CacheProp.dat") into the current one. Map-data and place-name entries whose data passes its
// structure check are copied over under their decoded keys; the old files of a group are
// deleted only once its entries are written through to the disk, and the last of the old
// layout ("CacheProp.dat") only when every group is done. A cancelled or failed conversion
// leaves the unconverted groups in place, so the next run takes them up again (entries already
// present are then kept unless the old copy is newer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNMap/cache/MapCache.h"

namespace vlnmap {

// ConvertCacheData's answers.
inline constexpr int kConvertDone = 0;
inline constexpr int kConvertCancelled = 1;
inline constexpr int kConvertFailed = -1;
inline constexpr int kConvertNoOldLayout = -4;

// Key lengths (coded) of the entries that are converted.
inline constexpr uint32_t kOldKeyMinLength = 60;
inline constexpr uint32_t kOldKeyMaxLength = 90;

// The conversion's progress sink (the request thread).
class CCCDThreadCallBack {
public:
    virtual ~CCCDThreadCallBack() = default;
    // Progress in per mille of the old block data; false cancels the conversion.
    virtual bool ProgressConvCacheData(int32_t per_mille) = 0;
};

// Decodes a key of the previous layout: a bit string read from the most significant bit of
// each byte; a symbol is a run of j one bits, a zero bit and w_j bits (w = 3 .. 10) naming an
// entry of the symbol table; entry 256 ends the key. False for a code that names no entry,
// runs out before its end or decodes to more than twice its length.
bool DecodeOldKey(std::string_view coded, std::string* out);
// The inverse, for tests and tools that build caches of the previous layout.
std::string EncodeOldKey(std::string_view text);

class CConvertCacheData : public CEnumRawDataCallBack {
public:
    // map_host: the default map host, whose old map-data and place-name URLs are converted.
    explicit CConvertCacheData(std::string map_host);

    void SetCallBack(CCCDThreadCallBack* sink) { sink_ = sink; }
    void SetFreeSpaceFunction(FreeSpaceFunction f);

    // kConvertDone, kConvertCancelled, kConvertFailed, or kConvertNoOldLayout when the folder
    // has no old index files.
    int ConvertCacheData(const std::string& folder);

    // CEnumRawDataCallBack
    bool Progress() override;
    int StoreEntry(std::string_view key, const std::vector<uint8_t>& data,
                   const uint8_t* header) override;

    // What the last conversion did.
    uint64_t converted_bytes() const { return converted_; }
    uint32_t converted_entries() const { return converted_entries_; }

private:
    int Run(const std::string& folder);

    std::string map_url_;
    std::string land_name_url_;
    CCache old_;
    CCacheNew new_;
    uint64_t old_index_size_ = 0;
    uint64_t old_block_size_ = 0;
    uint64_t converted_ = 0;
    uint32_t converted_entries_ = 0;
    bool new_present_ = false;
    CCCDThreadCallBack* sink_ = nullptr;
    FreeSpaceFunction free_space_;
};

}  // namespace vlnmap

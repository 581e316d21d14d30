// The map disk cache: everything fetched from the map server, stored in fixed-size index files
// ("Idxs") and block files ("Raws") of 11 file groups, addressed by the request URL.
//
// Index file (always kIndexFileSize bytes, mapped while its subfile is open): a 0xFFFE mark,
// 1001 slot heads and 64533 eight-byte block records. Block file: block k at (k + 1) * 2048,
// bytes 0..2047 a zero block. An entry is a chain of blocks in one subfile; the entries of one
// slot form a chain that may continue in the next subfile of the group (0xFFFF).
//
// The files are outside input: every block number, link, length and header read from them is
// checked; a damaged entry is dropped and answers as missing, a damaged index file is refused.
// Only the request thread uses a cache object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/file.h"

namespace vlnmap {

// Cache statuses.
inline constexpr int kCacheOk = 0;
inline constexpr int kCacheBeforeOverflow = 1;
inline constexpr int kCacheLastChance = 2;
inline constexpr int kCacheStoringOff = 4;
inline constexpr int kCacheNoRoom = -2;
inline constexpr int kCacheFileError = -3;
inline constexpr int kCacheNoSpace = -4;
inline constexpr int kCacheNotFound = -5;
inline constexpr int kCacheNotOpen = -6;
inline constexpr int kCacheWriteError = -9;
inline constexpr int kCacheSizeError = -10;

inline constexpr int kGroupCount = 11;
inline constexpr int kMaxSubfiles = 100;
inline constexpr int kSlotCount = 1001;
inline constexpr uint32_t kBlockCount = 64533;
inline constexpr uint32_t kBlockSize = 2048;
inline constexpr uint32_t kHeaderSize = 48;
inline constexpr uint32_t kRecordsOffset = 2004;
inline constexpr uint32_t kIndexFileSize = kRecordsOffset + kBlockCount * 8;  // 518268
inline constexpr uint16_t kMark = 0xFFFE;
inline constexpr uint16_t kEnd = 0xFFFE;
inline constexpr uint16_t kNextSubfile = 0xFFFF;

// Where a key lives: its group, its slot and the check value kept in its first block record.
struct CacheKeyAddress {
    uint32_t group = 0;
    uint32_t slot = 0;
    uint32_t check = 0;
};
CacheKeyAddress ComputeKeyAddress(std::string_view key);

// Blocks an entry needs: (48 + key length + data length + 2047) / 2048.
uint64_t BlocksForEntry(uint64_t key_length, uint64_t data_length);

// The two dates at the front of an entry's header (VARIANT dates).
struct CacheEntryDates {
    double stored_time = 0;
    double map_data_date = 0;
};

// Free bytes of the volume holding a folder; false when the query fails.
using FreeSpaceFunction = std::function<bool(const std::string& folder, uint64_t* free_bytes)>;
// Seconds since 1970-01-01 UTC.
using ClockFunction = std::function<int64_t()>;

// What a walk over a cache's entries (EnumRawData) reports.
class CEnumRawDataCallBack {
public:
    virtual ~CEnumRawDataCallBack() = default;
    // Before every slot of the group; false cancels the walk.
    virtual bool Progress() = 0;
    // One entry: its key as stored, its data and the first 32 bytes of its header (the two
    // dates at 16 and 24). kCacheOk goes on; any other status ends the walk with it.
    virtual int StoreEntry(std::string_view key, const std::vector<uint8_t>& data,
                           const uint8_t* header) = 0;
};
// EnumRawData's answer when the sink cancelled.
inline constexpr int kCacheEnumCancelled = 3;

// The request thread's sink for the reduction: asked whether to go on at every step.
class CCacheCallBack {
public:
    virtual ~CCacheCallBack() = default;
    virtual bool ContinueReduce() { return true; }
};

// One file group: its subfiles, opened on demand.
class CFileCtrl {
public:
    CFileCtrl() = default;
    ~CFileCtrl();
    CFileCtrl(const CFileCtrl&) = delete;
    CFileCtrl& operator=(const CFileCtrl&) = delete;

    void Init(const std::string& folder, uint16_t group, const std::string& subfile_format,
              const std::string& subfile_pattern);
    // Opens subfile k (creating its files when missing and create is true). False on failure.
    bool Open(int k, bool create);
    void Close(int k);
    void CloseAll();
    bool IsOpen(int k) const;

    std::string IndexPath(int k) const;
    std::string BlockPath(int k) const;
    // True when name is one of this group's index (or block) file names.
    bool MatchesIndexName(const std::string& name) const;
    bool MatchesBlockName(const std::string& name) const;

    // Access to an open subfile.
    uint16_t Head(int k, uint32_t slot) const;
    void SetHead(int k, uint32_t slot, uint16_t value);
    uint16_t NextEntry(int k, uint32_t block) const;
    uint16_t NextBlock(int k, uint32_t block) const;
    uint32_t Check(int k, uint32_t block) const;
    void SetRecord(int k, uint32_t block, uint16_t next_entry, uint16_t next_block, uint32_t check);
    void SetNextEntry(int k, uint32_t block, uint16_t next_entry);
    bool IsFree(int k, uint32_t block) const;
    bool ReadBlock(int k, uint32_t block, uint8_t* out) const;  // kBlockSize bytes
    bool WriteBlock(int k, uint32_t block, const uint8_t* data);
    void SetNextBlock(int k, uint32_t block, uint16_t next_block);
    // Sets the block file of an open subfile to blocks + 1 blocks.
    bool TruncateBlocks(int k, uint32_t blocks);
    // Closes subfile k and deletes both its files.
    bool Remove(int k);
    // Writes every open subfile through to the disk; false on failure.
    bool Flush();

    int current = 0;

private:
    struct Subfile {
        vfs::File index;
        vfs::File blocks;
        vfs::MappedView view;  // the whole index file
    };
    std::string Name(const char* prefix, int k) const;
    bool MatchesName(const char* prefix, const std::string& name) const;

    std::string folder_;
    uint16_t group_ = 0;
    std::string subfile_format_;
    std::string subfile_pattern_;
    std::vector<Subfile> table_;
};

class CCache {
public:
    CCache();
    virtual ~CCache();
    CCache(const CCache&) = delete;
    CCache& operator=(const CCache&) = delete;

    // The previous layout ("Idxs" NN KKK ".dat", KKK = 000..099, beside "CacheProp.dat").
    int SetFolder(const std::string& folder);

    virtual int UsedSizeMB(uint32_t* out);
    virtual bool TotalSize(uint64_t* out);
    virtual int DeleteAll();

    void CloseAll();
    // Writes the open subfiles' index and block files through to the disk; false on failure.
    bool FlushAll();
    // Walks every entry of group n once (slot by slot, each slot's chain across the subfiles)
    // and hands those whose key length lies in [min_key, max_key] and whose data reads whole
    // to the sink; damaged entries and links are passed over. kCacheOk, kCacheEnumCancelled,
    // kCacheFileError when a subfile cannot be opened, or the sink's failing status.
    int EnumRawData(int n, uint32_t min_key, uint32_t max_key, CEnumRawDataCallBack* sink);
    // Closes group n and deletes its index and block files; false when a deletion failed.
    bool DeleteGroupFiles(int n);
    // True when subfile 0 of group n has an index file.
    bool HasGroup(int n) const;
    // Stores an entry taken from another cache: no space check; the header's two dates are
    // the given ones. With replace_older, an entry of the key that exists already is replaced
    // when its map-data date is earlier than dates.map_data_date and kept (kCacheOk, nothing
    // stored) otherwise. Statuses as Store.
    int StoreEntry(std::string_view key, const uint8_t* data, uint32_t length,
                   const CacheEntryDates& dates, bool replace_older);
    // The map object's cache lock: locking closes every subfile and marks the cache closed.
    void SetLocked(bool locked);
    bool IsOpen() const { return open_; }
    void SetStoringEnabled(bool enabled) { storing_enabled_ = enabled; }

    int Lookup(std::string_view key, CacheEntryDates* out);
    int Read(std::string_view key, std::vector<uint8_t>* out);
    int Store(std::string_view key, const uint8_t* data, uint32_t length, double map_data_date);
    int Delete(std::string_view key);
    // Deletes the older half of the entries (by the day they were stored) and answers the
    // size in MiB afterwards; kCacheNotFound when there is nothing to reduce.
    // With compact, every group is compacted afterwards unless the sink refused.
    int Reduce(bool compact, uint32_t* size_mb);
    // nullptr restores the built-in sink, which always goes on.
    void SetCallBack(CCacheCallBack* sink) { sink_ = sink ? sink : &default_sink_; }

    // For tests and for the request thread's set-up.
    void SetFreeSpaceFunction(FreeSpaceFunction f) { free_space_ = std::move(f); }
    void SetClock(ClockFunction f) { clock_ = std::move(f); }
    uint64_t warning_level() const { return warning_level_; }

protected:
    bool FilesSize(uint64_t* out);
    int DeleteFiles();
    int OpenFolder(const std::string& folder, const std::string& subfile_format,
                   const std::string& subfile_pattern);

    CFileCtrl groups_[kGroupCount];
    std::string folder_;
    uint64_t total_size_ = 0;

private:
    struct Found {
        int subfile = 0;
        uint16_t block = 0;
        uint16_t previous = kEnd;
    };
    int FindEntry(std::string_view key, const CacheKeyAddress& a, Found* found,
                  std::vector<uint8_t>* first_block);
    // FindEntry for a key of Lookup, Read and Delete: not open, too long a key (not found) or
    // the answer of FindEntry, with the key's address.
    int FindKey(std::string_view key, CacheKeyAddress* a, Found* found,
                std::vector<uint8_t>* first_block);
    int SpaceCheck();
    // Writes a new entry (the part of Store after the space check).
    int WriteEntry(std::string_view key, const uint8_t* data, uint32_t length,
                   double stored_time, double map_data_date);
    void Unlink(CFileCtrl& g, uint32_t slot, const Found& f);
    // Unlinks an entry from its slot's chain and frees its blocks.
    void Drop(CFileCtrl& g, uint32_t slot, const Found& f);
    void ClearBlocks(CFileCtrl& g, int k, uint16_t first);
    void MarkContinuation(CFileCtrl& g, int k, uint32_t slot);
    void UnmarkContinuation(CFileCtrl& g, int k, uint32_t slot);
    bool ReadData(CFileCtrl& g, int k, uint16_t first, const std::vector<uint8_t>& first_block,
                  std::vector<uint8_t>* out);

    // Number of index files of group n in the folder; -1 when the listing fails.
    int SubfileCount(int n);
    // Compaction: false when the sink refused.
    bool CompactGroup(int n);
    // Renumbers the used blocks of subfile k to 0..u-1 and truncates it; u, or -1 when the
    // sink refused or the subfile cannot be opened.
    int Defragment(CFileCtrl& g, int k);
    // Moves the entries of subfile src into subfile k (u blocks used there so far).
    void MoveEntries(CFileCtrl& g, int src, int k, uint32_t* u);

    CCacheCallBack default_sink_;
    CCacheCallBack* sink_ = &default_sink_;
    int store_counter_ = 100;
    bool space_warning_ = false;
    uint64_t warning_level_ = 0;
    bool open_ = false;
    bool storing_enabled_ = true;
    FreeSpaceFunction free_space_;
    ClockFunction clock_;
};

// The current layout: "Idxs" NN "a" KK ".dat" and "Raws" NN "a" KK ".dat".
class CCacheNew : public CCache {
public:
    bool TotalSize(uint64_t* out) override;
    int DeleteAll() override;

    // Closes every subfile and opens the cache in folder; kCacheNoSpace (closed) when the
    // volume has 10 MiB or less free.
    int SetFolder(const std::string& folder);
};

// What a map data folder holds: the flags below, and for the previous layout the size of its
// index files and of its block data.
inline constexpr uint32_t kOldLayoutPresent = 1;
inline constexpr uint32_t kOldLayoutDamaged = 2;
inline constexpr uint32_t kNewLayoutPresent = 4;
inline constexpr uint32_t kNewLayoutDamaged = 8;
inline constexpr uint32_t kOldLayoutNoSpace = 0x10;
struct CacheDataCheck {
    uint32_t flags = 0;
    uint64_t old_index_size = 0;
    uint64_t old_block_size = 0;
};
// 0, -2 when the first bytes of an index file cannot be read, -3 when the old layout's size
// cannot be taken.
int CheckCacheData(const std::string& folder, const FreeSpaceFunction& free_space,
                   CacheDataCheck* out);

}  // namespace vlnmap

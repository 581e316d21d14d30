/*
 * Keeps keyed byte data in a folder of paired index and block files, and finds, deletes, thins out
 * and compacts the entries. The digits of a key give a group, a slot and a check value. A group's
 * numbered subfiles hold, per slot, a chain of entries, and an entry is itself a chain of blocks
 * within one subfile; kNextSubfile leads a slot's chain on into the next subfile. CCache and
 * CCacheNew share this machinery under different file names. SetFolder must succeed first;
 * subfiles are then opened on demand and stay locked until closed.
 */
#include "Programs/Applications/VLNMap/cache/MapCache.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/fs/fs.h"

namespace vlnmap {

namespace {

constexpr uint64_t kMiB = 1048576;
// Space check outcome: below 50 MiB and already reported, so the store is dropped quietly.
constexpr int kDropQuietly = 100;
// Room for key and data in an entry's first block. A key has to fit in here whole, which is why
// longer keys are refused on storing and reported as not found on lookup.
constexpr uint32_t kFirstBlockData = kBlockSize - kHeaderSize;  // before the key

// Integers are stored low byte first whatever the machine, and are put together bytewise so that
// their position needs no alignment.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Doubles are copied in the machine's own byte order, unlike the integers; memcpy makes the
// unaligned access legal.
double GetDouble(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}
void PutDouble(uint8_t* p, double d) { std::memcpy(p, &d, sizeof d); }

bool IsBlock(uint16_t v) { return v < kBlockCount; }

bool DefaultFreeSpace(const std::string& folder, uint64_t* free_bytes) {
    vfs::SpaceInfo info;
    std::error_code ec;
    if (!vfs::GetSpace(folder, &info, ec)) return false;
    *free_bytes = info.free;
    return true;
}

int64_t DefaultClock() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

// Reads the last 36 characters backwards and uses just their digits. If those are "12" and then
// "3", as in "x=12&y=3", the digits come as 3, 2, 1: the sum is 6, octal is 3 * 64 + 2 * 8 + 1 =
// 209 and hex is 3 * 256 + 2 * 16 + 1 = 801, which gives group 6, slot 209, check 801. Long digit
// runs wrap at 32 bits. Changing this makes stored entries unfindable.
CacheKeyAddress ComputeKeyAddress(std::string_view key) {
    uint32_t sum = 0, octal = 0, hex = 0;
    size_t n = key.size() < 36 ? key.size() : 36;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(key[key.size() - 1 - i]);
        if (c < '0' || c > '9') continue;
        uint32_t d = c - '0';
        sum += d;
        octal = octal * 8 + d;
        hex = hex * 16 + d;
    }
    return CacheKeyAddress{sum % 11, octal % 1001, hex % 999983};
}

// Rounds up: a total of exactly one block's size gives 1, one byte more gives 2. The header and
// the key count as well as the data.
uint64_t BlocksForEntry(uint64_t key_length, uint64_t data_length) {
    return (kHeaderSize + key_length + data_length + kBlockSize - 1) / kBlockSize;
}

// ---------------------------------------------------------------------------------------------
// CFileCtrl
// ---------------------------------------------------------------------------------------------

CFileCtrl::~CFileCtrl() { CloseAll(); }

void CFileCtrl::Init(const std::string& folder, uint16_t group, const std::string& subfile_format,
                     const std::string& subfile_pattern) {
    // Closing comes before the new names are set, because Close builds the paths of the files it
    // makes read-only from the present folder and format.
    CloseAll();
    table_.clear();
    folder_ = folder;
    group_ = group;
    subfile_format_ = subfile_format;
    subfile_pattern_ = subfile_pattern;
    current = 0;
}

// Group 3 and subfile 2 give "Idxs03002.dat" with the format "%03d" and "Idxs03a02.dat" with
// "a%02d".
std::string CFileCtrl::Name(const char* prefix, int k) const {
    char part[16];
    std::snprintf(part, sizeof part, subfile_format_.c_str(), k);
    char name[64];
    std::snprintf(name, sizeof name, "%s%02u%s.dat", prefix, static_cast<unsigned>(group_), part);
    return folder_ + "/" + name;
}

std::string CFileCtrl::IndexPath(int k) const { return Name("Idxs", k); }
std::string CFileCtrl::BlockPath(int k) const { return Name("Raws", k); }

// A question mark in the pattern stands for one decimal digit and the lengths must agree. As the
// patterns begin with "0" and "a", two caches over one folder do not count or delete each other's
// files.
bool CFileCtrl::MatchesName(const char* prefix, const std::string& name) const {
    char head[16];
    std::snprintf(head, sizeof head, "%s%02u", prefix, static_cast<unsigned>(group_));
    std::string expect = std::string(head) + subfile_pattern_ + ".dat";
    if (name.size() != expect.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (expect[i] == '?') {
            if (name[i] < '0' || name[i] > '9') return false;
        } else if (expect[i] != name[i]) {
            return false;
        }
    }
    return true;
}
bool CFileCtrl::MatchesIndexName(const std::string& name) const {
    return MatchesName("Idxs", name);
}
bool CFileCtrl::MatchesBlockName(const std::string& name) const {
    return MatchesName("Raws", name);
}

bool CFileCtrl::IsOpen(int k) const {
    return k >= 0 && k < static_cast<int>(table_.size()) && table_[k].view.IsMapped();
}

namespace {

// Opens (or creates) one file of a subfile without sharing: an exclusive lock held while open.
// The read-only attribute of an existing file is cleared only once the lock is held.
bool OpenLocked(const std::string& path, bool create, vfs::File* file, bool* created) {
    *created = false;
    std::error_code ec;
    if (vfs::Exists(path)) {
        // Test the lock first, so that a file in use elsewhere keeps its attribute.
        vfs::File probe;
        // A reading descriptor is enough for the test, so it also works while the file is still
        // read-only.
        if (!probe.Open(path, vfs::File::Mode::kRead, ec) || !probe.TryLockExclusive())
            return false;
        bool cleared = vfs::SetReadOnly(path, false, ec);
        if (cleared) file->Open(path, vfs::File::Mode::kReadWrite, ec);
        probe.Close();  // the lock moves to the writable descriptor
        // Someone else may take the lock between the closing of the probe and this call, so it has
        // to be won again on the writable descriptor.
        if (file->IsOpen() && !file->TryLockExclusive()) {
            file->Close();
            return false;
        }
        // The attribute was cleared but the writable open failed, so the file is put back as it
        // was found.
        if (!file->IsOpen() && cleared) vfs::SetReadOnly(path, true, ec);
        return file->IsOpen();
    }
    if (!create || !file->Open(path, vfs::File::Mode::kCreateNew, ec)) return false;
    *created = true;
    // The new file is of no use without its lock; it is removed so that no empty index or block
    // file stays behind.
    if (!file->TryLockExclusive()) {
        file->Close();
        vfs::RemoveFile(path, ec);
        *created = false;
        return false;
    }
    return true;
}

}  // namespace

// Subfiles have to be opened in order: k may be at most one past those tried so far. An open
// subfile is answered at once, and with create false a missing file makes the call fail.
bool CFileCtrl::Open(int k, bool create) {
    if (k < 0 || k >= kMaxSubfiles || k > static_cast<int>(table_.size())) return false;
    if (k == static_cast<int>(table_.size())) table_.push_back(Subfile{});
    Subfile& s = table_[k];
    if (s.view.IsMapped()) return true;

    const std::string ipath = IndexPath(k), bpath = BlockPath(k);
    bool icreated = false, bcreated = false, iopened = false, bopened = false;
    // Undoes a partial open. The handles are released first; then files created by this call are
    // removed, while files that existed before are kept and made read-only again.
    auto fail = [&]() {
        s = Subfile{};
        std::error_code ec;
        if (icreated)
            vfs::RemoveFile(ipath, ec);
        else if (iopened)
            vfs::SetReadOnly(ipath, true, ec);
        if (bcreated)
            vfs::RemoveFile(bpath, ec);
        else if (bopened)
            vfs::SetReadOnly(bpath, true, ec);
        return false;
    };
    if (!OpenLocked(ipath, create, &s.index, &icreated)) return fail();
    iopened = true;
    if (!OpenLocked(bpath, create || icreated, &s.blocks, &bcreated)) return fail();
    bopened = true;

    uint64_t size = 0;
    if (icreated) {
        // Growing the file is relied on to leave the block records zero, which is what IsFree
        // takes for a free block. Just the mark and the slot heads need writing.
        if (!s.index.Truncate(kIndexFileSize)) return fail();
    } else if (!s.index.Size(&size) || size != kIndexFileSize) {
        return fail();  // damaged: an index file has exactly one size
    }
    if (!s.view.Map(s.index, kIndexFileSize)) return fail();
    uint8_t* view = s.view.data();
    if (icreated) {
        for (int i = 0; i < 1 + kSlotCount; ++i) Put16(view + 2 * i, kMark);
    } else if (Get16(view) != kMark) {
        return fail();
    }
    // The first block of a block file is reserved and written as zeros, so block b of the index
    // lies at (b + 1) * kBlockSize.
    if (bcreated || (s.blocks.Size(&size) && size < kBlockSize)) {
        uint8_t zero[kBlockSize] = {};
        if (!s.blocks.WriteAt(0, zero, kBlockSize)) return fail();
    }
    return true;
}

// The mapping and both files are released before the attribute is set. The table entry stays, so
// the same subfile can be opened again later.
void CFileCtrl::Close(int k) {
    if (k < 0 || k >= static_cast<int>(table_.size())) return;
    Subfile& s = table_[k];
    bool was_open = s.view.IsMapped();
    s = Subfile{};
    if (was_open) {
        std::error_code ec;
        vfs::SetReadOnly(IndexPath(k), true, ec);
        vfs::SetReadOnly(BlockPath(k), true, ec);
    }
}

void CFileCtrl::CloseAll() {
    for (int k = 0; k < static_cast<int>(table_.size()); ++k) Close(k);
}

// The index starts with the 2-byte mark and a 2-byte head for each slot. From kRecordsOffset on
// follow 8-byte block records: next entry at 0, next block at 2, check at 4. These accessors need
// an open subfile and test no ranges.
uint16_t CFileCtrl::Head(int k, uint32_t slot) const {
    return Get16(table_[k].view.data() + 2 + 2 * slot);
}
void CFileCtrl::SetHead(int k, uint32_t slot, uint16_t value) {
    Put16(table_[k].view.data() + 2 + 2 * slot, value);
}
uint16_t CFileCtrl::NextEntry(int k, uint32_t block) const {
    return Get16(table_[k].view.data() + kRecordsOffset + 8 * block);
}
uint16_t CFileCtrl::NextBlock(int k, uint32_t block) const {
    return Get16(table_[k].view.data() + kRecordsOffset + 8 * block + 2);
}
uint32_t CFileCtrl::Check(int k, uint32_t block) const {
    return Get32(table_[k].view.data() + kRecordsOffset + 8 * block + 4);
}
void CFileCtrl::SetRecord(int k, uint32_t block, uint16_t next_entry, uint16_t next_block,
                          uint32_t check) {
    uint8_t* r = table_[k].view.data() + kRecordsOffset + 8 * block;
    Put16(r, next_entry);
    Put16(r + 2, next_block);
    Put32(r + 4, check);
}
void CFileCtrl::SetNextEntry(int k, uint32_t block, uint16_t next_entry) {
    Put16(table_[k].view.data() + kRecordsOffset + 8 * block, next_entry);
}
// A block is free when both its links are 0; the check value does not count. A block in use
// therefore needs at least one link that is not 0.
bool CFileCtrl::IsFree(int k, uint32_t block) const {
    return Get32(table_[k].view.data() + kRecordsOffset + 8 * block) == 0;
}
bool CFileCtrl::ReadBlock(int k, uint32_t block, uint8_t* out) const {
    return table_[k].blocks.ReadAt(uint64_t{block + 1} * kBlockSize, out, kBlockSize);
}
bool CFileCtrl::WriteBlock(int k, uint32_t block, const uint8_t* data) {
    return table_[k].blocks.WriteAt(uint64_t{block + 1} * kBlockSize, data, kBlockSize);
}

void CFileCtrl::SetNextBlock(int k, uint32_t block, uint16_t next_block) {
    Put16(table_[k].view.data() + kRecordsOffset + 8 * block + 2, next_block);
}
bool CFileCtrl::TruncateBlocks(int k, uint32_t blocks) {
    return table_[k].blocks.Truncate(uint64_t{blocks + 1} * kBlockSize);
}
// Removal of the second file is tried even when the first one fails, and the answer is false if
// either remains.
bool CFileCtrl::Remove(int k) {
    Close(k);
    std::error_code ec;
    bool ok = true;
    for (const std::string& path : {IndexPath(k), BlockPath(k)}) {
        vfs::SetReadOnly(path, false, ec);
        if (!vfs::RemoveFile(path, ec)) ok = false;
    }
    return ok;
}

// Syncs the mapped index as well as both files, as index changes are made through the mapping.
// Subfiles that are not open are skipped.
bool CFileCtrl::Flush() {
    bool ok = true;
    for (Subfile& s : table_) {
        if (!s.view.IsMapped()) continue;
        if (!s.view.Sync()) ok = false;
        if (!s.index.Sync() || !s.blocks.Sync()) ok = false;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// CCache
// ---------------------------------------------------------------------------------------------

CCache::CCache() : free_space_(DefaultFreeSpace), clock_(DefaultClock) {}

CCache::~CCache() { CloseAll(); }

void CCache::CloseAll() {
    for (auto& g : groups_) g.CloseAll();
}

bool CCache::FlushAll() {
    bool ok = true;
    // Flush stands on the left of the && so that the remaining groups are still flushed after one
    // has failed.
    for (auto& g : groups_) ok = g.Flush() && ok;
    return ok;
}

// Locking closes the files, which releases their locks for others. Unlocking opens nothing by
// itself; the files are opened again by the next operation that needs them.
void CCache::SetLocked(bool locked) {
    if (locked) {
        CloseAll();
        open_ = false;
    } else if (!folder_.empty()) {
        open_ = true;
    }
}

int CCache::OpenFolder(const std::string& folder, const std::string& subfile_format,
                       const std::string& subfile_pattern) {
    CloseAll();
    open_ = false;
    folder_ = folder;
    uint64_t free_bytes = 0;
    // A failed query counts as no free space, so the folder is refused rather than used blindly.
    if (!free_space_(folder, &free_bytes)) free_bytes = 0;
    if (free_bytes <= 10 * kMiB) return kCacheNoSpace;
    for (int n = 0; n < kGroupCount; ++n)
        groups_[n].Init(folder, static_cast<uint16_t>(n), subfile_format, subfile_pattern);
    open_ = true;
    warning_level_ = 0;
    // Starting at 100 makes the very first Store check the free space.
    store_counter_ = 100;
    return kCacheOk;
}

bool CCache::TotalSize(uint64_t* out) {
    if (!FilesSize(out)) return false;
    *out += 32;  // "CacheProp.dat"
    total_size_ = *out;
    return true;
}
bool CCacheNew::TotalSize(uint64_t* out) { return FilesSize(out); }

// Adds up what the folder listing shows, including subfiles that are not open. Index files count
// at their one fixed size and block files at their listed size.
bool CCache::FilesSize(uint64_t* out) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(folder_, &entries, ec)) return false;
    uint64_t total = 0;
    for (const auto& e : entries) {
        if (e.info.type != vfs::EntryType::kFile) continue;
        for (const auto& g : groups_) {
            if (g.MatchesIndexName(e.name))
                total += kIndexFileSize;
            else if (g.MatchesBlockName(e.name))
                total += e.info.size;
        }
    }
    total_size_ = total;
    *out = total;
    return true;
}

int CCache::UsedSizeMB(uint32_t* out) {
    *out = 0;
    if (!open_) return kCacheOk;
    uint64_t size = 0;
    if (!TotalSize(&size)) return kCacheSizeError;
    *out = static_cast<uint32_t>((size + 524288) / kMiB);
    return kCacheOk;
}

int CCache::DeleteAll() {
    if (!open_) return kCacheNotOpen;
    std::string prop = folder_ + "/CacheProp.dat";
    std::error_code ec;
    if (vfs::Exists(prop)) {
        vfs::SetReadOnly(prop, false, ec);
        if (!vfs::RemoveFile(prop, ec)) return kCacheFileError;
    }
    return DeleteFiles();
}
int CCacheNew::DeleteAll() {
    if (!IsOpen()) return kCacheNotOpen;
    return DeleteFiles();
}

// Goes by the folder listing, so subfiles this object has not opened are deleted too. A file that
// cannot be removed does not stop the rest; it just changes the answer. The cache stays open, and
// a later store creates new files.
int CCache::DeleteFiles() {
    CloseAll();
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(folder_, &entries, ec)) return kCacheFileError;
    int result = kCacheOk;
    for (const auto& e : entries) {
        bool ours = false;
        for (const auto& g : groups_)
            ours = ours || g.MatchesIndexName(e.name) || g.MatchesBlockName(e.name);
        if (!ours || e.info.type != vfs::EntryType::kFile) continue;
        std::string path = folder_ + "/" + e.name;
        vfs::SetReadOnly(path, false, ec);
        if (!vfs::RemoveFile(path, ec)) result = kCacheFileError;
    }
    for (int n = 0; n < kGroupCount; ++n) groups_[n].current = 0;
    total_size_ = 0;
    return result;
}

// Finds the key's entry. On success found names its subfile, first block and predecessor, and
// first_block holds the entry's first block, whose header has been checked against the key.
int CCache::FindEntry(std::string_view key, const CacheKeyAddress& a, Found* found,
                      std::vector<uint8_t>* first_block) {
    CFileCtrl& g = groups_[a.group];
    if (!g.Open(0, false)) return kCacheNotFound;  // looking up creates nothing
    g.current = 0;
    first_block->assign(kBlockSize, 0);
    int k = 0;
    uint16_t e = g.Head(k, a.slot);
    uint16_t prev = kEnd;
    uint32_t steps = 0;
    for (;;) {
        // The chain goes on at the same slot of the next subfile. Block numbers have no meaning
        // outside their subfile, so the predecessor and the step count start anew.
        while (e == kNextSubfile) {
            if (k + 1 >= kMaxSubfiles || !g.Open(k + 1, false)) return kCacheNotFound;
            ++k;
            g.current = k;
            e = g.Head(k, a.slot);
            prev = kEnd;
            steps = 0;
        }
        if (!IsBlock(e) || ++steps > kBlockCount) return kCacheNotFound;  // end or damage
        // The check value in the index spares reading blocks of other entries. Different keys can
        // share it, so the whole key in the block decides. An unreadable block is passed over like
        // a mismatch.
        if (g.Check(k, e) == a.check && g.ReadBlock(k, e, first_block->data())) {
            const uint8_t* h = first_block->data();
            if (Get16(h + 32) == key.size() &&
                std::memcmp(h + kHeaderSize, key.data(), key.size()) == 0) {
                found->subfile = k;
                found->block = e;
                found->previous = prev;
                return kCacheOk;
            }
        }
        prev = e;
        e = g.NextEntry(k, e);
    }
}

int CCache::FindKey(std::string_view key, CacheKeyAddress* a, Found* found,
                    std::vector<uint8_t>* first_block) {
    if (!open_) return kCacheNotOpen;
    // WriteEntry refuses such keys, and the comparison in FindEntry relies on the key lying wholly
    // within the first block.
    if (key.size() > kFirstBlockData) return kCacheNotFound;
    *a = ComputeKeyAddress(key);
    return FindEntry(key, *a, found, first_block);
}

// The dates come from the header that FindEntry has already read, so the data blocks stay
// untouched and their damage goes unnoticed here.
int CCache::Lookup(std::string_view key, CacheEntryDates* out) {
    CacheKeyAddress a;
    Found f;
    std::vector<uint8_t> first;
    if (int r = FindKey(key, &a, &f, &first); r != kCacheOk) return r;
    out->stored_time = GetDouble(first.data() + 16);
    out->map_data_date = GetDouble(first.data() + 24);
    return kCacheOk;
}

// Collects an entry's data from its first block, already in fb, and then from its continuation
// blocks. The key length in the header must not exceed kFirstBlockData, or in_first would wrap;
// callers make sure of that before they come here.
bool CCache::ReadData(CFileCtrl& g, int k, uint16_t first, const std::vector<uint8_t>& fb,
                      std::vector<uint8_t>* out) {
    const uint8_t* h = fb.data();
    uint32_t key_length = Get16(h + 32);
    uint32_t length = Get32(h + 36);
    if (Get16(h + 40) != kHeaderSize + key_length) return false;
    // Bounding the length by what one subfile can hold keeps a damaged header from causing a huge
    // reservation.
    if (BlocksForEntry(key_length, length) > kBlockCount) return false;
    out->clear();
    out->reserve(length);
    uint32_t in_first = kFirstBlockData - key_length;
    uint32_t take = length < in_first ? length : in_first;
    out->insert(out->end(), h + kHeaderSize + key_length, h + kHeaderSize + key_length + take);
    uint16_t b = first;
    std::vector<uint8_t> buf(kBlockSize);
    std::vector<bool> seen(kBlockCount, false);
    seen[first] = true;
    while (out->size() < length) {
        b = g.NextBlock(k, b);
        // A proper continuation block is within range, new to this walk, in use, and has the check
        // value 0 that WriteEntry gives it. Anything else means damage.
        if (!IsBlock(b) || seen[b] || g.IsFree(k, b) || g.Check(k, b) != 0) return false;
        seen[b] = true;
        if (!g.ReadBlock(k, b, buf.data())) return false;
        size_t rest = length - out->size();
        size_t n = rest < kBlockSize ? rest : kBlockSize;
        out->insert(out->end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
    }
    // The last block used must also end the block chain; a longer chain does not match the stored
    // length and counts as damage.
    return g.NextBlock(k, b) == kEnd;
}

int CCache::Read(std::string_view key, std::vector<uint8_t>* out) {
    CacheKeyAddress a;
    Found f;
    std::vector<uint8_t> first;
    if (int r = FindKey(key, &a, &f, &first); r != kCacheOk) return r;
    CFileCtrl& g = groups_[a.group];
    if (!ReadData(g, f.subfile, f.block, first, out)) {
        // A damaged entry is dropped, so that the loader fetches it again.
        out->clear();
        Drop(g, a.slot, f);
        return kCacheNotFound;
    }
    return kCacheOk;
}

// Unlinking has to come first, because it reads the next-entry link from the record that
// ClearBlocks sets to zero.
void CCache::Drop(CFileCtrl& g, uint32_t slot, const Found& f) {
    Unlink(g, slot, f);
    ClearBlocks(g, f.subfile, f.block);
}

void CCache::Unlink(CFileCtrl& g, uint32_t slot, const Found& f) {
    int k = f.subfile;
    uint16_t next = g.NextEntry(k, f.block);
    // A damaged link must not be handed on to the predecessor, so the chain is ended here. A mark
    // towards the next subfile is kept, as entries may follow there.
    if (!IsBlock(next) && next != kNextSubfile) next = kEnd;
    if (f.previous == kEnd)
        g.SetHead(k, slot, next);
    else
        g.SetNextEntry(k, f.previous, next);
    // With the slot now empty here and nothing marked beyond it, the marks in the lower subfiles
    // that led here are taken back.
    if (k > 0 && g.Head(k, slot) == kEnd) UnmarkContinuation(g, k, slot);
}

// Clears the records of an entry, following its next-block links while they stay sound.
void CCache::ClearBlocks(CFileCtrl& g, int k, uint16_t first) {
    std::vector<bool> seen(kBlockCount, false);
    uint16_t b = first;
    // The link is read before the record is cleared, since clearing loses the way to the next
    // block.
    uint16_t next = g.NextBlock(k, b);
    g.SetRecord(k, b, 0, 0, 0);
    seen[b] = true;
    for (uint32_t steps = 0; steps < kBlockCount && IsBlock(next); ++steps) {
        b = next;
        if (seen[b] || g.IsFree(k, b) || g.Check(k, b) != 0) break;  // not ours
        seen[b] = true;
        next = g.NextBlock(k, b);
        g.SetRecord(k, b, 0, 0, 0);
    }
}

// Walks a slot's chain inside subfile k to its last entry; kEnd when the slot is empty or the
// chain is damaged at its head. A damaged link inside the chain is cut there.
namespace {
uint16_t ChainTail(CFileCtrl& g, int k, uint32_t slot) {
    uint16_t e = g.Head(k, slot);
    if (!IsBlock(e)) return kEnd;
    for (uint32_t steps = 0; steps < kBlockCount; ++steps) {
        uint16_t n = g.NextEntry(k, e);
        if (n == kEnd || n == kNextSubfile) return e;
        if (!IsBlock(n)) {
            g.SetNextEntry(k, e, kEnd);
            return e;
        }
        e = n;
    }
    g.SetNextEntry(k, e, kEnd);  // a loop: cut it
    return e;
}
}  // namespace

// Makes an entry in subfile k reachable from subfile 0. Say it lies in subfile 2, the slot is
// empty in subfile 1, and subfile 0 has the chain 5, 9: the head in subfile 1 becomes
// kNextSubfile, then the next entry of block 9 does, and the walk stops. A subfile that has
// entries or a mark already is reached from below.
void CCache::MarkContinuation(CFileCtrl& g, int k, uint32_t slot) {
    for (int j = k - 1; j >= 0; --j) {
        if (!g.Open(j, true)) return;
        uint16_t head = g.Head(j, slot);
        if (head == kNextSubfile) return;
        if (!IsBlock(head)) {
            g.SetHead(j, slot, kNextSubfile);
            continue;
        }
        uint16_t tail = ChainTail(g, j, slot);
        if (g.NextEntry(j, tail) != kNextSubfile) g.SetNextEntry(j, tail, kNextSubfile);
        return;
    }
}

// The reverse of MarkContinuation, for a slot that has become empty in subfile k. Subfiles that
// merely pass the chain on are set back to kEnd; the first one with entries gets its tail ended,
// and the walk stops there.
void CCache::UnmarkContinuation(CFileCtrl& g, int k, uint32_t slot) {
    for (int j = k - 1; j >= 0; --j) {
        if (!g.Open(j, true)) return;
        uint16_t head = g.Head(j, slot);
        if (head == kNextSubfile) {
            g.SetHead(j, slot, kEnd);
            continue;
        }
        if (!IsBlock(head)) continue;
        uint16_t tail = ChainTail(g, j, slot);
        if (g.NextEntry(j, tail) == kNextSubfile) g.SetNextEntry(j, tail, kEnd);
        return;
    }
}

// Asks for the free space on the first store and then on every hundredth after it. Above 60 MiB
// nothing is reported, from 51 to 60 a warning is given now and then, from 50 up to 51 the answer
// is kCacheLastChance, and below 50 the entry is not stored.
int CCache::SpaceCheck() {
    bool check = store_counter_ >= 100;
    if (check) store_counter_ = 0;
    ++store_counter_;
    if (!check) return kCacheOk;
    uint64_t free_bytes = 0;
    if (!free_space_(folder_, &free_bytes)) free_bytes = 0;
    if (free_bytes > 60 * kMiB) {
        space_warning_ = false;
        return kCacheOk;
    }
    if (free_bytes < 50 * kMiB) {
        // While space is short the counter is put back to 100, so the next store checks again and
        // storing resumes soon after space is freed.
        store_counter_ = 100;
        if (space_warning_) return kDropQuietly;
        space_warning_ = true;
        return kCacheNoSpace;
    }
    space_warning_ = false;
    if (free_bytes < 51 * kMiB) return kCacheLastChance;
    // Warns again only after another MiB has gone: a warning at 58 MiB sets the level to 57, and
    // the next one comes below 57 MiB.
    if (warning_level_ == 0 || free_bytes < warning_level_) {
        warning_level_ = free_bytes - kMiB;
        return kCacheBeforeOverflow;
    }
    return kCacheOk;
}

int CCache::Store(std::string_view key, const uint8_t* data, uint32_t length,
                  double map_data_date) {
    if (!storing_enabled_) return kCacheStoringOff;
    if (!open_) return kCacheNotOpen;
    int answer = SpaceCheck();
    // The entry is not written, yet the answer is kCacheOk, because the shortage has been reported
    // already.
    if (answer == kDropQuietly) return kCacheOk;
    if (answer == kCacheNoSpace) return kCacheNoSpace;

    // Turns seconds into days with a fraction: a clock of 43200 gives 0.5 + 25569 = 25569.5.
    // Reduce relies on the unit being days.
    double now = static_cast<double>(clock_()) / 86400.0 + 25569.0;
    int r = WriteEntry(key, data, length, now, map_data_date);
    // A successful write still passes on a warning from the space check, so an answer other than
    // kCacheOk does not by itself mean that nothing was stored.
    return r == kCacheOk ? answer : r;
}

// Puts a new entry at the front of its slot's chain. It does not look for an entry with the same
// key; StoreEntry deletes an older one first when asked to replace.
int CCache::WriteEntry(std::string_view key, const uint8_t* data, uint32_t length,
                       double stored_time, double map_data_date) {
    CacheKeyAddress a = ComputeKeyAddress(key);
    CFileCtrl& g = groups_[a.group];
    if (!g.Open(0, true)) return kCacheFileError;
    g.current = 0;

    // The key must fit in the first block, beside the header.
    if (key.size() > kFirstBlockData) return kCacheNoRoom;
    uint64_t blocks = BlocksForEntry(key.size(), length);
    if (blocks > kBlockCount) return kCacheNoRoom;

    std::vector<uint16_t> chosen;
    int k = 0;
    // An entry lies wholly within one subfile, so the first subfile with enough free blocks is
    // taken, and a new one is created when none has room. The blocks need not be adjacent.
    for (;; ++k) {
        if (k >= kMaxSubfiles) return kCacheNoRoom;
        if (!g.Open(k, true)) return kCacheFileError;
        g.current = k;
        chosen.clear();
        for (uint32_t b = 0; b < kBlockCount && chosen.size() < blocks; ++b)
            if (g.IsFree(k, b)) chosen.push_back(static_cast<uint16_t>(b));
        if (chosen.size() == blocks) break;
    }

    // Write the blocks first; the index changes only once all of them are on disk.
    std::vector<uint8_t> buf(kBlockSize);
    size_t done = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
        std::fill(buf.begin(), buf.end(), 0);
        size_t at = 0;
        if (i == 0) {
            uint8_t* h = buf.data();
            // The header holds the stored time at 16, the map data date at 24, the key length at
            // 32, the data length at 36 and the offset of the data at 40. The key follows the
            // header, then the data.
            PutDouble(h + 16, stored_time);
            PutDouble(h + 24, map_data_date);
            Put16(h + 32, static_cast<uint16_t>(key.size()));
            Put32(h + 36, length);
            Put16(h + 40, static_cast<uint16_t>(kHeaderSize + key.size()));
            std::memcpy(h + kHeaderSize, key.data(), key.size());
            at = kHeaderSize + key.size();
        }
        size_t n = std::min<size_t>(kBlockSize - at, length - done);
        // The test keeps an entry of length 0 from copying from a data pointer that may be null.
        if (n) std::memcpy(buf.data() + at, data + done, n);
        done += n;
        // Leaving here changes nothing in the index, so the blocks written so far still count as
        // free.
        if (!g.WriteBlock(k, chosen[i], buf.data())) return kCacheWriteError;
    }

    uint16_t head = g.Head(k, a.slot);
    if (!IsBlock(head) && head != kNextSubfile) head = kEnd;  // damaged head: start afresh
    for (size_t i = 0; i < chosen.size(); ++i) {
        uint16_t next_block = i + 1 < chosen.size() ? chosen[i + 1] : kEnd;
        // Continuation blocks carry kEnd as next entry, so their record never reads as free.
        if (i == 0)
            g.SetRecord(k, chosen[i], head, next_block, a.check);
        else
            g.SetRecord(k, chosen[i], kEnd, next_block, 0);
    }
    // The head is set after the records are complete; until then no chain leads to the new entry.
    g.SetHead(k, a.slot, chosen[0]);
    if (k > 0) MarkContinuation(g, k, a.slot);
    return kCacheOk;
}

int CCache::Delete(std::string_view key) {
    CacheKeyAddress a;
    Found f;
    std::vector<uint8_t> first;
    if (int r = FindKey(key, &a, &f, &first); r != kCacheOk) return r;
    Drop(groups_[a.group], a.slot, f);
    return kCacheOk;
}

// Reduce takes the answer as the end of a range that starts at subfile 0, so it expects the
// numbers to have no gaps. A folder that cannot be listed gives -1.
int CCache::SubfileCount(int n) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(folder_, &entries, ec)) return -1;
    int count = 0;
    for (const auto& e : entries)
        if (e.info.type == vfs::EntryType::kFile && groups_[n].MatchesIndexName(e.name)) ++count;
    return count < kMaxSubfiles ? count : kMaxSubfiles;
}

// Repairs subfile k's chains, frees blocks that nothing reaches, and moves the used blocks to the
// front. Answers how many are in use, or -1 when a file fails or the sink calls a halt.
// MoveEntries depends on the result: from that number on, the blocks are free.
int CCache::Defragment(CFileCtrl& g, int k) {
    if (!g.Open(k, false)) return -1;
    // Who points at each used block: a slot head, an entry's next entry or a block's next block.
    enum Kind : uint8_t { kNone, kHead, kEntry, kBlock };
    struct Ref {
        Kind kind = kNone;
        uint32_t from = 0;
    };
    std::vector<Ref> ref(kBlockCount);
    bool marks = false;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        uint16_t e = g.Head(k, slot);
        if (e == kNextSubfile) marks = true;
        if (!IsBlock(e)) {
            if (e != kNextSubfile && e != kEnd) g.SetHead(k, slot, kEnd);
            continue;
        }
        // A block may have one referrer only. A second reference is cut, since moving the block
        // would correct just the recorded one.
        if (ref[e].kind != kNone) {
            g.SetHead(k, slot, kEnd);
            continue;
        }
        ref[e] = Ref{kHead, slot};
        for (;;) {
            uint16_t b = e;
            uint16_t nb = g.NextBlock(k, b);
            // Follows the entry's own blocks first, so that ref names the preceding block for each
            // of them before the walk turns to the next entry.
            while (IsBlock(nb) && ref[nb].kind == kNone && !g.IsFree(k, nb) &&
                   g.Check(k, nb) == 0) {
                ref[nb] = Ref{kBlock, b};
                b = nb;
                nb = g.NextBlock(k, b);
            }
            if (nb != kEnd) g.SetNextBlock(k, b, kEnd);  // cut a damaged link
            uint16_t ne = g.NextEntry(k, e);
            if (ne == kNextSubfile) marks = true;
            if (!IsBlock(ne) || ref[ne].kind != kNone) {
                if (ne != kNextSubfile && ne != kEnd) g.SetNextEntry(k, e, kEnd);
                break;
            }
            ref[ne] = Ref{kEntry, e};
            e = ne;
        }
    }
    uint32_t used = 0;
    for (uint32_t b = 0; b < kBlockCount; ++b) {
        if (ref[b].kind != kNone)
            ++used;
        else if (!g.IsFree(k, b))
            g.SetRecord(k, b, 0, 0, 0);  // unreachable: garbage
    }
    if (used == 0) {
        // A subfile without entries but with marks is still the way to the subfiles after it, so
        // its index stays and just its block file is cut down.
        if (marks) return g.TruncateBlocks(k, 0) ? 0 : -1;
        g.Remove(k);
        return 0;
    }
    if (!sink_->ContinueReduce()) return -1;
    std::vector<uint8_t> buf(kBlockSize);
    uint32_t lo = 0, hi = kBlockCount - 1;
    // Fills the lowest gap from the highest used block until they meet. With blocks 0, 3 and 7 in
    // use, 7 moves to 1 and 3 moves to 2, and the file is cut to 3 blocks.
    for (;;) {
        while (lo < kBlockCount && ref[lo].kind != kNone) ++lo;
        while (hi > 0 && ref[hi].kind == kNone) --hi;
        if (lo >= hi) break;
        // The data is copied before the record and the referrer change, so a failed copy leaves
        // the entry at its old block.
        if (!g.ReadBlock(k, hi, buf.data()) || !g.WriteBlock(k, lo, buf.data())) return -1;
        uint16_t ne = g.NextEntry(k, hi), nb = g.NextBlock(k, hi);
        uint32_t check = g.Check(k, hi);
        g.SetRecord(k, lo, ne, nb, check);
        g.SetRecord(k, hi, 0, 0, 0);
        const Ref r = ref[hi];
        if (r.kind == kHead)
            g.SetHead(k, r.from, static_cast<uint16_t>(lo));
        else if (r.kind == kEntry)
            g.SetNextEntry(k, r.from, static_cast<uint16_t>(lo));
        else
            g.SetNextBlock(k, r.from, static_cast<uint16_t>(lo));
        // Blocks that were recorded as pointed at by hi are now pointed at by lo. Without this,
        // moving them later would change the link of a block that has been freed.
        if (IsBlock(nb) && ref[nb].kind == kBlock && ref[nb].from == hi) ref[nb].from = lo;
        if (IsBlock(ne) && ref[ne].kind == kEntry && ref[ne].from == hi) ref[ne].from = lo;
        ref[lo] = r;
        ref[hi] = Ref{};
    }
    if (!g.TruncateBlocks(k, used)) return -1;
    return static_cast<int>(used);
}

// Moves whole entries from subfile src to the end of subfile k. Blocks from *u on must be free in
// k, and *u grows with each entry moved, so the caller can cut the file to it.
void CCache::MoveEntries(CFileCtrl& g, int src, int k, uint32_t* u) {
    std::vector<uint8_t> buf(kBlockSize);
    for (uint32_t slot = 0; slot < kSlotCount && *u < kBlockCount; ++slot) {
        uint16_t e = g.Head(src, slot);
        uint16_t prev = kEnd;
        for (uint32_t steps = 0; IsBlock(e) && steps < kBlockCount; ++steps) {
            // Read before the move, because Drop clears this record.
            uint16_t next = g.NextEntry(src, e);
            std::vector<uint16_t> blocks{e};
            uint16_t nb = g.NextBlock(src, e);
            while (IsBlock(nb) && !g.IsFree(src, nb) && g.Check(src, nb) == 0 &&
                   blocks.size() < kBlockCount) {
                blocks.push_back(nb);
                nb = g.NextBlock(src, nb);
            }
            // Just entries with a properly ended block chain and enough room are moved. The others
            // stay in src, and smaller ones after them may still fit.
            bool fits = nb == kEnd && *u + blocks.size() <= kBlockCount;
            bool copied = fits;
            for (size_t i = 0; copied && i < blocks.size(); ++i)
                copied = g.ReadBlock(src, blocks[i], buf.data()) &&
                         g.WriteBlock(k, *u + static_cast<uint32_t>(i), buf.data());
            if (!copied) {
                prev = e;  // left in place
                e = next;
                continue;
            }
            uint16_t head = g.Head(k, slot);
            if (!IsBlock(head) && head != kNextSubfile) head = kEnd;
            for (size_t i = 0; i < blocks.size(); ++i) {
                uint32_t at = *u + static_cast<uint32_t>(i);
                // The copy lies in adjacent blocks: three blocks with *u at 10 are linked 10, 11,
                // 12 and then kEnd, and *u becomes 13.
                uint16_t link = i + 1 < blocks.size() ? static_cast<uint16_t>(at + 1) : kEnd;
                if (i == 0)
                    g.SetRecord(k, at, head, link, g.Check(src, e));
                else
                    g.SetRecord(k, at, kEnd, link, 0);
            }
            // The new head has to be in place before the Drop below. If that empties the slot in
            // src, UnmarkContinuation walks down to this chain and ends its tail, which may carry
            // the mark copied from the old head.
            g.SetHead(k, slot, static_cast<uint16_t>(*u));
            *u += static_cast<uint32_t>(blocks.size());
            Drop(g, slot, Found{src, e, prev});
            if (*u >= kBlockCount) return;
            e = next;
        }
    }
}

// Goes upward through the subfiles, packs each one, and then fills its free end from the highest
// subfiles downward. Those emptied on the way are removed or cut down when their own turn comes.
bool CCache::CompactGroup(int n) {
    CFileCtrl& g = groups_[n];
    int count = 0;
    // The highest number found decides, so a gap in the numbering does not hide the subfiles after
    // it.
    for (int k = 0; k < kMaxSubfiles; ++k)
        if (vfs::Exists(g.IndexPath(k))) count = k + 1;
    for (int k = 0; k < count; ++k) {
        if (!vfs::Exists(g.IndexPath(k))) continue;
        int used = Defragment(g, k);
        if (used < 0) return false;
        uint32_t u = static_cast<uint32_t>(used);
        for (int src = count - 1; src > k && u < kBlockCount; --src) {
            if (!vfs::Exists(g.IndexPath(src)) || !g.Open(src, false)) continue;
            // Defragment removes a subfile that has neither entries nor marks, so it may have to
            // be created again to receive entries.
            if (!g.Open(k, true)) return false;
            MoveEntries(g, src, k, &u);
        }
        if (u > static_cast<uint32_t>(used) && !g.TruncateBlocks(k, u)) return false;
        if (!sink_->ContinueReduce()) return false;
    }
    return true;
}

// Removes about the older half of the entries by stored time and, with compact set, packs the
// groups afterwards. The first pass counts entries per day to find a threshold; the second deletes
// up to it. A sink has to be set beforehand, as it is asked throughout whether to go on.
int CCache::Reduce(bool compact, uint32_t* size_mb) {
    *size_mb = 0;
    if (!open_) return kCacheNotOpen;
    std::vector<uint8_t> block(kBlockSize);
    // The stored time of the entry at block e of subfile k; false when its block is unreadable.
    auto stored_time = [&](CFileCtrl& g, int k, uint16_t e, double* t) {
        if (!g.ReadBlock(k, e, block.data())) return false;
        *t = GetDouble(block.data() + 16);
        return std::isfinite(*t);
    };

    // A damaged chain may loop through several entries: each walk of a slot's chain stops at
    // an entry it has visited already (marked with the walk's number).
    std::vector<uint32_t> visited(kBlockCount, 0);
    uint32_t walk = 0;
    auto first_visit = [&](uint16_t e) {
        if (visited[e] == walk) return false;
        visited[e] = walk;
        return true;
    };

    bool go_on = sink_->ContinueReduce();
    bool found = false;
    double threshold = 0;
    if (go_on) {
        // Count the entries of each day they were stored on.
        std::map<int64_t, uint64_t> days;
        uint64_t entries = 0;
        for (int n = 0; n < kGroupCount && go_on; ++n) {
            CFileCtrl& g = groups_[n];
            int count = SubfileCount(n);
            if (count < 0) return kCacheNotFound;
            for (int k = 0; k < count && go_on; ++k) {
                if (!g.Open(k, false)) return kCacheNotFound;
                for (uint32_t slot = 0; slot < kSlotCount && go_on; ++slot) {
                    uint16_t e = g.Head(k, slot);
                    if (!IsBlock(e)) continue;
                    ++walk;
                    for (uint32_t steps = 0; IsBlock(e) && steps < kBlockCount - 1; ++steps) {
                        if (!first_visit(e)) break;
                        double t;
                        // The limits keep the conversion to a 64-bit day number defined when a
                        // damaged header gives an absurd time.
                        if (stored_time(g, k, e, &t) && t > -1e15 && t < 1e15) {
                            ++days[static_cast<int64_t>(std::floor(t))];
                            ++entries;
                        }
                        uint16_t next = g.NextEntry(k, e);
                        if (next == e) break;
                        e = next;
                    }
                    go_on = sink_->ContinueReduce();
                }
            }
        }
        if (go_on && entries == 0) return kCacheNotFound;
        if (go_on) {
            // Takes half of the entries and places the threshold within the day where that half is
            // reached. With 3, 4 and 3 entries on days 100, 101 and 102, left is 5, then 2 after
            // day 100, and day 101 gives 101 + 2 / 4 = 101.5.
            uint64_t left = entries * 50 / 100;
            for (const auto& [day, h] : days) {
                if (h >= left) {
                    threshold = static_cast<double>(day) +
                                static_cast<double>(left) / static_cast<double>(h);
                    found = true;
                    break;
                }
                left -= h;
            }
        }
    }
    // A halt during counting means that nothing has been deleted yet, and it skips the deletion
    // and the compacting as well.
    bool stop = !go_on;
    if (found) {
        // Delete every entry stored up to the threshold; a refusal keeps what is left.
        for (int n = 0; n < kGroupCount && !stop; ++n) {
            CFileCtrl& g = groups_[n];
            int count = SubfileCount(n);
            for (int k = 0; k < count && !stop; ++k) {
                if (!g.Open(k, false)) break;
                for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
                    uint16_t e = g.Head(k, slot);
                    uint16_t prev = kEnd;
                    ++walk;
                    for (uint32_t steps = 0; IsBlock(e) && steps < kBlockCount - 1; ++steps) {
                        if (!first_visit(e)) {
                            // The loop is cut where it closes.
                            if (prev != kEnd)
                                g.SetNextEntry(k, prev, kEnd);
                            else
                                g.SetHead(k, slot, kEnd);
                            break;
                        }
                        uint16_t next = g.NextEntry(k, e);
                        double t;
                        // An entry whose time cannot be read is kept. The predecessor moves on
                        // only past kept entries, since Drop links it to what follows a deleted
                        // one.
                        if (stored_time(g, k, e, &t) && t <= threshold) {
                            Drop(g, slot, Found{k, e, prev});
                        } else {
                            prev = e;
                        }
                        if (next == e) break;
                        e = next;
                    }
                }
                // The sink is asked between subfiles here, so a subfile once begun is finished.
                stop = !sink_->ContinueReduce();
            }
        }
    }
    for (int n = 0; compact && n < kGroupCount && !stop; ++n) stop = !CompactGroup(n);
    // A reduction that was halted also answers kCacheOk, with the size reached so far.
    return UsedSizeMB(size_mb) == kCacheOk ? kCacheOk : kCacheNoRoom;
}

// ---------------------------------------------------------------------------------------------
// Walking and moving entries between caches (the conversion of the previous layout)
// ---------------------------------------------------------------------------------------------

namespace {

int HasMark(const std::string& path);

// An index file that can never be opened as one: not of the one size, or without the mark.
bool IsDamagedIndex(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    if (!vfs::GetTargetInfo(path, &info, ec)) return false;  // missing, or left to the open
    if (info.type != vfs::EntryType::kFile || info.size != kIndexFileSize) return true;
    // A file that cannot be read at all is not called damaged; the following Open fails on it and
    // reports the error instead.
    return HasMark(path) == 0;
}

}  // namespace

bool CCache::HasGroup(int n) const {
    return n >= 0 && n < kGroupCount && vfs::Exists(groups_[n].IndexPath(0));
}

// Hands the readable entries of a group whose key length lies in the given range to the sink, slot
// by slot and across subfiles. The sink is asked before each slot whether to go on, and an answer
// from StoreEntry other than kCacheOk ends the walk and is passed back. Damaged entries are
// skipped but left in place.
int CCache::EnumRawData(int n, uint32_t min_key, uint32_t max_key, CEnumRawDataCallBack* sink) {
    if (!open_) return kCacheNotOpen;
    if (n < 0 || n >= kGroupCount) return kCacheFileError;
    CFileCtrl& g = groups_[n];
    // A damaged index file holds nothing that can be read: its group (or, further up, the
    // rest of a chain) is passed over instead of failing every later walk.
    if (IsDamagedIndex(g.IndexPath(0))) return kCacheOk;
    if (!g.Open(0, false)) return kCacheFileError;
    std::vector<uint8_t> first(kBlockSize);
    std::vector<uint8_t> data;
    std::unordered_set<uint32_t> seen;  // (subfile << 16 | block) of this slot's first blocks
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!sink->Progress()) return kCacheEnumCancelled;
        seen.clear();
        int k = 0;
        uint16_t e = g.Head(0, slot);
        for (;;) {
            if (e == kNextSubfile) {
                // A mark towards a subfile that is not there leads nowhere: the chain ends.
                if (k + 1 >= kMaxSubfiles || !vfs::Exists(g.IndexPath(k + 1)) ||
                    IsDamagedIndex(g.IndexPath(k + 1)))
                    break;
                if (!g.Open(k + 1, false)) return kCacheFileError;
                ++k;
                e = g.Head(k, slot);
                continue;
            }
            if (!IsBlock(e)) break;  // end of the chain, or a damaged link
            const uint32_t at = (static_cast<uint32_t>(k) << 16) | e;
            if (!seen.insert(at).second) break;  // a loop
            if (g.ReadBlock(k, e, first.data())) {
                const uint8_t* h = first.data();
                const uint32_t key_length = Get16(h + 32);
                // The last length test protects ReadData, which subtracts the key length from the
                // room in the first block.
                if (key_length >= min_key && key_length <= max_key &&
                    key_length <= kFirstBlockData && ReadData(g, k, e, first, &data)) {
                    std::string_view key(reinterpret_cast<const char*>(h + kHeaderSize),
                                         key_length);
                    // The key and the header point into the buffer of the first block, which the
                    // next entry overwrites, so the sink must copy what it wants to keep.
                    int r = sink->StoreEntry(key, data, h);
                    if (r != kCacheOk) return r;
                }
            }
            e = g.NextEntry(k, e);
        }
    }
    return kCacheOk;
}

bool CCache::DeleteGroupFiles(int n) {
    if (n < 0 || n >= kGroupCount) return false;
    CFileCtrl& g = groups_[n];
    // The group's files are closed first, so that none is deleted while it is still mapped and
    // locked here.
    g.CloseAll();
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!vfs::ListFolder(folder_, &entries, ec)) return false;
    bool ok = true;
    for (const auto& e : entries) {
        if (e.info.type != vfs::EntryType::kFile) continue;
        if (!g.MatchesIndexName(e.name) && !g.MatchesBlockName(e.name)) continue;
        std::string path = folder_ + "/" + e.name;
        vfs::SetReadOnly(path, false, ec);
        if (!vfs::RemoveFile(path, ec)) ok = false;
    }
    g.current = 0;
    return ok;
}

// Stores an entry with the dates it came with instead of the present time. Unlike Store it does
// without the space check and the storing switch. With replace_older false the key is not looked
// up, which suits a cache known to be empty at the start.
int CCache::StoreEntry(std::string_view key, const uint8_t* data, uint32_t length,
                       const CacheEntryDates& dates, bool replace_older) {
    if (!open_) return kCacheNotOpen;
    if (replace_older) {
        CacheEntryDates present;
        int r = Lookup(key, &present);
        if (r == kCacheOk) {
            // Equal dates keep the present entry, as does a date that is not a number, because the
            // comparison is then false.
            if (!(present.map_data_date < dates.map_data_date)) return kCacheOk;
            r = Delete(key);
            if (r != kCacheOk) return kCacheFileError;
        }
    }
    return WriteEntry(key, data, length, dates.stored_time, dates.map_data_date);
}

// ---------------------------------------------------------------------------------------------
// CCacheNew
// ---------------------------------------------------------------------------------------------

int CCache::SetFolder(const std::string& folder) { return OpenFolder(folder, "%03d", "0??"); }

// The letter in the name keeps these files apart from those of CCache in the same folder, which is
// what lets a conversion read one layout while writing the other.
int CCacheNew::SetFolder(const std::string& folder) { return OpenFolder(folder, "a%02d", "a??"); }

namespace {

// 1 when the file begins with the index mark, 0 when it does not, -1 when it cannot be read.
int HasMark(const std::string& path) {
    vfs::File file;
    std::error_code ec;
    uint8_t b[2];
    if (!file.Open(path, vfs::File::Mode::kRead, ec) || !file.ReadAt(0, b, 2)) return -1;
    return Get16(b) == kMark ? 1 : 0;
}

}  // namespace

// Reports in flags which layouts a folder holds, whether an index lacks its mark, and whether
// there is room to convert. It looks at the first subfile of each group and changes nothing. Index
// files that cannot be read make it answer kCacheNoRoom.
int CheckCacheData(const std::string& folder, const FreeSpaceFunction& free_space,
                   CacheDataCheck* out) {
    *out = CacheDataCheck{};
    char name[32];
    int old_count = 0;
    // Without this file old index files are not looked for, and the folder counts as having no old
    // layout.
    if (vfs::Exists(folder + "/CacheProp.dat")) {
        for (int n = 0; n < kGroupCount; ++n) {
            std::snprintf(name, sizeof name, "/Idxs%02d000.dat", n);
            std::string path = folder + name;
            if (!vfs::Exists(path)) continue;
            ++old_count;
            // One damaged index settles the flag; the loop goes on just to count the groups for
            // old_index_size.
            if (out->flags & kOldLayoutDamaged) continue;
            int m = HasMark(path);
            if (m < 0) return kCacheNoRoom;
            if (m == 0) out->flags |= kOldLayoutDamaged;
        }
    }
    if (old_count > 0) {
        out->flags |= kOldLayoutPresent;
        out->old_index_size = static_cast<uint64_t>(old_count) * kIndexFileSize;
    }
    for (int n = 0; n < kGroupCount; ++n) {
        std::snprintf(name, sizeof name, "/Idxs%02da00.dat", n);
        std::string path = folder + name;
        if (!vfs::Exists(path)) continue;
        out->flags |= kNewLayoutPresent;
        if (out->flags & kNewLayoutDamaged) continue;
        int m = HasMark(path);
        if (m < 0) return kCacheNoRoom;
        if (m == 0) out->flags |= kNewLayoutDamaged;
    }
    if (old_count > 0) {
        CCache old;
        old.SetFreeSpaceFunction(free_space);
        uint64_t total = 0, free_bytes = 0;
        if (old.SetFolder(folder) != kCacheOk) {
            out->flags |= kOldLayoutNoSpace;
        } else if (!old.TotalSize(&total)) {
            return kCacheFileError;
        } else {
            if (!free_space(folder, &free_bytes)) free_bytes = 0;
            // Asks for as much free space as the old layout takes up, because the conversion
            // writes its copies before it deletes the old files. The block size is filled in only
            // when there is enough.
            if (free_bytes < total)
                out->flags |= kOldLayoutNoSpace;
            else
                out->old_block_size = total - out->old_index_size;
        }
    }
    return kCacheOk;
}

}  // namespace vlnmap

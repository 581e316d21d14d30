/*
 * Records a receiver's bytes to a uniquely named log and reads the $GPRMC sentences back out of
 * such a log. CGpsLogFile goes through Create, Write and Finish; the stem made in Create is kept
 * so that Finish can add the stop time, and both settle name clashes by trying numbered names.
 * ScanGpsLogFile reads a file in blocks and passes them to CGpsLogScanner's Feed and then Finish,
 * which leave numbering and parsing to Process. Held-back bytes, position, count and stop flag
 * carry over between those calls, so one scanner serves one log.
 */
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/Utility.h"
#include "platform/fs/fs.h"

namespace vlngps {

namespace {

// How many numbered names are tried before giving up.
constexpr int kMaxUniqueTries = 100000;

// Number 0 is the plain name: with stem "20070412_0930_" and ".dat", 0 gives "20070412_0930_.dat"
// and 2 gives "20070412_0930_(2).dat".
std::string Numbered(std::string_view stem, int n, std::string_view ext) {
    std::string name(stem);
    if (n > 0) name += "(" + std::to_string(n) + ")";
    name += ext;
    return name;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

// When the local time cannot be had, the answer is a default GpsClockTime. The C library counts
// years from 1900 and months from 0, hence the two additions.
GpsClockTime SystemLocalClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    GpsClockTime out;
    if (localtime_r(&now, &local)) {
        out.year = local.tm_year + 1900;
        out.month = local.tm_mon + 1;
        out.day = local.tm_mday;
        out.hour = local.tm_hour;
        out.minute = local.tm_min;
        out.second = local.tm_sec;
    }
    return out;
}

bool GetGpsFolder(std::string* path, bool create) {
    if (path == nullptr) return false;
    std::string base;
    if (!core::GetProductDataFolder(&base, create)) return false;
    const std::string folder = Join(base, "GPS");
    if (create) {
        std::error_code ec;
        if (!vfs::CreateDirectories(folder, ec)) return false;
    }
    *path = folder;
    return true;
}

bool IsGpsLogName(std::string_view name) {
    // Four characters or fewer cannot hold a stem as well: ".dat" is refused, "a.dat" is taken.
    if (name.size() <= 4) return false;
    const std::string_view ext = name.substr(name.size() - 4);
    return ext[0] == '.' && (ext[1] == 'd' || ext[1] == 'D') && (ext[2] == 'a' || ext[2] == 'A') &&
           (ext[3] == 't' || ext[3] == 'T');
}

std::string GpsLogStartStem(const GpsClockTime& start) {
    char text[64];
    std::snprintf(text, sizeof text, "%d%02d%02d_%02d%02d_", start.year, start.month, start.day,
                  start.hour, start.minute);
    return text;
}

std::string GpsLogFinalStem(std::string_view startStem, const GpsClockTime& stop) {
    char text[16];
    // The remainders keep both numbers short enough for the small buffer. Only the time of day is
    // added, so a log from 23:50 to 00:10 the next day ends in "_2350_0010" under its start date.
    std::snprintf(text, sizeof text, "%02d%02d", stop.hour % 100, stop.minute % 100);
    return std::string(startStem) + text;
}

bool CreateUniqueFile(const std::string& folder, std::string_view stem, std::string_view ext,
                      vfs::File* file, std::string* path, std::error_code& ec) {
    for (int n = 0; n < kMaxUniqueTries; ++n) {
        const std::string candidate = Join(folder, Numbered(stem, n, ext));
        // Creating and testing for an existing entry are one step, so no other program can take
        // the name in between.
        if (file->Open(candidate, vfs::File::Mode::kCreateNew, ec)) {
            *path = candidate;
            return true;
        }
        // Only a taken name leads to the next number; another error, such as a missing folder,
        // would come back for every name.
        if (ec != std::errc::file_exists) return false;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

bool RenameUnique(const std::string& from, const std::string& folder, std::string_view stem,
                  std::string_view ext, std::string* path, std::error_code& ec) {
    for (int n = 0; n < kMaxUniqueTries; ++n) {
        const std::string candidate = Join(folder, Numbered(stem, n, ext));
        // The file already has the wanted name. Without this test it would count as its own clash
        // and be moved on to a numbered name.
        if (candidate == from) {
            *path = candidate;
            return true;
        }
        if (vfs::Move(from, candidate, ec, false)) {
            *path = candidate;
            return true;
        }
        if (ec != std::errc::file_exists) return false;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

// ---------------------------------------------------------------------------------------------
// CGpsLogFile
// ---------------------------------------------------------------------------------------------
bool CGpsLogFile::Create(const std::string& folder, std::error_code& ec) {
    Close();
    folder_ = folder;
    stem_ = GpsLogStartStem(clock_());
    size_ = 0;
    // Emptied before the attempt, so after a failed Create the path is empty and Finish reports an
    // error instead of renaming an earlier log.
    path_.clear();
    return CreateUniqueFile(folder_, stem_, ".dat", &file_, &path_, ec);
}

bool CGpsLogFile::Write(std::string_view bytes, std::error_code& ec) {
    if (!file_.IsOpen()) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    if (bytes.empty()) return true;
    // Writes at the counted size, which grows only after success; after a failed write the next
    // one starts at the same offset.
    if (!file_.WriteAt(size_, bytes.data(), bytes.size())) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    size_ += bytes.size();
    return true;
}

bool CGpsLogFile::Finish(std::error_code& ec) {
    // Tests the path and not the open file, so a log that was already closed can still get its
    // final name.
    if (path_.empty()) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    // The data reach the disk before the log takes its final name; a full disk shows here.
    const bool synced = !file_.IsOpen() || file_.Sync();
    file_.Close();
    if (!synced) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    std::string finalPath;
    if (!RenameUnique(path_, folder_, GpsLogFinalStem(stem_, clock_()), ".dat", &finalPath, ec))
        return false;
    path_ = finalPath;
    return true;
}

// ---------------------------------------------------------------------------------------------
// CGpsLogScanner
// ---------------------------------------------------------------------------------------------
CGpsLogScanner::CGpsLogScanner(size_t blockSize) : block_(std::max<size_t>(blockSize, 1)) {}

// Numbers and parses each address that starts before cut, then drops those bytes. The search runs
// over all pending bytes, so an address or sentence that begins before cut and ends after it is
// still seen whole. The loop also ends when nothing is found, as npos is larger than any cut.
bool CGpsLogScanner::Process(size_t cut, const GpsSentenceVisitor& visit) {
    static constexpr std::string_view kRmc = "$GPRMC";
    const std::string_view all(pending_);
    for (size_t at = all.find(kRmc); at < cut && !stopped_; at = all.find(kRmc, at + 1)) {
        GpsLogSentence sentence;
        sentence.index = ++count_;
        // base_ is the log offset of the first pending byte: with base_ 1000, an address at 20 has
        // offset 1020.
        sentence.offset = base_ + at;
        // Only the sentence and its checksum are looked at, and a sentence is never longer
        // than the look-ahead every block keeps, so the result is the same in any block.
        const std::string_view text = all.substr(at, kMaxGpsSentence + 3);
        // The 3 extra bytes are for '*' and two checksum digits. An overlong sentence keeps its
        // number with result 0.
        if (NmeaSentenceLength(text) <= kMaxGpsSentence)
            sentence.result = ParseRmc(text, 1, nullptr, &sentence.info);
        if (!visit(sentence)) stopped_ = true;
    }
    pending_.erase(0, cut);
    base_ += cut;
    return !stopped_;
}

bool CGpsLogScanner::Feed(std::string_view bytes, const GpsSentenceVisitor& visit) {
    if (stopped_) return false;
    pending_.append(bytes);
    // A block ends after its last line feed (or whole when it has none) and is taken once the
    // bytes after it hold a whole sentence, so an address is numbered once, in the block
    // where it starts, and read with all of its sentence.
    while (pending_.size() >= block_ + kMaxGpsSentence + 3 && !stopped_) {
        const size_t lf = std::string_view(pending_).substr(0, block_).rfind('\n');
        Process(lf == std::string_view::npos ? block_ : lf + 1, visit);
    }
    return !stopped_;
}

bool CGpsLogScanner::Finish(const GpsSentenceVisitor& visit) {
    if (stopped_) return false;
    // No more bytes will come, so the cut takes everything, including a last sentence without a
    // line feed.
    return Process(pending_.size(), visit);
}

bool ScanGpsLogFile(const std::string& path, const GpsSentenceVisitor& visit,
                    std::error_code& ec, size_t blockSize) {
    vfs::File file;
    if (!file.Open(path, vfs::File::Mode::kRead, ec)) return false;
    uint64_t size = 0;
    if (!file.Size(&size)) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    CGpsLogScanner scanner(blockSize);
    // No larger than the file; an empty file gives an empty buffer, and the loop below does not
    // run.
    std::vector<char> block(std::min<uint64_t>(std::max<size_t>(blockSize, 1), size));
    for (uint64_t offset = 0; offset < size;) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), size - offset));
        if (!file.ReadAt(offset, block.data(), length)) {
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        offset += length;
        if (!scanner.Feed(std::string_view(block.data(), length), visit)) return true;
    }
    scanner.Finish(visit);
    return true;
}

}  // namespace vlngps

/*
 * Builds new log files out of byte ranges of existing ones, without parsing or rewriting the
 * copied text. Scans of the sources supply what is needed first: the offsets of the sentences for
 * a division, the fix times that order the logs for a joining. The output then goes through NewLog
 * in a fixed order: Open, Copy or Write, Commit. Until Commit succeeds the data exists only under
 * a temporary name, which the destructor removes on an early return.
 */
#include "Programs/Applications/VLNGps/log/GpsLogEdit.h"

#include <algorithm>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"

namespace vlngps {

namespace {

constexpr uint64_t kCopyBlock = 1u << 20;  // below the readers' 0xF00000

// A new file written beside its place and linked in at the end.
class NewLog {
public:
    explicit NewLog(std::string target) : target_(std::move(target)) {}
    // Covers each early return of the callers; after a successful Commit there is nothing left for
    // it to remove.
    ~NewLog() { Abandon(); }

    // The check for an existing target only saves useless copying; the link in Commit is what
    // decides. The temporary file goes into the target's own folder because a file cannot be
    // linked across file systems. For "/gps/a.dat" its name is built from ".a.dat.part".
    bool Open(std::error_code& ec) {
        if (vfs::Exists(target_)) {
            ec = std::make_error_code(std::errc::file_exists);
            return false;
        }
        const size_t slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash);
        const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        return CreateUniqueFile(folder, "." + name + ".part", "", &file_, &temp_, ec);
    }
    bool Write(const void* data, size_t size, std::error_code& ec) {
        if (size == 0) return true;
        if (!file_.WriteAt(size_, data, size)) {
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        // size_ is both the length so far and the next write position, so it moves on only after a
        // successful write.
        size_ += size;
        return true;
    }
    // Copies [from, to) of the open source.
    bool Copy(const vfs::File& source, uint64_t from, uint64_t to, std::error_code& ec) {
        // The buffer is no larger than the range: 2.5 MiB is copied as 1, 1 and 0.5 MiB, and an
        // empty range copies nothing. from must not exceed to, as the difference is unsigned.
        std::vector<char> buffer(static_cast<size_t>(std::min(kCopyBlock, to - from)));
        for (uint64_t at = from; at < to;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            if (!source.ReadAt(at, buffer.data(), n)) {
                ec = std::make_error_code(std::errc::io_error);
                return false;
            }
            if (!Write(buffer.data(), n, ec)) return false;
            at += n;
        }
        return true;
    }
    bool Commit(std::error_code& ec) {
        // Synced before linking, so that the final name does not appear for data that failed to
        // reach the disk. The file is closed in either case.
        const bool synced = file_.Sync();
        file_.Close();
        if (!synced) {
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        if (!vfs::LinkNewFile(temp_, target_, ec)) return false;
        Abandon();
        return true;
    }

private:
    // May run twice, from Commit and from the destructor; clearing temp_ makes the second run
    // harmless. Errors of the removal are dropped so that they do not hide the caller's result.
    void Abandon() {
        file_.Close();
        if (temp_.empty()) return;
        std::error_code ignored;
        vfs::RemoveFile(temp_, ignored);
        temp_.clear();
    }

    std::string target_;
    std::string temp_;
    vfs::File file_;
    uint64_t size_ = 0;
};

bool OpenSource(const std::string& path, vfs::File* file, uint64_t* size, std::error_code& ec) {
    if (!file->Open(path, vfs::File::Mode::kRead, ec)) return false;
    if (!file->Size(size)) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

}  // namespace

bool WriteLogPart(const std::string& source, int64_t start, int64_t goal,
                  const std::string& target, std::error_code& ec) {
    if (start < 1 || goal < start) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    vfs::File in;
    uint64_t size = 0;
    if (!OpenSource(source, &in, &size, ec)) return false;
    // Both ends start at the end of the file. With start 2 and goal 3, from becomes the offset of
    // sentence 2 and to that of sentence 4, where the scan stops; if the log ends at sentence 3,
    // to keeps the file size.
    uint64_t from = size, to = size;
    bool found = false;
    if (!ScanGpsLogFile(source, [&](const GpsLogSentence& s) {
            if (s.index == start) {
                from = s.offset;
                found = true;
            }
            if (s.index == goal + 1) {
                to = s.offset;
                return false;
            }
            return true;
        }, ec))
        return false;
    if (!found) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Created only once the range is known, so a bad range leaves no temporary file behind.
    NewLog out(target);
    return out.Open(ec) && out.Copy(in, from, std::min(to, size), ec) && out.Commit(ec);
}

// Sentences without a fix or a usable time are passed over. With last set, the scan runs to the
// end and each fix overwrites the one before, so the final one remains.
bool LogFixTime(const std::string& log, bool last, int64_t* seconds, std::error_code& ec) {
    *seconds = 0;
    return ScanGpsLogFile(log, [&](const GpsLogSentence& s) {
        int64_t t = 0;
        if (!s.IsFix() || !RecordUtcSeconds(s.info, &t)) return true;
        *seconds = t;
        return last;  // the first fix ends the scan
    }, ec);
}

// False also means that a scan failed, so callers must look at ec. For first fixes both at 100 and
// last fixes at 500 for one and 400 for two, the answer is true. A log without a fix counts as
// time 0.
bool LogComesFirst(const std::string& two, const std::string& one, std::error_code& ec) {
    int64_t a = 0, b = 0;
    if (!LogFixTime(one, false, &a, ec) || !LogFixTime(two, false, &b, ec)) return false;
    if (a != b) return b < a;
    if (!LogFixTime(one, true, &a, ec) || !LogFixTime(two, true, &b, ec)) return false;
    return b < a;
}

bool JoinLogs(const std::string& one, const std::string& two, const std::string& target,
              std::error_code& ec) {
    // An error left over from the caller would otherwise be taken for a failure of the comparison
    // below.
    ec.clear();
    const bool swap = LogComesFirst(two, one, ec);
    if (ec) return false;
    const std::string& first = swap ? two : one;
    const std::string& second = swap ? one : two;
    vfs::File a, b;
    uint64_t sizeA = 0, sizeB = 0;
    if (!OpenSource(first, &a, &sizeA, ec) || !OpenSource(second, &b, &sizeB, ec)) return false;
    NewLog out(target);
    // The line break keeps the first log's last sentence apart from the second log's first when
    // the first log does not end in one. The chain stops at the first failure, and out then
    // removes its temporary file.
    return out.Open(ec) && out.Copy(a, 0, sizeA, ec) && out.Write("\r\n", 2, ec) &&
           out.Copy(b, 0, sizeB, ec) && out.Commit(ec);
}

}  // namespace vlngps

// The GPS log file: the receiver's bytes as received, in the GPS folder, named by the local
// date and time of the recording's start ("20070412_0930_.dat") and, once stopped, of its end
// ("20070412_0930_1045.dat"). Names never replace an existing entry.
//
// Readers take only the $GPRMC sentences of a log. A sentence's number is its 1-based ordinal
// among all "$GPRMC" occurrences of the file, valid or not; CGpsLogScanner gives every reader
// the same numbers whatever the size of the blocks it reads (at most kGpsLogBlockSize bytes,
// each cut after its last line feed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "platform/fs/file.h"

namespace vlngps {

// The largest block a log reader takes at a time.
inline constexpr size_t kGpsLogBlockSize = 0xF00000;
// The longest sentence a reader parses, without its checksum: a longer one (no receiver sends
// one; NMEA sentences hold at most 82 characters) is numbered and read as no fix.
inline constexpr size_t kMaxGpsSentence = 1024;

// The local date and time; tests hand in a clock of their own.
using GpsLocalClock = std::function<GpsClockTime()>;
GpsClockTime SystemLocalClock();

// The GPS folder, <product data folder>/GPS; created when missing and create is set.
bool GetGpsFolder(std::string* path, bool create);

// True for a log's file name: it ends with ".dat" in any case and has a stem.
bool IsGpsLogName(std::string_view name);

// "%d%02d%02d_%02d%02d_" of the start.
std::string GpsLogStartStem(const GpsClockTime& start);
// The stem with "%02d%02d" of the stop's hour and minute.
std::string GpsLogFinalStem(std::string_view startStem, const GpsClockTime& stop);

// Creates folder/<stem>.dat as a new file, else <stem>(n).dat for the first free n from 1;
// answers the open file and its path. Never opens or replaces an existing entry.
bool CreateUniqueFile(const std::string& folder, std::string_view stem, std::string_view ext,
                      vfs::File* file, std::string* path, std::error_code& ec);
// Renames from to folder/<stem>.dat, else <stem>(n).dat for the first free n, never replacing
// an entry; answers the new path.
bool RenameUnique(const std::string& from, const std::string& folder, std::string_view stem,
                  std::string_view ext, std::string* path, std::error_code& ec);

// A log being recorded. Belongs to one thread at a time (the engine's reader).
class CGpsLogFile {
public:
    explicit CGpsLogFile(GpsLocalClock clock = SystemLocalClock) : clock_(std::move(clock)) {}
    ~CGpsLogFile() { Close(); }
    CGpsLogFile(const CGpsLogFile&) = delete;
    CGpsLogFile& operator=(const CGpsLogFile&) = delete;

    // Creates the log in folder under the start name of the clock's present time.
    bool Create(const std::string& folder, std::error_code& ec);
    bool IsOpen() const { return file_.IsOpen(); }
    // Appends the bytes as they are.
    bool Write(std::string_view bytes, std::error_code& ec);
    // Closes the log and gives it the final name of the clock's present time. On failure the
    // log keeps its start name (Path()).
    bool Finish(std::error_code& ec);
    // Closes the log under its start name.
    void Close() { file_.Close(); }
    // The log's present path (start name, final name after Finish); empty before Create.
    const std::string& Path() const { return path_; }

private:
    GpsLocalClock clock_;
    vfs::File file_;
    std::string folder_;
    std::string stem_;
    std::string path_;
    uint64_t size_ = 0;
};

// One $GPRMC sentence of a log.
struct GpsLogSentence {
    uint32_t index = 0;   // 1-based number among all "$GPRMC" of the log
    uint64_t offset = 0;  // of its '$' in the log
    int result = 0;       // ParseRmc's result
    CGpsInfo info;
    // A fix: parsed with 1, status 'A', both coordinates set.
    bool IsFix() const { return result == 1 && info.IsFix(); }
};
// Answers false to stop the scan.
using GpsSentenceVisitor = std::function<bool(const GpsLogSentence&)>;

// Walks the $GPRMC sentences of a log fed in pieces of any size. It holds at most a block and
// one sentence's length of the log.
class CGpsLogScanner {
public:
    explicit CGpsLogScanner(size_t blockSize = kGpsLogBlockSize);
    // Takes the next bytes of the log; false once the visitor has stopped the scan.
    bool Feed(std::string_view bytes, const GpsSentenceVisitor& visit);
    // The end of the log: the rest held back goes to the visitor.
    bool Finish(const GpsSentenceVisitor& visit);
    // Sentences numbered so far.
    uint32_t Count() const { return count_; }

private:
    bool Process(size_t cut, const GpsSentenceVisitor& visit);

    size_t block_;
    std::string pending_;
    uint64_t base_ = 0;
    uint32_t count_ = 0;
    bool stopped_ = false;
};

// Scans the log file at path in blocks of at most blockSize bytes. False (ec set) when it
// cannot be read; a scan stopped by the visitor is success.
bool ScanGpsLogFile(const std::string& path, const GpsSentenceVisitor& visit,
                    std::error_code& ec, size_t blockSize = kGpsLogBlockSize);

}  // namespace vlngps

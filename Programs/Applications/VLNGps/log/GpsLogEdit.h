// Writing new logs from old ones: a part of a log between two sentence numbers (division) and
// two logs one after the other, the earlier first (joining).
//
// A new log is written to a temporary file beside its place and linked in under its name only
// when that name is still free, so an existing file is never replaced (one made by another
// program meanwhile fails the write); on any failure the temporary file is removed and nothing
// is left under the name.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace vlngps {

// Writes the text of source from its start-th "$GPRMC" up to, not including, its (goal + 1)-th
// (or its end) as the new file target. Sentence numbers count every "$GPRMC" of the log, as
// CGpsLogScanner numbers them. start < 1, goal < start or a start beyond the log's last
// sentence fail before anything is written (invalid_argument).
bool WriteLogPart(const std::string& source, int64_t start, int64_t goal,
                  const std::string& target, std::error_code& ec);

// The time of a log's first fix (or, with last, its last fix) in UTC seconds since 2000 (64
// bits, no time zone); 0 when the log has no fix. False when it cannot be read.
bool LogFixTime(const std::string& log, bool last, int64_t* seconds, std::error_code& ec);

// Whether log two comes before log one: its first fix is earlier, or the first fixes are at
// the same second and its last fix is earlier. Equal logs keep one first.
bool LogComesFirst(const std::string& two, const std::string& one, std::error_code& ec);

// Writes the earlier of the two logs, "\r\n" and the later one as the new file target.
bool JoinLogs(const std::string& one, const std::string& two, const std::string& target,
              std::error_code& ec);

}  // namespace vlngps

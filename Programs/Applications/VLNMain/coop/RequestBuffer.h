// One cooperation request as it arrives on a connection: the header, collected until its end,
// then the body, collected into a memory stream until it holds Content-Length bytes.
//
// The header's form: lines ending in a bare line feed; the line that starts with
// "Content-Length:" (exact case) carries the body's length as a decimal number (leading blanks
// skipped) and must be the last header line, followed by an empty line. The request line and
// the other header lines are not looked at. A header whose empty line comes after another
// line, one with CR LF line ends, a header larger than kMaxHeaderBytes, or a body length above
// kMaxBodyBytes or below 0 is refused.
//
// Bytes beyond the body are not taken: they belong to whatever follows on the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/MemoryStream.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnmain::coop {

inline constexpr size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;

enum class HeaderResult { kFound, kIncomplete, kRefused };

// Looks for the header's end in the bytes received so far. kFound with the offset of the
// body's first byte and the Content-Length; kIncomplete while the end may still come.
HeaderResult ParseRequestHeader(const char* data, size_t length, size_t* bodyStart,
                                int64_t* contentLength);

class CRequestBuffer {
public:
    enum class Status { kNeedMore, kComplete, kRefused };

    CRequestBuffer() = default;
    CRequestBuffer(const CRequestBuffer&) = delete;
    CRequestBuffer& operator=(const CRequestBuffer&) = delete;

    // Takes bytes of the request; *used tells how many belong to it. kComplete once the whole
    // body is there (further calls answer kComplete and take nothing); kRefused when the header
    // is refused or the body cannot be stored.
    Status Append(const uint8_t* data, size_t length, size_t* used);

    // The complete body, positioned at its start; null before kComplete.
    com::Ptr<IStream> TakeBody();

    size_t ExpectedLength() const { return expected_; }
    size_t ReceivedLength() const { return received_; }

private:
    std::string header_;
    bool headerDone_ = false;
    bool complete_ = false;
    com::Ptr<IStream> stream_;
    size_t expected_ = 0;
    size_t received_ = 0;
};

}  // namespace vlnmain::coop

/*
 * Checks how a cooperation request is cut out of a byte stream, first the header parser alone and
 * then the buffer that collects header and body. The header cases fix where the body starts and
 * which length is read. The buffer cases feed bytes through Append, watch the status and the used
 * count, and take the finished body with TakeBody. Refusals cover malformed headers and sizes
 * beyond the two bounds.
 */
#include "Programs/Applications/VLNMain/coop/RequestBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vlnmain::coop::CRequestBuffer;
using vlnmain::coop::HeaderResult;
using vlnmain::coop::kMaxBodyBytes;
using vlnmain::coop::kMaxHeaderBytes;
using vlnmain::coop::ParseRequestHeader;
using Status = CRequestBuffer::Status;

// Returns "(none)" when there is no stream, which keeps a missing body apart from an empty one.
// Reading stops at the first piece of zero bytes.
std::string BodyOf(CRequestBuffer& buffer) {
    com::Ptr<IStream> body = buffer.TakeBody();
    if (!body) return "(none)";
    std::string out;
    char piece[256];
    ULONG got = 0;
    while (SUCCEEDED(body->Read(piece, sizeof piece, &got)) && got > 0) out.append(piece, got);
    return out;
}

// bodyStart and contentLength are compared only when result is kFound; the zeros in the other rows
// are placeholders.
struct HeaderCase {
    const char* name;
    std::string bytes;
    HeaderResult result;
    size_t bodyStart;
    int64_t contentLength;
};

TEST(CoopRequestHeader, FindsTheEndOnlyAfterAContentLengthLine) {
    const std::vector<HeaderCase> cases = {
        {"plain", "POST CallMap HTTP/1.0\nContent-Type:text/xml\nContent-Length:12\n\nbody", HeaderResult::kFound, 63, 12},
        {"blanks before the number", "Content-Length:   7\n\n", HeaderResult::kFound, 21, 7},
        {"digits then text", "Content-Length:5x\n\n", HeaderResult::kFound, 19, 5},
        {"no number", "Content-Length:abc\n\n", HeaderResult::kFound, 20, 0},
        {"negative", "Content-Length:-4\n\n", HeaderResult::kFound, 19, -4},
        {"zero", "Content-Length:0\n\n", HeaderResult::kFound, 18, 0},
        {"crlf line ends", "POST X HTTP/1.0\r\nContent-Length:5\r\n\r\nhello", HeaderResult::kRefused, 0, 0},
        {"content length not last", "Content-Length:5\nX-Other:1\n\nhello", HeaderResult::kRefused, 0, 0},
        {"no content length", "POST X HTTP/1.0\nContent-Type:text/xml\n\n", HeaderResult::kRefused, 0, 0},
        {"wrong case", "content-length:5\n\nhello", HeaderResult::kRefused, 0, 0},
        {"line not ended", "POST X HTTP/1.0\nContent-Len", HeaderResult::kIncomplete, 0, 0},
        {"empty line still to come", "Content-Length:5\n", HeaderResult::kIncomplete, 0, 0},
        {"huge number held", "Content-Length:99999999999999999999999\n\n", HeaderResult::kFound, 40,
         static_cast<int64_t>(kMaxBodyBytes) + 1},
    };
    for (const HeaderCase& c : cases) {
        size_t bodyStart = 0;
        int64_t length = 0;
        EXPECT_EQ(ParseRequestHeader(c.bytes.data(), c.bytes.size(), &bodyStart, &length),
                  c.result)
            << c.name;
        if (c.result == HeaderResult::kFound) {
            EXPECT_EQ(bodyStart, c.bodyStart) << c.name;
            EXPECT_EQ(length, c.contentLength) << c.name;
        }
    }
}

TEST(CoopRequestBuffer, CollectsHeaderAndBodyOverChunks) {
    const std::string request = "POST A HTTP/1.0\nContent-Length:10\n\n0123456789";
    // Every split point, in three chunks: the header may end inside any chunk.
    for (size_t a = 1; a < request.size(); ++a) {
        // Starting at b = a makes the middle chunk empty, so an empty Append must leave the state
        // alone. The last chunk has at least one byte because b stays below the size.
        for (size_t b = a; b < request.size(); b += 7) {
            CRequestBuffer buffer;
            const std::string parts[3] = {request.substr(0, a), request.substr(a, b - a),
                                          request.substr(b)};
            Status status = Status::kNeedMore;
            for (const std::string& part : parts) {
                // Checked before each part, so completion reported ahead of the last chunk fails
                // here.
                ASSERT_EQ(status, Status::kNeedMore) << a << "," << b;
                size_t used = 0;
                status = buffer.Append(reinterpret_cast<const uint8_t*>(part.data()),
                                       part.size(), &used);
                EXPECT_EQ(used, part.size()) << a << "," << b;
            }
            ASSERT_EQ(status, Status::kComplete) << a << "," << b;
            EXPECT_EQ(BodyOf(buffer), "0123456789");
        }
    }
}

TEST(CoopRequestBuffer, LeavesTheBytesAfterTheBody) {
    const std::string bytes = "Content-Length:3\n\nabcPOST next";
    CRequestBuffer buffer;
    size_t used = 0;
    ASSERT_EQ(buffer.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &used),
              Status::kComplete);
    // The header is 18 bytes and the body 3, so 21 of the 30 are used; the 9 of "POST next" stay
    // with the caller as the start of another request.
    EXPECT_EQ(used, bytes.size() - 9);
    EXPECT_EQ(BodyOf(buffer), "abc");
}

TEST(CoopRequestBuffer, EmptyBodyIsCompleteAtOnce) {
    const std::string bytes = "Content-Length:0\n\n";
    CRequestBuffer buffer;
    size_t used = 0;
    EXPECT_EQ(buffer.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &used),
              Status::kComplete);
    // An empty string, not "(none)": a zero length still yields a body stream.
    EXPECT_EQ(BodyOf(buffer), "");
}

// None of these needs a body to be refused: the verdict falls on the header, or on its size when
// no empty line comes.
TEST(CoopRequestBuffer, RefusesWhatExceedsTheBounds) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"negative length", "Content-Length:-1\n\n"},
        {"length above the bound",
         "Content-Length:" + std::to_string(kMaxBodyBytes + 1) + "\n\n"},
        {"header never ends", "POST X HTTP/1.0\n" + std::string(kMaxHeaderBytes, 'a')},
        {"crlf", "Content-Length:1\r\n\r\nx"},
    };
    for (const auto& [name, bytes] : cases) {
        CRequestBuffer buffer;
        size_t used = 0;
        EXPECT_EQ(buffer.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                &used),
                  Status::kRefused)
            << name;
    }
    // The bound itself is allowed.
    CRequestBuffer atBound;
    // Only the header is sent, so kNeedMore shows that the length was accepted and the body is
    // awaited.
    const std::string header = "Content-Length:" + std::to_string(kMaxBodyBytes) + "\n\n";
    size_t used = 0;
    EXPECT_EQ(atBound.Append(reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                             &used),
              Status::kNeedMore);
}

TEST(CoopRequestBuffer, HeaderGrowingPastTheBoundOverChunksIsRefused) {
    CRequestBuffer buffer;
    const std::string line(1000, 'h');
    Status status = Status::kNeedMore;
    size_t total = 0;
    // The second condition ends the loop if the buffer never refuses, so the test fails rather
    // than hangs.
    while (status == Status::kNeedMore && total < 2 * kMaxHeaderBytes) {
        const std::string chunk = line + "\n";
        size_t used = 0;
        status = buffer.Append(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), &used);
        total += chunk.size();
    }
    EXPECT_EQ(status, Status::kRefused);
    // total includes the refused chunk, so it may pass the bound by at most one chunk of 1001
    // bytes. More would mean that the refusal came a chunk late.
    EXPECT_LE(total, kMaxHeaderBytes + line.size() + 1);
}

}  // namespace

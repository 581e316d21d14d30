#include "Programs/Applications/VLNMain/coop/RequestBuffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vlnmain::coop {
namespace {

constexpr std::string_view kContentLength = "Content-Length:";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number after the colon, read the way atol reads it: blanks skipped, an optional sign,
// then decimal digits as far as they go. Values beyond the body bound are held at just above
// it, so they are refused without overflowing.
int64_t LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    constexpr int64_t kCeiling = static_cast<int64_t>(kMaxBodyBytes) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), kCeiling);
    }
    return negative ? -value : value;
}

}  // namespace

HeaderResult ParseRequestHeader(const char* data, size_t length, size_t* bodyStart,
                                int64_t* contentLength) {
    const std::string_view all(data, length);
    size_t lineStart = 0;
    while (lineStart < all.size()) {
        const size_t lf = all.find('\n', lineStart);
        if (lf == std::string_view::npos) break;  // the line is not complete yet
        const std::string_view line = all.substr(lineStart, lf - lineStart);
        // An empty line (or a lone CR, the end of a CR LF header) that does not follow the
        // Content-Length line ends a header this server does not take.
        if (line.empty() || line == "\r") return HeaderResult::kRefused;
        if (line.starts_with(kContentLength)) {
            if (lf + 1 >= all.size()) return HeaderResult::kIncomplete;
            if (all[lf + 1] == '\n') {
                *bodyStart = lf + 2;
                *contentLength = LeadingNumber(line.substr(kContentLength.size()));
                return HeaderResult::kFound;
            }
        }
        lineStart = lf + 1;
    }
    return HeaderResult::kIncomplete;
}

CRequestBuffer::Status CRequestBuffer::Append(const uint8_t* data, size_t length, size_t* used) {
    *used = 0;
    if (complete_) return Status::kComplete;
    size_t offset = 0;
    if (!headerDone_) {
        const size_t before = header_.size();
        const size_t take = std::min(length, kMaxHeaderBytes - before);
        header_.append(reinterpret_cast<const char*>(data), take);
        size_t bodyStart = 0;
        int64_t declared = 0;
        switch (ParseRequestHeader(header_.data(), header_.size(), &bodyStart, &declared)) {
            case HeaderResult::kRefused:
                return Status::kRefused;
            case HeaderResult::kIncomplete:
                if (header_.size() >= kMaxHeaderBytes) return Status::kRefused;
                *used = take;
                return Status::kNeedMore;
            case HeaderResult::kFound:
                break;
        }
        if (declared < 0 || declared > static_cast<int64_t>(kMaxBodyBytes)) {
            return Status::kRefused;
        }
        core::CMemoryStream* raw = nullptr;
        if (FAILED(core::CreateMemoryStream(&raw))) return Status::kRefused;
        stream_ = static_cast<IStream*>(raw);
        headerDone_ = true;
        expected_ = static_cast<size_t>(declared);
        offset = bodyStart - before;  // the chunk's first body byte
        header_.clear();
        header_.shrink_to_fit();
    }
    const size_t body = std::min(length - offset, expected_ - received_);
    if (body > 0) {
        ULONG written = 0;
        if (FAILED(stream_->Write(data + offset, static_cast<ULONG>(body), &written)) ||
            written != body) {
            return Status::kRefused;
        }
        received_ += body;
    }
    *used = offset + body;
    if (received_ < expected_) return Status::kNeedMore;
    complete_ = true;
    stream_->Seek(0, STREAM_SEEK_SET, nullptr);
    return Status::kComplete;
}

com::Ptr<IStream> CRequestBuffer::TakeBody() {
    if (!complete_) return nullptr;
    return std::move(stream_);
}

}  // namespace vlnmain::coop

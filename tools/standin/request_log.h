// The request log of the stand-in: every request as it arrived, for tests to read back.
//
// Each entry is
//   --- request <n> <method> <target>
//   <request line>
//   <header line>            (each as received, in order; credential values masked)
//   --- body <length>
//   <length bytes of body>
//   --- end
// with "\n" after every line and after the body. Entries are written whole and flushed before
// the request is answered.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A header line with the value of Authorization and Proxy-Authorization replaced: the
// scheme word is kept, the credentials become "****".
std::string MaskCredentials(std::string_view headerLine);

class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Starts a new log at path (an existing file is replaced). False when it cannot be made.
    bool Open(const std::string& path);

    // head: the request line and header lines as received (without their line ends).
    void Write(std::string_view method, std::string_view target,
               const std::vector<std::string>& head, std::string_view body);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    unsigned long count_ = 0;
};

}  // namespace standin

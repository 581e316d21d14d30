// Fault switches of the stand-in, set per request path.
//
// A fault is written as a query text, on the command line ("--fault /x?status=500&stall=200")
// or through the control endpoint ("GET /__fault?path=/x&status=500"):
//   status=N          answer with status N (and a short text body) instead of the service
//   stall=MS          wait MS milliseconds before answering (ended early at shut-down)
//   close-mid-body    declare the full Content-Length, send half of the body, close
//   wrong-length=N    declare Content-Length N whatever the body's size, send the body, close
//   framing=chunked   send the body chunked, without Content-Length
//   framing=close     send the body without Content-Length and close the connection after it
// Setting a path replaces its earlier fault; "clear" (with the path) removes it and
// "clear=all" removes every fault.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class Framing { Length, Chunked, CloseDelimited };

struct Fault {
    std::optional<int> status;
    long stall_ms = 0;
    bool close_mid_body = false;
    std::optional<size_t> declared_length;
    Framing framing = Framing::Length;
};

// A query text split into decoded name and value pairs, in order; a name without "=" has an
// empty value.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query);
// Percent-decoding ("+" stays "+").
std::string PercentDecode(std::string_view text);

class FaultTable {
public:
    // Applies the parameters of a control request or command-line switch; false and a reason
    // when they are not understood (nothing is changed then).
    bool Apply(const std::vector<std::pair<std::string, std::string>>& params, std::string* error);
    // Parses "/path?query" (the command-line form).
    bool ApplySwitch(std::string_view text, std::string* error);

    std::optional<Fault> Find(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Fault> faults_;
};

}  // namespace standin

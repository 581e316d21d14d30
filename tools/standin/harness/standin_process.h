// Test support: runs the stand-in as a real process on a free port of 127.0.0.1, with a
// fixture folder and a request log of its own in a fresh temporary folder, and reads its
// log back. Each instance is independent, so tests may run in parallel.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace standin::testing {

// One request as the stand-in logged it.
struct LoggedRequest {
    std::string method;
    std::string target;                     // path and query as sent
    std::string request_line;               // e.g. "GET /a HTTP/1.1"
    std::vector<std::string> header_lines;  // as received, in order (credentials masked)
    std::string body;

    // The path of the target (without its query).
    std::string Path() const;
    // The header lines of that name (compared without case).
    std::vector<std::string> Lines(std::string_view name) const;
};

// Reads a request log; false in *ok (when given) when the text is not a well-formed log.
std::vector<LoggedRequest> ParseRequestLog(std::string_view text, bool* ok = nullptr);

// A port of 127.0.0.1 on which nothing listens (taken from the system and released).
int UnusedPort();

class StandinProcess {
public:
    // faults: "--fault" switches, e.g. "/slow?stall=5000".
    // settings: "--set" values of the services, e.g. "map.data=/path/to/generated".
    explicit StandinProcess(std::vector<std::string> faults = {},
                            std::vector<std::string> settings = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Whether the process runs and listens; error() tells why not.
    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + pathAndQuery.
    std::string Url(std::string_view pathAndQuery) const;

    // The fixture folder (empty at start).
    const std::string& root() const { return root_; }
    // Writes a fixture file (folders are made as needed); mtime, when given, becomes its
    // modification time.
    bool WriteFixture(const std::string& relativePath, std::string_view content,
                      std::optional<std::time_t> mtime = std::nullopt) const;

    // Every request logged so far, and those of one path.
    std::vector<LoggedRequest> Requests() const;
    std::vector<LoggedRequest> RequestsFor(std::string_view path) const;

    // Sets a fault through the control endpoint ("path=/x&status=500"); true on "200".
    bool SetFault(std::string_view query) const;
    // Sends bytes over a fresh connection and answers everything received until the server
    // closes it (or a generous time-out passes).
    std::string RawExchange(std::string_view bytes) const;

    // Ends the process with SIGTERM and answers its wait status (-1 when it had to be killed).
    int Stop();

private:
    std::string dir_;
    std::string root_;
    std::string log_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace standin::testing

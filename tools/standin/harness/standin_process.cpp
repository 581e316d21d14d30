#include "tools/standin/harness/standin_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace standin::testing {

namespace fs = std::filesystem;

namespace {

// Hang guards only: a healthy stand-in answers in milliseconds.
constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr auto kStopDeadline = std::chrono::seconds(15);
// Applies to each single send or recv, not to a whole exchange.
constexpr int kRawTimeoutSeconds = 30;

// The colon must follow the name directly: "Host: x" matches "host", while "Host : x" does not.
// The length test comes first because it makes the index of the colon valid.
bool NameIs(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// A file that cannot be opened reads as empty text, so callers can poll for a file that does not
// exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns a connected socket that the caller must close, or -1.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{kRawTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    return fd;
}

}  // namespace

std::string LoggedRequest::Path() const { return target.substr(0, target.find('?')); }

std::vector<std::string> LoggedRequest::Lines(std::string_view name) const {
    std::vector<std::string> out;
    for (const std::string& line : header_lines) {
        if (NameIs(line, name)) out.push_back(line);
    }
    return out;
}

// Stops at the first malformed entry and still returns the entries before it. Empty text is a
// well-formed log without requests.
std::vector<LoggedRequest> ParseRequestLog(std::string_view text, bool* ok) {
    std::vector<LoggedRequest> out;
    bool good = true;
    // Takes only lines that end in a newline; an unfinished last line stays in text and makes the
    // caller's check fail.
    auto nextLine = [&text](std::string_view* line) {
        const size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return false;
        *line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        return true;
    };
    std::string_view line;
    while (!text.empty()) {
        if (!nextLine(&line) || line.substr(0, 12) != "--- request ") {
            good = false;
            break;
        }
        LoggedRequest r;
        // "--- request <n> <method> <target>"
        std::string_view rest = line.substr(12);
        // For "1 GET /a", s1 is 1 and s2 is 5, so the method is the 3 characters from 2 and the
        // target is everything from 6 on.
        const size_t s1 = rest.find(' ');
        const size_t s2 = s1 == std::string_view::npos ? s1 : rest.find(' ', s1 + 1);
        if (s2 == std::string_view::npos) {
            good = false;
            break;
        }
        r.method = std::string(rest.substr(s1 + 1, s2 - s1 - 1));
        r.target = std::string(rest.substr(s2 + 1));
        bool first = true;
        size_t bodyLength = 0;
        bool haveBody = false;
        while (nextLine(&line)) {
            if (line.substr(0, 9) == "--- body ") {
                bodyLength = std::strtoul(std::string(line.substr(9)).c_str(), nullptr, 10);
                haveBody = true;
                break;
            }
            if (first) {
                r.request_line = std::string(line);
                first = false;
            } else {
                r.header_lines.emplace_back(line);
            }
        }
        // The body is taken by its length, not searched for its end, so it may itself contain
        // newlines or a "--- end" line. The extra byte is the newline after the body: a body of 5
        // needs 6 bytes.
        if (!haveBody || text.size() < bodyLength + 1) {
            good = false;
            break;
        }
        r.body = std::string(text.substr(0, bodyLength));
        text.remove_prefix(bodyLength + 1);
        if (!nextLine(&line) || line != "--- end") {
            good = false;
            break;
        }
        out.push_back(std::move(r));
    }
    if (ok) *ok = good;
    return out;
}

int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = -1;
    // The port in addr is still 0, which lets the system choose one; getsockname then tells which
    // it chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// Does not report failure by itself: a start that fails leaves port_ not above 0 and the reason in
// error_, so callers must check ok() first.
StandinProcess::StandinProcess(std::vector<std::string> faults,
                               std::vector<std::string> settings) {
    // The stand-in listens on loopback: a proxy of the test machine must never be asked.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    std::string pattern = (fs::temp_directory_path() / "vln-standin-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error_ = "cannot make a temporary folder";
        return;
    }
    // mkdtemp has replaced the X characters in pattern by now, so the name is taken only after the
    // call. On failure dir_ stays empty and the destructor deletes nothing.
    dir_ = pattern;
    root_ = dir_ + "/root";
    log_ = dir_ + "/requests.log";
    const std::string portFile = dir_ + "/port";
    fs::create_directory(root_);

    std::vector<std::string> args = {VLN_STANDIN_PATH, "--port", "0",     "--port-file", portFile,
                                     "--root",         root_,    "--log", log_};
    for (const std::string& f : faults) {
        args.push_back("--fault");
        args.push_back(f);
    }
    for (const std::string& s : settings) {
        args.push_back("--set");
        args.push_back(s);
    }
    // These pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        error_ = "cannot start " + args[0];
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = ReadFile(portFile);
        // The final newline shows that the number is complete; without it, the start of a longer
        // port number could be taken for the port.
        if (!text.empty() && text.back() == '\n') {
            port_ = std::atoi(text.c_str());
            if (port_ <= 0) error_ = "bad port file";
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped, so its process id may be used again. Forgetting it keeps Stop
            // from signalling another process.
            pid_ = -1;
            error_ = "the stand-in ended at start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // pid_ is kept here, so Stop or the destructor still ends the child that was too slow.
    error_ = "the stand-in did not report its port";
}

StandinProcess::~StandinProcess() {
    Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// The result is the raw status from waitpid, to be read with WIFEXITED and its like. Without a
// running child, as on a second call, it is -1.
int StandinProcess::Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

std::string StandinProcess::Url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

bool StandinProcess::WriteFixture(const std::string& relativePath, std::string_view content,
                                  std::optional<std::time_t> mtime) const {
    const fs::path file = fs::path(root_) / relativePath;
    std::error_code ec;
    // The error is not looked at, because opening the file below fails if the folder is missing.
    fs::create_directories(file.parent_path(), ec);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush()) return false;
    }
    // The block above has closed the file first, so no late write can replace the time set here.
    if (mtime) {
        utimbuf times{*mtime, *mtime};
        if (::utime(file.c_str(), &times) != 0) return false;
    }
    return true;
}

// An entry the child is still writing is left out, since the parser drops an incomplete last
// entry.
std::vector<LoggedRequest> StandinProcess::Requests() const {
    return ParseRequestLog(ReadFile(log_));
}

std::vector<LoggedRequest> StandinProcess::RequestsFor(std::string_view path) const {
    std::vector<LoggedRequest> out;
    for (LoggedRequest& r : Requests()) {
        if (r.Path() == path) out.push_back(std::move(r));
    }
    return out;
}

// Reads until the server closes, so a request that leaves the connection open waits for the
// server's keep-alive time to run out. A failed connect gives an empty string, and a failed send
// still collects whatever reply came.
std::string StandinProcess::RawExchange(std::string_view bytes) const {
    const int fd = Connect(port_);
    if (fd < 0) return std::string();
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The query goes into the request line as it stands, so spaces and other special characters must
// already be percent-encoded.
bool StandinProcess::SetFault(std::string_view query) const {
    const std::string reply =
        RawExchange("GET /__fault?" + std::string(query) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return reply.compare(0, 12, "HTTP/1.1 200") == 0;
}

}  // namespace standin::testing

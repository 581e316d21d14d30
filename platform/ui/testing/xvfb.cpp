/*
 * Starts one Xvfb for the test process, waits for the display number it reports over a pipe, and
 * points DISPLAY at it. StartXvfb runs Start once and keeps its status and message for later
 * calls. The child's pid stays in g_server, through which StopServer ends the server after a
 * failed start or at exit.
 */
#include "platform/ui/testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ui_test {
namespace {

// Above zero while there is a server to stop. StopServer resets it, so its run at exit does
// nothing after a failed start has already stopped the child.
pid_t g_server = -1;

void StopServer() {
    if (g_server > 0) {
        kill(g_server, SIGTERM);
        waitpid(g_server, nullptr, 0);
        g_server = -1;
    }
}

// The first executable Xvfb on PATH, or empty.
std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        // An empty PATH entry means the current directory: "/a::/b" tries /a/Xvfb, ./Xvfb, then
        // /b/Xvfb.
        if (candidate.empty()) candidate = ".";
        candidate += "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

XvfbStatus Start(std::string* error) {
    const std::string xvfb = FindXvfb();
    if (xvfb.empty()) return XvfbStatus::kMissing;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return XvfbStatus::kFailed;
    }
    // Everything the child needs is made before fork.
    std::vector<std::string> args = {"Xvfb", "-displayfd",  "3",         "-screen",
                                     "0",    "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t child = fork();
    if (child < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return XvfbStatus::kFailed;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // shows that case.
        if (getppid() != parent) _exit(127);
        // dup2 clears close-on-exec on its copy. When the pipe already is descriptor 3 no copy is
        // made, so the flag is cleared by hand.
        if (fds[1] == 3) {
            fcntl(3, F_SETFD, 0);
        } else if (dup2(fds[1], 3) < 0) {
            _exit(127);
        }
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execv(xvfb.c_str(), argv.data());
        _exit(127);
    }
    // While the parent kept its write end open, read would not report end of file when the server
    // dies.
    close(fds[1]);
    g_server = child;
    std::atexit(StopServer);

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    for (;;) {
        pollfd pfd = {fds[0], POLLIN, 0};
        // The 30 seconds apply to each byte, not to the whole number.
        const int ready = poll(&pfd, 1, 30000);
        if (ready <= 0) {
            *error = "Xvfb did not report a display";
            break;
        }
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) {
            *error = "Xvfb ended without reporting a display";
            break;
        }
        if (c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (!error->empty() || number.empty()) {
        if (error->empty()) *error = "Xvfb reported an empty display";
        StopServer();
        return XvfbStatus::kFailed;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return XvfbStatus::kReady;
}

}  // namespace

XvfbStatus StartXvfb(std::string* error) {
    static std::string first_error;
    static const XvfbStatus status = Start(&first_error);
    if (error) *error = first_error;
    return status;
}

}  // namespace ui_test

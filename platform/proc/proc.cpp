// Processes, processor affinity and thread priority.
#include "platform/proc/proc.h"

#include "platform/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

extern char** environ;

namespace proc {
namespace {

// Reads errno, so it must be called before another call can overwrite it.
std::error_code LastError() { return {errno, std::generic_category()}; }

// Splits the raw wait status into an exit code or a signal number. Exactly one of the two is
// filled in for an ended child; exited tells which.
ExitStatus DecodeStatus(int status) {
    ExitStatus out;
    if (WIFEXITED(status)) {
        out.exited = true;
        out.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
    }
    return out;
}

// Collects the child when it has ended: 1 collected, 0 still running, -1 error.
int TryCollect(pid_t pid, ExitStatus* status) {
    int raw = 0;
    pid_t r;
    do {
        // WNOHANG makes the call answer 0 at once while the child runs. A collected child is gone
        // from the system, so its status can be had only once.
        r = waitpid(pid, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return 0;
    *status = DecodeStatus(raw);
    return 1;
}

// A cpu set of any size, freed with the object.
struct CpuSet {
    // The allocation may fail and leave set null, so users must check it before passing it on. The
    // size is in bytes, as the _S macros and the scheduler calls expect.
    explicit CpuSet(int count) : count(count), size(CPU_ALLOC_SIZE(count)), set(CPU_ALLOC(count)) {
        if (set) CPU_ZERO_S(size, set);
    }
    ~CpuSet() {
        if (set) CPU_FREE(set);
    }
    // A copy would free the same set twice.
    CpuSet(const CpuSet&) = delete;
    CpuSet& operator=(const CpuSet&) = delete;
    int count;
    size_t size;
    cpu_set_t* set;
};

// The thread ids of this process.
std::vector<pid_t> ThreadIds() {
    std::vector<pid_t> ids;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return ids;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long id = std::strtol(e->d_name, &end, 10);
        // Takes only names that are numbers throughout, which leaves out "." and "..". The list is
        // a snapshot: threads may start or end while it is read.
        if (end != e->d_name && *end == '\0' && id > 0) ids.push_back(static_cast<pid_t>(id));
    }
    closedir(dir);
    return ids;
}

}  // namespace

// Starts a program with a clean signal state and only the standard descriptors. The caller gets
// the pid and has to collect the child with Wait; on failure pid is left untouched.
bool Spawn(const std::string& program, const std::vector<std::string>& arguments, pid_t* pid,
           std::error_code& ec, const SpawnOptions& options) {
    if (program.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // A relative program is the caller's, not the working folder's.
    std::string path = program;
    // The working folder is changed in the child before the program is loaded. Without this step
    // "bin/tool" started from /home with the working folder /tmp would be sought as /tmp/bin/tool.
    if (path[0] != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        if (!cwd) {
            ec = LastError();
            return false;
        }
        path = std::string(cwd.get()) + "/" + path;
    }

    std::vector<char*> argv;
    // Room for the program's path, the arguments and the closing null. The pointers lead into path
    // and arguments, which must stay unchanged until the child is started.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int err = posix_spawn_file_actions_init(&actions);
    // The posix_spawn family returns its error number instead of setting errno, so LastError would
    // be wrong for these calls.
    if (err != 0) {
        ec = {err, std::generic_category()};
        return false;
    }
    err = posix_spawnattr_init(&attr);
    if (err != 0) {
        posix_spawn_file_actions_destroy(&actions);
        ec = {err, std::generic_category()};
        return false;
    }
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    // Blocked and ignored signals survive an exec. An empty mask and default handling for all
    // signals keep the caller's settings from making the child deaf to, say, SIGTERM.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    // From here each step runs only if the ones before succeeded, so the first error is kept and
    // one cleanup below serves every outcome.
    err = posix_spawnattr_setflags(&attr, flags);
    if (err == 0) err = posix_spawnattr_setsigmask(&attr, &empty);
    if (err == 0) err = posix_spawnattr_setsigdefault(&attr, &all);
    // Closes every descriptor from 3 up in the child, so it does not hold the caller's files,
    // pipes or sockets open; 0, 1 and 2 stay shared.
    if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (err == 0 && !options.working_folder.empty()) {
        err = posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
    }
    pid_t child = -1;
    if (err == 0) err = posix_spawn(&child, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        ec = {err, std::generic_category()};
        return false;
    }
    *pid = child;
    ec.clear();
    return true;
}

// Waits for a child of this process and collects it. A negative timeout waits without limit, zero
// looks once, and after kTimedOut the child is still there to be waited for again.
WaitResult Wait(pid_t pid, int timeout_ms, ExitStatus* status, std::error_code& ec) {
    if (pid <= 0) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return WaitResult::kFailed;
    }
    if (timeout_ms < 0) {
        int raw = 0;
        pid_t r;
        do {
            r = waitpid(pid, &raw, 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            ec = LastError();
            return WaitResult::kFailed;
        }
        *status = DecodeStatus(raw);
        ec.clear();
        return WaitResult::kEnded;
    }

    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // A pidfd lets poll wake as soon as the process ends. Where the kernel has none the value is
    // negative and the loop looks every 10 ms at most.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        // Looking before the time check means that a timeout of zero still finds an ended child,
        // and so does the last round after the limit has passed.
        int got = TryCollect(pid, status);
        if (got != 0) {
            if (pidfd >= 0) close(pidfd);
            if (got < 0) {
                ec = LastError();
                return WaitResult::kFailed;
            }
            ec.clear();
            return WaitResult::kEnded;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            // The result is not needed: whether the process ended, the time ran out or a signal
            // broke in, the loop looks again.
            poll(&p, 1, static_cast<int>(left));  // readable once the process has ended
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
        }
    }
    if (pidfd >= 0) close(pidfd);
    ec.clear();
    return WaitResult::kTimedOut;
}

bool IsRunning(pid_t pid) {
    if (pid <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child uncollected, so a later Wait still gets its status.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        return info.si_pid == 0;  // our child; si_pid is set once it has ended
    }
    if (errno != ECHILD) return false;
    // Not our child: it runs when it exists and is not a zombie.
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    std::string stat;
    std::error_code ec;
    // The process was found to exist a moment ago, so when its state cannot be read it counts as
    // running.
    if (!vfs::ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat, ec, 1u << 16)) {
        return true;
    }
    // The name stands in parentheses and may itself hold spaces or a ")". In "42 (a) b) S 1" the
    // last one ends the name, and the state S is two characters on.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return true;
    char state = stat[paren + 2];
    return state != 'Z' && state != 'X';
}

bool RestrictToFirstAllowedCpu(int* cpu, std::error_code& ec) {
    // The set may be larger than the default cpu_set_t on big machines.
    int count = CPU_SETSIZE;
    std::unique_ptr<CpuSet> allowed;
    for (;;) {
        allowed = std::make_unique<CpuSet>(count);
        if (allowed->set == nullptr) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return false;
        }
        if (sched_getaffinity(0, allowed->size, allowed->set) == 0) break;
        // EINVAL means that the kernel's set does not fit the buffer. The size doubles and the
        // call is repeated, up to about a million processors; other errors end the search.
        if (errno != EINVAL || count >= (1 << 20)) {
            ec = LastError();
            return false;
        }
        count *= 2;
    }
    int first = -1;
    for (int i = 0; i < count; ++i) {
        if (CPU_ISSET_S(i, allowed->size, allowed->set)) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    CpuSet one(count);
    CPU_SET_S(first, one.size, one.set);

    // Affinity belongs to each thread: set it on every thread, again for any that started
    // meanwhile (they may have copied the old set), until no new one turns up.
    std::set<pid_t> done;
    // Each round lists the threads anew and handles those not seen before; a round without a new
    // one ends the loop. The limit of 100 keeps a process that starts threads constantly from
    // holding it here.
    for (int round = 0; round < 100; ++round) {
        bool fresh = false;
        for (pid_t tid : ThreadIds()) {
            if (done.count(tid) != 0) continue;
            fresh = true;
            // ESRCH means that the thread ended after it was listed, which is no failure.
            if (sched_setaffinity(tid, one.size, one.set) != 0 && errno != ESRCH) {
                ec = LastError();
                return false;
            }
            done.insert(tid);
        }
        if (!fresh) break;
    }
    if (done.empty() && sched_setaffinity(0, one.size, one.set) != 0) {
        ec = LastError();  // no /proc: at least the calling thread
        return false;
    }
    *cpu = first;
    ec.clear();
    return true;
}

bool SetThreadPriorityLowest(int* previous_nice, std::error_code& ec) {
    // On Linux the nice value belongs to a thread, so passing the thread's id changes this thread
    // alone.
    pid_t tid = gettid();
    // -1 is also a valid nice value, so only a cleared errno can tell it from a failure.
    errno = 0;
    int old = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (old == -1 && errno != 0) {
        ec = LastError();
        return false;
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19) != 0) {
        ec = LastError();
        return false;
    }
    *previous_nice = old;
    ec.clear();
    return true;
}

// Going back to a lower nice value raises the priority, which the system may refuse an ordinary
// user. Both error codes for that become permission_denied, so callers can test for one.
bool RestoreThreadPriority(int previous_nice, std::error_code& ec) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), previous_nice) != 0) {
        ec = (errno == EACCES || errno == EPERM)
                 ? std::make_error_code(std::errc::permission_denied)
                 : LastError();
        return false;
    }
    ec.clear();
    return true;
}

bool LowerThreadPriority(int increment, std::error_code& ec) {
    ec.clear();
    // Zero or a negative step succeeds without a change, so this function cannot raise the
    // priority.
    if (increment <= 0) return true;
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) {
        ec = LastError();
        return false;
    }
    // 19 is the lowest priority there is: from 15 a step of 10 gives 19, not 25.
    if (setpriority(PRIO_PROCESS, tid, std::min(19, current + increment)) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

bool ExecutablePath(std::string* out) { return vfs::ExecutablePath(out); }

}  // namespace proc

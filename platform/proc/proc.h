// Processes: starting programs, waiting for them, processor affinity and thread priority.
//
// Functions report failure through their result and a std::error_code; none lets an exception
// escape.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace proc {

struct SpawnOptions {
    // Folder the program starts in; empty: the caller's current folder.
    std::string working_folder;
    // Starts the program as the leader of a session and process group of its own, so a
    // signal sent to the caller's terminal or group (Ctrl+C) does not reach it.
    bool new_session = false;
};

// Starts program with the given arguments (argv[1...]; argv[0] is program). No shell is
// involved and the program is not looked up on PATH: a relative path is taken from the
// caller's current folder. The environment is inherited; no descriptor beyond standard input,
// output and error is passed on, and the signal mask and handlers start at their defaults.
// Answers the child's process id; a program that cannot be executed (missing, not
// executable, bad working folder) fails here with the reason.
//
// The child stays a child of this process: Wait for it (or let it be collected when this
// process ends); until then its exit status is kept for Wait.
bool Spawn(const std::string& program, const std::vector<std::string>& arguments, pid_t* pid,
           std::error_code& ec, const SpawnOptions& options = {});

struct ExitStatus {
    bool exited = false;  // ended by exit(): code holds its status
    int code = 0;
    int signal = 0;  // else the signal that ended it
};

enum class WaitResult { kEnded, kTimedOut, kFailed };

// Waits up to timeout_ms (negative: without limit) for a child started by Spawn to end and
// collects it. kTimedOut leaves the child running; kFailed (ec set) for a process that is not
// a child of this one.
WaitResult Wait(pid_t pid, int timeout_ms, ExitStatus* status, std::error_code& ec);

// True while the process exists and has not ended; a child that ended but was not collected
// yet counts as ended (and stays collectable by Wait).
bool IsRunning(pid_t pid);

// Restricts every thread of this process to the lowest-numbered processor it is currently
// allowed to run on (the old "first processor" rule, without naming a processor the process
// may not use). Threads started later inherit it. Answers that processor's number in *cpu.
bool RestrictToFirstAllowedCpu(int* cpu, std::error_code& ec);

// Lowers the calling thread's priority to the lowest (nice 19; on Linux the nice value of a
// thread is its own, so other threads keep theirs) and answers the previous nice value for
// RestoreThreadPriority. Meant for worker threads.
bool SetThreadPriorityLowest(int* previous_nice, std::error_code& ec);

// Sets the calling thread's nice value back. Raising a priority again needs the right to do so
// (CAP_SYS_NICE or a sufficient RLIMIT_NICE); without it this answers permission_denied and
// the thread stays at the lower priority, so a worker that needs its priority back should
// rather end and be replaced by a new thread.
bool RestoreThreadPriority(int previous_nice, std::error_code& ec);

// Lowers the calling thread's priority by `increment` nice steps, never below the lowest
// (nice 19); an increment of 0 or less changes nothing. Other threads keep theirs.
bool LowerThreadPriority(int increment, std::error_code& ec);

// The calling thread's id as the system numbers threads (the process id for the main thread);
// never 0.
uint32_t CurrentThreadId();

// The full path of the running program (/proc/self/exe).
bool ExecutablePath(std::string* out);

}  // namespace proc

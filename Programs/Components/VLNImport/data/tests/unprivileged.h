// Test support: runs a check as a user without rights on the test's files. The tests run as
// root on CI, where write bits stop nobody; there the check runs in a child process as the
// unprivileged user "nobody" (65534). For another user it runs in the process itself.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vlnimport::test_support {

// The check's answer (0 to 255), or -1 when the child could not be run or did not exit.
inline int RunUnprivileged(const std::function<int()>& check) {
    if (geteuid() != 0) return check();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        _exit(check() & 0xFF);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vlnimport::test_support

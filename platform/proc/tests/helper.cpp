// Started by the process tests.
//   helper <report-file> <exit-code> [arguments...]
//     writes, each ended by a NUL: the current folder, $VLN_PROC_TEST_VALUE, the numbers of
//     the open descriptors above 2 (one text, separated by spaces), then every argument; then
//     ends with <exit-code>.
//   helper --sleep <milliseconds>
//   helper --session <report-file>
//     writes "leader" when it leads its own session and process group, else "member".
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--sleep") == 0) {
        usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--session") == 0) {
        bool leader = getsid(0) == getpid() && getpgrp() == getpid();
        FILE* f = std::fopen(argv[2], "w");
        if (!f) return 101;
        std::fputs(leader ? "leader" : "member", f);
        std::fclose(f);
        return 0;
    }
    if (argc < 3) return 100;
    std::string report;
    char cwd[4096];
    report += getcwd(cwd, sizeof cwd) ? cwd : "?";
    report.push_back('\0');
    const char* value = std::getenv("VLN_PROC_TEST_VALUE");
    report += value ? value : "(unset)";
    report.push_back('\0');
    std::string fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir)) {
            int fd = std::atoi(e->d_name);
            if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd <= 2 || fd == dirfd(dir)) continue;
            fds += (fds.empty() ? "" : " ") + std::string(e->d_name);
        }
        closedir(dir);
    }
    report += fds;
    report.push_back('\0');
    for (int i = 3; i < argc; ++i) {
        report += argv[i];
        report.push_back('\0');
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 101;
    std::fwrite(report.data(), 1, report.size(), f);
    std::fclose(f);
    return std::atoi(argv[2]);
}

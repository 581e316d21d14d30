// Stands in for the starter program VLnet in the vlncoop tests' install trees: appends its
// arguments to VLN_TEST_STARTER_RECORD, then becomes "VLNMain /VLNStart <its arguments>", as
// the starter starts the main program. The stand-in connection module of those trees cannot
// log in, so "/OnLine" is passed on as "/OffLine" (a start on-line would wait for the login).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (const char* path = std::getenv("VLN_TEST_STARTER_RECORD")) {
        std::string line = "started";
        for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
        line += "\n";
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, line.data(), line.size()) < 0) {
                // The record is for the test's eyes only.
            }
            close(fd);
        }
    }
    std::vector<char*> args;
    std::string program = VLN_MAIN_EXE, start = "/VLNStart";
    args.push_back(program.data());
    args.push_back(start.data());
    std::string offLine = "/OffLine";
    for (int i = 1; i < argc; ++i) {
        args.push_back(std::string(argv[i]) == "/OnLine" ? offLine.data() : argv[i]);
    }
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    return 127;
}

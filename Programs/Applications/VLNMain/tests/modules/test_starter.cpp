// Stands in for the starter program in the tests' install trees: appends one line to the file
// VLN_TEST_STARTER_RECORD with its arguments and whether the main program's mutex was still
// held when it ran ("held" or "free"), followed by the test options it inherited
// (VLN_TEST_OPTIONS), which tell the runs of one test apart.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ipc/ipc.h"

int main(int argc, char** argv) {
    const char* path = std::getenv("VLN_TEST_STARTER_RECORD");
    if (!path) return 1;
    std::string line;
    for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + " ";
    line += ipc::NamedMutex::IsHeldElsewhere("Norvik Corporation:VLNMain") ? "held" : "free";
    const char* options = std::getenv("VLN_TEST_OPTIONS");
    line += std::string(" ") + (options ? options : "");
    line += "\n";
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok ? 0 : 1;
}

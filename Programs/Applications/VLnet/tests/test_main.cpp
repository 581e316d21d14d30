// The main program as the starter's tests see it: appends one line to "<program>.record" with
// its arguments and whether the main program's mutex was free when it started, then ends.
#include <cstdio>
#include <string>

#include "platform/ipc/ipc.h"

int main(int argc, char** argv) {
    std::string line = ipc::NamedMutex::IsHeldElsewhere("Norvik Corporation:VLNMain") ? "held" : "free";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    const std::string record = std::string(argv[0]) + ".record";
    if (std::FILE* f = std::fopen(record.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    return 0;
}

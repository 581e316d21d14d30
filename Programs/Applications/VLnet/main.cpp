// VLnet: the program through which the system starts (desktop entry, cooperation client, the
// main program's own restart after an update). See Starter.h.
#include <string>
#include <vector>

#include "Programs/Applications/VLnet/Starter.h"
#include "platform/loop/loop.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    loop::Init();
    const int code = vlnet::RunStarter(args);
    loop::Shutdown();
    return code;
}

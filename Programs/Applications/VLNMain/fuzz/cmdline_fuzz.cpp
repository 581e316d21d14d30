// Fuzz target of the main program's command line: the bytes split at zero bytes into the
// arguments (UTF-8 as they arrive). The hand-over block's fields must stay zero-terminated
// within their size. Seeds: command lines as the starter, the desktop and users write them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    const vlnmain::CommandLine line = vlnmain::ParseCommandLine(arguments, "/home/user/Documents");
    if (std::memchr(line.block.Name, 0, sizeof line.block.Name) == nullptr ||
        std::memchr(line.block.Path, 0, sizeof line.block.Path) == nullptr) {
        __builtin_trap();
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string seeds[] = {
        std::string("/VLNStart\0/OffLine\0/E=Search", 28),
        std::string("-vlnstart\0/RegServer\0/UnregServer\0/VLNStart", 44),
        std::string("/VLNStart\0Bookmark/\xe6\x9d\xb1\xe4\xba\xac.vlb", 30),
        std::string("/VLNStart\0/home/user/x.vlb\0/e=") + std::string(40, 'n'),
        std::string("/VLNReboot\0/OnLine\0") + std::string(300, 'p'),
        std::string("/E=\xe2\x82\xac\0\xff\xfe", 9),
    };
    for (const std::string& seed : seeds) {
        emit("cmdline", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}

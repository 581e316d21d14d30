// vlncoop: drives the running map program through the cooperation client (see Commands.h).
// Exit status 0 when the call answered S_OK; else 1, with the HRESULT and its name on the
// standard error. Ctrl+C cancels a waiting call.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/com/classreg.h"
#include "tools/coopclient/Commands.h"

namespace {

std::atomic<bool> g_cancel{false};

void OnInterrupt(int) { g_cancel = true; }

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    CoInitialize(nullptr);
    HRESULT hr = vlncoop::Run(args, std::cout, std::cerr, g_cancel);
    CoFreeUnusedLibraries();
    CoUninitialize();
    std::cout.flush();
    if (hr == S_OK) return 0;
    std::fprintf(stderr, "0x%08X %s\n", static_cast<unsigned>(hr), vlncoop::HResultName(hr));
    return 1;
}

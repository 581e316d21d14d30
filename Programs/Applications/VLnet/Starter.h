// The starter: checks the browser engine, makes sure only one starter runs, waits for a main
// program that is still ending, installs downloaded updates while no main program runs, and
// starts the main program with its own command line.
#pragma once

#include <string>
#include <vector>

namespace vlnet {

// Exit codes.
enum StarterExit : int {
    kExitNormal = 0,
    kExitBrowserTooOld = 1,
    kExitStarterRuns = 2,
    kExitHandedOver = 3,
};

// The lowest engine version the pages are written for.
inline constexpr unsigned kMinEngine[3] = {2, 36, 0};

// The whole run; args are the starter's arguments (without the program name).
int RunStarter(const std::vector<std::string>& args);

// The update driver: installs what the download folder holds; answers whether the main
// program may start.
bool RunUpdateDriver(const std::string& installFolder);

}  // namespace vlnet

// The services of the stand-in register themselves: each file under services/ defines one
// ServiceRegistration at namespace scope, and main calls RegisterServices once before the
// server starts. A service reads its settings from server.options() ("--set KEY=VALUE").
#pragma once

#include <string>

#include "tools/standin/server.h"

namespace standin {

// Adds the service's routes; false and a reason when its settings are unusable.
using ServiceSetup = bool (*)(Server& server, std::string* error);

struct ServiceRegistration {
    ServiceRegistration(const char* name, ServiceSetup setup);
};

// Runs every registered service's set-up in the order of their names.
bool RegisterServices(Server& server, std::string* error);

}  // namespace standin

/*
 * Gathers set-up functions in one name-keyed table during static initialisation, then runs them
 * until one fails.
 */
#include "tools/standin/services.h"

#include <map>

namespace standin {
namespace {

// Created on first use, so registrations work whatever order the files' static objects are
// constructed in.
std::map<std::string, ServiceSetup>& Table() {
    static std::map<std::string, ServiceSetup> table;
    return table;
}

}  // namespace

ServiceRegistration::ServiceRegistration(const char* name, ServiceSetup setup) {
    Table()[name] = setup;
}

bool RegisterServices(Server& server, std::string* error) {
    for (const auto& [name, setup] : Table()) {
        std::string why;
        if (!setup(server, &why)) {
            *error = name + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace standin

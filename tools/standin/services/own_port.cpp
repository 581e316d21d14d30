/*
 * Starts a server on a loopback port the system picks and turns a request into log lines.
 */
#include "tools/standin/services/own_port.h"

#include <cstdio>

#include "tools/standin/request_log.h"

namespace standin {

// The new thread holds server by reference, so server must outlive it; *thread must not be
// joinable on entry, since assigning over a running thread terminates the program.
bool ServeOnOwnPort(httplib::Server& server, const std::string& portFile, const std::string& name,
                    std::thread* thread, std::string* error) {
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        *error = name + ": cannot listen";
        return false;
    }
    // Written only after the bind, so the file holds the port actually obtained.
    std::FILE* f = std::fopen(portFile.c_str(), "wb");
    if (!f) {
        *error = name + ": cannot write " + portFile;
        return false;
    }
    std::fprintf(f, "%d\n", port);
    std::fclose(f);
    *thread = std::thread([&server] { server.listen_after_bind(); });
    return true;
}

std::vector<std::string> LoggedHead(const httplib::Request& req, const std::string& target) {
    std::vector<std::string> head;
    // Only header lines pass through MaskCredentials; target is logged as given.
    head.push_back(req.method + " " + target + " " + req.version);
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        head.push_back(MaskCredentials(name + ": " + value));
    }
    return head;
}

}  // namespace standin

// What the services that listen on a port of their own (HTTPS, beside the core's HTTP port)
// share: binding, the port file, and the request log's view of a request.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

namespace standin {

// Binds server to a free port of 127.0.0.1, writes that port (one decimal line) to portFile and
// serves on *thread. False, with a reason that starts with name, when it cannot.
bool ServeOnOwnPort(httplib::Server& server, const std::string& portFile, const std::string& name,
                    std::thread* thread, std::string* error);

// The request line (with target in place of the one received) and the header lines of req,
// credentials masked, without the connection entries httplib adds. httplib keeps the headers
// sorted by name, not in the order sent.
std::vector<std::string> LoggedHead(const httplib::Request& req, const std::string& target);

}  // namespace standin

// The played map program's side of the cooperation connection, for the client's tests: a
// listening socket on 127.0.0.1 and the reading of one request.
#pragma once

#include <cstdint>
#include <string>

namespace cooptest {

// A socket listening on 127.0.0.1 at a free port (backlog as given), which VLN_COOP_PORT then
// names; -1 when it cannot be made.
int ListenForClients(int backlog, uint16_t* port = nullptr);

// Reads one request from the connection c: until its header and the body its Content-Length
// declares are there, the client stops sending, or ten seconds pass without a byte.
std::string ReadRequest(int c);

}  // namespace cooptest

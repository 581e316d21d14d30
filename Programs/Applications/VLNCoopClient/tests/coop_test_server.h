// The played map program's side of the cooperation connection, for the tests of the client and
// of the programs that use it: a listening socket on 127.0.0.1, the reading of one request, a
// server that answers every request alike, and the running program's marks (its mutex and its
// cooperation server's presence name).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"

namespace cooptest {

// A socket listening on 127.0.0.1 at a free port (backlog as given), which VLN_COOP_PORT then
// names; -1 when it cannot be made.
int ListenForClients(int backlog, uint16_t* port = nullptr);

// Reads one request from the connection c: until its header and the body its Content-Length
// declares are there, the client stops sending, or ten seconds pass without a byte.
std::string ReadRequest(int c);

// The cooperation server of the played map program: answers every request with the answer
// the test gives and keeps each request's bytes. VLN_COOP_PORT names it while it lives.
class AnsweringServer {
public:
    AnsweringServer();
    ~AnsweringServer();
    AnsweringServer(const AnsweringServer&) = delete;
    AnsweringServer& operator=(const AnsweringServer&) = delete;

    // xml in UTF-8; the answer carries it in Shift_JIS, as its declaration says.
    void SetAnswerXml(const std::string& xml);
    std::vector<std::string> Requests();
    // The XML of each request (the body after the declaration), in UTF-8.
    std::vector<std::string> RequestXml();

private:
    void Serve();

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string answer_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The marks of a running map program as the client looks for them: the main program's mutex
// and the presence name of its cooperation server.
class PlayedMapProgram {
public:
    PlayedMapProgram();
    // Takes both; false when either could not be taken.
    bool Run();

private:
    ipc::NamedMutex mutex_;
    ipc::Endpoint presence_;
};

}  // namespace cooptest

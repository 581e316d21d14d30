// TCP sockets on this machine's loopback address, for the local cooperation connection: a
// listener on 127.0.0.1, its accepted connections, and a client's connection with a time-out.
//
// Every socket here is non-blocking and closed on exec. Reads and writes never wait: they say
// when the socket has nothing (kAgain), and the caller waits for readiness, either with the
// GUI loop's descriptor watches or with WaitReadable / WaitWritable. Interrupted calls are
// restarted inside. Writes never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net::tcp {

// A socket listening on 127.0.0.1:port (address reuse on), or -1. *inUse (when given) tells
// whether the failure was that another socket holds the address.
int ListenLoopback(uint16_t port, bool* inUse = nullptr);

// The next waiting connection of a listener, or -1 when none waits (or the system refused
// one: try again at the next readiness report).
int Accept(int listener);

// A connection to 127.0.0.1:port, or -1 when it was refused or not made within timeoutMs.
int ConnectLoopback(uint16_t port, int timeoutMs);

enum class Io {
    kMoved,   // bytes went through (IoResult::bytes > 0)
    kEnd,     // the peer has sent all it will (reads only)
    kAgain,   // nothing now: wait for readiness
    kBroken,  // the connection failed
};

struct IoResult {
    Io status = Io::kBroken;
    size_t bytes = 0;
};

IoResult Receive(int fd, void* buffer, size_t size);
IoResult Send(int fd, const void* data, size_t size);

// Waits until the socket can be read (or written, or has failed); >0 ready, 0 when timeoutMs
// passed (a negative time-out waits for ever), <0 on an error.
int WaitReadable(int fd, int timeoutMs);
int WaitWritable(int fd, int timeoutMs);

// Shuts a connection down both ways and closes it.
void CloseConnection(int fd);
// Closes a listener.
void CloseListener(int fd);

}  // namespace net::tcp

// Who is on the other end of a loopback TCP connection: the owner of the peer's socket, as the
// kernel's socket diagnostics report it.
#pragma once

#include <cstdint>

namespace net {

// The user that owns the peer socket of the connected IPv4 TCP socket fd. False when the
// socket is not an IPv4 TCP connection, the peer's socket is not one of this host's (or is
// only a closed connection's remnant), or the kernel did not answer within a second.
bool LoopbackPeerUser(int fd, uint32_t* uid);

// The effective user of this process.
uint32_t CurrentUser();

}  // namespace net

/*
 * Parses the cooperation port from the environment anew on each call; trailing characters,
 * overflow or an out-of-range number give the default.
 */
#include "platform/net/coop_port.h"

#include <cerrno>
#include <cstdlib>

namespace net {

uint16_t CoopPort() {
    const char* text = std::getenv("VLN_COOP_PORT");
    if (!text || !*text) return kDefaultCoopPort;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 65535) return kDefaultCoopPort;
    return static_cast<uint16_t>(value);
}

}  // namespace net

// The port of the local cooperation connection, which the main program's server listens on
// and the cooperation client connects to.
#pragma once

#include <cstdint>

namespace net {

inline constexpr uint16_t kDefaultCoopPort = 10001;

// VLN_COOP_PORT when it holds a number from 1 to 65535, else kDefaultCoopPort.
uint16_t CoopPort();

}  // namespace net

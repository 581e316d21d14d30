// Rates of a port's own (termios2 with BOTHER), kept apart from <termios.h>, whose struct of
// the same name the kernel's header would clash with.
#pragma once

#include <cstdint>

namespace serial::detail {

// True when the port answers the termios2 requests.
bool OwnRatesSupported(int fd);
// Sets input and output to rate bits per second as a rate of the port's own.
bool SetOwnRate(int fd, uint32_t rate);
// The output rate the port reports through termios2.
bool GetOwnRate(int fd, uint32_t* rate);

}  // namespace serial::detail

/*
 * Reads and writes a terminal's speed as a plain number by fetching its whole termios2 and storing
 * it back with only the speed changed.
 */
#include "platform/serial/bother.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial::detail {

bool OwnRatesSupported(int fd) {
    struct termios2 t {};
    return ioctl(fd, TCGETS2, &t) == 0;
}

bool SetOwnRate(int fd, uint32_t rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    // Both speed fields are cleared first, because leftover bits would mix with BOTHER.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = rate;
    t.c_ispeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool GetOwnRate(int fd, uint32_t* rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    *rate = t.c_ospeed;
    return true;
}

}  // namespace serial::detail

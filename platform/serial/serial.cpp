/*
 * Drives a terminal device through one descriptor: Open takes it exclusively, Configure puts it
 * into raw mode at the wanted rate, and Read and Write then move the bytes. A table ties rates to
 * terminal constants and capability bits; a rate without a constant goes through termios2 instead.
 * Read polls the port together with a StopSignal's eventfd, so another thread can end the wait.
 * PortPath stands apart and turns a port number into a device path.
 */
#include "platform/serial/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/registry/registry.h"
#include "platform/serial/bother.h"
#include "platform/text/codepage.h"

namespace serial {

namespace {

struct NamedRate {
    uint32_t rate;
    speed_t constant;  // 0: the terminal layer has no constant for it
    uint32_t capability;
};

constexpr NamedRate kRates[] = {
    {75, B75, kBaud075},         {110, B110, kBaud110},         {150, B150, kBaud150},
    {300, B300, kBaud300},       {600, B600, kBaud600},         {1200, B1200, kBaud1200},
    {1800, B1800, kBaud1800},    {2400, B2400, kBaud2400},      {4800, B4800, kBaud4800},
    {7200, 0, kBaud7200},        {9600, B9600, kBaud9600},      {14400, 0, kBaud14400},
    {19200, B19200, kBaud19200}, {38400, B38400, kBaud38400},   {56000, 0, kBaud56000},
    {57600, B57600, kBaud57600}, {115200, B115200, kBaud115200}, {128000, 0, kBaud128000},
};

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// Returns 0 both for a table rate without a constant, such as 7200, and for an unknown one, such
// as 5000; Configure then uses termios2. The rates in the switch have no capability bit, so they
// stay out of the table.
speed_t ConstantOf(uint32_t rate) {
    for (const NamedRate& r : kRates)
        if (r.rate == rate) return r.constant;
    switch (rate) {
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return 0;
    }
}

// Entries with constant 0 are skipped, otherwise a constant of 0 would come back as 7200, the
// first such entry.
uint32_t RateOfConstant(speed_t constant) {
    for (const NamedRate& r : kRates)
        if (r.constant != 0 && r.constant == constant) return r.rate;
    switch (constant) {
        case B230400: return 230400;
        case B460800: return 460800;
        case B921600: return 921600;
        default: return 0;
    }
}

// A device without modem control lines answers these requests with one of these.
bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL || error == ENOSYS; }

}  // namespace

uint32_t RateCapability(uint32_t rate) {
    for (const NamedRate& r : kRates)
        if (r.rate == rate) return r.capability;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// StopSignal
// ---------------------------------------------------------------------------------------------
StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) close(fd_);
}

// Adds 1 to the eventfd's counter, which stays readable until Reset, so a raise before the reader
// starts waiting isn't lost.
void StopSignal::Raise() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read takes the whole counter and zeroes it: after three raises the first read yields 3, the
// second fails with EAGAIN and ends the loop. That needs EFD_NONBLOCK, or the second read would
// wait.
void StopSignal::Reset() {
    if (fd_ < 0) return;
    uint64_t value = 0;
    while (read(fd_, &value, sizeof value) > 0 || errno == EINTR) {
    }
}

bool StopSignal::IsRaised() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// ---------------------------------------------------------------------------------------------
// Port
// ---------------------------------------------------------------------------------------------
bool Port::Open(const std::string& path, std::error_code& ec) {
    Close();
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ec = LastError();
        return false;
    }
    if (!isatty(fd)) {
        ec = std::make_error_code(std::errc::inappropriate_io_control_operation);
        close(fd);
        return false;
    }
    // The lock belongs to this open of the device, so a second Port in the same process is refused
    // too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ec = errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy)
                                  : LastError();
        close(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0 && !NoModemLines(errno)) {
        ec = LastError();
        close(fd);
        return false;
    }
    fd_ = fd;
    ec.clear();
    return true;
}

void Port::Close() {
    if (fd_ < 0) return;
    // The exclusive mark sits on the terminal, not the descriptor, and can outlast it while
    // something else holds the terminal, so it is cleared before the close.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
    fd_ = -1;
}

uint32_t Port::SettableRates() const {
    if (fd_ < 0) return 0;
    uint32_t mask = 0;
    for (const NamedRate& r : kRates)
        if (r.constant != 0) mask |= r.capability;
    if (detail::OwnRatesSupported(fd_)) mask |= kBaudUser;
    return mask;
}

bool Port::Configure(uint32_t rate, std::error_code& ec) {
    if (fd_ < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    if (rate == 0) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        ec = LastError();
        return false;
    }
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at 0 a read returns at once with what is there; the waiting is left to poll in
    // Read.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t constant = ConstantOf(rate);
    if (constant != 0 && cfsetspeed(&t, constant) != 0) {
        ec = LastError();
        return false;
    }
    // With no constant, this call stores the raw settings at the old speed, and SetOwnRate then
    // changes only the speed. The order matters: SetOwnRate fetches the settings from the port, so
    // it keeps the ones stored here.
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        ec = LastError();
        return false;
    }
    if (constant == 0 && !detail::SetOwnRate(fd_, rate)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // The port must have taken the settings; a rate of its own may come out a little off
    // from the clock's divisor, and no more than 2 percent is accepted.
    termios back{};
    // tcsetattr succeeds when any one of the changes was made, so its success alone doesn't show
    // that all were.
    if (tcgetattr(fd_, &back) != 0) {
        ec = LastError();
        return false;
    }
    const uint32_t taken = Rate();
    const uint32_t off = taken > rate ? taken - rate : rate - taken;
    // off * 50 > rate is the 2 percent test in whole numbers: at 7200 a difference of 144 gives
    // 7200 and passes, 145 gives 7250 and fails. A rate with a constant must match exactly.
    if ((back.c_cflag & CSIZE) != CS8 || (back.c_cflag & (PARENB | CSTOPB | CRTSCTS)) != 0 ||
        (back.c_lflag & ICANON) != 0 || taken == 0 ||
        (constant != 0 ? taken != rate : off * 50 > rate)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    int lines = TIOCM_DTR;
    if (ioctl(fd_, TIOCMBIS, &lines) != 0 && !NoModemLines(errno)) {
        ec = LastError();
        return false;
    }
    lines = TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &lines) != 0 && !NoModemLines(errno)) {
        ec = LastError();
        return false;
    }
    tcflush(fd_, TCIFLUSH);
    ec.clear();
    return true;
}

// Asks termios2 first, as it gives the number itself; the fallback knows only rates with a
// constant and gives 0 for others.
uint32_t Port::Rate() const {
    if (fd_ < 0) return 0;
    uint32_t own = 0;
    if (detail::GetOwnRate(fd_, &own)) return own;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return 0;
    return RateOfConstant(cfgetospeed(&t));
}

Port::ReadResult Port::Read(void* buffer, size_t capacity, size_t* got, const StopSignal* stop,
                            int timeout_ms, std::error_code& ec) {
    *got = 0;
    ec.clear();
    if (fd_ < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return ReadResult::kFailed;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop && stop->ok() ? stop->fd() : -1, POLLIN, 0}};
    int n;
    do {
        n = poll(fds, 2, timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        ec = LastError();
        return ReadResult::kFailed;
    }
    if (fds[1].revents & POLLIN) return ReadResult::kStopped;
    if (n == 0) return ReadResult::kTimeout;
    const short events = fds[0].revents;
    if (events & (POLLERR | POLLNVAL)) {
        ec = std::make_error_code(std::errc::io_error);
        return ReadResult::kFailed;
    }
    if (events & POLLIN) {
        // What arrived before a hang-up is still read; the next call reports the hang-up.
        ssize_t r;
        do {
            r = read(fd_, buffer, capacity);
        } while (r < 0 && errno == EINTR);
        if (r > 0) {
            *got = static_cast<size_t>(r);
            return ReadResult::kData;
        }
        // The input can be gone by the time of the read; without a hang-up that is no failure, and
        // the caller can simply call again.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !(events & POLLHUP))
            return ReadResult::kTimeout;
        // A read of 0 bytes counts as the end of input, so capacity must be at least 1.
        ec = r == 0 ? std::make_error_code(std::errc::broken_pipe) : LastError();
        return ReadResult::kFailed;
    }
    if (events & POLLHUP) {
        ec = std::make_error_code(std::errc::broken_pipe);
        return ReadResult::kFailed;
    }
    return ReadResult::kTimeout;
}

bool Port::Write(const void* data, size_t size, std::error_code& ec) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = write(fd_, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            // The descriptor doesn't block, so a full output queue shows as EAGAIN; each such
            // stall waits up to a second for room before giving up.
            if (errno == EAGAIN) {
                pollfd out{fd_, POLLOUT, 0};
                if (poll(&out, 1, 1000) > 0) continue;
            }
            ec = LastError();
            return false;
        }
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool PortPath(int number, std::string* path) {
    if (number < 1 || path == nullptr) return false;
    reg::Key key;
    std::u16string value;
    // A missing key, a missing value and an empty one all lead to the default below, where number
    // 3 gives /dev/ttyUSB2.
    if (reg::OpenKey(reg::Hive::kCurrentUser, std::u16string(reg::kProductKey) + u"\\Gps",
                     reg::Access::kRead, &key) == reg::Status::kOk &&
        key.QueryString(u"Port" + text::Utf8ToUtf16(std::to_string(number)), &value) ==
            reg::Status::kOk &&
        !value.empty()) {
        *path = text::Utf16ToUtf8(value);
        return true;
    }
    *path = "/dev/ttyUSB" + std::to_string(number - 1);
    return true;
}

}  // namespace serial

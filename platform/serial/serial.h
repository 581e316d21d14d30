// Serial ports: a receiver on a terminal device, opened exclusively, set to raw 8N1 at a rate
// of its own, and read by a thread that a stop signal can wake.
//
// A port is opened by device path without becoming the controlling terminal, without blocking
// and closed on exec. It is taken for this process alone: TIOCEXCL refuses further opens by
// other users' programs and an flock refuses every other open that also asks for one (root's
// included), so a port in use answers device_or_resource_busy.
//
// Paths are UTF-8. A Port belongs to one thread at a time; StopSignal::Raise may be called from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace serial {

// The capability bits of the settable rates (as a port's properties report them) and the flag
// for a port that takes any rate.
inline constexpr uint32_t kBaud075 = 0x1, kBaud110 = 0x2, kBaud150 = 0x8, kBaud300 = 0x10,
                          kBaud600 = 0x20, kBaud1200 = 0x40, kBaud1800 = 0x80,
                          kBaud2400 = 0x100, kBaud4800 = 0x200, kBaud7200 = 0x400,
                          kBaud9600 = 0x800, kBaud14400 = 0x1000, kBaud19200 = 0x2000,
                          kBaud38400 = 0x4000, kBaud56000 = 0x8000, kBaud57600 = 0x40000,
                          kBaud115200 = 0x20000, kBaud128000 = 0x10000;
inline constexpr uint32_t kBaudUser = 0x10000000;

// The capability bit of a rate in bits per second; 0 for a rate without one.
uint32_t RateCapability(uint32_t rate);

// Wakes a waiting reader (an eventfd). Raised stays raised until Reset.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool ok() const { return fd_ >= 0; }
    void Raise();
    void Reset();
    bool IsRaised() const;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

class Port {
public:
    Port() = default;
    ~Port() { Close(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Opens the terminal device at path for reading and writing (closing what was open). A
    // path that is no terminal answers inappropriate_io_control_operation (ENOTTY), a port in
    // use device_or_resource_busy.
    bool Open(const std::string& path, std::error_code& ec);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // The settable rates of the open port: the capability bits of the rates the terminal
    // layer names, and kBaudUser when the port takes any rate (a rate of its own).
    uint32_t SettableRates() const;

    // Raw input and output, 8 data bits, no parity, one stop bit, receiver on, modem control
    // lines ignored (CLOCAL), no hardware or software flow control, at rate bits per second
    // (a named rate by its constant, any other as a rate of its own), read back to check that
    // the port took it; then DTR and RTS raised (a device without modem lines, such as a
    // pseudo-terminal, has none to raise). Pending input is discarded.
    bool Configure(uint32_t rate, std::error_code& ec);
    // The rate the port is set to now (0 when it cannot be read).
    uint32_t Rate() const;

    enum class ReadResult {
        kData,     // *got > 0 bytes read
        kTimeout,  // nothing arrived within the time
        kStopped,  // the stop signal is raised
        kFailed,   // the device is gone or failed (hang-up, EIO, end of input): ec says why
    };
    // Waits up to timeout_ms (negative: without limit) for input or the stop signal, then
    // reads what is there, at most capacity bytes. The stop signal wins over waiting input.
    ReadResult Read(void* buffer, size_t capacity, size_t* got, const StopSignal* stop,
                    int timeout_ms, std::error_code& ec);
    // Writes all of data (for tests of echoing devices and for commands to a receiver).
    bool Write(const void* data, size_t size, std::error_code& ec);

private:
    int fd_ = -1;
};

// The device path of port number n: the text value "Port<n>" of the user's key
// SOFTWARE\NORVIK CORPORATION\Veloranet\10.0\Gps when it is set, else /dev/ttyUSB<n-1>. False
// for n < 1.
bool PortPath(int number, std::string* path);

}  // namespace serial

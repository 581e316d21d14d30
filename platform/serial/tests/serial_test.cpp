// Serial ports over pseudo-terminal pairs: the test holds the master side as the receiver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/serial/serial.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"

namespace {

using serial::Port;
using serial::StopSignal;

// A pseudo-terminal pair; the slave's path is the port.
struct Pty {
    Pty() {
        int slave = -1;
        char name[256] = {};
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        // The port opens the slave by path; the master keeps it alive.
        close(slave);
    }
    ~Pty() { CloseMaster(); }
    // Setting master to -1 makes a second call do nothing: the destructor calls this again after a
    // test has closed the master itself.
    void CloseMaster() {
        if (master >= 0) close(master);
        master = -1;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master = -1;
    std::string path;
};

TEST(SerialPort, OpensExclusivelyAndRefusesWhatIsNoPort) {
    Pty pty;
    Port port, second;
    std::error_code ec;
    ASSERT_TRUE(port.Open(pty.path, ec)) << ec.message();
    // Both ports are in one process, yet the second is refused, because neither the exclusive mark
    // nor the flock makes an exception for the process that holds it.
    EXPECT_FALSE(second.Open(pty.path, ec));
    EXPECT_EQ(ec, std::errc::device_or_resource_busy);
    port.Close();
    // Checks that Close gave up both the exclusive mark and the lock, as the master keeps the
    // terminal alive in between.
    EXPECT_TRUE(second.Open(pty.path, ec)) << ec.message();

    Port missing;
    EXPECT_FALSE(missing.Open("/dev/ttyNoSuchPort77", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    vln::testing::ScratchFolder scratch("serial");
    ASSERT_TRUE(scratch.ok());
    const std::string file = scratch.Path("plain");
    // Creates an empty file and closes it at once. The file itself can be opened, so the refusal
    // has to come from the isatty check.
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_FALSE(missing.Open(file, ec));
    EXPECT_EQ(ec, std::errc::inappropriate_io_control_operation);
    EXPECT_FALSE(missing.IsOpen());
}

TEST(SerialPort, RawEightNoneOneAtNamedAndOwnRates) {
    Pty pty;
    Port port;
    std::error_code ec;
    ASSERT_TRUE(port.Open(pty.path, ec)) << ec.message();
    const uint32_t mask = port.SettableRates();
    EXPECT_TRUE(mask & serial::kBaud4800);
    EXPECT_TRUE(mask & serial::kBaud115200);
    EXPECT_FALSE(mask & serial::kBaud7200);  // no constant: taken as a rate of its own

    ASSERT_TRUE(port.Configure(4800, ec)) << ec.message();
    EXPECT_EQ(port.Rate(), 4800u);
    termios t{};
    // On Linux a query on the master of a pseudo-terminal answers with the slave's settings, so
    // this checks what Configure stored without asking the Port.
    ASSERT_EQ(tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B4800);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);

    ASSERT_TRUE(port.Configure(115200, ec)) << ec.message();
    EXPECT_EQ(port.Rate(), 115200u);
    // 7200 has no constant, so it works only where termios2 does. A pseudo-terminal has no clock
    // divisor, so the number comes back exactly.
    if (mask & serial::kBaudUser) {
        ASSERT_TRUE(port.Configure(7200, ec)) << ec.message();
        EXPECT_EQ(port.Rate(), 7200u);
    }
    EXPECT_FALSE(port.Configure(0, ec));

    EXPECT_EQ(serial::RateCapability(4800), 0x200u);
    EXPECT_EQ(serial::RateCapability(128000), 0x10000u);
    EXPECT_EQ(serial::RateCapability(4801), 0u);
}

TEST(SerialPort, ReadsBytesAsSentWithoutTranslation) {
    Pty pty;
    Port port;
    std::error_code ec;
    ASSERT_TRUE(port.Open(pty.path, ec));
    ASSERT_TRUE(port.Configure(4800, ec));
    char buffer[64];
    size_t got = 0;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, nullptr, 50, ec), Port::ReadResult::kTimeout);

    // Bytes a terminal in its usual mode would act on or change: CR may become LF, 0x03
    // interrupts, 0x11 and 0x13 are flow control and 0x7f erases. 0xff checks that the eighth bit
    // survives.
    const std::string sent = "$GPRMC,1*00\r\n\x03\x11\x13\x7f\xff";
    pty.Send(sent);
    std::string received;
    // One Read may return only part of the 18 bytes, so the pieces are joined until the count is
    // reached.
    while (received.size() < sent.size()) {
        ASSERT_EQ(port.Read(buffer, sizeof buffer, &got, nullptr, 2000, ec),
                  Port::ReadResult::kData)
            << ec.message();
        received.append(buffer, got);
    }
    EXPECT_EQ(received, sent);
}

TEST(SerialPort, StopSignalWakesABlockedReader) {
    Pty pty;
    Port port;
    StopSignal stop;
    ASSERT_TRUE(stop.ok());
    std::error_code ec;
    ASSERT_TRUE(port.Open(pty.path, ec));
    ASSERT_TRUE(port.Configure(4800, ec));
    // Starts as a value the reader isn't expected to return, so a pass shows that Read's answer
    // was stored.
    Port::ReadResult result = Port::ReadResult::kData;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        char buffer[16];
        size_t got = 0;
        std::error_code readEc;
        result = port.Read(buffer, sizeof buffer, &got, &stop, -1, readEc);
    });
    // Gives the reader time to enter poll. If it is late, the test still holds, because the signal
    // stays raised.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Raise();
    // The join comes before result is read, since the other thread writes it without a lock.
    reader.join();
    EXPECT_EQ(result, Port::ReadResult::kStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(stop.IsRaised());
    // Raised wins over waiting input; reset, the input is read.
    pty.Send("x");
    char c;
    size_t got = 0;
    EXPECT_EQ(port.Read(&c, 1, &got, &stop, 1000, ec), Port::ReadResult::kStopped);
    stop.Reset();
    EXPECT_FALSE(stop.IsRaised());
    EXPECT_EQ(port.Read(&c, 1, &got, &stop, 1000, ec), Port::ReadResult::kData);
}

TEST(SerialPort, UnpluggedDeviceFailsEveryReadAfterItsLastBytes) {
    Pty pty;
    Port port;
    std::error_code ec;
    ASSERT_TRUE(port.Open(pty.path, ec));
    ASSERT_TRUE(port.Configure(4800, ec));
    pty.Send("last");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.CloseMaster();
    char buffer[16];
    size_t got = 0;
    std::string received;
    Port::ReadResult result;
    int reads = 0;
    // The count bounds the loop at ten reads, so a port that kept giving data would end the test
    // with kData instead of hanging it.
    while ((result = port.Read(buffer, sizeof buffer, &got, nullptr, 1000, ec)) ==
               Port::ReadResult::kData &&
           ++reads < 10)
        received.append(buffer, got);
    EXPECT_EQ(result, Port::ReadResult::kFailed);
    EXPECT_TRUE(ec);
    // Both outcomes are accepted, as the hang-up may discard bytes not yet read; a part of the
    // text or changed bytes would fail.
    EXPECT_TRUE(received.empty() || received == "last") << received;
    // Without waiting: a failed device answers at once, again.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, nullptr, 1000, ec), Port::ReadResult::kFailed);
    // The limit lies below the 1000 ms timeout, so an answer that came by waiting it out would
    // fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(SerialPortPath, RegistryValueElseUsbDevice) {
    vln::testing::ScratchUserEnv env;
    std::string path;
    EXPECT_FALSE(serial::PortPath(0, &path));
    ASSERT_TRUE(serial::PortPath(1, &path));
    EXPECT_EQ(path, "/dev/ttyUSB0");
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser,
                             u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Gps", &key),
              reg::Status::kOk);
    // Only Port2 is set: number 2 takes the value, while number 3 still falls back to
    // /dev/ttyUSB2.
    ASSERT_EQ(key.SetString(u"Port2", u"/dev/pts/42"), reg::Status::kOk);
    ASSERT_TRUE(serial::PortPath(2, &path));
    EXPECT_EQ(path, "/dev/pts/42");
    ASSERT_TRUE(serial::PortPath(3, &path));
    EXPECT_EQ(path, "/dev/ttyUSB2");
}

}  // namespace

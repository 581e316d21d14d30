#include "tools/nmeagen/PtyFeeder.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

namespace nmeagen {

PtyFeeder::PtyFeeder() {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        master_ = -1;
        return;
    }
    close(slave);
    // A program the test starts must not inherit the master: its copy would keep the line up
    // after the unplug.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    path_ = name;
}

PtyFeeder::~PtyFeeder() { Unplug(); }

void PtyFeeder::Feed(std::string log, uint32_t baud) {
    Wait();
    if (master_ < 0) return;
    stop_ = false;
    thread_ = std::thread([this, log = std::move(log), baud] {
        const auto start = std::chrono::steady_clock::now();
        size_t sent = 0;
        while (sent < log.size() && !stop_) {
            size_t end = log.find('\n', sent);
            end = end == std::string::npos ? log.size() : end + 1;
            const ssize_t w = write(master_, log.data() + sent, end - sent);
            if (w <= 0) return;
            sent += static_cast<size_t>(w);
            // 10 bits a byte on the line.
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<int64_t>(sent) * 10'000'000 / baud));
        }
    });
}

void PtyFeeder::Wait() {
    if (thread_.joinable()) thread_.join();
}

void PtyFeeder::Unplug() {
    stop_ = true;
    Wait();
    if (master_ >= 0) close(master_);
    master_ = -1;
}

}  // namespace nmeagen

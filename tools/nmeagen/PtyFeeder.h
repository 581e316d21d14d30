// Test support: a receiver on a pseudo-terminal pair. The slave's path is the port; the feeder
// writes a log into the master at the line's pace (10 bits a byte at the given baud rate), on
// a thread of its own, and unplugs the receiver by closing the master.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace nmeagen {

class PtyFeeder {
public:
    PtyFeeder();
    ~PtyFeeder();
    PtyFeeder(const PtyFeeder&) = delete;
    PtyFeeder& operator=(const PtyFeeder&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return path_; }
    // Starts writing log line by line at baud (a previous feed is waited for first).
    void Feed(std::string log, uint32_t baud);
    // Waits until everything given is written.
    void Wait();
    // Stops feeding and closes the master: the port sees a hang-up.
    void Unplug();

private:
    int master_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace nmeagen

// Named objects that the processes of one user share: named mutexes, by which a program learns
// whether another instance of itself runs, and named endpoints, by which one process finds a
// window of another by its class name, reads that window's state word, brings it to the front
// and hands it a block of data, synchronously, receiving the answer of the owner's handler.
//
// Everything lives in one per-user folder: $XDG_RUNTIME_DIR/veloranet/, or /tmp/veloranet-<uid>/
// when XDG_RUNTIME_DIR is unset or not an absolute path. The folder is made (mode 0700) when it
// is missing; a folder that is not a real folder owned by the user is never used, and one owned
// by the user is kept at mode 0700. The environment is read at every call.
//
// A name is any non-empty byte string. It becomes a file name by keeping ASCII letters, digits,
// '-' and '_' and writing every other byte as %XX (upper-case hexadecimal), so
// "Norvik Corporation:VLNMain" is the file "Norvik%20Corporation%3AVLNMain.lock". A name whose
// file name would be longer than 255 bytes, or whose socket path would not fit a Unix socket
// address (107 bytes), is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ipc {

enum class Status {
    kOk,      // done: the mutex is held, the name is registered
    kBusy,    // another holder has it (another process, or another object of this process)
    kFailed,  // the folder or the name cannot be used, or the system refused
};

// The per-user folder, made when missing; empty when it cannot be used.
std::string RuntimeFolder();

// The file-name form of a name (without the suffix); empty for an empty name.
std::string EscapeName(std::string_view name);

// A named mutex: a write lock on the whole of the name's lock file, held by an open file
// description of this object. It is taken without waiting, and it goes with the process: when
// the process ends, also when it is killed, the lock is gone. The descriptor is closed on exec,
// so programs started by the holder never hold it; a child made by fork without exec shares
// the description, and the lock is freed only when both have let it go.
//
// Within one process two objects of the same name exclude each other as two processes do.
// Lock files stay in the folder after use (removing them would let two holders lock two
// different files of one name).
class NamedMutex {
public:
    explicit NamedMutex(std::string name);
    ~NamedMutex();  // lets the mutex go
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the mutex without waiting. kOk also when this object holds it already.
    Status TryLock();
    // Lets the mutex go; false when this object did not hold it.
    bool Unlock();
    bool IsLocked() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    // Whether some holder has the mutex, tested without taking it (a lock file that does not
    // exist yet is not made). False also when the folder or the name cannot be used.
    static bool IsHeldElsewhere(std::string_view name);

private:
    std::string name_;
    int fd_ = -1;
};

// Longest block SendCopyData carries.
inline constexpr size_t kMaxCopyData = 64 * 1024;
// How long a client waits for an endpoint's answer by default: a guard against an owner that
// hangs, not a measure of how long a handler may take.
inline constexpr int kDefaultTimeoutMs = 10000;

// A named endpoint: a listening Unix stream socket "<escaped name>.sock" in the per-user folder,
// served by a source on GLib's default main context, so its handlers run wherever that context
// is iterated: on the GUI thread, inside the GUI loop and inside every nested (modal) loop.
//
// One process at a time owns a name: the owner holds the lock "<escaped name>.sock.lock" for as
// long as the endpoint is registered, and only the holder of that lock creates or removes the
// socket file, so a socket file left behind by a process that died is replaced at the next
// registration and the socket of a live owner is never touched.
//
// Every connection is checked: a peer of another user is refused at once (on both sides), and a
// request is read only up to its declared, bounded size; a request that is malformed, too large
// or ended before it was complete is dropped without running a handler.
//
// Create, use and destroy on the thread that iterates the default main context. A handler may
// destroy the endpoint; it must not let an exception escape.
class Endpoint {
public:
    // The handler of a copy-data block: data is the sender's number, bytes the block (valid only
    // during the call). Its answer is the sender's result.
    using CopyDataHandler = std::function<intptr_t(uintptr_t data, std::span<const uint8_t> bytes)>;
    // The handler of a request to come to the front; maximise as the sender asked. Its answer is
    // the sender's result.
    using ActivateHandler = std::function<bool(bool maximise)>;

    Endpoint();
    ~Endpoint();  // unregisters
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // Registers the endpoint under name (one name per object; a registered object is
    // unregistered first). kBusy when a live process, or another object, owns the name.
    Status Register(std::string_view name);
    // Closes the socket and removes its file; nothing when not registered.
    void Unregister();
    bool IsRegistered() const;

    // The state word that GetUserData answers (0 at first); it may be set before registering.
    void SetUserData(uint32_t value);
    uint32_t GetUserData() const;

    // Without a handler a copy-data block answers 0 and an activation false.
    void SetCopyDataHandler(CopyDataHandler handler);
    void SetActivateHandler(ActivateHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The client side, from any process of the user (any thread; these calls block the caller, and
// a thread must not call its own process's endpoints while that process's GUI loop waits for it).

// Whether a live endpoint of the user has the name (a connection test; no handler runs).
bool Find(std::string_view name);

// The endpoint's state word; none when there is no such endpoint or it did not answer in time.
std::optional<uint32_t> GetUserData(std::string_view name, int timeout_ms = kDefaultTimeoutMs);

// Asks the endpoint's owner to come to the front (maximised when maximise is true). True when
// its handler answered true.
bool Activate(std::string_view name, bool maximise, int timeout_ms = kDefaultTimeoutMs);

// Hands bytes (at most kMaxCopyData) and data to the endpoint's copy-data handler and answers
// the handler's result; none when there is no such endpoint, the block is too large, or the
// answer did not come in time (the handler may still run).
std::optional<intptr_t> SendCopyData(std::string_view name, uintptr_t data,
                                     std::span<const uint8_t> bytes,
                                     int timeout_ms = kDefaultTimeoutMs);

}  // namespace ipc

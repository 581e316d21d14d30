// The other process of the cross-process tests. Every mode ends when its standard input ends.
//   helper lock <name>
//     takes the named mutex and prints "locked", "busy" or "failed".
//   helper wait
//     prints "waiting" and does nothing more (a program started while the test holds a mutex).
//   helper serve <name> <user data>
//     registers an endpoint on the GUI loop and prints "registered", "busy" or "failed". Its
//     copy-data handler prints "copydata <data> <size> <name>|<path> <gui>" (name and path read
//     as a hand-over block when the block has that size; <gui> 1 on the GUI thread) and answers
//     the FNV-1a hash of the block, except for two numbers: kSetUserData sets the state word
//     from the block's first four bytes, kCount answers how many blocks were handled before.
//     Its activate handler prints "activate <0|1>" and answers true.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/loop/loop.h"

namespace {

constexpr uintptr_t kSetUserData = 0x5E7;
constexpr uintptr_t kCount = 0xC0;
constexpr size_t kHandOverSize = 292;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void WaitForEndOfInput() {
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

const char* StatusText(ipc::Status status) {
    switch (status) {
        case ipc::Status::kOk:
            return "ok";
        case ipc::Status::kBusy:
            return "busy";
        case ipc::Status::kFailed:
            break;
    }
    return "failed";
}

uint32_t Fnv1a(std::span<const uint8_t> bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

int Serve(const char* name, uint32_t user_data) {
    if (!loop::Init()) return 3;
    ipc::Endpoint endpoint;
    endpoint.SetUserData(user_data);
    int handled = 0;
    endpoint.SetCopyDataHandler([&](uintptr_t data, std::span<const uint8_t> bytes) -> intptr_t {
        if (data == kCount) return handled;
        ++handled;
        if (data == kSetUserData) {
            if (bytes.size() < 4) return 0;
            uint32_t value;
            std::memcpy(&value, bytes.data(), 4);
            endpoint.SetUserData(value);
            return 1;
        }
        std::string text;
        if (bytes.size() == kHandOverSize) {
            const char* block = reinterpret_cast<const char*>(bytes.data());
            text = std::string(block, strnlen(block, 32)) + "|" +
                   std::string(block + 32, strnlen(block + 32, 260));
        }
        Say("copydata " + std::to_string(data) + " " + std::to_string(bytes.size()) + " " + text +
            " " + (loop::IsGuiThread() ? "1" : "0"));
        return Fnv1a(bytes);
    });
    endpoint.SetActivateHandler([](bool maximise) {
        Say(std::string("activate ") + (maximise ? "1" : "0"));
        return true;
    });
    const ipc::Status status = endpoint.Register(name);
    Say(status == ipc::Status::kOk ? "registered" : StatusText(status));
    if (status != ipc::Status::kOk) {
        WaitForEndOfInput();
        loop::Shutdown();
        return 0;
    }
    g_unix_fd_add(
        STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint fd, GIOCondition, gpointer) -> gboolean {
            char buffer[64];
            if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
            loop::Quit(0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    loop::Run();
    endpoint.Unregister();
    loop::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "lock") == 0) {
        ipc::NamedMutex mutex(argv[2]);
        const ipc::Status status = mutex.TryLock();
        Say(status == ipc::Status::kOk ? "locked" : StatusText(status));
        WaitForEndOfInput();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
        Say("waiting");
        WaitForEndOfInput();
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "serve") == 0) {
        return Serve(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)));
    }
    return 2;
}

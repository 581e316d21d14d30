// standin: the stand-in for the outside services, on 127.0.0.1.
//
//   standin [--port N] [--port-file FILE] [--root DIR] [--log FILE] [--fault PATH?SWITCHES]...
//           [--set KEY=VALUE]...
//
// The services (map data, login, search, news ...) register their routes from services/;
// --set passes them their settings.
// --port 0 (the default) takes any free port; the port file receives the port once the
// server listens. SIGINT and SIGTERM end the server.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/standin/fixtures.h"
#include "tools/standin/services.h"
#include "tools/standin/server.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: standin [--port N] [--port-file FILE] [--root DIR] [--log FILE]\n"
                 "               [--fault PATH?status=N&stall=MS&close-mid-body&"
                 "wrong-length=N&framing=chunked|close]... [--set KEY=VALUE]...\n");
}

bool ParseArgs(int argc, char** argv, standin::Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--port") {
            if (!value(&v)) return false;
            int port = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc() || p != v.data() + v.size() || port < 0 || port > 65535) {
                return false;
            }
            options->port = port;
        } else if (arg == "--port-file") {
            if (!value(&options->port_file)) return false;
        } else if (arg == "--root") {
            if (!value(&options->root)) return false;
        } else if (arg == "--log") {
            if (!value(&options->log_file)) return false;
        } else if (arg == "--set") {
            if (!value(&v)) return false;
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) return false;
            options->settings[v.substr(0, eq)] = v.substr(eq + 1);
        } else if (arg == "--fault") {
            if (!value(&v)) return false;
            options->faults.push_back(v);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    standin::Options options;
    if (!ParseArgs(argc, argv, &options)) {
        Usage();
        return 2;
    }

    // Signals are taken by one thread; every other thread keeps them blocked.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    standin::Server server(options);
    standin::RegisterFixtures(server, options.root);
    std::string error;
    if (!standin::RegisterServices(server, &error)) {
        std::fprintf(stderr, "standin: %s\n", error.c_str());
        return 1;
    }

    if (!server.Start(&error)) {
        std::fprintf(stderr, "standin: %s\n", error.c_str());
        return 1;
    }
    std::thread([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.Stop();
    }).detach();

    std::fprintf(stderr, "standin: listening on 127.0.0.1:%d\n", server.Port());
    server.Serve();
    return 0;
}

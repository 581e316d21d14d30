// The core of the stand-in: an HTTP/1.1 server on 127.0.0.1 that logs every request as it
// arrived, applies the fault switches and hands each request to the service registered for
// its path. The services (fixture files, and the map, login, search ... services) live in
// files of their own and register their routes at start.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/faults.h"
#include "tools/standin/request_log.h"

namespace standin {

struct Options {
    int port = 0;                     // 0: any free port
    std::string port_file;            // written with the port once the server listens
    std::string root;                 // fixture files
    std::string log_file;             // request log
    std::vector<std::string> faults;  // "--fault" switches
    // "--set KEY=VALUE" settings of the services (data folders, certificate files ...).
    std::map<std::string, std::string> settings;

    // The setting of that key, or fallback.
    std::string Setting(const std::string& key, const std::string& fallback = {}) const {
        auto it = settings.find(key);
        return it == settings.end() ? fallback : it->second;
    }
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const Options& options() const { return options_; }

    // Registers a service for a method ("GET" also takes HEAD) and a path: the exact path, or
    // every path that starts with it when it ends in "*". The first matching route answers.
    void Route(std::string method, std::string path, Handler handler);
    // Answers GET and HEAD requests that no route takes (the fixture files).
    void SetFallback(Handler handler);

    // Opens the log, applies the command-line faults and binds 127.0.0.1; false and a reason
    // when any of that fails. Writes the port file once the socket listens.
    bool Start(std::string* error);
    int Port() const { return port_; }
    // Serves until Stop.
    void Serve();
    // Ends Serve and every stall; thread-safe.
    void Stop();
    bool Stopping() const { return stopping_.load(); }
    // Sleeps ms milliseconds; false when shut-down ended the sleep early.
    bool Sleep(long ms);

    FaultTable& Faults() { return faults_; }

private:
    class Engine;
    struct RouteEntry {
        std::string method;
        std::string path;
        bool prefix;
        Handler handler;
    };

    void Dispatch(const httplib::Request& req, httplib::Response& res);
    void Control(const httplib::Request& req, httplib::Response& res);
    const Handler* FindRoute(const std::string& method, const std::string& path) const;
    void ApplyFramingFaults(const Fault& fault, const httplib::Request& req,
                            httplib::Response& res);

    Options options_;
    std::unique_ptr<Engine> engine_;
    RequestLog log_;
    FaultTable faults_;
    std::vector<RouteEntry> routes_;
    Handler fallback_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
};

}  // namespace standin

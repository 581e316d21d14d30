// The stand-in update service: the package list and the packages, over HTTPS on a port of
// its own, with byte ranges.
//
// Settings (--set):
//   update.port-file   file that receives the HTTPS port once it listens (the service runs only
//                      when this is given)
//   update.cert, update.key   PEM certificate and key of the server
//   update.root        folder whose files are served by path (default: the fixture folder);
//                      the package list is one of them (e.g. /download/Update/UpdateInfo100.xml)
//   update.log-file    request log
//
// Answers: GET of a file answers 200 with the whole file, or with "Range: bytes=a-b" (or
// "a-") 206 with "Content-Range: bytes a-e/total" (the range cut at the end of the file), or
// 416 with "Content-Range: bytes */total" when a lies at or beyond the end. Every answer
// carries an ETag (from the content) and Last-Modified. Missing files answer 404.
//
// Fault switches, per path, set with GET /standin/update-fault?path=<path>&mode=<mode>
// [&after=<bytes>][&ms=<milliseconds>] (path=all for every path; mode=clear removes it):
//   404, 500          that status
//   norange           Range is ignored: always 200 with the whole file
//   stall             the body stops for ms milliseconds (default 30000) after <after> bytes
//   close             the connection is closed after <after> bytes of the body
//   change            the entity changes with every request: a new ETag and Last-Modified and
//                     the file's last byte turned over, as if the package was replaced between
//                     two requests
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/standin/http_date.h"
#include "tools/standin/request_log.h"
#include "tools/standin/services.h"
#include "tools/standin/services/own_port.h"

namespace standin {

namespace {

struct Fault {
    std::string mode;
    long after = 0;
    long ms = 30000;
};

bool ToLong(const std::string& text, long* out) {
    long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < 0) return false;
    *out = v;
    return true;
}

// FNV-1a over the content, as the entity tag.
std::string Tag(const std::string& data, unsigned generation) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
    char buf[48];
    std::snprintf(buf, sizeof buf, "\"%016llx-%u\"", static_cast<unsigned long long>(h),
                  generation);
    return buf;
}

class UpdateService {
public:
    ~UpdateService() { Stop(); }

    bool Setup(Server& server, std::string* error) {
        const Options& o = server.options();
        const std::string portFile = o.Setting("update.port-file");
        if (portFile.empty()) return true;
        const std::string cert = o.Setting("update.cert");
        const std::string key = o.Setting("update.key");
        if (cert.empty() || key.empty()) {
            *error = "update: update.cert and update.key are needed";
            return false;
        }
        root_ = o.Setting("update.root", o.root);
        if (root_.empty()) {
            *error = "update: no folder to serve";
            return false;
        }
        const std::string logFile = o.Setting("update.log-file");
        if (!logFile.empty() && !log_.Open(logFile)) {
            *error = "update: cannot write " + logFile;
            return false;
        }
        https_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!https_->is_valid()) {
            *error = "update: the certificate or key cannot be used";
            return false;
        }
        https_->set_read_timeout(10, 0);
        https_->set_write_timeout(10, 0);
        https_->Get("/standin/update-fault",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        SetFault(req, res);
                    });
        https_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            Answer(req, res);
        });
        return ServeOnOwnPort(*https_, portFile, "update", &thread_, error);
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (https_) https_->stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Log(const httplib::Request& req) {
        const std::vector<std::string> head = LoggedHead(req, req.target);
        log_.Write(req.method, req.target, head, req.body);
    }

    bool Sleep(long ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }

    void SetFault(const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.get_param_value("path");
        Fault fault;
        fault.mode = req.get_param_value("mode");
        const bool known = fault.mode == "404" || fault.mode == "500" || fault.mode == "norange" ||
                           fault.mode == "stall" || fault.mode == "close" ||
                           fault.mode == "change" || fault.mode == "clear";
        bool ok = !path.empty() && known;
        if (req.has_param("after")) ok = ok && ToLong(req.get_param_value("after"), &fault.after);
        if (req.has_param("ms")) ok = ok && ToLong(req.get_param_value("ms"), &fault.ms);
        if (!ok) {
            res.status = 400;
            res.set_content("bad fault\n", "text/plain");
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (fault.mode == "clear") {
            faults_.erase(path);
        } else {
            faults_[path] = fault;
        }
        res.set_content("ok\n", "text/plain");
    }

    Fault FaultFor(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = faults_.find(path);
        if (it == faults_.end()) it = faults_.find("all");
        return it == faults_.end() ? Fault{} : it->second;
    }

    void Answer(const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        const Fault fault = FaultFor(path);
        if (fault.mode == "404" || fault.mode == "500") {
            res.status = fault.mode == "404" ? 404 : 500;
            res.set_content("fault\n", "text/plain");
            return;
        }
        if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) {
            res.status = 404;
            return;
        }
        std::ifstream in(root_ + path, std::ios::binary);
        if (!in) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        auto data = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            res.status = 500;
            return;
        }
        unsigned generation = 0;
        if (fault.mode == "change") {
            std::lock_guard<std::mutex> lock(mutex_);
            generation = ++generations_[path];
            if (!data->empty() && (generation & 1)) data->back() = static_cast<char>(~data->back());
        }
        const size_t total = data->size();
        res.set_header("ETag", Tag(*data, generation));
        res.set_header("Last-Modified", FormatHttpDate(1766102400 + generation));
        res.set_header("Accept-Ranges", "bytes");

        size_t first = 0;
        size_t last = total ? total - 1 : 0;
        const std::string range = req.get_header_value("Range");
        // The ranges are answered here, byte for byte as this service means them; the
        // library must not cut the answer a second time.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (!range.empty() && fault.mode != "norange") {
            long a = 0, b = -1;
            const std::string spec = range.rfind("bytes=", 0) == 0 ? range.substr(6) : "";
            const size_t dash = spec.find('-');
            bool ok = dash != std::string::npos && dash > 0 && ToLong(spec.substr(0, dash), &a);
            if (ok && dash + 1 < spec.size()) ok = ToLong(spec.substr(dash + 1), &b) && b >= a;
            if (!ok) {
                res.status = 400;
                return;
            }
            if (static_cast<size_t>(a) >= total) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(total));
                res.set_content("", "application/octet-stream");
                return;
            }
            first = static_cast<size_t>(a);
            if (b >= 0) last = std::min(last, static_cast<size_t>(b));
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(last) + "/" +
                                                std::to_string(total));
        } else {
            res.status = 200;
        }
        const size_t length = total ? last - first + 1 : 0;
        res.set_content_provider(
            length, "application/octet-stream",
            [this, data, first, fault, sent = size_t{0}, stalled = false](
                size_t offset, size_t want, httplib::DataSink& sink) mutable {
                const size_t n = std::min<size_t>(want, 65536);
                if (fault.mode == "close" && offset + n > static_cast<size_t>(fault.after)) {
                    const size_t keep = fault.after > static_cast<long>(offset)
                                            ? static_cast<size_t>(fault.after) - offset
                                            : 0;
                    if (keep) sink.write(data->data() + first + offset, keep);
                    return false;  // the connection goes down mid-body
                }
                if (fault.mode == "stall" && !stalled &&
                    offset + n > static_cast<size_t>(fault.after)) {
                    const size_t keep = static_cast<size_t>(fault.after) > offset
                                            ? static_cast<size_t>(fault.after) - offset
                                            : 0;
                    if (keep && !sink.write(data->data() + first + offset, keep)) return false;
                    stalled = true;
                    if (!Sleep(fault.ms)) return false;
                    return true;
                }
                sent += n;
                return sink.write(data->data() + first + offset, n);
            });
    }

    std::unique_ptr<httplib::SSLServer> https_;
    std::thread thread_;
    RequestLog log_;
    std::string root_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Fault> faults_;
    std::map<std::string, unsigned> generations_;
};

UpdateService& Service() {
    static UpdateService service;
    return service;
}

bool SetupUpdate(Server& server, std::string* error) { return Service().Setup(server, error); }

const ServiceRegistration kRegistration("update", &SetupUpdate);

}  // namespace

}  // namespace standin

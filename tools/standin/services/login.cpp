// The stand-in login service and account page, over HTTPS on a port of their own.
//
// Settings (--set):
//   login.port-file   file that receives the HTTPS port once it listens (the service runs only
//                     when this is given)
//   login.cert, login.key   PEM certificate and key of the server
//   login.log-file    request log (credential values masked)
//   login.demo-id, login.demo-password   the one account (UTF-8; defaults below)
//   login.interval, login.idle-limit     renewal interval and idle limit handed out
//   login.mode.startup, .attest, .relogin, .logout   initial answer mode (see login_forms.h)
//
// Programs: /vlnx/vlnx_startup.cgi, vlnx_attest.cgi, vlnx_relogin.cgi, vlnx_logout.cgi; the
// account page /vlnx/account?...&applikey=KEY answers a live session key. Tests change the
// answer mode with GET /standin/login-mode?program=<name|all>&mode=<mode>.
#include <httplib.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "tools/standin/request_log.h"
#include "tools/standin/services.h"
#include "tools/standin/services/own_port.h"
#include "tools/standin/services/login_forms.h"
#include "tools/standin/services/login_sessions.h"

namespace standin {

namespace {

using login::Mode;

constexpr char kDefaultDemoId[] = "velora-demo";
constexpr char kDefaultDemoPassword[] = "Demo-2468";
const char* const kPrograms[] = {"startup", "attest", "relogin", "logout"};

// Takes the text only when all of it is one decimal int: "600" gives 600, while "600s", an empty
// text or an overflowing number gives the fallback.
int ToInt(const std::string& text, int fallback) {
    int value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size() ? value : fallback;
}

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Owns the HTTPS server, its thread and the settings that the request handlers answer from. Setup
// fills the fields before serving begins; afterwards handlers may run in parallel, so the modes,
// the stop flag and the random generator are used under mutex_.
class LoginService {
public:
    ~LoginService() { Stop(); }

    bool Setup(Server& server, std::string* error) {
        const Options& o = server.options();
        const std::string portFile = o.Setting("login.port-file");
        if (portFile.empty()) return true;  // not asked for
        const std::string cert = o.Setting("login.cert");
        const std::string key = o.Setting("login.key");
        if (cert.empty() || key.empty()) {
            *error = "login: login.cert and login.key are needed";
            return false;
        }
        // Kept in EUC-JP because Normal compares these bytes directly with the decoded form
        // parameters.
        if (!login::Utf8ToEucJp(o.Setting("login.demo-id", kDefaultDemoId), &demoId_) ||
            !login::Utf8ToEucJp(o.Setting("login.demo-password", kDefaultDemoPassword),
                                &demoPassword_)) {
            *error = "login: the demo account has no EUC-JP form";
            return false;
        }
        // The account page is UTF-8, so the name shown there stays unconverted.
        memberName_ = o.Setting("login.demo-id", kDefaultDemoId);
        interval_ = ToInt(o.Setting("login.interval", "600"), 600);
        idleLimit_ = ToInt(o.Setting("login.idle-limit", "10"), 10);
        for (const char* program : kPrograms) {
            const std::string m = o.Setting(std::string("login.mode.") + program, "normal");
            // Also creates the map entry, so all four programs have a mode before the first
            // request.
            if (!login::ParseMode(m, &modes_[program])) {
                *error = "login: bad mode " + m;
                return false;
            }
        }
        const std::string logFile = o.Setting("login.log-file");
        if (!logFile.empty() && !log_.Open(logFile)) {
            *error = "login: cannot write " + logFile;
            return false;
        }

        https_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!https_->is_valid()) {
            *error = "login: the certificate or key cannot be used";
            return false;
        }
        https_->set_read_timeout(10, 0);
        https_->set_write_timeout(10, 0);
        for (const char* program : kPrograms) {
            // Copied into the handler, which runs long after this loop variable is gone.
            const std::string name = program;
            https_->Get("/vlnx/vlnx_" + name + ".cgi",
                        [this, name](const httplib::Request& req, httplib::Response& res) {
                            Log(req);
                            Answer(name, req, res);
                        });
        }
        https_->Get("/vlnx/account", [this](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            AccountPage(req, res);
        });
        // Mode changes skip Log, so the request log holds only calls to the programs and the
        // account page.
        https_->Get("/standin/login-mode",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        SetMode(req, res);
                    });
        // Comes last because requests can arrive from here on and the handlers read the fields set
        // above.
        return ServeOnOwnPort(*https_, portFile, "login", &thread_, error);
    }

    // Can run twice, as an explicit call and again from the destructor, and also when Setup never
    // made a server: the pointer and joinable tests skip what is absent.
    void Stop() {
        {
            // Setting the flag under the lock keeps a handler in Sleep from missing the wake-up
            // between its test of the flag and its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        // Sleepers are woken before the join, which would otherwise wait for a delay of up to
        // 60000 ms to run out.
        wake_.notify_all();
        if (https_) https_->stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Log(const httplib::Request& req) {
        const std::string target = login::MaskTarget(req.target);
        const std::vector<std::string> head = LoggedHead(req, target);
        log_.Write(req.method, target, head, req.body);
    }

    // Sleeps unless the service stops first.
    void Sleep(int ms) {
        // wait_for gives the mutex back while it waits, so other requests go on; the predicate
        // ignores spurious wake-ups and returns at once when the service is already stopping.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }

    // Draws from the 62 letters and digits. The caller must hold mutex_, because random_ changes
    // with each draw and handlers share it.
    std::string NewToken(size_t length) {
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string s;
        for (size_t i = 0; i < length; ++i) s.push_back(kChars[random_() % 62]);
        return s;
    }

    // Kinds that replace the whole answer return from the switch; those that break go on to
    // Normal. So "status:4" sends just "4", while "status:0" and a delay still check the
    // credentials and give the working answer.
    void Answer(const std::string& program, const httplib::Request& req, httplib::Response& res) {
        Mode mode;
        {
            // Copies the mode and lets the lock go: Sleep and Normal lock the same non-recursive
            // mutex and would deadlock under it.
            std::lock_guard<std::mutex> lock(mutex_);
            mode = modes_[program];
        }
        using K = Mode::Kind;
        switch (mode.kind) {
            case K::kHttp:
                res.status = mode.value;
                res.set_content("service unavailable\n", "text/plain");
                return;
            case K::kEmpty:
                res.set_content("", "text/plain");
                return;
            case K::kGarbage:
                res.set_content("<html><body>maintenance</body></html>\n", "text/html");
                return;
            case K::kShort:
                res.set_content(program == "startup" ? "0\nABCDEF\n" : "0\n0\n", "text/plain");
                return;
            case K::kLongField:
                // The key is 60 characters instead of the usual 32, and is not added to the
                // sessions; the other programs get 40 characters in the fourth line, where
                // SessionReply puts STANDIN.
                res.set_content(program == "startup"
                                    ? login::StartupReply(0, std::string(60, 'K'), "pw", 600, 10)
                                    : "0\n0\n600\n" + std::string(40, 'T') + "\nB\n0\n10\n",
                                "text/plain");
                return;
            case K::kDelay:
                Sleep(mode.value);
                break;
            case K::kStatus:
                if (mode.value != 0) {
                    res.set_content(std::to_string(mode.value) + "\n", "text/plain");
                    return;
                }
                break;
            case K::kNormal:
                break;
        }
        res.set_content(Normal(program, req), "text/plain");
    }

    // The answer of a working service.
    std::string Normal(const std::string& program, const httplib::Request& req) {
        // Held for the whole answer, so the session check and the erase, or the two token draws,
        // are not interleaved with another request's.
        std::lock_guard<std::mutex> lock(mutex_);
        if (program == "startup") {
            if (req.get_param_value("I_loginid") != demoId_ ||
                req.get_param_value("I_password") != demoPassword_) {
                return "1\n";
            }
            const std::string key = NewToken(32);
            const std::string password = NewToken(16);
            // Stored before the reply goes out, so the client's next call can already be checked
            // against it.
            login::Sessions().Add(key, password);
            return login::StartupReply(0, key, password, interval_, idleLimit_);
        }
        const std::string key = req.get_param_value("I_applikey");
        // attest, relogin and logout all need the key and password of a start-up; only logout then
        // ends the session.
        if (!login::Sessions().Check(key, req.get_param_value("I_applipwd"))) return "4\n";
        if (program == "logout") {
            login::Sessions().Erase(key);
            return "0\n";
        }
        return login::SessionReply(0, interval_, idleLimit_);
    }

    void AccountPage(const httplib::Request& req, httplib::Response& res) {
        const bool known = login::Sessions().Contains(req.get_param_value("applikey"));
        if (!known) {
            res.status = 403;
            res.set_content("<html><body>unknown session</body></html>\n", "text/html");
            return;
        }
        res.set_content("<html><head><meta charset=\"utf-8\"><title>会員情報</title></head>"
                        "<body><h1>会員情報</h1><p>" +
                            HtmlEscape(memberName_) +
                            "</p></body></html>\n",
                        "text/html; charset=utf-8");
    }

    void SetMode(const httplib::Request& req, httplib::Response& res) {
        const std::string program = req.get_param_value("program");
        Mode mode;
        // Parsed before anything is stored, so a bad mode leaves all programs as they were.
        if (!login::ParseMode(req.get_param_value("mode"), &mode)) {
            res.status = 400;
            return;
        }
        // A request that has already copied its mode in Answer keeps it; the change counts from
        // the next one.
        std::lock_guard<std::mutex> lock(mutex_);
        bool any = false;
        for (const char* p : kPrograms) {
            if (program == "all" || program == p) {
                modes_[p] = mode;
                any = true;
            }
        }
        res.status = any ? 200 : 400;
        res.set_content(any ? "ok\n" : "unknown program\n", "text/plain");
    }

    std::unique_ptr<httplib::SSLServer> https_;
    std::thread thread_;
    RequestLog log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Mode> modes_;
    std::string demoId_;
    std::string demoPassword_;
    std::string memberName_;
    int interval_ = 600;
    int idleLimit_ = 10;
    std::mt19937 random_{std::random_device{}()};
};

// Built on the first call, which comes from SetupLogin; as a static it is destroyed at normal
// program exit, and its destructor then stops the server.
LoginService& Service() {
    static LoginService service;
    return service;
}

bool SetupLogin(Server& server, std::string* error) { return Service().Setup(server, error); }

const ServiceRegistration kRegistration("login", &SetupLogin);

}  // namespace

}  // namespace standin

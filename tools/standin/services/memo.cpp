// The stand-in web memo service: the bookmark upload program. A POST of the form
// "ID=..&PW=..&NAME=..&MAP=..&ZM=..&COMMENT=.." (every value percent-encoded, NAME and COMMENT
// as EUC-JP) is answered "0" when ID and PW are a session the login service handed out
// (its session key and password) and every field is there, else "1". The form is read by a
// parser of its own here, EUC-JP by the login forms' converter.
//
// Settings (--set):
//   memo.path      the program's path (default "/pinnote/cmregist.cgi")
//   memo.mode      "normal" (default), "refuse" (always "1") or "garbage" (200 with a body
//                  that is no number)
//   memo.log-file  one line per upload: the fields but PW, decoded to UTF-8
// GET /__memo?mode=... changes the mode while the stand-in runs; GET /__memo/last answers the
// last upload's fields but PW ("NAME=...\n" ..., 404 before the first). Status codes, stalls
// and closing mid-body are the core's fault switches (faults.h) on the program's path.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/standin/services.h"
#include "tools/standin/services/login_forms.h"
#include "tools/standin/services/login_sessions.h"

namespace standin {
namespace {

struct MemoState {
    std::mutex mutex;
    std::string mode = "normal";
    std::string last;  // the last upload's fields, PW left out
    std::FILE* log = nullptr;
};

MemoState& State() {
    static MemoState state;
    return state;
}

bool KnownMode(const std::string& mode) {
    return mode == "normal" || mode == "refuse" || mode == "garbage";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "%XX" escapes to bytes; other bytes stand for themselves. False for a broken escape.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// The form's fields, decoded; false for a form that is not one.
bool ParseForm(std::string_view body, std::map<std::string, std::string>* fields) {
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return false;
        std::string name, value;
        if (!Unescape(pair.substr(0, eq), &name) || !Unescape(pair.substr(eq + 1), &value))
            return false;
        if (fields->count(name)) return false;  // a field given twice
        (*fields)[name] = value;
        start = end + 1;
    }
    return true;
}

void Upload(const httplib::Request& req, httplib::Response& res) {
    std::string mode;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        mode = State().mode;
    }
    if (mode == "garbage") {
        res.set_content("<html><body>maintenance</body></html>\n", "text/html");
        return;
    }
    std::map<std::string, std::string> fields;
    bool ok = ParseForm(req.body, &fields);
    for (const char* name : {"ID", "PW", "NAME", "MAP", "ZM", "COMMENT"})
        ok = ok && fields.count(name) != 0;
    std::string name, comment;
    ok = ok && login::EucJpToUtf8(fields["NAME"], &name) &&
         login::EucJpToUtf8(fields["COMMENT"], &comment);
    const bool known = ok && login::Sessions().Check(fields["ID"], fields["PW"]);
    if (ok) {
        // What was sent, but the password.
        const std::string record = "ID=" + fields["ID"] + "\nNAME=" + name + "\nMAP=" +
                                   fields["MAP"] + "\nZM=" + fields["ZM"] + "\nCOMMENT=" +
                                   comment + "\nSESSION=" + (known ? "known" : "unknown") + "\n";
        std::lock_guard<std::mutex> lock(State().mutex);
        State().last = record;
        if (State().log) {
            std::string line = record;
            for (char& c : line)
                if (c == '\n') c = '\t';
            std::fprintf(State().log, "%s\n", line.c_str());
            std::fflush(State().log);
        }
    }
    const bool accepted = known && mode == "normal";
    res.set_content(accepted ? "0\n" : "1\n", "text/plain");
}

void Control(const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("mode")) {
        const std::string mode = req.get_param_value("mode");
        if (!KnownMode(mode)) {
            res.status = 400;
            res.set_content("unknown mode\n", "text/plain");
            return;
        }
        std::lock_guard<std::mutex> lock(State().mutex);
        State().mode = mode;
    }
    res.set_content("ok\n", "text/plain");
}

void Last(const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().last.empty()) {
        res.status = 404;
        res.set_content("no upload yet\n", "text/plain");
        return;
    }
    res.set_content(State().last, "text/plain; charset=utf-8");
}

bool Setup(Server& server, std::string* error) {
    const std::string path = server.options().Setting("memo.path", "/pinnote/cmregist.cgi");
    const std::string mode = server.options().Setting("memo.mode", "normal");
    const std::string logFile = server.options().Setting("memo.log-file");
    if (path.empty() || path[0] != '/') {
        *error = "memo.path must begin with /";
        return false;
    }
    if (!KnownMode(mode)) {
        *error = "memo.mode must be normal, refuse or garbage";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().mode = mode;
        if (!logFile.empty()) {
            State().log = std::fopen(logFile.c_str(), "w");
            if (!State().log) {
                *error = "memo.log-file cannot be written";
                return false;
            }
        }
    }
    server.Route("POST", path, Upload);
    server.Route("GET", "/__memo/last", Last);
    server.Route("GET", "/__memo", Control);
    return true;
}

const ServiceRegistration kMemo("memo", Setup);

}  // namespace
}  // namespace standin

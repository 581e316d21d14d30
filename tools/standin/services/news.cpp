// The contents site's news list: GET of the list path answers a NewsList document (CP932)
// with a Last-Modified date, or 304 when the request's If-Modified-Since is not older.
//
// Settings:
//   news.path      the list path (default "/newswindow/News3.xml")
//   news.mode      "list" (default), "notfound" (404), "broken" (200 with a document cut
//                  short) or "empty" (200 with a NewsList without News)
//   news.modified  the list's Last-Modified time in seconds since 1970 (default 1766102400)
// GET /__news?mode=...&modified=... changes mode and time while the stand-in runs.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "tools/standin/http_date.h"
#include "tools/standin/services.h"

namespace standin {
namespace {

struct NewsState {
    std::mutex mutex;
    std::string mode = "list";
    std::time_t modified = 1766102400;  // 2025-12-19 00:00:00 GMT
};

NewsState& State() {
    static NewsState state;
    return state;
}

bool KnownMode(const std::string& mode) {
    return mode == "list" || mode == "notfound" || mode == "broken" || mode == "empty";
}

bool ParseTime(const std::string& text, std::time_t* out) {
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < 0) return false;
    *out = static_cast<std::time_t>(v);
    return true;
}

// Three entries: plain text, a body with the update link the news pane knows, and one with
// markup that must never run in the pane.
std::string ListDocument() {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
           "<NewsList>\r\n"
           "<News><Date>2025/12/19</Date><Icon>NEW</Icon>"
           "<Body>\x92\x6e\x90\x7d\x83\x66\x81\x5b\x83\x5e\x82\xf0\x8d\x58\x90\x56\x82\xb5"
           "\x82\xdc\x82\xb5\x82\xbd</Body></News>\r\n"
           "<News><Date>2025/12/18</Date><Icon></Icon>"
           "<Body>&lt;a href=\"javascript:OnClickUpdate()\"&gt;update&lt;/a&gt;</Body></News>\r\n"
           "<News><Date>2025/12/17</Date><Icon>&lt;img src=x onerror=alert(1)&gt;</Icon>"
           "<Body>&lt;script&gt;window.external.Frame.QuitApplication(0)&lt;/script&gt;"
           "&lt;b onclick=\"alert(2)\"&gt;bold&lt;/b&gt;</Body></News>\r\n"
           "</NewsList>\r\n";
}

void AnswerList(const httplib::Request& req, httplib::Response& res) {
    std::string mode;
    std::time_t modified;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        mode = State().mode;
        modified = State().modified;
    }
    if (mode == "notfound") {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    const std::string lastModified = FormatHttpDate(modified);
    if (req.has_header("If-Modified-Since")) {
        const auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
        if (since && *since >= modified) {
            res.status = 304;
            res.set_header("Last-Modified", lastModified);
            return;
        }
    }
    std::string body;
    if (mode == "empty") {
        body = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<NewsList>\r\n</NewsList>\r\n";
    } else if (mode == "broken") {
        body = ListDocument();
        body.resize(body.size() / 2);
    } else {
        body = ListDocument();
    }
    res.status = 200;
    res.set_header("Last-Modified", lastModified);
    res.set_content(body, "text/xml; charset=Shift_JIS");
}

void Control(const httplib::Request& req, httplib::Response& res) {
    std::string mode;
    std::time_t modified = 0;
    const bool hasMode = req.has_param("mode");
    const bool hasModified = req.has_param("modified");
    if (hasMode) mode = req.get_param_value("mode");
    if ((hasMode && !KnownMode(mode)) ||
        (hasModified && !ParseTime(req.get_param_value("modified"), &modified))) {
        res.status = 400;
        res.set_content("bad news setting\n", "text/plain");
        return;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    if (hasMode) State().mode = mode;
    if (hasModified) State().modified = modified;
    res.status = 200;
    res.set_content("ok\n", "text/plain");
}

bool Setup(Server& server, std::string* error) {
    const std::string path = server.options().Setting("news.path", "/newswindow/News3.xml");
    const std::string mode = server.options().Setting("news.mode", "list");
    const std::string modified = server.options().Setting("news.modified");
    if (path.empty() || path[0] != '/') {
        *error = "news.path must begin with /";
        return false;
    }
    if (!KnownMode(mode)) {
        *error = "news.mode must be list, notfound, broken or empty";
        return false;
    }
    std::time_t t = 0;
    if (!modified.empty() && !ParseTime(modified, &t)) {
        *error = "news.modified must be seconds since 1970";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().mode = mode;
        if (!modified.empty()) State().modified = t;
    }
    server.Route("GET", path, AnswerList);
    server.Route("GET", "/__news", Control);
    return true;
}

const ServiceRegistration kNews("news", Setup);

}  // namespace
}  // namespace standin

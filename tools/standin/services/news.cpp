// The contents site's news list: GET of the list path answers a NewsList document (CP932)
// with a Last-Modified date, or 304 when the request's If-Modified-Since is not older.
//
// Settings:
//   news.path      the list path (default "/newswindow/News3.xml")
//   news.mode      "list" (default), "notfound" (404), "broken" (200 with a document cut
//                  short), "empty" (200 with a NewsList without News) or "hostile" (the list
//                  with markup that must never run in the news pane)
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
    return mode == "list" || mode == "notfound" || mode == "broken" || mode == "empty" ||
           mode == "hostile";
}

bool ParseTime(const std::string& text, std::time_t* out) {
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < 0) return false;
    *out = static_cast<std::time_t>(v);
    return true;
}

// The list's head and its first entry (plain text), shared by both lists.
constexpr char kListHead[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
    "<NewsList>\r\n"
    "<News><Date>2025/12/19</Date><Icon>NEW</Icon>"
    "<Body>\x92\x6e\x90\x7d\x83\x66\x81\x5b\x83\x5e\x82\xf0\x8d\x58\x90\x56\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd</Body></News>\r\n";

// Three entries as the site publishes them: plain text, a body with the update link and one
// with the weather link the news pane knows.
std::string ListDocument() {
    return std::string(kListHead) +
           "<News><Date>2025/12/18</Date><Icon></Icon>"
           "<Body>\x90\x56\x82\xb5\x82\xa2\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x82\xcc\x92"
           "\x6e\x90\x7d\x83\x5c\x83\x74\x83\x67\x82\xf0\x82\xb2\x97\x98\x97\x70\x82\xa2\x82\xbd"
           "\x82\xbe\x82\xaf\x82\xdc\x82\xb7\x81\x42&lt;a href=\"javascript:OnClickUpdate()\"&gt"
           ";\x8d\x58\x90\x56\x82\xb7\x82\xe9&lt;/a&gt;</Body></News>\r\n"
           "<News><Date>2025/12/17</Date><Icon></Icon>"
           "<Body>\x94\x4e\x96\x96\x94\x4e\x8e\x6e\x82\xcc\x93\xb9\x98\x48\x8c\xf0\x92\xca\x8f"
           "\xee\x95\xf1\x82\xc6\x93\x56\x8b\x43\x82\xf0\x82\xa8\x92\x6d\x82\xe7\x82\xb9\x82\xb5"
           "\x82\xdc\x82\xb7\x81\x42&lt;a href=\"javascript:OnClickRealTime()\"&gt;\x93\x56\x8b"
           "\x43\x82\xf0\x8c\xa9\x82\xe9&lt;/a&gt;</Body></News>\r\n"
           "</NewsList>\r\n";
}

// The same list with markup that must never run in the pane (mode "hostile", for the tests
// that ask for it).
std::string HostileDocument() {
    return std::string(kListHead) +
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
    } else if (mode == "hostile") {
        body = HostileDocument();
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
        *error = "news.mode must be list, notfound, broken, empty or hostile";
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

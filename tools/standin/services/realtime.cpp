// The product site's real-time information pages and the maker's weather CGI: the index page
// the real-time pane shows, its seasonal contents page and the day's weather. The pages are
// our own, in UTF-8. The index page probes whether it can reach the program's window.external
// (it must not: only the program's own res://app documents get it) and reports the answer as
// a request of /realtime/probe?external=yes|no, which the request log keeps, and in its
// element "probe".
//
// Paths:
//   GET /realtime/index10.html          the index page (links to the two pages below)
//   GET /realtime/contents10.html       the seasonal contents page
//   GET /Velora/wetr-bin/dayweather.cgi the weather of the day (?area=<name>, any text)
//   GET /realtime/probe                 204, for the index page's report
//
// Settings:
//   realtime.mode   "pages" (default) or "notfound" (404 for the three pages)
// GET /__realtime?mode=... changes the mode while the stand-in runs.
#include <atomic>
#include <string>

#include "tools/standin/services.h"

namespace standin {
namespace {

std::atomic<bool> gNotFound{false};

constexpr char kIndex[] = R"(<!DOCTYPE html>
<html lang="ja"><head><meta charset="UTF-8"><title>リアルタイム情報</title>
<style>body{font-family:sans-serif;font-size:13px;margin:10px}h1{font-size:16px;color:#1f5f9f}
li{margin:4px 0}.probe{color:#808080;font-size:11px}</style></head>
<body>
<h1>リアルタイム情報</h1>
<ul>
<li><a href="/Velora/wetr-bin/dayweather.cgi?area=tokyo">今日の天気（東京）</a></li>
<li><a href="/Velora/wetr-bin/dayweather.cgi?area=osaka">今日の天気（大阪）</a></li>
<li><a href="contents10.html">季節の情報</a></li>
</ul>
<p class="probe">external: <span id="probe">?</span></p>
<script>
(function () {
  var reached = "no";
  try {
    if (typeof window.external !== "undefined" && window.external && window.external.Frame) reached = "yes";
  } catch (e) {
    reached = "no";
  }
  document.getElementById("probe").textContent = reached;
  new Image().src = "/realtime/probe?external=" + reached;
})();
</script>
</body></html>
)";

constexpr char kContents[] = R"(<!DOCTYPE html>
<html lang="ja"><head><meta charset="UTF-8"><title>季節の情報</title></head>
<body style="font-family:sans-serif;font-size:13px;margin:10px">
<h1 style="font-size:16px">季節の情報</h1>
<p>冬のイルミネーションと雪景色の名所を紹介します。</p>
<p><a href="index10.html">戻る</a></p>
</body></html>
)";

std::string Weather(const std::string& area) {
    std::string safe;
    for (char c : area)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) safe += c;
    if (safe.empty()) safe = "tokyo";
    return "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>今日の天気</title></head>\n"
           "<body style=\"font-family:sans-serif;font-size:13px;margin:10px\">\n"
           "<h1 style=\"font-size:16px\">今日の天気 (" + safe + ")</h1>\n"
           "<p>晴れ時々くもり　最高 12℃ / 最低 4℃　降水確率 10%</p>\n"
           "<p><a href=\"/realtime/index10.html\">戻る</a></p>\n</body></html>\n";
}

void Page(httplib::Response& res, const std::string& body) {
    if (gNotFound) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    res.set_content(body, "text/html; charset=UTF-8");
}

bool Setup(Server& server, std::string* error) {
    const std::string mode = server.options().Setting("realtime.mode", "pages");
    if (mode != "pages" && mode != "notfound") {
        *error = "realtime.mode must be pages or notfound";
        return false;
    }
    gNotFound = mode == "notfound";
    server.Route("GET", "/realtime/index10.html",
                 [](const httplib::Request&, httplib::Response& res) { Page(res, kIndex); });
    server.Route("GET", "/realtime/contents10.html",
                 [](const httplib::Request&, httplib::Response& res) { Page(res, kContents); });
    server.Route("GET", "/Velora/wetr-bin/dayweather.cgi",
                 [](const httplib::Request& req, httplib::Response& res) {
                     Page(res, Weather(req.has_param("area") ? req.get_param_value("area") : ""));
                 });
    server.Route("GET", "/realtime/probe",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Route("GET", "/__realtime", [](const httplib::Request& req, httplib::Response& res) {
        const std::string m = req.has_param("mode") ? req.get_param_value("mode") : "";
        if (m != "pages" && m != "notfound") {
            res.status = 400;
            res.set_content("bad realtime setting\n", "text/plain");
            return;
        }
        gNotFound = m == "notfound";
        res.set_content("ok\n", "text/plain");
    });
    return true;
}

const ServiceRegistration kRealTime("realtime", Setup);

}  // namespace
}  // namespace standin

/*
 * Answers requests with files from a folder, as the server's fallback. A request passes its checks
 * in a fixed order: the text of the path, the real location once symbolic links are resolved, the
 * kind and size of the file, then the date the client already has. Only after these is the file
 * read whole and sent. The folder itself is resolved once, at registration, so one that is missing
 * then gives 404 for good.
 */
#include "tools/standin/fixtures.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/standin/http_date.h"

namespace standin {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxFixtureBytes = 256u * 1024u * 1024u;

// The comparison is case-sensitive, so ".PNG" gets the default type. The caller passes the
// resolved path, so a symbolic link gets the type of its target.
const char* ContentTypeFor(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".xml") return "text/xml";
    if (ext == ".html" || ext == ".htm") return "text/html";
    if (ext == ".txt") return "text/plain";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".gif") return "image/gif";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

// The relative path of a request path, or nothing when the path is not acceptable.
std::optional<fs::path> RelativePath(const std::string& path) {
    if (path.size() < 2 || path.front() != '/') return std::nullopt;
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    fs::path rel;
    size_t start = 1;
    // "<=" gives a trailing slash one more round: for "/a/" start reaches 3, the size, and the
    // empty segment there is refused. For "/a" start ends at 3, past the size 2, and the path is
    // accepted.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        rel /= segment;
        start = end + 1;
    }
    return rel;
}

// Compares whole path components, so /srv/root2 is not inside /srv/root. Both paths must already
// be canonical. The root itself does not count as inside.
bool IsInside(const fs::path& root, const fs::path& file) {
    auto r = root.begin();
    auto f = file.begin();
    for (; r != root.end(); ++r, ++f) {
        if (f == file.end() || *r != *f) return false;
    }
    return f != file.end();
}

void Answer(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain");
}

}  // namespace

void RegisterFixtures(Server& server, const std::string& root) {
    std::error_code ec;
    const fs::path base = root.empty() ? fs::path() : fs::canonical(root, ec);
    const bool haveRoot = !root.empty() && !ec;
    server.SetFallback([base, haveRoot](const httplib::Request& req, httplib::Response& res) {
        if (!haveRoot) return Answer(res, 404, "not found");
        const std::optional<fs::path> rel = RelativePath(req.path);
        if (!rel) return Answer(res, 403, "forbidden");
        std::error_code err;
        const fs::path file = fs::canonical(base / *rel, err);
        if (err) return Answer(res, 404, "not found");
        if (!IsInside(base, file)) return Answer(res, 403, "forbidden");
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return Answer(res, 404, "not found");
        }
        if (static_cast<std::uintmax_t>(st.st_size) > kMaxFixtureBytes) {
            return Answer(res, 500, "fixture too large");
        }
        const std::string lastModified = FormatHttpDate(st.st_mtime);
        if (req.has_header("If-Modified-Since")) {
            const auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
            // Both times are whole seconds, so a client that sends back the Last-Modified it was
            // given matches exactly. A date that cannot be parsed is ignored and the file is sent.
            if (since && st.st_mtime <= *since) {
                res.status = 304;
                res.set_header("Last-Modified", lastModified);
                return;
            }
        }
        std::ifstream in(file, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that stat finds but that cannot be opened ends here.
        if (!in && !in.eof()) return Answer(res, 500, "cannot read the fixture");
        res.status = 200;
        res.set_header("Last-Modified", lastModified);
        res.set_content(content, ContentTypeFor(file));
    });
}

}  // namespace standin

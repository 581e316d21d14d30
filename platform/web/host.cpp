/*
 * Runs the UI process's side of the web views: it serves the res and vlnfile schemes, listens on a
 * Unix socket for the script bridge and finds the window behind a page id. InitHost sets this up
 * and leaves the socket path and token for the web extensions, so it has to run before the first
 * web process starts. Both schemes take their addresses apart with SplitUri and SafeComponents;
 * pages then come from GResource, files from OpenLocalFile. Everything shares one HostState
 * without a lock, so calls belong on the thread that runs the main loop.
 */
#include "platform/web/host.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/ipc/ipc.h"
#include "platform/web/host_internal.h"
#include "platform/web/html_window.h"
#include "platform/web/native_bridge.h"

namespace web {

namespace {

constexpr const char* kStateKey = "vln-web-host";
// 64 * 1048576 = 67108864 bytes. ServeLocalFile reads a file into memory whole, so this also
// bounds the buffer; a file of exactly this size still passes.
constexpr size_t kMaxLocalFile = 64u << 20;

struct HostState {
    // Set by the first InitHost whatever its outcome; ok holds the result that later calls return.
    bool initialised = false;
    bool ok = false;
    WebKitWebContext* context = nullptr;
    std::string socket_path;
    std::string token;
    int listen_fd = -1;
    guint accept_source = 0;
    std::vector<std::shared_ptr<NativeConnection>> connections;
    // Lower-cased tag to absolute folder; each lookup must lower the tag too.
    std::map<std::string, std::string> folders;
    // Not owned: a window must be taken out with RemoveHost before it dies, or PageExternal and
    // FindHostByName would follow a dead pointer.
    std::vector<CHTMLWindow*> hosts;
    std::vector<WebKitWebView*> views;  // weak: removed when a view is finalised
    ExternalOpener opener;
};

// The state hangs on the default web context, one object per process, so copies of this code find
// the same one by kStateKey. They must agree on the layout of HostState. It is set without a
// destroy function and is never deleted.
HostState* State() {
    // Each copy of this library keeps the shared state it found, which lives as long as the
    // process does.
    static HostState* state = nullptr;
    if (state) return state;
    GObject* ctx = G_OBJECT(webkit_web_context_get_default());
    state = static_cast<HostState*>(g_object_get_data(ctx, kStateKey));
    if (!state) {
        state = new HostState;
        g_object_set_data(ctx, kStateKey, state);
    }
    return state;
}

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through as they are.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

std::string ProgramFolder() {
    char buf[4096];
    // readlink writes no terminating NUL, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string p(buf);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Gives two hex digits per byte, so 32 bytes make 64 characters. An empty string means the system
// gave no random bytes, and callers must check for it.
std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(b.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// Goes by the end of the name in any letter case: "Logo.PNG" gives image/png. Since the ending is
// compared, ".htm" does not match "a.html" and the order of the table does not matter.
const char* MimeOf(const std::string& name, const void* data, size_t size) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
        {".gif", "image/gif"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".bmp", "image/bmp"}, {".ico", "image/x-icon"}, {".svg", "image/svg+xml"}, {".json", "application/json"},
        {".xml", "text/xml"}, {".txt", "text/plain"}};
    std::string lower = Lower(name);
    for (auto& [ext, mime] : kTypes) {
        size_t n = std::strlen(ext);
        if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0) return mime;
    }
    (void)data;
    (void)size;
    return "application/octet-stream";
}

// The caller keeps its own reference to bytes and may drop it right after: the stream holds
// another for as long as the engine reads.
void Finish(WebKitURISchemeRequest* request, GBytes* bytes, const char* mime) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, mime);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void Fail(WebKitURISchemeRequest* request, const char* what) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, what);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The path part of "<scheme>://<host>/<path>[?query][#fragment]", percent-decoded; false when
// the host differs or the path decodes to something with a NUL or an encoded '/'.
bool SplitUri(const char* uri, const char* scheme, std::string* host, std::string* path) {
    std::string s(uri ? uri : "");
    std::string prefix = std::string(scheme) + "://";
    if (Lower(s.substr(0, prefix.size())) != prefix) return false;
    s = s.substr(prefix.size());
    // Cut before decoding, so an encoded "%3F" stays part of the file name instead of starting a
    // query.
    size_t end = s.find_first_of("?#");
    if (end != std::string::npos) s.resize(end);
    size_t slash = s.find('/');
    if (slash == std::string::npos) return false;
    *host = s.substr(0, slash);
    // With "/" listed as illegal, an encoded slash or NUL makes this return null. Each '/' that
    // SafeComponents sees was therefore a plain separator in the address.
    char* decoded = g_uri_unescape_string(s.c_str() + slash + 1, "/");
    if (!decoded) return false;
    *path = decoded;
    g_free(decoded);
    return true;
}

// Splits at '/' and refuses empty, "." and ".." parts, so no accepted path can climb out of its
// root. After a refusal, parts may still hold the components read before the bad one.
bool SafeComponents(const std::string& path, std::vector<std::string>* parts) {
    size_t start = 0;
    // The <= lets a trailing slash be seen: for "a/" start becomes 2, equal to the size, and the
    // empty last part is refused.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts->push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return !parts->empty();
}

void ServePage(WebKitURISchemeRequest* request, gpointer) {
    std::string host, path;
    if (!SplitUri(webkit_uri_scheme_request_get_uri(request), "res", &host, &path) || Lower(host) != "app") {
        Fail(request, "no such page");
        return;
    }
    std::vector<std::string> parts;
    // A page address needs a module and a resource at least, as PageUrl builds it.
    if (!SafeComponents(path, &parts) || parts.size() < 2) {
        Fail(request, "no such page");
        return;
    }
    std::string key = "/vln/pages";
    for (const std::string& p : parts) key += "/" + Lower(p);
    GBytes* bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) {
        Fail(request, "no such page");
        return;
    }
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    Finish(request, bytes, MimeOf(parts.back(), data, size));
    g_bytes_unref(bytes);
}

void ServeLocalFile(WebKitURISchemeRequest* request, gpointer) {
    std::string tag, path;
    if (!SplitUri(webkit_uri_scheme_request_get_uri(request), "vlnfile", &tag, &path)) {
        Fail(request, "no such file");
        return;
    }
    int fd = OpenLocalFile(Lower(tag), path);
    if (fd < 0) {
        Fail(request, "no such file");
        return;
    }
    struct stat st;
    // Measured on the open descriptor, so the size belongs to the very file that is read below.
    if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxLocalFile) {
        close(fd);
        Fail(request, "file too large");
        return;
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read may return less than asked. If the file has shrunk since fstat, the loop ends early and
    // only the bytes got are sent.
    while (got < buf.size()) {
        ssize_t n = read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    GBytes* bytes = g_bytes_new(buf.data(), got);
    Finish(request, bytes, MimeOf(path, buf.data(), got));
    g_bytes_unref(bytes);
}

// Each path returns G_SOURCE_CONTINUE: any other result would remove the watch, and no further web
// process could connect.
gboolean OnAccept(gint fd, GIOCondition, gpointer) {
    HostState* s = State();
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return G_SOURCE_CONTINUE;
    // Only our own user's processes may connect; they must also know the token.
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(c);
        return G_SOURCE_CONTINUE;
    }
    auto conn = NativeConnection::Create(c, [](uint64_t page) { return PageExternal(page); }, s->token);
    // The callback is stored in the connection itself; a shared pointer there would be a cycle
    // that keeps the connection alive for good.
    std::weak_ptr<NativeConnection> weak = conn;
    conn->on_closed = [weak] {
        HostState* st = State();
        auto self = weak.lock();
        // The list gives up its reference here, while self still holds one until the callback
        // ends.
        st->connections.erase(std::remove(st->connections.begin(), st->connections.end(), self),
                              st->connections.end());
    };
    s->connections.push_back(std::move(conn));
    return G_SOURCE_CONTINUE;
}

// Any failure returns false with no watch installed and listen_fd still -1.
bool Listen(HostState* s) {
    std::string folder = ipc::RuntimeFolder();
    if (folder.empty()) return false;
    s->token = RandomHex(32);
    std::string suffix = RandomHex(8);
    if (s->token.empty() || suffix.empty()) return false;
    s->socket_path = folder + "/web-" + std::to_string(getpid()) + "-" + suffix;
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because strcpy also writes the terminating NUL.
    if (s->socket_path.size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, s->socket_path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // The socket file is created by bind and gets no group or other access this way. The mask
    // applies to the whole process, so the old one is put back at once.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || listen(fd, 16) != 0) {
        close(fd);
        return false;
    }
    s->listen_fd = fd;
    s->accept_source = g_unix_fd_add(fd, G_IO_IN, &OnAccept, nullptr);
    return true;
}

}  // namespace

// Only the first call does the work; later ones ignore their options and return its result. When
// Listen fails the schemes stay registered, so pages still load.
bool InitHost(const HostOptions& options) {
    HostState* s = State();
    if (s->initialised) return s->ok;
    s->initialised = true;
    s->context = webkit_web_context_get_default();
    WebKitWebContext* ctx = s->context;
    webkit_web_context_register_uri_scheme(ctx, "res", &ServePage, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(ctx, "vlnfile", &ServeLocalFile, nullptr, nullptr);
    // Local schemes: pages of other origins can neither link to nor load them.
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_local(sec, "res");
    webkit_security_manager_register_uri_scheme_as_local(sec, "vlnfile");
    s->ok = Listen(s);
    if (s->ok) {
        std::string dir = options.extension_dir.empty() ? ProgramFolder() + "/WebExtensions" : options.extension_dir;
        webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
        // The order and the "(ss)" type are a contract with the web extension, which checks the
        // type and reads path, then token.
        webkit_web_context_set_web_extensions_initialization_user_data(
            ctx, g_variant_new("(ss)", s->socket_path.c_str(), s->token.c_str()));
    } else {
        g_warning("script bridge: cannot listen; pages get no window.external");
    }
    return s->ok;
}

void ShutdownHost() {
    HostState* s = State();
    // Taken out of the state first, so the loop runs over a list that nothing else can change.
    auto conns = std::move(s->connections);
    s->connections.clear();
    for (auto& c : conns) {
        // Cleared before Close so that closing does not come back here to edit the shared list.
        c->on_closed = nullptr;
        c->Close();
    }
    conns.clear();
    // The watch goes before the descriptor is closed; otherwise the main loop could poll a number
    // that is closed or already reused.
    if (s->accept_source) g_source_remove(s->accept_source);
    s->accept_source = 0;
    if (s->listen_fd >= 0) close(s->listen_fd);
    s->listen_fd = -1;
    if (!s->socket_path.empty()) unlink(s->socket_path.c_str());
    s->socket_path.clear();
}

WebKitWebContext* HostContext() { return State()->context ? State()->context : webkit_web_context_get_default(); }

WebKitWebView* CreateView() {
    HostState* s = State();
    WebKitWebView* view;
    // A related view shares the web process of the one it is made from, here the oldest view still
    // alive.
    if (!s->views.empty())
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(s->views.front()));
    else
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(HostContext()));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Our pages report their unload to their owners (and write settings back then), so a page
    // that is left must really unload: the engine's back-forward cache would keep it alive
    // without an unload event.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The engine keeps documents of local schemes apart from each other unless this is set: a
    // page and its frames of one module (one origin) must reach each other's scripts. file:
    // addresses stay refused by the web-process extension.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    s->views.push_back(view);
    // The list holds no reference, so this is what keeps views.front() valid for the next
    // CreateView. The dying object is only compared by address.
    g_object_weak_ref(G_OBJECT(view), [](gpointer, GObject* gone) {
        HostState* st = State();
        st->views.erase(std::remove(st->views.begin(), st->views.end(), reinterpret_cast<WebKitWebView*>(gone)),
                        st->views.end());
    }, nullptr);
    return view;
}

// Registers nothing itself: ServePage searches the resources known to GLib, so the bundle must
// already be registered there for its pages to be found.
bool RegisterPages(const char* module, GResource* bundle) {
    if (!bundle) {
        g_warning("no page bundle for %s", module ? module : "?");
        return false;
    }
    return true;
}

// Nothing is escaped, unlike in LocalFileUrl, so the resource may carry a query, as in
// "page.html?x=1", which SplitUri cuts off again.
std::string PageUrl(std::string_view module, std::string_view resource) {
    return "res://app/" + std::string(module) + "/" + std::string(resource);
}

// Only letters, digits and '-' are allowed because the tag stands as the host of a vlnfile
// address. A tag already in use is pointed at the new folder. Whether the folder exists shows only
// when a file is opened.
bool RegisterLocalFolder(const std::string& tag, const std::string& folder) {
    if (tag.empty() || folder.empty() || folder[0] != '/') return false;
    for (char c : tag)
        if (!g_ascii_isalnum(c) && c != '-') return false;
    State()->folders[Lower(tag)] = folder;
    return true;
}

void UnregisterLocalFolder(const std::string& tag) { State()->folders.erase(Lower(tag)); }

std::string LocalFileUrl(const std::string& tag, const std::string& relative) {
    char* escaped = g_uri_escape_string(relative.c_str(), "/", FALSE);
    std::string url = "vlnfile://" + Lower(tag) + "/" + escaped;
    g_free(escaped);
    return url;
}

// Walks down one component at a time, each opened relative to the directory already held, so a
// folder swapped for a link on the way is not followed. Returns a descriptor the caller must
// close, or -1.
int OpenLocalFile(const std::string& tag, const std::string& relative) {
    HostState* s = State();
    auto it = s->folders.find(Lower(tag));
    std::vector<std::string> parts;
    // A NUL inside the name would cut it short at c_str(), and another file than the one asked for
    // would be opened.
    if (it == s->folders.end() || relative.find('\0') != std::string::npos || !SafeComponents(relative, &parts)) {
        errno = ENOENT;
        return -1;
    }
    // Links are followed for the registered folder's own path; below it O_NOFOLLOW makes a link
    // fail.
    int dir = open(it->second.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (next < 0) return -1;
        dir = next;
    }
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the calling thread; the
    // fstat below then turns away whatever is not a regular file.
    int fd = openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    close(dir);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// Answers the bridge connections set up in OnAccept; a page id that no host window has gives an
// empty pointer.
com::Ptr<IDispatch> PageExternal(uint64_t page) {
    // Looked up at each request: a view's page id changes when the engine moves it to another
    // web process.
    for (CHTMLWindow* h : State()->hosts)
        if (h->view() && h->page_id() == page) return h->external();
    return {};
}

void SetExternalOpener(ExternalOpener opener) { State()->opener = std::move(opener); }

void OpenExternally(const std::string& uri) {
    std::string scheme = Lower(uri.substr(0, uri.find(':')));
    // Any other scheme is dropped silently, so a page cannot have file: or a custom scheme opened
    // by the desktop.
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
    HostState* s = State();
    // An opener that is set replaces the desktop's default handler entirely.
    if (s->opener) {
        s->opener(uri);
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        g_warning("cannot open %s: %s", uri.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
    }
}

void AddHost(CHTMLWindow* host) { State()->hosts.push_back(host); }
void RemoveHost(CHTMLWindow* host) {
    auto& v = State()->hosts;
    v.erase(std::remove(v.begin(), v.end(), host), v.end());
}
// Returns a copy, so a caller can loop over it while windows are added or removed; the pointers in
// it may still go stale.
std::vector<CHTMLWindow*> LiveHosts() { return State()->hosts; }

// With equal names the window added first wins.
CHTMLWindow* FindHostByName(const std::string& name) {
    for (CHTMLWindow* h : State()->hosts)
        if (h->name() == name) return h;
    return nullptr;
}

}  // namespace web

// The web-process extension: connects to the UI process's bridge socket (path and token come
// with the extension's initialisation data) and gives `window.external` to every page and frame
// whose document comes from our own res://app/ bundles. Documents of any other origin (a remote
// page in a pane, a frame of one) get none.
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/web/script_bridge.h"

namespace {

constexpr const char* kFrameKey = "vln-bridge-window";

std::shared_ptr<web::ScriptBridge>& Bridge() {
    static std::shared_ptr<web::ScriptBridge> bridge;
    return bridge;
}

// The window object a frame had when it was last given `external`; dropped when the frame
// gets its next window object or goes away.
struct FrameWindow {
    JSCContext* context = nullptr;
    ~FrameWindow() {
        if (context) {
            if (Bridge()) Bridge()->DropContext(context);
            g_object_unref(context);
        }
    }
};

bool IsOurDocument(const char* uri) {
    return uri && g_ascii_strncasecmp(uri, "res://app/", 10) == 0;
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Whatever the frame showed before, its window object is gone now.
    g_object_set_data(G_OBJECT(frame), kFrameKey, nullptr);
    if (!Bridge() || Bridge()->closed() || !IsOurDocument(webkit_frame_get_uri(frame))) return;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!ctx) return;
    // The frame's address can still name a document that failed to load (the engine then shows
    // an empty document in its place): the new window's own location decides. No script of the
    // document has run yet, so nothing can have changed what it answers.
    JSCValue* href = jsc_context_evaluate(ctx, "window.location.href", -1);
    char* text = href && jsc_value_is_string(href) ? jsc_value_to_string(href) : nullptr;
    bool ours = IsOurDocument(text);
    g_free(text);
    if (href) g_object_unref(href);
    jsc_context_clear_exception(ctx);
    if (!ours) {
        g_object_unref(ctx);
        return;
    }
    Bridge()->InstallExternal(ctx, webkit_web_page_get_id(page));
    auto* fw = new FrameWindow;
    fw->context = ctx;
    g_object_set_data_full(G_OBJECT(frame), kFrameKey, fw, [](gpointer p) { delete static_cast<FrameWindow*>(p); });
}

// Our pages may show local files only through the vlnfile scheme (registered folders, no
// links followed); requests for file: addresses are refused.
gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    return uri && g_ascii_strncasecmp(uri, "file:", 5) == 0;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

int Connect(const char* path) {
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) return -1;
    std::strcpy(addr.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    const gchar* path = nullptr;
    const gchar* token = nullptr;
    if (!user_data || !g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE("(ss)"))) return;
    g_variant_get(const_cast<GVariant*>(user_data), "(&s&s)", &path, &token);
    int fd = Connect(path);
    if (fd < 0) {
        g_warning("script bridge: cannot connect to the UI process");
        return;
    }
    Bridge() = web::ScriptBridge::Create(fd, token);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), nullptr);
}

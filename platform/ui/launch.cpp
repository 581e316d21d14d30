/*
 * Finds the desktop's default application for an address by its scheme alone and starts it through
 * GIO.
 */
#include "platform/ui/launch.h"

#include <gio/gio.h>

namespace ui {

LaunchResult OpenWithDefaultHandler(const std::string& uri) {
    char* scheme = g_uri_parse_scheme(uri.c_str());
    if (!scheme) return LaunchResult::kNoHandler;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
    if (!app) return LaunchResult::kNoHandler;
    // A one-item list on the stack that borrows the string; the launch only reads it, so nothing
    // is freed afterwards.
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_uris(app, &uris, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(app);
    return ok ? LaunchResult::kStarted : LaunchResult::kFailed;
}

}  // namespace ui

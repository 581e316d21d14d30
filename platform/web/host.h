// The process's browser host: one web context for every page of the process, so all views share
// one web process; our two schemes; the web-process extension that gives our pages
// `window.external`; and the bridge server that the extension connects to.
//
//   res://app/<Module>/<resource>   pages of the modules' bundles (names compared without case)
//   vlnfile://<folder tag>/<path>   files of registered local folders (skin, icons, pictures)
//
// The state is shared by every copy of this library in the process (the program and each module
// link their own), through the default web context; the first copy to call InitHost sets it up.
// GUI thread only.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace web {

struct HostOptions {
    // Folder that holds the web-process extension; empty: "WebExtensions" beside the program.
    std::string extension_dir;
};

// Sets the host up once; false when the bridge server cannot listen (pages then show, without
// `window.external`). Later calls answer the first call's result.
bool InitHost(const HostOptions& options = {});
// Ends the bridge connections and removes the server's socket (at program end, in tests).
void ShutdownHost();
// The web context every view uses (InitHost first).
WebKitWebContext* HostContext();
// A new view related to the host's other views, so it runs in their web process.
WebKitWebView* CreateView();

// Serves the pages of bundle as res://app/<module>/...: pass vln_pages_<Module>_bundle() of the
// module's pages (vln_add_web_pages), which registers the bundle with GLib for the whole process.
// False when there is no bundle.
bool RegisterPages(const char* module, GResource* bundle);
// "res://app/<module>/<resource>".
std::string PageUrl(std::string_view module, std::string_view resource);

// Lets pages show the files under folder as vlnfile://<tag>/<relative path>. A tag is letters,
// digits and '-'; registering a tag again replaces its folder. False for a bad tag or a folder
// that is not an absolute path.
bool RegisterLocalFolder(const std::string& tag, const std::string& folder);
void UnregisterLocalFolder(const std::string& tag);
// The vlnfile URL of relative (a path under the tag's folder).
std::string LocalFileUrl(const std::string& tag, const std::string& relative);

// Opens path (below the tag's folder) for reading without following any symbolic link on the
// way; -1 with errno set when the tag is unknown, a component is "..", "." or empty, a link, or
// the file is not a regular file.
int OpenLocalFile(const std::string& tag, const std::string& relative);

// The external object of the host whose view shows the page with this id (null for none).
com::Ptr<IDispatch> PageExternal(uint64_t page);

// Where links that want a new window go: the user's default handler for http, https and
// mailto addresses (GIO, never a shell); other addresses are dropped. Tests replace it.
using ExternalOpener = std::function<void(const std::string& uri)>;
void SetExternalOpener(ExternalOpener opener);
void OpenExternally(const std::string& uri);

}  // namespace web

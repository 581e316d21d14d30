// Test driver for gui tests: runs script in the page of a named pane (or any host) and reads
// its result, and waits for a page's load, so tests drive the real pages end to end. Built for
// tests only.
#pragma once

#include <functional>
#include <string>

#include "platform/web/host.h"
#include "platform/web/html_window.h"

namespace web::testdriver {

// Starts the host for a test process: the extension from the build tree, the given opener in
// place of the user's browser (null: links that want a new window are dropped).
bool InitTestHost(ExternalOpener opener = nullptr);

// Runs script in the main frame of the host's page; its result in *result (strings as they
// are, other values as JSON, undefined as "undefined"), or the exception's message in *error.
// Serves the main loop meanwhile; false on an exception or after timeout_ms.
bool RunScript(CHTMLWindow* host, const std::string& script, std::string* result,
               std::string* error = nullptr, int timeout_ms = 20000);
bool RunScript(const std::string& pane, const std::string& script, std::string* result,
               std::string* error = nullptr, int timeout_ms = 20000);

// Waits until every navigation started on the host has finished loading; false after
// timeout_ms.
bool WaitForLoad(CHTMLWindow* host, int timeout_ms = 20000);
bool WaitForLoad(const std::string& pane, int timeout_ms = 20000);

// Serves the main loop until done() answers true; false after timeout_ms.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000);

}  // namespace web::testdriver

// The version of the browser engine the pages run on, as the installed library reports it,
// asked without linking it: the library is loaded for the question and let go.
#pragma once

#include <string>

namespace web {

struct RuntimeVersion {
    unsigned major = 0, minor = 0, micro = 0;
};

// The file name of the engine's library: VLN_WEB_RUNTIME_LIBRARY when set and not empty (a
// test points it at a library of its own), else the WebKitGTK library the pages are built for.
std::string RuntimeLibraryName();

// The version of the engine's library; false when the library or its version entries are
// missing.
bool QueryRuntimeVersion(RuntimeVersion* out);

}  // namespace web

// The fixture-file service: GET and HEAD of a path answer the file of that path under the
// fixture folder.
//
// Only plain files inside the folder are served: a path with an empty, "." or ".." segment,
// a backslash or a NUL is refused (403), and so is a path that leads out of the folder
// through a symbolic link. An If-Modified-Since date not older than the file answers 304.
#pragma once

#include <string>

#include "tools/standin/server.h"

namespace standin {

// Registers the service as the server's fallback for GET and HEAD; with an empty root every
// such request answers 404.
void RegisterFixtures(Server& server, const std::string& root);

}  // namespace standin

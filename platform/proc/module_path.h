// The file a piece of loaded code comes from: the shared object (or the program) that holds an
// address, so a module can find its own file and its folder.
#pragma once

#include <string>

namespace proc {

// The absolute path of the loaded file that holds the code or data at address, with symbolic
// links resolved (the program's own file when the address lies in the program). False for an
// address in no loaded file.
bool ModuleFileOf(const void* address, std::string* out);

}  // namespace proc

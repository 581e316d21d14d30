// Files the QUILLON import writes into the user's stores: created, never replaced.
#pragma once

#include <string>
#include <string_view>

namespace vlnimport {

// Writes data as a new file at path: the bytes go to a temporary file beside it, flushed to the
// disk, which then takes the name only while no entry has it (vfs::LinkNewFile). False, with
// nothing left behind and an existing entry untouched, when the name is taken or anything
// fails.
bool WriteNewFile(const std::string& path, std::string_view data);

}  // namespace vlnimport

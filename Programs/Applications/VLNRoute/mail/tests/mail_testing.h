// Test support of the mail functions: a mail program for "mailto:" that records the address it
// is started with, set up as the default in a scratch user environment, and an environment
// with no mail program at all.
#pragma once

#include <string>

#include "platform/testing/scratch_env.h"

namespace mailtest {

// Installs the recorder as the user's default "mailto:" program of env (a desktop entry and
// mimeapps.list) and hides the machine's own programs. The recorder writes its address into
// the answer's file. Call before anything asks GIO for programs.
std::string InstallMailRecorder(const vln::testing::ScratchUserEnv& env);
// The same recorder as the default program of another scheme ("http" for the web browser).
std::string InstallSchemeRecorder(const vln::testing::ScratchUserEnv& env, const std::string& scheme);
// Hides every program of the machine, so no scheme has a handler.
void HideSystemPrograms(const vln::testing::ScratchUserEnv& env);
// Waits up to ten seconds for the recorder's file and answers what it holds ("" after that).
std::string RecordedAddress(const std::string& file);
// The body of a "mailto:?body=" address, percent-decoded by python3's urllib.
std::string UnquotedBody(const std::string& address);

}  // namespace mailtest

/*
 * Sets up a scratch desktop environment in which launching an address runs a small Python script
 * that writes the address to a file. The installer hides the system's programs, writes the script,
 * a desktop entry for it and the default-handler list, and answers the path of the file to come.
 * The test then launches something, waits for that file and, for mail, decodes the body with
 * Python instead of the code under test.
 */
#include "Programs/Applications/VLNRoute/mail/tests/mail_testing.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/print/testing/pdf_probe.h"

namespace mailtest {

void HideSystemPrograms(const vln::testing::ScratchUserEnv& env) {
    // With both search paths pointing at empty scratch directories, only the user's own entries
    // can be found. The variables change for the whole process and are not put back here.
    std::filesystem::create_directories(env.Path("system-data/applications"));
    std::filesystem::create_directories(env.Path("system-config"));
    ::setenv("XDG_DATA_DIRS", env.Path("system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", env.Path("system-config").c_str(), 1);
}

std::string InstallMailRecorder(const vln::testing::ScratchUserEnv& env) {
    return InstallSchemeRecorder(env, "mailto");
}

std::string InstallSchemeRecorder(const vln::testing::ScratchUserEnv& env, const std::string& scheme) {
    HideSystemPrograms(env);
    const std::string file = env.Path("recorded-address.txt");
    const std::string script = env.Path("address-recorder.py");
    // The script writes to a .part file and renames it at the end, so a waiting reader never sees
    // half an address.
    std::ofstream(script) << "import sys\n"
                             "open(sys.argv[1] + '.part', 'w').write(sys.argv[2])\n"
                             "import os\n"
                             "os.rename(sys.argv[1] + '.part', sys.argv[1])\n";
    std::filesystem::create_directories(env.data() + "/applications");
    // The default list below must name exactly this file, for example vln-mailto-recorder.desktop.
    const std::string entry = "vln-" + scheme + "-recorder.desktop";
    std::ofstream(env.data() + "/applications/" + entry)
        << "[Desktop Entry]\nType=Application\nName=Address recorder\n"
        << "Exec=/usr/bin/python3 " << script << " " << file << " %u\n"
        << "MimeType=x-scheme-handler/" << scheme << ";\nNoDisplay=true\n";
    std::filesystem::create_directories(env.config());
    // The list is overwritten, so a second scheme installed in the same environment replaces the
    // first as default.
    std::ofstream(env.config() + "/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/" << scheme << "=" << entry << "\n";
    return file;
}

std::string RecordedAddress(const std::string& file) {
    // The recorder runs as a separate process, hence the polling: 200 tries of 50 ms. A file left
    // by an earlier launch is answered at once.
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(file);
        if (in) {
            std::ostringstream s;
            s << in.rdbuf();
            return s.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

std::string UnquotedBody(const std::string& address) {
    std::string quoted;
    for (char c : address) {
        // Inside single quotes the shell needs a quote closed, escaped and reopened: it's becomes
        // it'\''s.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    // The prefix "mailto:?body=" is 13 characters long, which is where the decoding starts.
    return print_test::Output(
        "/usr/bin/python3 -c 'import sys, urllib.parse; a = sys.argv[1];"
        " assert a.startswith(\"mailto:?body=\"); sys.stdout.write(urllib.parse.unquote(a[13:]))' '" +
        quoted + "'");
}

}  // namespace mailtest

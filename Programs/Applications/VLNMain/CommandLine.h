// The main program's command line.
//
// Arguments are taken in order. An argument is a switch only when, after a first "/" or "-",
// it names one of the switches below (compared without regard to case) or begins with "E="
// (the two characters compared without regard to case); every other argument, an absolute
// path among them, is the file argument.
//
//   VLNStart     run the program (without it no window opens)
//   VLNReboot    start the starter again on the way out
//   OnLine       start on-line (the default)
//   OffLine      start off-line
//   RegServer    register the file types and the modules' classes, at once; clears VLNStart
//   UnregServer  remove them, at once; clears VLNStart
//   E=<name>     hand the plug-in <name> a job: copied into the block's Name field
//
// So "/VLNStart /RegServer" registers and does not run, while "/RegServer /VLNStart" registers
// and then runs. A later E= or file argument replaces an earlier one.
//
// The block's fields hold CP932 text (arguments arrive as UTF-8), zero-filled, cut at their
// size (31 bytes of name, 259 of path, without splitting a double-byte character). An argument
// that CP932 cannot carry exactly is left out as if it had not been given: a field must never
// name another plug-in or another file than the one given. A relative file argument is made
// absolute against the current folder first, because the running instance that may receive it
// has a current folder of its own.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/DummyWindow.h"

namespace vlnmain {

enum class RegistrationAction { kRegister, kUnregister };

struct CommandLine {
    bool start = false;     // VLNStart (cleared again by a later RegServer or UnregServer)
    bool restart = false;   // VLNReboot
    bool onLine = true;     // OnLine / OffLine, the last one wins
    bool handOver = false;  // an E= switch was given
    bool file = false;      // a file argument was given
    HandOverBlock block{};  // all zero unless E= or a file argument filled a field
    // RegServer and UnregServer in the order given; the entry point performs them at once.
    std::vector<RegistrationAction> registration;
};

// Reads the arguments after the program name. currentFolder (absolute; may be empty) anchors a
// relative file argument.
CommandLine ParseCommandLine(std::span<const std::string> arguments,
                             const std::string& currentFolder);

}  // namespace vlnmain

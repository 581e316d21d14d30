// VLNMain: the main program. It reads its command line, registers or removes its file types,
// keeps itself on one processor, and then either becomes the running instance (the frame is
// created, run, saved and released) or, when an instance runs already, hands its job over to
// that one and ends. On the way out it starts the starter again when the run asked for it.
//
// Restarting the starter: after a run of the frame only the frame's restart flag
// (QuitApplication(1)) decides. A command line with /VLNReboot but without /VLNStart starts it;
// with /VLNStart, a second instance or a start that failed does not, because the starter hands
// its own command line ("/VLNReboot" among it) back to the program it starts, so a start that
// cannot succeed would otherwise repeat without end.
//
// The exit code is always 0.
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNMain/CommandLine.h"
#include "Programs/Applications/VLNMain/FrameStartup.h"
#include "Programs/Applications/VLNMain/Registration.h"
#include "core/FirstRun.h"
#include "core/MapShortcut.h"
#include "core/SingleInstance.h"
#include "core/Utility.h"
#include "platform/com/classreg.h"
#include "platform/ipc/ipc.h"
#include "platform/loop/loop.h"
#include "platform/proc/proc.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace {

using vlnmain::CommandLine;

constexpr char kInstanceMutexName[] = "Norvik Corporation:VLNMain";
constexpr char kStarterFileName[] = "VLnet";
constexpr char kRebootSwitch[] = "/VLNReboot";
constexpr char16_t kCooperationProgId[] = u"CoopClient.VLNCooperate.1";

std::string CurrentFolder() {
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

// Asks the running instance to show a bookmark's position through the cooperation client.
// Whatever fails (no such client, no position) ends the hand-over without a word.
void HandOverPosition(const vlnmain::HandOverBlock& block) {
    const std::string cp932(block.Path, strnlen(block.Path, sizeof block.Path));
    const std::string path = text::Utf16ToUtf8(text::FromCp932(cp932));
    int32_t longitude = 0;
    int32_t latitude = 0;
    int32_t realScale = 0;
    if (!core::ReadMapShortcutPosition(path, &longitude, &latitude, &realScale)) return;
    if (longitude == 0 || latitude == 0) return;
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kCooperationProgId, &clsid))) return;
    com::Ptr<IVLNCooperate> client;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IVLNCooperate,
                                reinterpret_cast<void**>(client.Out()))) ||
        !client) {
        return;
    }
    // The running instance shows the position; the answer is not looked at.
    client->CallMap(longitude, latitude, realScale);
}

// A second instance: bring the running one to the front and hand the job over, unless it is
// closing already.
void HandOver(const CommandLine& line) {
    if (std::optional<uint32_t> state = ipc::GetUserData(vlnmain::kMainWindowName)) {
        if (*state & vlnmain::kClosingFlag) return;
        ipc::Activate(vlnmain::kMainWindowName, /*maximise=*/false);
    }
    if (line.handOver) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&line.block);
        ipc::SendCopyData(vlnmain::kDummyWindowName, 0,
                          std::span<const uint8_t>(bytes, sizeof line.block));
    } else if (line.file) {
        HandOverPosition(line.block);
    }
}

int ShowBox(std::u16string_view text, std::u16string_view caption, uint32_t style) {
    return ui::MessageBox(ui::WindowRef(), text, caption, style);
}

// A user registry file that cannot be read would answer nothing to every call of this and
// every later run: it is kept aside under a new name, the run starts with an empty one, and
// the user is told once.
void KeepDamagedRegistry() {
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, u"SOFTWARE", reg::Access::kRead, &key) !=
        reg::Status::kBadHive) {
        return;
    }
    std::string file;
    std::string keptAs;
    if (!reg::HiveFile(reg::Hive::kCurrentUser, &file) || !core::KeepDamagedFile(file, &keptAs)) {
        return;
    }
    ShowBox(core::DamagedFileNotice(keptAs), u"Norvik Veloranet", ui::MB_OK | ui::MB_ICONWARNING);
}

// The running instance; answers whether the starter is to run again.
bool RunInstance(const CommandLine& line, core::CSingleInstance& instance) {
    // The display (or the headless answers) is chosen before any window or box.
    ui::IsHeadless();
    KeepDamagedRegistry();
    if (!core::MigrateFirstRun(ShowBox)) return false;
    bool restart = false;
    {
        vlnmain::CFrameStartup startup;
        if (FAILED(startup.Create())) return false;
        vlnmain::FrameStartOptions options;
        options.onLine = line.onLine;
        options.handOver = line.handOver;
        options.file = line.file;
        options.block = line.block;
        startup.SetStartOptions(options);
        if (startup.Run() == 1) startup.MessageLoop();
        startup.SaveSettings();
        restart = startup.RestartRequested();
    }  // the frame is released here, before the mutex
    instance.Close();
    return restart;
}

void StartStarter() {
    std::string system;
    if (!core::GetSystemFolder(&system, true)) return;
    core::RunProgram(system + "/" + kStarterFileName, {kRebootSwitch});
}

}  // namespace

int main(int argc, char** argv) {
    CoInitialize(nullptr);
    loop::Init();
    {
        int cpu = 0;
        std::error_code ec;
        proc::RestrictToFirstAllowedCpu(&cpu, ec);
    }

    bool restart = false;
    if (argc > 1) {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const CommandLine line = vlnmain::ParseCommandLine(arguments, CurrentFolder());
        for (vlnmain::RegistrationAction action : line.registration) {
            if (action == vlnmain::RegistrationAction::kRegister) {
                vlnmain::RegisterServer();
            } else {
                vlnmain::UnregisterServer();
            }
        }
        if (line.start) {
            core::CSingleInstance instance;
            if (instance.Create(kInstanceMutexName)) {
                restart = RunInstance(line, instance);
            } else {
                HandOver(line);
            }
        } else {
            restart = line.restart;
        }
    }

    CoFreeUnusedLibraries();
    loop::Shutdown();
    if (restart) StartStarter();
    CoUninitialize();
    return 0;
}

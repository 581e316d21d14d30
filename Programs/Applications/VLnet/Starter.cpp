/*
 * Decides whether updates are installed and whether the main program starts. RunStarter checks the
 * engine version, takes the starter's mutex, then tries for the main program's mutex. If it gets
 * that one, RunUpdateDriver installs waiting packages under it and its answer decides the start;
 * if not, the main program is started straight away without installing. Both mutexes matter in
 * that order: the first keeps a second starter out, the second keeps the main program out while
 * files are replaced.
 */
#include "Programs/Applications/VLnet/Starter.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "Programs/Applications/VLnet/Install.h"
#include "Programs/Applications/VLnet/InstallDlg.h"
#include "core/SingleInstance.h"
#include "core/Utility.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/ipc/ipc.h"
#include "platform/proc/proc.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/web/runtime.h"

namespace vlnet {

namespace {

constexpr char kStarterMutex[] = "Norvik Corporation:VLnet";
constexpr char kMainMutex[] = "Norvik Corporation:VLNMain";
constexpr char kMainProgram[] = "VLNMain";
constexpr char16_t kStarterCaption[] = u"Norvik Veloranet";
constexpr char16_t kUpdateCaption[] = u"プログラム更新";

void Box(const std::u16string& text, const char16_t* caption, uint32_t icon) {
    ui::MessageBox(ui::WindowRef(), text, caption, ui::MB_OK | icon);
}

// Fills found for the message box, whatever the answer; "(none)" stands in when the version query
// fails.
bool EngineNewEnough(std::u16string* found) {
    web::RuntimeVersion v;
    if (!web::QueryRuntimeVersion(&v)) {
        *found = u"(none)";
        return false;
    }
    *found = text::Utf8ToUtf16(std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                               std::to_string(v.micro));
    // The first part that differs decides. Against 2.36.0, version 2.40.1 ties on 2 and wins on
    // 40; 2.34.9 loses on 34 whatever its last number; 2.36.0 itself ties throughout and passes.
    const unsigned have[3] = {v.major, v.minor, v.micro};
    for (int i = 0; i < 3; ++i) {
        if (have[i] != kMinEngine[i]) return have[i] > kMinEngine[i];
    }
    return true;
}

// Runs the main program in a session of its own, with "/VLNStart" ahead of the starter's
// arguments. A missing system folder and a failed spawn end in the same message box.
void StartMain(const std::vector<std::string>& args) {
    std::string system;
    bool ok = core::GetSystemFolder(&system, true);
    if (ok) {
        std::vector<std::string> argv = {"/VLNStart"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = 0;
        std::error_code ec;
        proc::SpawnOptions options;
        options.new_session = true;
        ok = proc::Spawn(system + "/" + kMainProgram, argv, &pid, ec, options);
    }
    if (!ok) {
        Box(u"アプリケーションの起動に失敗しました。\nVeloranetを再インストールしてください。",
            kStarterCaption, ui::MB_ICONERROR);
    }
}

}  // namespace

bool RunUpdateDriver(const std::string& installFolder) {
    CInstall install(installFolder);
    // No complete package is the ordinary start: neither rights nor notice are needed.
    if (!install.CollectPackages()) return true;
    // User account control has no counterpart here: its test always answers off.
    if (!install.HasInstallRights()) {
        Box(u"プログラムの更新には管理者権限が必要です。管理者権限のあるユーザーでログインしなおしてください。",
            kUpdateCaption, ui::MB_ICONERROR);
        return false;
    }
    int result = 0;
    {
        // The inner block ends the notice's life before a message box can open below. A false from
        // Create is ignored, as the installation runs without a notice too.
        CInstallDlg notice;
        notice.Create();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        result = install.Apply();
    }
    // True lets the main program start. After a failed extraction, missing space or a failed
    // deletion it starts with no further box from here; a failed file, registration or run step
    // keeps it from starting.
    switch (result) {
        case kInstallOk:
        case kInstallExtract:
        case kInstallSpace:
        case kInstallDelete:
            return true;
        case kInstallRecord:
            Box(u"インストール情報の保存に失敗しました。\nアンインストール時に完全にファイルを消去できない可能性があります。",
                kUpdateCaption, ui::MB_ICONWARNING);
            return true;
        case kInstallVersion:
            Box(u"バージョン情報の保存に失敗しました。\nVeloranetを再インストールしてください。",
                kUpdateCaption, ui::MB_ICONWARNING);
            return true;
        case kInstallInUse:
            Box(u"更新プログラムのインストールに失敗しました。\n関連するファイルが使用中の可能性があります。",
                kUpdateCaption, ui::MB_ICONERROR);
            return false;
        case kInstallRun:
        case kInstallRegister:
        case kInstallFile:
            Box(u"更新プログラムのインストール中にエラーが発生しました。\n正常に起動させるためにはアプリケーションの再インストールが必要です。",
                kUpdateCaption, ui::MB_ICONERROR);
            return false;
        default:
            return false;
    }
}

int RunStarter(const std::vector<std::string>& args) {
    std::u16string found;
    if (!EngineNewEnough(&found)) {
        Box(u"このバージョンのWebKitGTK (" + found +
                u") には対応しておりません。\nVeloranetを使用するにはWebKitGTK 2.36.0以上が必要です。",
            kStarterCaption, ui::MB_ICONERROR);
        return kExitBrowserTooOld;
    }
    // Lives until RunStarter returns, so a second starter exits with kExitStarterRuns during the
    // whole installation.
    core::CSingleInstance own;
    if (!own.Create(kStarterMutex)) return kExitStarterRuns;

    bool reboot = false;
    for (const std::string& a : args) reboot = reboot || a.find("VLNReboot") != std::string::npos;
    // Held from here through the installation, so a main program started meanwhile waits
    // instead of loading half-replaced modules; let go just before the main program starts.
    ipc::NamedMutex mainMutex(kMainMutex);
    bool probed = false;
    // After a restart request the old main program may still be ending: 100 tries 100 ms apart
    // give it about 10 seconds. Otherwise a single try tells whether one is running.
    for (int i = 0; i < (reboot ? 100 : 1); ++i) {
        if (mainMutex.TryLock() == ipc::Status::kOk) {
            probed = true;
            break;
        }
        if (reboot) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!probed) {
        if (reboot) {
            Box(u"アプリケーションが終了していません。\n手動でアプリケーションを終了させてから再起動して下さい。",
                kStarterCaption, ui::MB_ICONERROR);
        }
        StartMain(args);
        return kExitHandedOver;
    }

    CoInitialize(nullptr);
    std::string install;
    // The && keeps the driver from running without an install folder; mayStart is then false.
    bool mayStart = vfs::InstallFolder(&install) && RunUpdateDriver(install);
    CoUninitialize();
    mainMutex.Unlock();
    if (mayStart) StartMain(args);
    return kExitNormal;
}

}  // namespace vlnet

// VLNImport: the import and export tool. It takes no arguments. One instance runs per user: a
// second start brings the first one's window to the front and ends with -1.
#include "Programs/Components/VLNImport/MainDlg.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "core/SingleInstance.h"
#include "platform/ipc/ipc.h"
#include "platform/loop/loop.h"

namespace {

constexpr char kInstanceMutexName[] = "Nvk.Terlib.App.Veloranet.Import";
constexpr char kWindowName[] = "NORVIK Veloranet::ImportWindow";

}  // namespace

int main() {
    if (!loop::Init()) return -1;
    core::CSingleInstance instance;
    if (!instance.Create(kInstanceMutexName)) {
        ipc::Activate(kWindowName, /*maximise=*/false);
        loop::Shutdown();
        return -1;
    }
    int status = 0;
    {
        vlnimport::RegisterEngines();
        vlnimport::CMainDlg dialog;
        if (!vlnimport::CMainDlg::InitToolkit()) {
            status = -1;
        } else {
            dialog.Create();
            ipc::Endpoint endpoint;
            endpoint.SetActivateHandler([&dialog](bool) {
                dialog.Present();
                return true;
            });
            endpoint.Register(kWindowName);
            dialog.Run();
            endpoint.Unregister();
        }
    }
    instance.Close();
    loop::Shutdown();
    return status;
}

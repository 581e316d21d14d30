// VLNConnect.so: the connection object (the frame's NetConnect) and the plug-in "User".
#include "Programs/Applications/VLNConnect/ConnectIds.h"
#include "Programs/Applications/VLNConnect/ConnectObject.h"
#include "Programs/Applications/VLNConnect/UserInfoObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNConnect.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnconnect::CLSID_VLNConnectObject, vlnconnect::kConnectObjectProgId,
     vlnconnect::kConnectObjectIndependentProgId,
     &com::ClassFactory<vlnconnect::CVLNConnectObject>::GetClassObject},
    {&vlnconnect::CLSID_VLNUserInfoObject, vlnconnect::kUserInfoObjectProgId,
     vlnconnect::kUserInfoObjectIndependentProgId,
     &com::ClassFactory<vlnconnect::CVLNUserInfoObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered = web::RegisterPages("VLNConnect", vln_pages_VLNConnect_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

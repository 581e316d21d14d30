// VLNConnect.so: the connection object (the frame's NetConnect) and the plug-in "User".
#include "Programs/Applications/VLNConnect/ConnectIds.h"
#include "Programs/Applications/VLNConnect/ConnectObject.h"
#include "Programs/Applications/VLNConnect/UserInfoObject.h"
#include "platform/com/module.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnconnect::CLSID_VLNConnectObject, vlnconnect::kConnectObjectProgId,
     vlnconnect::kConnectObjectIndependentProgId,
     &com::ClassFactory<vlnconnect::CVLNConnectObject>::GetClassObject},
    {&vlnconnect::CLSID_VLNUserInfoObject, vlnconnect::kUserInfoObjectProgId,
     vlnconnect::kUserInfoObjectIndependentProgId,
     &com::ClassFactory<vlnconnect::CVLNUserInfoObject>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

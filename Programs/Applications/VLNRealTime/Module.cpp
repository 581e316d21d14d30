// VLNRealTime.so: the real-time information object (plug-in "RealTime") and its pages.
#include "Programs/Applications/VLNRealTime/RealTimeIds.h"
#include "Programs/Applications/VLNRealTime/RealTimeObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNRealTime.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnrealtime::CLSID_VLNRealTimeObject, vlnrealtime::kRealTimeObjectProgId,
     vlnrealtime::kRealTimeObjectIndependentProgId,
     &com::ClassFactory<vlnrealtime::CVLNRealTimeObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNRealTime", vln_pages_VLNRealTime_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

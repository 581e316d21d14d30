// VLNGps.so: the GPS module object (plug-in "Gps") and its pages.
#include "Programs/Applications/VLNGps/module/GpsIds.h"
#include "Programs/Applications/VLNGps/module/GpsObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNGps.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlngps::CLSID_VLNGpsObject, vlngps::kGpsObjectProgId, vlngps::kGpsObjectIndependentProgId,
     &com::ClassFactory<vlngps::CVLNGpsObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNGps", vln_pages_VLNGps_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

// VLNComplexRoute.so: the door-to-door route object (plug-in "ComplexRoute") and its pages.
#include "Programs/Applications/VLNComplexRoute/module/CompRouteIds.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNComplexRoute.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlncomproute::CLSID_VLNCompRouteObj, vlncomproute::kCompRouteObjectProgId,
     vlncomproute::kCompRouteObjectIndependentProgId,
     &com::ClassFactory<vlncomproute::CVLNCompRouteObj>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNComplexRoute", vln_pages_VLNComplexRoute_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

// VLNRoute.so: the route module object (plug-in "Route") and its pages.
#include "Programs/Applications/VLNRoute/module/RouteIds.h"
#include "Programs/Applications/VLNRoute/module/RouteObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNRoute.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnroute::CLSID_VLNRouteObject, vlnroute::kRouteObjectProgId,
     vlnroute::kRouteObjectIndependentProgId,
     &com::ClassFactory<vlnroute::CVLNRouteObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNRoute", vln_pages_VLNRoute_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

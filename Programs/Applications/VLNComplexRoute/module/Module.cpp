// VLNComplexRoute.so: the door-to-door route object (plug-in "ComplexRoute").
#include "Programs/Applications/VLNComplexRoute/module/CompRouteIds.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteObject.h"
#include "platform/com/module.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlncomproute::CLSID_VLNCompRouteObj, vlncomproute::kCompRouteObjectProgId,
     vlncomproute::kCompRouteObjectIndependentProgId,
     &com::ClassFactory<vlncomproute::CVLNCompRouteObj>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

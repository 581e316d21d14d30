// VLNMeasure.so: the measuring object (plug-in "Measure") and its pages.
#include "Programs/Applications/VLNMeasure/MeasureIds.h"
#include "Programs/Applications/VLNMeasure/MeasureObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNMeasure.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnmeasure::CLSID_VLNMeasureObject, vlnmeasure::kMeasureObjectProgId,
     vlnmeasure::kMeasureObjectIndependentProgId,
     &com::ClassFactory<vlnmeasure::CVLNMeasureObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNMeasure", vln_pages_VLNMeasure_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

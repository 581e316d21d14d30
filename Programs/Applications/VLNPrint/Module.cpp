// VLNPrint.so: the print object (plug-in "Print").
#include "Programs/Applications/VLNPrint/PrintIds.h"
#include "Programs/Applications/VLNPrint/PrintObject.h"
#include "platform/com/module.h"

namespace {

// One row ties the class ID and both program IDs to the factory that creates the print object; the
// export macro receives this table.
const com::ModuleClass kClasses[] = {
    {&vlnprint::CLSID_VLNPrintObject, vlnprint::kPrintObjectProgId,
     vlnprint::kPrintObjectIndependentProgId,
     &com::ClassFactory<vlnprint::CVLNPrintObject>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

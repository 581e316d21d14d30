// VLNSearch.so: the search object (plug-in "Search").
#include "Programs/Applications/VLNSearch/SearchIds.h"
#include "Programs/Applications/VLNSearch/SearchObject.h"
#include "platform/com/module.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnsearch::CLSID_VLNSearchObject, vlnsearch::kSearchObjectProgId,
     vlnsearch::kSearchObjectIndependentProgId,
     &com::ClassFactory<vlnsearch::CVLNSearchObject>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

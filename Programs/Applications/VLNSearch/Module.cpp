// VLNSearch.so: the search object (plug-in "Search") and its pages.
#include "Programs/Applications/VLNSearch/SearchIds.h"
#include "Programs/Applications/VLNSearch/SearchObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNSearch.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnsearch::CLSID_VLNSearchObject, vlnsearch::kSearchObjectProgId,
     vlnsearch::kSearchObjectIndependentProgId,
     &com::ClassFactory<vlnsearch::CVLNSearchObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered = web::RegisterPages("VLNSearch", vln_pages_VLNSearch_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

// VLNUpdate.so: the update object (plug-in "Update") and its pages.
#include "Programs/Applications/VLNUpdate/UpdateIds.h"
#include "Programs/Applications/VLNUpdate/UpdateObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNUpdate.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnupdate::CLSID_UpdateObject, vlnupdate::kUpdateObjectProgId,
     vlnupdate::kUpdateObjectIndependentProgId,
     &com::ClassFactory<vlnupdate::CUpdateObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNUpdate", vln_pages_VLNUpdate_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

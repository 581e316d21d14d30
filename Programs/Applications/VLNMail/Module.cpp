// VLNMail.so: the mail object (plug-in "Mail") and its pages.
#include "Programs/Applications/VLNMail/MailIds.h"
#include "Programs/Applications/VLNMail/MailObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNMail.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnmail::CLSID_VLNMailObject, vlnmail::kMailObjectProgId,
     vlnmail::kMailObjectIndependentProgId,
     &com::ClassFactory<vlnmail::CVLNMailObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNMail", vln_pages_VLNMail_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

// VLNQRCode.so: the QR code object (plug-in "QRCode") and its pages.
#include "Programs/Applications/VLNQRCode/QRCodeIds.h"
#include "Programs/Applications/VLNQRCode/QRCodeObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNQRCode.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnqrcode::CLSID_VLNQRCodeObject, vlnqrcode::kQRCodeObjectProgId,
     vlnqrcode::kQRCodeObjectIndependentProgId,
     &com::ClassFactory<vlnqrcode::CVLNQRCodeObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNQRCode", vln_pages_VLNQRCode_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

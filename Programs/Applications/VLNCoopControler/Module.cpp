// VLNCoopControler.so: the cooperation controller the main program's cooperation server creates.
#include "Programs/Applications/VLNCoopControler/ControlerObject.h"
#include "Programs/Applications/VLNCoopControler/CoopControlerIds.h"
#include "platform/com/module.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&CLSID_VLNCoopControlerObject, coopcontroler::kControlerProgId,
     coopcontroler::kControlerIndependentProgId,
     &com::ClassFactory<coopcontroler::CVLNCoopControlerObject>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

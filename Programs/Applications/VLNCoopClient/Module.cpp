// VLNCoopClient.so: the cooperation API's classes.
#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNCoopClient/VLNCooperate.h"
#include "Programs/Applications/VLNCoopClient/VLNCooperateMore.h"
#include "platform/com/module.h"

namespace {

// One row per class: CLSID, ProgID, version-independent ProgID or null, and the function that
// supplies its class factory. Only the fourth row carries the version-independent name, so a
// caller using that name gets CVLNCooperateObject4.
const com::ModuleClass kClasses[] = {
    {&CLSID_VELORANET_COOPERATE, kCooperateProgId, nullptr,
     &com::ClassFactory<coopclient::CVLNCooperateObject>::GetClassObject},
    {&CLSID_VELORANET_COOPERATE2, kCooperate2ProgId, nullptr,
     &com::ClassFactory<coopclient::CVLNCooperateObject2>::GetClassObject},
    {&CLSID_VELORANET_COOPERATE3, kCooperate3ProgId, nullptr,
     &com::ClassFactory<coopclient::CVLNCooperateObject3>::GetClassObject},
    {&CLSID_VELORANET_COOPERATE4, kCooperate4ProgId, kCooperateVersionIndependentProgId,
     &com::ClassFactory<coopclient::CVLNCooperateObject4>::GetClassObject},
};

}  // namespace

// Builds the module's exports from the table, so a new class needs a row above.
VLN_MODULE_EXPORTS(kClasses)

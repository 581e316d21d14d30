// The classes of the map module.
#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "platform/com/module.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnmap::CLSID_MapObject, "Nvk.Veloranet.MapObject.5", "Nvk.Veloranet.MapObject",
     &com::ClassFactory<vlnmap::CMapObject>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

// The classes of the map module.
#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/plugins/MapPluginIds.h"
#include "Programs/Applications/VLNMap/plugins/MapPlugins.h"
#include "platform/com/module.h"

namespace {

// Each row ties a class id to its ProgID, the version-independent ProgID and the factory function;
// in the first row the two names differ just by the ending .5. The id and the factory's template
// argument must name the same class, which the compiler cannot check.
const com::ModuleClass kClasses[] = {
    {&vlnmap::CLSID_MapObject, "Nvk.Veloranet.MapObject.5", "Nvk.Veloranet.MapObject",
     &com::ClassFactory<vlnmap::CMapObject>::GetClassObject},
    {&vlnmap::CLSID_VLNMapControlObject, vlnmap::kMapControlProgId,
     vlnmap::kMapControlIndependentProgId,
     &com::ClassFactory<vlnmap::CVLNMapControlObject>::GetClassObject},
    {&vlnmap::CLSID_VLNMapDisplayObject, vlnmap::kMapDisplayProgId,
     vlnmap::kMapDisplayIndependentProgId,
     &com::ClassFactory<vlnmap::CVLNMapDisplayObject>::GetClassObject},
    {&vlnmap::CLSID_VLNMapCopyObject, vlnmap::kMapCopyProgId, vlnmap::kMapCopyIndependentProgId,
     &com::ClassFactory<vlnmap::CVLNMapCopyObject>::GetClassObject},
    {&vlnmap::CLSID_VLNMapMapfixObject, vlnmap::kMapfixProgId, vlnmap::kMapfixIndependentProgId,
     &com::ClassFactory<vlnmap::CVLNMapMapfixObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered = vlnmap::RegisterMapPages();

}  // namespace

// kClasses is visible here because names of an unnamed namespace can be used in the rest of the
// same source file.
VLN_MODULE_EXPORTS(kClasses)

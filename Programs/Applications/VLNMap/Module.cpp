// The classes of the map module; its pages are served from the moment it is loaded.
#include "Programs/Applications/VLNMap/MapIds.h"
#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/plugins/MapPlugins.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNMap.h"

namespace {

// A row ties one class id to its versioned ProgID, its version-independent ProgID and the factory
// that creates the class, so the four values of a row must belong to the same class.
const com::ModuleClass kClasses[] = {
    {&vlnmap::CLSID_MapObject, vlnmap::kMapObjectProgId, vlnmap::kMapObjectIndependentProgId,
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

// The registration runs as this constant is initialised while the module loads; the result is kept
// just to give the call a place at namespace scope.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNMap", vln_pages_VLNMap_bundle());

}  // namespace

// The exports work from the table above, so a new class needs its row there.
VLN_MODULE_EXPORTS(kClasses)

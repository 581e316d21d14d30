// VLNWindow.so: the window object (the main program's window shell) and the models of the two
// page controls, the date picker and the history edit box.
#include "Programs/Applications/VLNWindow/controls/ControlModels.h"
#include "Programs/Applications/VLNWindow/WindowIds.h"
#include "Programs/Applications/VLNWindow/object/WindowObject.h"
#include "Programs/Applications/VLNWindow/shell/MainWindowShell.h"
#include "platform/com/module.h"

namespace {

// The window object's main window and the module's pages, from the moment the module is loaded.
[[maybe_unused]] const bool kShellRegistered = vlnwindow::RegisterWindowShell();

const com::ModuleClass kClasses[] = {
    {&vlnwindow::CLSID_VLNWindowObject, vlnwindow::kWindowObjectProgId,
     vlnwindow::kWindowObjectIndependentProgId,
     &com::ClassFactory<vlnwindow::CVLNWindowObject>::GetClassObject},
    {&vlnwindow::CLSID_DateTimePickerCtrl, vlnwindow::kDateTimePickerProgId,
     vlnwindow::kDateTimePickerIndependentProgId,
     &com::ClassFactory<vlnwindow::CDateTimePickerModel>::GetClassObject},
    {&vlnwindow::CLSID_HistoryEditCtrl, vlnwindow::kHistoryEditProgId,
     vlnwindow::kHistoryEditIndependentProgId,
     &com::ClassFactory<vlnwindow::CHistoryEditModel>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

#include "core/testing/RecordingFrame.h"

#include "core/Dispatch.h"
#include "core/Item.h"

namespace vln::testing {

RecordingFrame::RecordingFrame()
    : profile(com::Make<core::CProfile>()),
      global(core::NewItem()),
      home(core::NewItem()),
      mainWindow(MakeObject("MainWindow", log)),
      frame(MakeObject("Frame", log)) {
    frame->SetProperty(u"Profile", com::Variant(profile->Dispatch()));
    frame->SetProperty(u"Global", com::Variant(global.Get()));
    frame->SetProperty(u"Home", com::Variant(home.Get()));
    frame->SetProperty(u"MainWindow", com::Variant(mainWindow->Dispatch()));
    frame->SetMethod(u"CreateItem", [](const std::vector<com::Variant>&, VARIANT* result) {
        com::DispPtr item = core::NewItem();
        return core::SetResultDispatch(result, item.Get());
    });
    for (const char16_t* name :
         {u"StartPlugin", u"StopPlugin", u"SetPosition", u"SetRealScale", u"SetActiveSpot"})
        frame->SetMethod(name);
    mainWindow->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>&, VARIANT* result) {
        return core::SetResultI4(result, mainWindowAnswer);
    });
}

std::vector<std::string> RecordingFrame::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : *log)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

}  // namespace vln::testing

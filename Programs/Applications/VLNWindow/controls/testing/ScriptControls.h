// For page tests: gives a scripted Window object (vln::testing::CScriptObject) the window
// object's CreateControl, so the pages' control components run over the native models.
//
//   window_ = MakeObject("Window", log_);
//   vlnwindow::testing::AddCreateControl(*window_, &models_);   // models_ optional
//
// Build: link vlnwindow_controls and vln_core_testing.
#pragma once

#include <vector>

#include "Programs/Applications/VLNWindow/controls/ControlModels.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/ptr.h"

namespace vlnwindow::testing {

// Every model made is also appended to *made when it is given (the test keeps it alive).
inline void AddCreateControl(vln::testing::CScriptObject& window, std::vector<com::DispPtr>* made = nullptr) {
    window.SetMethod(u"CreateControl", [made](const std::vector<com::Variant>& args, VARIANT* r) {
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        IDispatch* model = nullptr;
        const HRESULT hr = CreateControlModel(com::ToStr(args[0]), &model);
        if (FAILED(hr)) return hr;
        com::DispPtr held(model);
        model->Release();
        if (made) made->push_back(held);
        if (r) com::Variant(held.Get()).Detach(r);
        return S_OK;
    });
}

}  // namespace vlnwindow::testing

// The mail module's object (plug-in "Mail"): writes the mail text of the shown position and
// hands it to the user's mail program or the clipboard (the route module's mail functions).
#pragma once

#include <span>
#include <string>

#include "core/Dispatch.h"

namespace vlnmail {

class CVLNMailObject : public core::CConnectFrameSink<CVLNMailObject>,
                       public core::CDispatchImpl<CVLNMailObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CVLNMailObject>> DispRows();

    // The text of the shown position; false when the frame does not answer it.
    bool CreateMail(std::u16string* text) const;

protected:
    CVLNMailObject() = default;
    virtual ~CVLNMailObject() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispCreateMail(core::DispArgs& a, VARIANT* r);
    HRESULT DispSendMail(core::DispArgs& a, VARIANT* r);
    HRESULT DispCopyMail(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    // The frame's events call the page's handlers.
    HRESULT DispOnChangedPosition(core::DispArgs&, VARIANT*) {
        changes_.PositionChanged();
        return S_OK;
    }
    HRESULT DispOnChangedPosHandler(core::DispArgs& a, VARIANT*) {
        changes_.SetPositionHandler(a.PutValue());
        return S_OK;
    }
    HRESULT DispOnChangedRealScale(core::DispArgs&, VARIANT*) {
        changes_.RealScaleChanged();
        return S_OK;
    }
    HRESULT DispOnChangedRealScaleHandler(core::DispArgs& a, VARIANT*) {
        changes_.SetRealScaleHandler(a.PutValue());
        return S_OK;
    }

    core::CMapChangeHandlers changes_;
};

}  // namespace vlnmail

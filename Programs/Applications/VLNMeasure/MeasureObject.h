// The measuring module's object (plug-in "Measure"): hands out measuring conditions and the
// layer that draws one, receives the map's clicks while the page wants them (it listens to the
// frame's events, which offer and hand over the clicked spots), and names clicked positions
// through the frame.
#pragma once

#include <span>
#include <string>

#include "core/Dispatch.h"

namespace vlnmeasure {

// What a position without a name is called.
inline constexpr char16_t kUnknownSpotName[] = u"名称不明";

class CVLNMeasureObject : public core::CConnectFrameSink<CVLNMeasureObject>,
                          public core::CDispatchImpl<CVLNMeasureObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CVLNMeasureObject>> DispRows();

    bool CanAddSpot() const { return canAddSpot_; }

protected:
    CVLNMeasureObject() = default;
    virtual ~CVLNMeasureObject() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateCondition(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetDispSpotName(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCheckAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispCanAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnAddSpotHandler(core::DispArgs& a, VARIANT* r);

    bool canAddSpot_ = false;
    com::DispPtr onAddSpotHandler_;
};

}  // namespace vlnmeasure

// The route module's object (plug-in "Route"): it hands the route pages their start page,
// makes the module's script objects (conditions, layers, the route drawer), owns the route
// loader, answers the frame's events (quit, position changes, points offered by other modules)
// and offers the route file operations. Its methods are thin: each forwards to the class that
// does the work.
#pragma once

#include <ctime>
#include <span>
#include <string>

#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "Programs/Applications/VLNRoute/drive/DriveMap.h"
#include "Programs/Applications/VLNRoute/cross/CrossMapWindow.h"
#include "core/Dispatch.h"

namespace vlnroute {

// The name GetDispSpotName gives a position the frame cannot name.
inline constexpr char16_t kUnknownSpotName[] = u"名称不明";

class CVLNRouteObject : public core::CConnectFrameSink<CVLNRouteObject>,
                        public core::CDispatchImpl<CVLNRouteObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // The dual interface's names (compared without case) and member ids 1 to 0x2B, and
    // 0x2C OpenWebMap (condition, out status), the result page's web map link.
    static std::span<const core::DispRow<CVLNRouteObject>> DispRows();

    CRouteLoader* Loader() const { return loader_.Get(); }
    bool CanAddSpot() const { return canAddSpot_; }
    // The clock behind the date in the name ShowRouteSaveDlg proposes (tests fix it).
    void SetClockForTesting(std::time_t (*now)()) { now_ = now; }

protected:
    CVLNRouteObject() = default;
    virtual ~CVLNRouteObject();
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnQuitApplication(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnChangedPosition(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateResult(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetDispSpotName(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateCondition(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnChangedPosHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispSave(core::DispArgs& a, VARIANT* r);
    HRESULT DispLoad(core::DispArgs& a, VARIANT* r);
    HRESULT DispRouteLoader(core::DispArgs& a, VARIANT* r);
    HRESULT DispRouteFolder(core::DispArgs& a, VARIANT* r);
    HRESULT DispCheckRouteName(core::DispArgs& a, VARIANT* r);
    HRESULT DispAddRoute(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateRoute(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCheckAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispCanAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnAddSpotHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateMail(core::DispArgs& a, VARIANT* r);
    HRESULT DispSendMail(core::DispArgs& a, VARIANT* r);
    HRESULT DispCopyMail(core::DispArgs& a, VARIANT* r);
    // The condition's route on the web map's route page, in the user's browser (0 opened).
    HRESULT DispOpenWebMap(core::DispArgs& a, VARIANT* r);
    HRESULT DispShowRouteSaveDlg(core::DispArgs& a, VARIANT* r);
    HRESULT DispShowRouteCtrlDlg(core::DispArgs& a, VARIANT* r);
    // The guide pages of a printed route (CDriveMap).
    HRESULT DispInitDriveMap(core::DispArgs& a, VARIANT* r);
    HRESULT DispCalcDriveMap(core::DispArgs& a, VARIANT* r);
    HRESULT DispDrawDriveMap(core::DispArgs& a, VARIANT* r);
    HRESULT DispTermDriveMap(core::DispArgs& a, VARIANT* r);
    template <HRESULT (CDriveMap::*Op)(int32_t, int32_t*) const>
    HRESULT DispDriveGet1(core::DispArgs& a, VARIANT* r);
    template <HRESULT (CDriveMap::*Op)(int32_t, int32_t, int32_t*) const>
    HRESULT DispDriveGet2(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetMarkAngle(core::DispArgs& a, VARIANT* r);
    HRESULT DispDetailView(core::DispArgs& a, VARIANT* r);

    void Disconnect();

    com::Ptr<CRouteLoader> loader_;
    com::Ptr<CDriveMap> driveMap_;
    com::Ptr<CRouteCrossMap> crossMap_;
    com::DispPtr onChangedPosHandler_;
    com::DispPtr onAddSpotHandler_;
    bool canAddSpot_ = false;
    std::time_t (*now_)() = nullptr;
};

}  // namespace vlnroute

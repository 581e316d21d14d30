// The door-to-door route module's object (plug-in "ComplexRoute"): the pages reach every
// working object through it (station searches, road and rail searches, the door-to-door
// search, the crossing map) and save and load door-to-door route files, whose names the
// saved-route dialogs (the route module's, over the route folder with ".vlc") ask for. The
// working objects are made when the frame connects and kept until the object goes.
#pragma once

#include <ctime>
#include <span>

#include "Programs/Applications/VLNComplexRoute/CompRoute.h"
#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "Programs/Applications/VLNComplexRoute/StationLoader.h"
#include "Programs/Applications/VLNComplexRoute/StationSearchDlg.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteCrossMap.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "core/Dispatch.h"

namespace vlncomproute {

// What GetDispSpotName answers without a name from the frame.
inline constexpr char16_t kUnknownSpotName[] = u"名称不明";
// The titles of the save-name and the management dialogs.
inline constexpr char16_t kCompRouteSaveTitle[] = u"路線ルート検索結果の保存";
inline constexpr char16_t kCompRouteCtrlTitle[] = u"保存結果の管理";

class CVLNCompRouteObj : public core::CConnectFrameSink<CVLNCompRouteObj>,
                         public core::CDispatchImpl<CVLNCompRouteObj> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CVLNCompRouteObj>> DispRows();

    CRailLoader* RailLoader() const { return rail_.Get(); }
    vlnroute::CRouteLoader* RoadLoader() const { return road_.Get(); }
    CStationSearchUI* StationUI() const { return stationUI_.Get(); }
    CCompRouteCrossMap* CrossMap() const { return crossMap_.Get(); }
    // The clock of the proposed save name (tests fix it).
    void SetClockForTesting(std::time_t (*now)()) { now_ = now; }

    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnQuitApplication(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnChangedPosition(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnChangedPosHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispStationRoundSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispStationSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispStationSearchUI(core::DispArgs& a, VARIANT* r);
    HRESULT DispRouteSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispRailSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispComplexSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetDispSpotName(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateCondition(core::DispArgs& a, VARIANT* r);
    HRESULT DispSave(core::DispArgs& a, VARIANT* r);
    HRESULT DispLoad(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCheckAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispCanAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnAddSpotHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateResult(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateStationSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateRoute(core::DispArgs& a, VARIANT* r);
    HRESULT DispShowRouteSaveDlg(core::DispArgs& a, VARIANT* r);
    HRESULT DispShowRouteCtrlDlg(core::DispArgs& a, VARIANT* r);
    HRESULT DispDetailView(core::DispArgs& a, VARIANT* r);

protected:
    CVLNCompRouteObj() = default;
    virtual ~CVLNCompRouteObj();
    template <class, class>
    friend class com::Object;

private:
    void Disconnect();

    com::DispPtr onChangedPosHandler_;
    com::DispPtr onAddSpotHandler_;
    bool canAddSpot_ = false;
    com::Ptr<vlnroute::CRouteLoader> road_;
    com::Ptr<CRailStRoundLoader> round_;
    com::Ptr<CRailStationLoader> station_;
    com::Ptr<CRailLoader> rail_;
    com::Ptr<CCompRouteLoader> complex_;
    com::Ptr<CStationSearchUI> stationUI_;
    com::Ptr<CCompRouteCrossMap> crossMap_;
    std::time_t (*now_)() = nullptr;
};

}  // namespace vlncomproute

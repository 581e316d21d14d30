// The door-to-door route's crossing map (DetailView of the module object): the route module's
// crossing-map window, fed from the road leg that holds a combined guidance index. Entries of
// leg 1 show that leg's point, the departure station (the end of leg 1) and the arrival station
// (the start of leg 2) show with the station mark, entries of leg 2 show that leg's point; rail
// entries between the stations show nothing. The window's place is kept in the settings
// section "ComplexRoute". GUI thread only.
//
// Script names (1000 + row): Show(combined index, package), Hide.
#pragma once

#include <optional>

#include "Programs/Applications/VLNComplexRoute/CompRoute.h"
#include "Programs/Applications/VLNRoute/cross/CrossMapWindow.h"
#include "core/Dispatch.h"

namespace vlncomproute {

// The settings section of the door-to-door module (the crossing map's place is kept there).
inline constexpr char16_t kCompRouteSection[] = u"ComplexRoute";
// The point kind of a station where a road leg meets the rail journey.
inline constexpr int32_t kStationKind = 203;

// What Show(i, package) shows: the road leg (1 or 2, 0 for nothing) and its guidance entry, and
// whether the point is a station.
struct CrossMapTarget {
    int leg = 0;
    int32_t entry = -1;
    bool station = false;
};
// The target of a combined index over legs of l1, r and l2 entries; nullopt for an index
// outside the list.
std::optional<CrossMapTarget> CrossMapTargetOf(int32_t index, int32_t l1, int32_t r, int32_t l2);

class CCompRouteCrossMap : public core::IDispatchNoTIImpl<CCompRouteCrossMap> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CCompRouteCrossMap>* GetDispatchEntries();
    static com::Ptr<CCompRouteCrossMap> Make();

    // The module object's frame connection, its end and the application's end (the place saved).
    void Connect(IDispatch* frame);
    void Disconnect();
    void Save();

    // Shows combined entry `index` of the package: S_OK (a rail entry shows nothing),
    // E_INVALIDARG for no door-to-door package or an index outside its list.
    HRESULT Show(int32_t index, IDispatch* package);
    void Hide();

    vlnroute::CRouteCrossMap* Window() const { return window_.Get(); }
    CCompRoutePackage* Shown() const { return package_.Get(); }

    HRESULT ScriptShow(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptHide(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteCrossMap();
    virtual ~CCompRouteCrossMap();
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<vlnroute::CRouteCrossMap> window_;
    com::Ptr<CCompRoutePackage> package_;  // the package of the point shown
};

}  // namespace vlncomproute

// The route drawer: draws a route line into the map pictures (IRouteLayer), on the map's
// request thread while pictures are built and on the caller's thread when printing. Its
// positions are an immutable snapshot, its pen pair is guarded and its reference count atomic,
// so two threads may draw it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Dispatch.h"
#include "core/MapLayer.h"
#include "platform/gdi/dc.h"

namespace vlnroute {

class CRoutePackage;

struct RoutePosition {
    int32_t longitude = 0;
    int32_t latitude = 0;
};

// The outline and inner pens of the route line, made for a layer state (active and last, or
// not) and a width factor.
class CPenPair {
public:
    // Makes the pens again when the flag or the factor changed; answers both pens.
    void UpdateRoute(bool flag, int32_t factor, gdi::Pen* outline, gdi::Pen* inner);
    // How many times the pens were made.
    int32_t Builds() const;

private:
    mutable std::mutex mutex_;
    gdi::Pen outline_;
    gdi::Pen inner_;
    bool made_ = false;
    bool flag_ = true;
    int32_t factor_ = 0;
    int32_t builds_ = 0;
};

// Script names: none (every name answers DISP_E_UNKNOWNNAME).
class CRouteDrawer : public core::IDispatchNoTIImpl<CRouteDrawer>, public IRouteLayer {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRouteDrawer>* GetDispatchEntries();

    // A drawer with an atomic reference count.
    static com::Ptr<CRouteDrawer> Make();

    // The positions: every point of a package's answer, or a track of another module.
    void SetPositions(std::vector<RoutePosition> positions);
    bool FillFromPackage(const CRoutePackage& package);
    size_t PositionCount() const;

    // IRouteLayer
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;

    const CPenPair& Pens() const { return pens_; }
    // Positions converted to device points by all draws so far.
    uint64_t Conversions() const { return conversions_.load(); }

protected:
    CRouteDrawer() = default;
    virtual ~CRouteDrawer() = default;
    template <class, class>
    friend class com::Object;

private:
    std::shared_ptr<const std::vector<RoutePosition>> Snapshot() const;

    mutable std::mutex positionsMutex_;
    std::shared_ptr<const std::vector<RoutePosition>> positions_ =
        std::make_shared<const std::vector<RoutePosition>>();
    CPenPair pens_;
    std::atomic<uint64_t> conversions_{0};
};

// Asks a map view by name: GetMapRange gives west, south, east, north; GetViewPoint the device
// point of a position. False when the view does not answer.
bool ViewRange(IDispatch* view, int32_t* west, int32_t* south, int32_t* east, int32_t* north);
bool ViewPoint(IDispatch* view, int32_t longitude, int32_t latitude, int32_t* x, int32_t* y);

// Moves an end point p of a run against its neighbour q to at most 1000 device units beyond
// the rectangle along the dominant axis; 64-bit arithmetic, results held inside 32 bits.
gdi::Point MoveEndPoint(gdi::Point p, gdi::Point q, const gdi::Rect& r);

// The polyline run scheme of the route line, which other modules' lines share: the positions
// are clipped against the view's range widened by 1800 position units; a segment whose two ends
// lie beyond the same side is left out and breaks the line into runs; a point closer than
// minStep pixels in both x and y to the previous point of its run replaces it; the ends of a
// run are pulled back to 1000 pixels beyond the picture (MoveEndPoint). draw receives each run
// of two or more points, at most maxRuns of them. False when the view does not answer.
struct PolylineRunRules {
    int32_t minStep = 8;
    size_t maxRuns = static_cast<size_t>(-1);
};
bool ForEachPolylineRun(IDispatch* view, const RoutePosition* positions, size_t count,
                        const PolylineRunRules& rules,
                        const std::function<void(const gdi::Point*, size_t)>& draw,
                        uint64_t* conversions = nullptr);

}  // namespace vlnroute

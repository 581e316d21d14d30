// The guide pages of a printed route: CDriveMap cuts a route answer into map pages along the
// route for a printable area (pixels of 96 per inch) and answers, per page, its centre, scale,
// kind, range of guidance entries and the arrows where the route enters and leaves it.
//
// Road pages (CDriveRoadPage, kind 0) follow ordinary roads at 1:12500, with a page at 1:3125
// (1:6250 where the map lacks a finer level) around the start, each via point and the goal;
// highway pages (CDriveHighwayPage, kind 1) take one stretch of highway each, at the finest level
// with map data that shows the stretch. A segment longer than a page is cut into 2^k equal parts,
// which the pages list as split positions.
//
// The object holds a reference to the package whose answer it cuts. Positions are 1/256
// arc-second; page extents are worked out in 64 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "core/Dispatch.h"

namespace vlnroute {

// One element of a page's point list: route point `index`, or part `part` (1..parts) of the
// segment from route point `index` to `index` + 1 cut into `parts` equal parts.
struct DrivePointRef {
    int32_t index = 0;
    int64_t parts = 0;  // 0 for a route point
    int64_t part = 0;
    bool IsSplit() const { return parts != 0; }
    bool operator==(const DrivePointRef&) const = default;
};

struct DriveRect {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const DriveRect&) const = default;
};

// An arrow where the route enters or leaves a page; angle -10.0 means there is none.
struct DriveMark {
    int32_t longitude = 0;
    int32_t latitude = 0;
    double angle = 0.0;
    int32_t offset = 0;
};
inline constexpr double kNoDriveMark = -10.0;

// Kinds of a point of the answer as the guide pages see it.
inline constexpr int32_t kDrivePointNone = 0;
inline constexpr int32_t kDrivePointStart = 1;
inline constexpr int32_t kDrivePointGoal = 2;
inline constexpr int32_t kDrivePointVia = 3;
inline constexpr int32_t kDrivePointGuidance = 4;
int32_t DrivePointKind(const RouteAnswer& answer, int32_t i);
// Road classes 8 to 13 are highways.
bool IsHighwayPoint(const RouteAnswer& answer, int32_t i);

// A 32-bit integer argument of a guide-page call: an unsigned 32-bit value keeps its bits, others
// take the automation conversion.
int32_t DriveArg(const core::DispArgs& a, UINT i);

// Page kinds.
inline constexpr int32_t kRoadPage = 0;
inline constexpr int32_t kHighwayPage = 1;

// What a page is made from.
struct DriveSection {
    DriveRect page;
    DriveRect inner;
    int32_t realScale = 0;
    bool highway = false;
    std::vector<DrivePointRef> points;
    std::vector<int32_t> guidance;  // guidance indexes, in order
};

class CDrivePage {
public:
    virtual ~CDrivePage() = default;

    int32_t Kind() const { return kind_; }
    const DriveRect& Rect() const { return rect_; }
    int32_t RealScale() const { return realScale_; }
    const DriveMark& Entry() const { return entry_; }
    const DriveMark& Exit() const { return exit_; }
    const std::vector<int32_t>& Guidance() const { return guidance_; }
    const std::vector<DrivePointRef>& Points() const { return points_; }

protected:
    CDrivePage(com::Ptr<CRoutePackage> package, int32_t kind) : package_(std::move(package)), kind_(kind) {}
    // Copies the section's lists and works out the entry and exit marks.
    void TakeSection(const DriveSection& section);

    com::Ptr<CRoutePackage> package_;
    DriveRect rect_;
    int32_t realScale_ = 0;
    int32_t kind_ = kRoadPage;
    DriveMark entry_;
    DriveMark exit_;
    std::vector<int32_t> guidance_;
    std::vector<DrivePointRef> points_;

private:
    void ComputeMarks();
};

class CDriveRoadPage : public CDrivePage {
public:
    CDriveRoadPage(com::Ptr<CRoutePackage> package, const DriveSection& section);
    bool HasGuidance() const { return hasGuidance_; }

private:
    bool hasGuidance_ = false;
};

class CDriveHighwayPage : public CDrivePage {
public:
    using ScaleMaskFn = std::function<uint32_t(int32_t longitude, int32_t latitude)>;
    // w and h: the printable area in pixels; scaleMask answers the map's levels at a position.
    CDriveHighwayPage(com::Ptr<CRoutePackage> package, const DriveSection& section, int64_t w,
                      int64_t h, const ScaleMaskFn& scaleMask);
};

// Script names (methods, ids 1000 + row): Init, Term, Calc, DrawBody, DrawHeader, DrawFooter,
// GetLeadBgnIdx, GetLeadEndIdx, GetCenterLon, GetCenterLat, GetRealScale, GetPageKind,
// GetPointKind, GetPointScale, GetMarkLon, GetMarkLat, GetMarkAngle, GetMarkOffset.
class CDriveMap : public core::IDispatchNoTIImpl<CDriveMap>, public core::CConnectFrame<CDriveMap> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CDriveMap>* GetDispatchEntries();

    static com::Ptr<CDriveMap> Make();

    // The package whose answer is cut (a reference is held).
    void SetPackage(CRoutePackage* package);

    // The operations; page numbers p count from 0. Each answers S_OK and its value, or
    // E_INVALIDARG for a page or guidance index outside its list.
    HRESULT Init(IDispatch* params);  // E_FAIL without a package with an answer
    HRESULT Term();
    // Lays out the pages for the area; E_FAIL (and no pages) when the area is too small or empty.
    HRESULT Calc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* pages);
    HRESULT GetLeadBgnIdx(int32_t p, int32_t* v) const;
    HRESULT GetLeadEndIdx(int32_t p, int32_t* v) const;
    HRESULT GetCenterLon(int32_t p, int32_t* v) const;
    HRESULT GetCenterLat(int32_t p, int32_t* v) const;
    HRESULT GetRealScale(int32_t p, int32_t* v) const;
    HRESULT GetPageKind(int32_t p, int32_t* v) const;
    HRESULT GetPointKind(int32_t guidance, int32_t* v) const;
    HRESULT GetPointScale(int32_t guidance, int32_t* v) const;
    HRESULT GetMarkLon(int32_t p, int32_t mark, int32_t* v) const;
    HRESULT GetMarkLat(int32_t p, int32_t mark, int32_t* v) const;
    HRESULT GetMarkAngle(int32_t p, int32_t mark, double* v) const;
    HRESULT GetMarkOffset(int32_t p, int32_t mark, int32_t* v) const;

    const std::vector<DriveSection>& Sections() const { return sections_; }
    const std::vector<std::unique_ptr<CDrivePage>>& Pages() const { return pages_; }

    // Script forms.
    HRESULT DispInit(DISPPARAMS* p, VARIANT* r);
    HRESULT DispTerm(DISPPARAMS* p, VARIANT* r);
    HRESULT DispCalc(DISPPARAMS* p, VARIANT* r);
    HRESULT DispNothing(DISPPARAMS* p, VARIANT* r);
    HRESULT DispLeadBgn(DISPPARAMS* p, VARIANT* r);
    HRESULT DispLeadEnd(DISPPARAMS* p, VARIANT* r);
    HRESULT DispCenterLon(DISPPARAMS* p, VARIANT* r);
    HRESULT DispCenterLat(DISPPARAMS* p, VARIANT* r);
    HRESULT DispRealScale(DISPPARAMS* p, VARIANT* r);
    HRESULT DispPageKind(DISPPARAMS* p, VARIANT* r);
    HRESULT DispPointKind(DISPPARAMS* p, VARIANT* r);
    HRESULT DispPointScale(DISPPARAMS* p, VARIANT* r);
    HRESULT DispMarkLon(DISPPARAMS* p, VARIANT* r);
    HRESULT DispMarkLat(DISPPARAMS* p, VARIANT* r);
    HRESULT DispMarkAngle(DISPPARAMS* p, VARIANT* r);
    HRESULT DispMarkOffset(DISPPARAMS* p, VARIANT* r);

protected:
    CDriveMap() = default;
    virtual ~CDriveMap() = default;
    template <class, class>
    friend class com::Object;

private:
    // The map's scale levels with data at a position (0 when the frame has no map or the call
    // fails).
    uint32_t ScaleMask(int32_t longitude, int32_t latitude) const;
    bool CutSections(int64_t w, int64_t h);
    const CDrivePage* Page(int32_t p) const;
    const DriveMark* Mark(int32_t p, int32_t mark) const;
    HRESULT PageValue(int32_t p, int32_t* v, int32_t (*of)(const CDrivePage&)) const;
    HRESULT MarkValue(int32_t p, int32_t mark, int32_t* v, int32_t DriveMark::*field) const;

    com::Ptr<CRoutePackage> package_;
    std::vector<DriveSection> sections_;
    std::vector<std::unique_ptr<CDrivePage>> pages_;
    DriveRect area_;
};

}  // namespace vlnroute

// A loaded GPS log: its fixes with the distance from the fix before, the local time and the
// sentence number; the total distance, the start and end time, the centre of the track, the
// map scale that shows all of it, and the track as a route drawer for the map.
//
// CGpsLogMng (LoadGpsLog 1000, FrameInterface 1001) loads a log of the GPS folder by its
// relative path; CGpsDisp (Count 1000, Item 1001, TotalDistance 1002, StartTime 1003,
// GoalTime 1004, RealScale 1005, BaseLongitude 1006, BaseLatitude 1007, GpsRouteDrawer 1008)
// is the result; CGpsDispItem (Distance, Time, Longitude, Latitude, Index) one fix.
//
// Times are local (UTC + 9 hours) with the local date: a fix at 23:30 UTC on 12 April is
// "200704130830". Sums are kept in 64 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "core/Dispatch.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlngps {

struct GpsFix {
    int32_t distance = -1;  // metres from the fix before, truncated; 0 for the first
    std::string time;       // "yyyymmddhhmm" local, or empty
    int32_t longitude = -1;
    int32_t latitude = -1;
    int64_t index = -1;     // the sentence number in the log
};

struct GpsTrack {
    std::vector<GpsFix> fixes;
    int64_t totalDistance = 0;
    // The box of the fixes (valid when fixes is not empty).
    int32_t west = 0, south = 0, east = 0, north = 0;
};

// Reads the log file's fixes; false (and an empty track) when it cannot be read.
bool LoadGpsTrack(const std::string& file, GpsTrack* track);

// The map's answer for choosing a scale: its magnification and its window in pixels.
struct GpsMapWindow {
    int64_t magnify = 0;
    int64_t width = 0;
    int64_t height = 0;
};
// The first scale (781 ... 6400000) at which both corners of the box lie within half the
// window of the centre; 6400000 when none does.
int32_t ChooseRealScale(const GpsTrack& track, int32_t baseLongitude, int32_t baseLatitude,
                        const GpsMapWindow& window);
// Asks the frame for Map.Magnify and the main window for the map window's range and corner
// points; false when it does not answer.
bool QueryMapWindow(IDispatch* frame, GpsMapWindow* window);

class CGpsDispItem : public core::IDispatchNoTIImpl<CGpsDispItem> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CGpsDispItem>* GetDispatchEntries();
    static com::Ptr<CGpsDispItem> Make(const GpsFix& fix);
    const GpsFix& Fix() const { return fix_; }

    HRESULT GetDistance(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTime(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLongitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLatitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetIndex(DISPPARAMS* p, VARIANT* r);

protected:
    CGpsDispItem() = default;
    virtual ~CGpsDispItem() = default;
    template <class, class>
    friend class com::Object;

private:
    GpsFix fix_;
};

class CGpsDisp : public core::IDispatchNoTIImpl<CGpsDisp> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CGpsDisp>* GetDispatchEntries();
    // Item is read with its index (the script bridge calls it so); the rest as the rows say.
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    // Loads the file (an unreadable one gives an empty result) and fits the scale with the
    // frame's map (none: 6400000 for a track, 6250 without one).
    static com::Ptr<CGpsDisp> Load(const std::string& file, IDispatch* frame);

    const GpsTrack& Track() const { return track_; }
    const std::string& StartTime() const { return startTime_; }
    const std::string& GoalTime() const { return goalTime_; }
    int32_t RealScale() const { return realScale_; }
    int32_t BaseLongitude() const { return baseLongitude_; }
    int32_t BaseLatitude() const { return baseLatitude_; }
    vlnroute::CRouteDrawer* Drawer() const { return drawer_.Get(); }

    HRESULT GetCount(DISPPARAMS* p, VARIANT* r);
    HRESULT GetItem(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalDistance(DISPPARAMS* p, VARIANT* r);
    HRESULT GetStartTime(DISPPARAMS* p, VARIANT* r);
    HRESULT GetGoalTime(DISPPARAMS* p, VARIANT* r);
    HRESULT GetRealScale(DISPPARAMS* p, VARIANT* r);
    HRESULT GetBaseLongitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetBaseLatitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetRouteDrawer(DISPPARAMS* p, VARIANT* r);

protected:
    CGpsDisp() = default;
    virtual ~CGpsDisp() = default;
    template <class, class>
    friend class com::Object;

private:
    GpsTrack track_;
    std::string startTime_, goalTime_;
    int32_t realScale_ = 6250;
    int32_t baseLongitude_ = 0, baseLatitude_ = 0;
    com::Ptr<vlnroute::CRouteDrawer> drawer_;
};

class CGpsLogMng : public core::IDispatchNoTIImpl<CGpsLogMng> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CGpsLogMng>* GetDispatchEntries();

    // The log at the relative path (without ".dat") of the GPS folder.
    com::Ptr<CGpsDisp> LoadGpsLog(std::u16string_view path);
    CGpsDisp* Last() const { return last_.Get(); }
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    void SetFrame(IDispatch* frame) { frame_ = frame; }

    HRESULT DispLoad(DISPPARAMS* p, VARIANT* r);
    HRESULT PutFrame(DISPPARAMS* p, VARIANT* r);

protected:
    CGpsLogMng();
    virtual ~CGpsLogMng() = default;
    template <class, class>
    friend class com::Object;

private:
    std::string folder_;
    com::DispPtr frame_;
    com::Ptr<CGpsDisp> last_;
};

}  // namespace vlngps

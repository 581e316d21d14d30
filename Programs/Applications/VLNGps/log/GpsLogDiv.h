// The script objects of division and joining.
//
// CGpsLogDiv: InitLogDiv 1000, StartLogDiv(settings) 1001 (FileName with ".dat" relative to the
// GPS folder, StartPoint and GoalPoint as sentence numbers; 0 written, -2 cancelled, -1 failed),
// CreateLogDivLayer 1002, DeleteLogDivLayer 1003, NewLogName 1004 (read), FrameInterface 1005.
// CGpsLogJoin: StartLogJoin(settings) 1000 (FileName1, FileName2), NewLogName 1001,
// FrameInterface 1002.
//
// The new log's name is asked with the save dialog; the log is written into the GPS folder
// itself and never replaces a file.
#pragma once

#include <string>

#include "Programs/Applications/VLNGps/engine/GpsIconLayer.h"
#include "core/Dispatch.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlngps {

inline constexpr int32_t kLogEditDone = 0;
inline constexpr int32_t kLogEditFailed = -1;
inline constexpr int32_t kLogEditCancelled = -2;

class CGpsLogDiv : public core::IDispatchNoTIImpl<CGpsLogDiv> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CGpsLogDiv>* GetDispatchEntries();

    int32_t StartLogDiv(IDispatch* settings);
    const std::u16string& NewLogName() const { return newLogName_; }
    CGpsLogDivLayer* Layer() const { return layer_.Get(); }
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    void SetFrame(IDispatch* frame) { frame_ = frame; }

    HRESULT DispInit(DISPPARAMS* p, VARIANT* r);
    HRESULT DispStart(DISPPARAMS* p, VARIANT* r);
    HRESULT DispCreateLayer(DISPPARAMS* p, VARIANT* r);
    HRESULT DispDeleteLayer(DISPPARAMS* p, VARIANT* r);
    HRESULT GetNewLogName(DISPPARAMS* p, VARIANT* r);
    HRESULT PutFrame(DISPPARAMS* p, VARIANT* r);

protected:
    CGpsLogDiv();
    virtual ~CGpsLogDiv() = default;
    template <class, class>
    friend class com::Object;

private:
    std::string folder_;
    com::DispPtr frame_;
    com::Ptr<CGpsLogDivLayer> layer_;
    std::u16string newLogName_;
};

class CGpsLogJoin : public core::IDispatchNoTIImpl<CGpsLogJoin> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CGpsLogJoin>* GetDispatchEntries();

    int32_t StartLogJoin(IDispatch* settings);
    const std::u16string& NewLogName() const { return newLogName_; }
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    void SetFrame(IDispatch* frame) { frame_ = frame; }

    HRESULT DispStart(DISPPARAMS* p, VARIANT* r);
    HRESULT GetNewLogName(DISPPARAMS* p, VARIANT* r);
    HRESULT PutFrame(DISPPARAMS* p, VARIANT* r);

protected:
    CGpsLogJoin();
    virtual ~CGpsLogJoin() = default;
    template <class, class>
    friend class com::Object;

private:
    std::string folder_;
    com::DispPtr frame_;
    std::u16string newLogName_;
};

}  // namespace vlngps

// The GPS module's object (plug-in "Gps"): it hands the plug-in manager the start page and the
// module's pages their five working objects, the log folder tree, the log loader, the log
// division, the log joining and the GPS engine, and gives each of them the frame.
//
// Dual interface (names without case): GetURL 1, ConnectFrame 2, DisconnectFrame 3,
// OnQuitApplication 4, GpsLogTree 5, GpsLogMng 6, GpsLogDiv 7, GpsLogJoin 8, GpsEngine 9.
#pragma once

#include <span>

#include "Programs/Applications/VLNGps/engine/GpsEngine.h"
#include "Programs/Applications/VLNGps/log/GpsDisp.h"
#include "Programs/Applications/VLNGps/log/GpsLogDiv.h"
#include "Programs/Applications/VLNGps/log/GpsLogTree.h"
#include "core/Dispatch.h"

namespace vlngps {

class CVLNGpsObject : public core::CConnectFrameSink<CVLNGpsObject>,
                      public core::CDispatchImpl<CVLNGpsObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    // Makes the five working objects (tree, loader, division, joining, engine); E_FAIL when
    // one of them cannot be made.
    HRESULT FinalConstruct();

    static std::span<const core::DispRow<CVLNGpsObject>> DispRows();

    CGpsLogTree* Tree() const { return tree_.Get(); }
    CGpsLogMng* Loader() const { return loader_.Get(); }
    CGpsLogDiv* Division() const { return div_.Get(); }
    CGpsLogJoin* Joining() const { return join_.Get(); }
    CGpsEngine* Engine() const { return engine_.Get(); }

protected:
    CVLNGpsObject() = default;
    virtual ~CVLNGpsObject();
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnQuitApplication(core::DispArgs& a, VARIANT* r);
    HRESULT DispGpsLogTree(core::DispArgs& a, VARIANT* r);
    HRESULT DispGpsLogMng(core::DispArgs& a, VARIANT* r);
    HRESULT DispGpsLogDiv(core::DispArgs& a, VARIANT* r);
    HRESULT DispGpsLogJoin(core::DispArgs& a, VARIANT* r);
    HRESULT DispGpsEngine(core::DispArgs& a, VARIANT* r);

    // Hands every working object the frame (or none), in the order division, joining,
    // engine, tree, loader.
    void SetFrames(IDispatch* frame);
    void Disconnect();

    com::Ptr<CGpsLogTree> tree_;
    com::Ptr<CGpsLogMng> loader_;
    com::Ptr<CGpsLogDiv> div_;
    com::Ptr<CGpsLogJoin> join_;
    com::Ptr<CGpsEngine> engine_;
};

}  // namespace vlngps

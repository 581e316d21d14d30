// The frame object: the hub every module and page talks to by name. It holds the central
// objects and the three core modules, keeps the list of event sinks and calls each event by name
// on every sink, checks and forwards positions, counts nested busy processes, hands jobs to
// plug-ins, and passes the map module's cache callbacks on.
//
// Events are fired synchronously, by name, in order of registration. A firing walks a snapshot
// of the cookies registered when it began; a sink removed while the firing runs is skipped when
// its turn comes, and a sink added meanwhile first hears the next firing. So no sink is called
// twice or skipped by a change of the list, and the list itself is never walked while it
// changes. Each sink receives its own copy of the arguments.
//
// Calls with fewer arguments than a name takes answer DISP_E_BADPARAMCOUNT and do nothing;
// extra arguments are ignored.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNMain/FrameServices.h"
#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnmain {

// The maker's web site root when no setting names another; always ends in "/".
inline constexpr char16_t kDefaultSiteRoot[] = u"http://www.veloranet.invalid/";

// Position range of the system (1/256 arc-second): longitude 122 to 154 degrees, latitude
// 11 degrees 20 minutes to 64 degrees 40 minutes.
constexpr int32_t kMinLongitude = 112435200;
constexpr int32_t kMaxLongitude = 141926400;
constexpr int32_t kMinLatitude = 10444800;
constexpr int32_t kMaxLatitude = 59596800;

class CFrameObject : public core::IDispatchNoTIImpl<CFrameObject> {
public:
    // Made with com::Make<CFrameObject>(host, siteRoot). host may be null (boxes and the
    // clipboard then do nothing); siteRoot is the web site root setting.
    CFrameObject(IFrameHost* host, std::u16string siteRoot);
    explicit CFrameObject(IFrameHost* host) : CFrameObject(host, kDefaultSiteRoot) {}

    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CFrameObject>* GetDispatchEntries();

    // --- The objects the frame holds (set by the start-up; null clears) ---------------------
    void SetPluginManager(IFramePluginManager* manager);
    void SetGlobal(IFrameGlobal* global);
    void SetNews(IFrameNews* news);
    void SetCoopServer(std::unique_ptr<IFrameCoopServer> server);
    void SetMapCacheEvents(std::unique_ptr<IFrameMapCacheEvents> events);
    void SetProfile(IDispatch* profile) { profile_ = profile; }
    void SetNetConnect(IDispatch* netConnect) { netConnect_ = netConnect; }
    void SetMap(IDispatch* map) { map_ = map; }
    void SetMainWindow(IDispatch* mainWindow) { mainWindow_ = mainWindow; }
    void SetProductInfo(IDispatch* productInfo) { productInfo_ = productInfo; }
    void SetHome(IDispatch* home) { home_ = home; }

    // Set by QuitApplication(1): the starter runs again once the program has ended.
    bool RestartRequested() const { return restart_; }
    // Starts the cooperation server's listening unless it was started before (the first switch
    // to on-line or off-line, or the start-up when started off-line).
    void EnsureCoopListening();

    // --- Start-up task queue ----------------------------------------------------------------
    // First in, first out. kStartupCheckCache calls the map's "CheckCacheData", kStartupOnLine
    // the connection's "RequestOnLine" (answers are not looked at); any other code is dropped.
    static constexpr int32_t kStartupCheckCache = 0;
    static constexpr int32_t kStartupOnLine = 1;
    void QueueStartupTask(int32_t code);
    // Takes the first task off the queue and then performs it; nothing when the queue is empty.
    // The task leaves the queue before it runs, because a map that reports its cache check
    // from inside CheckCacheData calls this again at once: that call goes on to the next task.
    void RunNextStartupTask();
    size_t PendingStartupTasks() const { return startupTasks_.size(); }

    // --- Events, fired to every sink --------------------------------------------------------
    void FireOnChangedPosition(std::u16string_view source, int32_t longitude, int32_t latitude,
                               std::u16string_view spotName);
    void FireOnChangedRealScale(std::u16string_view source, int32_t scale);
    void FireOnStartPlugin(std::u16string_view id);
    void FireOnStopPlugin(std::u16string_view id);
    void FireOnChangedLayout();
    // Also starts the cooperation server's listening once and, after the first OnChangedOnLine,
    // shows the news once.
    void FireOnChangedOnLine();
    void FireOnChangedOffLine();
    void FireOnStartProcess();
    void FireOnStopProcess();
    void FireOnChangedLandName(std::u16string_view name);
    void FireOnQuitApplication();
    void FireOnMoveMap(std::u16string_view source, int32_t x, int32_t y);
    void FireOnDispNews();

    // --- Handlers of the name table ---------------------------------------------------------
    HRESULT SetPosition(DISPPARAMS* p, VARIANT* r);
    HRESULT SetActiveSpot(DISPPARAMS* p, VARIANT* r);
    HRESULT SetRealScale(DISPPARAMS* p, VARIANT* r);
    HRESULT SetLandName(DISPPARAMS* p, VARIANT* r);
    HRESULT MoveMap(DISPPARAMS* p, VARIANT* r);
    HRESULT StartPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT StopPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT QuitApplication(DISPPARAMS* p, VARIANT* r);
    HRESULT SetLayout(DISPPARAMS* p, VARIANT* r);
    HRESULT SetOnLine(DISPPARAMS* p, VARIANT* r);
    HRESULT SetOffLine(DISPPARAMS* p, VARIANT* r);
    HRESULT StartProcess(DISPPARAMS* p, VARIANT* r);
    HRESULT StopProcess(DISPPARAMS* p, VARIANT* r);
    HRESULT Advise(DISPPARAMS* p, VARIANT* r);
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT* r);
    HRESULT ExecPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPositionName(DISPPARAMS* p, VARIANT* r);
    HRESULT CreateItem(DISPPARAMS* p, VARIANT* r);
    HRESULT SetObject(DISPPARAMS* p, VARIANT* r);
    HRESULT ActivateObject(DISPPARAMS* p, VARIANT* r);
    HRESULT SetRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT ActivateRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT WriteClipboard(DISPPARAMS* p, VARIANT* r);
    HRESULT ExistLogo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLogoInfo(DISPPARAMS* p, VARIANT* r);
    HRESULT CheckAddSpot(DISPPARAMS* p, VARIANT* r);
    HRESULT AddSpot(DISPPARAMS* p, VARIANT* r);
    HRESULT ChangeMenuSize(DISPPARAMS* p, VARIANT* r);
    HRESULT ChangeMagnify(DISPPARAMS* p, VARIANT* r);
    HRESULT OnCompleteReduce(DISPPARAMS* p, VARIANT* r);
    HRESULT OnProgressReduce(DISPPARAMS* p, VARIANT* r);
    HRESULT OnWriteError(DISPPARAMS* p, VARIANT* r);
    HRESULT OnLastChance(DISPPARAMS* p, VARIANT* r);
    HRESULT OnBeforeOverflow(DISPPARAMS* p, VARIANT* r);
    HRESULT OnNotEnoughSpace(DISPPARAMS* p, VARIANT* r);
    HRESULT OnCompleteCheckCacheData(DISPPARAMS* p, VARIANT* r);
    HRESULT OnProgressConvCacheData(DISPPARAMS* p, VARIANT* r);
    HRESULT OnCompleteConvCacheData(DISPPARAMS* p, VARIANT* r);
    HRESULT OnGetLogoTable(DISPPARAMS* p, VARIANT* r);
    HRESULT OnCompleteGetLogoInfo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPluginManager(DISPPARAMS* p, VARIANT* r);
    HRESULT GetGlobal(DISPPARAMS* p, VARIANT* r);
    HRESULT GetProfile(DISPPARAMS* p, VARIANT* r);
    HRESULT GetNetConnect(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMap(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMainWindow(DISPPARAMS* p, VARIANT* r);
    HRESULT GetProductInfo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetNewsObject(DISPPARAMS* p, VARIANT* r);
    HRESULT GetHome(DISPPARAMS* p, VARIANT* r);
    HRESULT GetProductURL(DISPPARAMS* p, VARIANT* r);
    HRESULT GetHelpURL(DISPPARAMS* p, VARIANT* r);
    HRESULT GetContentsURL(DISPPARAMS* p, VARIANT* r);
    HRESULT DispNews(DISPPARAMS* p, VARIANT* r);
    HRESULT OnCompleteNews(DISPPARAMS* p, VARIANT* r);
    HRESULT LockExecPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT UnlockExecPlugin(DISPPARAMS* p, VARIANT* r);

protected:
    virtual ~CFrameObject();

private:
    CFrameObject(const CFrameObject&) = delete;
    CFrameObject& operator=(const CFrameObject&) = delete;

    // Calls name on every sink with args (in source order); see the rule at the top.
    void Fire(const char16_t* name, const std::vector<com::Variant>& args = {});
    // The same, handing each sink's answer to stop; true ends the firing.
    void FireUntil(const char16_t* name, const std::vector<com::Variant>& args,
                   const std::function<bool(const VARIANT&)>& stop);
    // The first count arguments, copied as they came, in source order.
    static std::vector<com::Variant> CopyArgs(const DISPPARAMS* p, UINT count);

    void ChangePosition(std::u16string_view source, int32_t longitude, int32_t latitude,
                        std::u16string_view spotName);
    void StartProcessCount();
    void StopProcessCount();
    // The outcome of a start or restart: the failure box, or OnStartPlugin when newly started.
    void ReportStart(std::u16string_view id, HRESULT hr);
    HRESULT ShowNews(int16_t show);
    // A box captioned with the product name, without owner window, OK only.
    void ShowProductBox(std::u16string_view text);
    // A box of the news window: through the window module's MessageBox when there is one.
    void ShowNewsBox(std::u16string_view text);

    IFrameHost* host_;
    std::u16string siteRoot_;

    std::map<uint32_t, com::DispPtr> sinks_;  // cookie order is registration order
    uint32_t cookieCounter_ = 0;
    int32_t processCount_ = 0;
    int32_t execLockCount_ = 0;

    IFramePluginManager* pluginManager_ = nullptr;
    com::DispPtr pluginManagerRef_;
    IFrameGlobal* global_ = nullptr;
    com::DispPtr globalRef_;
    IFrameNews* news_ = nullptr;
    com::DispPtr newsRef_;
    std::unique_ptr<IFrameCoopServer> coopServer_;
    std::unique_ptr<IFrameMapCacheEvents> mapCacheEvents_;
    com::DispPtr profile_;
    com::DispPtr netConnect_;
    com::DispPtr map_;
    com::DispPtr mainWindow_;
    com::DispPtr productInfo_;
    com::DispPtr home_;

    bool listening_ = false;
    bool newsDone_ = false;
    int16_t newsShow_ = 0;
    bool newsGuard_ = false;
    // A StartProcess of DispNews waits for its StopProcess in OnCompleteNews.
    bool newsProcessPending_ = false;
    bool restart_ = false;
    std::deque<int32_t> startupTasks_;
};

}  // namespace vlnmain

/*
 * Implements the object that plug-ins and the command window call by name: a table leads each name
 * to a handler, and many handlers only turn the call into an "On..." event for the registered
 * sinks. Advise and UnAdvise keep the sinks in sinks_, and every event reaches them through
 * FireUntil, which copes with sinks that register, unregister or call back meanwhile. Other
 * handlers work on the plug-in manager, global values, map, network connection and news object,
 * any of which may be absent. The exec lock count, the busy count, the news flags and the start-up
 * queue carry state from one call to the next. Their flags change before outgoing calls, because
 * such a call can re-enter this object.
 */
#include "Programs/Applications/VLNMain/FrameObject.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "core/Item.h"
#include "core/ScaleTable.h"
#include "platform/text/codepage.h"

namespace vlnmain {
namespace {

using core::DispArgs;
using Row = core::DispatchEntry<CFrameObject>;

constexpr char16_t kProductCaption[] = u"Norvik Veloranet";
constexpr char16_t kNewsCaption[] = u"ニュースウィンドウ";
constexpr char16_t kStartFailed[] = u"起動に失敗しました。";
constexpr char16_t kOffLineNews[] = u"オフライン中です。オンラインに切替えてください。";
constexpr char16_t kNewsFetchFailed[] = u"ニュースの取得に失敗しました";
constexpr char16_t kNewsSaveFailed[] = u"ニュースの保存に失敗しました";
constexpr char16_t kNearSuffix[] = u"付近";
constexpr char16_t kHelpPath[] = u"manual/1000/";

// Distance in pixels and label masks of the position-name query.
constexpr int32_t kPickNoteDistance = 50;
// As a bit mask, -1 has all 32 bits set.
constexpr int32_t kPickNoteMasks = -1;

// Digits and the minus sign are ASCII, so each char widens to one UTF-16 unit. E_FAIL, for
// example, becomes "-2147467259".
std::u16string Decimal(int32_t v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// Arguments of one outgoing call in the order rgvarg wants them (last argument first). Each
// call gets its own block, so what one callee does to its arguments never reaches the next.
class ArgBlock {
public:
    // Source order (a, b, c) is stored as v_[0] = c, v_[1] = b, v_[2] = a. VariantInit has to come
    // first because VariantCopy clears its destination before writing to it.
    explicit ArgBlock(const std::vector<com::Variant>& sourceOrder) : v_(sourceOrder.size()) {
        const size_t n = v_.size();
        for (size_t i = 0; i < n; ++i) {
            VariantInit(&v_[i]);
            VariantCopy(&v_[i], &sourceOrder[n - 1 - i]);
        }
    }
    // The block owns its copies: VariantClear frees the strings and releases the objects that
    // VariantCopy duplicated or add-referenced. The block must therefore outlive the call that
    // uses Data().
    ~ArgBlock() {
        for (VARIANT& v : v_) VariantClear(&v);
    }
    // VARIANT is a plain struct, so a member-wise copy would share strings and objects between two
    // blocks and both destructors would release them.
    ArgBlock(const ArgBlock&) = delete;
    ArgBlock& operator=(const ArgBlock&) = delete;

    // Null goes with a count of 0, as for events fired without arguments.
    VARIANT* Data() { return v_.empty() ? nullptr : v_.data(); }
    int Count() const { return static_cast<int>(v_.size()); }

private:
    std::vector<VARIANT> v_;
};

// A continue flag passed by reference: only a reference to a 32-bit integer may be written.
LONG* ContinueRef(VARIANT* v) {
    // Null means that there is no flag to write. A plain VT_I4 is refused as well, since a value
    // written there would never reach the caller.
    if (!v || v->vt != (VT_BYREF | VT_I4)) return nullptr;
    return v->plVal;
}

// Clears a flag when the scope ends, however it ends.
class FlagReset {
public:
    // The constructor does not set the flag; the caller does that itself before creating the
    // guard. The flag must outlive this object.
    explicit FlagReset(bool* flag) : flag_(flag) {}
    ~FlagReset() { *flag_ = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool* flag_;
};

}  // namespace

// The host may be null: each use of host_ in this code tests it first.
CFrameObject::CFrameObject(IFrameHost* host, std::u16string siteRoot)
    : host_(host), siteRoot_(std::move(siteRoot)) {}

CFrameObject::~CFrameObject() {
    // Sinks released now may call back (UnAdvise from a destructor): they find an empty list.
    std::map<uint32_t, com::DispPtr> sinks;
    sinks.swap(sinks_);
    sinks.clear();
    // Released after the sinks, so a call that a sink makes into the frame during its own release
    // still finds these two in place.
    mapCacheEvents_.reset();
    coopServer_.reset();
}

// IDs that AnswerDispatch does not accept are refused with E_NOINTERFACE.
HRESULT CFrameObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CFrameObject>* CFrameObject::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using F = CFrameObject;
    // The number at the end of a row matches the arguments its handler reads: SetActiveSpot has 4
    // and reads 0 to 3. Handlers do not check the count themselves, so change the row and the
    // handler together. The kDispatchEnd row must stay last, as it marks the end of the table. The
    // table is static, so the returned pointer stays valid.
    static const Row kRows[] = {
        {&F::SetPosition, nullptr, M, u"SetPosition", 3},                            // 0
        {&F::SetActiveSpot, nullptr, M, u"SetActiveSpot", 4},                        // 1
        {&F::SetRealScale, nullptr, M, u"SetRealScale", 2},                          // 2
        {&F::SetLandName, nullptr, M, u"SetLandName", 1},                            // 3
        {&F::MoveMap, nullptr, M, u"MoveMap", 3},                                    // 4
        {&F::StartPlugin, nullptr, M, u"StartPlugin", 1},                            // 5
        {&F::StopPlugin, nullptr, M, u"StopPlugin", 1},                              // 6
        {&F::QuitApplication, nullptr, M, u"QuitApplication", 1},                    // 7
        {&F::SetLayout, nullptr, M, u"SetLayout"},                                   // 8
        {&F::SetOnLine, nullptr, M, u"SetOnLine"},                                   // 9
        {&F::SetOffLine, nullptr, M, u"SetOffLine"},                                 // 10
        {&F::StartProcess, nullptr, M, u"StartProcess"},                             // 11
        {&F::StopProcess, nullptr, M, u"StopProcess"},                               // 12
        {&F::Advise, nullptr, M, u"Advise", 2},                                      // 13
        {&F::UnAdvise, nullptr, M, u"UnAdvise", 1},                                  // 14
        {&F::ExecPlugin, nullptr, M, u"ExecPlugin", 2},                              // 15
        {&F::GetPositionName, nullptr, M, u"GetPositionName", 3},                    // 16
        {&F::CreateItem, nullptr, M, u"CreateItem"},                                 // 17
        {&F::SetObject, nullptr, M, u"SetObject", 2},                                // 18
        {&F::ActivateObject, nullptr, M, u"ActivateObject", 1},                      // 19
        {&F::SetRouteDrawer, nullptr, M, u"SetRouteDrawer", 2},                      // 20
        {&F::ActivateRouteDrawer, nullptr, M, u"ActivateRouteDrawer", 1},            // 21
        {&F::WriteClipboard, nullptr, M, u"WriteClipboard", 1},                      // 22
        {&F::ExistLogo, nullptr, M, u"ExistLogo", 4},                                // 23
        {&F::GetLogoInfo, nullptr, M, u"GetLogoInfo", 4},                            // 24
        {&F::CheckAddSpot, nullptr, M, u"CheckAddSpot", 1},                          // 25
        {&F::AddSpot, nullptr, M, u"AddSpot", 3},                                    // 26
        {&F::ChangeMenuSize, nullptr, M, u"ChangeMenuSize", 1},                      // 27
        {&F::ChangeMagnify, nullptr, M, u"ChangeMagnify", 1},                        // 28
        {&F::OnCompleteReduce, nullptr, M, u"OnCompleteReduce"},                     // 29
        {&F::OnProgressReduce, nullptr, M, u"OnProgressReduce", 1},                  // 30
        {&F::OnWriteError, nullptr, M, u"OnWriteError"},                             // 31
        {&F::OnLastChance, nullptr, M, u"OnLastChance"},                             // 32
        {&F::OnBeforeOverflow, nullptr, M, u"OnBeforeOverflow"},                     // 33
        {&F::OnNotEnoughSpace, nullptr, M, u"OnNotEnoughSpace"},                     // 34
        {&F::OnCompleteCheckCacheData, nullptr, M, u"OnCompleteCheckCacheData", 2},  // 35
        {&F::OnProgressConvCacheData, nullptr, M, u"OnProgressConvCacheData", 2},    // 36
        {&F::OnCompleteConvCacheData, nullptr, M, u"OnCompleteConvCacheData", 1},    // 37
        {&F::OnGetLogoTable, nullptr, M, u"OnGetLogoTable", 1},                      // 38
        {&F::OnCompleteGetLogoInfo, nullptr, M, u"OnCompleteGetLogoInfo", 2},        // 39
        {&F::GetPluginManager, nullptr, P, u"PluginManager"},                        // 40
        {&F::GetGlobal, nullptr, P, u"Global"},                                      // 41
        {&F::GetProfile, nullptr, P, u"Profile"},                                    // 42
        {&F::GetNetConnect, nullptr, P, u"NetConnect"},                              // 43
        {&F::GetMap, nullptr, P, u"Map"},                                            // 44
        {&F::GetMainWindow, nullptr, P, u"MainWindow"},                              // 45
        {&F::GetProductInfo, nullptr, P, u"ProductInfo"},                            // 46
        {&F::GetNewsObject, nullptr, P, u"News"},                                    // 47
        {&F::GetHome, nullptr, P, u"Home"},                                          // 48
        {&F::GetProductURL, nullptr, P, u"ProductURL"},                              // 49
        {&F::GetHelpURL, nullptr, P, u"HelpURL"},                                    // 50
        {&F::GetContentsURL, nullptr, P, u"ContentsURL"},                            // 51
        {&F::DispNews, nullptr, M, u"DispNews", 1},                                  // 52
        {&F::OnCompleteNews, nullptr, M, u"OnCompleteNews", 2},                      // 53
        {&F::LockExecPlugin, nullptr, M, u"LockExecPlugin"},                         // 54
        {&F::UnlockExecPlugin, nullptr, M, u"UnlockExecPlugin"},                     // 55
        {nullptr, nullptr, core::kDispatchEnd, nullptr},                             // 56
    };
    return kRows;
}

// ---------------------------------------------------------------------------------------------
// Held objects
// ---------------------------------------------------------------------------------------------
void CFrameObject::SetPluginManager(IFramePluginManager* manager) {
    // The reference and the plain pointer are set together and must stay a pair: the first holds
    // the manager's dispatch object, the second serves the direct calls. Passing null clears both.
    pluginManagerRef_ = manager ? manager->Dispatch() : nullptr;
    pluginManager_ = manager;
}

void CFrameObject::SetGlobal(IFrameGlobal* global) {
    // The same pairing as in SetPluginManager: the dispatch reference and the direct pointer
    // change together.
    globalRef_ = global ? global->Dispatch() : nullptr;
    global_ = global;
}

void CFrameObject::SetNews(IFrameNews* news) {
    // The pointer may be null; ShowNews then fails with E_FAIL once the connection is on-line, and
    // QuitApplication has nothing to cancel.
    newsRef_ = news ? news->Dispatch() : nullptr;
    news_ = news;
}

void CFrameObject::SetCoopServer(std::unique_ptr<IFrameCoopServer> server) {
    // Takes ownership and drops a server set before. Nothing listens yet: the next on-line or
    // off-line event starts it through EnsureCoopListening.
    coopServer_ = std::move(server);
}

void CFrameObject::SetMapCacheEvents(std::unique_ptr<IFrameMapCacheEvents> events) {
    // Takes ownership. With null, the cache callbacks do nothing, except that a completed check or
    // conversion runs the next start-up task.
    mapCacheEvents_ = std::move(events);
}

void CFrameObject::EnsureCoopListening() {
    // The flag is only set once a server was asked, so a switch before the server exists does
    // not use up the one start.
    if (listening_ || !coopServer_) return;
    // Set before the call, so a switch arriving while StartListening runs does not start the
    // server again.
    listening_ = true;
    coopServer_->StartListening();
}

// ---------------------------------------------------------------------------------------------
// Start-up task queue
// ---------------------------------------------------------------------------------------------
void CFrameObject::QueueStartupTask(int32_t code) { startupTasks_.push_back(code); }

void CFrameObject::RunNextStartupTask() {
    // Each call runs at most one task. The callbacks that report a finished cache check or
    // conversion call this again when no mapCacheEvents_ is set. With a cache check and an on-line
    // request queued, the first call starts the check and its completion then starts the request.
    if (startupTasks_.empty()) return;
    const int32_t code = startupTasks_.front();
    // Removed before it runs, so a completion that arrives during the call below takes the next
    // task and not this one again.
    startupTasks_.pop_front();
    // Our own references: the task may end with the object released.
    if (code == kStartupCheckCache) {
        com::DispPtr map = map_;
        if (map) map.Invoke0(u"CheckCacheData");
    } else if (code == kStartupOnLine) {
        com::DispPtr netConnect = netConnect_;
        if (netConnect) netConnect.Invoke0(u"RequestOnLine");
    }
}

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------
void CFrameObject::Fire(const char16_t* name, const std::vector<com::Variant>& args) {
    // Without a stop function the event goes to every sink, whatever the sinks answer.
    FireUntil(name, args, nullptr);
}

void CFrameObject::FireUntil(const char16_t* name, const std::vector<com::Variant>& args,
                             const std::function<bool(const VARIANT&)>& stop) {
    // The cookies are copied because a sink may change sinks_ while it runs, which could
    // invalidate a map iterator. With sinks 1, 2 and 3, if sink 1 removes 2 and adds 4, this
    // firing calls 1 and 3, and 4 gets its first event next time. The map is sorted by cookie, so
    // sinks are called in the order they registered.
    std::vector<uint32_t> cookies;
    cookies.reserve(sinks_.size());
    for (const auto& entry : sinks_) cookies.push_back(entry.first);
    for (uint32_t cookie : cookies) {
        auto it = sinks_.find(cookie);
        if (it == sinks_.end()) continue;  // removed by an earlier sink of this firing
        // Our own reference: the sink may unregister itself while it runs.
        com::DispPtr sink = it->second;
        ArgBlock block(args);
        com::Variant result;
        HRESULT hr = sink.InvokeN(name, block.Data(), block.Count(), &result);
        // A failed call is passed over, so one sink that does not know the event does not keep it
        // from the others. Only a successful answer is shown to stop.
        if (stop && SUCCEEDED(hr) && stop(result)) break;
    }
}

// The result is in source order, first argument first, which is the order ArgBlock expects before
// it reverses it. Raw(i) is dereferenced unchecked, so count must not exceed the arguments the
// caller passed; the handlers use the number from their table row.
std::vector<com::Variant> CFrameObject::CopyArgs(const DISPPARAMS* p, UINT count) {
    DispArgs a(p);
    std::vector<com::Variant> out;
    out.reserve(count);
    for (UINT i = 0; i < count; ++i) out.emplace_back(*a.Raw(i));
    return out;
}

void CFrameObject::FireOnChangedPosition(std::u16string_view source, int32_t longitude,
                                         int32_t latitude, std::u16string_view spotName) {
    // Arguments are listed in source order here and in the other events. After ArgBlock a sink
    // finds spotName in rgvarg[0] and source in rgvarg[3].
    std::vector<com::Variant> args;
    args.emplace_back(source);
    args.emplace_back(longitude);
    args.emplace_back(latitude);
    args.emplace_back(spotName);
    Fire(u"OnChangedPosition", args);
}

// The scale goes out as given; unlike a position, it is not clamped.
void CFrameObject::FireOnChangedRealScale(std::u16string_view source, int32_t scale) {
    std::vector<com::Variant> args;
    args.emplace_back(source);
    args.emplace_back(scale);
    Fire(u"OnChangedRealScale", args);
}

void CFrameObject::FireOnStartPlugin(std::u16string_view id) {
    std::vector<com::Variant> args;
    args.emplace_back(id);
    Fire(u"OnStartPlugin", args);
}

void CFrameObject::FireOnStopPlugin(std::u16string_view id) {
    std::vector<com::Variant> args;
    args.emplace_back(id);
    Fire(u"OnStopPlugin", args);
}

void CFrameObject::FireOnChangedLayout() { Fire(u"OnChangedLayout"); }

void CFrameObject::FireOnChangedOnLine() {
    // The server is asked to listen before the sinks hear of the switch, and the news comes last,
    // since it may wait behind a message box.
    EnsureCoopListening();
    Fire(u"OnChangedOnLine");
    if (!newsDone_) {
        // Set first: the news display may run a message box, and a switch arriving meanwhile
        // must not show the news a second time.
        newsDone_ = true;
        // With 0, OnCompleteNews fires OnDispNews only when the news is new or already visible.
        // The result is ignored, as a failed news request does not undo the switch.
        ShowNews(0);
    }
}

void CFrameObject::FireOnChangedOffLine() {
    // newsDone_ is left alone, so going off-line and on-line again does not bring the automatic
    // news back.
    EnsureCoopListening();
    Fire(u"OnChangedOffLine");
}

void CFrameObject::FireOnStartProcess() { Fire(u"OnStartProcess"); }

void CFrameObject::FireOnStopProcess() { Fire(u"OnStopProcess"); }

void CFrameObject::FireOnChangedLandName(std::u16string_view name) {
    std::vector<com::Variant> args;
    args.emplace_back(name);
    Fire(u"OnChangedLandName", args);
}

void CFrameObject::FireOnQuitApplication() { Fire(u"OnQuitApplication"); }

void CFrameObject::FireOnMoveMap(std::u16string_view source, int32_t x, int32_t y) {
    std::vector<com::Variant> args;
    args.emplace_back(source);
    args.emplace_back(x);
    args.emplace_back(y);
    Fire(u"OnMoveMap", args);
}

void CFrameObject::FireOnDispNews() { Fire(u"OnDispNews"); }

// ---------------------------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------------------------
void CFrameObject::ShowProductBox(std::u16string_view text) {
    // Without a host the text is dropped.
    if (host_) host_->MessageBox(text, kProductCaption, kMbOk);
}

void CFrameObject::ShowNewsBox(std::u16string_view text) {
    // The main window's own MessageBox is preferred, called by name with text, caption and type.
    // The host's box is used only when there is no main window; a failed call here is not repeated
    // through the host.
    if (mainWindow_) {
        std::vector<com::Variant> args;
        args.emplace_back(text);
        args.emplace_back(std::u16string_view(kNewsCaption));
        args.emplace_back(static_cast<int32_t>(kMbOk));
        ArgBlock block(args);
        com::Variant answer;
        mainWindow_.InvokeN(u"MessageBox", block.Data(), block.Count(), &answer);
        return;
    }
    if (host_) host_->MessageBox(text, kNewsCaption, kMbOk);
}

// ---------------------------------------------------------------------------------------------
// Position and scale
// ---------------------------------------------------------------------------------------------
void CFrameObject::ChangePosition(std::u16string_view source, int32_t longitude, int32_t latitude,
                                  std::u16string_view spotName) {
    // Sinks therefore never receive a position outside the limits. A value beyond a limit becomes
    // that limit and the call still goes through.
    longitude = std::clamp(longitude, kMinLongitude, kMaxLongitude);
    latitude = std::clamp(latitude, kMinLatitude, kMaxLatitude);
    // The land name belonged to the old position. It is cleared before the event, so a sink that
    // asks for the name during the event does not get the old one.
    if (global_) global_->SetLandName(u"");
    FireOnChangedPosition(source, longitude, latitude, spotName);
}

// The three arguments are converted like every other handler's (text, 32-bit, 32-bit); a value
// that does not convert reads as 0 and is then clamped into the range like any other.
HRESULT CFrameObject::SetPosition(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // A plain position has no spot. Were the old spot name kept, GetPositionName would go on
    // answering it for the new centre.
    if (global_) global_->SetActiveSpot(u"");
    ChangePosition(a.Str(0), a.Long(1), a.Long(2), u"");
    return S_OK;
}

HRESULT CFrameObject::SetActiveSpot(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    const std::u16string source = a.Str(0);
    const int32_t longitude = a.Long(1);
    const int32_t latitude = a.Long(2);
    const std::u16string name = a.Str(3);
    // Before the change, so the previous position is the one current until now.
    if (global_) {
        global_->SetActiveSpot(name);
        global_->SavePrevLonLat();
        // An empty name clears the active spot above but is not saved as a spot.
        if (!name.empty()) global_->SaveActiveSpot(longitude, latitude, name);
    }
    ChangePosition(source, longitude, latitude, name);
    return S_OK;
}

HRESULT CFrameObject::SetRealScale(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // Only the event is sent; the frame keeps no scale of its own here.
    FireOnChangedRealScale(a.Str(0), a.Long(1));
    return S_OK;
}

HRESULT CFrameObject::SetLandName(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // The name only goes out as an event; global_ is not written here.
    FireOnChangedLandName(a.Str(0));
    return S_OK;
}

HRESULT CFrameObject::MoveMap(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // The two numbers are passed on without the limits that ChangePosition applies to positions.
    FireOnMoveMap(a.Str(0), a.Long(1), a.Long(2));
    return S_OK;
}

HRESULT CFrameObject::GetPositionName(DISPPARAMS* p, VARIANT* r) {
    DispArgs a(p);
    // The name is looked for in a fixed order: the active spot, a map label nearby, the land name,
    // then an empty text. The spot and the land name describe only the current centre, so they
    // count only when the asked position is exactly that centre.
    const int32_t longitude = a.Long(0);
    const int32_t latitude = a.Long(1);
    const int32_t scale = a.Long(2);

    const bool atCentre =
        global_ && global_->GetLongitude() == longitude && global_->GetLatitude() == latitude;
    if (atCentre) {
        std::u16string spot = global_->GetActiveSpot();
        if (!spot.empty()) return core::SetResultStr(r, spot);
    }
    if (map_) {
        std::vector<com::Variant> args;
        args.emplace_back(longitude);
        args.emplace_back(latitude);
        // The map takes a scale index, so the caller's real scale is converted first.
        args.emplace_back(core::RealScaleToScaleIndex(scale));
        args.emplace_back(kPickNoteDistance);
        args.emplace_back(kPickNoteMasks);
        ArgBlock block(args);
        com::Variant note;
        HRESULT hr = map_.InvokeN(u"PickNote", block.Data(), block.Count(), &note);
        // A failed call, an answer that is not a string and an empty label all fall through to the
        // land name.
        if (SUCCEEDED(hr) && note.vt == VT_BSTR && !note.StrView().empty()) {
            // The suffix marks the label as near the position, not at it: a label "東京駅" is
            // answered as "東京駅付近".
            return core::SetResultStr(r, std::u16string(note.StrView()) + kNearSuffix);
        }
    }
    if (atCentre) {
        std::u16string land = global_->GetLandName();
        if (!land.empty()) return core::SetResultStr(r, land);
    }
    // Finding no name is not an error; the caller gets an empty text.
    return core::SetResultStr(r, u"");
}

// ---------------------------------------------------------------------------------------------
// Plug-ins
// ---------------------------------------------------------------------------------------------
void CFrameObject::ReportStart(std::u16string_view id, HRESULT hr) {
    // There are three outcomes: a failure shows a box, S_OK fires OnStartPlugin, and another
    // success code such as S_FALSE does neither. For the ID "abc" and E_FAIL the box reads
    // "起動に失敗しました。[abc -2147467259]" and a line feed.
    if (FAILED(hr)) {
        std::u16string text(kStartFailed);
        text += u"[";
        text += id;
        text += u" ";
        text += Decimal(hr);
        text += u"]\n";
        ShowProductBox(text);
    } else if (hr == S_OK) {
        FireOnStartPlugin(id);
    }
}

HRESULT CFrameObject::StartPlugin(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    const std::u16string id = a.Str(0);
    // Without a manager the start counts as failed and is reported in the box. The caller gets
    // S_OK either way, so it cannot learn the outcome from the return value.
    ReportStart(id, pluginManager_ ? pluginManager_->StartPlugin(id) : E_FAIL);
    return S_OK;
}

HRESULT CFrameObject::StopPlugin(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    const std::u16string id = a.Str(0);
    // Sinks are told only when the manager reports that it stopped the plug-in.
    if (pluginManager_ && pluginManager_->StopPlugin(id)) FireOnStopPlugin(id);
    return S_OK;
}

HRESULT CFrameObject::ExecPlugin(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // Any count other than 0 blocks, a negative one included. The caller still gets S_OK.
    if (execLockCount_ != 0) return S_OK;  // dropped, not queued
    const std::u16string id = a.Str(0);
    // The second argument is the parameter item; for a hand-over it is the one that
    // CDummyWindow::ExecHandOver fills with "Path" and "Type".
    com::DispPtr parameters = a.Obj(1);
    // An ID without a record has no work item: nothing is stored, and the restart fails.
    com::DispPtr work = pluginManager_ ? pluginManager_->GetPluginWork(id) : com::DispPtr();
    if (work) {
        // "Wakeup" is written before the restart, so the plug-in can find its parameters as it
        // starts. It is also written when no object was passed, so that the parameters of an
        // earlier call are replaced.
        com::Variant wakeup(parameters.Get());
        work.PutPropertyByName(u"Wakeup", &wakeup);
    }
    // The ordinary start goes through StartPlugin; this one always uses RestartPlugin. Both report
    // the result in the same way.
    ReportStart(id, pluginManager_ ? pluginManager_->RestartPlugin(id) : E_FAIL);
    return S_OK;
}

HRESULT CFrameObject::LockExecPlugin(DISPPARAMS*, VARIANT* r) {
    // Locks nest: after two calls the count is 2, and two unlocks are needed before ExecPlugin
    // works again. At INT32_MAX the count stays put, since signed overflow is undefined.
    if (execLockCount_ < INT32_MAX) ++execLockCount_;
    return core::SetResultI4(r, execLockCount_);
}

// The count may go below 0; ExecPlugin then waits for Lock calls to bring it back to 0.
HRESULT CFrameObject::UnlockExecPlugin(DISPPARAMS*, VARIANT* r) {
    // From 0 an unlock gives -1, which blocks ExecPlugin; one lock brings it back to 0. The lower
    // limit prevents overflow as in LockExecPlugin.
    if (execLockCount_ > INT32_MIN) --execLockCount_;
    return core::SetResultI4(r, execLockCount_);
}

HRESULT CFrameObject::QuitApplication(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // Only the value 1 asks for a restart. Another value does not withdraw a request made by an
    // earlier call.
    if (a.Long(0) == 1) restart_ = true;
    // Keeps an on-line switch that arrives during the shutdown from opening the automatic news.
    newsDone_ = true;
    if (news_) news_->Cancel();
    // A cancelled request never completes: end the busy process it began.
    if (newsProcessPending_) {
        // Cleared before the count goes down, because OnStopProcess may reach sinks that call the
        // frame again, and the process must end only once.
        newsProcessPending_ = false;
        StopProcessCount();
    }
    // Called last, after the news request is cancelled and its busy process has ended.
    if (host_) host_->BeginQuit(restart_);
    return S_OK;
}

HRESULT CFrameObject::SetLayout(DISPPARAMS*, VARIANT*) {
    FireOnChangedLayout();
    return S_OK;
}

HRESULT CFrameObject::SetOnLine(DISPPARAMS*, VARIANT*) {
    // The same path as FireOnChangedOnLine itself, so the first call may also start listening and
    // show the news.
    FireOnChangedOnLine();
    return S_OK;
}

HRESULT CFrameObject::SetOffLine(DISPPARAMS*, VARIANT*) {
    FireOnChangedOffLine();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Busy processes
// ---------------------------------------------------------------------------------------------
void CFrameObject::StartProcessCount() {
    // The count nests: start, start, stop, stop fires OnStartProcess at the first call and
    // OnStopProcess at the last. At INT32_MAX a further start is ignored.
    if (processCount_ == INT32_MAX) return;
    if (++processCount_ == 1) FireOnStartProcess();
}

void CFrameObject::StopProcessCount() {
    // A stop without a start is ignored, so this count never falls below 0, unlike the exec lock,
    // and the next start still fires its event.
    if (processCount_ <= 0) return;
    if (--processCount_ == 0) FireOnStopProcess();
}

HRESULT CFrameObject::StartProcess(DISPPARAMS*, VARIANT*) {
    StartProcessCount();
    return S_OK;
}

HRESULT CFrameObject::StopProcess(DISPPARAMS*, VARIANT*) {
    StopProcessCount();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Sinks
// ---------------------------------------------------------------------------------------------
// The cookie is written only through a reference to an unsigned 32-bit integer; any other
// second argument, and a sink that is not an object, refuse the call with E_INVALIDARG.
HRESULT CFrameObject::Advise(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    const VARIANT* ref = a.Raw(1);
    // Checked before anything is registered, so a refused call leaves no sink behind whose cookie
    // the caller never received.
    if (ref->vt != (VT_BYREF | VT_UI4) || !ref->pulVal) return E_INVALIDARG;
    com::DispPtr sink = a.Obj(0);
    if (!sink) return E_INVALIDARG;
    if (cookieCounter_ == UINT32_MAX) return E_FAIL;  // cookies are never reused
    // Cookies only grow, so a new sink is sorted last in sinks_ and called last. Registering the
    // same object twice gives two cookies and two calls per event.
    const uint32_t cookie = ++cookieCounter_;
    sinks_.emplace(cookie, std::move(sink));
    *ref->pulVal = cookie;
    return S_OK;
}

HRESULT CFrameObject::UnAdvise(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    auto it = sinks_.find(a.ULong(0));
    // An unknown cookie, or one already removed, fails and changes nothing.
    if (it == sinks_.end()) return E_FAIL;
    // Out of the list first: the release may run code that calls the frame again.
    com::DispPtr sink = std::move(it->second);
    // Once erased, the cookie is also skipped by a firing in progress, which looks each one up
    // again before calling.
    sinks_.erase(it);
    sink.Reset();
    return S_OK;
}

HRESULT CFrameObject::CheckAddSpot(DISPPARAMS* p, VARIANT* r) {
    DispArgs a(p);
    const std::u16string name = a.Str(0);
    bool found = false;
    std::vector<com::Variant> args;
    // The sinks are asked in turn, and the first one that answers with this very name ends the
    // search.
    args.emplace_back(std::u16string_view(name));
    FireUntil(u"OnCheckAddSpot", args, [&](const VARIANT& answer) {
        // SysStringLen gives 0 for a null BSTR, so the pointer is not read in that case, and
        // characters after an embedded zero take part in the comparison. Answers of other types do
        // not match.
        found = answer.vt == VT_BSTR &&
                std::u16string_view(answer.bstrVal, SysStringLen(answer.bstrVal)) == name;
        return found;
    });
    // The result is a 16-bit integer, -1 or 0.
    return core::SetResultI2(r, found ? VARIANT_TRUE : VARIANT_FALSE);
}

// ---------------------------------------------------------------------------------------------
// Values passed on as they came
// ---------------------------------------------------------------------------------------------
HRESULT CFrameObject::SetObject(DISPPARAMS* p, VARIANT*) {
    // Here and in the similar handlers below the values are forwarded without conversion, so a
    // sink gets them in the types the caller used.
    Fire(u"OnSetObject", CopyArgs(p, 2));
    return S_OK;
}

HRESULT CFrameObject::ActivateObject(DISPPARAMS* p, VARIANT*) {
    Fire(u"OnActivateObject", CopyArgs(p, 1));
    return S_OK;
}

HRESULT CFrameObject::SetRouteDrawer(DISPPARAMS* p, VARIANT*) {
    Fire(u"OnSetRouteDrawer", CopyArgs(p, 2));
    return S_OK;
}

HRESULT CFrameObject::ActivateRouteDrawer(DISPPARAMS* p, VARIANT*) {
    Fire(u"OnActivateRouteDrawer", CopyArgs(p, 1));
    return S_OK;
}

HRESULT CFrameObject::AddSpot(DISPPARAMS* p, VARIANT*) {
    Fire(u"OnAddSpot", CopyArgs(p, 3));
    return S_OK;
}

HRESULT CFrameObject::ChangeMenuSize(DISPPARAMS* p, VARIANT*) {
    Fire(u"OnChangeMenuSize", CopyArgs(p, 1));
    return S_OK;
}

HRESULT CFrameObject::ChangeMagnify(DISPPARAMS* p, VARIANT*) {
    // The event is "OnChangedMagnify", although the method is ChangeMagnify and its neighbour
    // fires "OnChangeMenuSize". Sinks are called by name, so the spelling must stay.
    Fire(u"OnChangedMagnify", CopyArgs(p, 1));
    return S_OK;
}

HRESULT CFrameObject::OnCompleteGetLogoInfo(DISPPARAMS* p, VARIANT*) {
    // The incoming call and the outgoing event share one name; the frame only spreads it to the
    // sinks.
    Fire(u"OnCompleteGetLogoInfo", CopyArgs(p, 2));
    return S_OK;
}

HRESULT CFrameObject::ExistLogo(DISPPARAMS* p, VARIANT* r) {
    // 0 is also the answer when there is no map, when the call fails or when its result does not
    // convert to an integer.
    int16_t answer = 0;
    if (map_) {
        ArgBlock block(CopyArgs(p, 4));
        com::Variant result;
        if (SUCCEEDED(map_.InvokeN(u"ExistLogo", block.Data(), block.Count(), &result))) {
            bool ok = false;
            com::Variant v = com::ConvertTo(result, VT_I4, &ok);
            // Only the low 16 bits are kept: -1 stays -1, 65535 also becomes -1, and 65536 becomes
            // 0.
            if (ok) answer = static_cast<int16_t>(static_cast<uint16_t>(v.lVal & 0xFFFF));
        }
    }
    return core::SetResultI2(r, answer);
}

HRESULT CFrameObject::GetLogoInfo(DISPPARAMS* p, VARIANT*) {
    // Unlike ExistLogo, which answers 0, this reports a missing map as an error and otherwise
    // returns the HRESULT of the map call.
    if (!map_) return E_FAIL;
    ArgBlock block(CopyArgs(p, 4));
    return map_.InvokeN(u"GetLogoInfo", block.Data(), block.Count(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Items and the clipboard
// ---------------------------------------------------------------------------------------------
HRESULT CFrameObject::CreateItem(DISPPARAMS*, VARIANT* r) {
    com::DispPtr item = core::NewItem();
    if (!item) return E_OUTOFMEMORY;
    return core::SetResultDispatch(r, item.Get());
}

// Only the type "CF_TEXT" is written: the item's Text in CP932. The clipboard form is a
// NUL-terminated text, so a text holding U+0000 is written up to it.
HRESULT CFrameObject::WriteClipboard(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    com::DispPtr item = a.Obj(0);
    if (!item) return E_FAIL;
    com::Variant type;
    if (FAILED(item.GetPropertyByName(u"type", &type))) return E_FAIL;
    // Another type is declined with S_FALSE, a success code, and the clipboard stays as it was.
    // The comparison is case-sensitive.
    if (com::ToStr(type) != u"CF_TEXT") return S_FALSE;
    com::Variant value;
    if (FAILED(item.GetPropertyByName(u"Text", &value))) return E_FAIL;
    std::u16string textValue = com::ToStr(value);
    // Cut before the conversion: "ab", U+0000, "cd" is written as "ab".
    const size_t nul = textValue.find(u'\0');
    if (nul != std::u16string::npos) textValue.resize(nul);
    if (!host_) return E_FAIL;
    return host_->SetClipboardText(text::ToCp932(textValue)) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------------------------
// News
// ---------------------------------------------------------------------------------------------
HRESULT CFrameObject::ShowNews(int16_t show) {
    if (newsGuard_) return S_OK;  // a display is running, e.g. behind its own message box
    newsGuard_ = true;
    FlagReset guard(&newsGuard_);
    // Kept for OnCompleteNews, which decides with it after the request has finished. A call turned
    // away by the guard above leaves the value of the running display.
    newsShow_ = show;

    // Counts as off-line unless the connection object exists and its bOnLine can be read as true.
    bool onLine = false;
    if (netConnect_) {
        com::Variant v;
        if (SUCCEEDED(netConnect_.GetPropertyByName(u"bOnLine", &v))) onLine = com::ToBool(v);
    }
    if (!onLine) {
        // Being off-line is answered with a box and S_OK. No request starts, so no busy process
        // begins either.
        ShowNewsBox(kOffLineNews);
        return S_OK;
    }
    if (!news_) return E_FAIL;
    // One busy process per news request: a request still running from an earlier display
    // keeps the one it began.
    if (!newsProcessPending_) {
        // Set before the count goes up, because OnStartProcess may reach sinks that call back into
        // the frame and must find the process already noted.
        newsProcessPending_ = true;
        StartProcessCount();
    }
    int32_t status = 0;
    HRESULT hr = news_->GetNews(&status);
    // A status other than 0 counts as a failure even when the HRESULT is a success. The pending
    // flag is tested again because the process may already have been ended by a call that came in
    // during GetNews.
    if (FAILED(hr) || status != 0) {
        // No request runs, so no OnCompleteNews will end the process.
        if (newsProcessPending_) {
            newsProcessPending_ = false;
            StopProcessCount();
        }
        return E_FAIL;
    }
    return S_OK;
}

// The value is converted to a 16-bit integer (a Boolean true reads as -1).
HRESULT CFrameObject::DispNews(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // A value other than 0 makes OnCompleteNews fire OnDispNews even when nothing is new.
    return ShowNews(a.Short(0));
}

// The status is converted to a 32-bit integer and the new flag to a 16-bit one.
HRESULT CFrameObject::OnCompleteNews(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    const int32_t status = a.Long(0);
    const int16_t isNew = a.Short(1);
    // The process ends before any box below, so the frame does not stay busy while the user reads.
    // The flag is already false when QuitApplication ended the process.
    if (newsProcessPending_) {
        newsProcessPending_ = false;
        StopProcessCount();
    }
    // A failed fetch ends here without OnDispNews. A status of -5 shows "ニュースの取得に失敗しました[-5]" and a
    // line feed.
    if (status < 0) {
        ShowNewsBox(std::u16string(kNewsFetchFailed) + u"[" + Decimal(status) + u"]\n");
        return S_OK;
    }
    // A failed save is reported, but the news can still be displayed, so the code goes on.
    if (status == 3) {
        ShowNewsBox(std::u16string(kNewsSaveFailed) + u"[" + Decimal(3) + u"]\n");
    }
    const bool visible = news_ && news_->IsNewsVisible();
    // Nothing is displayed only when all three reasons are missing: the news is not on view,
    // nothing is new and no display was asked for. The automatic check after the first on-line
    // switch ends here when there is nothing new.
    if (!visible && isNew == 0 && newsShow_ == 0) return S_OK;
    FireOnDispNews();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Map cache callbacks
// ---------------------------------------------------------------------------------------------
HRESULT CFrameObject::OnCompleteReduce(DISPPARAMS*, VARIANT*) {
    if (mapCacheEvents_) mapCacheEvents_->OnCompleteReduce();
    return S_OK;
}

HRESULT CFrameObject::OnProgressReduce(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // The event object gets a direct pointer to the caller's continue flag, or null when the
    // argument is not such a reference.
    if (mapCacheEvents_) mapCacheEvents_->OnProgressReduce(ContinueRef(a.RawMutable(0)));
    return S_OK;
}

HRESULT CFrameObject::OnWriteError(DISPPARAMS*, VARIANT*) {
    if (mapCacheEvents_) mapCacheEvents_->OnWriteError();
    return S_OK;
}

HRESULT CFrameObject::OnLastChance(DISPPARAMS*, VARIANT*) {
    if (mapCacheEvents_) mapCacheEvents_->OnLastChance();
    return S_OK;
}

HRESULT CFrameObject::OnBeforeOverflow(DISPPARAMS*, VARIANT*) {
    if (mapCacheEvents_) mapCacheEvents_->OnBeforeOverflow();
    return S_OK;
}

HRESULT CFrameObject::OnNotEnoughSpace(DISPPARAMS*, VARIANT*) {
    if (mapCacheEvents_) mapCacheEvents_->OnNotEnoughSpace();
    return S_OK;
}

HRESULT CFrameObject::OnCompleteCheckCacheData(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    if (mapCacheEvents_) {
        // With an event object set, the frame does not run the next start-up task itself.
        mapCacheEvents_->OnCompleteCheckCacheData(a.Long(0), a.Long(1));
    } else {
        // Without the cache dialogs a finished check goes straight on to the next task.
        RunNextStartupTask();
    }
    return S_OK;
}

HRESULT CFrameObject::OnProgressConvCacheData(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    if (mapCacheEvents_) {
        // The first argument is the continue flag, passed as in OnProgressReduce; the second is a
        // plain number.
        mapCacheEvents_->OnProgressConvCacheData(ContinueRef(a.RawMutable(0)), a.Long(1));
    }
    return S_OK;
}

HRESULT CFrameObject::OnCompleteConvCacheData(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    if (mapCacheEvents_) {
        mapCacheEvents_->OnCompleteConvCacheData(a.Long(0));
    } else {
        // As after a check: with no event object, a finished conversion moves the start-up queue
        // on.
        RunNextStartupTask();
    }
    return S_OK;
}

HRESULT CFrameObject::OnGetLogoTable(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    if (mapCacheEvents_) mapCacheEvents_->OnGetLogoTable(a.Long(0));
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
HRESULT CFrameObject::GetPluginManager(DISPPARAMS*, VARIANT* r) {
    // Null is handed to the result when no manager is set.
    return core::SetResultDispatch(r, pluginManager_ ? pluginManager_->Dispatch() : nullptr);
}

HRESULT CFrameObject::GetGlobal(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, global_ ? global_->Dispatch() : nullptr);
}

HRESULT CFrameObject::GetProfile(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, profile_.Get());
}

HRESULT CFrameObject::GetNetConnect(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, netConnect_.Get());
}

HRESULT CFrameObject::GetMap(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, map_.Get());
}

HRESULT CFrameObject::GetMainWindow(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, mainWindow_.Get());
}

HRESULT CFrameObject::GetProductInfo(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, productInfo_.Get());
}

HRESULT CFrameObject::GetNewsObject(DISPPARAMS*, VARIANT* r) {
    // The property is called "News"; only the method has the longer name.
    return core::SetResultDispatch(r, news_ ? news_->Dispatch() : nullptr);
}

HRESULT CFrameObject::GetHome(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, home_.Get());
}

HRESULT CFrameObject::GetProductURL(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, siteRoot_);
}

HRESULT CFrameObject::GetHelpURL(DISPPARAMS*, VARIANT* r) {
    // Joined without a separator, so siteRoot_ must end in a slash: "R/" gives "R/manual/1000/".
    return core::SetResultStr(r, siteRoot_ + kHelpPath);
}

HRESULT CFrameObject::GetContentsURL(DISPPARAMS*, VARIANT* r) {
    // The same value as ProductURL: both names answer the bare site root.
    return core::SetResultStr(r, siteRoot_);
}

}  // namespace vlnmain

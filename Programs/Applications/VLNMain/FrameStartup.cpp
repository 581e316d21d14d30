#include "Programs/Applications/VLNMain/FrameStartup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "Programs/Applications/VLNMain/FrameWindows.h"
#include "Programs/Applications/VLNMain/Global.h"
#include "Programs/Applications/VLNMain/Home.h"
#include "Programs/Applications/VLNMain/PluginManager.h"
#include "Programs/Applications/VLNMain/ProductInfo.h"
#include "Programs/Applications/VLNMain/Splash.h"
#include "Programs/Applications/VLNMain/SystemObject.h"
#include "Programs/Applications/VLNMain/bookconv/BookmarkConverter.h"
#include "Programs/Applications/VLNMain/cachedlg/MapCacheDialogs.h"
#include "Programs/Applications/VLNMain/coop/CoopServer.h"
#include "core/MapShortcut.h"
#include "core/Profile.h"
#include "core/Utility.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/ipc/ipc.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/web/host.h"
#include "vln_pages_VLNMain.h"

namespace vlnmain {
namespace {

constexpr char16_t kProductCaption[] = u"Norvik Veloranet";
constexpr char16_t kStartFailedText[] = u"起動に失敗しました。";
constexpr char16_t kStartFailedAdvice[] =
    u"\nエラーメッセージをお控えの上、サポートまでお問合わせください。";
constexpr char16_t kSaveFailedText[] =
    u"設定データの保存に失敗しました。\nアプリケーションを正常に再起動できない場合は、"
    u"Veloranetを再インストールしてください。";

constexpr char kSettingsFileName[] = "VLnet.xml";
constexpr char kDefaultSettingsPart[] = "/Settings/Norvik Veloranet/Settings/VLnet.xml";

std::u16string Decimal(int32_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// Creates the class of a ProgID in any server context, asking for riid.
HRESULT CreateByProgId(const std::u16string& progId, REFIID riid, void** out) {
    *out = nullptr;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, riid, out);
    if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
    return hr;
}

// The ProgID of a record; empty when there is no such record (its creation then fails).
std::u16string ProgIdOf(const CPluginManager& manager, std::u16string_view id) {
    const PluginRecord* record = manager.FindRecord(id);
    return record ? record->ProgID : std::u16string();
}

// A property of a settings section, as it is stored; VT_EMPTY when it cannot be read.
com::Variant SectionValue(const com::DispPtr& section, const char16_t* name) {
    com::Variant value;
    if (!section || FAILED(section.GetPropertyByName(name, &value))) value.Clear();
    return value;
}

}  // namespace

bool UserSettingsPath(std::string* path, bool create) {
    std::string folder;
    if (!core::GetSettingsFolder(&folder, create)) return false;
    *path = folder + "/" + kSettingsFileName;
    return true;
}

bool DefaultSettingsPath(std::string* path) {
    std::string folder;
    if (!core::GetDefaultsFolder(&folder, false)) return false;
    *path = folder + kDefaultSettingsPart;
    return true;
}

CFrameStartup::CFrameStartup() = default;

CFrameStartup::~CFrameStartup() {
    ReleaseModules();
    DestroySplash();
    frame_.Reset();
}

IDispatch* CFrameStartup::FrameDispatch() const {
    return frame_ ? static_cast<IDispatch*>(frame_.Get()) : nullptr;
}

bool CFrameStartup::RestartRequested() const { return frame_ && frame_->RestartRequested(); }

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------
HRESULT CFrameStartup::Create() {
    if (frame_) return E_UNEXPECTED;
    // The System plug-in's page and its frames, which the window module shows.
    static const bool pagesRegistered = web::RegisterPages("VLNMain", vln_pages_VLNMain_bundle());
    (void)pagesRegistered;
    frame_ = com::Make<CFrameObject>(static_cast<IFrameHost*>(this));
    if (!frame_) return E_OUTOFMEMORY;
    AllowSplash(true);
    ShowInstalledSplash();
    HRESULT hr = LoadSettingsAndModules();
    if (FAILED(hr)) {
        DestroySplash();
        // The modules made so far hold the frame: take it back from them now.
        ReleaseModules();
    }
    return hr;
}

HRESULT CFrameStartup::Fail(int code, int32_t number) {
    std::u16string text(kStartFailedText);
    text += u"[" + Decimal(code) + u", " + Decimal(number) + u"]";
    text += kStartFailedAdvice;
    ui::MessageBox(ui::WindowRef(), text, kProductCaption, ui::MB_OK);
    return E_FAIL;
}

HRESULT CFrameStartup::LoadSettingsAndModules() {
    IDispatch* const frame = FrameDispatch();

    // 1. Settings store.
    profile_ = com::Make<core::CProfile>();
    if (!profile_) return Fail(1, E_OUTOFMEMORY);
    frame_->SetProfile(profile_->Dispatch());

    // 2. The user's settings path (its folder made) and the defaults path.
    std::string userPath;
    errno = 0;
    if (!UserSettingsPath(&userPath, true)) return Fail(2, errno);
    std::string defaultsPath;
    DefaultSettingsPath(&defaultsPath);  // unknown: the defaults do not load (step 3)
    if (!vfs::Exists(userPath) && !defaultsPath.empty()) {
        std::error_code ec;
        vfs::CopyFile(defaultsPath, userPath, ec, /*overwrite=*/false);
    }

    // 3. The defaults, then the user's values over them.
    HRESULT hr = profile_->Load(defaultsPath);
    if (FAILED(hr)) return Fail(3, hr);
    hr = profile_->Load(userPath);
    if (FAILED(hr) && vfs::Exists(userPath)) {
        // A damaged file would stop every start: it is kept aside and the start goes on with
        // the defaults, which the user is told once.
        std::string keptAs;
        if (core::KeepDamagedFile(userPath, &keptAs)) {
            if (!defaultsPath.empty()) {
                std::error_code ec;
                vfs::CopyFile(defaultsPath, userPath, ec, /*overwrite=*/false);
            }
            hr = vfs::Exists(userPath) ? profile_->Load(userPath) : S_OK;
            if (SUCCEEDED(hr)) {
                ui::MessageBox(ui::WindowRef(), core::DamagedFileNotice(keptAs), kProductCaption,
                               ui::MB_OK | ui::MB_ICONWARNING);
            }
        }
    }
    if (FAILED(hr)) return Fail(4, hr);

    // 4. Plug-in manager with the plug-in records and the saved function order.
    pluginManager_ = com::Make<CPluginManager>();
    if (!pluginManager_) return Fail(5, E_OUTOFMEMORY);
    pluginManager_->SetSystemObjectFactory([]() -> com::DispPtr {
        com::Ptr<CVLNSystemObject> system = com::Make<CVLNSystemObject>();
        return system ? com::DispPtr(system->Dispatch()) : com::DispPtr();
    });
    frame_->SetPluginManager(pluginManager_.Get());
    pluginManager_->ConnectFrame(frame);
    if (FAILED(pluginManager_->LoadVersionFile())) return E_FAIL;  // it showed its message

    // 5. Shared position state.
    global_ = com::Make<CGlobal>();
    if (!global_) return Fail(7, E_OUTOFMEMORY);
    frame_->SetGlobal(global_.Get());

    // 6. The three core modules' records.
    std::u16string skin = kDefaultSkinRecordId;
    const com::DispPtr mainSection = profile_->Read(u"Main");
    if (mainSection) {
        com::Variant value = SectionValue(mainSection, u"Skin");
        if (value.vt == VT_BSTR) skin = value.StrView();
    }

    // 7. Map module.
    hr = CreateByProgId(ProgIdOf(*pluginManager_, kMapRecordId), IID_IDispatch,
                        reinterpret_cast<void**>(map_.Out()));
    if (FAILED(hr)) return Fail(8, hr);
    frame_->SetMap(map_.Get());
    // The frame answers the map's cache callbacks, which may come from Advise on, with the
    // cache messages and dialogs; a finished check goes on with the start-up task queue.
    {
        CFrameObject* frameObject = frame_.Get();
        frame_->SetMapCacheEvents(std::make_unique<CMapCacheDialogs>(
            frame, [frameObject] { frameObject->RunNextStartupTask(); }));
    }
    {
        com::Variant frameArg(frame);
        map_.Invoke1(u"ConnectFrame", &frameArg);
        com::Variant sinkArg(frame);
        com::Variant cookieArg = com::Variant::ByRef(VT_UI4, &mapCookie_);
        map_.Invoke2(u"Advise", &sinkArg, &cookieArg);
    }

    // 8. Connection module.
    hr = CreateByProgId(ProgIdOf(*pluginManager_, kConnectRecordId), IID_IDispatch,
                        reinterpret_cast<void**>(netConnect_.Out()));
    if (FAILED(hr)) return Fail(9, hr);
    frame_->SetNetConnect(netConnect_.Get());
    {
        com::Variant frameArg(frame);
        com::Variant answer;
        hr = netConnect_.Invoke1(u"ConnectFrame", &frameArg, &answer);
        if (FAILED(hr)) return Fail(10, hr);
    }

    // 9. Window module, as IVLNWindowObject; scripts see its IDispatch.
    hr = CreateByProgId(ProgIdOf(*pluginManager_, skin), IID_IVLNWindowObject,
                        reinterpret_cast<void**>(mainWindow_.Out()));
    if (FAILED(hr)) return Fail(11, hr);
    mainWindowDispatch_ = mainWindow_.As<IDispatch>();
    frame_->SetMainWindow(mainWindowDispatch_.Get());
    mainWindow_->ConnectWindow(frame);

    // 10. The cooperation server, connected to the frame; it listens from the first switch to
    // on-line or off-line (or from Run when started off-line).
    {
        auto coopServer = std::make_unique<coop::CCoopServer>();
        coopServer->ConnectFrame(frame);
        frame_->SetCoopServer(std::move(coopServer));
    }

    // 11. The news object, with the news state of the settings section Main.
    news_ = CreateFrameNews();
    if (!news_) return Fail(12, E_OUTOFMEMORY);
    news_->ConnectFrame(frame);
    frame_->SetNews(news_.Get());
    if (mainSection) {
        com::DispPtr news(news_->Dispatch());
        com::Variant visible = SectionValue(mainSection, u"NewsVisible");
        if (visible.vt != VT_EMPTY) {
            com::Variant asBool;
            if (SUCCEEDED(VariantChangeType(&asBool, &visible, 0, VT_BOOL))) visible = asBool;
            news.PutPropertyByName(u"bNewsVisible", &visible);
        }
        com::Variant update = SectionValue(mainSection, u"NewsUpdate");
        if (update.vt != VT_EMPTY) {
            com::Variant text(com::ToStr(update));
            news.PutPropertyByName(u"LastModified", &text);
        }
    }

    // 12. Product information.
    productInfo_ = com::Make<CProductInfoObj>();
    if (!productInfo_) return Fail(13, E_OUTOFMEMORY);
    frame_->SetProductInfo(productInfo_->Dispatch());

    // 13. Home position.
    home_ = com::Make<CHome>();
    if (!home_) return Fail(15, E_OUTOFMEMORY);
    frame_->SetHome(home_->Dispatch());

    // 14. The saved home position, and the start there when the user asked for it.
    ApplyHomePosition();
    return S_OK;
}

void CFrameStartup::ApplyHomePosition() {
    const com::DispPtr section = profile_->Read(u"HomePosition");
    if (!section) return;
    com::Variant longitude = SectionValue(section, u"Longitude");
    com::Variant latitude = SectionValue(section, u"Latitude");
    com::Variant realScale = SectionValue(section, u"RealScale");
    com::Variant landName = SectionValue(section, u"LandName");
    bool textOk = false;
    com::Variant landText = com::ConvertTo(landName, VT_BSTR, &textOk);
    if (!textOk || landText.StrView().empty()) landText = com::Variant(std::u16string_view());

    com::DispPtr home(home_->Dispatch());
    // Home's own argument order: LandName, RealScale, Latitude, Longitude.
    com::Variant args[4] = {longitude, latitude, realScale, landText};  // last argument first
    home.InvokeN(u"SetHomePosition", args, 4);

    com::Variant start = SectionValue(section, u"StartPosition");
    if (start.IsEmpty()) return;
    bool ok = false;
    com::Variant startFlag = com::ConvertTo(start, VT_BOOL, &ok);
    if (!ok || startFlag.boolVal == VARIANT_FALSE) return;
    mainWindow_->SetStartPosition(com::ToI4(longitude), com::ToI4(latitude), com::ToI4(realScale));
}

// ---------------------------------------------------------------------------------------------
// Run
// ---------------------------------------------------------------------------------------------
int CFrameStartup::Run() {
    if (!frame_ || !mainWindow_) return 0;
    // The previous version's bookmarks, at every start while some remain.
    ConvertOldBookmarks();

    if (FAILED(mainWindow_->Create())) return 0;
    // Other processes reach the main window through its endpoint.
    RegisterMainWindowEndpoint();
    DestroySplash();

    commandWindow_ = std::make_unique<CDummyWindow>();
    commandWindow_->Create();
    commandWindow_->ConnectFrame(FrameDispatch());

    ReplayHandOver();

    if (map_) map_.Invoke0(u"Start");
    // Started off-line, the cooperation server listens from now on; started on-line, the first
    // switch to on-line or off-line starts it.
    if (!options_.onLine) frame_->EnsureCoopListening();
    frame_->QueueStartupTask(CFrameObject::kStartupCheckCache);
    if (options_.onLine) frame_->QueueStartupTask(CFrameObject::kStartupOnLine);
    // The cache check; its completion runs the next task, so the login waits for it.
    frame_->RunNextStartupTask();
    return 1;
}

void CFrameStartup::ReplayHandOver() {
    if (options_.handOver) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&options_.block);
        commandWindow_->OnCopyData(0, std::span<const uint8_t>(bytes, sizeof options_.block));
        return;
    }
    if (!options_.file) return;
    const std::string cp932(options_.block.Path,
                            strnlen(options_.block.Path, sizeof options_.block.Path));
    const std::string path = text::Utf16ToUtf8(text::FromCp932(cp932));
    int32_t longitude = 0;
    int32_t latitude = 0;
    int32_t realScale = 0;
    if (!core::ReadMapShortcutPosition(path, &longitude, &latitude, &realScale)) return;
    if (longitude == 0 || latitude == 0) return;
    // A position from a file is held to the service area like every other position.
    longitude = std::clamp(longitude, kMinLongitude, kMaxLongitude);
    latitude = std::clamp(latitude, kMinLatitude, kMaxLatitude);
    frame_->FireOnChangedPosition(u"", longitude, latitude, u"");
    if (realScale != 0) frame_->FireOnChangedRealScale(u"MapWindow", realScale);
}

void CFrameStartup::RegisterMainWindowEndpoint() {
    auto endpoint = std::make_unique<ipc::Endpoint>();
    // The window object keeps the window's placement: it shows it maximised or normal itself.
    endpoint->SetActivateHandler([this](bool) {
        com::DispPtr window = mainWindowDispatch_;
        return window && SUCCEEDED(window.Invoke0(u"WindowActivate"));
    });
    if (endpoint->Register(kMainWindowName) == ipc::Status::kOk) {
        mainWindowEndpoint_ = std::move(endpoint);
    }
}

// ---------------------------------------------------------------------------------------------
// Message loop and quit
// ---------------------------------------------------------------------------------------------
void CFrameStartup::MessageLoop() {
    const bool routed = RouteKeyEventsThroughChain();
    loop::Run();
    if (routed) RestorePlainEventHandling();
}

void CFrameStartup::BeginQuit(bool) {
    // The frame keeps the restart request; everything else happens once.
    if (quitting_ || !frame_) return;
    quitting_ = true;
    if (mainWindow_) mainWindow_->ShowWindow(0);
    if (mainWindowEndpoint_) {
        mainWindowEndpoint_->SetUserData(mainWindowEndpoint_->GetUserData() | kClosingFlag);
    }
    {
        ClosingNotice notice;
        // Modules save their settings into the store now.
        com::Ptr<CFrameObject> frame = frame_;
        frame->FireOnQuitApplication();
    }
    loop::Quit(0);
}

// ---------------------------------------------------------------------------------------------
// Save and release
// ---------------------------------------------------------------------------------------------
void CFrameStartup::SaveSettings() {
    if (mainWindow_) mainWindow_->Destroy();
    mainWindowEndpoint_.reset();

    std::string path;
    if (profile_ && UserSettingsPath(&path, true)) {
        if (vfs::Exists(path)) core::ClearReadOnlyAttribute(path);
        com::DispPtr profile(profile_->Dispatch());
        com::Variant pathArg(std::u16string_view(text::Utf8ToUtf16(path)));
        if (FAILED(profile.Invoke1(u"Save", &pathArg))) {
            ui::MessageBox(ui::WindowRef(), kSaveFailedText, kProductCaption,
                           ui::MB_OK | ui::MB_ICONEXCLAMATION);
        }
    }
    ReleaseModules();
}

void CFrameStartup::ReleaseModules() {
    // 1. Product information.
    if (productInfo_) {
        if (frame_) frame_->SetProductInfo(nullptr);
        productInfo_.Reset();
    }
    // 2. The news object.
    if (news_) {
        news_->DisconnectFrame();
        if (frame_) frame_->SetNews(nullptr);
        news_.Reset();
    }
    // 3. Connection module.
    if (netConnect_) {
        com::DispPtr netConnect = std::move(netConnect_);
        netConnect.Invoke0(u"DisconnectFrame");
        if (frame_) frame_->SetNetConnect(nullptr);
    }
    // 4. Cooperation server: deleting it stops it (connections and listening socket closed)
    // and disconnects it from the frame.
    if (frame_) frame_->SetCoopServer(nullptr);
    // 5. Window module.
    if (mainWindow_) {
        com::Ptr<IVLNWindowObject> window = std::move(mainWindow_);
        mainWindowDispatch_.Reset();
        window->DisconnectWindow();
        if (frame_) frame_->SetMainWindow(nullptr);
    }
    // 6. Map module.
    if (map_) {
        com::DispPtr map = std::move(map_);
        com::Variant cookie(static_cast<uint32_t>(mapCookie_));
        map.Invoke1(u"UnAdvise", &cookie);
        map.Invoke0(u"DisconnectFrame");
        if (frame_) frame_->SetMap(nullptr);
        mapCookie_ = 0;
    }
    // 7. Shared position state.
    if (global_) {
        if (frame_) frame_->SetGlobal(nullptr);
        global_.Reset();
    }
    // 8. Plug-in manager, which disconnects every plug-in it made.
    if (pluginManager_) {
        com::Ptr<CPluginManager> manager = std::move(pluginManager_);
        manager->DisconnectFrame();
        if (frame_) frame_->SetPluginManager(nullptr);
    }
    // 9. Settings store.
    if (profile_) {
        if (frame_) frame_->SetProfile(nullptr);
        profile_.Reset();
    }
    // 10. Command window.
    if (commandWindow_) {
        std::unique_ptr<CDummyWindow> window = std::move(commandWindow_);
        window->DisconnectFrame();
        window->Destroy();
    }
    // 11. Home position.
    if (home_) {
        if (frame_) frame_->SetHome(nullptr);
        home_.Reset();
    }
}

// ---------------------------------------------------------------------------------------------
// The host services
// ---------------------------------------------------------------------------------------------
int32_t CFrameStartup::MessageBox(std::u16string_view text, std::u16string_view caption,
                                  uint32_t style) {
    return ui::MessageBox(ui::WindowRef(), text, caption, style);
}

bool CFrameStartup::SetClipboardText(const std::string& cp932) {
    return SetClipboardUtf8(text::Utf16ToUtf8(text::FromCp932(cp932)));
}

}  // namespace vlnmain

// The life of the frame: its creation with the start-up steps, Run, the message loop,
// QuitApplication's shut-down, the settings save and the release of every module in a fixed
// order. CFrameStartup is the program around the frame object (the frame's IFrameHost) and owns
// everything the frame holds.
//
// Creation (Create): the splash window, then the start-up steps, each with its failure code:
//   1 settings store               2 user's settings folder (errno)
//   3 defaults document loaded     4 user's document loaded (copied from the defaults first
//                                    when missing)
//   5 plug-in manager (reading the plug-in records shows its own messages; no code then)
//   7 shared position state        8 map module (record "Map"), ConnectFrame, Advise
//   9 connection module ("Connect"), ConnectFrame  10 its ConnectFrame failed
//  11 window module (the record Main/Skin names, default "Window") as IVLNWindowObject,
//     ConnectWindow
//  13 product information          15 home position, then the section HomePosition
// A failing step shows "起動に失敗しました。[code, number]..." and stops the start; what was
// made and connected so far is disconnected and released in the release order at once, so no
// module is left holding the frame.
//
// Run: the main window (0 when it is not created), the main window's endpoint, the command
// window (which registers its own endpoint), the hand-over of the running instance's own /E= block
// or MapShortcut position (clamped to the service area like every other position), Map.Start, the
// start-up task queue (cache check, then on-line when started on-line).
//
// Endpoints for other processes (platform/ipc): "NORVIK Veloranet::MainWindow" from the main
// window's creation to its destruction, its state word carrying kClosingFlag once the program
// closes and its activation bringing the main window to the front (the window object's
// "WindowActivate", which keeps the window's own maximised or normal placement). The command
// window's endpoint is "NORVIK Veloranet::DummyWindow" (DummyWindow.h).
//
// QuitApplication (BeginQuit): hides the windows, marks the main window closing, fires
// OnQuitApplication to every sink and ends the loop. Only the first call does that; later
// calls (also one from inside an OnQuitApplication handler) only leave their restart request
// with the frame.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Programs/Applications/VLNMain/DummyWindow.h"
#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/FrameServices.h"
#include "Programs/Applications/VLNMain/news/News.h"
#include "core/WindowObject.h"
#include "platform/com/ptr.h"

typedef union _GdkEvent GdkEvent;

namespace core {
class CProfile;
}
namespace ipc {
class Endpoint;
}

namespace vlnmain {

class CPluginManager;
class CGlobal;
class CHome;
class CProductInfoObj;

// Name under which other processes find the running instance's main window.
inline constexpr char kMainWindowName[] = "NORVIK Veloranet::MainWindow";
// Bit of the main window's state word set while the program closes.
inline constexpr uint32_t kClosingFlag = 0x1;

// The record IDs of the core modules and the default skin.
inline constexpr char16_t kMapRecordId[] = u"Map";
inline constexpr char16_t kConnectRecordId[] = u"Connect";
inline constexpr char16_t kDefaultSkinRecordId[] = u"Window";

// What the entry point hands the frame from its command line.
struct FrameStartOptions {
    bool onLine = true;
    bool handOver = false;
    bool file = false;
    HandOverBlock block{};
};

class CFrameStartup final : public IFrameHost {
public:
    CFrameStartup();
    ~CFrameStartup() override;
    CFrameStartup(const CFrameStartup&) = delete;
    CFrameStartup& operator=(const CFrameStartup&) = delete;

    // The frame's creation: splash and start-up steps. A failure has shown its message.
    HRESULT Create();
    void SetStartOptions(const FrameStartOptions& options) { options_ = options; }
    // 1 to run the message loop, 0 when the main window was not created.
    int Run();
    // Runs the loop until the quit, with the pre-translation chain in front of GTK.
    void MessageLoop();
    // Destroys the main window, saves the user's settings and releases the modules.
    void SaveSettings();
    // The release order; each object only when it exists, and forgotten afterwards.
    void ReleaseModules();
    // Set by QuitApplication(1).
    bool RestartRequested() const;
    CFrameObject* Frame() const { return frame_.Get(); }

    // IFrameHost.
    int32_t MessageBox(std::u16string_view text, std::u16string_view caption,
                       uint32_t style) override;
    bool SetClipboardText(const std::string& cp932) override;
    void BeginQuit(bool restart) override;

private:
    HRESULT LoadSettingsAndModules();
    // The failure message of a start-up step; answers E_FAIL.
    HRESULT Fail(int code, int32_t number);
    void ApplyHomePosition();
    void ReplayHandOver();
    void RegisterMainWindowEndpoint();
    IDispatch* FrameDispatch() const;

    FrameStartOptions options_;
    com::Ptr<CFrameObject> frame_;
    com::Ptr<core::CProfile> profile_;
    com::Ptr<CPluginManager> pluginManager_;
    com::Ptr<CGlobal> global_;
    com::DispPtr map_;
    uint32_t mapCookie_ = 0;
    com::DispPtr netConnect_;
    com::Ptr<IVLNWindowObject> mainWindow_;
    com::DispPtr mainWindowDispatch_;
    com::Ptr<CProductInfoObj> productInfo_;
    com::Ptr<CHome> home_;
    com::Ptr<CNews> news_;
    std::unique_ptr<CDummyWindow> commandWindow_;
    std::unique_ptr<ipc::Endpoint> mainWindowEndpoint_;
    bool quitting_ = false;
};

// The pre-translation chain of core/WindowObject.h: offers a key event to the handlers from
// the focus widget of the event's window up to the top; true when one consumed it. Other
// events, and key events while a modal window holds the grab (its own loop runs then), are not
// offered (false).
bool PreTranslateKeyEvent(GdkEvent* event);

// The user's settings document ("VLnet.xml" in the settings folder) and the defaults document
// (the Defaults folder's "Settings/Norvik Veloranet/Settings/VLnet.xml"); false when the folder
// is unknown.
bool UserSettingsPath(std::string* path, bool create);
bool DefaultSettingsPath(std::string* path);

}  // namespace vlnmain

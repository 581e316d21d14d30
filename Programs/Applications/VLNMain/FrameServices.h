// What the frame object asks of the program's other parts. The frame reaches the plug-in
// manager, the shared position state, the news object, the cooperation server, the map cache
// dialogs and the program itself through these small interfaces; the map, connection and window
// modules, the settings store, the product information and the home position it reaches by name
// through their IDispatch.
//
// Ownership, as the frame's setters take them:
//  - IFramePluginManager, IFrameGlobal, IFrameNews are script-visible objects as well. The frame
//    keeps one counted reference on their Dispatch() for as long as it holds them, so the
//    object lives at least that long; an implementation without a dispatch object (Dispatch()
//    answers null) must outlive the frame itself.
//  - IFrameCoopServer and IFrameMapCacheEvents are owned by the frame (std::unique_ptr) and
//    deleted with it or when replaced.
//  - IFrameHost is not owned: the program's entry point makes it and keeps it alive beyond the
//    frame.
// Everything is called on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnmain {

// Message-box style of the boxes the frame shows: an OK button only.
constexpr uint32_t kMbOk = 0x0;

// The plug-in manager, as the frame's StartPlugin, StopPlugin and ExecPlugin use it.
class IFramePluginManager {
public:
    virtual ~IFramePluginManager() = default;
    // Marks the plug-in running, creating and connecting it on first use: 0 (S_OK) when it is
    // now newly running, S_FALSE (1) when it already was, a failing HRESULT otherwise (E_FAIL for
    // an ID without a record, or the creation's HRESULT).
    virtual HRESULT StartPlugin(std::u16string_view id) = 0;
    // Marks it stopped (cancelling a running job of a cancellable plug-in): false for an ID
    // without a record, true otherwise.
    virtual bool StopPlugin(std::u16string_view id) = 0;
    // E_FAIL for an ID without a record; else, when it runs, the frame's "StopPlugin" by name
    // (so OnStopPlugin fires), then StartPlugin's answer.
    virtual HRESULT RestartPlugin(std::u16string_view id) = 0;
    // The plug-in's work item (created on first use and kept for the whole run); null for an ID
    // without a record.
    virtual com::DispPtr GetPluginWork(std::u16string_view id) = 0;
    // The manager as scripts see it (Frame.PluginManager); no reference added.
    virtual IDispatch* Dispatch() = 0;
};

// The shared position state, as the frame's position changes and GetPositionName use it.
class IFrameGlobal {
public:
    virtual ~IFrameGlobal() = default;
    virtual int32_t GetLongitude() = 0;
    virtual int32_t GetLatitude() = 0;
    virtual std::u16string GetLandName() = 0;
    virtual void SetLandName(std::u16string_view name) = 0;
    virtual std::u16string GetActiveSpot() = 0;
    virtual void SetActiveSpot(std::u16string_view name) = 0;
    // Copies the current Longitude and Latitude into the previous position.
    virtual void SavePrevLonLat() = 0;
    // Records a spot in the active-spot history.
    virtual void SaveActiveSpot(int32_t longitude, int32_t latitude, std::u16string_view name) = 0;
    // Frame.Global as scripts see it; no reference added.
    virtual IDispatch* Dispatch() = 0;
};

// The news object, as the frame's DispNews, OnCompleteNews and QuitApplication use it.
class IFrameNews {
public:
    virtual ~IFrameNews() = default;
    // Starts the news request. A failing HRESULT, or S_OK with a non-zero *status (-1 no
    // Internet handle, -2 not sent), means no request was started and no OnCompleteNews will
    // follow; S_OK with status 0 means one runs (possibly one started earlier) and its end
    // comes as the frame's OnCompleteNews.
    virtual HRESULT GetNews(int32_t* status) = 0;
    // Closes a running request; no OnCompleteNews follows.
    virtual void Cancel() = 0;
    // bNewsVisible: whether the user wants the news shown even when nothing is new.
    virtual bool IsNewsVisible() = 0;
    // Frame.News as scripts see it; no reference added.
    virtual IDispatch* Dispatch() = 0;
};

// The local cooperation server.
class IFrameCoopServer {
public:
    virtual ~IFrameCoopServer() = default;
    // Starts listening for cooperation requests. The frame asks once per run.
    virtual void StartListening() = 0;
};

// The map module's cache, disk-space and logo-table callbacks, which the frame receives as its
// own names and hands on here; this object shows the dialogs and messages that go with them.
// Arguments are already converted; a continue reference that was not passed as a reference to
// a 32-bit integer arrives as null and must not be written.
class IFrameMapCacheEvents {
public:
    virtual ~IFrameMapCacheEvents() = default;
    virtual void OnCompleteReduce() = 0;
    virtual void OnProgressReduce(LONG* continueFlag) = 0;
    virtual void OnWriteError() = 0;
    virtual void OnLastChance() = 0;
    virtual void OnBeforeOverflow() = 0;
    virtual void OnNotEnoughSpace() = 0;
    virtual void OnCompleteCheckCacheData(int32_t invalid, int32_t state) = 0;
    virtual void OnProgressConvCacheData(LONG* continueFlag, int32_t progress) = 0;
    virtual void OnCompleteConvCacheData(int32_t status) = 0;
    virtual void OnGetLogoTable(int32_t status) = 0;
};

// The program around the frame.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    // A modal message box without owner window; answers the button pressed.
    virtual int32_t MessageBox(std::u16string_view text, std::u16string_view caption,
                               uint32_t style) = 0;
    // Replaces the clipboard's content with one text (CP932 bytes, without terminating NUL);
    // false when the clipboard could not be written.
    virtual bool SetClipboardText(const std::string& cp932) = 0;
    // Runs the shut-down from hiding the main window on (the frame has set its flags and
    // cancelled the news already); restart tells whether the starter is to run again at the end.
    virtual void BeginQuit(bool restart) = 0;
};

}  // namespace vlnmain

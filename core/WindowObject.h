// What the main program and the window module agree on: the window object's custom interface,
// through which the main program drives the main window, and the pre-translation chain through
// which windows of the shell see key events before GTK handles them.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

// {60845B2A-447E-462E-A08B-CFB85C96F12B}
inline constexpr IID IID_IVLNWindowObject = {
    0x60845B2A, 0x447E, 0x462E, {0xA0, 0x8B, 0xCF, 0xB8, 0x5C, 0x96, 0xF1, 0x2B}};

// The window module's object as the main program drives it (not dual: the object answers
// scripts through IDispatch of its own). Every method answers an HRESULT.
struct IVLNWindowObject : IUnknown {
    // Keeps the frame and registers the object as the frame's event sink.
    virtual HRESULT ConnectWindow(IDispatch* pFrameInterface) = 0;
    // Unregisters from the frame and lets it go.
    virtual HRESULT DisconnectWindow() = 0;
    // Creates the main window; E_FAIL when it cannot be made.
    virtual HRESULT Create() = 0;
    // Destroys the main window.
    virtual HRESULT Destroy() = 0;
    // Shows or hides every top-level window of the shell (0 hides).
    virtual HRESULT ShowWindow(LONG lCmdShow) = 0;
    // The position and scale the map window starts at.
    virtual HRESULT SetStartPosition(LONG lStartLon, LONG lStartLat, LONG lStartScale) = 0;

protected:
    ~IVLNWindowObject() = default;
};

namespace com {
template <>
struct InterfaceId<IVLNWindowObject> {
    static constexpr const IID& value = IID_IVLNWindowObject;
};
}  // namespace com

namespace core {

// The pre-translation chain. Before the main program's loop hands a key event (press or
// release) to GTK, it offers the event to the widget that has the keyboard focus in the window
// that received it, then to each parent of that widget up to its top-level window, then to the
// window that top-level window is transient for and its parents, and so on up to a window
// without owner (the main window). A widget takes part by carrying a PreTranslateHandler under
// the object data key kPreTranslateKey (g_object_set_data); the handler is called with
// kPreTranslateMessage and the event, and the first one that answers non-zero has consumed the
// event, which GTK then never sees. The widget's owner removes the data before the handler's
// storage goes away.
inline constexpr uint32_t kPreTranslateMessage = 0x8064;
inline constexpr char kPreTranslateKey[] = "vln-pre-translate";

struct PreTranslateHandler {
    intptr_t (*function)(void* data, GtkWidget* widget, uint32_t message, GdkEvent* event);
    void* data;
};

}  // namespace core

// A captionless GTK window whose outline and frame come from a skin. The whole window is
// client area: the subclass paints the frame (the skin operation), answers the hit test, and
// receives the mouse; a press on a caption part moves the window.
#pragma once

#include <cstdint>
#include <string>

#include "Programs/Applications/VLNWindow/dib/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace loop {
class MessageWindow;
}

namespace vlnwindow {

class CSkinButton;

enum class HitArea { kClient, kCaption };

class CSkinWindowBase {
public:
    CSkinWindowBase() = default;
    virtual ~CSkinWindowBase();
    CSkinWindowBase(const CSkinWindowBase&) = delete;
    CSkinWindowBase& operator=(const CSkinWindowBase&) = delete;

    // Creates the window hidden at the rectangle (screen coordinates), kept above owner when
    // one is given, with the window text; a resizable window can be given a new size later.
    // False when it exists already.
    bool CreateSkinWindow(GtkWindow* owner, const std::string& title, const Rect& rect,
                          bool resizable = false);
    // Destroys the window (OnDestroy runs first, while it still exists).
    void DestroySkinWindow();

    GtkWidget* Widget() const { return window_; }
    // The container for child widgets, placed at window coordinates.
    GtkWidget* Container() const { return fixed_; }
    bool IsWindow() const { return window_ != nullptr; }
    bool IsVisible() const;
    void ShowSkinWindow();
    void HideSkinWindow();
    // Position and size of the window in its normal state (screen coordinates).
    Rect NormalRect() const;
    // Asks for a repaint of part of the window (window coordinates).
    void Invalidate(const Rect& rect);
    void Invalidate();
    // The pointer position in window coordinates; false when unknown.
    bool PointerPosition(int32_t* x, int32_t* y) const;

protected:
    // The skin operation: draws the frame into the window's context.
    virtual void PaintFrame(cairo_t* cr) = 0;
    virtual HitArea HitTest(int32_t x, int32_t y) = 0;
    virtual void OnMouseMove(int32_t, int32_t) {}
    virtual void OnLeftButtonDown(int32_t, int32_t) {}
    virtual void OnLeftButtonUp(int32_t, int32_t) {}
    virtual void OnDestroy() {}

    // A close box on the window, driven through the window's message window: the hover look
    // lasts while the pointer is on the box (a 100 ms timer ends it once the pointer has left),
    // a press shows it pressed, and a release while it is pressed posts closeMessage.
    void CloseBoxMouseMove(CSkinButton& box, int32_t x, int32_t y, loop::MessageWindow* messages,
                           uintptr_t timer);
    void CloseBoxButtonDown(CSkinButton& box, int32_t x, int32_t y);
    void CloseBoxButtonUp(const CSkinButton& box, loop::MessageWindow* messages,
                          uint32_t closeMessage);
    // A tick of the box's timer: the hover ends when the pointer has left.
    void CloseBoxTimer(CSkinButton& box, loop::MessageWindow* messages, uintptr_t timer);

private:
    static int OnDraw(GtkWidget* widget, cairo_t* cr, void* self);
    static int OnMotion(GtkWidget* widget, void* event, void* self);
    static int OnButtonPress(GtkWidget* widget, void* event, void* self);
    static int OnButtonRelease(GtkWidget* widget, void* event, void* self);
    static void OnWidgetDestroyed(GtkWidget* widget, void* self);

    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    bool destroying_ = false;
};

}  // namespace vlnwindow

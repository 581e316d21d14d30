// The crossing-map window: a small skinned popup owned by the main window that shows one
// guidance point of a route result enlarged (its own map view at 1:3125, centred on the point)
// with the route's band and arrow head through the point, and the point's name in the title.
// The route module object makes one when it connects to the frame and hands it to the pages as
// DetailView. The window is moved and sized by our own code (no window manager is needed); its
// place is kept in the settings value CrossMapWindow of the section "Route" (another module that
// shows its routes' points in it names its own section). GUI thread only.
//
// Script names (1000 + row): Show(guidance index, package), Hide, and the view's events
// OnPainting, OnSuggestScale, OnStartScreen, OnEndScreen.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"
#include "Programs/Applications/VLNRoute/RouteLayer.h"
#include "Programs/Applications/VLNRoute/cross/CrossMapLayout.h"
#include "Programs/Applications/VLNWindow/skin/Skin.h"
#include "Programs/Applications/VLNWindow/skin/SkinWindow.h"
#include "core/Dispatch.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/view_window.h"

namespace vlnroute {

// The frame of the window: bitmaps 300 to 310 of the module's bundle
// (res://app/VLNRoute/<number>.bmp).
class CRouteCrossMapSkin {
public:
    enum Piece { kTopLeft, kTop, kTopRight, kLeft, kRight, kBottomLeft, kBottom, kBottomRight };
    CRouteCrossMapSkin();
    virtual ~CRouteCrossMapSkin() = default;
    // Lays the pieces out again when the size changed; true when it did.
    bool Layout(int32_t width, int32_t height);
    void Paint(cairo_t* cr) const;
    void DrawCloseButton(cairo_t* cr, const vlnwindow::Rect& rect, int state) const;
    bool Loaded() const;
    const vlnwindow::Region& WindowRegion() const { return region_; }
    vlnwindow::Rect TitleRect() const { return {6, 12, width_ - 6, 36}; }
    vlnwindow::Rect MapRect() const { return {6, 38, width_ - 6, height_ - 12}; }
    const vlnwindow::Rect& PieceRect(Piece p) const { return pieces_[p]; }

private:
    std::array<vlnwindow::Dib, 8> bitmaps_;
    std::array<vlnwindow::Dib, 3> close_;
    std::array<vlnwindow::Rect, 8> pieces_{};
    vlnwindow::Region region_;
    int32_t width_ = -1, height_ = -1;
};

class CRouteCrossMap : public core::IDispatchNoTIImpl<CRouteCrossMap>,
                       public vlnwindow::CSkinWindowBase,
                       public CRouteLayerBase,
                       public gdi::IViewWindow {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRouteCrossMap>* GetDispatchEntries();
    static com::Ptr<CRouteCrossMap> Make();

    // The settings section of the window's place (read by Connect, written by Save).
    void SetSettingsSection(std::u16string section) { section_ = std::move(section); }
    const std::u16string& SettingsSection() const { return section_; }

    // The module's ConnectFrame: keeps the frame and its Map, reads the saved place and makes
    // the window (hidden) owned by the main window, with its view.
    void Connect(IDispatch* frame);
    // The module's DisconnectFrame: lets the view, the map and the frame go, destroys the window.
    void Disconnect();
    // The module's OnQuitApplication: writes the place once the window has been placed.
    void Save();

    // Script members.
    HRESULT ScriptShow(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptHide(DISPPARAMS* p, VARIANT* r);
    HRESULT OnPainting(DISPPARAMS* p, VARIANT* r);
    HRESULT OnSuggestScale(DISPPARAMS* p, VARIANT* r);
    HRESULT OnStartScreen(DISPPARAMS* p, VARIANT* r);
    HRESULT OnEndScreen(DISPPARAMS* p, VARIANT* r);

    // Shows the point of guidance entry `guidance` of the answer; kind, when not -1, is the
    // point kind its title mark shows in place of the answer's own (a station where a road leg
    // meets a rail journey). E_INVALIDARG for an entry the answer does not have.
    HRESULT ShowPoint(const RouteAnswer& answer, int32_t guidance, int32_t kind = -1);
    void Hide();

    // The marks of the points shown, as a layer draws them.
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;

    // gdi::IViewWindow: the view asks for a repaint.
    void InvalidateRect(const gdi::Rect* rect, bool erase) override;

    // State for the owner and tests.
    CrossRect WindowRect() const { return rect_; }
    CrossRect SavedRect() const { return saved_; }
    bool Positioned() const { return positioned_; }
    bool Dragging() const { return dragging_ || moving_; }
    const std::u16string& Title() const { return title_; }
    int32_t TitleKind() const { return titleKind_; }
    const vlnwindow::CSkinButton& CloseButton() const { return close_; }
    const vlnwindow::Rect& Grip() const { return grip_; }
    const CrossBand& LastBand() const { return band_; }
    int32_t MarkCount() const { return static_cast<int32_t>(Marks().size()); }
    com::DispPtr View() const { return view_; }
    uint32_t ViewWindowId() const { return viewWindow_.get(); }
    void SetWorkAreaForTesting(const CrossRect& area) { workArea_ = area; }

    // Input in window coordinates (the window's GTK events and tests).
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnLeftButtonDown(int32_t x, int32_t y) override;
    void OnLeftButtonUp(int32_t x, int32_t y) override;

    // The icon of an answer kind: 200 start 0, 201 goal 1, 202 via 2, 203 3, other values above
    // 99 5, else 4.
    static int32_t IconOfKind(int32_t kind);

protected:
    CRouteCrossMap();
    ~CRouteCrossMap() override;
    template <class, class>
    friend class com::Object;

    void PaintFrame(cairo_t* cr) override;
    vlnwindow::HitArea HitTest(int32_t x, int32_t y) override;

private:
    void CreateWindow();
    void LayoutButtons();
    bool OnCaption(int32_t x, int32_t y) const;
    void MoveTo(const CrossRect& r);
    CrossRect WorkArea() const;
    void DrawBand(gdi::DeviceContext* dc);
    bool ScreenPoint(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) const;
    static int OnCloseTimer(void* self);
    // Stops the frame's processes the view's screens started and did not end.
    void StopProcesses();
    // The pointer's look over the window (a cursor name), set only when it changes.
    void SetCursor(const char* name);

    std::u16string section_ = u"Route";
    com::DispPtr frame_, map_, view_;
    uint32_t cookie_ = 0;
    gdi::ScopedWindowHandle viewWindow_;
    const RouteAnswer* answer_ = nullptr;
    RouteAnswer shown_;  // the answer of the package shown (a copy: the page may drop it)
    int32_t guidance_ = -1, point_ = -1;
    CrossPoint centre_{};
    bool centreKnown_ = false;
    int32_t titleKind_ = -1, titleNumber_ = 0;
    std::u16string title_;
    vlnwindow::CSkinButton close_;
    vlnwindow::Rect grip_;
    CrossRect dragStart_{};
    int32_t dragCursorX_ = 0, dragCursorY_ = 0;
    bool dragging_ = false;  // the size grip
    bool moving_ = false;    // the frame or the title
    CrossRect rect_{0, 0, 200, 200};
    CrossRect saved_{0, 0, 200, 200};
    bool positioned_ = false;
    std::optional<CrossRect> workArea_;
    CrossBand band_;
    CRouteCrossMapSkin skin_;
    unsigned closeTimer_ = 0;
    int processes_ = 0;  // StartProcess calls of the view's screens not yet stopped
    std::string cursor_;
};

}  // namespace vlnroute

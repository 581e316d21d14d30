// The window object: the window module's one entry point. The main program drives it through
// IVLNWindowObject (frame, start position, main window); it is the frame's event sink, the
// script object `Window` of every page the module hosts and the frame's MainWindow for every
// other module; and it owns the script external item that those pages see as window.external
// (Window, Frame, and one item per child window, put in by the main window).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/object/ShellPorts.h"
#include "core/Dispatch.h"
#include "core/WindowObject.h"

namespace vlnwindow {

class CVLNWindowObject : public core::CConnectFrame<CVLNWindowObject>,
                         public core::IDispatchNoTIImpl<CVLNWindowObject>,
                         public IVLNWindowObject {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    // Creates the external item and puts Window = this object into it.
    HRESULT FinalConstruct();

    static const core::DispatchEntry<CVLNWindowObject>* GetDispatchEntries();

    // IVLNWindowObject
    HRESULT ConnectWindow(IDispatch* pFrameInterface) override;
    HRESULT DisconnectWindow() override;
    HRESULT Create() override;
    HRESULT Destroy() override;
    HRESULT ShowWindow(LONG lCmdShow) override;
    HRESULT SetStartPosition(LONG lStartLon, LONG lStartLat, LONG lStartScale) override;

    // The script names, rows 0 to 47 (DISPID 1000 + row).
    HRESULT OnChangedPosition(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedLandName(DISPPARAMS* p, VARIANT* r);
    HRESULT OnMoveMap(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedScaleMask(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedRealScale(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMapRange(DISPPARAMS* p, VARIANT* r);
    HRESULT RefreshMap(DISPPARAMS* p, VARIANT* r);
    HRESULT GetSubMapVisible(DISPPARAMS* p, VARIANT* r);
    HRESULT GetViewPoint(DISPPARAMS* p, VARIANT* r);
    HRESULT GetScreenViewPoint(DISPPARAMS* p, VARIANT* r);
    HRESULT OnStartProcess(DISPPARAMS* p, VARIANT* r);
    HRESULT OnStopProcess(DISPPARAMS* p, VARIANT* r);
    HRESULT OnStartPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT OnStopPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT OnSetObject(DISPPARAMS* p, VARIANT* r);
    HRESULT OnActivateObject(DISPPARAMS* p, VARIANT* r);
    HRESULT OnSetRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT OnActivateRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOnLine(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOffLine(DISPPARAMS* p, VARIANT* r);
    HRESULT CompleteOnLoad(DISPPARAMS* p, VARIANT* r);
    HRESULT CompleteOnUnload(DISPPARAMS* p, VARIANT* r);
    HRESULT WindowNormalize(DISPPARAMS* p, VARIANT* r);
    HRESULT WindowMinimize(DISPPARAMS* p, VARIANT* r);
    HRESULT WindowMaximize(DISPPARAMS* p, VARIANT* r);
    HRESULT MenuMinimize(DISPPARAMS* p, VARIANT* r);
    HRESULT MenuNormalize(DISPPARAMS* p, VARIANT* r);
    HRESULT GetHWND(DISPPARAMS* p, VARIANT* r);
    HRESULT MessageBox(DISPPARAMS* p, VARIANT* r);
    HRESULT MessageBoxAPI(DISPPARAMS* p, VARIANT* r);
    HRESULT WindowActivate(DISPPARAMS* p, VARIANT* r);
    HRESULT GetSkinFolder(DISPPARAMS* p, VARIANT* r);
    HRESULT OnCompleteGetLogoInfo(DISPPARAMS* p, VARIANT* r);
    HRESULT CopyMap(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedLayout(DISPPARAMS* p, VARIANT* r);
    HRESULT OnDispNews(DISPPARAMS* p, VARIANT* r);
    HRESULT CloseNews(DISPPARAMS* p, VARIANT* r);
    HRESULT ShowContextMenu(DISPPARAMS* p, VARIANT* r);
    HRESULT OnQuitApplication(DISPPARAMS* p, VARIANT* r);
    HRESULT GetSpotPluginName(DISPPARAMS* p, VARIANT* r);
    HRESULT DispVersionInfo(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangeMenuSize(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedMagnify(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLogoFilePath(DISPPARAMS* p, VARIANT* r);
    HRESULT GetStartLon(DISPPARAMS* p, VARIANT* r);
    HRESULT GetStartLat(DISPPARAMS* p, VARIANT* r);
    HRESULT GetStartScale(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMenuSize(DISPPARAMS* p, VARIANT* r);
    HRESULT CreateControl(DISPPARAMS* p, VARIANT* r);

    // For the module's own code and tests.
    const com::DispPtr& External() const { return m_pExternal; }
    IShellMainWindow* MainWindowObject() const { return m_pMainWindow.get(); }
    uint32_t AdviseCookie() const { return m_dwCookie; }

protected:
    CVLNWindowObject() = default;
    ~CVLNWindowObject() override;
    template <class, class>
    friend class com::Object;

private:
    HRESULT LayerToMap(DISPPARAMS* p,
                       HRESULT (IShellMapWindow::*call)(std::u16string_view, IDispatch*));
    HRESULT IdToMap(DISPPARAMS* p, HRESULT (IShellMapWindow::*call)(std::u16string_view));
    // The message box of MessageBox and MessageBoxAPI, with the lock taken on the owner.
    int32_t ShowLockedBox(uint32_t owner, std::u16string_view text, std::u16string_view caption,
                          uint32_t style);
    // Frame.LockExecPlugin / UnlockExecPlugin.
    void LockExecPlugin(bool lock);
    // Frame.Map.Refresh: its answer.
    HRESULT MapRefresh();
    // The record of a plug-in: its FuncType (-1 when no record matches) and, for FuncType 3,
    // the page of the plug-in pane. E_FAIL when the list is missing or empty, or GetURL failed.
    HRESULT LookupFunctionPlugin(std::u16string_view name, int32_t* funcType, std::u16string* url);
    // The plug-in button images of every record: 0, or the first negative answer.
    int32_t BuildButtonImages();
    // Forwards a call to a pane; its answer (S_OK when there is no such pane).
    HRESULT ToPane(IShellPane* pane, const char16_t* name, std::initializer_list<com::Variant> args,
                   VARIANT* result = nullptr);
    // The menu pane and, while a function plug-in is open, the plug-in pane.
    void ToMenuAndFunction(const char16_t* name);
    IShellMapWindow* MapFor(std::u16string_view id, bool sub);

    uint32_t m_dwCookie = 0;
    std::unique_ptr<IShellMainWindow> m_pMainWindow;
    com::DispPtr m_pExternal;
    int32_t m_nSubMapVisible = 0;
    int32_t m_lStartLon = 0;
    int32_t m_lStartLat = 0;
    int32_t m_lStartScale = 0;
};

}  // namespace vlnwindow

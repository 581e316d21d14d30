// The print module's object (plug-in "Print"): it keeps the printer choice and the page
// settings while the program runs, and runs one print job from start to end each time the
// frame starts the plug-in: the map print, or the print-view script a page handed over.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "Programs/Applications/VLNPrint/PrintRun.h"
#include "core/Dispatch.h"

namespace vlnprint {

// Settings section "Print" read into the records (defaults for what is missing); the preview
// rectangle is cleared when it reaches outside the desktop.
void ReadSettings(IDispatch* section, const gdi::Rect& desktop, PrintSettings* settings,
                  PreviewWindowState* preview);
// The keys written back.
void WriteSettings(IDispatch* item, const PrintSettings& settings, const PreviewWindowState& preview);

class CVLNPrintObject : public core::CConnectFrameSink<CVLNPrintObject>,
                        public core::CDispatchImpl<CVLNPrintObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CVLNPrintObject>> DispRows();

    // The dialogs (tests give their own); by default the GTK ones.
    void SetUI(std::unique_ptr<IPrintUI> ui) { ui_ = std::move(ui); }
    // The desktop rectangle the stored preview placement must lie in.
    void SetDesktop(const gdi::Rect& desktop) { desktop_ = desktop; }

    const PrintSettings& Settings() const { return settings_; }
    const PreviewWindowState& Preview() const { return preview_; }
    const printing::PrinterSelection& Selection() const { return selection_; }

    // The status of the last run (0 done, 1 cancelled, negative failures).
    int32_t LastStatus() const { return lastStatus_; }

protected:
    CVLNPrintObject();
    virtual ~CVLNPrintObject();
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnQuitApplication(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnStartPlugin(core::DispArgs& a, VARIANT* r);
    HRESULT RunJob();

    PrintSettings settings_;
    printing::PrinterSelection selection_;
    PreviewWindowState preview_;
    std::unique_ptr<IPrintUI> ui_;
    gdi::Rect desktop_;
    int32_t lastStatus_ = 1;
    bool running_ = false;
};

// The GTK dialogs of the print run (dialogs/PrintDialogs.cpp).
std::unique_ptr<IPrintUI> MakeGtkPrintUI();
// The desktop rectangle of the default screen (0, 0, 0, 0 without a display).
gdi::Rect DesktopRect();
// Runs fn with the application windows locked for the owner window id (nothing without a display).
void WithAppWindowsLocked(uint32_t owner, const std::function<void()>& fn);

}  // namespace vlnprint

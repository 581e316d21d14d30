// The built-in plug-in "System": the object behind the system page, where the user reorders the
// function buttons, chooses the menu size and sets the home position. The plug-in manager makes
// it for the record "System" and connects it to the frame; the page reads and writes the
// settings section HomePosition itself and asks this object for the home position's text.
//
// Script names (DISPID 1000 + row):
//   0 ConnectFrame(frame)           keeps the frame and registers as its event sink; a null
//                                   frame changes nothing. Connecting again first unregisters
//                                   from the frame held so far.
//   1 DisconnectFrame()             unregisters from the frame and releases it; VT_I2 -1
//   2 GetURL()                      the address of the system page, res://app/VLNMain/system.html
//   3 OnChangeMenuSize(size)        frame event: when size differs (with case) from the last
//                                   size, keeps it and calls the page's handler with it;
//                                   answers the handler call's HRESULT (S_OK without handler)
//   4 FormatHomePosition(lon, lat, scale)
//                                   "(E136.30.0.0 N35.0.0.0 1/6,250)": the position texts of
//                                   longitude and latitude and the scale text
//   5 OnChangeMenuSizeHandler       write-only property: the page's function, called with
//                                   dispatch identifier 0 as a method; any value that is not an
//                                   object (null included) removes the handler
// The size of OnChangeMenuSize is read as text (a value of another type is converted to text).
// Calls with fewer arguments than a name takes answer DISP_E_BADPARAMCOUNT and do nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnmain {

// Page of the system plug-in, a resource of the main program.
inline constexpr char kSystemPageModule[] = "VLNMain";
inline constexpr char kSystemPageName[] = "system.html";

class CVLNSystemObject : public core::CConnectFrameSink<CVLNSystemObject>,
                         public core::IDispatchNoTIImpl<CVLNSystemObject> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CVLNSystemObject>* GetDispatchEntries();

    // Native connection, as the script names do it: keeps the frame, then registers with the
    // frame's Advise (unregistering from an earlier frame first). False for a null frame.
    bool ConnectFrame(IDispatch* pFrame) override;
    // Unregisters from the frame (when registered), then releases it.
    bool DisconnectFrame() override;
    // True while registered as the frame's event sink.
    bool IsAdvised() const { return advised_; }

    // Handlers of the name table.
    HRESULT ConnectFrame(DISPPARAMS* p, VARIANT* r);
    HRESULT DisconnectFrame(DISPPARAMS* p, VARIANT* r);
    HRESULT GetURL(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangeMenuSize(DISPPARAMS* p, VARIANT* r);
    HRESULT FormatHomePosition(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnChangeMenuSizeHandler(DISPPARAMS* p, VARIANT* r);

protected:
    CVLNSystemObject() = default;
    ~CVLNSystemObject() override = default;
    template <class, class>
    friend class com::Object;

private:
    CVLNSystemObject(const CVLNSystemObject&) = delete;
    CVLNSystemObject& operator=(const CVLNSystemObject&) = delete;

    bool advised_ = false;
    std::u16string lastMenuSize_;
    com::DispPtr menuSizeHandler_;
};

}  // namespace vlnmain

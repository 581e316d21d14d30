// The QR code module's object (plug-in "QRCode"): makes the QR code of the link to the shown
// position and scale, keeps its 100 x 100 picture, writes it as "QRCode.bmp" into the
// product's Temp folder for the page and copies it to the clipboard.
#pragma once

#include <span>
#include <string>

#include "Programs/Applications/VLNQRCode/QRPicture.h"
#include "core/Dispatch.h"

namespace vlnqrcode {

// MakeQRCode's and CopyQR's statuses.
inline constexpr int32_t kQRDone = 0;
inline constexpr int32_t kQRNoText = -1;
inline constexpr int32_t kQRNoPicture = -2;
inline constexpr int32_t kQRNotWritten = -3;
inline constexpr int32_t kQRNoClipboard = -4;

// The tag of the Temp folder's vlnfile addresses.
inline constexpr char kQRFolderTag[] = "qrcode";

// The link the code carries: the base address setting, then the position and the zoom.
std::string BuildQRText(int32_t longitude, int32_t latitude, int32_t realScale);

class CVLNQRCodeObject : public core::CConnectFrameSink<CVLNQRCodeObject>,
                         public core::CDispatchImpl<CVLNQRCodeObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CVLNQRCodeObject>> DispRows();

    int32_t MakeQRCode();
    int32_t CopyQR();
    // The file the picture is written to (empty when the data folder is unknown).
    const std::string& BitmapFilePath() const { return path_; }
    const QRPicture& Picture() const { return picture_; }
    // The text of the last code made.
    const std::string& Text() const { return text_; }

protected:
    CVLNQRCodeObject();
    virtual ~CVLNQRCodeObject() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    // The frame's events call the page's handlers.
    HRESULT DispOnChangedPosition(core::DispArgs&, VARIANT*) {
        changes_.PositionChanged();
        return S_OK;
    }
    HRESULT DispOnChangedPosHandler(core::DispArgs& a, VARIANT*) {
        changes_.SetPositionHandler(a.PutValue());
        return S_OK;
    }
    HRESULT DispOnChangedRealScale(core::DispArgs&, VARIANT*) {
        changes_.RealScaleChanged();
        return S_OK;
    }
    HRESULT DispOnChangedRealScaleHandler(core::DispArgs& a, VARIANT*) {
        changes_.SetRealScaleHandler(a.PutValue());
        return S_OK;
    }

    core::CMapChangeHandlers changes_;
    HRESULT DispMakeQRCode(core::DispArgs& a, VARIANT* r);
    HRESULT DispCopyQR(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetBitmapFilePath(core::DispArgs& a, VARIANT* r);

    std::string path_;
    std::string folder_;
    bool folderRegistered_ = false;
    QRPicture picture_;
    std::string text_;
};

}  // namespace vlnqrcode

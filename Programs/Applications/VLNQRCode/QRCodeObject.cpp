/*
 * Turns the position and scale of the connected frame into a link, encodes it as a QR symbol,
 * draws the symbol and writes it as a BMP for the page. MakeQRCode runs these steps in that order
 * and leaves the link in text_ and the pixels in picture_, from which CopyQR later fills the
 * clipboard. Copying thus needs a drawing that succeeded, but not a file that was written. Scripts
 * come in through the Disp wrappers of DispRows, and ConnectFrame has to come before MakeQRCode,
 * which reads the position from the frame.
 */
#include "Programs/Applications/VLNQRCode/QRCodeObject.h"

#include "Programs/Applications/VLNPrint/qrencode/QREncode.h"
#include "Programs/Applications/VLNPrint/qrencode/QRLink.h"
#include "Programs/Applications/VLNQRCode/QRCodeIds.h"
#include "core/Utility.h"
#include "platform/com/object.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/toplevels.h"
#include "platform/web/host.h"

namespace vlnqrcode {

using core::DispArgs;

namespace {

// A caller may pass no result variant; the status is then dropped and the call still succeeds.
HRESULT ResultI4(VARIANT* r, int32_t v) { return r ? core::SetResultI4(r, v) : S_OK; }

}  // namespace

std::string BuildQRText(int32_t longitude, int32_t latitude, int32_t realScale) {
    return qrencode::QRLinkText(qrencode::QRBaseAddress(), longitude, latitude, realScale,
                                kQRProductId);
}

CVLNQRCodeObject::CVLNQRCodeObject() {
    // The file's place is fixed now: the product data folder's Temp, made when missing.
    std::string data;
    // When this fails, path_ and folder_ stay empty: MakeQRCode then ends with kQRNotWritten and
    // GetBitmapFilePath answers an empty string.
    if (core::GetProductDataFolder(&data, true)) {
        folder_ = data + "/Temp";
        path_ = folder_ + "/QRCode.bmp";
        std::string temp;
        core::GetTempFolder(&temp, true);
    }
}

std::span<const core::DispRow<CVLNQRCodeObject>> CVLNQRCodeObject::DispRows() {
    using O = CVLNQRCodeObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // The argument count is no upper limit: the events have 0 here, yet OnChangedPosition may
    // arrive with four arguments, which its wrapper ignores. The two handler properties fill only
    // the last column and take the assigned value from PutValue.
    static const core::DispRow<O> kRows[] = {
        {1, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {2, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {3, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {4, u"MakeQRCode", M, 0, &O::DispMakeQRCode, nullptr},
        {5, u"CopyQR", M, 0, &O::DispCopyQR, nullptr},
        {6, u"GetBitmapFilePath", M, 0, &O::DispGetBitmapFilePath, nullptr},
        {7, u"OnChangedPosition", M, 0, &O::DispOnChangedPosition, nullptr},
        {8, u"OnChangedPosHandler", P, 0, nullptr, &O::DispOnChangedPosHandler},
        {9, u"OnChangedRealScale", M, 0, &O::DispOnChangedRealScale, nullptr},
        {10, u"OnChangedRealScaleHandler", P, 0, nullptr, &O::DispOnChangedRealScaleHandler},
    };
    return kRows;
}

HRESULT CVLNQRCodeObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNQRCodeObject) ? S_OK : E_NOINTERFACE;
}

int32_t CVLNQRCodeObject::MakeQRCode() {
    // Emptied first, so that after a failed position or encoding CopyQR reports kQRNoClipboard
    // instead of copying the previous code.
    picture_ = QRPicture{};
    int32_t lon = 0, lat = 0, scale = 0;
    if (!qrencode::ReadShownPosition(m_pFrame.Get(), &lon, &lat, &scale)) return kQRNoText;
    text_ = BuildQRText(lon, lat, scale);
    int side = 0;
    std::string matrix;
    if (!qrencode::EncodeQRMatrix(text_, 'L', "000", &side, &matrix)) return kQRNoText;
    if (!DrawQRPicture(matrix, side, &picture_)) return kQRNoPicture;
    // Written whole or not at all, and never through a link put in the file's place.
    std::error_code ec;
    // The write comes last: on failure picture_ is kept, so the code can still be copied after a
    // -3.
    if (path_.empty() || !vfs::WriteFileAtomic(path_, QRPictureBmp(picture_), ec))
        return kQRNotWritten;
    return kQRDone;
}

int32_t CVLNQRCodeObject::CopyQR() {
    if (picture_.Empty()) return kQRNoClipboard;
    std::vector<uint8_t> rgb(picture_.bgr.size());
    // The clipboard call takes red first while the picture holds blue first, so the outer bytes of
    // each pixel change places. Of 30000 bytes the last pixel starts at 29997.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        rgb[i] = picture_.bgr[i + 2];
        rgb[i + 1] = picture_.bgr[i + 1];
        rgb[i + 2] = picture_.bgr[i];
    }
    return ui::PutRgbImageOnClipboard(rgb.data(), kPictureSide, kPictureSide, kPictureSide * 3)
               ? kQRDone
               : kQRNoClipboard;
}

HRESULT CVLNQRCodeObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNQRCode", "QRCode.html", &url);
    return core::SetResultStr(r, url);
}

HRESULT CVLNQRCodeObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    ConnectAndAdvise(a.Obj(0).Get());
    return S_OK;
}

HRESULT CVLNQRCodeObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    // The page's handlers are dropped only when the disconnect reports success.
    if (UnAdviseAndDisconnect()) changes_.Clear();
    return S_OK;
}

HRESULT CVLNQRCodeObject::DispMakeQRCode(DispArgs&, VARIANT* r) { return ResultI4(r, MakeQRCode()); }

HRESULT CVLNQRCodeObject::DispCopyQR(DispArgs&, VARIANT* r) { return ResultI4(r, CopyQR()); }

// The page shows the file through its vlnfile address (the Temp folder is registered with
// the browser the first time, while there is a display).
HRESULT CVLNQRCodeObject::DispGetBitmapFilePath(DispArgs&, VARIANT* r) {
    if (path_.empty()) return core::SetResultStr(r, u"");
    // The flag stays false without a display or after a failed registration, so a later call tries
    // again.
    if (!folderRegistered_ && ui::HasDisplay())
        folderRegistered_ = web::RegisterLocalFolder(kQRFolderTag, folder_);
    // The address is answered whether or not a code has been written yet.
    return core::SetResultStr(r, text::Utf8ToUtf16(web::LocalFileUrl(kQRFolderTag, "QRCode.bmp")));
}

}  // namespace vlnqrcode

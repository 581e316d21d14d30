/*
 * Encodes a text as a QR matrix and paints it in the top-right corner of a map as horizontal pen
 * lines on a white, framed square. Sizes follow the scale between the map's own pixels and the
 * device, so the code keeps its proportion to the map on paper and in the preview.
 */
#include "Programs/Applications/VLNPrint/PrintQR.h"

#include "Programs/Applications/VLNPrint/PrintTypes.h"
#include "Programs/Applications/VLNPrint/qrencode/QREncode.h"
#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnprint {

std::string QRText(const std::string& base, int32_t longitude, int32_t latitude, int32_t realScale) {
    return qrencode::QRLinkText(base, longitude, latitude, realScale, kProductId);
}

void DrawQRCode(gdi::DeviceContext& dc, const gdi::Rect& area, const MapRange& range,
                int32_t realScale, const std::string& text) {
    int side = 0;
    std::string matrix;
    if (!qrencode::EncodeQRMatrix(text, 'L', "000", &side, &matrix) || side <= 0) return;
    const int64_t n = int64_t{1} << core::RealScaleToScaleIndex(realScale);
    const int32_t pw = MulDiv(int64_t{range.east} - range.west, 320, 900 * n);
    const int32_t ph = MulDiv(int64_t{range.north} - range.south, 240, 600 * n);
    if (pw <= 0 || ph <= 0) return;  // no map pixel: no code
    // Device pixels per 320 map pixels. A map 320 pixels wide drawn 640 wide gives 640, or two
    // device pixels for one map pixel.
    const int64_t s = MulDiv(int64_t{area.right} - area.left, 320, pw);
    auto u = [&](int64_t x) { return MulDiv(s * x / 320, 50, 13); };
    // The module count cancels out apart from rounding, so longer texts get smaller modules, not a
    // larger code: with s = 640, 25 modules give 50 * 50 / 25 = 100 and 33 give 66 * 50 / 33 =
    // 100.
    const int32_t codeSide = MulDiv(s * side / 320, 50, side);
    if (codeSide <= 0) return;
    const int32_t g = u(4);
    const int32_t left = area.right - u(24);
    const int32_t top = area.top + u(7);
    const gdi::Rect square{left, top, left + codeSide + g, top + codeSide + g};
    dc.FillRect(square, 0xFFFFFF);
    const gdi::Point vp = dc.ViewportOrigin();
    const int32_t x0 = left + g / 2, y0 = top + g / 2;
    const gdi::Pen saved = dc.CurrentPen();
    for (int32_t i = 0; i < codeSide; ++i) {
        const int32_t y = y0 + i;
        if (int64_t{y} + vp.y < 0 || int64_t{y} + vp.y > 0x7FFFF) continue;
        // Each device row samples one module row: with 100 pixels for 25 modules, row 7 reads
        // module row 1.
        const size_t row = static_cast<size_t>(int64_t{i} * side / codeSide) * static_cast<size_t>(side);
        int32_t j = 0;
        while (j < codeSide) {
            const char c = matrix[row + static_cast<size_t>(int64_t{j} * side / codeSide)];
            // Neighbouring pixels of one colour are joined into a single line, which saves a pen
            // change and a line per pixel.
            int32_t k = j + 1;
            while (k < codeSide && matrix[row + static_cast<size_t>(int64_t{k} * side / codeSide)] == c) ++k;
            int32_t a = x0 + j, b = x0 + k;
            // Clips the run so that it stays within 0 to 0x7FFFF once the viewport origin is
            // added; a run wholly outside ends with a >= b and is skipped.
            if (int64_t{a} + vp.x < 0) a = -vp.x;
            if (int64_t{b} + vp.x > 0x7FFFF) b = 0x7FFFF - vp.x;
            if (a < b) {
                dc.SelectPen({gdi::Pen::Style::Solid, 1, c == '1' ? 0x000000u : 0xFFFFFFu});
                dc.MoveTo(a, y);
                dc.LineTo(b, y);
            }
            j = k;
        }
    }
    dc.SelectPen(saved);
    dc.FrameRect(square, 0x000000);
}

}  // namespace vlnprint

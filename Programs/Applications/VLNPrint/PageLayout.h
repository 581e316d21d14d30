// Page geometry (paper, printable area, bands, glue-label boxes) from the device metrics and
// the margins, the page composition shared by printing and the preview, and the margin texts
// of the page setup.
#pragma once

#include <string>

#include "Programs/Applications/VLNPrint/PrintBase.h"

namespace vlnprint {

struct PageGeometry {
    gdi::Rect paper;
    gdi::Rect printable;
    Bands bands;
    LabelBoxes labels;
};

// A margin of 1/100 mm in device pixels, horizontally (res HORZRES, size HORZSIZE) or vertically.
int32_t MarginPixels(int32_t hundredthsMm, int32_t res, int32_t sizeMm);

// The geometry of a page; false when the printable area or the body has no positive size.
bool ComputeGeometry(const printing::DeviceMetrics& m, const PrintSettings& s, PageGeometry* out);

// Draws one page of the job onto dc through the transform of the paper onto target;
// physicalOffset is the device context's own (the printer's printable corner, 0 on a screen).
// False when the page has no room for its body.
bool ComposePage(gdi::DeviceContext& dc, CPrintDev& device, CPrintBase& job,
                 const PrintSettings& settings, const gdi::Rect& target, int32_t page,
                 gdi::Point physicalOffset);

// "10.5", "10.25", "10" for 1050, 1025, 1000.
std::string MarginText(int32_t hundredthsMm);
// The page setup's text back to 1/100 mm (saturated); false for a text that is no number.
bool ParseMarginText(std::string_view text, int32_t* hundredthsMm);

}  // namespace vlnprint

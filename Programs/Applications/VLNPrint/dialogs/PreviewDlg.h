// The print preview: CPreviewDlg (every job but the route guide, which can print from it) and
// CRoutePreviewDlg (the job titled "ルート": pages are picked for printing), both showing the
// page in the scrolling frame window CPreviewFrameWindow, drawn off screen by the page
// composition the printer uses.
#pragma once

#include <cstdint>

#include "Programs/Applications/VLNPrint/PrintRun.h"

namespace vlnprint {

// One axis of the frame window's layout.
struct PreviewAxis {
    int32_t start = 0;   // the page's offset in the scrolled extent
    int32_t extent = 0;  // the scrolled extent
    int32_t page = 0;    // the scroll bar's page (range 0 to 100)
    int32_t offset = 0;  // pixels scrolled for the position
};

// The page rectangle of paper w x h fitted into 480 x 480 and zoomed by 2^zoom.
gdi::Rect PreviewPageSize(int32_t paperWidth, int32_t paperHeight, int32_t zoom);
// An axis: page size, client size, the other scroll bar's thickness, the scroll position.
PreviewAxis PreviewLayout(int32_t pageSize, int32_t clientSize, int32_t scrollBar, int32_t* position);

// Runs the preview dialog of the request's job: 1 when the user chose to print from it, 2
// closed, 208 the route dialog's OK (its page choice written back to the job).
int32_t RunPreviewDialog(const PageSetupRequest& request, CPrintDev& device,
                         const PrintSettings& settings, PreviewWindowState* placement);

}  // namespace vlnprint

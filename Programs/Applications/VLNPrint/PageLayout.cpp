/*
 * Covers the printer device, the page geometry in device pixels, the drawing order of a page and
 * the text form of margins. A job opens the device, starts the document, and runs ComposePage on a
 * page context; ComposePage computes the geometry and hands each region to the print job. Layout
 * needs the metrics alone, so it also works on a device without a printer.
 */
#include "Programs/Applications/VLNPrint/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Programs/Applications/VLNPrint/PrintTypes.h"
#include "platform/gdi/printer_dc.h"
#include "platform/text/codepage.h"

namespace vlnprint {

// Returns -2 if the printer isn't found or its metrics are unusable. Sizes and resolutions must be
// positive because the layout divides by them.
int32_t CPrintDev::Open(const printing::PrinterSelection& selection) {
    destination_ = printing::FindDestination(selection.destination);
    if (!destination_) return -2;
    selection_ = selection;
    if (!printing::MetricsFor(*destination_, selection_, &metrics_)) return -2;
    if (metrics_.horzSize <= 0 || metrics_.vertSize <= 0 || metrics_.logPixelsX <= 0 ||
        metrics_.logPixelsY <= 0)
        return -2;
    name_ = ::text::Utf8ToUtf16(destination_->name);
    return 0;
}

// Supplies metrics without a destination: pages can be laid out, but StartDoc will refuse.
void CPrintDev::OpenMetrics(const printing::DeviceMetrics& metrics, std::u16string name) {
    destination_.reset();
    metrics_ = metrics;
    name_ = std::move(name);
}

bool CPrintDev::StartDoc(std::u16string_view title) {
    if (!destination_) {
        error_ = "no printer";
        return false;
    }
    job_ = printing::PrintJob::Start(*destination_, selection_, ::text::Utf16ToUtf8(title), &error_);
    return job_ != nullptr;
}

gdi::DeviceContext* CPrintDev::StartPage() { return job_ ? job_->StartPage() : nullptr; }

bool CPrintDev::EndPage() { return job_ && job_->EndPage(); }

// The job is released whether or not finishing succeeded, so a second call returns false.
bool CPrintDev::EndDoc() {
    if (!job_) return false;
    const bool ok = job_->Finish(&error_);
    job_.reset();
    return ok;
}

void CPrintDev::AbortDoc() {
    if (job_) job_->Cancel();
    job_.reset();
}

// Converts hundredths of a millimetre to pixels. With 4800 pixels over 200 mm, a margin of 1000
// (10 mm) gives 1000 * 4800 / 20000 = 240.
int32_t MarginPixels(int32_t hundredthsMm, int32_t res, int32_t sizeMm) {
    return MulDiv(hundredthsMm, res, int64_t{sizeMm} * 100);
}

// Coordinates start at the paper's corner, not at the printable area. Returns false, leaving the
// output untouched, when the metrics are invalid or the margins leave no body.
bool ComputeGeometry(const printing::DeviceMetrics& m, const PrintSettings& s, PageGeometry* out) {
    if (m.horzSize <= 0 || m.vertSize <= 0 || m.logPixelsX <= 0 || m.logPixelsY <= 0) return false;
    PageGeometry g;
    // The paper is the medium's own size and each side keeps its own hardware margin.
    g.paper = {0, 0, m.physicalWidth, m.physicalHeight};
    const int32_t offRight = m.physicalWidth - m.physicalOffsetX - m.horzRes;
    const int32_t offBottom = m.physicalHeight - m.physicalOffsetY - m.vertRes;
    auto h = [&](int32_t v) { return MarginPixels(std::max(v, 0), m.horzRes, m.horzSize); };
    auto v = [&](int32_t x) { return MarginPixels(std::max(x, 0), m.vertRes, m.vertSize); };
    // The larger of the chosen margin and the hardware margin wins, so content stays where the
    // printer can print. Margins are stored left, top, right, bottom.
    g.printable.left = std::max(h(s.margins[0]), m.physicalOffsetX);
    g.printable.top = std::max(v(s.margins[1]), m.physicalOffsetY);
    g.printable.right = m.physicalWidth - std::max(h(s.margins[2]), offRight);
    g.printable.bottom = m.physicalHeight - std::max(v(s.margins[3]), offBottom);
    // The bands are 10 pixels high at 96 dpi, or 125 at 1200 dpi, and are taken out of the
    // printable area.
    const int32_t headerH = MulDiv(10, m.logPixelsX, 96);
    const int32_t footerH = MulDiv(10, m.logPixelsY, 96);
    const gdi::Rect& p = g.printable;
    g.bands.header = {p.left, p.top, p.right, p.top + headerH};
    g.bands.footer = {p.left, p.bottom - footerH, p.right, p.bottom};
    g.bands.body = {p.left, p.top + headerH, p.right, p.bottom - footerH};
    if (p.Empty() || g.bands.body.Empty()) return false;
    const int32_t w25 = h(250), w16 = h(1600), w5 = h(500), w75 = h(750);
    const int32_t h25 = v(250), h16 = v(1600), h5 = v(500), h75 = v(750);
    (void)w25, (void)h25;
    const gdi::Rect& b = g.bands.body;
    const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // Labels sit in the margin, starting 7.5 mm outside the content and 5 mm deep. A 10 mm margin
    // puts the top one 2.5 to 7.5 mm from the paper edge; a larger hardware margin pushes it
    // inwards.
    const int32_t topY = std::max(m.physicalOffsetY, p.top - h75);
    g.labels.top = {cx - w16 / 2, topY, cx - w16 / 2 + w16, topY + h5};
    const int32_t bottomY = std::min(p.bottom + h75, m.physicalHeight - offBottom);
    g.labels.bottom = {cx - w16 / 2, bottomY - h5, cx - w16 / 2 + w16, bottomY};
    const int32_t leftX = std::max(m.physicalOffsetX, b.left - w75);
    g.labels.left = {leftX, cy - h16 / 2, leftX + w5, cy - h16 / 2 + h16};
    const int32_t rightX = std::min(b.right + w75, m.physicalWidth - offRight);
    g.labels.right = {rightX - w5, cy - h16 / 2, rightX, cy - h16 / 2 + h16};
    *out = g;
    return true;
}

// The order matters: labels come first so the map covers any overlap, the text bands follow the
// body because they read the position it set, and EndPage comes last because it resets that
// position.
bool ComposePage(gdi::DeviceContext& dc, CPrintDev& device, CPrintBase& job,
                 const PrintSettings& settings, const gdi::Rect& target, int32_t page,
                 gdi::Point physicalOffset) {
    PageGeometry g;
    if (!ComputeGeometry(device.Metrics(), settings, &g)) return false;
    const PageTransform t = PageTransform::Make(g.paper.right, g.paper.bottom, target);
    auto* printer = dynamic_cast<gdi::PrinterPageDC*>(&dc);
    gdi::Point previous;
    // A printer context has its origin at the printable corner, so the offset is subtracted to
    // match paper coordinates.
    if (printer) previous = printer->SetViewportOrigin({-physicalOffset.x, -physicalOffset.y});
    job.DrawPageExtras(dc, device, t, g.labels, page);
    job.DrawBody(dc, device, t, g.bands.body, page);
    const uint32_t flags = job.GetBandFlags();
    if (flags & 1) job.DrawHeader(dc, device, t, g.bands.header, page);
    if (flags & 2) job.DrawFooter(dc, device, t, g.bands.footer, page);
    job.EndPage();
    if (printer) printer->SetViewportOrigin(previous);
    return true;
}

// Uses as few decimals as the value needs: 1000 gives "10", 1050 gives "10.5" and 1025 gives
// "10.25".
std::string MarginText(int32_t m) {
    char buf[32];
    if (m % 100 == 0)
        std::snprintf(buf, sizeof buf, "%d", m / 100);
    else if (std::abs(m) % 10 != 0)
        std::snprintf(buf, sizeof buf, "%.2f", m / 100.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f", m / 100.0);
    return buf;
}

// Reads millimetres into hundredths, so "10.5" gives 1050. Trailing spaces are accepted; other
// trailing text, negative numbers and non-finite values fail without changing the output.
bool ParseMarginText(std::string_view text, int32_t* out) {
    std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end == s.c_str()) return false;
    while (*end == ' ') ++end;
    if (*end != '\0' || !std::isfinite(v) || v < 0) return false;
    *out = Saturate(static_cast<int64_t>(std::llround(std::min(v * 100.0, 2.0e9))));
    return true;
}

}  // namespace vlnprint

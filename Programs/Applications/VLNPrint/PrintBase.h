// The print job interface that the print run, the page setup and the preview drive; the map
// print and the script-driven print implement it. And the printer device a job lays out and
// draws for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNPrint/PrintTypes.h"
#include "platform/com/ptr.h"
#include "platform/gdi/dc.h"
#include "platform/print/print.h"

namespace vlnprint {

// The printer device: a destination with its selection and the metrics of its page. A job
// prints through it (StartDoc, StartPage ...); layout reads its metrics.
class CPrintDev {
public:
    // 0, or -2 when the selection names no destination or medium, or the device's sizes or
    // densities are zero (they are divisors of the layout).
    int32_t Open(const printing::PrinterSelection& selection);
    // For tests and the preview: a device of given metrics, no destination behind it.
    void OpenMetrics(const printing::DeviceMetrics& metrics, std::u16string name);

    const printing::DeviceMetrics& Metrics() const { return metrics_; }
    const std::u16string& Name() const { return name_; }
    int32_t LogPixelsX() const { return metrics_.logPixelsX; }
    int32_t LogPixelsY() const { return metrics_.logPixelsY; }
    // The paper in device pixels.
    int32_t PaperWidth() const { return metrics_.physicalWidth; }
    int32_t PaperHeight() const { return metrics_.physicalHeight; }

    // The document: false (and Error()) when it cannot start or a step fails.
    bool StartDoc(std::u16string_view title);
    gdi::DeviceContext* StartPage();
    bool EndPage();
    bool EndDoc();
    void AbortDoc();
    const std::string& Error() const { return error_; }

private:
    std::optional<printing::Destination> destination_;
    printing::PrinterSelection selection_;
    printing::DeviceMetrics metrics_;
    std::u16string name_;
    std::unique_ptr<printing::PrintJob> job_;
    std::string error_;
};

class CPrintBase {
public:
    virtual ~CPrintBase() = default;
    virtual void Attach(IDispatch* frame) = 0;
    virtual void Detach() = 0;
    virtual int32_t Init(std::u16string_view functionId, std::u16string_view title, IDispatch* body) = 0;
    virtual void Term(bool ok, const OptionList& options) = 0;
    virtual void SetSettings(const PrintSettings& settings) = 0;
    virtual int32_t Calc(CPrintDev& device, const Bands& bands, const OptionList& options) = 0;
    virtual void DrawBody(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                          const gdi::Rect& band, int32_t page) = 0;
    virtual void DrawHeader(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                            const gdi::Rect& band, int32_t page) = 0;
    virtual void DrawFooter(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                            const gdi::Rect& band, int32_t page) = 0;
    virtual uint32_t GetBandFlags() = 0;
    virtual std::u16string GetTitle() = 0;
    virtual int32_t GetPageCount() = 0;
    virtual bool CanEditHeaderFooter() = 0;
    virtual OptionList GetUIList() = 0;
    virtual void SetPreviewMode(bool preview) = 0;
    virtual void SetPageSelected(int32_t page, bool selected) = 0;
    virtual bool IsPageSelected(int32_t page) = 0;
    virtual int32_t GetSelectedPageCount() = 0;
    virtual bool GetAreaReset() = 0;
    virtual void DrawPageExtras(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                                const LabelBoxes& labels, int32_t page) = 0;
    virtual void EndPage() = 0;
};

}  // namespace vlnprint

// The map print job: the map around the current position at the current scale on one sheet
// (normal), twice the extent on one sheet (reduced) or on a 3 x 3 grid of sheets, with the
// header and footer texts' specifiers, glue-margin numbers, the monochrome palette and the QR
// code, drawn through the map module's print view.
#pragma once

#include <ctime>
#include <functional>

#include "Programs/Applications/VLNPrint/PrintBase.h"
#include "Programs/Applications/VLNPrint/PrintQR.h"

namespace vlnprint {

inline constexpr char16_t kMapPrintTitle[] = u"地図印刷";

enum MapOption {
    kOptPrintArea, kOptPrintArea1, kOptPrintArea2, kOptNormal, kOptSqueeze, kOptDeca,
    kOptDecaLabel, kOptDecaLabelComment, kOptMonochrome, kOptQR, kOptQRText, kMapOptionCount
};

// The eleven options with their initial values.
OptionList MapPrintOptions();

// The glue-margin numbers of sheet a of a 3 x 3 grid: top, bottom, left, right (0: no box).
std::array<int32_t, 4> GlueNumbers(int32_t page);

// What the specifiers read besides the view.
struct SpecifierSource {
    int32_t longitude = 0, latitude = 0, realScale = 0;
    std::function<std::u16string()> landName;  // the place name ("" when there is none)
    std::u16string activeSpot;                 // Global.ActiveSpot as a text
    bool activeSpotSet = false;                // ActiveSpot has a value
    std::time_t now = 0;
};
// Expands %c %s %l %d %t %a %q %r %u in a Shift_JIS text; every replacement result is cut to
// 129 bytes and what a replacement put in is never expanded again.
std::string ExpandSpecifiers(const std::string& text, const SpecifierSource& src);

class CMapPrint : public CPrintBase {
public:
    CMapPrint();
    ~CMapPrint() override;

    void Attach(IDispatch* frame) override { frame_ = frame; }
    void Detach() override;
    int32_t Init(std::u16string_view, std::u16string_view, IDispatch*) override;
    void Term(bool ok, const OptionList& options) override;
    void SetSettings(const PrintSettings& settings) override;
    int32_t Calc(CPrintDev& device, const Bands& bands, const OptionList& options) override;
    void DrawBody(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                  const gdi::Rect& band, int32_t page) override;
    void DrawHeader(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                    const gdi::Rect& band, int32_t page) override;
    void DrawFooter(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                    const gdi::Rect& band, int32_t page) override;
    uint32_t GetBandFlags() override { return bandFlags_; }
    std::u16string GetTitle() override { return kMapPrintTitle; }
    int32_t GetPageCount() override { return pageCount_; }
    bool CanEditHeaderFooter() override { return true; }
    OptionList GetUIList() override { return options_; }
    void SetPreviewMode(bool) override {}
    void SetPageSelected(int32_t, bool) override {}
    bool IsPageSelected(int32_t) override { return true; }
    int32_t GetSelectedPageCount() override { return pageCount_; }
    bool GetAreaReset() override { return areaReset_; }
    void DrawPageExtras(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                        const LabelBoxes& labels, int32_t page) override;
    void EndPage() override;

    // The range and map area of a sheet in normal and reduced mode.
    void SheetRange(CPrintDev& device, const gdi::Rect& body, MapRange* range, gdi::Rect* area);
    // The range and centre of sheet page of the multi-sheet grid.
    void GridSheet(CPrintDev& device, const gdi::Rect& body, int32_t page, MapRange* range,
                   int32_t* centreLon, int32_t* centreLat);
    // The clock of the date and time specifiers (tests).
    void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
    const com::DispPtr& View() const { return view_; }

private:
    void Texts(gdi::DeviceContext& dc, const PageTransform& t, const gdi::Rect& band, int32_t page,
               int first);
    SpecifierSource Source();

    MapRange window_;
    com::DispPtr view_;
    com::DispPtr frame_;
    PrintSettings settings_;
    int32_t longitude_ = 0, latitude_ = 0, realScale_ = 0;
    OptionList options_;
    uint32_t bandFlags_ = 0;
    bool areaReset_ = false;
    int32_t pageCount_ = 1;
    std::function<std::time_t()> clock_;
};

}  // namespace vlnprint

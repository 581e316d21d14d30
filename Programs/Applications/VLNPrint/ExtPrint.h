// The script-driven print job: a page's print-view script lays its pages out (Calc) and draws
// their bands (DrawHeader, DrawBody, DrawFooter) through the drawing object CDrawInfo, in
// millimetres from the paper's corner. CCalcInfo is the argument of Calc, CRectItem the
// rectangles both hand out.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "Programs/Applications/VLNPrint/PrintBase.h"
#include "Programs/Applications/VLNPrint/PrintQR.h"
#include "core/Dispatch.h"
#include "platform/gdi/picture.h"

namespace vlnprint {

inline constexpr size_t kMaxPoints = 1000;
inline constexpr int32_t kMaxPageCount = 9999;
inline constexpr size_t kMaxOptions = 1000;

// The four values are edge positions, not a size: a band from 10 to 200 across is 190 mm wide. The
// zero defaults give an empty rectangle at the paper's corner.
struct RectMm {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// A script object wrapping one rectangle by value. What a script writes changes this item only, so
// code that wants the edited rectangle has to read rect back. Instances are made through
// com::Object, since the constructor is protected.
class CRectItem : public core::CDispatchImpl<CRectItem, core::DispatchRules{core::NameRule::kWithCase, DISP_E_MEMBERNOTFOUND, false}> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static std::span<const core::DispRow<CRectItem>> DispRows();
    static com::DispPtr Make(const RectMm& r);
    RectMm rect;

private:
    HRESULT Fail(core::DispArgs&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }
    template <double RectMm::*F>
    HRESULT Get(core::DispArgs&, VARIANT* r) {
        // F is a pointer to member fixed at compile time, so this one body serves all four edges
        // without a switch on the DISPID.
        return core::SetResult(r, com::Variant(rect.*F));
    }
    template <double RectMm::*F>
    HRESULT Put(core::DispArgs& a, VARIANT*) {
        // The argument passes through Long before it is stored, so fractions survive only in edges
        // set from C++, while Get hands out the stored double.
        rect.*F = static_cast<double>(a.Long(0));
        return S_OK;
    }

protected:
    CRectItem() = default;
    virtual ~CRectItem() = default;
    template <class, class>
    friend class com::Object;
};

// CDrawInfo needs only a pointer to the job, and CExtPrint holds a CDrawInfo in turn, so one of
// the two has to be declared ahead.
class CExtPrint;

// The drawing object of the band calls.
class CDrawInfo : public core::IDispatchNoTIImpl<CDrawInfo> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CDrawInfo>* GetDispatchEntries();

    // The pointer is not counted. A script can hold this object longer than the job lives, so the
    // job must not be reached through it after that.
    void SetJob(CExtPrint* job) { job_ = job; }
    // The band call's state, until Clear.
    void Begin(gdi::DeviceContext* dc, CPrintDev* device, const PageTransform& t, const RectMm& band, int32_t page);
    // The device context and device given to Begin are borrowed for one band call. Dropping them
    // here matters because the script may have kept its reference to this object.
    void Clear();
    void SetLayout(int32_t pageCount, const RectMm& header, const RectMm& body, const RectMm& footer);

    // Millimetres to device pixels (before the page transform) and back.
    int32_t XPixels(double mm) const;
    // Separate from XPixels because a printer's two resolutions can differ: 25.4 mm is 600 pixels
    // at 600 dpi but 1200 at 1200 dpi.
    int32_t YPixels(double mm) const;
    gdi::Rect ToDevice(double l, double t, double r, double b) const;

    // The methods from here on take the raw DISPPARAMS, where COM stores positional arguments in
    // reverse: rgvarg[0] is the last one the script wrote.
    HRESULT FillRect(DISPPARAMS* p, VARIANT* r);
    HRESULT FrameRect(DISPPARAMS* p, VARIANT* r);
    HRESULT Polyline(DISPPARAMS* p, VARIANT* r);
    HRESULT Polygon(DISPPARAMS* p, VARIANT* r);
    HRESULT CalcText(DISPPARAMS* p, VARIANT* r);
    HRESULT DrawText(DISPPARAMS* p, VARIANT* r);
    HRESULT DrawImage(DISPPARAMS* p, VARIANT* r);
    HRESULT ClipRect(DISPPARAMS* p, VARIANT* r);
    HRESULT DrawMap(DISPPARAMS* p, VARIANT* r);
    HRESULT DrawQRMap(DISPPARAMS* p, VARIANT* r);
    HRESULT DrawPicture(DISPPARAMS* p, VARIANT* r);
    HRESULT DrawDetailedMap(DISPPARAMS* p, VARIANT* r);
    HRESULT SetPrintPalette(DISPPARAMS* p, VARIANT* r);
    HRESULT ClearPrintPalette(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPageNo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPageCount(DISPPARAMS* p, VARIANT* r);
    HRESULT GetRect(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPrintLogoFilePath(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPrintMonoLogoFilePath(DISPPARAMS* p, VARIANT* r);

protected:
    CDrawInfo() = default;
    virtual ~CDrawInfo() = default;
    template <class, class>
    friend class com::Object;

private:
    // Tells the shared MapCall which of the map methods was called. MapCall gets no result
    // pointer, so any return value is left to its caller.
    enum class MapKind { kPlain, kQR, kDetailed };
    HRESULT MapCall(DISPPARAMS* p, MapKind kind);
    HRESULT Picture(DISPPARAMS* p, bool resource);
    void Strips(const gdi::Rect& r, int32_t width, gdi::ColorRef colour);

    CExtPrint* job_ = nullptr;
    gdi::DeviceContext* dc_ = nullptr;
    CPrintDev* device_ = nullptr;
    PageTransform transform_;
    RectMm band_;
    // -1 is no valid page, so it marks the time before a band call has set one.
    int32_t page_ = -1;
    int32_t pageCount_ = 0;
    RectMm header_, body_, footer_;
};

// Measures a text as one line with a face and a character height in device pixels, as the
// printer lays it out.
gdi::Rect MeasureText(std::u16string_view text, const std::u16string& face, int32_t height);

class CExtPrint : public CPrintBase {
public:
    CExtPrint();
    ~CExtPrint() override;

    void Attach(IDispatch* frame) override;
    void Detach() override;
    int32_t Init(std::u16string_view functionId, std::u16string_view title, IDispatch* body) override;
    void Term(bool ok, const OptionList& options) override;
    // Stored as a copy, so later changes to the caller's settings need another call.
    void SetSettings(const PrintSettings& settings) override { settings_ = settings; }
    int32_t Calc(CPrintDev& device, const Bands& bands, const OptionList& options) override;
    void DrawBody(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                  const gdi::Rect& band, int32_t page) override;
    void DrawHeader(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                    const gdi::Rect& band, int32_t page) override;
    void DrawFooter(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                    const gdi::Rect& band, int32_t page) override;
    uint32_t GetBandFlags() override;
    std::u16string GetTitle() override;
    int32_t GetPageCount() override { return pageCount_; }
    // Both states must be zero: a header state of 1 with a footer state of 0 already rules out
    // editing.
    bool CanEditHeaderFooter() override { return headerState_ == 0 && footerState_ == 0; }
    OptionList GetUIList() override { return options_; }
    void SetPreviewMode(bool preview) override { preview_ = preview; }
    void SetPageSelected(int32_t page, bool selected) override;
    bool IsPageSelected(int32_t page) override;
    int32_t GetSelectedPageCount() override;
    bool GetAreaReset() override { return areaReset_; }
    // This job draws through its three bands alone, so the hooks for extras and page end do
    // nothing.
    void DrawPageExtras(gdi::DeviceContext&, CPrintDev&, const PageTransform&, const LabelBoxes&,
                        int32_t) override {}
    void EndPage() override {}

    // The drawing state CDrawInfo works with.
    IDispatch* Frame() const { return frame_.Get(); }
    // The title is kept as a byte string while GetTitle returns UTF-16, so the two differ in
    // length once it holds Japanese text.
    const std::string& TitleSjis() const { return title_; }
    bool Preview() const { return preview_; }
    // Returned by reference, unlike GetUIList, so a drawing call can change the job's own list.
    OptionList& Options() { return options_; }
    bool PrintsScreenRange() const;  // "検索" and "ブックマーク" with PrintArea2 on
    bool Monochrome(bool detailed) const;
    // The map area and palette live in the job and are handed out by reference, so what one
    // drawing call sets is still there for later bands and pages.
    gdi::Rect& MapArea() { return mapArea_; }
    int32_t& PaletteFlag() { return paletteFlag_; }
    std::u16string& PaletteName() { return paletteName_; }
    void SetAreaReset() { areaReset_ = true; }

    // One rendered map with the values it was drawn for. The integers have no defaults, so fill
    // them all before comparing entries. The unique_ptr makes entries move-only, and growing the
    // vector invalidates references to them.
    struct MapPicture {
        RectMm mm;
        int32_t lon, lat, scale, mode, mono;
        std::unique_ptr<gdi::DeviceContext> dc;  // an ImageDC
    };
    std::vector<MapPicture>& MapCache() { return mapCache_; }
    // Outlives the single band call, so a later one can tell whether the preview's transform has
    // changed.
    PageTransform& LastPreviewTransform() { return lastPreview_; }
    // ok starts false, so an entry can also stand for a name whose image did not load; use image
    // and mask only when it is true.
    struct CachedImage {
        std::string name;
        gdi::Image24 image, mask;
        bool ok = false;
    };
    std::vector<CachedImage>& ImageCache() { return imageCache_; }

private:
    // Shared by the three Draw overrides. It takes the band in millimetres, the script's unit,
    // whereas the overrides receive a device rectangle.
    void Band(const char16_t* name, gdi::DeviceContext& dc, CPrintDev& device,
              const PageTransform& t, const RectMm& band, int32_t page);

    int32_t headerState_ = 0;
    int32_t footerState_ = 0;
    OptionList options_;
    com::DispPtr script_;
    std::string title_;
    PrintSettings settings_;
    int32_t pageCount_ = 0;
    bool preview_ = true;
    gdi::Rect mapArea_;
    int32_t paletteFlag_ = 1;
    std::u16string paletteName_;
    std::vector<uint8_t> selection_;
    // Separates a job where no selection was made from one where every page was deselected.
    bool selectionMade_ = false;
    // 0 is a real count, so -1 marks that none is held.
    int32_t selectedCount_ = -1;
    bool areaReset_ = false;
    com::Ptr<CDrawInfo> drawInfo_;
    com::DispPtr frame_;
    std::vector<MapPicture> mapCache_;
    PageTransform lastPreview_;
    std::vector<CachedImage> imageCache_;
    // CDrawInfo has its own copies of these, so a new layout must also go through its SetLayout.
    RectMm header_, body_, footer_;
};

// The argument of the script's Calc.
class CCalcInfo : public core::CDispatchBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    // Dispatch is written by hand here, without a table: the ids given out by this method must
    // match those Invoke and GetMemberKind accept.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* r, EXCEPINFO*,
                   UINT*) override;
    HRESULT GetMemberKind(DISPID id, MemberKind* kind) override;

    RectMm header, body, footer;
    int32_t orientation = 1;
    gdi::Rect bodyDpi;
    OptionList options;
    // Plain pointers without ownership; both must stay valid as long as the script can use this
    // object.
    IDispatch* frame = nullptr;
    CPrintDev* device = nullptr;

protected:
    CCalcInfo() = default;
    virtual ~CCalcInfo() = default;
    template <class, class>
    friend class com::Object;
};

}  // namespace vlnprint

/*
 * Lets a page script lay out and draw printed pages in millimetres. CExtPrint runs the job: Attach
 * and Init come first, Calc hands the script a CCalcInfo and takes back the page count, the band
 * methods then let it draw one band of one page through CDrawInfo, and Term returns the options
 * and empties the caches. CDrawInfo turns millimetres into pixels with the device's dpi and the
 * page transform, and draws only between Begin and Clear. The picture and map caches, the palette
 * and the last map area live in the job, so they outlast a single band.
 */
#include "Programs/Applications/VLNPrint/ExtPrint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Programs/Applications/MapLayerIcon/IconImage.h"
#include "Programs/Applications/VLNPrint/PrintFrame.h"
#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "platform/gdi/font.h"
#include "platform/text/codepage.h"
#include "platform/gdi/image_dc.h"
#include "platform/gdi/printer_dc.h"

namespace vlnprint {

namespace {

// The job's title is compared with these texts in PrintsScreenRange and Monochrome, so the wording
// decides which options apply; it is not only shown to the user.
constexpr char16_t kSearchTitle[] = u"検索";
constexpr char16_t kBookmarkTitle[] = u"ブックマーク";
constexpr char16_t kRouteTitle[] = u"ルート";
constexpr char16_t kNoMapMessage[] =
    u"画面上に地図が表示されていないため、「用紙に入るだけ地図を印刷する」に設定を変更して印刷します。";

int32_t ArgI4(const core::DispArgs& a, UINT i) { return a.Long(i); }

// Reads a property of a script object.
bool Prop(IDispatch* o, const char16_t* name, com::Variant* out) {
    if (!o) return false;
    return SUCCEEDED(com::DispPtr(o).GetPropertyByName(name, out));
}

// A null object, a failed read and a stored 0 all give 0. Calc, for example, takes a missing
// PageCount as a job of no pages.
int32_t PropI4(IDispatch* o, const char16_t* name) {
    com::Variant v;
    return Prop(o, name, &v) ? com::ToI4(v) : 0;
}

std::u16string PropStr(IDispatch* o, const char16_t* name) {
    com::Variant v;
    return Prop(o, name, &v) ? com::ToStr(v) : std::u16string();
}

// "%XX" and "+" decoded, at most 2047 bytes.
std::string DecodeName(std::u16string_view text) {
    // The text is turned into Shift-JIS bytes before decoding, so each %XX adds one raw byte and a
    // two-byte character can be made of two escapes.
    const std::string in = ToSjis(text, 8192);
    std::string out;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < in.size() && out.size() < 2047; ++i) {
        // Both digits must exist and be hexadecimal; otherwise the percent sign is copied as it
        // stands. "a%20b+c" becomes "a b c", while "100%" stays "100%".
        if (in[i] == '%' && i + 2 < in.size() + 0 && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2])));
            i += 2;
        } else if (in[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CRectItem
// ---------------------------------------------------------------------------------------------
std::span<const core::DispRow<CRectItem>> CRectItem::DispRows() {
    using R = CRectItem;
    constexpr auto P = MemberKind::Property;
    static const core::DispRow<R> rows[] = {
        {0, u"$", P, 0, &R::Fail, &R::Fail},
        {1, u"Top", P, 0, &R::Get<&RectMm::top>, &R::Put<&RectMm::top>},
        {2, u"Left", P, 0, &R::Get<&RectMm::left>, &R::Put<&RectMm::left>},
        {3, u"Bottom", P, 0, &R::Get<&RectMm::bottom>, &R::Put<&RectMm::bottom>},
        {4, u"Right", P, 0, &R::Get<&RectMm::right>, &R::Put<&RectMm::right>},
    };
    return rows;
}

// The rectangle is copied into the object, so a script can keep it or write to it without changing
// the band it came from. If the object can't be made, the result is an empty pointer.
com::DispPtr CRectItem::Make(const RectMm& r) {
    com::Ptr<CRectItem> p = com::Make<CRectItem>();
    if (!p) return {};
    p->rect = r;
    return com::DispPtr(p->Dispatch());
}

// ---------------------------------------------------------------------------------------------
// Text measuring
// ---------------------------------------------------------------------------------------------
gdi::Rect MeasureText(std::u16string_view text, const std::u16string& face, int32_t height) {
    gdi::Rect r{};
    gdi::LogFont lf;
    // The sign is forced negative, which in GDI's convention asks for a character height and not a
    // cell height, so callers may pass either sign.
    lf.height = -std::abs(height);
    lf.face = face.empty() ? u"ＭＳ ゴシック" : face;
    std::shared_ptr<gdi::Font> font = gdi::CreateFont(lf);
    if (!font) return r;
    // Measuring needs a context but no pixels, so a surface of one pixel is enough: DrawText with
    // the calculate flag only fills in the rectangle.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    {
        // The inner block ends this DC before the cairo context it works on is destroyed.
        gdi::PrinterPageDC dc(cr, 1, 1);
        dc.SelectFont(font);
        dc.DrawText(text, &r, gdi::kDtCalcRect | gdi::kDtSingleLine);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return r;
}

// ---------------------------------------------------------------------------------------------
// CDrawInfo
// ---------------------------------------------------------------------------------------------
const core::DispatchEntry<CDrawInfo>* CDrawInfo::GetDispatchEntries() {
    using D = CDrawInfo;
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    // The rows carry no ids; these follow from the position, as the trailing comments show. A row
    // inserted in the middle would renumber those after it.
    static const core::DispatchEntry<D> rows[] = {
        {&D::FillRect, nullptr, M, u"FillRect", 7},                  // 1000
        {&D::FrameRect, nullptr, M, u"FrameRect", 6},                // 1001
        {&D::Polyline, nullptr, M, u"Polyline", 3},                  // 1002
        {&D::Polygon, nullptr, M, u"Polygon", 2},                    // 1003
        {&D::CalcText, nullptr, M, u"CalcText", 7},                  // 1004
        {&D::DrawText, nullptr, M, u"DrawText", 7},                  // 1005
        {&D::DrawImage, nullptr, M, u"DrawImage", 5},                // 1006
        {&D::ClipRect, nullptr, M, u"ClipRect", 4},                  // 1007
        {&D::DrawMap, nullptr, M, u"DrawMap", 7},                    // 1008
        {&D::DrawQRMap, nullptr, M, u"DrawQRMap", 7},                // 1009
        {&D::DrawPicture, nullptr, M, u"DrawPicture", 5},            // 1010
        {&D::DrawDetailedMap, nullptr, M, u"DrawDetailedMap", 7},    // 1011
        {&D::SetPrintPalette, nullptr, M, u"SetPrintPalette", 1},    // 1012
        {&D::ClearPrintPalette, nullptr, M, u"ClearPrintPalette"},   // 1013
        {&D::GetPageNo, nullptr, P, u"PageNo"},                      // 1014
        {&D::GetPageCount, nullptr, P, u"PageCount"},                // 1015
        {&D::GetRect, nullptr, P, u"Rect"},                          // 1016
        {&D::GetPrintLogoFilePath, nullptr, P, u"PrintLogoFilePath"},          // 1017
        {&D::GetPrintMonoLogoFilePath, nullptr, P, u"PrintMonoLogoFilePath"},  // 1018
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

// Points the object at one band of one page. The DC and device are borrowed, so each drawing Begin
// needs its Clear before they go away. CCalcInfo calls this with a null DC just to measure text.
void CDrawInfo::Begin(gdi::DeviceContext* dc, CPrintDev* device, const PageTransform& t,
                      const RectMm& band, int32_t page) {
    dc_ = dc;
    device_ = device;
    transform_ = t;
    band_ = band;
    page_ = page;
}

// A script may keep the object after its band call has returned; with the DC gone its drawing
// calls find nothing to draw on. The layout from SetLayout stays, so PageCount still answers.
void CDrawInfo::Clear() {
    dc_ = nullptr;
    device_ = nullptr;
    transform_ = {};
    band_ = {};
    page_ = -1;
}

void CDrawInfo::SetLayout(int32_t pageCount, const RectMm& header, const RectMm& body, const RectMm& footer) {
    pageCount_ = pageCount;
    header_ = header;
    body_ = body;
    footer_ = footer;
}

// Truncates toward zero: 10 mm at 600 dpi is 236.2 and gives 236, and -10 mm gives -236. The clamp
// bounds script values before they become integers, and without a device 96 dpi is assumed.
int32_t CDrawInfo::XPixels(double mm) const {
    const int32_t dpi = device_ ? device_->LogPixelsX() : 96;
    return Saturate(static_cast<int64_t>(std::trunc(std::clamp(mm, -1e6, 1e6) * dpi / 25.4)));
}

int32_t CDrawInfo::YPixels(double mm) const {
    const int32_t dpi = device_ ? device_->LogPixelsY() : 96;
    return Saturate(static_cast<int64_t>(std::trunc(std::clamp(mm, -1e6, 1e6) * dpi / 25.4)));
}

// Converts the edges and not a width and height, so two rectangles that meet at the same
// millimetre value also get the same pixel edge before the transform.
gdi::Rect CDrawInfo::ToDevice(double l, double t, double r, double b) const {
    return transform_.Map(gdi::Rect{XPixels(l), YPixels(t), XPixels(r), YPixels(b)});
}

// Draws a frame as four filled strips lying inside r. The min and max calls keep a width larger
// than the rectangle from spilling over: 20 pixels on a rectangle 10 wide simply fill it.
void CDrawInfo::Strips(const gdi::Rect& r, int32_t w, gdi::ColorRef c) {
    if (w <= 0 || r.Empty()) return;
    dc_->FillRect({r.left, r.top, r.right, std::min(r.bottom, r.top + w)}, c);
    dc_->FillRect({r.left, r.top, std::min(r.right, r.left + w), r.bottom}, c);
    dc_->FillRect({std::max(r.left, r.right - w), r.top, r.right, r.bottom}, c);
    dc_->FillRect({r.left, std::max(r.top, r.bottom - w), r.right, r.bottom}, c);
}

HRESULT CDrawInfo::FillRect(DISPPARAMS* p, VARIANT*) {
    if (!dc_) return S_OK;
    const core::DispArgs a(p);
    const gdi::Rect r = ToDevice(a.Double(0), a.Double(1), a.Double(2), a.Double(3));
    dc_->FillRect(r, static_cast<gdi::ColorRef>(ArgI4(a, 4)) & 0xFFFFFF);
    const double fw = a.Double(5);
    // At least one pixel, or a thin border would vanish: 0.1 mm at 96 dpi is 0.38 and truncates to
    // 0. The border is drawn after the fill because it lies on the fill's own edge.
    if (fw > 0) Strips(r, std::max(1, transform_.Length(XPixels(fw))), static_cast<gdi::ColorRef>(ArgI4(a, 6)) & 0xFFFFFF);
    return S_OK;
}

HRESULT CDrawInfo::FrameRect(DISPPARAMS* p, VARIANT*) {
    if (!dc_) return S_OK;
    const core::DispArgs a(p);
    gdi::Rect r = ToDevice(a.Double(0), a.Double(1), a.Double(2), a.Double(3));
    if (job_ && job_->PrintsScreenRange()) r = job_->MapArea();
    const double w = a.Double(4);
    if (w > 0) Strips(r, std::max(1, transform_.Length(XPixels(w))), static_cast<gdi::ColorRef>(ArgI4(a, 5)) & 0xFFFFFF);
    return S_OK;
}

namespace {
// A script array of points {x, y} in mm, at most kMaxPoints.
bool ReadPoints(IDispatch* array, const CDrawInfo& info, const PageTransform& t,
                std::vector<gdi::Point>* out) {
    // A script array is read through properties named "0", "1" and so on. An element that is not
    // an object fails the whole read, so the callers draw nothing instead of part of a shape;
    // elements beyond kMaxPoints are ignored.
    const int32_t n = PropI4(array, u"length");
    if (n <= 0) return false;
    const int32_t count = std::min<int32_t>(n, static_cast<int32_t>(kMaxPoints));
    for (int32_t i = 0; i < count; ++i) {
        const std::u16string name = ::text::Utf8ToUtf16(std::to_string(i));
        com::Variant e;
        if (!Prop(array, name.c_str(), &e) || e.vt != VT_DISPATCH || !e.pdispVal) return false;
        com::Variant x, y;
        Prop(e.pdispVal, u"x", &x);
        Prop(e.pdispVal, u"y", &y);
        out->push_back(t.Map(info.XPixels(com::ToR8(x)), info.YPixels(com::ToR8(y))));
    }
    return true;
}

struct Style {
    std::u16string face;
    double size = 0;
    gdi::ColorRef colour = 0;
};

// Whatever is missing keeps its default: an empty face, for which the text methods choose their
// own font, size 0 and black.
Style ReadStyle(IDispatch* o) {
    Style s;
    com::Variant v;
    // The way through Shift-JIS and back limits the face name to kMaxFaceBytes bytes, not
    // characters.
    if (Prop(o, u"Face", &v) && v.vt == VT_BSTR) s.face = FromSjis(ToSjis(com::ToStr(v), kMaxFaceBytes));
    com::Variant size;
    if (Prop(o, u"Size", &size)) s.size = com::ToR8(size);
    com::Variant c;
    // Only integer variants count as a colour; a string or a floating-point number leaves the text
    // black.
    if (Prop(o, u"Color", &c) && (c.vt == VT_I4 || c.vt == VT_I2 || c.vt == VT_UI4 || c.vt == VT_INT))
        s.colour = static_cast<gdi::ColorRef>(com::ToI4(c)) & 0xFFFFFF;
    return s;
}
}  // namespace

HRESULT CDrawInfo::Polyline(DISPPARAMS* p, VARIANT*) {
    if (!dc_) return S_OK;
    const core::DispArgs a(p);
    std::vector<gdi::Point> pts;
    if (!ReadPoints(a.Obj(0).Get(), *this, transform_, &pts) || pts.size() < 2) return S_OK;
    const gdi::Pen saved = dc_->SelectPen({gdi::Pen::Style::Solid, transform_.Length(XPixels(a.Double(1))),
                                           a.ULong(2) & 0xFFFFFF});
    dc_->Polyline(pts.data(), pts.size());
    dc_->SelectPen(saved);
    return S_OK;
}

HRESULT CDrawInfo::Polygon(DISPPARAMS* p, VARIANT*) {
    if (!dc_) return S_OK;
    const core::DispArgs a(p);
    std::vector<gdi::Point> pts;
    if (!ReadPoints(a.Obj(0).Get(), *this, transform_, &pts) || pts.size() < 3) return S_OK;
    const gdi::Brush saved = dc_->SelectBrush({gdi::Brush::Style::Solid, a.ULong(1) & 0xFFFFFF});
    dc_->Polygon(pts.data(), pts.size());
    dc_->SelectBrush(saved);
    return S_OK;
}

// Returns where the text would stand inside the given box, in millimetres. It needs no DC and
// leaves the page transform out, so the answer does not depend on the zoom of a preview.
HRESULT CDrawInfo::CalcText(DISPPARAMS* p, VARIANT* r) {
    const core::DispArgs a(p);
    const Style st = ReadStyle(a.Obj(6).Get());
    const double l = a.Double(1), t = a.Double(2), rr = a.Double(3), b = a.Double(4);
    const int32_t format = ArgI4(a, 5);
    const int32_t height = XPixels(st.size);
    const gdi::Rect box = MeasureText(a.Str(0), st.face, height);
    const int32_t dpiX = device_ ? device_->LogPixelsX() : (job_ ? 0 : 96);
    (void)dpiX;
    // Uses the same dpi, or the same 96, as XPixels, so the size comes back in the units the font
    // height was made from.
    auto mmX = [&](int32_t px) { return device_ && device_->LogPixelsX() ? px * 25.4 / device_->LogPixelsX() : px * 25.4 / 96; };
    auto mmY = [&](int32_t px) { return device_ && device_->LogPixelsY() ? px * 25.4 / device_->LogPixelsY() : px * 25.4 / 96; };
    const double w = mmX(box.right - box.left), h = mmY(box.bottom - box.top);
    RectMm out;
    // The low two bits place the text horizontally and the next two vertically, as DrawText's
    // flags do. With left 10, right 110 and a text 20 wide, format 1 gives 10 + 50 - 10 = 50;
    // format 5 centres it both ways.
    switch (format & 3) {
        case 1: out.left = l + (rr - l) / 2 - w / 2; break;
        case 2: out.left = rr - w; break;
        default: out.left = l; break;
    }
    switch ((format >> 2) & 3) {
        case 1: out.top = t + (b - t) / 2 - h / 2; break;
        case 2: out.top = b - h; break;
        default: out.top = t; break;
    }
    out.right = out.left + w;
    out.bottom = out.top + h;
    return core::SetResultDispatch(r, CRectItem::Make(out).Get());
}

HRESULT CDrawInfo::DrawText(DISPPARAMS* p, VARIANT*) {
    if (!dc_) return S_OK;
    const core::DispArgs a(p);
    const Style st = ReadStyle(a.Obj(6).Get());
    gdi::Rect rect = ToDevice(a.Double(1), a.Double(2), a.Double(3), a.Double(4));
    gdi::LogFont lf;
    // Kept at one pixel or more because a height of 0 asks GDI for its default size, which would
    // turn tiny preview text into large text.
    lf.height = -std::max(1, transform_.Length(XPixels(st.size)));
    lf.face = st.face.empty() ? u"ＭＳ ゴシック" : st.face;
    std::shared_ptr<gdi::Font> font = gdi::CreateFont(lf);
    if (!font) return S_OK;
    // Font, colour and background mode are put back after drawing, so the next call of the script
    // finds the DC as it was.
    auto savedFont = dc_->SelectFont(font);
    const gdi::ColorRef savedColour = dc_->SetTextColor(st.colour);
    const bool savedBk = dc_->SetBkTransparent(true);
    dc_->DrawText(a.Str(0), &rect, static_cast<uint32_t>(ArgI4(a, 5)));
    dc_->SetBkTransparent(savedBk);
    dc_->SetTextColor(savedColour);
    dc_->SelectFont(savedFont);
    return S_OK;
}

HRESULT CDrawInfo::Picture(DISPPARAMS* p, bool resource) {
    if (!dc_ || !job_) return S_OK;
    const core::DispArgs a(p);
    const std::string name = DecodeName(a.Str(0));
    const gdi::Rect rect = ToDevice(a.Double(1), a.Double(2), a.Double(3), a.Double(4));
    auto& cache = job_->ImageCache();
    CExtPrint::CachedImage* found = nullptr;
    // The cache is searched by the decoded name. Failed loads are entered too, with ok left false,
    // so a bad name is tried once per job and not for every page.
    for (auto& c : cache)
        if (c.name == name) found = &c;
    if (!found) {
        CExtPrint::CachedImage c;
        c.name = name;
        gdi::Image24 image;
        bool ok = false;
        if (resource) {
            std::string bytes;
            // "res://" + module path + "/" + resource: our resources are "res://app/<Module>/<name>".
            if (name.rfind("res://", 0) == 0 && maplayericon::FindResourceURL(name, &bytes) == 0)
                ok = gdi::DecodePicture(bytes.data(), bytes.size(), &image);
        } else {
            ok = gdi::LoadPictureFile(name, &image);
        }
        // The mask has to be made while the key colour is still in the picture; ClearKeyColour
        // then removes it from the pixels that will be scaled.
        if (ok && maplayericon::CreateKeyColourMask(image, &c.mask)) {
            maplayericon::ClearKeyColour(&image);
            c.image = std::move(image);
            c.ok = true;
        }
        cache.push_back(std::move(c));
        // This pointer into the cache is used only until the call returns, before another picture
        // can be added.
        found = &cache.back();
    }
    if (found->ok) {
        maplayericon::DrawIconScaled(dc_, rect.left, rect.top, rect.right - rect.left,
                                     rect.bottom - rect.top, found->image, found->mask);
    } else {
        // A picture that could not be loaded is shown as a red cross over its rectangle, so the
        // gap is visible on paper while the call still succeeds.
        const gdi::Pen saved = dc_->SelectPen({gdi::Pen::Style::Solid,
                                               std::max(1, transform_.Length(XPixels(2.0))),
                                               gdi::Rgb(255, 0, 0)});
        const gdi::Point d1[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
        const gdi::Point d2[2] = {{rect.right, rect.top}, {rect.left, rect.bottom}};
        dc_->Polyline(d1, 2);
        dc_->Polyline(d2, 2);
        dc_->SelectPen(saved);
    }
    return S_OK;
}

HRESULT CDrawInfo::DrawImage(DISPPARAMS* p, VARIANT*) { return Picture(p, true); }
HRESULT CDrawInfo::DrawPicture(DISPPARAMS* p, VARIANT*) { return Picture(p, false); }

HRESULT CDrawInfo::ClipRect(DISPPARAMS* p, VARIANT*) {
    if (!dc_) return S_OK;
    const core::DispArgs a(p);
    gdi::Rect r = ToDevice(a.Double(0), a.Double(1), a.Double(2), a.Double(3));
    const gdi::Point vp = dc_->ViewportOrigin();
    // The viewport origin is added because the clip is given in coordinates that do not include
    // it, unlike the drawing calls. Band removes the clip after the script returns, so it can't
    // reach into the next band.
    dc_->SetClip(gdi::Rect{r.left + vp.x, r.top + vp.y, r.right + vp.x, r.bottom + vp.y});
    return S_OK;
}

// The common path of the three map calls: work out the range and the area on paper, draw the map
// through a print view, or from the cache in a preview, and put the QR code on top if one is asked
// for.
HRESULT CDrawInfo::MapCall(DISPPARAMS* p, MapKind kind) {
    // Unlike the simpler drawing calls, which return S_OK when there is no DC, a map that can't be
    // drawn reports failure.
    if (!dc_ || !job_ || !device_) return E_FAIL;
    const core::DispArgs a(p);
    const RectMm mm{a.Double(0), a.Double(1), a.Double(2), a.Double(3)};
    const int32_t lon = ArgI4(a, 4), lat = ArgI4(a, 5), scale = ArgI4(a, 6);
    com::DispPtr layer = a.Obj(7), route = a.Obj(8);
    const gdi::Rect dev{XPixels(mm.left), YPixels(mm.top), XPixels(mm.right), YPixels(mm.bottom)};
    // The range is derived from the size at 96 dpi, so the same paper size shows the same piece of
    // map on any printer. 4800 pixels at 600 dpi are 768, and 768 * 900 / 320 gives W = 2160
    // position units times n, where n doubles with each scale index.
    const int32_t w96 = MulDiv(dev.right - dev.left, 96, device_->LogPixelsX());
    const int32_t h96 = MulDiv(dev.bottom - dev.top, 96, device_->LogPixelsY());
    const int64_t n = int64_t{1} << core::RealScaleToScaleIndex(scale);
    const int32_t W = MulDiv(n * w96, 900, 320), H = MulDiv(h96 * n, 600, 240);
    // The second half is W - W / 2 and not W / 2, so an odd size loses no unit: 2161 splits into
    // 1080 west and 1081 east.
    MapRange range{lon - W / 2, lat - H / 2, lon + W - W / 2, lat + H - H / 2};
    gdi::Rect area = dev;
    int32_t mode = 1;
    if (job_->PrintsScreenRange()) {
        mode = 2;
        MapRange shown = WindowMapRange(job_->Frame());
        // The reverse of the ratios used for W and H: the window's range becomes a size in pixels,
        // whose proportions the paper area has to keep.
        const int32_t e = MulDiv(int64_t{shown.east} - shown.west, 320, 900);
        const int32_t d = MulDiv(int64_t{shown.north} - shown.south, 240, 600);
        if (shown.Empty() || e <= 0 || d <= 0) {
            // With no map on screen the job falls back to filling the paper. Clearing option 2
            // makes PrintsScreenRange false for the calls that follow, so the message is not
            // repeated for every map, and the reset flag lets Term tell the script of the change.
            FrameMessage(job_->Frame(), kNoMapMessage, FromSjis(job_->TitleSjis()), 0x10);
            OptionList& o = job_->Options();
            if (o.size() > 2) {
                o[1].SetBool(true);
                o[2].SetBool(false);
            }
            job_->SetAreaReset();
            mode = 1;
        } else {
            range = shown;
            // The smaller factor makes the map fit both ways. For 4000 x 3000 on paper and 800 x
            // 400 on screen the factors are 5 and 7.5, so the area is 4000 x 2000, set at the top
            // left.
            const double f = std::min(static_cast<double>(dev.right - dev.left) / e,
                                      static_cast<double>(dev.bottom - dev.top) / d);
            area = {dev.left, dev.top, dev.left + static_cast<int32_t>(e * f),
                    dev.top + static_cast<int32_t>(d * f)};
        }
    }
    job_->MapArea() = area;
    const gdi::Rect target = transform_.Map(area);
    if (target.Empty()) return S_OK;

    const bool mono = job_->Monochrome(kind == MapKind::kDetailed);
    // Sets up a new view for each drawing, so no layer, route or palette is left over from an
    // earlier map. The printer and the preview picture both go through here and differ only in the
    // DC and rectangle passed in.
    auto drawInto = [&](gdi::DeviceContext& dc, const gdi::Rect& where) -> HRESULT {
        com::DispPtr view = CreatePrintView(job_->Frame());
        if (!view) return E_FAIL;
        com::Variant v;
        v = com::Variant(lon); view.PutPropertyByName(u"Longitude", &v);
        v = com::Variant(lat); view.PutPropertyByName(u"Latitude", &v);
        v = com::Variant(scale); view.PutPropertyByName(u"RealScale", &v);
        v = com::Variant(int32_t{4989}); view.PutPropertyByName(u"StorageID", &v);
        com::Variant id(u"Print.ExtPrint");
        if (layer) {
            com::Variant l(layer.Get());
            // The layer is registered under the id first and then activated by that same id.
            view.Invoke2(u"SetObject", &id, &l);
            view.Invoke1(u"ActivateObject", &id);
        }
        v = com::Variant(int32_t{4989}); view.PutPropertyByName(u"RouteStorageID", &v);
        com::Variant rl = route ? com::Variant(route.Get()) : com::Variant();
        // Without a route an explicit null is passed, and the activation is left out.
        if (!route) rl.vt = VT_NULL;
        view.Invoke2(u"SetRouteDrawer", &id, &rl);
        if (route) view.Invoke1(u"ActivateRouteDrawer", &id);
        if (kind == MapKind::kDetailed) {
            v = com::Variant(false); view.PutPropertyByName(u"DispLGauge", &v);
            v = com::Variant(false); view.PutPropertyByName(u"DispCopyright", &v);
        }
        bool palette = false;
        if (job_->PaletteFlag() == 1 && !job_->PaletteName().empty()) {
            com::Variant name(job_->PaletteName());
            com::Variant res;
            if (FAILED(view.Invoke1(u"SetPrintPalette", &name, &res))) return E_FAIL;
            // An answer of 1 means the map goes on without the palette: the flag is cleared, so
            // later maps of the job don't ask again. A failed call, in contrast, fails the map.
            if (com::ToI4(res) == 1)
                job_->PaletteFlag() = 0;
            else
                palette = true;
        }
        const HRESULT hr = DrawPrintView(view, dc, where, range);
        // The palette is taken off even when the drawing failed; hr still carries that failure to
        // the caller.
        if (palette) view.Invoke0(u"ClearPrintPalette");
        return hr;
    };

    HRESULT hr = S_OK;
    if (job_->Preview()) {
        auto& cache = job_->MapCache();
        // The cached pictures were drawn at the old preview scale, so a change in either direction
        // of the transform makes all of them useless.
        if (!(job_->LastPreviewTransform().sx == transform_.sx && job_->LastPreviewTransform().sy == transform_.sy))
            cache.clear();
        job_->LastPreviewTransform() = transform_;
        CExtPrint::MapPicture* hit = nullptr;
        for (auto& c : cache)
            if (c.mm.left == mm.left && c.mm.top == mm.top && c.mm.right == mm.right &&
                c.mm.bottom == mm.bottom && c.lon == lon && c.lat == lat && c.scale == scale &&
                c.mode == mode && c.mono == (mono ? 1 : 0))
                hit = &c;
        if (!hit) {
            const int32_t w = target.right - target.left, h = target.bottom - target.top;
            // Refused before the picture is allocated, which bounds the memory one map can take in
            // a large preview.
            if (w > 8192 || h > 8192) return E_FAIL;
            auto picture = std::make_unique<gdi::ImageDC>(w, h);
            hr = drawInto(*picture, {0, 0, w, h});
            // A failed drawing is not cached, so the next repaint tries again.
            if (FAILED(hr)) return hr;
            cache.push_back({mm, lon, lat, scale, mode, mono ? 1 : 0, std::move(picture)});
            hit = &cache.back();
        }
        // The cast holds because the only pictures put into this cache are the ImageDC objects
        // made above.
        dc_->BitBlt(target.left, target.top, static_cast<gdi::ImageDC*>(hit->dc.get())->View(),
                    gdi::RasterOp::kCopy);
    } else {
        // For the printer the map is drawn straight onto the page at its own resolution, with no
        // copy kept.
        hr = drawInto(*dc_, target);
        if (FAILED(hr)) return hr;
    }
    // Drawn after the map and outside the cache, so the code always lies on top and is made anew
    // each time. Its address carries the position and scale of the frame's Global object, not the
    // script's arguments; without that object they are 0.
    if (kind == MapKind::kQR) {
        int32_t gl = 0, gt = 0, gs = 0;
        com::DispPtr global = ObjectProperty(job_->Frame(), u"Global");
        if (global) {
            global.GetI4(u"Longitude", &gl);
            global.GetI4(u"Latitude", &gt);
            global.GetI4(u"RealScale", &gs);
        }
        DrawQRCode(*dc_, target, range, gs, QRText(QRBaseAddress(), gl, gt, gs));
    }
    return hr;
}

HRESULT CDrawInfo::DrawMap(DISPPARAMS* p, VARIANT* r) {
    const HRESULT hr = MapCall(p, MapKind::kPlain);
    (void)r;
    return hr;
}
HRESULT CDrawInfo::DrawQRMap(DISPPARAMS* p, VARIANT*) { return MapCall(p, MapKind::kQR); }
HRESULT CDrawInfo::DrawDetailedMap(DISPPARAMS* p, VARIANT*) { return MapCall(p, MapKind::kDetailed); }

HRESULT CDrawInfo::SetPrintPalette(DISPPARAMS* p, VARIANT*) {
    if (!job_) return S_OK;
    const core::DispArgs a(p);
    std::u16string name = a.Str(0);
    // A palette is a file of the palette folder: a name that leaves it counts as missing.
    if (name.find(u'/') != std::u16string::npos || name.find(u"..") != std::u16string::npos) {
        job_->PaletteFlag() = 0;
        return S_OK;
    }
    // Only remembered here; the name takes effect when a map is drawn and the palette flag is 1.
    // An empty name means no palette.
    job_->PaletteName() = name;
    return S_OK;
}

HRESULT CDrawInfo::ClearPrintPalette(DISPPARAMS*, VARIANT*) {
    if (job_) job_->PaletteName().clear();
    return S_OK;
}

HRESULT CDrawInfo::GetPageNo(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, page_); }
HRESULT CDrawInfo::GetPageCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, pageCount_); }
// The rectangle is the band passed to Begin, so the same property gives the header, body or footer
// depending on which of them is being drawn.
HRESULT CDrawInfo::GetRect(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, CRectItem::Make(band_).Get());
}

namespace {
std::u16string ImagesPath(const char* file) {
    std::string folder;
    core::GetImagesFolder(&folder, false);
    return ::text::Utf8ToUtf16(folder + "/" + file);
}
}  // namespace

HRESULT CDrawInfo::GetPrintLogoFilePath(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, ImagesPath("Cmn_PrintLogo.gif"));
}
HRESULT CDrawInfo::GetPrintMonoLogoFilePath(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, ImagesPath("Cmn_PrintLogo_mono.gif"));
}

// ---------------------------------------------------------------------------------------------
// CCalcInfo
// ---------------------------------------------------------------------------------------------
namespace {
// The position in this table is the id minus 1000, and GetMemberKind and Invoke use those numbers
// directly. A new or moved name has to be matched in both.
const char16_t* const kCalcNames[] = {u"CalcText", u"GetScaleMask", u"HeaderRect", u"BodyRect",
                                      u"FooterRect", u"Orientation", u"BodyDpiRect"};
}

// Besides the fixed names the script can read each print option as a property by its value name;
// the option's id is its index. Fixed names are searched first and hide an option of the same
// name.
HRESULT CCalcInfo::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0 || !names[0]) return E_POINTER;
    const std::u16string_view name(names[0]);
    for (size_t i = 0; i < std::size(kCalcNames); ++i)
        if (name == kCalcNames[i]) {
            ids[0] = static_cast<DISPID>(1000 + i);
            return S_OK;
        }
    const std::string sjis = ToSjis(name, 4096);
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].valueName == sjis) {
            ids[0] = static_cast<DISPID>(i);
            return S_OK;
        }
    return DISP_E_UNKNOWNNAME;
}

HRESULT CCalcInfo::GetMemberKind(DISPID id, MemberKind* kind) {
    if (!kind) return E_POINTER;
    *kind = MemberKind::Unknown;
    if (id == 1000 || id == 1001) *kind = MemberKind::Method;
    else if ((id >= 1002 && id <= 1006) || (id >= 0 && static_cast<size_t>(id) < options.size()))
        *kind = MemberKind::Property;
    return *kind == MemberKind::Unknown ? DISP_E_MEMBERNOTFOUND : S_OK;
}

HRESULT CCalcInfo::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* r,
                          EXCEPINFO*, UINT*) {
    DISPPARAMS empty{nullptr, nullptr, 0, 0};
    if (!p) p = &empty;
    const core::DispArgs a(p);
    if (id >= 0 && static_cast<size_t>(id) < options.size()) {
        // The options can only be read here, so a property put fails.
        if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return E_FAIL;
        return core::SetResult(r, com::Variant(options[static_cast<size_t>(id)].value));
    }
    switch (id) {
        case 1000: {
            if (a.Count() < 7) return DISP_E_BADPARAMCOUNT;
            // Borrows the measuring of CDrawInfo with a temporary object that has the device but
            // no DC or job, so text measured while laying out has the size it gets when the page
            // is drawn.
            com::Ptr<CDrawInfo> measure = com::Make<CDrawInfo>();
            measure->Begin(nullptr, device, {}, {}, -1);
            return measure->CalcText(p, r);
        }
        case 1001: {
            if (a.Count() < 2) return DISP_E_BADPARAMCOUNT;
            com::DispPtr map = ObjectProperty(frame, u"Map");
            if (!map) return E_FAIL;
            com::Variant lon(a.Long(0)), lat(a.Long(1)), res;
            if (FAILED(map.Invoke2(u"GetScaleMask", &lon, &lat, &res))) return E_FAIL;
            return core::SetResult(r, com::Variant(com::ToUI4(res)));
        }
        case 1002: return core::SetResultDispatch(r, CRectItem::Make(header).Get());
        case 1003: return core::SetResultDispatch(r, CRectItem::Make(body).Get());
        case 1004: return core::SetResultDispatch(r, CRectItem::Make(footer).Get());
        case 1005: return core::SetResultI4(r, orientation);
        case 1006:
            return core::SetResultDispatch(
                r, CRectItem::Make({0, 0, static_cast<double>(bodyDpi.right), static_cast<double>(bodyDpi.bottom)}).Get());
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------------------------------------
// CExtPrint
// ---------------------------------------------------------------------------------------------
CExtPrint::CExtPrint() = default;
CExtPrint::~CExtPrint() { Detach(); }

void CExtPrint::Attach(IDispatch* frame) {
    frame_ = frame;
    drawInfo_ = com::Make<CDrawInfo>();
    if (drawInfo_) drawInfo_->SetJob(this);
}

void CExtPrint::Detach() {
    // The job is unhooked before the reference is dropped because a script may still hold the draw
    // info; its calls must then find a null job, not one that is gone.
    if (drawInfo_) drawInfo_->SetJob(nullptr);
    drawInfo_ = nullptr;
    frame_ = nullptr;
    script_ = nullptr;
}

// Asks the script what the job needs: the state of header and footer and the options for the
// dialog. Returns -2 if there is no script or its answer can't be used, and 0 otherwise.
int32_t CExtPrint::Init(std::u16string_view, std::u16string_view title, IDispatch* body) {
    script_ = body;
    title_ = ToSjis(title, kMaxTitleBytes);
    if (!script_) return -2;
    com::Variant one(int32_t{1});
    com::Variant res;
    if (FAILED(script_.Invoke1(u"Init", &one, &res)) || res.vt != VT_DISPATCH || !res.pdispVal) return -2;
    IDispatch* init = res.pdispVal;
    headerState_ = PropI4(init, u"HeaderState");
    footerState_ = PropI4(init, u"FooterState");
    com::Variant list;
    if (Prop(init, u"AddUIList", &list) && list.vt == VT_DISPATCH && list.pdispVal) {
        const int32_t n = PropI4(list.pdispVal, u"length");
        // A missing length reads as 0 and means no options; a length out of range fails the job
        // before any option is read.
        if (n < 0 || static_cast<size_t>(n) > kMaxOptions) return -2;
        for (int32_t i = 0; i < n; ++i) {
            const std::u16string name = ::text::Utf8ToUtf16(std::to_string(i));
            com::Variant e;
            if (!Prop(list.pdispVal, name.c_str(), &e) || e.vt != VT_DISPATCH || !e.pdispVal) continue;
            PrintOption o;
            o.rect = {PropI4(e.pdispVal, u"Left"), PropI4(e.pdispVal, u"Top"),
                      PropI4(e.pdispVal, u"Right"), PropI4(e.pdispVal, u"Bottom")};
            o.caption = ToSjis(PropStr(e.pdispVal, u"Caption"), kMaxOptionTextBytes);
            o.className = ToSjis(PropStr(e.pdispVal, u"Class"), kMaxOptionTextBytes);
            o.valueName = ToSjis(PropStr(e.pdispVal, u"ValueName"), kMaxOptionTextBytes);
            Prop(e.pdispVal, u"Value", &o.value);
            // The order matters beyond the display: PrintsScreenRange and Monochrome pick options
            // by their index in this list.
            options_.push_back(std::move(o));
        }
    }
    return 0;
}

uint32_t CExtPrint::GetBandFlags() {
    // Bit 1 stands for the header and bit 2 for the footer, and only a state of 2 leaves a band
    // out. A script that doesn't set the states gets both; header 0 with footer 2 gives 1.
    return (headerState_ != 2 ? 1u : 0u) | (footerState_ != 2 ? 2u : 0u);
}

std::u16string CExtPrint::GetTitle() { return FromSjis(title_); }

bool CExtPrint::PrintsScreenRange() const {
    const std::u16string t = FromSjis(title_);
    return (t == kSearchTitle || t == kBookmarkTitle) && options_.size() > 2 && options_[2].BoolValue();
}

bool CExtPrint::Monochrome(bool detailed) const {
    const std::u16string t = FromSjis(title_);
    // Stays at SIZE_MAX when the title has no such option. The bounds check at the end then
    // answers false, as it does for a list that is too short.
    size_t index = SIZE_MAX;
    if (detailed) {
        if (t == kRouteTitle) index = 0;
    } else if (t == kSearchTitle || t == kBookmarkTitle) {
        index = 3;
    } else if (t == u"計測" || t == kRouteTitle || t == u"路線ルート") {
        index = 0;
    }
    return index < options_.size() && options_[index].BoolValue();
}

// Gives the script the page's measures and takes the number of pages from it. The result is the
// script's own status, or -1 if the layout could not be made.
int32_t CExtPrint::Calc(CPrintDev& device, const Bands& bands, const OptionList& options) {
    if (!script_ || device.LogPixelsX() <= 0 || device.LogPixelsY() <= 0) return -1;
    com::Ptr<CCalcInfo> info = com::Make<CCalcInfo>();
    if (!info) return -1;
    auto mm = [&](const gdi::Rect& r) {
        return RectMm{r.left * 25.4 / device.LogPixelsX(), r.top * 25.4 / device.LogPixelsY(),
                      r.right * 25.4 / device.LogPixelsX(), r.bottom * 25.4 / device.LogPixelsY()};
    };
    info->header = header_ = mm(bands.header);
    info->body = body_ = mm(bands.body);
    info->footer = footer_ = mm(bands.footer);
    info->orientation = settings_.orientation == 2 ? 2 : 1;
    // The body's size as on a 96 dpi screen, starting at 0; the three bands above are in
    // millimetres.
    info->bodyDpi = {0, 0, MulDiv(int64_t{bands.body.right} - bands.body.left, 96, device.LogPixelsX()),
                     MulDiv(int64_t{bands.body.bottom} - bands.body.top, 96, device.LogPixelsY())};
    info->options = options;
    // Only the values are copied, by index, so names and captions stay as Init read them. The
    // drawing calls see the user's choices through this copy.
    for (size_t i = 0; i < options.size() && i < options_.size(); ++i) options_[i].value = options[i].value;
    areaReset_ = false;
    info->frame = frame_.Get();
    info->device = &device;
    com::Variant arg(info->Dispatch());
    com::Variant res;
    if (FAILED(script_.Invoke1(u"Calc", &arg, &res)) || res.vt != VT_DISPATCH || !res.pdispVal) return -1;
    const int32_t status = PropI4(res.pdispVal, u"Status");
    const int32_t count = PropI4(res.pdispVal, u"PageCount");
    // A page count no print can have fails the job rather than reaching the page loop.
    if (count < 0 || count > kMaxPageCount) return -1;
    pageCount_ = count;
    if (drawInfo_) drawInfo_->SetLayout(count, header_, body_, footer_);
    // A new calculation with the same number of pages keeps the user's selection. If the count
    // changes, from 5 to 6 for instance, the old marks no longer fit and all pages are selected.
    if (!selectionMade_ || selection_.size() != static_cast<size_t>(count)) {
        selection_.assign(static_cast<size_t>(count), 1);
        selectionMade_ = true;
    }
    GetSelectedPageCount();
    return status;
}

void CExtPrint::Band(const char16_t* name, gdi::DeviceContext& dc, CPrintDev& device,
                     const PageTransform& t, const RectMm& band, int32_t page) {
    if (!drawInfo_ || !script_) return;
    // The draw info is live only for this one script call. The call's result is ignored, so after
    // a script error the clip is still removed and the DC still let go.
    drawInfo_->Begin(&dc, &device, t, band, page);
    com::Variant arg(drawInfo_->Dispatch());
    script_.Invoke1(name, &arg);
    dc.SetClip(std::nullopt);
    drawInfo_->Clear();
}

void CExtPrint::DrawBody(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                         const gdi::Rect&, int32_t page) {
    Band(u"DrawBody", dc, device, t, body_, page);
}
void CExtPrint::DrawHeader(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                           const gdi::Rect&, int32_t page) {
    Band(u"DrawHeader", dc, device, t, header_, page);
}
void CExtPrint::DrawFooter(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                           const gdi::Rect&, int32_t page) {
    Band(u"DrawFooter", dc, device, t, footer_, page);
}

void CExtPrint::SetPageSelected(int32_t page, bool selected) {
    if (page >= 0 && static_cast<size_t>(page) < selection_.size()) selection_[static_cast<size_t>(page)] = selected ? 1 : 0;
}

bool CExtPrint::IsPageSelected(int32_t page) {
    return page >= 0 && static_cast<size_t>(page) < selection_.size() && selection_[static_cast<size_t>(page)];
}

int32_t CExtPrint::GetSelectedPageCount() {
    // With no selection made the stored number is returned as it is; Term leaves -1 there, which
    // tells an ended job from one with no page selected.
    if (!selectionMade_) return selectedCount_;
    selectedCount_ = static_cast<int32_t>(std::count(selection_.begin(), selection_.end(), 1));
    return selectedCount_;
}

// Reports the outcome to the script as an item holding OK and each named option's value, then
// clears the job's selection and caches. The clearing also happens when there is no script to
// tell.
void CExtPrint::Term(bool ok, const OptionList& options) {
    com::DispPtr item = CreateItem(frame_.Get());
    if (item && script_) {
        com::Variant v(ok);
        item.PutPropertyByName(u"OK", &v);
        for (const PrintOption& o : options) {
            if (o.valueName.empty()) continue;
            const std::u16string name = FromSjis(o.valueName);
            item.PutPropertyByName(name.c_str(), &o.value);
        }
        // Written after the options so that these two override values of the same names. They are
        // the texts "true" and "false", not booleans.
        if (areaReset_) {
            com::Variant t(u"true"), f(u"false");
            item.PutPropertyByName(u"PrintArea1", &t);
            item.PutPropertyByName(u"PrintArea2", &f);
        }
        com::Variant arg(item.Get());
        script_.Invoke1(u"Term", &arg);
    }
    selection_.clear();
    selectionMade_ = false;
    selectedCount_ = -1;
    mapCache_.clear();
    imageCache_.clear();
}

}  // namespace vlnprint

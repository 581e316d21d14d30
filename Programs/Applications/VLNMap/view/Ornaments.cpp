#include "Programs/Applications/VLNMap/view/Ornaments.h"

#include <cmath>
#include <cstdio>

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "platform/gdi/font.h"

namespace vlnmap {
namespace {

// Indexed by ScaleID: entry 5 is 1000 metres. LGaugeMetres bounds the index, so a change of the
// table's size must change its range check too.
constexpr int32_t kLengths[14] = {20,    50,    100,   200,    500,    1000,   2000,
                                  5000,  10000, 20000, 50000, 100000, 200000, 500000};
constexpr double kPi = 3.14159;
// Semi-major axis in metres and squared eccentricity of the Bessel 1841 ellipsoid.
constexpr double kBesselA = 6377397.155;
constexpr double kBesselE2 = 0.006674372227347433;

// A zero reference size gives 1, so the ornament is drawn unscaled instead of dividing by zero.
double Ratio(int32_t target, int32_t reference) {
    return reference == 0 ? 1.0 : static_cast<double>(target) / reference;
}
int32_t Trunc(double v) { return static_cast<int32_t>(v); }

// Keeps a device context's pen, text colour and font while ornaments draw.
class StateKeeper {
public:
    // The copies are taken before anything is selected. The shared pointer keeps the previous font
    // alive until the destructor selects it again.
    explicit StateKeeper(gdi::DeviceContext* dc)
        : dc_(dc), pen_(dc->CurrentPen()), brush_(dc->CurrentBrush()), font_(dc->CurrentFont()),
          text_(dc->TextColor()) {}
    ~StateKeeper() {
        dc_->SelectPen(pen_);
        dc_->SelectBrush(brush_);
        dc_->SelectFont(font_);
        dc_->SetTextColor(text_);
    }

private:
    gdi::DeviceContext* dc_;
    gdi::Pen pen_;
    gdi::Brush brush_;
    std::shared_ptr<gdi::Font> font_;
    gdi::ColorRef text_;
};

// Black text on an opaque white background.
void OpaqueText(gdi::DeviceContext* dc, std::u16string_view text, gdi::Rect rect,
                uint32_t format) {
    // The measuring call overwrites its rectangle with the text's extent, so it works on a copy
    // and rect keeps the layout area.
    gdi::Rect measured = rect;
    dc->DrawText(text, &measured, format | gdi::kDtCalcRect);
    const int32_t w = measured.right - measured.left;
    const int32_t h = measured.bottom - measured.top;
    // Where the layout puts the text inside rect.
    int32_t x = rect.left;
    int32_t y = rect.top;
    // DrawText will place the text by the same flags, so the white box is worked out the same way:
    // text 40 wide in a rect from 0 to 100 starts at 30 when centred. Right alignment is tested
    // last and wins over centring.
    if (format & gdi::kDtCenter) x = rect.left + ((rect.right - rect.left) - w) / 2;
    if (format & gdi::kDtRight) x = rect.right - w;
    if (format & gdi::kDtVCenter) y = rect.top + ((rect.bottom - rect.top) - h) / 2;
    if (format & gdi::kDtBottom) y = rect.bottom - h;
    // The box must be filled before the text is drawn, or it would cover the letters.
    dc->FillRect({x, y, x + w, y + h}, 0xFFFFFF);
    dc->SetTextColor(0);
    dc->DrawText(text, &rect, format);
}

}  // namespace

int32_t LGaugeMetres(int32_t scaleId) {
    return scaleId >= 0 && scaleId <= 13 ? kLengths[scaleId] : 0;
}

std::u16string LGaugeLabel(int32_t metres) {
    char buf[32];
    // The division drops any remainder, which loses nothing for the table's lengths, as those from
    // 1000 on are whole kilometres.
    if (metres >= 1000)
        std::snprintf(buf, sizeof buf, "%ld km", static_cast<long>(metres / 1000));
    else
        std::snprintf(buf, sizeof buf, "%ld m", static_cast<long>(metres));
    std::u16string out;
    // The label is plain ASCII, so each byte becomes one UTF-16 unit.
    for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

void MetresToCoordinateOffsets(int32_t /*longitude*/, int32_t latitude, double e, double n,
                               double* dlon, double* dlat) {
    // Positions are in 1/256 arc second: 35 degrees is 35 * 3600 * 256 = 32256000. This line turns
    // them into radians, and the last two lines of the function turn the results back.
    const double phi = latitude / 256.0 * kPi / 3600.0 / 180.0;
    const double s = std::sin(phi);
    // Radius of curvature along the meridian, which turns the northward metres into a latitude
    // angle.
    const double m = kBesselA * (1 - kBesselE2) / std::pow(1 - kBesselE2 * s * s, 1.5);
    const double dphi = n / m;
    const double phi2 = phi + dphi;
    const double s2 = std::sin(phi2);
    // The eastward step is taken at the latitude already moved north: nc times cos(phi2) is the
    // radius of the parallel there.
    const double nc = kBesselA / std::sqrt(1 - kBesselE2 * s2 * s2);
    const double dlambda = e / (nc * std::cos(phi2));
    *dlon = dlambda * 3600.0 * 180.0 / kPi * 256.0;
    *dlat = dphi * 3600.0 * 180.0 / kPi * 256.0;
}

LGaugeGeometry ComputeLGauge(const gdi::Rect& r, const gdi::Rect& t, int32_t longitude,
                             int32_t latitude, int32_t scaleId, int32_t magnify) {
    const double rx = Ratio(t.right - t.left, r.right - r.left);
    const double ry = Ratio(t.bottom - t.top, r.bottom - r.top);
    const int32_t metres = LGaugeMetres(scaleId);
    double dlon = 0;
    double dlat = 0;
    MetresToCoordinateOffsets(longitude, latitude, metres, metres, &dlon, &dlat);
    // The clamp keeps the shift below in range. A ScaleID outside 0 to 13 also has a length of 0
    // metres, so its three points coincide.
    const int32_t s = scaleId < 0 ? 0 : scaleId > 13 ? 13 : scaleId;
    // At factor e, 240 reference pixels cover 600 * e latitude units and 320 pixels cover 900 * e
    // longitude units. ScaleID 3 gives e = 8 at Magnify 1 and 4 at Magnify 2, which doubles the
    // arms.
    const double e = static_cast<double>(int64_t{1} << s) / (IsValidMagnify(magnify) ? magnify : 1);
    const int32_t x0 = t.left + Trunc(20 * rx);
    const int32_t y0 = t.bottom - Trunc(20 * ry);
    LGaugeGeometry g;
    g.p1 = {x0, y0 - Trunc(dlat * ry * 240 / (e * 600))};
    g.p2 = {x0, y0};
    g.p3 = {x0 + Trunc(dlon * rx * 320 / (e * 900)), y0};
    return g;
}

void DrawLGauge(const gdi::Rect& r, const gdi::Rect& t, gdi::DeviceContext* dc,
                int32_t longitude, int32_t latitude, int32_t scaleId, int32_t magnify) {
    if (!dc) return;
    StateKeeper keep(dc);
    const double rx = Ratio(t.right - t.left, r.right - r.left);
    const double ry = Ratio(t.bottom - t.top, r.bottom - r.top);
    const LGaugeGeometry g = ComputeLGauge(r, t, longitude, latitude, scaleId, magnify);
    const gdi::Point pts[3] = {g.p1, g.p2, g.p3};
    // The wide white line goes first and the narrow black one over it, leaving a white edge that
    // stands out on dark map areas.
    dc->SelectPen({gdi::Pen::Style::Solid, Trunc(5 * rx), 0xFFFFFF});
    dc->Polyline(pts, 3);
    dc->SelectPen({gdi::Pen::Style::Solid, Trunc(2 * rx), 0x000000});
    dc->Polyline(pts, 3);

    gdi::LogFont lf;
    lf.height = -Trunc(16 * ry);
    lf.weight = 400;
    lf.face = u"ＭＳ Ｐゴシック";
    dc->SelectFont(gdi::CreateFont(lf));
    const std::u16string label = LGaugeLabel(LGaugeMetres(scaleId));
    gdi::Rect extent{0, 0, 0, 0};
    // The label is measured with the font just selected; its size then fixes the box that
    // OpaqueText fills.
    dc->DrawText(label, &extent, gdi::kDtSingleLine | gdi::kDtCalcRect);
    const int32_t left = g.p3.x + Trunc(3 * rx);
    const int32_t top = g.p2.y - Trunc(7 * ry);
    OpaqueText(dc, label,
               {left, top, left + (extent.right - extent.left), top + (extent.bottom - extent.top)},
               gdi::kDtVCenter | gdi::kDtCenter | gdi::kDtSingleLine);
}

void DrawCentreMark(const gdi::Rect& r, const gdi::Rect& t, gdi::DeviceContext* dc) {
    if (!dc) return;
    const int32_t tw = t.right - t.left;
    const int32_t th = t.bottom - t.top;
    const int32_t rw = r.right - r.left;
    const int32_t rh = r.bottom - r.top;
    // Both sizes are divisors in the MulDiv calls below.
    if (rw == 0 || rh == 0) return;
    const int32_t cx = t.left + tw / 2;
    const int32_t cy = t.top + th / 2;
    auto X = [&](int32_t k) { return gdi::MulDiv(k, tw, rw); };
    auto Y = [&](int32_t k) { return gdi::MulDiv(k, th, rh); };
    // One reference pixel scaled by height; it serves as the bar thickness in both directions.
    const int32_t th1 = gdi::MulDiv(1, th, rh);
    // Offsets from the centre: four arms, then three bars each for a left and a right bracket.
    // Unscaled, the upper arm runs from -12 to -4 and is one pixel wide, so the middle stays open.
    const gdi::Rect rects[10] = {
        {0, -Y(12), th1, th1 - Y(5)},
        {0, Y(5), th1, Y(12) + th1},
        {-X(26), 0, th1 - X(12), th1},
        {X(12), 0, th1 + X(26), th1},
        {-X(4), -Y(2), th1 - X(3), th1 - Y(2)},
        {-X(4), -Y(2), th1 - X(4), Y(2) + th1},
        {-X(4), Y(2), th1 - X(3), Y(2) + th1},
        {X(3), -Y(2), th1 + X(4), th1 - Y(2)},
        {X(4), -Y(2), th1 + X(4), Y(2) + th1},
        {X(3), Y(2), th1 + X(4), Y(2) + th1},
    };
    for (const gdi::Rect& q : rects)
        dc->FillRect({cx + q.left, cy + q.top, cx + q.right, cy + q.bottom}, kCentreMarkColour);
}

void DrawCopyright(const gdi::Rect& t, const gdi::Rect& r, gdi::DeviceContext* dc,
                   std::u16string_view text) {
    if (!dc || text.empty()) return;
    StateKeeper keep(dc);
    gdi::LogFont lf;
    // The text size follows the width ratio alone, and a zero reference width counts as 1.
    lf.height = -gdi::MulDiv(10, t.right - t.left, r.right - r.left == 0 ? 1 : r.right - r.left);
    lf.weight = 400;
    lf.face = u"ＭＳ ゴシック";
    dc->SelectFont(gdi::CreateFont(lf));
    OpaqueText(dc, text, t, gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtBottom);
}

}  // namespace vlnmap

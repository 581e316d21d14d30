/*
 * Turns the print options, the header and footer texts and the position held by the frame into
 * drawing calls for one sheet at a time. Init comes first, as it creates the view and loads
 * position and options; Calc then fixes the page count and band flags for the chosen mode. For a
 * sheet, DrawBody works out the map range and, in grid mode, moves the view there; the text bands
 * read the position back from that view, and EndPage returns it to the start. Term stores the
 * choices in the encoding Init reads.
 */
#include "Programs/Applications/VLNPrint/MapPrint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Programs/Applications/VLNPrint/PrintFrame.h"
#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "platform/gdi/font.h"
#include "platform/text/codepage.h"

namespace vlnprint {

namespace {

// Shown by SheetRange when the on-screen range can't be used and the job falls back to filling the
// paper.
constexpr char16_t kNoMapMessage[] =
    u"画面上に地図が表示されていないため、「用紙に入るだけ地図を印刷する」に設定を変更して印刷します。";
constexpr char16_t kMonochromePalette[] = u"モノクロ.plx";
// Byte limit for an expanded text, applied after each replacement and once more at the end.
constexpr size_t kMaxExpanded = 128;

// The caption is converted to Shift_JIS under a byte limit, while class and value names are stored
// as given.
PrintOption Option(const char16_t* caption, const char* cls, const char* name, gdi::Rect r, bool on) {
    PrintOption o;
    o.rect = r;
    o.caption = ToSjis(caption, kMaxOptionTextBytes);
    o.className = cls;
    o.valueName = name;
    o.SetBool(on);
    return o;
}

void SetView(const com::DispPtr& view, const char16_t* name, const com::Variant& v) {
    if (view) view.PutPropertyByName(name, &v);
}

// Gives 0 when there is no view, so callers can't tell that from a stored 0.
int32_t ViewI4(const com::DispPtr& view, const char16_t* name) {
    int32_t v = 0;
    if (view) view.GetI4(name, &v);
    return v;
}

// The blank flag is the sole difference between %c (space between longitude and latitude) and %q
// (none).
std::u16string Position(int32_t lon, int32_t lat, bool blank) {
    std::u16string a, b;
    core::FormatLongitudeDegMinSec(lon, &a);
    core::FormatLatitudeDegMinSec(lat, &b);
    return blank ? a + u" " + b : a + b;
}

}  // namespace

// The order must match MapOption, because the rest of the class indexes this list by those
// constants. The defaults pick one radio button in each group: fill the paper, and normal size.
OptionList MapPrintOptions() {
    return {
        Option(u"地図印刷の範囲", "GROUPBOX", "PrintArea", {-10, -10, 400, 30}, false),
        Option(u"用紙に入るだけ印刷 (標準）", "AUTORADIOBUTTON", "PrintArea1", {0, 5, 180, 22}, true),
        Option(u"画面に表示中の範囲のみ印刷", "AUTORADIOBUTTON", "PrintArea2", {200, 5, 390, 22}, false),
        Option(u"標準印刷", "AUTORADIOBUTTON", "NormalPrint", {0, 40, 150, 56}, true),
        Option(u"ギュッ！と印刷", "AUTORADIOBUTTON", "SqueezePrint", {0, 57, 150, 73}, false),
        Option(u"デカ地図印刷", "AUTORADIOBUTTON", "DecaPrint", {0, 74, 150, 90}, false),
        Option(u"余白にのりしろ番号を印刷", "AUTOCHECKBOX", "DecaPrintLabel", {15, 91, 230, 107}, false),
        Option(u"余白は10mm以上に設定してください", "STATIC", "DecaPrintLabelComment", {30, 108, 230, 124}, false),
        Option(u"モノクロ印刷", "AUTOCHECKBOX", "MonochromePrint", {0, 130, 150, 146}, false),
        Option(u"divadavの印刷", "AUTOCHECKBOX", "QR", {0, 147, 150, 163}, true),
        Option(u"（QRコードを地図と一緒に印刷します）", "STATIC", "QRTEXT", {15, 164, 225, 180}, true),
    };
}

// Numbers the 12 inner edges of the grid so that two neighbouring sheets carry the same number on
// their shared edge. A row adds 5: two edges between columns and three towards the next row. Sheet
// 4 has r = 1, c = 1, base = 5 and gets top 4, bottom 9, left 6, right 7; sheet 1 has bottom 4 and
// sheet 3 has right 6, which match. Outer edges give 0.
std::array<int32_t, 4> GlueNumbers(int32_t a) {
    constexpr int32_t b = 3;
    const int32_t r = a / b, c = a % b, base = r * (2 * b - 1);
    return {r > 0 ? base + c - b + 1 : 0, a + b < b * b ? base + c + b : 0, c > 0 ? base + c : 0,
            c < b - 1 ? base + c + 1 : 0};
}

// Walks the text once and appends to a separate output, so inserted text is never scanned for
// specifiers. Text and result are Shift_JIS, while replacements are built in UTF-16 and converted
// on the way in.
std::string ExpandSpecifiers(const std::string& text, const SpecifierSource& src) {
    if (text.empty()) return {};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        // A double-byte character is copied whole: its trail byte may be '%'.
        if (((ch >= 0x81 && ch <= 0x9F) || (ch >= 0xE0 && ch <= 0xFC)) && i + 1 < text.size()) {
            out.append(text, i, 2);
            ++i;
            continue;
        }
        // A percent sign at the very end has no letter after it and is kept as plain text.
        if (ch != '%' || i + 1 >= text.size()) {
            out.push_back(static_cast<char>(ch));
            continue;
        }
        std::u16string rep;
        bool known = true;
        char buf[64];
        // The result is null when the time can't be represented; %d and %t then expand to nothing.
        const std::tm* tm = std::localtime(&src.now);
        switch (text[i + 1]) {
            case 'c': rep = Position(src.longitude, src.latitude, true); break;
            case 'q': rep = Position(src.longitude, src.latitude, false); break;
            case 's': core::FormatRealScaleText(src.realScale, &rep); break;
            // The name is looked up here, not in advance, so a text without %l never triggers the
            // query.
            case 'l':
                rep = src.landName ? src.landName() : std::u16string();
                if (rep.empty()) rep = u"地名情報なし";
                break;
            case 'd':
                if (tm) std::snprintf(buf, sizeof buf, "%04d/%02d/%02d ", tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday);
                rep = tm ? ::text::Utf8ToUtf16(buf) : u"";
                break;
            case 't':
                if (tm) std::snprintf(buf, sizeof buf, "%d:%02d:%02d", tm->tm_hour, tm->tm_min, tm->tm_sec);
                rep = tm ? ::text::Utf8ToUtf16(buf) : u"";
                break;
            case 'a':
                // Without a value the specifier vanishes; with a value that is an empty text, the
                // "no information" wording appears instead.
                if (src.activeSpotSet) rep = src.activeSpot.empty() ? u"アクティブスポット情報なし" : src.activeSpot;
                break;
            case 'r': rep = ::text::Utf8ToUtf16(std::to_string(core::RealScaleToScaleIndex(src.realScale))); break;
            case 'u': rep = ::text::Utf8ToUtf16(std::to_string(src.realScale)); break;
            default: known = false; break;
        }
        // For an unknown specifier just the percent sign is consumed, so the next character gets
        // its own turn. "%%c" therefore yields a percent sign followed by the expanded position.
        if (!known) {
            out.push_back('%');
            continue;
        }
        out += ToSjis(rep, kMaxExpanded);
        // The whole output is cut, not just the new piece, so one long replacement can use up the
        // space of everything after it.
        out = CutCp932(out, kMaxExpanded);
        ++i;
    }
    return CutCp932(out, kMaxExpanded);
}

CMapPrint::CMapPrint() : options_(MapPrintOptions()), clock_([] { return std::time(nullptr); }) {}
CMapPrint::~CMapPrint() { Detach(); }

void CMapPrint::Detach() {
    view_ = nullptr;
    frame_ = nullptr;
}

// Returns -1 when no view can be created, leaving the earlier options in place. Position and scale
// are copied from Global into members, because grid printing moves the view and needs a fixed
// point to return to. Without Global the members keep their present values.
int32_t CMapPrint::Init(std::u16string_view, std::u16string_view, IDispatch*) {
    view_ = CreatePrintView(frame_.Get());
    if (!view_) return -1;
    com::DispPtr global = ObjectProperty(frame_.Get(), u"Global");
    if (global) {
        global.GetI4(u"Longitude", &longitude_);
        global.GetI4(u"Latitude", &latitude_);
        global.GetI4(u"RealScale", &realScale_);
    }
    SetView(view_, u"Longitude", com::Variant(longitude_));
    SetView(view_, u"Latitude", com::Variant(latitude_));
    SetView(view_, u"RealScale", com::Variant(realScale_));
    window_ = WindowMapRange(frame_.Get());
    // Defaults go in first, so a setting that can't be read from the saved section keeps its
    // initial value.
    options_ = MapPrintOptions();
    if (com::DispPtr section = ReadPrintSection(frame_.Get())) {
        std::u16string v;
        if (TextProperty(section.Get(), u"PrintArea", &v)) {
            options_[kOptPrintArea1].SetBool(v == u"1");
            options_[kOptPrintArea2].SetBool(v == u"2");
        }
        // One text holds a three-way choice: "-1" is reduced, "1" is the grid, and anything else
        // means normal, so exactly one of the three buttons ends up set.
        if (TextProperty(section.Get(), u"SqueezePrint", &v)) {
            options_[kOptNormal].SetBool(v != u"-1" && v != u"1");
            options_[kOptSqueeze].SetBool(v == u"-1");
            options_[kOptDeca].SetBool(v == u"1");
        }
        if (TextProperty(section.Get(), u"DecaPrintLabel", &v)) options_[kOptDecaLabel].SetBool(v == u"-1");
        if (TextProperty(section.Get(), u"MonochromePrint", &v)) options_[kOptMonochrome].SetBool(v == u"-1");
        if (TextProperty(section.Get(), u"QR", &v)) options_[kOptQR].SetBool(v == u"-1");
    }
    return 0;
}

// Derives the band flags from the texts: bit 1 if one of the first three (header) is filled, bit 2
// if one of the last three (footer) is. Flags are rebuilt from zero, which also drops a header bit
// forced by Calc, so call this before Calc.
void CMapPrint::SetSettings(const PrintSettings& settings) {
    settings_ = settings;
    bandFlags_ = 0;
    for (int i = 0; i < 3; ++i)
        if (!settings_.texts[static_cast<size_t>(i)].empty()) bandFlags_ |= 1;
    for (int i = 3; i < 6; ++i)
        if (!settings_.texts[static_cast<size_t>(i)].empty()) bandFlags_ |= 2;
}

// Takes over the option values by position, then sets page count and band flags. It must run again
// after an option changes, since the drawing methods read the stored copies.
int32_t CMapPrint::Calc(CPrintDev& device, const Bands& bands, const OptionList& options) {
    for (size_t i = 0; i < options.size() && i < options_.size(); ++i) options_[i].value = options[i].value;
    if (options_[kOptQR].BoolValue()) {
        // The QR code needs a body of 92 pixels at 96 dpi in both directions; at 600 dpi that is
        // 92 * 600 / 96 = 575 device pixels. A smaller body returns -10 before page count and
        // flags are touched.
        const int32_t need = MulDiv(92, device.LogPixelsX(), 96);
        if (bands.body.right - bands.body.left < need || bands.body.bottom - bands.body.top < need) return -10;
    }
    areaReset_ = false;
    if (options_[kOptDeca].BoolValue()) {
        pageCount_ = 9;
        // The header is needed even with empty texts, because it carries the sheet number.
        bandFlags_ |= 1;
    } else {
        pageCount_ = 1;
        // Rebuilds the flags from the texts, so a header bit forced by an earlier grid run doesn't
        // linger.
        SetSettings(settings_);
    }
    return 0;
}

// Either centres a range on the stored position to fill the body, or fits the on-screen range into
// the body and shrinks the drawing area to its shape.
void CMapPrint::SheetRange(CPrintDev& device, const gdi::Rect& body, MapRange* range, gdi::Rect* area) {
    const int32_t w = body.right - body.left, h = body.bottom - body.top;
    const int32_t w96 = MulDiv(w, 96, device.LogPixelsX()), h96 = MulDiv(h, 96, device.LogPixelsY());
    const int64_t n = int64_t{1} << core::RealScaleToScaleIndex(realScale_);
    // W and H are the extent the body covers at normal size. 320 map pixels span 900 units and 240
    // span 600 at scale index 0, and each index step doubles that. A body of 640 x 480 pixels at
    // 96 dpi and index 0 gives W = 1800 and H = 1200.
    const int64_t W = MulDiv(n * w96, 900, 320), H = MulDiv(n * h96, 600, 240);
    const bool reduced = options_[kOptSqueeze].BoolValue();
    // The factor applies to each side of the centre: 0.5 covers W in total, 1.0 covers twice that.
    const double f = reduced ? 1.0 : 0.5;
    *area = body;
    if (options_[kOptPrintArea2].BoolValue()) {
        const int32_t e = MulDiv(int64_t{window_.east} - window_.west, 320, 900);
        const int32_t d = MulDiv(int64_t{window_.north} - window_.south, 240, 600);
        if (!window_.Empty() && e > 0 && d > 0) {
            // The smaller ratio keeps the map's proportions. A window of 900 x 600 units gives e =
            // 320 and d = 240; in a 3200 x 4800 body the ratios are 10 and 20, so the area becomes
            // 3200 x 2400, placed at the top left.
            const double k = std::min(static_cast<double>(w) / e, static_cast<double>(h) / d);
            *area = {body.left, body.top, body.left + static_cast<int32_t>(e * k),
                     body.top + static_cast<int32_t>(d * k)};
            *range = window_;
            if (reduced) {
                // Half the window is added on every side, doubling the extent while the area on
                // paper stays the same.
                const int32_t hw = (window_.east - window_.west) / 2, hh = (window_.north - window_.south) / 2;
                *range = {window_.west - hw, window_.south - hh, window_.east + hw, window_.north + hh};
            }
            return;
        }
        // The screen's range is one no map can have (none shown, or under one map pixel):
        // print what fits the paper, and remember the change.
        FrameMessage(frame_.Get(), kNoMapMessage, kMapPrintTitle, 0x10);
        // Switching the stored options means later sheets take the fill-the-paper path without
        // showing the message again, until Calc copies in new values.
        options_[kOptPrintArea1].SetBool(true);
        options_[kOptPrintArea2].SetBool(false);
        areaReset_ = true;
    }
    // The edges are added in 64 bits and then saturated, so a position near the integer limits
    // can't wrap round.
    const int32_t dx = static_cast<int32_t>(std::trunc(W * f)), dy = static_cast<int32_t>(std::trunc(H * f));
    *range = {Saturate(int64_t{longitude_} - dx), Saturate(int64_t{latitude_} - dy),
              Saturate(int64_t{longitude_} + dx), Saturate(int64_t{latitude_} + dy)};
}

// Lays out the sheets row by row from the north-west, with sheet 4 centred on the stored position.
// With W = 1800, H = 1200, Magnify 1 and position 0, 0, the origin is x0 = -2700, y0 = 600. Sheet
// 0 then has its centre at -1800, 1200 and sheet 4 covers -900 to 900 by -600 to 600.
void CMapPrint::GridSheet(CPrintDev& device, const gdi::Rect& body, int32_t page, MapRange* range,
                          int32_t* centreLon, int32_t* centreLat) {
    const int32_t w96 = MulDiv(body.right - body.left, 96, device.LogPixelsX());
    const int32_t h96 = MulDiv(body.bottom - body.top, 96, device.LogPixelsY());
    const int64_t n = int64_t{1} << core::RealScaleToScaleIndex(realScale_);
    const int64_t W = MulDiv(n * w96, 900, 320), H = MulDiv(n * h96, 600, 240);
    com::DispPtr map = ObjectProperty(frame_.Get(), u"Map");
    int32_t m = 0;
    if (map) map.GetI4(u"Magnify", &m);
    // A missing or zero Magnify counts as 1, which avoids dividing by zero.
    const double c = m != 0 ? 1.0 / m : 1.0;
    const double e = c * W * 0.5;
    const int64_t x0 = longitude_ - 3 * static_cast<int64_t>(std::trunc(e));
    // The bottom edge of the top row; lower rows subtract from it because latitude grows
    // northwards.
    const int64_t y0 = latitude_ + static_cast<int64_t>(std::trunc(c * H * 0.5));
    const int32_t row = page / 3, col = page % 3;
    const int64_t left = static_cast<int64_t>(std::trunc(c * W * col + x0));
    const int64_t bottom = static_cast<int64_t>(std::trunc(y0 - c * H * row));
    *range = {Saturate(left), Saturate(bottom), Saturate(left + W), Saturate(bottom + H)};
    *centreLon = Saturate(static_cast<int64_t>(std::trunc(left + e)));
    *centreLat = Saturate(static_cast<int64_t>(std::trunc(bottom + c * H * 0.5)));
}

// Draws the map, then its frame, then the QR code, so that the later items lie on top. In grid
// mode the view stays at this sheet's centre afterwards, because the header and footer still have
// to read it; EndPage undoes the move.
void CMapPrint::DrawBody(gdi::DeviceContext& dc, CPrintDev& device, const PageTransform& t,
                         const gdi::Rect& band, int32_t page) {
    if (!view_) return;
    // Both display flags are read before grid mode changes them, so they can be put back at the
    // end.
    const int32_t gauge = ViewI4(view_, u"DispLGauge"), centre = ViewI4(view_, u"DispCenterMark");
    const bool deca = options_[kOptDeca].BoolValue();
    MapRange range;
    gdi::Rect area = band;
    int32_t qrLon = 0, qrLat = 0, qrScale = 0;
    if (deca) {
        int32_t lon = 0, lat = 0;
        GridSheet(device, band, page, &range, &lon, &lat);
        SetView(view_, u"Longitude", com::Variant(lon));
        SetView(view_, u"Latitude", com::Variant(lat));
        SetView(view_, u"RealScale", com::Variant(realScale_));
        // The gauge appears on the bottom-left sheet and the centre mark on the middle one, and
        // just when the view had them switched on. Otherwise they would repeat on all nine sheets.
        SetView(view_, u"DispLGauge", com::Variant(page == 6 ? gauge != 0 : false));
        SetView(view_, u"DispCenterMark", com::Variant(page == 4 ? centre != 0 : false));
        qrLon = lon, qrLat = lat, qrScale = realScale_;
    } else {
        SheetRange(device, band, &range, &area);
        // The QR code takes Global's present position and scale here; they stay 0 if there is no
        // Global.
        com::DispPtr global = ObjectProperty(frame_.Get(), u"Global");
        if (global) {
            global.GetI4(u"Longitude", &qrLon);
            global.GetI4(u"Latitude", &qrLat);
            global.GetI4(u"RealScale", &qrScale);
        }
    }
    const gdi::Rect target = t.Map(area);
    const bool mono = options_[kOptMonochrome].BoolValue();
    if (mono) {
        com::Variant name(kMonochromePalette);
        view_.Invoke1(u"SetPrintPalette", &name);
    }
    if (!target.Empty()) {
        DrawPrintView(view_, dc, target, range);
        const gdi::Brush saved = dc.SelectBrush({gdi::Brush::Style::Solid, 0});
        dc.FrameRect(target, 0x000000);
        dc.SelectBrush(saved);
        if (options_[kOptQR].BoolValue())
            DrawQRCode(dc, target, range, qrScale, QRText(QRBaseAddress(), qrLon, qrLat, qrScale));
    }
    // The restoring steps sit outside the empty-target check, so flags and palette are reset even
    // when nothing was drawn.
    if (deca) {
        SetView(view_, u"DispLGauge", com::Variant(gauge != 0));
        SetView(view_, u"DispCenterMark", com::Variant(centre != 0));
    }
    if (mono) view_.Invoke0(u"ClearPrintPalette");
}

// Reads position and scale from the view rather than the members, so in grid mode the specifiers
// describe the sheet just drawn.
SpecifierSource CMapPrint::Source() {
    SpecifierSource s;
    s.longitude = ViewI4(view_, u"Longitude");
    s.latitude = ViewI4(view_, u"Latitude");
    s.realScale = ViewI4(view_, u"RealScale");
    s.now = clock_ ? clock_() : 0;
    com::DispPtr global = ObjectProperty(frame_.Get(), u"Global");
    if (global) {
        com::Variant a;
        if (SUCCEEDED(global.GetPropertyByName(u"ActiveSpot", &a)) && a.vt != VT_EMPTY && a.vt != VT_NULL) {
            s.activeSpotSet = true;
            s.activeSpot = com::ToStr(a);
        }
    }
    const int32_t lon = s.longitude, lat = s.latitude;
    com::DispPtr view = view_;
    // The lambda holds its own copies of the pointers and position, so it still works after this
    // method returns. Global's name is used when its position equals the view's; otherwise the
    // view is asked for the name at its own position.
    s.landName = [global, view, lon, lat]() {
        int32_t glon = 0, glat = 0;
        std::u16string name;
        if (global && SUCCEEDED(global.GetI4(u"Longitude", &glon)) &&
            SUCCEEDED(global.GetI4(u"Latitude", &glat)) && glon == lon && glat == lat) {
            TextProperty(global.Get(), u"LandName", &name);
            return name;
        }
        com::Variant r;
        if (view && SUCCEEDED(view.Invoke0(u"GetLandName", &r)) && r.vt == VT_BSTR) name = com::ToStr(r);
        return name;
    };
    return s;
}

// Draws three consecutive texts, starting at index first, aligned left, centre and right in the
// same band. The band is painted white beforehand, even if the font can't be created.
void CMapPrint::Texts(gdi::DeviceContext& dc, const PageTransform& t, const gdi::Rect& band,
                      int32_t page, int first) {
    const gdi::Rect r = t.Map(band);
    if (r.Empty()) return;
    const SpecifierSource src = Source();
    dc.FillRect(r, 0xFFFFFF);
    gdi::LogFont lf;
    // A negative height asks for character height rather than cell height; the shorter side keeps
    // the text within the band.
    lf.height = -std::min(r.bottom - r.top, r.right - r.left);
    lf.face = u"ＭＳ 明朝";
    std::shared_ptr<gdi::Font> font = gdi::CreateFont(lf);
    if (!font) return;
    auto savedFont = dc.SelectFont(font);
    const gdi::ColorRef savedColour = dc.SetTextColor(0);
    const bool savedBk = dc.SetBkTransparent(true);
    const uint32_t align[3] = {gdi::kDtLeft, gdi::kDtCenter, gdi::kDtRight};
    for (int i = 0; i < 3; ++i) {
        std::string expanded = ExpandSpecifiers(settings_.texts[static_cast<size_t>(first + i)], src);
        // The middle header text of a multi-sheet job gets the sheet number in front: page 1 of 9
        // starts with "2 / 9 ".
        if (first == 0 && i == 1 && pageCount_ > 1) {
            // The sheet number is formatted alone: a header text is never a format.
            char prefix[48];
            std::snprintf(prefix, sizeof prefix, "%d / %d ", page + 1, pageCount_);
            expanded = CutCp932(std::string(prefix) + ToSjis(u"枚目 ", 16) + expanded, kMaxExpanded);
        }
        if (expanded.empty()) continue;
        // DrawText takes the box by pointer, so every text gets a fresh copy of the band.
        gdi::Rect box = r;
        dc.DrawText(FromSjis(expanded), &box, align[i] | gdi::kDtSingleLine);
    }
    dc.SetBkTransparent(savedBk);
    dc.SetTextColor(savedColour);
    dc.SelectFont(savedFont);
}

void CMapPrint::DrawHeader(gdi::DeviceContext& dc, CPrintDev&, const PageTransform& t,
                           const gdi::Rect& band, int32_t page) {
    Texts(dc, t, band, page, kHeaderLeft);
}

void CMapPrint::DrawFooter(gdi::DeviceContext& dc, CPrintDev&, const PageTransform& t,
                           const gdi::Rect& band, int32_t page) {
    Texts(dc, t, band, page, kFooterLeft);
}

void CMapPrint::DrawPageExtras(gdi::DeviceContext& dc, CPrintDev&, const PageTransform& t,
                               const LabelBoxes& labels, int32_t page) {
    if (!options_[kOptDeca].BoolValue() || !options_[kOptDecaLabel].BoolValue()) return;
    const std::array<int32_t, 4> numbers = GlueNumbers(page);
    // This order has to match the array from GlueNumbers: top, bottom, left, right.
    const gdi::Rect boxes[4] = {labels.top, labels.bottom, labels.left, labels.right};
    for (int i = 0; i < 4; ++i) {
        if (numbers[static_cast<size_t>(i)] == 0) continue;
        gdi::Rect r = t.Map(boxes[i]);
        if (r.Empty()) continue;
        dc.FillRect(r, 0xEEEEEE);
        gdi::LogFont lf;
        // The digits take 70 percent of the box's shorter side. The lower bound of 1 matters
        // because a height of 0 would select a default size.
        lf.height = -std::max(1, std::min(r.bottom - r.top, r.right - r.left) * 7 / 10);
        lf.face = u"ＭＳ Ｐゴシック";
        std::shared_ptr<gdi::Font> font = gdi::CreateFont(lf);
        if (!font) continue;
        auto savedFont = dc.SelectFont(font);
        const gdi::ColorRef savedColour = dc.SetTextColor(0);
        dc.DrawText(::text::Utf8ToUtf16(std::to_string(numbers[static_cast<size_t>(i)])), &r,
                    gdi::kDtCenter | gdi::kDtVCenter | gdi::kDtSingleLine);
        dc.SetTextColor(savedColour);
        dc.SelectFont(savedFont);
    }
}

// Must run after the header and footer, which still need the sheet's own position. The other modes
// never move the view, so there is nothing to undo.
void CMapPrint::EndPage() {
    if (!options_[kOptDeca].BoolValue() || !view_) return;
    SetView(view_, u"Longitude", com::Variant(longitude_));
    SetView(view_, u"Latitude", com::Variant(latitude_));
    SetView(view_, u"RealScale", com::Variant(realScale_));
}

// Saves the choices after a successful job and leaves the stored ones alone otherwise. Values come
// from the copies made by Calc, which include a fallback made while drawing.
void CMapPrint::Term(bool ok, const OptionList& options) {
    (void)options;
    if (!ok) return;
    com::DispPtr item = CreateItem(frame_.Get());
    if (!item) return;
    auto put = [&](const char16_t* name, const char16_t* value) {
        com::Variant v(value);
        item.PutPropertyByName(name, &v);
    };
    // A print range changed by the fallback is saved as "fill the paper".
    put(u"PrintArea", areaReset_ || options_[kOptPrintArea1].BoolValue() ? u"1" : u"2");
    put(u"SqueezePrint", options_[kOptSqueeze].BoolValue() ? u"-1" : options_[kOptDeca].BoolValue() ? u"1" : u"0");
    put(u"DecaPrintLabel", options_[kOptDecaLabel].BoolValue() ? u"-1" : u"0");
    put(u"MonochromePrint", options_[kOptMonochrome].BoolValue() ? u"-1" : u"0");
    put(u"QR", options_[kOptQR].BoolValue() ? u"-1" : u"0");
    WritePrintSection(frame_.Get(), item.Get());
}

}  // namespace vlnprint

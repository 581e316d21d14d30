/*
 * Draws one map tile at a time from its packed data, turning lines, areas, labels, symbols and
 * logos into pen, brush, text and pixel output. BeginTile stores the tile's device context, origin
 * and scale, readies the scale tables and fonts, then hands the data to CMapDataParser, which
 * calls back into the style and draw methods. A style setter leaves its choice in the context or
 * in members, so it has to run before the matching draw method. Coordinates arrive in tile units
 * and go through Map, while sizes go through the S table. CDIBMapDrawer reuses all this but writes
 * area fills and cell pixels straight into a canvas.
 */
#include "Programs/Applications/VLNMap/render/MapDrawer.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnmap {
namespace {

using vln::mapfmt::Point;

constexpr const char16_t* kLabelFace = u"ＭＳ ゴシック";
constexpr int32_t kLabelPoints[3] = {80000, 95000, 120000};  // ten-thousandths of a point
// kDtNoClip lets callers pass a tiny or zero-size rectangle: only its centre matters, and the text
// spreads evenly around it.
constexpr uint32_t kCentreFlags = gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtVCenter |
                                  gdi::kDtCenter;

// (a * b) / c rounded to the nearest, halves away from zero.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
    // The product is formed in 64 bits so that it cannot overflow for 32-bit inputs. The rounding
    // needs c to be positive.
    const int64_t p = a * b;
    return static_cast<int32_t>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}

// The octant flags of a direction (eastward c, southward s).
void Octant(int32_t c, int32_t s, bool* reverse, bool* vertical) {
    // The constant is a hair below pi, so exact directions such as due west come out just above
    // 180 and truncate to 180, not 179. A zero vector gives angle 0.
    int angle = static_cast<int>(std::atan2(static_cast<double>(s), static_cast<double>(c)) *
                                 180.0 / 3.1415926);
    while (angle < 0) angle += 360;
    angle %= 360;
    // Text running leftward or upward is reversed so that it still reads left to right or top to
    // bottom. Due west is 180, octant 4: reversed, not vertical. Straight up is 270, octant 6:
    // both. Straight down is 90, octant 2: vertical only.
    const int octant = angle / 45;
    *reverse = octant >= 3 && octant <= 6;
    *vertical = octant == 1 || octant == 2 || octant == 5 || octant == 6;
}

}  // namespace

// Precomputes the tile-unit to pixel conversions for one scale, so that drawing needs only
// lookups. The x and y tables cover -512 to 511, which leaves room for points outside the 0 to 255
// tile, and the size table covers -256 to 255.
void ScaleTables::Build(const ScalingRecord& s) {
    // A zero divisor counts as 1, which keeps the divisions below defined.
    const int32_t xd = s.xDivisor ? s.xDivisor : 1;
    const int32_t yd = s.yDivisor ? s.yDivisor : 1;
    const int32_t sd = s.sizeDivisor ? s.sizeDivisor : 1;
    for (int32_t i = -512; i < 512; ++i) {
        // At a 1:1 scale, 255 becomes 41055 >> 7 = 320, so a tile is 320 pixels wide.
        x_[static_cast<size_t>(i + 512)] = ((i * 161) >> 7) * s.xMultiplier / xd;
        // The y axis flips here: at 1:1, unit 0 gives 61455 >> 8 = 240, the bottom edge, and unit
        // 255 gives 0, the top.
        y_[static_cast<size_t>(i + 512)] = ((61455 - i * 241) >> 8) * s.yMultiplier / yd;
    }
    for (int32_t k = -256; k < 256; ++k) {
        const int32_t v = k * s.sizeMultiplier / sd;
        // No size is ever 0: pens keep a width of at least one pixel for small positive sizes, and
        // DrawSymbolLabel can divide by S(10). It also means that size 0 yields 1.
        s_[static_cast<size_t>(k + 256)] = v == 0 ? 1 : v;
    }
    for (size_t i = 0; i < 3; ++i) {
        const int64_t cy = static_cast<int64_t>(kLabelPoints[i]) * s.sizeMultiplier / sd;
        // Converts points to pixels at 96 per inch; 720000 is 72 points per inch times ten
        // thousand. At 1:1 the three heights are 11, 13 and 16 pixels.
        labelHeight_[i] = MulDivRound(cy, 96, 720000);
    }
}

// Returns an empty path when the install folder can't be found.
std::string SymbolSheetPath() {
    std::string root;
    if (!vfs::InstallFolder(&root)) return {};
    return root + "/Resources/VLNMap/MapSymbols.bmp";
}

// Returns null when the bitmap can't be read or has the wrong size. The size is strict because
// cells are located by fixed offsets into the sheet; the symbol methods draw no cells while they
// have no sheet.
std::shared_ptr<const gdi::Bitmap8> LoadSymbolSheet(const std::string& path) {
    auto sheet = std::make_shared<gdi::Bitmap8>();
    if (!gdi::LoadBmp8(path, sheet.get())) return nullptr;
    if (sheet->width != kSymbolSheetSize || sheet->height != kSymbolSheetSize) return nullptr;
    return sheet;
}

CMapDrawer::CMapDrawer(const MapStyleTables* styles, const Palette* palette)
    : styles_(styles), palette_(palette) {
    for (int i = 0; i < 256; ++i) {
        identityMap_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        // Logo pixel values are shifted by half the palette, wrapping round: 5 becomes 133 and 200
        // becomes 72.
        logoMap_[static_cast<size_t>(i)] = static_cast<uint8_t>((i + 128) % 256);
    }
}

void CMapDrawer::PrepareScaling(const ScalingRecord& scaling) {
    // Tables and fonts are kept from tile to tile and rebuilt only when the scale changes.
    if (built_ && scaling_.SameScale(scaling)) return;
    scaling_ = scaling;
    built_ = true;
    // The tables come before the fonts, whose sizes are read from them.
    tables_.Build(scaling);
    for (size_t i = 0; i < 3; ++i)
        labelFonts_[i] = gdi::CreateFont({-tables_.LabelLineHeight(static_cast<int>(i)), 0, 200,
                                          kLabelFace});
    shieldFont_ = gdi::CreateFont({-tables_.S(14), -tables_.S(5), 700, kLabelFace});
}

// Draws a whole tile and puts the context's pen, brush, font, text colour and background mode back
// afterwards. dc_ is set only for the length of this call, so the drawing methods that use it must
// be reached from here.
void CMapDrawer::BeginTile(const ScalingRecord& scaling, gdi::DeviceContext* dc,
                           const CVectorIntermediate& unit, int32_t originX, int32_t originY,
                           uint32_t groupMask) {
    if (dc == nullptr) return;
    dc_ = dc;
    // Forces the first label to select its font, since the context arrives with its caller's font
    // and PrepareScaling may have replaced the label fonts.
    lastSlot_ = -1;
    scaleId_ = unit.scaleId;
    originX_ = originX;
    originY_ = originY;
    this->groupMask = groupMask;
    PrepareScaling(scaling);
    const gdi::Pen oldPen = dc->CurrentPen();
    const gdi::Brush oldBrush = dc->CurrentBrush();
    std::shared_ptr<gdi::Font> oldFont = dc->CurrentFont();
    const gdi::ColorRef oldText = dc->TextColor();
    const bool oldBk = dc->SetBkTransparent(true);
    // Bit 0 of the mask asks for the background, which has to go down before the parser draws over
    // it. Its colour comes from areaA for scale ids up to 2 and from areaB above that.
    if (groupMask & 1) {
        const uint8_t fill =
            scaleId_ <= 2 ? styles_->areaA[40].fill : styles_->areaB[0].fill;
        dc->FillRect({originX, originY, originX + tables_.X(255), originY + tables_.Y(0)},
                     Colour(fill));
    }
    CMapDataParser<CMapDrawer>::Draw(*this, unit.Bytes(), unit.Length());
    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    dc->SelectFont(std::move(oldFont));
    dc->SetTextColor(oldText);
    dc->SetBkTransparent(oldBk);
    dc_ = nullptr;
}

// Paints a plain tile without any map data. It works on the dc argument and leaves dc_ alone, so
// it needs no BeginTile, only the scale tables.
void CMapDrawer::FillMissingTile(const ScalingRecord& scaling, gdi::DeviceContext* dc,
                                 int32_t originX, int32_t originY) {
    if (dc == nullptr) return;
    PrepareScaling(scaling);
    dc->FillRect({originX, originY, originX + tables_.X(255), originY + tables_.Y(0)},
                 Colour(kMissingTileColour));
}

// Converts the current item's points to pixels in mapped_. The tile-unit originals stay in points,
// where StrokeOutline still needs them for its exact comparisons.
size_t CMapDrawer::MapPoints() {
    for (size_t i = 0; i < pointCount; ++i) mapped_[i] = Map(points[i]);
    return pointCount;
}

// ---- lines ----

bool CMapDrawer::SetCasedLineStyle(int row, bool variant) {
    // Cased lines take two passes: the wider-ranging casing colour first, then, when pass is 1,
    // the core colour on top. The width table holds the casing and core codes of the normal line,
    // followed by those of the variant.
    const CasedLineStyle& style = styles_->cased[static_cast<size_t>(row & 7)];
    if (!style.enabled) return false;
    const bool core = pass == 1;
    const uint8_t code = casing_.widths[static_cast<size_t>((variant ? 2 : 0) + (core ? 1 : 0))];
    const uint8_t colour = core ? style.core : casing_.casing[static_cast<size_t>(row & 7)];
    // Width codes count eighths of a size unit: at 1:1 a code of 40 gives a pen 5 pixels wide.
    dc_->SelectPen({gdi::Pen::Style::Solid, tables_.S(code) / 8, Colour(colour)});
    return true;
}

void CMapDrawer::DrawCasedLine() { dc_->Polyline(mapped_.data(), MapPoints()); }

bool CMapDrawer::SetPlainLineStyle(int row, bool variant) {
    // Plain lines have no core, so they are skipped in pass 1 instead of being drawn twice.
    if (pass == 1) return false;
    // Plain lines use entries 0 to 15 of lineText: 8 to 15 for scale ids up to 2, 0 to 7 for the
    // rest. The text styles of groups 1 to 3 start at entry 16.
    const LineTextStyle& entry =
        styles_->lineText[static_cast<size_t>((scaleId_ <= 2 ? 8 : 0) + (row & 7))];
    if (!entry.enabled) return false;
    const uint8_t style = variant ? entry.b : entry.a;
    int32_t width;
    // The low four bits of the style byte tell whether the line is dashed. The high four bits set
    // a solid line's width, so 3 there gives S(4); a dashed line uses only the lowest of them and
    // is S(1) or S(2) wide.
    dashed_ = (style & 15) == kDashedLineKind;
    if (dashed_)
        width = tables_.S(1 + ((style >> 4) & 1));
    else
        width = tables_.S(1 + (style >> 4));
    dc_->SelectPen({gdi::Pen::Style::Solid, width, Colour(entry.colour)});
    return true;
}

void CMapDrawer::DrawPlainLine() {
    const size_t n = MapPoints();
    if (!dashed_) {
        dc_->Polyline(mapped_.data(), n);
        return;
    }
    // Dash walk: pen down at the first point, the counter at D; every Bresenham pixel counts
    // down, and when the counter falls below zero the pen draws (or moves) to that pixel and
    // flips. Each segment counts both its ends, so shared vertices count twice.
    const int32_t dash = tables_.S(2);
    // The counter runs on across vertices, so the pattern doesn't restart at each bend. At 1:1 the
    // dash is 2 and the pen acts on every third counted pixel, as the counter goes 1, 0, -1.
    int32_t counter = dash;
    bool down = true;
    if (n == 0) return;
    dc_->MoveTo(mapped_[0].x, mapped_[0].y);
    for (size_t i = 0; i + 1 < n; ++i) {
        gdi::BresenhamWalk(mapped_[i].x, mapped_[i].y, mapped_[i + 1].x, mapped_[i + 1].y,
                           [&](int32_t x, int32_t y) {
                               if (--counter >= 0) return;
                               if (down)
                                   dc_->LineTo(x, y);
                               else
                                   dc_->MoveTo(x, y);
                               down = !down;
                               counter = dash;
                           });
    }
}

// ---- areas ----

bool CMapDrawer::SetAreaStyle(int index) {
    // Areas are drawn in one pass only; pass 1 is left to the line cores.
    if (pass == 1) return false;
    const AreaStyle& style =
        (scaleId_ <= 2 ? styles_->areaA : styles_->areaB)[static_cast<size_t>(index & 63)];
    if (!style.enabled) return false;
    areaFill_ = style.fill;
    areaOutline_ = style.outline;
    areaOutlineOn_ = (style.flags & kAreaOutline) != 0;
    areaHatched_ = (style.flags & kAreaHatched) != 0;
    dc_->SelectBrush({areaHatched_ ? gdi::Brush::Style::CrossHatch : gdi::Brush::Style::Solid,
                      Colour(areaFill_)});
    return true;
}

void CMapDrawer::DrawArea() {
    if (pointCount == 0) return;
    // The ring is closed in place, so the points array needs room for one more entry and
    // pointCount stays one higher after the call.
    points[pointCount++] = points[0];  // close the ring
    const size_t n = MapPoints();
    // The fill is made without a pen because the polygon's own edge would include the bridges
    // between rings and the tile border. StrokeOutline draws the outline without them.
    const gdi::Pen pen = dc_->SelectPen({gdi::Pen::Style::Null, 0, 0});
    dc_->Polygon(mapped_.data(), n);
    dc_->SelectPen(pen);
    if (areaOutlineOn_) StrokeOutline(n);
}

// Outlines a closed polygon that may hold several rings joined by bridges. Take A B C D A P Q R P
// A, an outer ring and a hole: both inner A and P pairs are marked, as is the last point. Points 0
// to 4 and 5 to 8 are stroked, while the steps A to P and P to A join two marked neighbours and
// are left out.
void CMapDrawer::StrokeOutline(size_t n) {
    if (n < 2) return;
    dc_->SelectPen({gdi::Pen::Style::Solid, tables_.S(1), Colour(areaOutline_)});
    // Split points: a point that recurs later (not beyond the second-last) and its first
    // recurrence mark ring joins; the last point is marked too.
    thread_local std::array<uint8_t, vln::mapfmt::kMaxItemPoints + 1> marked;
    // The buffer is shared by all calls on the thread, so the entries in use are cleared first.
    std::fill(marked.begin(), marked.begin() + n, 0);
    for (size_t k = 0; k + 2 < n; ++k) {
        // The search stops before the last point, since the closing point equals the first one in
        // every ring and would otherwise mark it as a join.
        for (size_t j = k + 1; j + 1 < n; ++j) {
            if (points[j] == points[k]) {
                marked[k] = 1;
                marked[j] = 1;
                break;
            }
        }
    }
    marked[n - 1] = 1;
    // Gives one bit per tile side, two at a corner. Ends (0,0) and (0,100) have codes 5 and 1,
    // which share the left bit, so that segment lies on the border. Ends (0,50) and (50,0) have 1
    // and 4, so that one crosses the tile and is kept.
    auto code = [&](size_t i) {
        const Point& p = points[i];
        return (p.x <= 0 ? 1 : 0) | (p.x >= 255 ? 2 : 0) | (p.y <= 0 ? 4 : 0) |
               (p.y >= 255 ? 8 : 0);
    };
    // Strokes points s..e, leaving out segments that lie along one side of the tile border.
    auto stroke = [&](size_t s, size_t e) {
        size_t start = s;
        for (size_t i = s + 1; i <= e; ++i) {
            const int c = code(i);
            if (c != 0 && (c & code(i - 1)) != 0) {
                // A border segment ends the current run at its first point and starts a new one at
                // its second. A run of a single point has nothing to draw.
                if (i - 1 > start) dc_->Polyline(&mapped_[start], i - start);
                start = i;
            }
        }
        if (e > start) dc_->Polyline(&mapped_[start], e - start + 1);
    };
    size_t s = 0;
    for (size_t i = 1; i < n; ++i) {
        if (!marked[i]) continue;
        if (marked[i - 1])
            s = i;  // a bridge between rings
        else {
            stroke(s, i);
            s = i;
        }
    }
}

// ---- texts ----

const LineTextStyle* CMapDrawer::TextStyle(int group, int cls) const {
    // Font group 0 has no text style.
    if (group < 1 || group > 3) return nullptr;
    // Groups 1 to 3 with 16 classes each land on entries 16 to 63, clear of the plain line styles.
    const LineTextStyle& style = styles_->lineText[static_cast<size_t>(group * 16 + (cls & 15))];
    return style.enabled ? &style : nullptr;
}

bool CMapDrawer::UseTextStyle(const LineTextStyle& style) {
    dc_->SetTextColor(Colour(style.colour));
    const int slot = style.b % 3;
    // Fails when the font could not be created; the callers then draw nothing for the item.
    if (!labelFonts_[static_cast<size_t>(slot)]) return false;
    // Skips selecting a font that is already in the context. This holds only while other methods
    // that change the font put it back, as DrawShield does.
    if (slot != lastSlot_) {
        dc_->SelectFont(labelFonts_[static_cast<size_t>(slot)]);
        lastSlot_ = slot;
    }
    lineHeight_ = tables_.LabelLineHeight(slot);
    return true;
}

namespace {
// The long vowel mark drawn upright in vertical text.
bool IsLongVowel(const uint8_t* p, int n) { return n == 2 && p[0] == 0x81 && p[1] == 0x5B; }
std::u16string Chars(const uint8_t* p, int n, bool replaceBar) {
    // Only a run of exactly one two-byte character is matched, so callers wanting the upright bar
    // pass one character at a time.
    if (replaceBar && IsLongVowel(p, n)) return u"｜";
    return text::FromCp932(std::string_view(reinterpret_cast<const char*>(p),
                                            static_cast<size_t>(n)));
}
}  // namespace

void CMapDrawer::DrawChars(const uint8_t* text, int length, bool replaceBar, gdi::Point,
                           const gdi::Rect& rect, uint32_t format) {
    gdi::Rect r = rect;
    dc_->DrawText(Chars(text, length, replaceBar), &r, format);
}

void CMapDrawer::DrawPointText(const uint8_t* text, int length, int x, int y, int cls,
                               bool vertical, int group) {
    const LineTextStyle* style = TextStyle(group, cls);
    if (style == nullptr || !UseTextStyle(*style)) return;
    const gdi::Point a = Map({x, y});
    const int32_t m = LineHeight();
    if (vertical) {
        // Vertical text is taken as two-byte characters stacked one line height apart and centred
        // on the anchor. Three characters at height 13 start at 19 and 6 pixels above it and 7
        // below.
        const int n = length / 2;
        int32_t top = a.y - n * m / 2;
        for (int i = 0; i < n; ++i, top += m)
            DrawChars(text + 2 * i, 2, true, a, {a.x, top, a.x, top},
                      gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtCenter);
        return;
    }
    // A line feed splits the label in two. The byte search can't hit half a character, because
    // 0x0A is never a trail byte in code page 932.
    const uint8_t* br = static_cast<const uint8_t*>(std::memchr(text, 0x0A, static_cast<size_t>(length)));
    if (br == nullptr) {
        DrawChars(text, length, false, a, {a.x - 10, a.y - 10, a.x + 10, a.y + 10}, kCentreFlags);
        return;
    }
    const int e = static_cast<int>(br - text);
    // The first line sits on the anchor's height and the second hangs from it, so the pair is
    // centred without measuring.
    DrawChars(text, e, false, a, {a.x - 10, a.y - 10, a.x + 10, a.y},
              gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtBottom | gdi::kDtCenter);
    DrawChars(text + e + 1, length - e - 1, false, a, {a.x - 10, a.y, a.x + 10, a.y + 10},
              gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtCenter);
}

// Draws a label beside its symbol, then the symbol, then an optional leader, so later parts cover
// earlier ones. A disabled text style or a switched-off symbol suppresses all three. Without side
// the text runs right or down from the offset point; with side it ends there.
void CMapDrawer::DrawSymbolLabel(const uint8_t* text, int length, int symbol, int x, int y,
                                 int cls, bool side, int dx, int dy, bool vertical, int group) {
    const LineTextStyle* style = TextStyle(group, cls);
    if (style == nullptr) return;
    if (!styles_->symbolSwitch[static_cast<size_t>(symbol & 255)]) return;
    if (!UseTextStyle(*style)) return;
    const bool leader = style->a != 0;
    const gdi::Point a = Map({x, y});
    const int32_t m = LineHeight();
    // Offsets grow with the label height as well as the scale: at 1:1, dx 20 with a 13 pixel line
    // gives 20 * 13 / 10 = 26 pixels.
    const int32_t lx = a.x + tables_.S(dx) * m / tables_.S(10);
    const int32_t ly = a.y + tables_.S(dy) * m / tables_.S(10);
    gdi::Rect last{};
    auto draw = [&](const uint8_t* p, int n, bool bar, gdi::Rect r, uint32_t f) {
        // Remembers the latest rectangle, which the leader is drawn around at the end.
        last = r;
        DrawChars(p, n, bar, a, r, f);
    };
    if (vertical) {
        const int n = length / 2;
        if (!side) {
            int32_t top = ly - m / 2;
            for (int i = 0; i < n; ++i, top += m)
                draw(text + 2 * i, 2, true, {lx, top, lx, top},
                     gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtCenter);
        } else {
            // Character bottoms are placed so that the column ends at the offset point. Three
            // characters at height 13 have theirs at ly - 20, ly - 7 and ly + 6.
            int32_t b = ly + m / 2 - m * (n - 1);
            for (int i = 0; i < n; ++i, b += m)
                draw(text + 2 * i, 2, true, {lx - 100, b - 100, lx + 100, b},
                     gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtBottom | gdi::kDtCenter);
        }
    } else {
        const uint8_t* br =
            static_cast<const uint8_t*>(std::memchr(text, 0x0A, static_cast<size_t>(length)));
        const int e = br ? static_cast<int>(br - text) : length;
        const uint32_t f0 = gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtVCenter;
        if (!side) {
            const int32_t left = lx - m / 2, right = lx + 10;
            draw(text, e, false, {left, ly - 10, right, ly + 10}, f0);
            if (br) draw(br + 1, length - e - 1, false, {left, ly - 10 + m, right, ly + 10 + m}, f0);
        } else {
            const int32_t left = lx - 10, right = lx + m / 2;
            const uint32_t f1 = f0 | gdi::kDtRight;
            if (!br) {
                draw(text, e, false, {left, ly, right, ly}, f1);
            } else {
                // With side, the second line stays at the offset height and the first goes one
                // line above it; without side, the first stays and the second goes below.
                draw(br + 1, length - e - 1, false, {left, ly - 10, right, ly + 10}, f1);
                draw(text, e, false, {left, ly - 10 - m, right, ly + 10 - m}, f1);
            }
        }
        // The drawing rectangle has a fixed width unrelated to the text, so a single line is
        // measured first and the leader then fits its real extent.
        if (leader && !br) {
            gdi::Rect calc{0, 0, 0, 0};
            dc_->DrawText(Chars(text, e, false), &calc, gdi::kDtCalcRect | gdi::kDtSingleLine);
            const int32_t w = calc.right - calc.left;
            if (!side)
                last = {lx - m / 2, ly - m / 2, lx - m / 2 + w, ly + m / 2};
            else
                last = {lx + m / 2 - w, ly - m / 2, lx + m / 2, ly + m / 2};
        }
    }
    DrawSymbol(x, y, symbol);
    if (leader) DrawLeader(last, a);
}

// Underlines the label and links it to anchor a, or boxes it when the anchor is level with it. For
// the rectangle 100,50 to 140,63 the edges become 98, 48, 141 and 64. An anchor at (80,90) is left
// of the middle and below, so the path is (141,64), (98,64), (80,90).
void CMapDrawer::DrawLeader(const gdi::Rect& r, gdi::Point a) {
    const int32_t L = r.left - 2, R = r.right + 1, T = r.top - 2, B = r.bottom + 1;
    const int32_t M = L + (R - L) / 2;
    const int32_t N = a.x < M ? L : R;
    const int32_t F = a.x < M ? R : L;
    std::array<gdi::Point, 5> pts;
    size_t n = 0;
    pts[n++] = {F, B};
    pts[n++] = {N, B};
    if (a.y >= B) {
        pts[n++] = a;
    } else if (a.y < T) {
        // An anchor above the label and between its sides is reached by way of the near top
        // corner, so the line doesn't start across the text from the bottom edge.
        if (L < a.x && a.x < R) pts[n++] = {N, T};
        pts[n++] = a;
    } else {
        // The box takes five points, which fills pts exactly.
        pts[n++] = {N, T};
        pts[n++] = {F, T};
        pts[n++] = {F, B};
    }
    const gdi::Pen old = dc_->SelectPen({gdi::Pen::Style::Solid, tables_.S(1), Colour(1)});
    dc_->Polyline(pts.data(), n);
    dc_->SelectPen(old);
}

void CMapDrawer::DrawDirectedText(const uint8_t* text, int length, int x, int y, int c, int s,
                                  int cls, int group) {
    const LineTextStyle* style = TextStyle(group, cls);
    if (style == nullptr || !UseTextStyle(*style)) return;
    const gdi::Point a = Map({x, y});
    const int32_t m = LineHeight();
    const int32_t k = length / 2 - 1;
    // Starts half the text's span before the anchor. Six bytes make k = 2, so the three characters
    // sit at -1, 0 and +1 steps. The sums stay unscaled until each position is taken, so rounding
    // errors don't build up.
    int32_t ax = ((k * c) / -2) * 11 * m;
    int32_t ay = ((k * s) / -2) * 11 * m;
    const int32_t stepX = c * 11 * m, stepY = s * 11 * m;
    bool reverse = false, vertical = false;
    Octant(c, s, &reverse, &vertical);
    const int count = (length + 1) / 2;
    for (int i = 0; i < count; ++i, ax += stepX, ay += stepY) {
        const int ch = reverse ? count - 1 - i : i;
        // An odd length leaves a single byte as the last character; in reversed text that one is
        // placed first.
        const int n = std::min(2, length - 2 * ch);
        // Dividing by 8 and shifting by 10 scales by 8192. With c = 1024 and height 13 the step is
        // 146432, and the three offsets are -18, 0 and 17, as the shift rounds down.
        const int32_t px = a.x + ((ax / 8) >> 10), py = a.y + ((ay / 8) >> 10);
        DrawChars(text + 2 * ch, n, vertical, a, {px, py, px, py}, kCentreFlags);
    }
}

void CMapDrawer::DrawPathText(const uint8_t* text, int length, const Point* pts, int count,
                              int cls, int group) {
    const LineTextStyle* style = TextStyle(group, cls);
    if (style == nullptr || count <= 0 || !UseTextStyle(*style)) return;
    const gdi::Point first = Map(pts[0]), last = Map(pts[count - 1]);
    bool reverse = false, vertical = false;
    // The direction is taken from the first to the last point in pixels, where y already grows
    // downward as Octant expects. A single point gives a zero vector and normal order.
    Octant(last.x - first.x, last.y - first.y, &reverse, &vertical);
    const int chars = (length + 1) / 2;
    // Each character takes its own point, and drawing stops when either characters or points run
    // out.
    for (int i = 0; i < chars && i < count; ++i) {
        const int ch = reverse ? chars - 1 - i : i;
        const int n = std::min(2, length - 2 * ch);
        const gdi::Point p = Map(pts[i]);
        DrawChars(text + 2 * ch, n, vertical, p, {p.x, p.y, p.x, p.y}, kCentreFlags);
    }
}

// ---- symbols ----

void CMapDrawer::SymbolCell(int x, int y, int cell) {
    if (!sheet_) return;
    const gdi::Point p = Map({x, y});
    const int32_t side = tables_.S(16);
    const CellSource src{sheet_->bits.data(), sheet_->width, sheet_->height, sheet_->stride};
    // The sheet is a grid 16 cells wide, so cell 211 is column 3 of row 13. The result is centred
    // on the point.
    DrawCell(p.x - side / 2, p.y - side / 2, side, side, src, (cell % 16) * kSymbolCell,
             (cell / 16) * kSymbolCell, kSymbolCell, kSymbolCell, identityMap_);
}

void CMapDrawer::DrawSymbol(int x, int y, int code) {
    if (!styles_->symbolSwitch[static_cast<size_t>(code & 255)]) return;
    SymbolCell(x, y, code & 255);
}

void CMapDrawer::DrawShield(int number, int kind, int x, int y) {
    if (!styles_->display.shields) return;
    // A shield covers two by two cells, hence the step of 2: numbers up to 99 start at cell 176 or
    // 180, larger ones at 178 or 182, which are columns 2 and 6 of row 11.
    int base = kind == 0 ? 176 : 180;
    if (number > 99) base += 2;
    const gdi::Point p = Map({x, y});
    if (sheet_) {
        const int32_t side = tables_.S(32);
        const CellSource src{sheet_->bits.data(), sheet_->width, sheet_->height, sheet_->stride};
        DrawCell(p.x - side / 2, p.y - side / 2, side, side, src, (base % 16) * kSymbolCell,
                 (base / 16) * kSymbolCell, 2 * kSymbolCell, 2 * kSymbolCell, identityMap_);
    }
    if (!shieldFont_) return;
    // At most three digits: numbers of 1000 and more show their last three, zero-padded.
    char digits[8];
    const int shown = number % 1000;
    const int len = std::snprintf(digits, sizeof digits, number >= 1000 ? "%03d" : "%d", shown);
    const int32_t half = 48 * len;
    // The label font goes back afterwards, or lastSlot_ would no longer match the context and the
    // next label could appear in the shield font.
    std::shared_ptr<gdi::Font> oldFont = dc_->SelectFont(shieldFont_);
    const gdi::ColorRef oldColour = dc_->SetTextColor(Colour(7));
    gdi::Rect r{p.x - half, p.y - 30, p.x + half + 1, p.y + 29};
    std::u16string s(digits, digits + len);
    dc_->DrawText(s, &r, kCentreFlags);
    dc_->SelectFont(std::move(oldFont));
    dc_->SetTextColor(oldColour);
}

void CMapDrawer::DrawVariantSymbol(int x, int y, int variant, int symbol) {
    static constexpr uint8_t kVariantColours[4] = {0x3E, 0x45, 0x44, 0x00};
    // Cell pixels of value 62 take the variant's colour. The entry must be set before SymbolCell,
    // which looks colours up while it draws.
    identityMap_[62] = kVariantColours[variant & 3];
    SymbolCell(x, y, 208 + (symbol & 31));
}

void CMapDrawer::DrawFixedSymbol(int x, int y) { SymbolCell(x, y, 240); }

void CMapDrawer::DrawLogo(int x16, int y16, int large, int small) {
    // The scale id is used as a shift count below, so it is limited to 0 to 12.
    if (logos_ == nullptr || scaleId_ < 0 || scaleId_ > 12) return;
    // Logo positions use units of which 900 across and 600 down span a tile at scale id 0,
    // doubling with each id. At id 3, x16 = 3600 gives 918000 / 7200 = 127, about mid-tile.
    const int32_t tx = x16 * 255 / ((1 << scaleId_) * 900);
    const int32_t ty = y16 * 255 / ((1 << scaleId_) * 600);
    if (!detail::InRange(tx, ty)) return;
    const CLogo* logo = logos_->FindLogo(static_cast<uint8_t>(large), static_cast<uint8_t>(small));
    // A logo with too few pixels for its stated size is skipped, since DrawCell would read past
    // its end.
    if (logo == nullptr || logo->Width() == 0 || logo->Height() == 0 ||
        logo->Pixels().size() < logo->Stride() * logo->Height())
        return;
    const gdi::Point p = Map({tx, ty});
    const int32_t w = logo->Width(), h = logo->Height();
    const CellSource src{logo->Pixels().data(), w, h, static_cast<int32_t>(logo->Stride())};
    DrawCell(p.x - tables_.S(w / 2), p.y - tables_.S(h / 2), tables_.S(w), tables_.S(h), src, 0,
             0, w, h, logoMap_);
}

bool CMapDrawer::TrailerKindEnabled(int kind) const {
    switch (kind) {
        case vln::mapfmt::kBlockVariantSymbols: return styles_->display.variantSymbols != 0;
        case vln::mapfmt::kBlockFixedSymbols: return styles_->display.fixedSymbols != 0;
        case vln::mapfmt::kBlockLogos: return styles_->display.logos != 0 && logos_ != nullptr;
        default: return false;
    }
}

// Stretches or shrinks a block of source pixels to the target size by picking the nearest earlier
// pixel. Each row is drawn as horizontal lines, one for each run of equal values, so a pen is
// selected per run and not per pixel.
void CMapDrawer::DrawCell(int32_t x, int32_t y, int32_t width, int32_t height,
                          const CellSource& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                          const std::array<uint8_t, 256>& map) {
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return;
    const gdi::Pen old = dc_->CurrentPen();
    for (int32_t row = 0; row < height; ++row) {
        const int32_t py = y + row;
        if (py < 0) continue;
        // The row number stays below height, so the result stays inside the source block: with sh
        // 10 and height 15, row 14 reads source row 9.
        const int32_t srow = sy + row * sh / height;
        int32_t runStart = -1;
        uint8_t runValue = 0;
        auto flush = [&](int32_t endCol) {
            if (runStart < 0) return;
            dc_->SelectPen({gdi::Pen::Style::Solid, 1, Colour(map[runValue])});
            // endCol is one past the run, which suits the GDI rule that a line leaves out its end
            // point.
            const gdi::Point seg[2] = {{x + runStart, py}, {x + endCol, py}};
            dc_->Polyline(seg, 2);
            runStart = -1;
        };
        for (int32_t col = 0; col < width; ++col) {
            if (x + col < 0) continue;
            const uint8_t v = src.At(sx + col * sw / width, srow);
            if (v == kTransparentCellValue) {
                flush(col);
                continue;
            }
            if (runStart >= 0 && v != runValue) flush(col);
            if (runStart < 0) {
                runStart = col;
                runValue = v;
            }
        }
        // A run that reaches the right edge has no later pixel to end it.
        flush(width);
    }
    dc_->SelectPen(old);
}

// ---- the canvas drawer ----

CDIBMapDrawer::CDIBMapDrawer(const MapStyleTables* styles, const Palette* palette,
                             MapCanvas* canvas)
    : CMapDrawer(styles, palette), canvas_(canvas), solid_(canvas, 0), hatched_(canvas, 0) {}

bool CDIBMapDrawer::SetAreaStyle(int index) {
    if (pass == 1) return false;
    const AreaStyle& style =
        (scaleId_ <= 2 ? styles_->areaA : styles_->areaB)[static_cast<size_t>(index & 63)];
    if (!style.enabled) return false;
    // No brush is selected here, as the fill is written into the canvas as a palette index.
    // DrawArea picks it up from fillIndex_.
    areaFill_ = fillIndex_ = style.fill;
    areaOutline_ = style.outline;
    areaOutlineOn_ = (style.flags & kAreaOutline) != 0;
    areaHatched_ = (style.flags & kAreaHatched) != 0;
    return true;
}

void CDIBMapDrawer::DrawArea() {
    if (pointCount == 0) return;
    points[pointCount++] = points[0];
    const size_t n = MapPoints();
    CDIBPolygon& writer = areaHatched_ ? static_cast<CDIBPolygon&>(hatched_) : solid_;
    writer.SetIndex(fillIndex_);
    FillArea(filler_, mapped_.data(), n, writer);
    // The outline still goes through dc_, so the context given to BeginTile must draw on the same
    // canvas for it to meet the fill.
    if (areaOutlineOn_) StrokeOutline(n);
}

void CDIBMapDrawer::DrawCell(int32_t x, int32_t y, int32_t width, int32_t height,
                             const CellSource& src, int32_t sx, int32_t sy, int32_t sw,
                             int32_t sh, const std::array<uint8_t, 256>& map) {
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t py = y + row;
        if (py < 0 || py >= MapCanvas::kHeight) continue;
        // Canvas rows are stored bottom-up, so screen row 0 is the last row in memory.
        uint8_t* line = canvas_->MemoryRow(MapCanvas::kHeight - 1 - py);
        const int32_t srow = sy + row * sh / height;
        for (int32_t col = 0; col < width; ++col) {
            const int32_t px = x + col;
            if (px < 0 || px >= MapCanvas::kWidth) continue;
            const uint8_t v = src.At(sx + col * sw / width, srow);
            // Stores the palette index itself, where the base version turns it into a colour for a
            // pen. Transparent pixels leave the canvas as it was.
            if (v != kTransparentCellValue) line[px] = map[v];
        }
    }
}

}  // namespace vlnmap

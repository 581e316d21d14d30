// The map drawer: turns one data unit into the pixels of one tile. CMapDrawer draws through a
// device context (printing, and everything the canvas drawer does not write itself);
// CDIBMapDrawer writes area fills and symbol and logo pixels straight into the 8-bit canvas.
//
// A tile is drawn by BeginTile with the scaling record of the picture or print tile, the
// tile's origin on the target and a group mask; the drawer then walks the unit
// (CMapDataParser) and draws every record the mask, the pass and the style tables let through.
// Texts of font group 0 have no text style and are not drawn (the label search does not find
// them either).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Programs/Applications/VLNMap/canvas/Canvas.h"
#include "Programs/Applications/VLNMap/canvas/Polygon.h"
#include "Programs/Applications/VLNMap/format/MapDataParser.h"
#include "Programs/Applications/VLNMap/format/VectorIntermediate.h"
#include "Programs/Applications/VLNMap/render/MapStyles.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/image.h"

namespace vlnmap {

class CLogoTable;

// Scaling of one tile: tile units to pixels (x and y) and size units to pixels.
struct ScalingRecord {
    int32_t xMultiplier = 3;
    int32_t xDivisor = 1;
    int32_t yMultiplier = 3;
    int32_t yDivisor = 1;
    int32_t sizeMultiplier = 3;
    int32_t sizeDivisor = 1;
    int32_t width = 320;
    int32_t height = 240;
    bool SameScale(const ScalingRecord& o) const {
        return xMultiplier == o.xMultiplier && xDivisor == o.xDivisor &&
               yMultiplier == o.yMultiplier && yDivisor == o.yDivisor &&
               sizeMultiplier == o.sizeMultiplier && sizeDivisor == o.sizeDivisor;
    }
};

// The coordinate and size tables of a scaling:
//   X[i] = ((i * 161) >> 7) * xmul / xdiv and Y[i] = ((61455 - i * 241) >> 8) * ymul / ydiv
//   for i = -512..511; S[k] = k * smul / sdiv for k = -256..255, 0 replaced by 1.
class ScaleTables {
public:
    void Build(const ScalingRecord& s);
    int32_t X(int32_t i) const { return x_[static_cast<size_t>(Clamp(i, -512, 511) + 512)]; }
    int32_t Y(int32_t i) const { return y_[static_cast<size_t>(Clamp(i, -512, 511) + 512)]; }
    int32_t S(int32_t k) const { return s_[static_cast<size_t>(Clamp(k, -256, 255) + 256)]; }
    // Line height of label font slot 0, 1 or 2 (8.0, 9.5 and 12.0 points, times smul / sdiv,
    // at 96 pixels per inch): minus the font's height.
    int32_t LabelLineHeight(int slot) const { return labelHeight_[static_cast<size_t>(slot)]; }

private:
    static int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
    std::array<int32_t, 1024> x_{};
    std::array<int32_t, 1024> y_{};
    std::array<int32_t, 512> s_{};
    std::array<int32_t, 3> labelHeight_{};
};

// A source of cells: 8-bit pixels, rows bottom-up.
struct CellSource {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint8_t At(int32_t x, int32_t yFromTop) const {
        return bits[static_cast<size_t>(height - 1 - yFromTop) * stride + x];
    }
};

inline constexpr uint8_t kTransparentCellValue = 255;
inline constexpr int32_t kSymbolCell = 48;
inline constexpr int32_t kSymbolSheetSize = 768;
inline constexpr uint8_t kMissingTileColour = 110;

// The symbol sheet: <install folder>/Resources/VLNMap/MapSymbols.bmp, 768 x 768, 8 bits.
std::string SymbolSheetPath();
// Loads a sheet; null when the file is missing, damaged or not 768 x 768.
std::shared_ptr<const gdi::Bitmap8> LoadSymbolSheet(const std::string& path);

class CMapDrawer : public DrawWalkState {
public:
    // styles and palette are shared with the owner and must outlive the drawer.
    CMapDrawer(const MapStyleTables* styles, const Palette* palette);
    virtual ~CMapDrawer() = default;
    CMapDrawer(const CMapDrawer&) = delete;
    CMapDrawer& operator=(const CMapDrawer&) = delete;

    void SetSymbolSheet(std::shared_ptr<const gdi::Bitmap8> sheet) { sheet_ = std::move(sheet); }
    void SetLogoTable(const CLogoTable* table) { logos_ = table; }
    void SetPalette(const Palette* palette) { palette_ = palette; }
    // The casing colours and width codes for tiles of a ScaleID.
    void SetCasingForScale(int32_t scaleId) { casing_ = CasingForScale(scaleId); }
    void SetTwoPass(bool on) { twoPass = on; }
    void SetPass(int p) { pass = p; }

    // Draws one tile.
    void BeginTile(const ScalingRecord& scaling, gdi::DeviceContext* dc,
                   const CVectorIntermediate& unit, int32_t originX, int32_t originY,
                   uint32_t groupMask);
    // Fills a tile whose data is not loaded with the missing-tile colour.
    void FillMissingTile(const ScalingRecord& scaling, gdi::DeviceContext* dc, int32_t originX,
                         int32_t originY);

    const ScaleTables& Tables() const { return tables_; }
    // Rebuilds the tables and fonts when the scaling differs from the last one.
    void PrepareScaling(const ScalingRecord& scaling);

    // ---- the operations of the draw walk ----
    bool SetCasedLineStyle(int row, bool variant);
    void DrawCasedLine();
    bool SetPlainLineStyle(int row, bool variant);
    void DrawPlainLine();
    virtual bool SetAreaStyle(int index);
    virtual void DrawArea();
    void DrawPointText(const uint8_t* text, int length, int x, int y, int cls, bool vertical,
                       int group);
    void DrawSymbolLabel(const uint8_t* text, int length, int symbol, int x, int y, int cls,
                         bool side, int dx, int dy, bool vertical, int group);
    void DrawDirectedText(const uint8_t* text, int length, int x, int y, int c, int s, int cls,
                          int group);
    void DrawPathText(const uint8_t* text, int length, const vln::mapfmt::Point* points,
                      int count, int cls, int group);
    void DrawSymbol(int x, int y, int code);
    void DrawShield(int number, int kind, int x, int y);
    void DrawVariantSymbol(int x, int y, int variant, int symbol);
    void DrawFixedSymbol(int x, int y);
    void DrawLogo(int x16, int y16, int large, int small);
    bool TrailerKindEnabled(int kind) const;

protected:
    // Draws a source rectangle scaled to (x, y, width, height) through a colour map.
    virtual void DrawCell(int32_t x, int32_t y, int32_t width, int32_t height,
                          const CellSource& source, int32_t sx, int32_t sy, int32_t sw,
                          int32_t sh, const std::array<uint8_t, 256>& colourMap);
    gdi::Point Map(const vln::mapfmt::Point& p) const {
        return {tables_.X(p.x) + originX_, tables_.Y(p.y) + originY_};
    }
    // Maps the buffered points into mapped_.
    size_t MapPoints();
    void StrokeOutline(size_t count);
    gdi::ColorRef Colour(uint8_t index) const { return (*palette_)[index]; }

    const MapStyleTables* styles_;
    const Palette* palette_;
    gdi::DeviceContext* dc_ = nullptr;
    int32_t scaleId_ = 0;
    int32_t originX_ = 0;
    int32_t originY_ = 0;
    // Current area style.
    uint8_t areaFill_ = 0;
    uint8_t areaOutline_ = 0;
    bool areaOutlineOn_ = false;
    bool areaHatched_ = false;
    std::array<gdi::Point, vln::mapfmt::kMaxItemPoints + 1> mapped_{};

private:
    const LineTextStyle* TextStyle(int group, int cls) const;
    // Sets the text colour and selects the style's font; false when the font is missing.
    bool UseTextStyle(const LineTextStyle& style);
    void DrawChars(const uint8_t* text, int length, bool replaceBar, gdi::Point at,
                   const gdi::Rect& rect, uint32_t format);
    int32_t LineHeight() const { return lineHeight_; }
    void SymbolCell(int x, int y, int cell);
    void DrawLeader(const gdi::Rect& r, gdi::Point anchor);

    ScalingRecord scaling_{};
    bool built_ = false;
    ScaleTables tables_;
    CasingSet casing_ = CasingForScale(0);
    std::array<std::shared_ptr<gdi::Font>, 3> labelFonts_{};
    std::shared_ptr<gdi::Font> shieldFont_;
    int lastSlot_ = -1;
    int32_t lineHeight_ = 0;
    bool dashed_ = false;
    std::shared_ptr<const gdi::Bitmap8> sheet_;
    const CLogoTable* logos_ = nullptr;
    std::array<uint8_t, 256> identityMap_{};
    std::array<uint8_t, 256> logoMap_{};
};

// The screen drawer: areas, symbols and logos go straight into the canvas's pixels.
class CDIBMapDrawer : public CMapDrawer {
public:
    CDIBMapDrawer(const MapStyleTables* styles, const Palette* palette, MapCanvas* canvas);

    bool SetAreaStyle(int index) override;
    void DrawArea() override;

protected:
    void DrawCell(int32_t x, int32_t y, int32_t width, int32_t height, const CellSource& source,
                  int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  const std::array<uint8_t, 256>& colourMap) override;

private:
    MapCanvas* canvas_;
    uint8_t fillIndex_ = 0;
    gdi::ScanlineFiller filler_;
    CDIBPolygon solid_;
    CDIBTransparent hatched_;
};

}  // namespace vlnmap

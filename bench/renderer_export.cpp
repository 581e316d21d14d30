// The map side of bench/compare-renderer: our complete pictures of the sample region, timed
// per tile, and the same drawing exported for a general-purpose renderer.
//
//   vlnmap_renderer_export <out-folder> [repeats]
//
// For ScaleIDs 4, 6 and 8 it takes the pictures of a 5 x 3 grid around the default centre
// (those whose unit exists in the region), builds each complete picture `repeats` times (default 5)
// through the map engine's picture manager, and writes:
//   s<S>/ours/<col>_<row>.png     our picture, 320 x 240
//   s<S>/features.geojson          what our drawer draws for every unit of the grid, in draw
//                                  order: the units' ground and areas (fill colour), lines (colour, width) and point
//                                  labels (text, colour, size), in the picture's 3x drawing
//                                  space (x east, y north, one unit a pixel of the 960 x 720
//                                  drawing a picture is reduced from)
//   s<S>/tiles.tsv                 col, row, the tile's box in that space and our per-tile
//                                  build times in ms, tab-separated
// The geometry is recorded from the drawer itself (a recording device context in place of
// the canvas), so both renderers get the same polygons and polylines with the same colours
// and widths; point labels carry their anchor, text and style. Left out: symbols, shields and
// logos (bitmap cells) and labels along paths or at an angle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "bench/sample_scene.h"
#include "platform/gdi/image.h"
#include "platform/text/codepage.h"

namespace {

using namespace vlnmap;
namespace fs = std::filesystem;

std::string Hex(gdi::ColorRef c) {
    char b[8];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return b;
}

std::string JsonText(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char ch : utf8) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", ch);
            out += b;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// Keeps what the drawer draws as features, in drawing-space coordinates shifted by the
// unit's place in the grid.
class RecordingDC : public gdi::DeviceContext {
public:
    explicit RecordingDC(std::ostringstream* out) : out_(out) {}
    int32_t Width() const override { return 1 << 24; }
    int32_t Height() const override { return 1 << 24; }
    void Polyline(const gdi::Point* p, size_t n) override {
        if (n < 2 || pen_.style == gdi::Pen::Style::Null) return;
        Feature("LineString", p, n, false);
        *out_ << ",\"properties\":{\"kind\":\"line\",\"pass\":" << pass << ",\"colour\":\""
              << Hex(pen_.colour) << "\",\"width\":" << std::max(1, pen_.width) / 3.0 << "}}";
    }
    void Polygon(const gdi::Point* p, size_t n) override {
        if (n < 3 || brush_.style == gdi::Brush::Style::Null) return;
        Feature("Polygon", p, n, true);
        *out_ << ",\"properties\":{\"kind\":\"area\",\"pass\":" << pass << ",\"colour\":\""
              << Hex(brush_.colour) << "\"}}";
    }
    // The unit's ground, filled before its first group.
    void FillRect(const gdi::Rect& r, gdi::ColorRef colour) override {
        const gdi::Point p[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom},
                                 {r.left, r.bottom}};
        Feature("Polygon", p, 4, true);
        *out_ << ",\"properties\":{\"kind\":\"area\",\"pass\":" << pass << ",\"colour\":\""
              << Hex(colour) << "\"}}";
    }

    int pass = 0;  // index in the picture passes
    bool first = true;

protected:
    void BlitGlyph(const gdi::Glyph&, int32_t, int32_t, gdi::ColorRef) override {}

private:
    void Feature(const char* type, const gdi::Point* p, size_t n, bool ring) {
        *out_ << (first ? "" : ",\n") << "{\"type\":\"Feature\",\"geometry\":{\"type\":\"" << type
              << "\",\"coordinates\":" << (ring ? "[[" : "[");
        first = false;
        for (size_t i = 0; i < n; ++i) {
            *out_ << (i ? "," : "") << "[" << p[i].x << "," << -p[i].y << "]";
        }
        if (ring && (p[0].x != p[n - 1].x || p[0].y != p[n - 1].y)) {
            *out_ << ",[" << p[0].x << "," << -p[0].y << "]";
        }
        *out_ << (ring ? "]]}" : "]}");
    }
    std::ostringstream* out_;
};

using Region = vlnbench::SampleScene;

// The labels of point form in one unit, at their anchors.
void ExportLabels(const Region& region, const vln::mapfmt::Unit& unit, const ScaleTables& tables,
                  int32_t ox, int32_t oy, std::ostringstream* out, bool* first) {
    static constexpr double kSlotPixels[3] = {8.0 * 96 / 72, 9.5 * 96 / 72, 12.0 * 96 / 72};
    for (const auto& group : unit.groups) {
        for (const auto& record : group.records) {
            if (record.Kind() != vln::mapfmt::RecordKind::Text) continue;
            for (const auto& t : record.texts) {
                if (!t.drawable || t.font_group == 0) continue;
                if (t.form != vln::mapfmt::LabelForm::HorizontalPoint &&
                    t.form != vln::mapfmt::LabelForm::HorizontalSymbolLabel)
                    continue;
                const LineTextStyle& style =
                    region.styles.lineText[static_cast<size_t>(t.font_group * 16 +
                                                               vln::mapfmt::TextClass(record.type))];
                if (!style.enabled) continue;
                const int32_t x = tables.X(t.anchor.x) + ox, y = tables.Y(t.anchor.y) + oy;
                *out << (*first ? "" : ",\n")
                     << "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":["
                     << x << "," << -y << "]},\"properties\":{\"kind\":\"label\",\"pass\":99,"
                     << "\"colour\":\"" << Hex(region.palette[style.colour]) << "\",\"size\":"
                     << kSlotPixels[std::min<int>(style.b, 2)] << ",\"text\":"
                     << JsonText(text::Utf16ToUtf8(text::FromCp932(t.text))) << "}}";
                *first = false;
            }
        }
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int ExportScale(Region& region, int32_t s, const fs::path& out, int repeats) {
    const int32_t e = 1 << s;
    const int32_t cx = region.data.centre_longitude / 900, cy = region.data.centre_latitude / 600;
    const int32_t x0 = (cx - kOriginLonUnits) / e * e + kOriginLonUnits;
    const int32_t y0 = (cy - kOriginLatUnits) / e * e + kOriginLatUnits;
    fs::create_directories(out / "ours");

    // Every unit of the ScaleID goes to the manager; the grid's units (with their neighbours)
    // are exported.
    region.manager.ClearUnits();
    region.manager.ClearPictures();
    for (const auto& tile : region.data.tiles)
        if (tile.address.scaleId == s)
            region.manager.StoreDataUnit({tile.lon_units, tile.lat_units, s}, tile.wire);

    const ScalingRecord scaling = PictureScaling(1, 1);
    CMapDrawer drawer(&region.styles, &region.palette);
    drawer.SetLogoTable(&region.logos);
    drawer.SetCasingForScale(s);
    drawer.SetTwoPass(false);
    drawer.PrepareScaling(scaling);
    std::ostringstream geo;
    geo << "{\"type\":\"FeatureCollection\",\"features\":[\n";
    RecordingDC dc(&geo);
    std::vector<const vln::mapgen::SampleTile*> units;
    for (int row = -2; row <= 2; ++row)
        for (int col = -3; col <= 3; ++col)
            if (const auto* t = region.data.FindTile(s, x0 + col * e, y0 + row * e)) units.push_back(t);
    std::vector<CVectorIntermediate> bytes;
    for (const auto* t : units) {
        std::vector<uint8_t> b = t->wire;
        vln::mapfmt::DescrambleMapData(b.data(), b.size());
        bytes.emplace_back(t->lon_units, t->lat_units, s, std::move(b));
    }
    for (int p = 0; p < 15; ++p) {
        const uint32_t mask = kPicturePasses[p];
        if (mask == 0x10000) continue;  // route layers: none here
        dc.pass = p;
        drawer.SetPass(static_cast<int>(mask >> 12));
        for (size_t i = 0; i < units.size(); ++i) {
            const int32_t ox = (units[i]->lon_units - x0) / e * 960;
            const int32_t oy = -(units[i]->lat_units - y0) / e * 720;
            drawer.BeginTile(scaling, &dc, bytes[i], ox, oy, mask);
        }
    }
    bool first = dc.first;
    for (const auto* t : units) {
        const int32_t ox = (t->lon_units - x0) / e * 960, oy = -(t->lat_units - y0) / e * 720;
        ExportLabels(region, t->unit, drawer.Tables(), ox, oy, &geo, &first);
    }
    geo << "\n]}\n";
    std::ofstream(out / "features.geojson") << geo.str();

    std::ofstream tiles(out / "tiles.tsv");
    int built = 0;
    for (int row = -1; row <= 1; ++row) {
        for (int col = -2; col <= 2; ++col) {
            const MapPictureKey key{x0 + col * e, y0 + row * e, s, 0, 0, 1};
            // Only pictures of units that exist; a neighbour missing at the region's edge only
            // leaves out what would spill over from it.
            if (!region.data.FindTile(s, key.lonUnits, key.latUnits)) continue;
            region.manager.BuildPicture(key);  // the quick picture first, as the map does
            std::vector<double> times;
            int r = 0;
            for (int i = 0; i < repeats; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                r = region.manager.BuildPicture(key);
                times.push_back(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - t0)
                                    .count());
            }
            if (r != kPictureComplete && r != kPictureProvisional) continue;
            std::shared_ptr<const MapPicture> picture;
            if (region.manager.GetPicture(key, &picture) != 0 || !picture) continue;
            const std::string name = std::to_string(col) + "_" + std::to_string(row) + ".png";
            gdi::SavePng24((out / "ours" / name).string(), picture->Bits().data(),
                           MapPicture::kWidth, MapPicture::kHeight, MapPicture::kStride, true);
            // The picture's box in the drawing space: its unit is drawn with its top-left
            // corner at (col * 960, -row * 720) in the drawer's y-down pixels.
            const int32_t left = col * 960, top = -row * 720;
            tiles << col << '\t' << row << '\t' << left << '\t' << -(top + 720) << '\t'
                  << left + 960 << '\t' << -top << '\t' << Median(times) << '\n';
            ++built;
        }
    }
    std::printf("ScaleID %d: %zu units exported, %d pictures\n", s, units.size(), built);
    return built;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out-folder> [repeats]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    Region region;
    int total = 0;
    for (int s : {4, 6, 8}) total += ExportScale(region, s, fs::path(argv[1]) / ("s" + std::to_string(s)), repeats);
    return total > 0 ? 0 : 1;
}

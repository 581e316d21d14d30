// The logo table: the chains' logo images with their genre names and the master symbol flags,
// downloaded once per start and after every change to on-line. Everything the table holds is
// read from the server's bytes, so every count, length and run is checked against the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/canvas/Palette.h"

namespace vlnmap {

// Results of CLogoTable::LoadLogoTable.
constexpr int kLogoTableOk = 0;
constexpr int kLogoTableNoGenres = -1;    // no large genres
constexpr int kLogoTableZeroSize = -2;    // a zero default or logo width or height
constexpr int kLogoTableNoColours = -3;   // no palette colours
constexpr int kLogoTableEmptyGenre = -4;  // a large genre without small genres
constexpr int kLogoTableDamaged = -5;     // the data ends early, or a run would pass the image

constexpr int kSymbolCount = 256;
constexpr int kDefaultMasterSymbols = 200;  // codes 0-199 are on until a table says otherwise
constexpr std::uint8_t kLogoTransparentIndex = 255;
constexpr ColorRef kLogoTransparentColour = MakeColorRef(1, 1, 1);

using SymbolFlags = std::array<bool, kSymbolCount>;

// One logo. Pixels are colour indices, one byte each, rows bottom-up, each row padded to a
// multiple of 4 bytes.
class CLogo {
public:
    CLogo(std::uint8_t width, std::uint8_t height) : width_(width), height_(height) {}
    virtual ~CLogo() = default;

    std::uint8_t Width() const { return width_; }
    std::uint8_t Height() const { return height_; }
    static std::size_t StrideFor(std::uint8_t width) {
        return (std::size_t{width} + 3) & ~std::size_t{3};
    }
    std::size_t Stride() const { return StrideFor(width_); }
    // Colour index of column x of row y counted from the top; the transparent index outside
    // the logo or before its pixels are stored.
    std::uint8_t IndexAt(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty())
            return kLogoTransparentIndex;
        return pixels_[static_cast<std::size_t>(height_ - 1 - y) * Stride() +
                       static_cast<std::size_t>(x)];
    }

    // The stored rows, bottom-up and padded (Stride() x Height() bytes).
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    // Stores width x height indices given in rows from the top; false (and nothing stored)
    // when their number is not width x height.
    bool SetPixelsFromTop(const std::vector<std::uint8_t>& topDown);

    std::string name;  // small genre name, Shift_JIS bytes
    std::string text;  // second text, Shift_JIS bytes

private:
    std::uint8_t width_;
    std::uint8_t height_;
    std::vector<std::uint8_t> pixels_;
};

// One large genre with its small genres' logos (two parallel lists).
class CLGenreLogo {
public:
    virtual ~CLGenreLogo() = default;

    std::string name;  // large genre name, Shift_JIS bytes
    std::string text;  // second text, Shift_JIS bytes
    std::vector<std::uint8_t> codes;
    std::vector<std::unique_ptr<CLogo>> logos;
};

// A logo as a picture: width x height colours, rows from the top, the transparent index
// turned into kLogoTransparentColour.
struct LogoImage {
    int width = 0;
    int height = 0;
    std::vector<ColorRef> pixels;  // pixel (x, y) at y * width + x
    ColorRef At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class CLogoTable {
public:
    CLogoTable();

    // Parses a table. The table is emptied first; on success `flags` (when given) and the
    // table's master flags receive the 256 symbol flags and the table is marked loaded. On a
    // failure the genres read before the faulty one stay, the table is not loaded and
    // `flags` is left alone.
    int LoadLogoTable(const std::uint8_t* data, std::size_t size, SymbolFlags* flags);
    void Clear();

    bool Loaded() const { return loaded_; }
    const std::vector<ColorRef>& Colours() const { return colours_; }
    const SymbolFlags& MasterFlags() const { return master_; }
    std::size_t GenreCount() const { return genres_.size(); }

    const CLogo* FindLogo(std::uint8_t large, std::uint8_t small) const;
    bool GetLargeGenreName(std::uint8_t large, std::string* name) const;
    bool GetSmallGenreName(std::uint8_t large, std::uint8_t small, std::string* name) const;

    // The picture of a logo; false when the table has no logo for the pair. An index the
    // palette does not reach is black, as on the map canvas.
    bool MakeLogoImage(std::uint8_t large, std::uint8_t small, LogoImage* image) const;

private:
    const CLGenreLogo* FindGenre(std::uint8_t large) const;

    bool loaded_ = false;
    std::vector<ColorRef> colours_;
    std::vector<std::uint8_t> codes_;
    std::vector<std::unique_ptr<CLGenreLogo>> genres_;
    SymbolFlags master_{};
};

// Expands `count` run-length coded colour indices (rows from the top) from `data`: 0x80, a
// count n other than 0 and a value are n pixels of that value; 0x80 and 0 are one pixel 0x80;
// any other byte is one pixel. Answers the number of bytes used, or 0 when the data ends
// before `count` pixels or a run would write past them (`out` then holds what was expanded).
std::size_t DecodeLogoRuns(const std::uint8_t* data, std::size_t size, std::size_t count,
                           std::vector<std::uint8_t>* out);

// Copies the master flags into `master` and turns off every switch whose master flag is off.
void ApplyMasterFlags(const SymbolFlags& flags, SymbolFlags* master, SymbolFlags* switches);

}  // namespace vlnmap

// Fonts: faces looked up by name through fontconfig with the configuration file we ship
// (<install>/Fonts/fonts.conf, which maps the system's Japanese face names onto the IPA fonts),
// and monochrome glyphs rasterized by FreeType, cached per font.
//
// Metrics: a negative LogFont height is the em size in pixels, a positive one the cell height
// (ascent + descent); a width w other than 0 makes the horizontal em 2 x |w| pixels (the face's
// half-width characters then average w). Ascent and descent come from the face's hhea table,
// scaled to the em size and rounded to the nearest pixel. Weights of 600 and more are drawn
// emboldened. Fonts are shared: a request equal in face, size and boldness to one of the fonts
// made recently answers that font.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gdi {

struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t weight = 400;
    std::u16string face;  // a face name as the program uses it, e.g. u"ＭＳ ゴシック"
};

// One rasterized glyph: width x rows pixels of 0 or 1, rows from the top.
struct Glyph {
    int32_t width = 0;
    int32_t rows = 0;
    int32_t left = 0;     // from the pen position to the bitmap's left edge
    int32_t top = 0;      // from the baseline up to the bitmap's top row
    int32_t advance = 0;  // pixels
    std::vector<uint8_t> bits;
};

struct TextSize {
    int32_t cx = 0;
    int32_t cy = 0;
};

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const LogFont& Log() const { return log_; }
    const std::string& File() const { return file_; }
    const std::string& Family() const { return family_; }
    int32_t EmPixels() const { return emY_; }
    int32_t Ascent() const { return ascent_; }
    int32_t Descent() const { return descent_; }
    int32_t Height() const { return ascent_ + descent_; }

    // The glyph of a character (cached; a character the face lacks gives its missing glyph).
    // Thread-safe; the reference stays valid as long as the font.
    const Glyph& GetGlyph(char32_t c);
    // Width of the characters side by side and the font height.
    TextSize Extent(std::u32string_view text);

private:
    friend std::shared_ptr<Font> CreateFont(const LogFont& log);
    Font() = default;

    LogFont log_;
    std::string file_;
    std::string family_;
    int32_t emX_ = 0, emY_ = 0, ascent_ = 0, descent_ = 0;
    bool bold_ = false;
    void* face_ = nullptr;  // FT_Face
    std::mutex mutex_;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;
};

// Uses this fontconfig file from now on (fonts made before keep their face). An empty path
// goes back to the default, <install folder>/Fonts/fonts.conf. False when the file does not
// load; the previous configuration then stays.
bool SetFontConfigFile(const std::string& path);

// The font file and family that a face name resolves to; false when no font matches.
bool ResolveFace(std::u16string_view face, std::string* file, std::string* family);

// Makes a font; null when no font matches or the face cannot be opened.
std::shared_ptr<Font> CreateFont(const LogFont& log);

// Characters of a text: UTF-16 to code points (an unpaired surrogate becomes U+FFFD).
std::u32string ToCodePoints(std::u16string_view text);

}  // namespace gdi

/*
 * Turns a face name and size into a shared font, and characters into cached monochrome bitmaps. A
 * request first looks through the recently made fonts, then resolves the name to a file through
 * fontconfig, opens that file with FreeType and derives pixel metrics from the face's design
 * units. Glyphs are rasterized on first use and kept by their font. The configuration, resolved
 * names and recent fonts share one process-wide state under a lock, while each font guards its own
 * glyphs with another.
 */
#include "platform/gdi/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>

#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace gdi {
namespace {

struct Library {
    std::mutex mutex;      // guards the configuration and the caches
    // Separate from mutex because dropping the last reference to a cached font runs ~Font while
    // mutex is already held; the destructor takes only this lock. Where both are needed, mutex
    // comes first.
    std::mutex faceMutex;  // guards the FreeType library's face list
    FT_Library ft = nullptr;
    FcConfig* config = nullptr;
    // Set before the default load is attempted, so a failed load is not repeated for each lookup.
    bool configTried = false;
    std::unordered_map<std::u16string, std::pair<std::string, std::string>> resolved;
    // Fonts made recently, shared by everyone who asks for the same face, size and weight.
    std::vector<std::shared_ptr<Font>> recent;
};

constexpr size_t kRecentFonts = 32;

// Only boldness counts, not the exact weight: 400 and 500 share a font, 500 and 700 do not. A
// shared font's Log() may therefore report another weight than the one asked for.
bool SameLog(const LogFont& a, const LogFont& b) {
    return a.height == b.height && a.width == b.width && (a.weight >= 600) == (b.weight >= 600) &&
           a.face == b.face;
}

// Never destroyed, so a font released during process exit still finds faceMutex.
Library& Lib() {
    static Library* lib = new Library;  // lives for the process
    return *lib;
}

// The caller owns the result and releases it with FcConfigDestroy; null means that nothing is left
// to release.
FcConfig* LoadConfig(const std::string& path) {
    FcConfig* config = FcConfigCreate();
    if (config == nullptr) return nullptr;
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

// Under the library lock.
FcConfig* Config(Library& lib) {
    if (lib.config == nullptr && !lib.configTried) {
        lib.configTried = true;
        std::string root;
        if (vfs::InstallFolder(&root)) lib.config = LoadConfig(root + "/Fonts/fonts.conf");
    }
    return lib.config;
}

// The caller holds lib.mutex. Only successful matches are remembered, so a failed name is looked
// up again next time.
bool ResolveLocked(Library& lib, std::u16string_view face, std::string* file,
                   std::string* family) {
    auto it = lib.resolved.find(std::u16string(face));
    if (it != lib.resolved.end()) {
        *file = it->second.first;
        *family = it->second.second;
        return true;
    }
    FcConfig* config = Config(lib);
    if (config == nullptr) return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    const std::string name = text::Utf16ToUtf8(face);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* path = nullptr;
    FcChar8* fam = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr;
    // The strings fontconfig returns belong to match, so they are copied before it is destroyed.
    if (ok) {
        *file = reinterpret_cast<const char*>(path);
        *family = FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam
                      ? reinterpret_cast<const char*>(fam)
                      : "";
        lib.resolved.emplace(std::u16string(face), std::make_pair(*file, *family));
    }
    FcPatternDestroy(match);
    return ok;
}

// Converts design units to pixels, rounding halves away from zero. With 2048 units per em and an
// em of 16, 1900 units give (30400 + 1024) / 2048 = 15. The product is 64-bit so that it cannot
// overflow.
int32_t Scale(int32_t units, int32_t em, int32_t upem) {
    const int64_t v = static_cast<int64_t>(units) * em;
    return static_cast<int32_t>(v >= 0 ? (v + upem / 2) / upem : -((-v + upem / 2) / upem));
}

}  // namespace

bool SetFontConfigFile(const std::string& path) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    FcConfig* config = nullptr;
    // The new file is loaded before the old configuration is touched, which lets a failure return
    // with everything unchanged.
    if (!path.empty()) {
        config = LoadConfig(path);
        if (config == nullptr) return false;
    }
    if (lib.config) FcConfigDestroy(lib.config);
    lib.config = config;
    // False for an empty path, which makes the next lookup load the default file.
    lib.configTried = config != nullptr;
    // Both caches hold answers of the old configuration and would otherwise keep serving them.
    // Fonts still held by callers survive.
    lib.resolved.clear();
    lib.recent.clear();
    return true;
}

// Either output may be null, and neither is written on failure.
bool ResolveFace(std::u16string_view face, std::string* file, std::string* family) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    std::string f, fam;
    if (!ResolveLocked(lib, face, &f, &fam)) return false;
    if (file) *file = f;
    if (family) *family = fam;
    return true;
}

std::shared_ptr<Font> CreateFont(const LogFont& log) {
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    for (const std::shared_ptr<Font>& f : lib.recent)
        if (SameLog(f->Log(), log)) return f;
    std::shared_ptr<Font> font(new Font);
    font->log_ = log;
    if (!ResolveLocked(lib, log.face, &font->file_, &font->family_)) return nullptr;
    if (lib.ft == nullptr && FT_Init_FreeType(&lib.ft) != 0) {
        lib.ft = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    {
        // FreeType requires opening and closing faces of one library to be serialized; ~Font takes
        // the same lock.
        std::lock_guard<std::mutex> faces(lib.faceMutex);
        if (FT_New_Face(lib.ft, font->file_.c_str(), 0, &face) != 0) return nullptr;
    }
    font->face_ = face;
    const int32_t upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    int32_t asc = face->ascender, desc = face->descender;
    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        hhea != nullptr && (hhea->Ascender != 0 || hhea->Descender != 0)) {
        asc = hhea->Ascender;
        desc = hhea->Descender;
    }
    int32_t em;
    if (log.height < 0) {
        em = -log.height;
    } else if (log.height > 0) {
        const int32_t cell = asc - desc > 0 ? asc - desc : upem;
        // Picks the em whose ascent plus descent comes to the requested cell height. For height
        // 28, 1000 units per em, ascent 880 and descent -240, the cell is 1120 and em = (28000 +
        // 560) / 1120 = 25; ascent 22 and descent 6 then add up to 28.
        em = static_cast<int32_t>((static_cast<int64_t>(log.height) * upem + cell / 2) / cell);
    } else {
        em = 16;
    }
    // A small cell height can round down to 0.
    if (em < 1) em = 1;
    font->emY_ = em;
    font->emX_ = log.width != 0 ? 2 * std::abs(log.width) : em;
    font->ascent_ = Scale(asc, em, upem);
    // The face stores descent as negative below the baseline; it is kept here as a positive
    // distance.
    font->descent_ = Scale(-desc, em, upem);
    font->bold_ = log.weight >= 600;
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(font->emX_), static_cast<FT_UInt>(em));
    // The oldest made font leaves first; a cache hit does not renew its place.
    if (lib.recent.size() == kRecentFonts) lib.recent.erase(lib.recent.begin());
    lib.recent.push_back(font);
    return font;
}

Font::~Font() {
    if (face_ != nullptr) {
        std::lock_guard<std::mutex> lock(Lib().faceMutex);
        FT_Done_Face(static_cast<FT_Face>(face_));
    }
}

const Glyph& Font::GetGlyph(char32_t c) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return *it->second;
    auto g = std::make_unique<Glyph>();
    FT_Face face = static_cast<FT_Face>(face_);
    const FT_UInt index = FT_Get_Char_Index(face, c);
    // If loading fails, an empty glyph with zero advance is cached and not tried again.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (bold_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // A fixed strength of 1/24 em, so the result depends only on the size.
            const FT_Pos strength = static_cast<FT_Pos>(emY_) * 64 / 24;
            FT_Outline_Embolden(&slot->outline, strength);
            // Emboldening changes only the outline, so the advance is widened separately. Units
            // are 1/64 pixel: at em 16 the strength is 42, and an advance of 512 becomes 554,
            // rounded to 9 pixels.
            slot->advance.x += strength;
        }
        g->advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g->width = static_cast<int32_t>(bm.width);
            g->rows = static_cast<int32_t>(bm.rows);
            g->left = slot->bitmap_left;
            g->top = slot->bitmap_top;
            g->bits.assign(static_cast<size_t>(g->width) * g->rows, 0);
            for (int32_t y = 0; y < g->rows; ++y) {
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                for (int32_t x = 0; x < g->width; ++x) {
                    // FreeType packs eight pixels per byte, leftmost in the highest bit: x = 10 is
                    // bit 5 of byte 1.
                    g->bits[static_cast<size_t>(y) * g->width + x] =
                        (row[x >> 3] >> (7 - (x & 7))) & 1;
                }
            }
        }
    }
    // The glyph lives on the heap behind a unique_ptr, so this reference survives rehashing of the
    // map.
    const Glyph& ref = *g;
    glyphs_.emplace(c, std::move(g));
    return ref;
}

TextSize Font::Extent(std::u32string_view text) {
    TextSize size{0, Height()};
    // GetGlyph locks mutex_ on each call, so this method must not hold it. No kerning is applied.
    for (char32_t c : text) size.cx += GetGlyph(c).advance;
    return size;
}

std::u32string ToCodePoints(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace gdi

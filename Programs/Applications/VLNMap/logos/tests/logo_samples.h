// Small hand-made logo tables for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vlnmap::testing {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes* out, const Bytes& more) {
    out->insert(out->end(), more.begin(), more.end());
}
inline void AppendText(Bytes* out, const std::string& text) {
    out->insert(out->end(), text.begin(), text.end());
}

// A small-genre record; width/height 0 means the table's defaults (no own size).
inline Bytes SmallGenre(std::uint8_t code, const std::string& name, const std::string& text,
                        const Bytes& runs, std::uint8_t width = 0, std::uint8_t height = 0,
                        bool ownSize = false) {
    // Packs the lengths the way ReadLogo unpacks them: "Cafe" with "c2" gives f = 1 and e = 0x02.
    // Name and text may have at most 63 bytes each; a longer text would spill into the name's bits
    // of `e`.
    const std::uint8_t f = static_cast<std::uint8_t>((ownSize ? 0x20 : 0) | (name.size() >> 2));
    const std::uint8_t e = static_cast<std::uint8_t>(((name.size() & 3) << 6) | text.size());
    Bytes out{code, f, e};
    if (ownSize) {
        out.push_back(width);
        out.push_back(height);
    }
    AppendText(&out, name);
    AppendText(&out, text);
    Append(&out, runs);
    return out;
}

// Each count and length takes one byte, so none may pass 255. An empty `smalls` gives a genre that
// LoadLogoTable refuses with kLogoTableEmptyGenre.
inline Bytes LargeGenre(std::uint8_t code, const std::string& name, const std::string& text,
                        const std::vector<Bytes>& smalls) {
    Bytes out{code, static_cast<std::uint8_t>(smalls.size()),
              static_cast<std::uint8_t>(name.size()), static_cast<std::uint8_t>(text.size())};
    AppendText(&out, name);
    AppendText(&out, text);
    for (const Bytes& s : smalls) Append(&out, s);
    return out;
}

inline Bytes Table(std::uint8_t width, std::uint8_t height, const Bytes& rgb,
                   const std::vector<Bytes>& genres, const Bytes& flags) {
    // `rgb` needs a multiple of three bytes, or the loader would take the rest for the start of
    // the first genre.
    Bytes out{0x00,  0x00,   static_cast<std::uint8_t>(genres.size()),
              width, height, static_cast<std::uint8_t>(rgb.size() / 3)};
    Append(&out, rgb);
    for (const Bytes& g : genres) Append(&out, g);
    Append(&out, flags);
    return out;
}

inline Bytes Flags(std::uint8_t first = 0) {
    // 32 bytes hold the 256 symbol flags; `first` covers symbols 0 to 7.
    Bytes flags(32, 0);
    flags[0] = first;
    return flags;
}

// Two genres: 10 "Food" (small 1 "Cafe" 3x2 by default, small 2 "Bar" 1x1 of its own) and
// 20 "Shop" (small 5 "Book" 3x2).
inline Bytes GoodTable() {
    // Three colours only, so index 0x80 in the Cafe logo lies past the palette and comes out
    // black.
    const Bytes rgb{10, 20, 30, 40, 50, 60, 70, 80, 90};
    // rows from the top: 0 1 2 / 255 0x80 0
    const Bytes cafe{0x00, 0x01, 0x02, 0xFF, 0x80, 0x00, 0x00};
    const Bytes bar{0x02};
    // One run of six pixels of index 1 fills the default 3x2 size.
    const Bytes book{0x80, 0x06, 0x01};
    return Table(
        3, 2, rgb,
        {LargeGenre(10, "Food", "F2",
                    {SmallGenre(1, "Cafe", "c2", cafe), SmallGenre(2, "Bar", "", bar, 1, 1, true)}),
         LargeGenre(20, "Shop", "", {SmallGenre(5, "Book", "b", book)})},
        Flags(0xC0));
}

}  // namespace vlnmap::testing

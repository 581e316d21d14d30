/*
 * Reads the logo table from bytes and answers lookups on it. LoadLogoTable takes the head,
 * palette, genres and symbol flags in that order through one Reader; ReadLogo handles each
 * small-genre record, with DecodeLogoRuns expanding the pixels and CLogo storing them bottom-up.
 * Lookups search the large codes, then the small codes of that genre, and MakeLogoImage turns the
 * indices into colours. The lookups do not ask whether the table is loaded, so after a failed load
 * they still find the genres read before the fault.
 */
#include "Programs/Applications/VLNMap/logos/LogoTable.h"

#include <algorithm>

namespace vlnmap {

namespace {

constexpr std::uint8_t kRunMark = 0x80;
constexpr std::uint8_t kOwnSizeFlag = 0x20;
constexpr std::size_t kFlagBytes = kSymbolCount / 8;

// A cursor over the table's bytes; every read says whether the bytes were there.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Byte(std::uint8_t* out) {
        if (pos_ >= size_) return false;
        *out = data_[pos_++];
        return true;
    }
    bool Text(std::size_t length, std::string* out) {
        // The length is compared with the bytes left instead of being added to `pos_`, so a huge
        // length cannot wrap. On a failure the cursor stays where it was.
        if (length > size_ - pos_) return false;
        out->assign(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        return true;
    }
    bool Skip(std::size_t length) {
        if (length > size_ - pos_) return false;
        pos_ += length;
        return true;
    }
    const std::uint8_t* Here() const { return data_ + pos_; }
    std::size_t Left() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

SymbolFlags DefaultFlags() {
    SymbolFlags flags{};
    std::fill(flags.begin(), flags.begin() + kDefaultMasterSymbols, true);
    return flags;
}

// One small-genre record into a new logo of the table's default size or its own.
int ReadLogo(Reader* in, std::uint8_t defaultWidth, std::uint8_t defaultHeight, std::uint8_t* code,
             std::unique_ptr<CLogo>* out) {
    std::uint8_t f = 0;
    std::uint8_t e = 0;
    if (!in->Byte(code) || !in->Byte(&f) || !in->Byte(&e)) return kLogoTableDamaged;
    std::uint8_t width = defaultWidth;
    std::uint8_t height = defaultHeight;
    if (f & kOwnSizeFlag) {
        if (!in->Byte(&width) || !in->Byte(&height)) return kLogoTableDamaged;
        // A zero size would also make `count` 0, and DecodeLogoRuns would then answer 0 bytes
        // used, the same as its failure.
        if (width == 0 || height == 0) return kLogoTableZeroSize;
    }
    auto logo = std::make_unique<CLogo>(width, height);
    // The name length is six bits spread over two bytes: the low four of `f`, then the top two of
    // `e`. The mask drops the upper bits of `f`, the size flag among them. With f = 0x20 and e =
    // 0xC0 the name has 3 bytes and the text none.
    const std::size_t nameLength = static_cast<std::size_t>(((f << 2) & 0x3F) | (e >> 6));
    const std::size_t textLength = e & 0x3Fu;
    if (!in->Text(nameLength, &logo->name) || !in->Text(textLength, &logo->text))
        return kLogoTableDamaged;

    std::vector<std::uint8_t> topDown;
    const std::size_t count = std::size_t{width} * height;
    const std::size_t used = DecodeLogoRuns(in->Here(), in->Left(), count, &topDown);
    if (used == 0) return kLogoTableDamaged;
    // Cannot fail, as `used` is at most Left(). It puts the cursor on the next record.
    in->Skip(used);

    if (!logo->SetPixelsFromTop(topDown)) return kLogoTableDamaged;
    *out = std::move(logo);
    return kLogoTableOk;
}

}  // namespace

std::size_t DecodeLogoRuns(const std::uint8_t* data, std::size_t size, std::size_t count,
                           std::vector<std::uint8_t>* out) {
    out->clear();
    out->reserve(count);
    std::size_t pos = 0;
    // Stops at the pixel count, not at the end of the data, since the bytes that follow belong to
    // the next record.
    while (out->size() < count) {
        if (pos >= size) return 0;
        const std::uint8_t b = data[pos++];
        if (b != kRunMark) {
            out->push_back(b);
            continue;
        }
        if (pos >= size) return 0;
        const std::uint8_t n = data[pos++];
        if (n == 0) {
            out->push_back(kRunMark);
            continue;
        }
        if (pos >= size) return 0;
        const std::uint8_t v = data[pos++];
        // With a count of 6 and one pixel already out, a run of 6 is refused because only 5 are
        // left.
        if (n > count - out->size()) return 0;  // the run would pass the image
        out->insert(out->end(), n, v);
    }
    return pos;
}

bool CLogo::SetPixelsFromTop(const std::vector<std::uint8_t>& topDown) {
    const std::size_t width = width_;
    const std::size_t height = height_;
    if (topDown.size() != width * height) return false;
    const std::size_t stride = Stride();
    std::vector<std::uint8_t> stored(stride * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        // For width 3 and height 2 the stride is 4: the top row goes to offset 4, the bottom row
        // to offset 0, and each row's padding byte stays 0.
        std::copy_n(topDown.begin() + static_cast<std::ptrdiff_t>(y * width), width,
                    stored.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * stride));
    }
    pixels_ = std::move(stored);
    return true;
}

CLogoTable::CLogoTable() : master_(DefaultFlags()) {}

// Leaves `master_` as it is, so after a failed load the flags of the last good table, or the
// defaults, still hold.
void CLogoTable::Clear() {
    loaded_ = false;
    colours_.clear();
    codes_.clear();
    genres_.clear();
}

int CLogoTable::LoadLogoTable(const std::uint8_t* data, std::size_t size, SymbolFlags* flags) {
    Clear();
    if (data == nullptr || size < 6) return kLogoTableDamaged;
    Reader in(data, size);
    // The first two bytes are passed over unread. The size check above covers the whole 6-byte
    // head, which is why the results of these reads are not looked at.
    in.Skip(2);
    std::uint8_t genreCount = 0, width = 0, height = 0, colourCount = 0;
    in.Byte(&genreCount);
    in.Byte(&width);
    in.Byte(&height);
    in.Byte(&colourCount);
    if (genreCount == 0) return kLogoTableNoGenres;
    if (width == 0 || height == 0) return kLogoTableZeroSize;
    if (colourCount == 0) return kLogoTableNoColours;

    if (in.Left() < std::size_t{colourCount} * 3) return kLogoTableDamaged;
    std::vector<ColorRef> colours;
    for (int i = 0; i < colourCount; ++i) {
        std::uint8_t r = 0, g = 0, b = 0;
        in.Byte(&r);
        in.Byte(&g);
        in.Byte(&b);
        colours.push_back(MakeColorRef(r, g, b));
    }
    colours_ = std::move(colours);

    for (int i = 0; i < genreCount; ++i) {
        std::uint8_t code = 0, smallCount = 0, nameLength = 0, textLength = 0;
        if (!in.Byte(&code) || !in.Byte(&smallCount) || !in.Byte(&nameLength) ||
            !in.Byte(&textLength))
            return kLogoTableDamaged;
        if (smallCount == 0) return kLogoTableEmptyGenre;
        auto genre = std::make_unique<CLGenreLogo>();
        if (!in.Text(nameLength, &genre->name) || !in.Text(textLength, &genre->text))
            return kLogoTableDamaged;
        for (int j = 0; j < smallCount; ++j) {
            std::uint8_t smallCode = 0;
            std::unique_ptr<CLogo> logo;
            const int rc = ReadLogo(&in, width, height, &smallCode, &logo);
            if (rc != kLogoTableOk) return rc;  // the partly built genre goes with `genre`
            genre->codes.push_back(smallCode);
            genre->logos.push_back(std::move(logo));
        }
        // Code and genre are added together, and only once the genre is complete, because
        // FindGenre uses one index for both lists.
        codes_.push_back(code);
        genres_.push_back(std::move(genre));
    }

    if (in.Left() < kFlagBytes) return kLogoTableDamaged;
    SymbolFlags read{};
    for (std::size_t j = 0; j < kFlagBytes; ++j) {
        std::uint8_t b = 0;
        in.Byte(&b);
        // The highest bit comes first: a first byte of 0xC0 turns on symbols 0 and 1 and leaves 2
        // to 7 off.
        for (int bit = 0; bit < 8; ++bit)
            read[j * 8 + static_cast<std::size_t>(bit)] = (b >> (7 - bit)) & 1;
    }
    master_ = read;
    if (flags != nullptr) *flags = read;
    loaded_ = true;
    return kLogoTableOk;
}

const CLGenreLogo* CLogoTable::FindGenre(std::uint8_t large) const {
    for (std::size_t i = 0; i < codes_.size(); ++i) {
        // With a repeated code the first genre wins, and FindLogo does not look for the small code
        // in the later one.
        if (codes_[i] == large) return genres_[i].get();
    }
    return nullptr;
}

const CLogo* CLogoTable::FindLogo(std::uint8_t large, std::uint8_t small) const {
    const CLGenreLogo* genre = FindGenre(large);
    if (genre == nullptr) return nullptr;
    for (std::size_t i = 0; i < genre->codes.size(); ++i) {
        if (genre->codes[i] == small) return genre->logos[i].get();
    }
    return nullptr;
}

bool CLogoTable::GetLargeGenreName(std::uint8_t large, std::string* name) const {
    const CLGenreLogo* genre = FindGenre(large);
    if (genre == nullptr) return false;
    *name = genre->name;
    return true;
}

bool CLogoTable::GetSmallGenreName(std::uint8_t large, std::uint8_t small,
                                   std::string* name) const {
    const CLogo* logo = FindLogo(large, small);
    if (logo == nullptr) return false;
    *name = logo->name;
    return true;
}

bool CLogoTable::MakeLogoImage(std::uint8_t large, std::uint8_t small, LogoImage* image) const {
    const CLogo* logo = FindLogo(large, small);
    if (logo == nullptr) return false;
    LogoImage made;
    made.width = logo->Width();
    made.height = logo->Height();
    made.pixels.reserve(static_cast<std::size_t>(made.width * made.height));
    for (int y = 0; y < made.height; ++y) {
        for (int x = 0; x < made.width; ++x) {
            const std::uint8_t index = logo->IndexAt(x, y);
            ColorRef colour = 0;
            // The colour count is one byte, so the palette ends at index 254 at the latest and 255
            // can never name one of its colours.
            if (index == kLogoTransparentIndex)
                colour = kLogoTransparentColour;
            else if (index < colours_.size())
                colour = colours_[index];
            made.pixels.push_back(colour);
        }
    }
    *image = std::move(made);
    return true;
}

void ApplyMasterFlags(const SymbolFlags& flags, SymbolFlags* master, SymbolFlags* switches) {
    *master = flags;
    // A switch can only go off here. If a later table sets the flag again, this function does not
    // turn the switch back on.
    for (std::size_t i = 0; i < flags.size(); ++i) (*switches)[i] = flags[i] && (*switches)[i];
}

}  // namespace vlnmap

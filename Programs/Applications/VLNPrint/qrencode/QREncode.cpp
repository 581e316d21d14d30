/*
 * Turns a byte text into the finished module grid of a QR symbol. EncodeQRMatrix runs one fixed
 * chain: it picks a version, packs the text into codewords, splits them into blocks, adds error
 * correction by polynomial division in GF(256), interleaves, places, masks, and draws the fixed
 * patterns and format bits last. The tables supply the sizes, block splits and generator
 * polynomials for this. While the grid is being filled, 'R' marks modules that belong to fixed
 * patterns, so placement and masking pass them by until the drawing steps overwrite them.
 */
#include "Programs/Applications/VLNPrint/qrencode/QREncode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrencode {

namespace {

struct CapacityRow {
    char level;
    int version;
    int dataCodewords;
    // The data codewords less 2, since the mode (4 bits), length (8 bits) and terminator (4 bits)
    // take 16 bits.
    int bytes;
};

// Versions must ascend within a level, because the first row that is large enough wins. The 'X'
// row ends the table.
constexpr CapacityRow kCapacity[] = {
    {'L', 1, 19, 17},   {'L', 2, 34, 32},   {'L', 3, 55, 53},   {'L', 4, 80, 78},
    {'L', 5, 108, 106}, {'L', 6, 136, 134}, {'L', 7, 156, 154}, {'L', 8, 194, 192},
    {'L', 9, 232, 230}, {'M', 1, 16, 14},   {'M', 2, 28, 26},   {'M', 3, 44, 42},
    {'M', 4, 64, 62},   {'M', 5, 86, 84},   {'M', 6, 108, 106}, {'M', 7, 124, 122},
    {'M', 8, 154, 152}, {'M', 9, 182, 180}, {'Q', 1, 13, 11},   {'Q', 2, 22, 20},
    {'Q', 3, 34, 32},   {'Q', 4, 48, 46},   {'Q', 5, 62, 60},   {'Q', 6, 76, 74},
    {'Q', 7, 88, 86},   {'Q', 8, 110, 108}, {'Q', 9, 132, 130}, {'H', 1, 9, 7},
    {'H', 2, 16, 14},   {'H', 3, 26, 24},   {'H', 4, 36, 34},   {'H', 5, 46, 44},
    {'H', 6, 60, 58},   {'H', 7, 66, 64},   {'H', 8, 86, 84},   {'H', 9, 100, 98},
    {'X', 0, 0, 0},
};

struct BlockRow {
    char level;
    int version;
    int ecTotal;  // error-correction codewords of the rows' blocks together
    int blocks;
    int dataPerBlock;
};

// A version whose blocks differ in length has two rows, the shorter blocks first. Level Q version
// 5 has 2 x 15 + 2 x 16 = 62 data codewords, which must equal its figure in kCapacity.
constexpr BlockRow kBlocks[] = {
    {'L', 1, 7, 1, 19},   {'L', 2, 10, 1, 34},  {'L', 3, 15, 1, 55},  {'L', 4, 20, 1, 80},
    {'L', 5, 26, 1, 108}, {'L', 6, 36, 2, 68},  {'L', 7, 40, 2, 78},  {'L', 8, 48, 2, 97},
    {'M', 1, 10, 1, 16},  {'M', 2, 16, 1, 28},  {'M', 3, 26, 1, 44},  {'M', 4, 36, 2, 32},
    {'M', 5, 48, 2, 43},  {'M', 6, 64, 4, 27},  {'M', 7, 72, 4, 31},  {'M', 8, 44, 2, 38},
    {'M', 8, 44, 2, 39},  {'Q', 1, 13, 1, 13},  {'Q', 2, 22, 1, 22},  {'Q', 3, 36, 2, 17},
    {'Q', 4, 52, 2, 24},  {'Q', 5, 36, 2, 15},  {'Q', 5, 36, 2, 16},  {'Q', 6, 96, 4, 19},
    {'Q', 7, 36, 2, 14},  {'Q', 7, 72, 4, 15},  {'Q', 8, 72, 4, 18},  {'Q', 8, 36, 2, 19},
    {'H', 1, 17, 1, 9},   {'H', 2, 28, 1, 16},  {'H', 3, 44, 2, 13},  {'H', 4, 64, 4, 9},
    {'H', 5, 44, 2, 11},  {'H', 5, 44, 2, 12},  {'H', 6, 112, 4, 15}, {'H', 7, 104, 4, 13},
    {'H', 7, 26, 1, 14},  {'H', 8, 88, 4, 14},  {'H', 8, 44, 2, 15},  {'X', 0, 0, 0, 0},
};

// Generator polynomials by degree, as exponents of alpha from the highest term down.
struct Generator {
    int degree;
    // Only the first degree + 1 entries are terms; the zeros that fill up a shorter row are not.
    std::array<int, 27> exponents;
};

constexpr Generator kGenerators[] = {
    {7, {0, 87, 229, 146, 149, 238, 102, 21}},
    {10, {0, 251, 67, 46, 61, 118, 70, 64, 94, 32, 45}},
    {13, {0, 74, 152, 176, 100, 86, 100, 106, 104, 130, 218, 206, 140, 78}},
    {15, {0, 8, 183, 61, 91, 202, 37, 51, 58, 58, 237, 140, 124, 5, 99, 105}},
    {16, {0, 120, 104, 107, 109, 102, 161, 76, 3, 91, 191, 147, 169, 182, 194, 225, 120}},
    {17, {0, 43, 139, 206, 78, 43, 239, 123, 206, 214, 147, 24, 99, 150, 39, 243, 163, 136}},
    {18, {0, 215, 234, 158, 94, 184, 97, 118, 170, 79, 187, 152, 148, 252, 179, 5, 98, 96, 153}},
    {20, {0, 17, 60, 79, 50, 61, 163, 26, 187, 202, 180, 221, 225, 83, 239, 156, 164, 212, 212,
          188, 190}},
    {22, {0, 210, 171, 247, 242, 93, 230, 14, 109, 221, 53, 200, 74, 8, 172, 98, 80, 219, 134,
          160, 105, 165, 231}},
    {24, {0, 229, 121, 135, 48, 211, 117, 251, 126, 159, 180, 169, 152, 192, 226, 228, 218, 111,
          0, 117, 232, 87, 96, 227, 21}},
    {26, {0, 173, 125, 158, 2, 103, 182, 118, 17, 145, 201, 111, 28, 165, 53, 161, 21, 245, 142,
          13, 102, 48, 227, 153, 145, 218, 70}},
};

// Power and logarithm tables of GF(256), which turn a multiplication into an addition of
// exponents. log[0] stays 0 but is no logarithm, so callers must handle zero themselves.
struct Field {
    std::array<int, 256> exp{};
    std::array<int, 256> log{};
    Field() {
        int v = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = v;
            log[v] = i;
            v <<= 1;
            // Reduces modulo x^8 + x^4 + x^3 + x^2 + 1: after 128 comes 256, which becomes 29.
            if (v & 0x100) v ^= 0x11D;
        }
        exp[255] = exp[0];
    }
};

const Field& GF() {
    static const Field f;
    return f;
}

// A number as a fixed-width bit text; false when it does not fit.
bool Bits(unsigned value, int width, std::string* out) {
    // Shifting a 32-bit value by 32 is undefined, hence the width test first. Nothing is appended
    // on failure.
    if (width < 32 && value >> width) return false;
    for (int i = width - 1; i >= 0; --i) out->push_back(((value >> i) & 1) ? '1' : '0');
    return true;
}

// The reverse of Bits, highest bit first: "101" gives 5. Any character other than '1' counts as 0.
unsigned Number(std::string_view bits) {
    unsigned v = 0;
    for (char c : bits) v = (v << 1) | (c == '1');
    return v;
}

const Generator* FindGenerator(int degree) {
    for (const Generator& g : kGenerators)
        if (g.degree == degree) return &g;
    return nullptr;
}

// The remainder of data x^ec divided by the generator: the error-correction codewords.
bool ErrorCorrection(const std::vector<int>& data, int ec, std::vector<int>* out) {
    const Generator* g = FindGenerator(ec);
    if (!g) return false;
    const Field& f = GF();
    std::vector<int> r(data);
    // The appended zeros multiply the data by x^ec and leave room for the remainder.
    r.resize(data.size() + static_cast<size_t>(ec), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        const int lead = r[i];
        // Zero has no logarithm, and there is nothing to cancel at this position.
        if (lead == 0) continue;
        const int l = f.log[lead];
        // Subtracts the generator times lead, subtraction being XOR here. The generator's first
        // exponent is 0, so its first term equals lead and clears r[i]. Exponents wrap at 255: 229
        // + 100 = 329 becomes 74.
        for (int j = 0; j <= ec; ++j) r[i + static_cast<size_t>(j)] ^= f.exp[(g->exponents[j] + l) % 255];
    }
    out->assign(r.end() - ec, r.end());
    return true;
}

// Tells whether the mask flips the module in row i, column j. Mask 7 falls to the default, the
// caller's three binary digits allowing nothing higher.
bool MaskHolds(unsigned mask, int i, int j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

}  // namespace

bool EncodeQRMatrix(std::string_view text, char level, std::string_view mask, int* side,
                    std::string* matrix) {
    if (!side || !matrix) return false;
    if (mask.size() != 3 || mask.find_first_not_of("01") != std::string_view::npos) return false;
    // The two level bits of the format information; their values do not follow the order of
    // strength.
    const char* levelBits = level == 'L' ? "01" : level == 'M' ? "00" : level == 'Q' ? "11"
                          : level == 'H' ? "10" : nullptr;
    if (!levelBits) return false;
    // 1. Version.
    const CapacityRow* cap = nullptr;
    // Finds the smallest version that fits: 20 bytes at level L pass over version 1 (17) and take
    // version 2 (32).
    for (const CapacityRow& r : kCapacity) {
        if (r.level == 'X') break;
        if (r.level == level && static_cast<size_t>(r.bytes) >= text.size()) {
            cap = &r;
            break;
        }
    }
    // Larger versions need further alignment patterns and version information, which the drawing
    // steps below do not produce.
    if (!cap || cap->version > 6) return false;
    const int version = cap->version;
    // 2. Data bits.
    std::string bits = "0100";
    // The length field has 8 bits, enough because version 6 holds at most 134 bytes.
    if (!Bits(static_cast<unsigned>(text.size()), 8, &bits)) return false;
    for (unsigned char c : text) Bits(c, 8, &bits);
    bits += "0000";
    const size_t total = static_cast<size_t>(cap->dataCodewords) * 8;
    if (bits.size() > total) return false;
    // Header, text and terminator together make whole bytes, so these alternating pad bytes stay
    // aligned. Five bytes at level L use 7 of 19 codewords and get 12 pads.
    for (bool first = true; bits.size() < total; first = !first) bits += first ? "11101100" : "00010001";
    std::vector<int> codewords;
    for (size_t i = 0; i < bits.size(); i += 8) codewords.push_back(static_cast<int>(Number(std::string_view(bits).substr(i, 8))));
    // 3. and 4. Blocks and their error correction.
    std::vector<std::vector<int>> data, ec;
    size_t at = 0;
    // Runs through the whole table rather than stopping at the first match, since a version may
    // have two rows.
    for (const BlockRow& r : kBlocks) {
        if (r.level == 'X') break;
        if (r.level != level || r.version != version) continue;
        // ecTotal covers all blocks of the row: 36 over 2 blocks gives 18 for each.
        const int perBlock = r.ecTotal / r.blocks;
        for (int b = 0; b < r.blocks; ++b) {
            if (at + static_cast<size_t>(r.dataPerBlock) > codewords.size()) return false;
            std::vector<int> block(codewords.begin() + static_cast<ptrdiff_t>(at),
                                   codewords.begin() + static_cast<ptrdiff_t>(at + r.dataPerBlock));
            at += static_cast<size_t>(r.dataPerBlock);
            std::vector<int> code;
            if (!ErrorCorrection(block, perBlock, &code)) return false;
            data.push_back(std::move(block));
            ec.push_back(std::move(code));
        }
    }
    // The blocks must use up the codewords exactly, which also checks the two tables against each
    // other.
    if (data.empty() || at != codewords.size()) return false;
    // 5. Interleaving.
    std::string stream;
    // Takes one codeword from each block in turn, shorter blocks dropping out at the end. With
    // blocks of 15, 15, 16 and 16, the last round takes two.
    auto interleave = [&](const std::vector<std::vector<int>>& blocks) {
        size_t longest = 0;
        for (const auto& b : blocks) longest = std::max(longest, b.size());
        for (size_t i = 0; i < longest; ++i)
            for (const auto& b : blocks)
                if (i < b.size()) Bits(static_cast<unsigned>(b[i]), 8, &stream);
    };
    interleave(data);
    interleave(ec);
    // 6. The matrix with its reserved modules.
    const int n = 4 * version + 17;
    // Modules the stream does not reach keep this '0' and are still masked: version 2 has 359 free
    // modules for 352 bits, leaving 7.
    std::string m(static_cast<size_t>(n) * n, '0');
    auto at2 = [&](int i, int j) -> char& { return m[static_cast<size_t>(i) * n + j]; };
    auto reserve = [&](int r0, int r1, int c0, int c1) {
        for (int i = r0; i <= r1; ++i)
            for (int j = c0; j <= c1; ++j) at2(i, j) = 'R';
    };
    // Each corner area covers the finder, its light border and the format strip beside it.
    reserve(0, 8, 0, 8);
    reserve(0, 8, n - 8, n - 1);
    reserve(n - 8, n - 1, 0, 8);
    reserve(9, n - 9, 6, 6);
    reserve(6, 6, 9, n - 9);
    if (version > 1) reserve(n - 9, n - 5, n - 9, n - 5);
    // 7. Placement.
    size_t next = 0;
    bool upward = true;
    for (int right = n - 1; right > 0 && next < stream.size(); right -= 2) {
        // Steps over the vertical timing column, so version 1 uses the right-hand columns 20, 18
        // and so on to 8, then 5, 3 and 1.
        if (right == 6) right = 5;
        for (int k = 0; k < n && next < stream.size(); ++k) {
            const int i = upward ? n - 1 - k : k;
            for (int j : {right, right - 1}) {
                if (next >= stream.size()) break;
                if (at2(i, j) == 'R') continue;
                at2(i, j) = stream[next++];
            }
        }
        upward = !upward;
    }
    // 8. Masking.
    const unsigned maskNo = Number(mask);
    // Must run before the patterns are drawn, while 'R' still shields their modules from flipping.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (at2(i, j) != 'R' && MaskHolds(maskNo, i, j)) at2(i, j) = at2(i, j) == '0' ? '1' : '0';
    // 9. Format information.
    std::string fmt = std::string(levelBits) + std::string(mask);
    // Divides the five format bits, shifted up by 10, by the generator; the 10-bit remainder is
    // their check code. Level L with mask "000" gives 01000 and the remainder 1111010110.
    unsigned rem = Number(fmt) << 10;
    const unsigned poly = Number("10100110111");
    for (int b = 14; b >= 10; --b)
        if (rem & (1u << b)) rem ^= poly << (b - 10);
    // The fixed XOR pattern turns the example into 111011111000100.
    const unsigned format = ((Number(fmt) << 10) | rem) ^ Number("101010000010010");
    std::string f;
    Bits(format, 15, &f);
    // 10. Function patterns.
    auto finder = [&](int r, int c) {
        for (int i = -1; i <= 7; ++i)
            for (int j = -1; j <= 7; ++j) {
                const int y = r + i, x = c + j;
                if (y < 0 || y >= n || x < 0 || x >= n) continue;
                const bool dark = i >= 0 && i <= 6 && j >= 0 && j <= 6 &&
                                  (i == 0 || i == 6 || j == 0 || j == 6 ||
                                   (i >= 2 && i <= 4 && j >= 2 && j <= 4));
                at2(y, x) = dark ? '1' : '0';
            }
    };
    finder(0, 0);
    finder(0, n - 7);
    finder(n - 7, 0);
    // The timing lines run between the finder borders, dark on even positions.
    for (int k = 8; k <= n - 9; ++k) {
        const char c = k % 2 == 0 ? '1' : '0';
        at2(6, k) = c;
        at2(k, 6) = c;
    }
    if (version > 1) {
        const int cy = n - 7, cx = n - 7;
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j)
                at2(cy + i, cx + j) = (std::abs(i) == 2 || std::abs(j) == 2 || (i == 0 && j == 0)) ? '1' : '0';
    }
    // 11. Format information placement.
    for (int k = 0; k <= 5; ++k) at2(8, k) = f[static_cast<size_t>(k)];
    at2(8, 7) = f[6];
    at2(8, 8) = f[7];
    // The second copy is split: f[7] to f[14] here, f[0] to f[6] beside the bottom left finder.
    for (int k = 0; k < 8; ++k) at2(8, n - 8 + k) = f[static_cast<size_t>(7 + k)];
    for (int k = 0; k <= 5; ++k) at2(k, 8) = f[static_cast<size_t>(14 - k)];
    at2(7, 8) = f[8];
    for (int k = 0; k < 7; ++k) at2(n - 7 + k, 8) = f[static_cast<size_t>(6 - k)];
    // This module is dark in every symbol and carries no format bit.
    at2(n - 8, 8) = '1';
    // An 'R' still left means a reserved module was never drawn. The outputs are untouched until
    // this check passes.
    for (char c : m)
        if (c != '0' && c != '1') return false;
    *side = n;
    *matrix = std::move(m);
    return true;
}

}  // namespace qrencode

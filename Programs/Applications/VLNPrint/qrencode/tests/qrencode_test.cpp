// The encoder against an independent one (python3-qrcode, the same mode, level, mask and
// version), and the fixed parts of a symbol.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Programs/Applications/VLNPrint/qrencode/QREncode.h"
#include "platform/print/testing/pdf_probe.h"

namespace {

// Passes the text as hex digits, so that no byte of it can end the shell's quoted argument: "abc"
// goes as '616263' and the empty text as ''. Dropping the newlines joins the printed rows into one
// string, which can be compared with the matrix directly.
std::string Oracle(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string h;
    // Unsigned, because a negative char from 0x80 up would index before the hex table.
    for (unsigned char c : text) {
        h.push_back(hex[c >> 4]);
        h.push_back(hex[c & 15]);
    }
    const std::string command = std::string("/usr/bin/python3 ") + VLN_QR_ORACLE + " '" + h + "'";
    const std::string out = print_test::Output(command);
    std::string flat;
    for (char c : out)
        if (c != '\n') flat.push_back(c);
    return flat;
}

// As 7 and 26 share no factor, the letters run a, h, o, v, c and repeat only after 26.
std::string Text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7) % 26));
    return s;
}

}  // namespace

TEST(QREncode, MatchesAnIndependentEncoder) {
    // The lengths sit on both sides of a size step: 17 bytes fit 21 modules and 18 need 25; 53 fit
    // 29 and 54 need 33. A side of 0 leaves the size unchecked.
    const struct {
        std::string text;
        int side;
    } rows[] = {
        {"", 21},
        {Text(17), 21},
        {Text(18), 25},
        {Text(53), 29},
        {Text(54), 33},
        {Text(134), 41},
        {"http://qr.invalid/qr.cgi?MAP=E139.45.30.5N35.39.29.1&ZM=9&PID=PJIi8539", 0},
        {"HTTP://EXAMPLE.INVALID/0123456789", 0},
    };
    for (const auto& r : rows) {
        int side = 0;
        std::string m;
        ASSERT_TRUE(qrencode::EncodeQRMatrix(r.text, 'L', "000", &side, &m)) << r.text.size();
        if (r.side) {
            EXPECT_EQ(side, r.side) << r.text.size();
        }
        ASSERT_EQ(m.size(), static_cast<size_t>(side) * side);
        EXPECT_EQ(m, Oracle(r.text)) << "text of " << r.text.size() << " bytes: " << r.text;
    }
}

TEST(QREncode, FixedPartsAndRefusals) {
    int side = 0;
    std::string m;
    ASSERT_TRUE(qrencode::EncodeQRMatrix("abc", 'L', "000", &side, &m));
    // The format bits of level L, mask 000 in row 8, columns 0 to 5, and the dark module.
    EXPECT_EQ(m.substr(8 * side, 6), "111011");
    // With a side of 21 this is row 13, column 8: index 281.
    EXPECT_EQ(m[static_cast<size_t>(side - 8) * side + 8], '1');
    // Other masks and levels give other symbols; the format follows the mask.
    std::string other;
    ASSERT_TRUE(qrencode::EncodeQRMatrix("abc", 'L', "011", &side, &other));
    EXPECT_NE(other, m);
    ASSERT_TRUE(qrencode::EncodeQRMatrix("abc", 'H', "000", &side, &other));
    EXPECT_NE(other, m);

    // A known value shows whether a refused call touches the matrix.
    m = "unchanged";
    EXPECT_FALSE(qrencode::EncodeQRMatrix(Text(135), 'L', "000", &side, &m));
    EXPECT_EQ(m, "unchanged");
    EXPECT_FALSE(qrencode::EncodeQRMatrix("abc", 'Z', "000", &side, &m));
    EXPECT_FALSE(qrencode::EncodeQRMatrix("abc", 'L', "0a0", &side, &m));
    EXPECT_FALSE(qrencode::EncodeQRMatrix("abc", 'L', "00", &side, &m));
    // The oracle refuses 135 bytes as well, one more than the longest text above.
    EXPECT_EQ(Oracle(Text(135)), "FAIL");
}

/*
 * Turns CP932 text into percent-encoded EUC-JP. PercentEncodeEucJp walks the bytes once and sorts
 * them into double-byte pairs, half-width katakana and single bytes. Pairs go through ToJis, which
 * computes the code arithmetically instead of from a table. AppendPercentByte writes each
 * resulting byte.
 */
#include "Programs/Applications/VLNConnect/codec/PercentEncode.h"

namespace vlnconnect {

void AppendPercentByte(std::string* out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out->push_back('%');
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 0x0F]);
}

namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The JIS X 0208 code of a CP932 double-byte character; false when it has none.
bool ToJis(unsigned char lead, unsigned char trail, unsigned char* j1, unsigned char* j2) {
    if (!IsLeadByte(lead)) return false;
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
    // Leads 0x81-0x9F give rows 0-30 and 0xE0 continues at 31, closing the gap that the half-width
    // katakana leave.
    int row = lead >= 0xE0 ? lead - 0xC1 : lead - 0x81;
    int hi = 0;
    int lo = 0;
    // Each lead covers two JIS rows, and trails from 0x9F up belong to the second. Example: 0x88
    // 0x9F has row 7, so hi is 0x30 and lo 0x21, sent as %B0%A1.
    if (trail >= 0x9F) {
        hi = row * 2 + 0x22;
        lo = trail - 0x7E;
    } else {
        hi = row * 2 + 0x21;
        lo = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    // Leads from 0xF0 up give hi 0x7F or more and are refused here.
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) return false;
    *j1 = static_cast<unsigned char>(hi);
    *j2 = static_cast<unsigned char>(lo);
    return true;
}

}  // namespace

std::string PercentEncodeEucJp(std::string_view cp932) {
    std::string out;
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto c = static_cast<unsigned char>(cp932[i]);
        if (IsLeadByte(c)) {
            if (i + 1 >= cp932.size()) break;  // a lead byte without its trail byte
            const auto t = static_cast<unsigned char>(cp932[++i]);
            unsigned char j1 = 0;
            unsigned char j2 = 0;
            if (ToJis(c, t, &j1, &j2)) {
                AppendPercentByte(&out, j1 | 0x80);
                AppendPercentByte(&out, j2 | 0x80);
            } else {
                AppendPercentByte(&out, 0x80);
                AppendPercentByte(&out, 0x80);
            }
        } else if (c >= 0xA1 && c <= 0xDF) {
            AppendPercentByte(&out, 0x8E);
            AppendPercentByte(&out, c);
        } else {
            AppendPercentByte(&out, c);
        }
    }
    return out;
}

}  // namespace vlnconnect

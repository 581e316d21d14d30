/*
 * Builds icon files byte by byte in memory and supplies the script objects that tests of the icon
 * layer work with. TestIconBytes hands its pixel and mask rules to IconFileBytes, which returns a
 * whole file as a string that WriteFile can put on disk. Entry and Array turn values and objects
 * into items with named properties. FakeView answers GetViewPoint through IDispatch, and Call
 * reaches such an object by name, reversing the arguments into the order in which FakeView::Invoke
 * reads them.
 */
#include "Programs/Applications/MapLayerIcon/tests/layer_test_support.h"

#include <algorithm>
#include <fstream>

namespace layertest {

namespace {

void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string IconFileBytes(int w, int h, int bits, const std::vector<gdi::ColorRef>& palette,
                          const std::function<uint32_t(int x, int y)>& value,
                          const std::function<bool(int x, int y)>& transparent) {
    std::string img;
    Put32(img, 40);
    Put32(img, static_cast<uint32_t>(w));
    Put32(img, static_cast<uint32_t>(h * 2));
    Put16(img, 1);
    Put16(img, static_cast<uint16_t>(bits));
    for (int i = 0; i < 6; ++i) Put32(img, 0);
    if (bits <= 8) {
        for (int i = 0; i < (1 << bits); ++i) {
            // The table is written in full, 16 entries for 4 bits, because the pixel rows are
            // expected right behind it; entries beyond the palette are black.
            const gdi::ColorRef c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
            img.push_back(static_cast<char>((c >> 16) & 0xFF));
            img.push_back(static_cast<char>((c >> 8) & 0xFF));
            img.push_back(static_cast<char>(c & 0xFF));
            img.push_back('\0');
        }
    }
    // Rows are padded to whole 4-byte units: 5 pixels of 4 bits are 20 bits, and (20 + 31) / 32 *
    // 4 gives 4 bytes.
    const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    for (int row = 0; row < h; ++row) {
        // The file stores the bottom row first, so row 0 asks for y = h - 1.
        const int y = h - 1 - row;
        std::string line(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            if (bits == 24) {
                line[x * 3] = static_cast<char>((v >> 16) & 0xFF);
                line[x * 3 + 1] = static_cast<char>((v >> 8) & 0xFF);
                line[x * 3 + 2] = static_cast<char>(v & 0xFF);
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0. A value must fit in bits, or it would spill into the pixel on its left.
                line[bit / 8] = static_cast<char>(line[bit / 8] | (v << (8 - bits - bit % 8)));
            }
        }
        img += line;
    }
    const size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;
        std::string line(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (transparent(x, y)) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
        img += line;
    }
    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(h & 0xFF));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(bits));
    Put32(out, static_cast<uint32_t>(img.size()));
    // The image follows the 6-byte file header and the single 16-byte directory entry, 6 + 16 =
    // 22.
    Put32(out, 22);
    return out + img;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

gdi::ColorRef TestIconPixel(int x, int y) {
    if (y >= 16) return maplayericon::kKeyColour;
    if (x < 8) return gdi::Rgb(0, 0, 0);
    if (x < 16) return gdi::Rgb(95, 95, 95);
    if (x < 24) return gdi::Rgb(96, 96, 96);
    return gdi::Rgb(255, 0, 0);
}

std::string TestIconBytes() {
    // Masked rows are stored black, not in the key colour TestIconPixel reports for them, so in
    // the file only the mask marks them.
    return IconFileBytes(
        32, 32, 24, {},
        [](int x, int y) { return y >= 16 ? 0u : TestIconPixel(x, y); },
        [](int, int y) { return y >= 16; });
}

com::DispPtr Entry(std::initializer_list<std::pair<const char16_t*, com::Variant>> props) {
    com::DispPtr item = core::NewItem();
    for (const auto& [name, value] : props) core::PutItemProperty(item.Get(), name, &value);
    return item;
}

com::DispPtr Array(const std::vector<com::DispPtr>& elements) {
    com::DispPtr array = core::NewItem();
    com::Variant length(static_cast<int32_t>(elements.size()));
    core::PutItemProperty(array.Get(), u"length", &length);
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::string index = std::to_string(i);
        const std::u16string name(index.begin(), index.end());
        com::Variant v(elements[i].Get());
        core::PutItemProperty(array.Get(), name.c_str(), &v);
    }
    return array;
}

HRESULT FakeView::GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) {
    if (std::u16string_view(names[0]) != u"GetViewPoint") return DISP_E_UNKNOWNNAME;
    ids[0] = 1000;
    return S_OK;
}

HRESULT FakeView::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*,
                         EXCEPINFO*, UINT*) {
    if (id != 1000 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!p || p->cArgs != 4) return DISP_E_BADPARAMCOUNT;
    // Counted before the type and longitude checks, so calls that fail there count too. The hook
    // runs before the origin is used, so an origin it changes already applies to this call.
    ++calls;
    if (during) during();
    // Dispatch arguments arrive last first: index 3 is the longitude, 2 the latitude, 1 the x
    // result and 0 the y result.
    const int32_t lon = p->rgvarg[3].lVal;
    const int32_t lat = p->rgvarg[2].lVal;
    if (p->rgvarg[3].vt != VT_I4 || p->rgvarg[2].vt != VT_I4) return DISP_E_TYPEMISMATCH;
    if (p->rgvarg[1].vt != (VT_BYREF | VT_I4) || p->rgvarg[0].vt != (VT_BYREF | VT_I4))
        return DISP_E_TYPEMISMATCH;
    if (lon < 0) return E_FAIL;
    *p->rgvarg[1].plVal = lon - originX;
    *p->rgvarg[0].plVal = lat - originY;
    return S_OK;
}

HRESULT Call(IDispatch* target, const char16_t* name, std::vector<com::Variant> args) {
    // args is this function's own copy, so reversing it leaves the caller's order alone; {lon,
    // lat, &x, &y} is passed as {&y, &x, lat, lon}.
    std::reverse(args.begin(), args.end());
    return com::DispPtr(target).InvokeN(name, args.data(), static_cast<int>(args.size()));
}

}  // namespace layertest

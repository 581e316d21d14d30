// The picture-file loader: the four formats, transparency, and what it refuses (other
// formats, oversized pictures, anything but a regular file, damaged files).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/image.h"
#include "platform/gdi/picture.h"
#include "platform/testing/scratch_env.h"

// The sanitizer runtime's allocation hook (present in the tests' sanitizer builds).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace gdi {
namespace {

// The largest single allocation since the last Reset, where the runtime reports them.
std::atomic<size_t> g_largest{0};
// Runs inside every reported allocation, so it must not allocate itself. A failed exchange reloads
// seen, and the loop ends once this size is stored or a size at least as large is already there.
void NoteAllocation(const volatile void*, size_t size) {
    size_t seen = g_largest.load();
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}
// The hooks are installed as a pair. Releases change nothing here, because the maximum concerns
// single requests and not live memory.
void NoteFree(const volatile void*) {}
bool WatchAllocations() {
    // The weak symbol's address is null without the sanitizer runtime, so it is tested before the
    // call. The static installs the hooks once per process, however many cases ask.
    static const bool watching = __sanitizer_install_malloc_and_free_hooks &&
                                 __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
    g_largest = 0;
    return watching;
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// A 3 x 2 test pattern: red, green, blue / white, black, grey.
ColorRef Pattern(int x, int y) {
    // Row first, then column, with row 0 at the top; callers must keep x within 0 to 2 and y
    // within 0 to 1.
    static const ColorRef kColours[2][3] = {{Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)},
                                            {Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(128, 128, 128)}};
    return kColours[y][x];
}

// The pattern written by the picture library in a format ("jpeg", "ico" ...).
std::string SaveWithPixbuf(const std::string& path, const char* type, int w = 3, int h = 2,
                           bool alpha = false) {
    GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    const int n = gdk_pixbuf_get_n_channels(pix);
    // Rows can be padded, so pixels are addressed by stride: three 3-byte pixels fill 9 bytes of a
    // 12-byte row.
    const int stride = gdk_pixbuf_get_rowstride(pix);
    guchar* px = gdk_pixbuf_get_pixels(pix);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const ColorRef c = Pattern(x % 3, y % 2);
            guchar* p = px + y * stride + x * n;
            // ColorRef keeps red in its lowest byte, while the pixbuf wants red, green, blue in
            // memory order.
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
            // Alpha depends on the column only: 0, then 200, then 100 for all further columns. The
            // transparency test relies on these values.
            if (alpha) p[3] = x == 0 ? 0 : (x == 1 ? 200 : 100);
        }
    GError* error = nullptr;
    const bool ok = gdk_pixbuf_save(pix, path.c_str(), type, &error, nullptr);
    if (error) g_error_free(error);
    g_object_unref(pix);
    // An empty string reports failure, so callers check the returned path before they load it.
    return ok ? path : std::string();
}

class PictureTest : public ::testing::Test {
protected:
    vln::testing::ScratchUserEnv env_{"picture"};
};

// Each case takes small file bytes, most with a header field changed, and decodes them from
// memory. Refusal alone would not be enough: a reader could allocate the huge buffer first and
// fail afterwards, so the largest single allocation is checked too.
TEST_F(PictureTest, HeadersThatAskForHugeBuffersAreRefusedBeforeDecoding) {
    Bitmap8 bmp;
    bmp.Resize(3, 2);
    const std::vector<uint8_t> good = WriteBmp8(bmp, false);
    ASSERT_GE(good.size(), 54u);
    // Overwrites four bytes of a copy, lowest byte first: 257 at offset 46 becomes 01 01 00 00.
    // Offset 10 is the start of the pixels, 14 the info header's size and 46 the number of colours
    // used. The size check above keeps all of these inside the file.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    // A GIF's logical screen (offsets 6 to 9), with its one picture left as it is.
    const std::vector<uint8_t> gif = WriteGif8(bmp);
    auto gifScreen = [&](int width, int height) {
        std::vector<uint8_t> bytes = gif;
        bytes[6] = static_cast<uint8_t>(width);
        bytes[7] = static_cast<uint8_t>(width >> 8);
        bytes[8] = static_cast<uint8_t>(height);
        bytes[9] = static_cast<uint8_t>(height >> 8);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // Limits are tested in pairs, the last value that loads and the first that does not: 256 and
    // 257 colours, kMaxPictureSide and one more.
    const Case cases[] = {
        {"as written", good, true},
        {"a full palette", patched(46, 256), true},
        {"more colours than a palette", patched(46, 257), false},
        {"the largest count", patched(46, 0xFFFFFFFFu), false},
        {"info header beyond the largest kind", patched(14, 125), false},
        {"pixels beyond the end of the file", patched(10, 0xFE000419u), false},
        {"cut in the file header", std::vector<uint8_t>(good.begin(), good.begin() + 10), false},
        {"GIF as written", gif, true},
        {"GIF screen at the largest side", gifScreen(kMaxPictureSide, 2), true},
        {"GIF screen wider than a picture", gifScreen(kMaxPictureSide + 1, 2), false},
        {"GIF screen of 65535 x 65535", gifScreen(65535, 65535), false},
        // A TGA header (no signature) naming a 45,232 x 9,392 canvas: its reader would ask
        // for 8 GB at once, before any size is reported.
        {"TGA of 45232 x 9392",
         {0x00, 0x00, 0x02, 0xFE, 0xFD, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x10, 0x00, 0xB0,
          0x24, 0xB0, 0x10, 0x00, 0xB0, 0x24, 0xB0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Building the table allocated memory as well, so the maximum is reset right before each
        // decode.
        const bool watching = WatchAllocations();
        Image24 out;
        EXPECT_EQ(DecodePicture(c.bytes.data(), c.bytes.size(), &out), c.loads);
        // No reader got as far as asking for the header's size.
        if (watching) EXPECT_LT(g_largest.load(), size_t{64} << 20);
    }
}

// PNG, BMP and GIF must return each pixel exactly. The JPEG is checked for its size only, since
// lossy compression may shift colours.
TEST_F(PictureTest, ReadsTheFourFormatsWithTheirColours) {
    // PNG and 8-bit BMP and GIF from our own encoders, JPEG from the picture library.
    Image24 src;
    ASSERT_TRUE(src.Create(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) src.SetPixel(x, y, Pattern(x, y));
    const std::string png = env_.Path("p.png");
    ASSERT_TRUE(SavePng24(png, src.bits.data(), 3, 2, src.stride, false));

    Bitmap8 bmp;
    bmp.Resize(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Each pixel gets a palette entry of its own, 0 to 5, so a misplaced pixel shows up as
            // a wrong colour.
            const int index = y * 3 + x;
            bmp.colours[index] = Pattern(x, y);
            // Bitmap rows lie bottom up: picture row 0 goes to memory row 1, and picture row 1 to
            // memory row 0.
            bmp.bits[static_cast<size_t>(1 - y) * bmp.stride + x] = static_cast<uint8_t>(index);
        }
    const std::vector<uint8_t> bmpBytes = WriteBmp8(bmp, false);
    const std::vector<uint8_t> gifBytes = WriteGif8(bmp);
    const std::string bmpPath = env_.Path("p.bmp"), gifPath = env_.Path("p.gif");
    ASSERT_TRUE(WriteBytes(bmpPath, bmpBytes.data(), bmpBytes.size()));
    ASSERT_TRUE(WriteBytes(gifPath, gifBytes.data(), gifBytes.size()));
    // The name does not decide the format.
    const std::string jpeg = SaveWithPixbuf(env_.Path("p.bmp.txt"), "jpeg", 48, 32);
    ASSERT_FALSE(jpeg.empty());

    for (const std::string& path : {png, bmpPath, gifPath}) {
        Image24 out;
        ASSERT_TRUE(LoadPictureFile(path, &out)) << path;
        ASSERT_EQ(out.width, 3);
        ASSERT_EQ(out.height, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(out.GetPixel(x, y), Pattern(x, y)) << path << " " << x << "," << y;
    }
    Image24 out;
    ASSERT_TRUE(LoadPictureFile(jpeg, &out));
    EXPECT_EQ(out.width, 48);
    EXPECT_EQ(out.height, 32);
}

// The cut lies somewhere between alpha 100 and 200. A pixel above it keeps its plain colour,
// without blending; one below it is replaced whole.
TEST_F(PictureTest, MostlyTransparentPixelsBecomeTheKeyColour) {
    const std::string png = SaveWithPixbuf(env_.Path("a.png"), "png", 3, 2, true);
    ASSERT_FALSE(png.empty());
    Image24 out;
    ASSERT_TRUE(LoadPictureFile(png, &out));
    EXPECT_EQ(out.GetPixel(0, 0), kPictureKeyColour);  // alpha 0
    EXPECT_EQ(out.GetPixel(1, 0), Pattern(1, 0));      // alpha 200
    EXPECT_EQ(out.GetPixel(2, 1), kPictureKeyColour);  // alpha 100
}

TEST_F(PictureTest, RefusesWhatIsNoPictureOfTheFourFormats) {
    const std::string ico = SaveWithPixbuf(env_.Path("x.ico"), "ico", 16, 16);
    ASSERT_FALSE(ico.empty());
    // One pixel too wide, while the next file is exactly at the limit and must load, so the
    // refusal comes from the width and not from the way the file was made.
    const std::string wide = SaveWithPixbuf(env_.Path("wide.png"), "png", kMaxPictureSide + 1, 1);
    ASSERT_FALSE(wide.empty());
    const std::string fits = SaveWithPixbuf(env_.Path("fits.png"), "png", kMaxPictureSide, 1);
    ASSERT_FALSE(fits.empty());
    const std::string garbage = env_.Path("garbage.png");
    // A correct 8-byte PNG signature followed by 8 bytes that form no valid chunk, so recognising
    // the format is not enough to load it.
    ASSERT_TRUE(WriteBytes(garbage, "\x89PNG\r\n\x1a\nxxxxxxxx", 16));
    const std::string empty = env_.Path("empty.png");
    ASSERT_TRUE(WriteBytes(empty, "", 0));
    const std::string folder = env_.Path("folder.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = env_.Path("fifo.png");
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = env_.Path("link.png");
    ASSERT_EQ(symlink(fits.c_str(), link.c_str()), 0);

    Image24 out;
    // A size and colour that none of the files has, so a refused load that touched the output
    // would be noticed.
    ASSERT_TRUE(out.Create(2, 2, Rgb(1, 2, 3)));
    for (const std::string& path :
         {ico, wide, garbage, empty, folder, fifo, env_.Path("missing.png"), std::string()}) {
        EXPECT_FALSE(LoadPictureFile(path, &out)) << path;
        EXPECT_EQ(out.width, 2) << path;  // left as it was
        EXPECT_EQ(out.GetPixel(1, 1), Rgb(1, 2, 3)) << path;
    }
    // A link to a picture is opened as the picture it names.
    EXPECT_TRUE(LoadPictureFile(link, &out));
    EXPECT_EQ(out.width, kMaxPictureSide);
    EXPECT_TRUE(LoadPictureFile(fits, &out));
}

TEST(Image24Test, CreateBoundsAndPixels) {
    Image24 image;
    EXPECT_FALSE(image.Create(0, 5));
    EXPECT_TRUE(image.Empty());
    EXPECT_FALSE(image.Create(kMaxPictureSide + 1, 1));
    ASSERT_TRUE(image.Create(5, 3, Rgb(10, 20, 30)));
    // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, rounded up to 16.
    EXPECT_EQ(image.stride, 16);
    EXPECT_EQ(image.GetPixel(4, 2), Rgb(10, 20, 30));
    // Without a bounds check, x = 5 would start at the padding byte 15 and run on into the next
    // row.
    image.SetPixel(5, 0, 0);  // outside: nothing
    EXPECT_EQ(image.GetPixel(5, 0), 0u);
    image.SetPixel(4, 2, Rgb(1, 2, 3));
    EXPECT_EQ(image.View().Pixel(4, 2), Rgb(1, 2, 3));
}

}  // namespace
}  // namespace gdi

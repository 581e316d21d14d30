// The picture operations of the icon layers: key-colour masks, copies, transparent drawing,
// resource icons (addresses, bit depths, the generated artwork) and the images of one icon.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/MapLayerIcon/IconImage.h"
#include "Programs/Applications/MapLayerIcon/MapLayerIcon.h"
#include "Programs/Applications/MapLayerIcon/tests/layer_test_support.h"
#include "platform/gdi/image_dc.h"
#include "platform/testing/scratch_env.h"
#include "vln_layericons_LayerIconTest.h"

namespace maplayericon {
namespace {

using gdi::Rgb;

// Masks are built while the key colour is still in the picture: once ClearKeyColour has turned
// those pixels black, they can no longer be told from opaque black.
TEST(IconImageTest, KeyColourMaskAndClear) {
    Dib dib;
    ASSERT_TRUE(dib.Create(3, 1));
    dib.SetPixel(0, 0, kKeyColour);
    dib.SetPixel(1, 0, Rgb(255, 0, 254));  // near the key colour: not transparent
    dib.SetPixel(2, 0, Rgb(1, 2, 3));
    Dib mask;
    ASSERT_TRUE(CreateKeyColourMask(dib, &mask));
    EXPECT_EQ(mask.GetPixel(0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(mask.GetPixel(1, 0), 0u);
    EXPECT_EQ(mask.GetPixel(2, 0), 0u);
    ClearKeyColour(&dib);
    EXPECT_EQ(dib.GetPixel(0, 0), 0u);
    EXPECT_EQ(dib.GetPixel(1, 0), Rgb(255, 0, 254));
    EXPECT_EQ(dib.GetPixel(2, 0), Rgb(1, 2, 3));
    // An empty Dib has no pixels to build a mask from, so the call must answer false.
    EXPECT_FALSE(CreateKeyColourMask(Dib(), &mask));

    Dib copy;
    ASSERT_TRUE(CopyToDIBSection(dib.View(), &copy));
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.GetPixel(2, 0), Rgb(1, 2, 3));
    EXPECT_FALSE(CopyToDIBSection(gdi::ImageView24{}, &copy));
}

// Pixel 0 of the mask is never set, so the test relies on Create leaving it black, which means
// opaque.
TEST(IconImageTest, TransparentDrawingCombinesMaskAndImage) {
    Dib image, mask;
    ASSERT_TRUE(image.Create(2, 1));
    ASSERT_TRUE(mask.Create(2, 1));
    image.SetPixel(0, 0, Rgb(0, 0, 0));  // opaque black
    mask.SetPixel(1, 0, Rgb(255, 255, 255));
    gdi::ImageDC dc(4, 1, Rgb(50, 60, 70));
    // With the origin at x = 1, opaque image pixel 0 lands on target pixel 1 and transparent pixel
    // 1 on target pixel 2, which must keep the background.
    DrawIconTransparent(&dc, 1, 0, image, mask);
    EXPECT_EQ(dc.Pixel(0, 0), Rgb(50, 60, 70));
    EXPECT_EQ(dc.Pixel(1, 0), Rgb(0, 0, 0));
    EXPECT_EQ(dc.Pixel(2, 0), Rgb(50, 60, 70));
    // Off the target's edge nothing is written.
    DrawIconTransparent(&dc, -1, 0, image, mask);
    // Here the opaque pixel falls on column 3, the last one, and the transparent pixel on column
    // 4, outside the target. The call before it puts the opaque pixel at -1.
    DrawIconTransparent(&dc, 3, 0, image, mask);
    EXPECT_EQ(dc.Pixel(3, 0), Rgb(0, 0, 0));
    // Wholly outside, on either side or beyond a clip rectangle: nothing at all.
    gdi::ImageDC edge(4, 1, Rgb(50, 60, 70));
    // The image is 2 pixels wide, so at -2 it covers columns -2 and -1 and just misses the target;
    // 4 is the first column past the right edge.
    DrawIconTransparent(&edge, -2, 0, image, mask);
    DrawIconTransparent(&edge, 4, 0, image, mask);
    DrawIconTransparent(&edge, 900, 0, image, mask);
    // The right edge of the clip rectangle is exclusive: columns 0 and 1 stay open, so drawing at
    // x = 2 begins exactly outside it.
    edge.SetClip(gdi::Rect{0, 0, 2, 1});
    DrawIconTransparent(&edge, 2, 0, image, mask);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(edge.Pixel(x, 0), Rgb(50, 60, 70)) << x;
    DrawIconScaled(&dc, 0, 0, 0, 5, image, mask);  // no size: nothing
    DrawIconTransparent(nullptr, 0, 0, image, mask);
}

TEST(IconImageTest, ResourceIconsOfEveryPalettedDepth) {
    const std::vector<gdi::ColorRef> palette = {Rgb(10, 0, 0),   Rgb(0, 20, 0),  Rgb(0, 0, 30),
                                                Rgb(40, 40, 0),  Rgb(0, 50, 50), Rgb(60, 0, 60),
                                                Rgb(70, 70, 70), Rgb(80, 1, 2)};
    for (int bits : {1, 2, 4, 8}) {
        // The palette has only eight entries, so 4-bit and 8-bit images also use just the indexes
        // 0 to 7.
        const uint32_t colours = bits == 1 ? 2 : (bits == 2 ? 4 : 8);
        // The colour index changes along both axes, so swapped rows or misread bit positions show
        // up. At 4 bits, pixel (12, 4) has index 16 % 8 = 0.
        auto value = [&](int x, int y) { return static_cast<uint32_t>(x + y) % colours; };
        auto transparent = [](int x, int y) { return x == 0 && y == 0; };
        // A width of 13 makes rows end inside a byte at 1, 2 and 4 bits, and at each depth they
        // need padding to the 4-byte boundary of icon rows.
        const std::string bytes = layertest::IconFileBytes(13, 5, bits, palette, value, transparent);
        Dib out;
        ASSERT_EQ(DecodeResourceIcon(bytes, 32, 32, &out), 0) << bits;
        // The requested 32 x 32 does not stretch the picture: it comes back at its own 13 x 5.
        ASSERT_EQ(out.width, 13);
        ASSERT_EQ(out.height, 5);
        EXPECT_EQ(out.GetPixel(0, 0), kKeyColour) << bits;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) {
                if (x == 0 && y == 0) continue;
                ASSERT_EQ(out.GetPixel(x, y), palette[value(x, y)]) << bits << ":" << x << "," << y;
            }
    }
    // Deeper images stay black; their mask still counts.
    const std::string deep = layertest::IconFileBytes(
        4, 4, 24, {}, [](int, int) { return 0xFFFFFFu; }, [](int x, int) { return x == 3; });
    Dib out;
    ASSERT_EQ(DecodeResourceIcon(deep, 32, 32, &out), 0);
    // The source pixel is white, so black shows that the colours of a 24-bit image are not taken
    // over.
    EXPECT_EQ(out.GetPixel(0, 0), 0u);
    EXPECT_EQ(out.GetPixel(3, 1), kKeyColour);
    // Damaged or truncated files are refused.
    std::string truncated = deep.substr(0, deep.size() - 1);
    EXPECT_EQ(DecodeResourceIcon(truncated, 32, 32, &out), -1);
    EXPECT_EQ(DecodeResourceIcon("", 32, 32, &out), -1);
    // An icon file starts with a zero word and then type 1, so 64 zero bytes fail on the type even
    // though they are long enough for a header.
    EXPECT_EQ(DecodeResourceIcon(std::string(64, '\0'), 32, 32, &out), -1);
}

TEST(IconImageTest, ResourceAddresses) {
    vln_layericons_LayerIconTest_bundle();
    std::string bytes;
    struct Case {
        const char* url;
        int result;
    } cases[] = {
        {"res://app/LayerIconTest/flag.ico", 0},
        {"res://APP/layericontest/FLAG.ICO", 0},  // names without case
        {"res://app/LayerIconTest/missing.ico", -3},
        {"res://app/NoSuchModule/flag.ico", -3},
        {"res://app/LayerIconTest/../LayerIconTest/flag.ico", -3},
        {"res://app/LayerIconTest//flag.ico", -3},
        {"res://app/LayerIconTest", -3},
        {"res://other/LayerIconTest/flag.ico", -3},
        {"RES://app/LayerIconTest/flag.ico", -3},
        {"file:///etc/passwd", -3},
        {"", -3},
    };
    // The scheme must be lower case, while the names after it match in either case. The address
    // with ".." is refused although it would lead back to an existing icon.
    for (const Case& c : cases) EXPECT_EQ(FindResourceURL(c.url, &bytes), c.result) << c.url;
    // The bytes are fetched again because the last rows of the table are failing lookups, after
    // which the buffer cannot be relied on.
    ASSERT_EQ(FindResourceURL("res://app/LayerIconTest/flag.ico", &bytes), 0);
    // The length 4 is passed explicitly, since a plain literal would end at its first zero byte.
    // The bytes are the reserved word 0 and type 1, low byte first.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));

    // The generated artwork: a flag with its rim and label on a pole whose foot is (5, 26).
    Dib icon;
    ASSERT_EQ(LoadResourceIcon("res://app/LayerIconTest/flag.ico", 32, 32, &icon), 0);
    ASSERT_EQ(icon.width, 32);
    EXPECT_EQ(icon.GetPixel(5, 26), Rgb(64, 64, 64));
    EXPECT_EQ(icon.GetPixel(5, 28), kKeyColour);
    EXPECT_EQ(icon.GetPixel(31, 0), kKeyColour);
    EXPECT_EQ(icon.GetPixel(8, 15), Rgb(0x20, 0xA0, 0x40));
    EXPECT_EQ(icon.GetPixel(28, 10), Rgb(0x10, 0x50, 0x20));
    // Asking for 16 x 16 gives a picture 16 wide from the same file, so the requested size does
    // matter here.
    ASSERT_EQ(LoadResourceIcon("res://app/LayerIconTest/flag.ico", 16, 16, &icon), 0);
    EXPECT_EQ(icon.width, 16);
    EXPECT_EQ(LoadResourceIcon("res://app/LayerIconTest/missing.ico", 32, 32, &icon), -3);
}

TEST(IconImageTest, OneIconInThreeLooks) {
    vln_layericons_LayerIconTest_bundle();
    CIconImages images;
    ASSERT_EQ(CMapLayerIconObject::LoadIconImages("res://app/LayerIconTest/flag.ico", &images), 0);
    EXPECT_EQ(images.width, 32);
    EXPECT_EQ(images.height, 32);
    // Transparent pixels: black in all three images, white in their masks.
    for (const Dib* d : {&images.normal, &images.active, &images.inactive})
        EXPECT_EQ(d->GetPixel(31, 0), 0u);
    // Black in the image alone could also be an opaque black pixel; only the white mask marks it
    // as transparent.
    for (const Dib* m : {&images.normalMask, &images.activeMask, &images.inactiveMask})
        EXPECT_EQ(m->GetPixel(31, 0), Rgb(255, 255, 255));
    // The pole (64, 64, 64): unchanged when active, a grey silhouette when inactive.
    EXPECT_EQ(images.active.GetPixel(5, 20), Rgb(64, 64, 64));
    EXPECT_EQ(images.activeMask.GetPixel(5, 20), 0u);
    // The silhouette has one fixed grey, not a shade derived from the pole's own colour.
    EXPECT_EQ(images.inactive.GetPixel(5, 20), Rgb(103, 103, 103));
    EXPECT_EQ(images.inactiveMask.GetPixel(5, 20), 0u);
    EXPECT_NE(images.normal.GetPixel(5, 20), Rgb(64, 64, 64));
    // The white label is bright: transparent in the inactive look only.
    int whiteLabel = 0;
    // The label's pixels are found through the active look, which keeps the source colours. The
    // normal look is filtered and could not be searched for pure white.
    for (int y = 7; y < 14; ++y)
        for (int x = 7; x < 28; ++x)
            if (images.active.GetPixel(x, y) == Rgb(255, 255, 255)) {
                ++whiteLabel;
                EXPECT_EQ(images.inactiveMask.GetPixel(x, y), Rgb(255, 255, 255));
                EXPECT_EQ(images.activeMask.GetPixel(x, y), 0u);
            }
    // Without this count the checks in the loop would pass unnoticed if no white pixel were found.
    EXPECT_GT(whiteLabel, 10);
    // LoadResourceIcon answers -3 for a missing resource, but LoadIconImages reports each failed
    // load as -1.
    EXPECT_EQ(CMapLayerIconObject::LoadIconImages("res://app/LayerIconTest/none.ico", &images), -1);
    EXPECT_EQ(CMapLayerIconObject::LoadIconImages("/nonexistent/x.bmp", &images), -1);
}

TEST(IconImageTest, LongPathsAreRefused) {
    vln::testing::ScratchUserEnv env("iconpath");
    com::Ptr<layertest::TestLayer> layer = com::Make<layertest::TestLayer>();
    // The start value 7 is one that no call here assigns, so it shows that a refused path leaves
    // the caller's id untouched.
    int32_t id = 7;
    // The file name alone has 304 bytes, beyond the limit of 260 whatever the scratch directory
    // adds.
    EXPECT_EQ(layer->AddIcon(env.Path(std::string(300, 'a') + ".ico"), &id), -1);
    EXPECT_EQ(layer->AddIcon("", &id), -1);
    EXPECT_EQ(id, 7);
    vln_layericons_LayerIconTest_bundle();
    ASSERT_EQ(layer->AddIcon("res://app/LayerIconTest/flag.ico", &id), 0);
    // Ids count from 0, and the two refused paths have not used any up.
    EXPECT_EQ(id, 0);
}

}  // namespace
}  // namespace maplayericon

/*
 * Checks ReadLogoDetails from the answer's bytes to the item properties and the lifetime of the
 * bitmaps. The fixture loads the sample table, Record builds the answers, and Properties reads an
 * item back in order. FakeBitmaps keeps the live handles, so a test can see when a bitmap goes;
 * the last test uses the process-wide bitmaps instead. Containers and items are locals of the test
 * bodies, so they go before the fixture's `bitmaps`, which the items' destructors call.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/logos/LogoDetailItems.h"
#include "Programs/Applications/VLNMap/logos/tests/logo_samples.h"
#include "platform/gdi/bitmaps.h"

namespace vlnmap {
namespace {

using testing::Bytes;

// Records the bitmaps it makes and deletes; refuses the one numbered `failAt` (1-based).
class FakeBitmaps : public ILogoBitmaps {
public:
    LONG CreateBitmap(const LogoImage& image) override {
        ++made;
        // `made` is already 1 at the first call, so the default `failAt` of 0 refuses nothing.
        if (made == failAt) return 0;
        const LONG handle = 100 + made;
        live[handle] = image;
        return handle;
    }
    // Exactly one entry must go: deleting a handle twice, or one that was never made, fails the
    // test.
    void DeleteBitmap(LONG handle) override { EXPECT_EQ(live.erase(handle), 1u) << handle; }
    int made = 0;
    int failAt = 0;
    std::map<LONG, LogoImage> live;
};

Bytes Record(bool last, std::uint8_t large, std::uint8_t small, const std::string& name) {
    // The flag, eight zero bytes and the two codes are the 11-byte head. One short field of type
    // 16 follows, then the 0 that ends the fields, so "One" gives 17 bytes in all.
    Bytes out{static_cast<std::uint8_t>(last ? 1 : 0), 0, 0, 0, 0, 0, 0, 0, 0, large, small};
    out.push_back(16);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    testing::AppendText(&out, name);
    out.push_back(0);
    return out;
}

std::u16string Text(const VARIANT& v) {
    if (v.vt != VT_BSTR || v.bstrVal == nullptr) return u"<not text>";
    return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

std::vector<std::pair<std::u16string, std::u16string>> Properties(IDispatch* item, LONG* image) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (LONG i = 0;; ++i) {
        com::Variant name, value;
        // An index past the last property fails, and that ends the loop.
        if (FAILED(core::GetItemPropertyAt(item, i, &name, &value))) break;
        // Relies on Image being the first property. Its number goes to `image`, and the list gets
        // an empty text in its place.
        if (i == 0) {
            EXPECT_EQ(value.vt, VT_I4);
            *image = value.lVal;
            out.emplace_back(Text(name), u"");
        } else {
            out.emplace_back(Text(name), Text(value));
        }
    }
    return out;
}

class LogoDetailItems : public ::testing::Test {
protected:
    void SetUp() override {
        const Bytes data = testing::GoodTable();
        ASSERT_EQ(table.LoadLogoTable(data.data(), data.size(), nullptr), kLogoTableOk);
    }
    CLogoTable table;
    FakeBitmaps bitmaps;
};

TEST_F(LogoDetailItems, OneItemPerRecordOwningItsBitmap) {
    Bytes data = Record(false, 10, 1, "One");
    testing::Append(&data, Record(true, 30, 1, "Two"));
    com::Ptr<core::CContainer> container;
    ASSERT_EQ(ReadLogoDetails(data.data(), data.size(), table, &bitmaps, &container),
              kLogoDetailsOk);
    ASSERT_TRUE(container);
    LONG count = 0;
    ASSERT_EQ(container->GetCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    // Two items but one bitmap, since the table has no large code 30.
    ASSERT_EQ(bitmaps.live.size(), 1u);
    const LogoImage& image = bitmaps.live.begin()->second;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    // The second row of the Cafe logo starts with index 255.
    EXPECT_EQ(image.At(0, 1), kLogoTransparentColour);

    com::Ptr<IDispatch> first, second;
    ASSERT_EQ(container->GetItem(0, first.Out()), S_OK);
    ASSERT_EQ(container->GetItem(1, second.Out()), S_OK);
    LONG handle = -1;
    const auto props = Properties(first.Get(), &handle);
    EXPECT_EQ(handle, bitmaps.live.begin()->first);
    const std::vector<std::pair<std::u16string, std::u16string>> expected{
        {u"Image", u""}, {u"LGenreName", u"Food"}, {u"SGenreName", u"Cafe"}, {u"Name", u"One"}};
    EXPECT_EQ(props, expected);

    // A pair the table does not know: no bitmap, empty genre names.
    const auto unknown = Properties(second.Get(), &handle);
    EXPECT_EQ(handle, 0);
    const std::vector<std::pair<std::u16string, std::u16string>> expectedUnknown{
        {u"Image", u""}, {u"LGenreName", u""}, {u"SGenreName", u""}, {u"Name", u"Two"}};
    EXPECT_EQ(unknown, expectedUnknown);

    // The bitmap lives as long as its item, not as long as the container.
    container = nullptr;
    EXPECT_EQ(bitmaps.live.size(), 1u);
    // Drops the last reference to the item. The `image` reference above points into the map entry
    // erased here, so it must not be used from now on.
    first = nullptr;
    EXPECT_TRUE(bitmaps.live.empty());
}

TEST_F(LogoDetailItems, FailedBitmapDropsEverything) {
    Bytes data = Record(false, 10, 1, "One");
    testing::Append(&data, Record(true, 20, 5, "Two"));
    // The first item already owns handle 101 when the second bitmap is refused. Only the container
    // local to ReadLogoDetails holds that item, so the failing return has to delete its bitmap.
    bitmaps.failAt = 2;
    com::Ptr<core::CContainer> container;
    EXPECT_EQ(ReadLogoDetails(data.data(), data.size(), table, &bitmaps, &container),
              kLogoDetailsNoBitmap);
    EXPECT_FALSE(container);
    EXPECT_EQ(bitmaps.made, 2);
    EXPECT_TRUE(bitmaps.live.empty());
}

TEST_F(LogoDetailItems, EmptyAndDamagedAnswersGiveNoContainer) {
    com::Ptr<core::CContainer> container;
    EXPECT_EQ(ReadLogoDetails(nullptr, 0, table, &bitmaps, &container), kLogoDetailsEmpty);
    const Bytes data = Record(true, 10, 1, "One");
    // Without its last byte the record lacks the 0 that ends its fields, so the parser runs out of
    // data where it expects a type.
    EXPECT_EQ(ReadLogoDetails(data.data(), data.size() - 1, table, &bitmaps, &container),
              kLogoDetailsDamaged);
    EXPECT_FALSE(container);
    // Parsing comes before the first item, so neither answer gets as far as making a bitmap.
    EXPECT_EQ(bitmaps.made, 0);
}

// The map module's own bitmaps: handles of the process-wide table that another module reads
// back with the logo's pixels, gone with their item.
TEST_F(LogoDetailItems, ProcessBitmapsAreReadableByHandleUntilTheItemGoes) {
    const Bytes data = Record(true, 10, 1, "One");
    com::Ptr<core::CContainer> container;
    ASSERT_EQ(ReadLogoDetails(data.data(), data.size(), table, ProcessLogoBitmaps(), &container),
              kLogoDetailsOk);
    com::Ptr<IDispatch> item;
    ASSERT_EQ(container->GetItem(0, item.Out()), S_OK);
    LONG handle = 0;
    Properties(item.Get(), &handle);
    ASSERT_GT(handle, 0);
    gdi::PixelBitmap bitmap;
    ASSERT_TRUE(gdi::GetBitmapPixels(static_cast<uint32_t>(handle), &bitmap));
    EXPECT_EQ(bitmap.width, 3);
    EXPECT_EQ(bitmap.height, 2);
    // Row 1 of a picture 3 wide starts at 1 * 3 + 0 = 3.
    EXPECT_EQ(bitmap.pixels[3], kLogoTransparentColour);  // (0, 1)
    // Container and item pointer both hold the item, so both have to go before its destructor
    // deletes the handle.
    container = nullptr;
    item = nullptr;
    EXPECT_FALSE(gdi::GetBitmapPixels(static_cast<uint32_t>(handle), &bitmap));
}

}  // namespace
}  // namespace vlnmap

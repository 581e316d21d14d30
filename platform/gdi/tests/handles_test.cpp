// The process-wide handle table and its typed front-ends: device contexts, bitmaps and the
// kinds other modules register.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gdi/bitmaps.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/handles.h"

namespace gdi {
namespace {

TEST(HandleTableTest, IdsAreCheckedAndReleased) {
    std::vector<uint8_t> bits(16, 0);
    std::array<ColorRef, 256> colours{};
    PaletteDC dc({bits.data(), 4, 4, 4, true}, colours);
    // Declared outside the block so that the id can still be looked up once the scoped handle has
    // released it.
    HDC h;
    {
        ScopedDCHandle handle(&dc);
        h = handle.get();
        EXPECT_NE(h, 0u);
        EXPECT_EQ(LookupDC(h), &dc);
    }
    EXPECT_EQ(LookupDC(h), nullptr);
    EXPECT_EQ(LookupDC(0), nullptr);
    EXPECT_EQ(LookupDC(0xFFFFFFF0u), nullptr);
    // Zero stands for no handle, so a null object gets it instead of an entry.
    EXPECT_EQ(RegisterDC(nullptr), 0u);
}

TEST(BitmapTableTest, HandlesKeepTheirOwnCopyUntilDeleted) {
    std::vector<ColorRef> px{Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9), Rgb(10, 11, 12),
                             Rgb(13, 14, 15), Rgb(16, 17, 18)};
    const uint32_t h = CreateBitmapHandle(3, 2, px.data());
    ASSERT_NE(h, 0u);
    // The id also has to fit a signed 32-bit integer as a positive value.
    EXPECT_LE(h, 0x7FFFFFFFu);
    px.assign(px.size(), 0);  // the table does not look at the caller's pixels again
    PixelBitmap out;
    ASSERT_TRUE(GetBitmapPixels(h, &out));
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    ASSERT_EQ(out.pixels.size(), 6u);
    // Pixels are stored row by row: index 4 is row 1, column 1 of a bitmap 3 wide.
    EXPECT_EQ(out.pixels[4], Rgb(13, 14, 15));
    DeleteBitmapHandle(h);
    EXPECT_FALSE(GetBitmapPixels(h, &out));
    EXPECT_FALSE(GetBitmapPixels(0, &out));
    // Each size has one side out of range. The last would need far more pixels than px holds, so
    // it must be refused before the pixels are read.
    for (auto [w, hh] : {std::pair{0, 1}, {1, 0}, {-1, 5}, {kMaxBitmapSide + 1, 1}})
        EXPECT_EQ(CreateBitmapHandle(w, hh, px.data()), 0u) << w << "x" << hh;
    EXPECT_EQ(CreateBitmapHandle(1, 1, nullptr), 0u);
}

struct Thing {
    int value = 0;
};

// Both objects have the same C++ type, so only the kind recorded with the id can keep the two
// lookups apart.
TEST(HandleKindsTest, AnIdIsOnlyFoundAsItsOwnKind) {
    Thing a{1}, b{2};
    using Rects = Handles<Thing, HandleKind::kRect>;
    using Owners = Handles<Thing, HandleKind::kViewWindow>;
    ScopedHandle<Thing, HandleKind::kRect> rect(&a);
    ScopedHandle<Thing, HandleKind::kViewWindow> owner(&b);
    ASSERT_NE(rect.get(), 0u);
    ASSERT_NE(owner.get(), 0u);
    EXPECT_NE(rect.get(), owner.get()) << "one id space for every kind";
    EXPECT_EQ(Rects::Lookup(rect.get()), &a);
    EXPECT_EQ(Owners::Lookup(owner.get()), &b);
    // Each id looked up, and removed, as every other kind.
    for (HandleKind other : {HandleKind::kDeviceContext, HandleKind::kBitmap,
                             HandleKind::kViewWindow, HandleKind::kWindow}) {
        // The list leaves out kRect, the id's own kind, so neither the lookup nor the removal may
        // touch the entry.
        EXPECT_EQ(FindHandle(other, rect.get()), nullptr) << static_cast<int>(other);
        RemoveHandle(other, rect.get());
    }
    EXPECT_EQ(Rects::Lookup(rect.get()), &a) << "a removal as another kind is ignored";
    EXPECT_EQ(LookupDC(rect.get()), nullptr);
    PixelBitmap out;
    EXPECT_FALSE(GetBitmapPixels(owner.get(), &out));
    // The typed front-ends must respect kinds too: deleting a view window's id as a bitmap leaves
    // it registered.
    DeleteBitmapHandle(owner.get());
    EXPECT_EQ(Owners::Lookup(owner.get()), &b);
}

TEST(HandleKindsTest, OwnedObjectsLiveWhileShared) {
    using Owned = Handles<Thing, HandleKind::kBitmap>;
    auto thing = std::make_shared<Thing>(Thing{7});
    // The weak pointer observes the object's lifetime without extending it.
    std::weak_ptr<Thing> watch = thing;
    // Moving the pointer in gives up the test's own reference, so until Share is called the table
    // alone keeps the object alive.
    const uint32_t id = Owned::Adopt(std::move(thing));
    ASSERT_NE(id, 0u);
    std::shared_ptr<Thing> held = Owned::Share(id);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->value, 7);
    // This drops the table's reference; held is now the last one, and resetting it must destroy
    // the object.
    Owned::Unregister(id);
    EXPECT_EQ(Owned::Share(id), nullptr);
    EXPECT_FALSE(watch.expired()) << "an answer still held keeps the object";
    held.reset();
    EXPECT_TRUE(watch.expired()) << "the table let it go";
    EXPECT_EQ(Owned::Adopt(nullptr), 0u);
}

// Four threads each register, look up and release 500 handles at once. Failures are counted in an
// atomic and checked after the join.
TEST(HandleKindsTest, ThreadsRegisterAndLookUpTogether) {
    constexpr int kThreads = 4, kRounds = 500;
    std::array<std::vector<uint32_t>, kThreads> seen;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen, &wrong] {
            // Sized once up front, so the addresses registered below do not move.
            std::vector<Thing> things(kRounds);
            for (int i = 0; i < kRounds; ++i) {
                // The value is unique across threads and rounds: thread 2, round 3 gives 1003. A
                // lookup that returned another thread's object would therefore be noticed.
                things[i].value = t * kRounds + i;
                ScopedHandle<Thing, HandleKind::kRect> h(&things[i]);
                Thing* found = Handles<Thing, HandleKind::kRect>::Lookup(h.get());
                if (found != &things[i] || found->value != t * kRounds + i) ++wrong;
                // Each thread appends only to its own vector, so this needs no lock; the main
                // thread reads them after joining.
                seen[t].push_back(h.get());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const auto& ids : seen) {
        for (uint32_t id : ids) {
            EXPECT_NE(id, 0u);
            EXPECT_LE(id, 0x7FFFFFFFu);
            // The scoped handles ended with their rounds, so no id may still lead to an object,
            // which by now has been destroyed with its thread's vector.
            EXPECT_EQ(FindHandle(HandleKind::kRect, id), nullptr) << "released";
        }
    }
}

// Only one window is registered at a time, so a table that reused a freed id straight away would
// repeat it in the second round and the insertion into the set would fail.
TEST(HandleKindsTest, WindowIdsAreNotHandedOutAgain) {
    using Windows = Handles<Thing, HandleKind::kWindow>;
    Thing w;
    std::set<uint32_t> ids;
    for (int i = 0; i < 50; ++i) {
        const uint32_t id = Windows::Register(&w);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(ids.insert(id).second) << id;
        Windows::Unregister(id);
    }
    EXPECT_EQ(Windows::Register(nullptr), 0u);
}

}  // namespace
}  // namespace gdi

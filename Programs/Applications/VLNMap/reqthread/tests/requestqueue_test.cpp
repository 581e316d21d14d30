/*
 * Checks how CRequestQueue orders, merges and drops pending requests, and how DataKeyOf finds the
 * data tile behind a picture. A posted request either replaces a queued one that it matches or
 * joins the queue, which is served by rising priority number and, within one priority, in posting
 * order. Snapshot looks at the queue without changing it, while TakeNext removes the request it
 * returns. No request is carried out here, so the tests need neither a thread nor a transport.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Programs/Applications/VLNMap/reqthread/RequestQueue.h"

namespace vlnmap {
namespace {

// Only the addresses matter: a view is identified by its token, and two separate objects are sure
// to have different addresses.
const int kViewA = 1, kViewB = 2;
ViewToken A() { return &kViewA; }
ViewToken B() { return &kViewB; }

// With the defaults, two pictures differ in longitude alone. The last member is the magnification,
// which WhatReplacesWhat varies.
MapPictureKey Pic(int32_t lon, int32_t lat = kOriginLatUnits, int32_t scale = 5) {
    return {lon, lat, scale, 0, 0, 1};
}

// The kinds and priorities in serving order.
std::vector<std::pair<int32_t, int32_t>> Order(const CRequestQueue& q) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& r : q.Snapshot()) out.emplace_back(r->kind, r->priority);
    return out;
}

// Scales 0 and 3 take their data from the next scale up, while the other scales listed use their
// own. The position is then rounded down to the data tile's width of 2^scale units: 108563 at
// scale 3 moves to scale 4, 16 units wide, and becomes 108560.
TEST(RequestQueueTest, DataKeysOfPictures) {
    const struct {
        int32_t x, y, scale;
        TileDataKey expected;
    } cases[] = {
        {108547, 17411, 0, {108546, 17410, 1}},
        {108546, 17410, 0, {108546, 17410, 1}},
        {108563, 17439, 3, {108560, 17424, 4}},
        {108552, 17416, 2, {108552, 17416, 2}},
        {108560, 17424, 4, {108560, 17424, 4}},
        {108544, 17408, 7, {108544, 17408, 7}},
    };
    for (const auto& c : cases) {
        const TileDataKey d = DataKeyOf(c.x, c.y, c.scale);
        EXPECT_EQ(d, c.expected) << c.x << "," << c.y << " at " << c.scale;
    }
}

TEST(RequestQueueTest, ServesByPriorityThenInPostingOrder) {
    CRequestQueue q;
    // A map request adds 4 to the priority it is given, so 3 becomes 7 and 0 becomes 4. That
    // leaves the low numbers to requests such as the reload at 2.
    q.PostRequest(std::make_unique<CReqMap>(Pic(1), 1, 3, A()));   // priority 7
    q.PostRequest(std::make_unique<CReqMap>(Pic(2), 1, 0, A()));   // 4
    q.PostRequest(std::make_unique<CReqPosition>(kReqLandName, 5, 5));  // 1001
    q.PostRequest(std::make_unique<CReqMap>(Pic(3), 1, 0, A()));   // 4, after Pic(2)
    q.PostRequest(std::make_unique<CReqSimple>(kReqGetUpdateInfo));  // 0
    q.PostRequest(std::make_unique<CReqSimple>(kReqReload));         // 2
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {kReqGetUpdateInfo, 0}, {kReqReload, 2}, {kReqMap, 4}, {kReqMap, 4},
        {kReqMap, 7},           {kReqLandName, 1001}};
    EXPECT_EQ(Order(q), expected);
    std::vector<int32_t> lons;
    // The kinds and priorities alone cannot tell the two requests of priority 4 apart; the
    // longitudes show that Pic(2), posted first, is also served first.
    while (auto r = q.TakeNext()) {
        if (r->kind == kReqMap) lons.push_back(static_cast<CReqMap&>(*r).key.lonUnits);
    }
    EXPECT_EQ(lons, (std::vector<int32_t>{2, 3, 1}));
    // An empty queue answers with a null pointer and does not wait.
    EXPECT_EQ(q.TakeNext(), nullptr);
}

// The first post of Pic(1) has priority 9 + 4 = 13, behind Pic(2) at 5 + 4 = 9. The second post
// takes its place with 1 + 4 = 5 and so moves ahead, bringing its own visible value of 0 along.
TEST(RequestQueueTest, ATilePostedTwiceIsServedOnceAtTheSecondPriority) {
    CRequestQueue q;
    q.PostRequest(std::make_unique<CReqMap>(Pic(1), 1, 9, A()));
    q.PostRequest(std::make_unique<CReqMap>(Pic(2), 1, 5, A()));
    q.PostRequest(std::make_unique<CReqMap>(Pic(1), 0, 1, A()));
    ASSERT_EQ(q.Size(), 2u);
    auto first = q.TakeNext();
    EXPECT_EQ(static_cast<CReqMap&>(*first).key.lonUnits, 1);
    EXPECT_EQ(first->priority, 5);
    EXPECT_EQ(static_cast<CReqMap&>(*first).visible, 0);
    // Another view's request for the same picture stands beside it.
    q.PostRequest(std::make_unique<CReqMap>(Pic(2), 1, 5, B()));
    // One request was taken and one added. Had the view not counted in the comparison, the new
    // request would have replaced the queued one and left a single entry.
    EXPECT_EQ(q.Size(), 2u);
}

TEST(RequestQueueTest, WhatReplacesWhat) {
    const MultiMapEntry e1{1, 0, 2, Pic(1), {}};
    const MultiMapEntry e2{1, 0, 2, Pic(2), {}};
    // batch1b shares its length and first entry with batch1 but differs in the second entry;
    // batch2 holds the same entries as batch1 in another order.
    const std::vector<MultiMapEntry> batch1 = {e1, e2}, batch1b = {e1, e1}, batch2 = {e2, e1};
    // Each kind has its own rule of equality. Batches compare the view, the count and the first
    // entry, so {e1, e1} replaces {e1, e2}; label queries and cache deletions match whatever their
    // arguments are.
    const struct {
        const char* what;
        std::unique_ptr<CReqKeyBase> queued;
        std::unique_ptr<CReqKeyBase> posted;
        bool replaced;
    } cases[] = {
        {"tile, same key and view", std::make_unique<CReqMap>(Pic(1), 1, 0, A()),
         std::make_unique<CReqMap>(Pic(1), 0, 3, A()), true},
        {"tile, other magnify", std::make_unique<CReqMap>(Pic(1), 1, 0, A()),
         std::make_unique<CReqMap>(MapPictureKey{1, kOriginLatUnits, 5, 0, 0, 2}, 1, 0, A()),
         false},
        {"tile, other view", std::make_unique<CReqMap>(Pic(1), 1, 0, A()),
         std::make_unique<CReqMap>(Pic(1), 1, 0, B()), false},
        {"batch, same count and first entry", std::make_unique<CReqMultiMap>(batch1, 1, A()),
         std::make_unique<CReqMultiMap>(batch1b, 3, A()), true},
        {"batch, other first entry", std::make_unique<CReqMultiMap>(batch1, 1, A()),
         std::make_unique<CReqMultiMap>(batch2, 1, A()), false},
        {"batch, other count", std::make_unique<CReqMultiMap>(batch1, 1, A()),
         std::make_unique<CReqMultiMap>(std::span(batch1.data(), 1), 1, A()), false},
        {"batch and tile", std::make_unique<CReqMultiMap>(batch1, 1, A()),
         std::make_unique<CReqMap>(Pic(1), 1, 0, A()), false},
        {"print, same tile", std::make_unique<CReqMapPrint>(1, 2, 3),
         std::make_unique<CReqMapPrint>(1, 2, 3), true},
        {"print, other tile", std::make_unique<CReqMapPrint>(1, 2, 3),
         std::make_unique<CReqMapPrint>(1, 2, 4), false},
        {"scale mask, same position", std::make_unique<CReqPosition>(kReqScaleMask, 7, 8),
         std::make_unique<CReqPosition>(kReqScaleMask, 7, 8), true},
        {"scale mask and place name", std::make_unique<CReqPosition>(kReqScaleMask, 7, 8),
         std::make_unique<CReqPosition>(kReqLandName, 7, 8), false},
        {"place name, other position", std::make_unique<CReqPosition>(kReqLandName, 7, 8),
         std::make_unique<CReqPosition>(kReqLandName, 7, 9), false},
        {"label queries", std::make_unique<CReqPickNote>(std::array<int32_t, 5>{1, 2, 3, 4, 5}),
         std::make_unique<CReqPickNote>(std::array<int32_t, 5>{9, 9, 9, 9, 9}), true},
        {"cache deletions of either layout", std::make_unique<CReqDeleteCacheData>(0),
         std::make_unique<CReqDeleteCacheData>(1), true},
        {"logo query and logo details",
         std::make_unique<CReqFourWords>(kReqExistLogo, std::array<int32_t, 4>{1, 2, 3, 4}),
         std::make_unique<CReqFourWords>(kReqGetLogoInfo, std::array<int32_t, 4>{1, 2, 3, 4}),
         false},
        {"reload", std::make_unique<CReqSimple>(kReqReload),
         std::make_unique<CReqSimple>(kReqReload), true},
        {"reload and reduction", std::make_unique<CReqSimple>(kReqReload),
         std::make_unique<CReqSimple>(kReqReduceCache), false},
    };
    for (const auto& c : cases) {
        CRequestQueue q;
        // The table is const and owns its requests, so the queue, which takes ownership, is given
        // clones.
        q.PostRequest(c.queued->Clone());
        q.PostRequest(c.posted->Clone());
        EXPECT_EQ(q.Size(), c.replaced ? 1u : 2u) << c.what;
    }
}

TEST(RequestQueueTest, APlaceNameRequestReplacesAnyQueuedOne) {
    CRequestQueue q;
    q.PostRequest(std::make_unique<CReqPosition>(kReqLandName, 1, 1));
    q.PostRequest(std::make_unique<CReqMap>(Pic(1), 1, 2000, A()));  // behind it
    q.PostRequest(std::make_unique<CReqPosition>(kReqScaleMask, 1, 1));
    // PostRequest would keep both place names, as their positions differ. ReplaceKind goes by the
    // kind alone, so the position (2, 2) ousts (1, 1).
    q.ReplaceKind(std::make_unique<CReqPosition>(kReqLandName, 2, 2));
    q.ReplaceKind(std::make_unique<CReqPosition>(kReqScaleMask, 3, 3));
    int landNames = 0, masks = 0;
    for (const auto& r : q.Snapshot()) {
        if (r->kind == kReqLandName) {
            ++landNames;
            EXPECT_EQ(static_cast<CReqPosition&>(*r).longitude, 2);
        }
        if (r->kind == kReqScaleMask) {
            ++masks;
            EXPECT_EQ(static_cast<CReqPosition&>(*r).longitude, 3);
        }
    }
    EXPECT_EQ(landNames, 1);
    EXPECT_EQ(masks, 1);
}

TEST(RequestQueueTest, CancelViewDropsOnlyThatViewsTiles) {
    CRequestQueue q;
    const std::vector<MultiMapEntry> batch = {{1, 0, 0, Pic(1), {}}};
    q.PostRequest(std::make_unique<CReqMap>(Pic(1), 1, 0, A()));
    q.PostRequest(std::make_unique<CReqMultiMap>(batch, 0, A()));
    q.PostRequest(std::make_unique<CReqMap>(Pic(2), 1, 0, B()));
    q.PostRequest(std::make_unique<CReqMapPrint>(1, 2, 3));
    q.PostRequest(std::make_unique<CReqPosition>(kReqScaleMask, 1, 1));
    // The tile and the batch of view A go. View B's tile stays, and so do the print and scale mask
    // requests, which belong to no view.
    q.CancelView(A());
    std::vector<int32_t> kinds;
    for (const auto& r : q.Snapshot()) kinds.push_back(r->kind);
    // Sorting makes the check independent of the serving order; what counts is which kinds are
    // left.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int32_t>{kReqMap, kReqMapPrint, kReqScaleMask}));
}

}  // namespace
}  // namespace vlnmap

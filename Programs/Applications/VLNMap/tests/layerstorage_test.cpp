/*
 * Checks the ordered, named lists of layers that the map draws from: their order, the active
 * layer's flag, reference counts and use from two threads. Most cases add recording layers to a
 * storage, change it, draw, and compare the log of names and flags. Layers carry a marker that
 * their destructor clears, so a draw after destruction shows up as a failure. The last case runs
 * draws on a second thread against constant changes on the first.
 */
#include "Programs/Applications/VLNMap/LayerStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/MapLayer.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace {

using vlnmap::CLayerStorage;
using vlnmap::CRouteLayerStorage;

// One recorded draw. info is a copy, because the pointer given to Draw need not outlive the call.
struct DrawCall {
    std::string name;
    HDC dc;
    IDispatch* view;
    LayerDrawInfo info;
};

// A layer that records its draws and tells when it is destroyed. It answers both layer
// interfaces, so one class serves screen and route storages.
class FakeLayer : public IMapLayer, public IRouteLayer {
public:
    COM_DECLARE_IUNKNOWN()

    FakeLayer(std::string name, std::vector<DrawCall>* log, int* destroyed)
        : name_(std::move(name)), log_(log), destroyed_(destroyed) {}
    ~FakeLayer() {
        // alive_ is volatile so that this last write is really made; otherwise it could be dropped
        // as a store to a dying object.
        alive_ = 0;
        if (destroyed_) ++*destroyed_;
    }

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        // Both layer interfaces bring their own IUnknown, so a direct cast would be ambiguous.
        // Going through IMapLayer gives the same pointer each time, as COM identity asks.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<IMapLayer*>(this));
            return S_OK;
        }
        if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
        if (com::AnswerInterface<IRouteLayer>(this, riid, ppv)) return S_OK;
        return E_NOINTERFACE;
    }

    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override {
        EXPECT_EQ(alive_, kAlive);
        // The log is an unlocked vector, so a layer given one must be drawn on a single thread. A
        // null log records nothing.
        if (log_) log_->push_back({name_, dc, view, *info});
        draws.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }

    std::atomic<int> draws{0};

private:
    static constexpr uint32_t kAlive = 0x4C415952;
    std::string name_;
    std::vector<DrawCall>* log_;
    int* destroyed_;
    volatile uint32_t alive_ = kAlive;
};

// An object that is no layer at all.
class NotALayer : public IUnknown {
public:
    // Answers IUnknown alone, so a storage that asks it for a layer interface is refused.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};

// The caller's pointer is one reference. A test that wants to see the layer destroyed must let
// that pointer go as well as the storage's.
com::Ptr<FakeLayer> MakeLayer(const std::string& name, std::vector<DrawCall>* log,
                              int* destroyed = nullptr) {
    return com::Make<FakeLayer, com::MultiThreaded>(name, log, destroyed);
}

// Takes the same path as InternalQueryInterface, so the result can be compared with the pointer
// GetItem returns.
IUnknown* Unk(FakeLayer* p) { return static_cast<IMapLayer*>(p); }

std::vector<std::string> Names(const std::vector<DrawCall>& log) {
    std::vector<std::string> out;
    for (const DrawCall& c : log) out.push_back(c.name);
    return out;
}
std::vector<int32_t> Flags(const std::vector<DrawCall>& log) {
    std::vector<int32_t> out;
    for (const DrawCall& c : log) out.push_back(c.info.flag);
    return out;
}

// Clears the log first, so the result holds this walk only. Pass the log that the layers were made
// with, or the answer stays empty.
std::vector<DrawCall> DrawScreen(CLayerStorage* storage, std::vector<DrawCall>* log) {
    log->clear();
    storage->DrawLayers(7, nullptr, vlnmap::ScreenDrawInfo(1));
    return *log;
}

int32_t IndexOf(IMapLayerStorage* s, const char16_t* id) {
    // Starts at -2, which is neither an index nor the -1 for "not found", so an output that was
    // never written is noticed.
    int32_t i = -2;
    com::Bstr b(id);
    EXPECT_EQ(s->IndexOf(b, &i), S_OK);
    return i;
}
int32_t ActiveIndex(IMapLayerStorage* s) {
    int32_t i = -2;
    EXPECT_EQ(s->GetActiveIndex(&i), S_OK);
    return i;
}

class LayerStorageTest : public testing::Test {
protected:
    // The fixture outlives the test body, so the storage does too. A layer that counts into a
    // local variable must therefore have left the storage before the body ends.
    com::Ptr<CLayerStorage> storage = vlnmap::CreateLayerStorage();
    std::vector<DrawCall> log;
    HRESULT Add(const char16_t* id, IUnknown* layer) { return storage->Add(com::Bstr(id), layer); }
    HRESULT Activate(const char16_t* id) { return storage->Activate(com::Bstr(id)); }
    HRESULT Remove(const char16_t* id) { return storage->Remove(com::Bstr(id)); }
};

TEST_F(LayerStorageTest, AnswersItsTwoInterfacesOnly) {
    ASSERT_TRUE(storage);
    EXPECT_TRUE(com::QueryAs<IMapLayerStorage>(storage.Get()));
    EXPECT_TRUE(com::QueryAs<IEnumMapLayer>(storage.Get()));
    EXPECT_TRUE(com::QueryAs<IUnknown>(storage.Get()));
    // The screen and route storages share their behaviour but must not answer for each other's
    // interfaces.
    EXPECT_FALSE(com::QueryAs<IRouteLayerStorage>(storage.Get()));
    EXPECT_FALSE(com::QueryAs<IEnumRouteLayer>(storage.Get()));
    com::Ptr<CRouteLayerStorage> route = vlnmap::CreateRouteLayerStorage();
    EXPECT_TRUE(com::QueryAs<IRouteLayerStorage>(route.Get()));
    EXPECT_TRUE(com::QueryAs<IEnumRouteLayer>(route.Get()));
    EXPECT_FALSE(com::QueryAs<IMapLayerStorage>(route.Get()));
}

TEST_F(LayerStorageTest, AddAppendsAndDrawsInOrderWithTheRecord) {
    auto a = MakeLayer("a", &log), b = MakeLayer("b", &log);
    EXPECT_EQ(Add(u"A", Unk(a)), S_OK);
    EXPECT_EQ(Add(u"B", Unk(b)), S_OK);
    EXPECT_EQ(IndexOf(storage, u"A"), 0);
    EXPECT_EQ(IndexOf(storage, u"B"), 1);
    EXPECT_EQ(IndexOf(storage, u"C"), -1);
    EXPECT_EQ(ActiveIndex(storage), -1);

    com::Ptr<IDispatch> view;  // the view is passed through untouched
    log.clear();
    // The argument divides the screen size: 2 gives 640/320 across and 480/240 down.
    storage->DrawLayers(42, view, vlnmap::ScreenDrawInfo(2));
    ASSERT_EQ(Names(log), (std::vector<std::string>{"a", "b"}));
    for (const DrawCall& c : log) {
        EXPECT_EQ(c.dc, 42u);
        EXPECT_EQ(c.info.flag, 0);
        EXPECT_EQ(c.info.xMultiplier, 640);
        EXPECT_EQ(c.info.xDivisor, 320);
        EXPECT_EQ(c.info.yMultiplier, 480);
        EXPECT_EQ(c.info.yDivisor, 240);
    }
}

TEST_F(LayerStorageTest, AddOfAPresentIdentifierReplacesInPlaceReleasingTheOldLayerOnce) {
    int destroyed = 0;
    {
        // Created through a raw pointer, so no smart pointer in the test keeps the old layer alive
        // and destroyed rises as soon as the storage lets go.
        FakeLayer* raw = nullptr;
        ASSERT_EQ(
            (com::Object<FakeLayer, com::MultiThreaded>::Create(&raw, "old", &log, &destroyed)),
            S_OK);
        Add(u"A", Unk(raw));  // the storage holds the only reference
    }
    auto b = MakeLayer("b", &log), fresh = MakeLayer("new", &log);
    Add(u"B", Unk(b));
    EXPECT_EQ(destroyed, 0);
    Add(u"A", Unk(fresh));
    // One means released on replacement; the count of 2 below shows that the new layer took the
    // old place instead of being appended.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(IndexOf(storage, u"A"), 0);
    EXPECT_EQ(Names(DrawScreen(storage, &log)), (std::vector<std::string>{"new", "b"}));
    int32_t count = 0;
    EXPECT_EQ(storage->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2);
}

TEST_F(LayerStorageTest, RemoveReleasesAndForgetsTheEntry) {
    int destroyed = 0;
    {
        // The inner block drops the test's own reference, leaving the storage's as the last one.
        auto a = MakeLayer("a", &log, &destroyed);
        Add(u"A", Unk(a));
    }
    auto b = MakeLayer("b", &log);
    Add(u"B", Unk(b));
    // Removing an unknown identifier succeeds and changes nothing.
    EXPECT_EQ(Remove(u"missing"), S_OK);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(Remove(u"A"), S_OK);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(IndexOf(storage, u"A"), -1);
    // B moves from index 1 to 0, so indices held across a Remove are no longer valid.
    EXPECT_EQ(IndexOf(storage, u"B"), 0);
    EXPECT_EQ(Names(DrawScreen(storage, &log)), (std::vector<std::string>{"b"}));
}

TEST_F(LayerStorageTest, ActivatePutsTheLayerLastAndOnlyTheLastActiveOneGetsTheFlag) {
    auto a = MakeLayer("a", &log), b = MakeLayer("b", &log), c = MakeLayer("c", &log);
    Add(u"A", Unk(a));
    Add(u"B", Unk(b));
    // The list goes from A, B to B, A, so the active index becomes 1 and A is drawn last with flag
    // 1.
    EXPECT_EQ(Activate(u"A"), S_OK);
    EXPECT_EQ(ActiveIndex(storage), 1);
    auto drawn = DrawScreen(storage, &log);
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(Flags(drawn), (std::vector<int32_t>{0, 1}));

    // A new layer after the active one: every layer is drawn with flag 0.
    Add(u"C", Unk(c));
    // A is still the active layer at index 1, but C at index 2 is last. The flag needs both, being
    // active and being last.
    EXPECT_EQ(ActiveIndex(storage), 1);
    drawn = DrawScreen(storage, &log);
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(Flags(drawn), (std::vector<int32_t>{0, 0, 0}));

    // Activating it again moves it back on top.
    Activate(u"A");
    drawn = DrawScreen(storage, &log);
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Flags(drawn), (std::vector<int32_t>{0, 0, 1}));

    // Only the active mark goes; the order that Activate produced stays.
    EXPECT_EQ(storage->Deactivate(), S_OK);
    EXPECT_EQ(ActiveIndex(storage), -1);
    drawn = DrawScreen(storage, &log);
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Flags(drawn), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(LayerStorageTest, ActivateOfAnUnknownIdentifierWaitsForItsEntry) {
    auto a = MakeLayer("a", &log), b = MakeLayer("b", &log), x = MakeLayer("x", &log);
    Add(u"A", Unk(a));
    Add(u"B", Unk(b));
    Activate(u"A");
    // The identifier is remembered though no entry has it. A stops being active at once, and the
    // order b, a is left alone.
    Activate(u"X");
    EXPECT_EQ(ActiveIndex(storage), -1);
    EXPECT_EQ(Names(DrawScreen(storage, &log)), (std::vector<std::string>{"b", "a"}));
    Add(u"X", Unk(x));
    // X is appended at index 2 and matches the remembered identifier, so it is active and last
    // without a second Activate.
    EXPECT_EQ(ActiveIndex(storage), 2);
    auto drawn = DrawScreen(storage, &log);
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"b", "a", "x"}));
    EXPECT_EQ(Flags(drawn), (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(LayerStorageTest, EmptyEntriesKeepTheirPlaceAndCountAsLast) {
    auto a = MakeLayer("a", &log), b = MakeLayer("b", &log);
    Add(u"A", Unk(a));
    Activate(u"A");
    // A null layer still makes an entry with a place of its own.
    Add(u"Empty", nullptr);
    int32_t count = 0;
    storage->GetCount(&count);
    EXPECT_EQ(count, 2);
    auto drawn = DrawScreen(storage, &log);
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"a"}));
    // A is active at index 0, but the empty entry at index 1 is the last one, so A is drawn
    // without the flag.
    EXPECT_EQ(Flags(drawn), (std::vector<int32_t>{0}));

    // Preset to a real pointer, so the null below proves that GetItem wrote it. An empty entry is
    // a success, unlike an index outside the list.
    IUnknown* item = Unk(b);
    EXPECT_EQ(storage->GetItem(1, &item), S_OK);
    EXPECT_EQ(item, nullptr);

    // Filling the empty entry later keeps its place.
    Add(u"Empty", Unk(b));
    EXPECT_EQ(Names(DrawScreen(storage, &log)), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LayerStorageTest, ObjectsWithoutTheLayerInterfaceAreSkipped) {
    auto a = MakeLayer("a", &log);
    com::Ptr<NotALayer> other = com::Make<NotALayer>();
    Add(u"Other", other);
    Add(u"A", Unk(a));
    // Activation moves Other behind A, to index 1. It is skipped when drawing yet still counts as
    // last, so A gets flag 0.
    Activate(u"Other");
    EXPECT_EQ(ActiveIndex(storage), 1);
    auto drawn = DrawScreen(storage, &log);
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Flags(drawn), (std::vector<int32_t>{0}));
}

TEST_F(LayerStorageTest, IdentifiersCompareWithCase) {
    auto a = MakeLayer("upper", &log), b = MakeLayer("lower", &log);
    Add(u"Search.Result", Unk(a));
    Add(u"search.result", Unk(b));
    EXPECT_EQ(IndexOf(storage, u"Search.Result"), 0);
    EXPECT_EQ(IndexOf(storage, u"search.result"), 1);
    // One character short of a stored identifier: a prefix must not match.
    EXPECT_EQ(IndexOf(storage, u"Search.Resul"), -1);
    EXPECT_EQ(Names(DrawScreen(storage, &log)), (std::vector<std::string>{"upper", "lower"}));
}

TEST_F(LayerStorageTest, GetItemAddsAReferenceAndRefusesIndicesOutsideTheList) {
    auto a = MakeLayer("a", &log);
    Add(u"A", Unk(a));
    IUnknown* item = nullptr;
    ASSERT_EQ(storage->GetItem(0, &item), S_OK);
    ASSERT_EQ(item, Unk(a));
    // The caller's reference plus the storage's plus ours: releasing answers the count left.
    EXPECT_EQ(item->Release(), 2u);
    // With one entry only index 0 is valid. The values cover just below, just past the end, far
    // beyond and the smallest integer.
    for (int32_t bad : {-1, 1, 1000, INT32_MIN}) {
        // Preset again each turn, to show that a refused call also clears the output.
        item = Unk(a);
        EXPECT_EQ(storage->GetItem(bad, &item), E_INVALIDARG) << bad;
        EXPECT_EQ(item, nullptr);
    }
    EXPECT_EQ(storage->GetItem(0, nullptr), E_POINTER);
    EXPECT_EQ(storage->GetCount(nullptr), E_POINTER);
    EXPECT_EQ(storage->IndexOf(nullptr, nullptr), E_POINTER);
}

TEST(LayerStorage, DestroyingTheStorageReleasesEveryLayer) {
    int destroyed = 0;
    {
        com::Ptr<CRouteLayerStorage> storage = vlnmap::CreateRouteLayerStorage();
        for (const char16_t* id : {u"R1", u"R2", u"R3"}) {
            // The local pointer ends with each turn, so the storage alone keeps the three layers
            // alive until its block closes.
            auto layer = MakeLayer("r", nullptr, &destroyed);
            storage->Add(com::Bstr(id), static_cast<IRouteLayer*>(layer.Get()));
        }
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(LayerStorage, StorageListsAnswerOneStoragePerNumber) {
    vlnmap::LayerStorageList<CRouteLayerStorage> list;
    com::Ptr<CRouteLayerStorage> zero = list.Get(0);
    com::Ptr<CRouteLayerStorage> again = list.Get(0);
    // Numbers are keys, not positions: -5 is as good as 0 and gets a storage on its first look-up.
    // Three look-ups of two numbers leave a size of 2.
    com::Ptr<CRouteLayerStorage> other = list.Get(-5);
    ASSERT_TRUE(zero && other);
    EXPECT_EQ(zero.Get(), again.Get());
    EXPECT_NE(zero.Get(), other.Get());
    EXPECT_EQ(list.Size(), 2u);
    // A layer added through one look-up is seen through the next.
    std::vector<DrawCall> log;
    auto layer = MakeLayer("route", &log);
    zero->Add(com::Bstr(u"Route"), static_cast<IRouteLayer*>(layer.Get()));
    log.clear();
    // Fetched from the list again rather than through zero, to show that both reach the same
    // storage.
    list.Get(0)->DrawLayers(3, nullptr, vlnmap::PictureDrawInfo(3, 1));
    ASSERT_EQ(Names(log), (std::vector<std::string>{"route"}));
    EXPECT_EQ(log[0].info.xMultiplier, 3);
    EXPECT_EQ(log[0].info.xDivisor, 1);
    EXPECT_EQ(log[0].info.yMultiplier, 3);
    EXPECT_EQ(log[0].info.yDivisor, 1);
}

// The request thread draws the route layers while the GUI thread replaces, removes and
// activates them. Every layer drawn must still be alive (the sanitizer reports a use after
// free), and within one walk at most the last layer carries the flag.
TEST(LayerStorage, RequestThreadDrawsWhileTheGuiThreadChangesTheLayers) {
    com::Ptr<CRouteLayerStorage> storage = vlnmap::CreateRouteLayerStorage();
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    std::atomic<int> badFlags{0};

    class CheckingLayer : public IRouteLayer {
    public:
        // Faults are counted in an atomic instead of reported here, since Draw runs on the request
        // thread; the test checks the total after the join.
        explicit CheckingLayer(std::atomic<int>* bad) : bad_(bad) {}
        ~CheckingLayer() { alive_ = 0; }
        HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
            if (riid == IID_IUnknown || riid == IID_IRouteLayer) {
                *ppv = static_cast<IRouteLayer*>(this);
                return S_OK;
            }
            return E_NOINTERFACE;
        }
        HRESULT Draw(HDC, IDispatch*, LayerDrawInfo* info) override {
            // The destructor sets the marker to 0, so another value here means the layer was drawn
            // after its end.
            if (alive_ != 0x600D) bad_->fetch_add(1);
            if (info->flag != 0 && info->flag != 1) bad_->fetch_add(1);
            return S_OK;
        }

    private:
        std::atomic<int>* bad_;
        volatile int alive_ = 0x600D;
    };

    std::thread request([&] {
        while (!done.load()) {
            // Each item must keep its layer alive until the walk is over, even when the GUI thread
            // removes or replaces that layer meanwhile.
            std::vector<vlnmap::LayerToDraw<IRouteLayer>> items = storage->Snapshot();
            for (size_t i = 0; i < items.size(); ++i) {
                // Of three items only the one at index 2 may carry flag 1; on an earlier one it
                // counts as bad.
                if (items[i].flag == 1 && i + 1 != items.size()) badFlags.fetch_add(1);
                LayerDrawInfo info = vlnmap::PictureDrawInfo(5, 1);
                info.flag = items[i].flag;
                items[i].layer->Draw(1, nullptr, &info);
            }
            // Walks again through DrawLayers, so both ways of drawing run against the changes.
            storage->DrawLayers(1, nullptr, vlnmap::PictureDrawInfo(3, 1));
            walks.fetch_add(1);
        }
    });

    const char16_t* ids[] = {u"Route", u"Route.Sub", u"Measure", u"Log"};
    for (int round = 0; round < 3000; ++round) {
        // 4 identifiers and 5 steps have no common factor, so each pair comes up once in 20
        // rounds: "Log" is activated in round 3, "Route" in round 8.
        const char16_t* id = ids[round % 4];
        switch (round % 5) {
            case 0:
            case 1:
            case 2: {
                // Only the storage keeps this layer after the case ends, so a later replacement or
                // removal can drop the last reference while a walk is running.
                auto layer = com::Make<CheckingLayer, com::MultiThreaded>(&badFlags);
                storage->Add(com::Bstr(id), layer);
                break;
            }
            case 3:
                storage->Activate(com::Bstr(id));
                break;
            case 4:
                storage->Remove(com::Bstr(id));
                break;
        }
        // Let the request thread walk at least once every few changes.
        if (round % 100 == 0) {
            // Holds for rounds 0, 100, 200 and so on, 30 times in all. Without the wait the 3000
            // changes could be over before the other thread had drawn anything.
            const int seen = walks.load();
            while (walks.load() == seen) std::this_thread::yield();
        }
    }
    // Must come before the join, because the request thread leaves its loop only when it sees
    // done.
    done.store(true);
    request.join();
    EXPECT_EQ(badFlags.load(), 0);
    // Guards against an empty success: with no walk made, badFlags would be 0 as well.
    EXPECT_GT(walks.load(), 0);
}

}  // namespace

// Layer storages: the keyed, ordered lists of layers a map object keeps, one per storage number,
// and the walk that draws them. The list order is the drawing order; Activate puts a layer last
// so it is drawn on top and, while it stays last, is told so through LayerDrawInfo's flag.
//
// Screen storages are used on the GUI thread only. Route storages are changed on the GUI thread
// and read on the request thread while pictures are built, so every storage guards its list
// with a mutex: each operation is atomic, and the request thread draws from a snapshot taken
// under the lock (the layers it holds stay alive until the walk ends, even when the GUI thread
// replaces or removes them meanwhile). Layers are released and called outside the lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Programs/Applications/VLNMap/MapIds.h"
#include "core/MapLayer.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

// The storage interfaces, reached by the map views only (no script face).
struct IMapLayerStorage : IUnknown {
    // Replaces the layer of an identifier in place, or appends a new entry. A null layer is
    // kept as an empty entry: it holds its place and is skipped when drawing.
    virtual HRESULT Add(BSTR id, IUnknown* layer) = 0;
    virtual HRESULT Remove(BSTR id) = 0;
    // Moves the entry (when present) to the end and makes id the active identifier.
    virtual HRESULT Activate(BSTR id) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT IndexOf(BSTR id, int32_t* index) = 0;
    virtual HRESULT GetActiveIndex(int32_t* index) = 0;

protected:
    ~IMapLayerStorage() = default;
};

struct IRouteLayerStorage : IUnknown {
    virtual HRESULT Add(BSTR id, IUnknown* layer) = 0;
    virtual HRESULT Remove(BSTR id) = 0;
    virtual HRESULT Activate(BSTR id) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT IndexOf(BSTR id, int32_t* index) = 0;
    virtual HRESULT GetActiveIndex(int32_t* index) = 0;

protected:
    ~IRouteLayerStorage() = default;
};

struct IEnumMapLayer : IUnknown {
    virtual HRESULT GetCount(int32_t* count) = 0;
    // The entry's layer with one added reference (null for an empty entry); E_INVALIDARG with a
    // null answer for an index outside 0 to count - 1.
    virtual HRESULT GetItem(int32_t index, IUnknown** layer) = 0;

protected:
    ~IEnumMapLayer() = default;
};

struct IEnumRouteLayer : IUnknown {
    virtual HRESULT GetCount(int32_t* count) = 0;
    virtual HRESULT GetItem(int32_t index, IUnknown** layer) = 0;

protected:
    ~IEnumRouteLayer() = default;
};

namespace com {
template <>
struct InterfaceId<IMapLayerStorage> {
    static constexpr const IID& value = IID_IMapLayerStorage;
};
template <>
struct InterfaceId<IRouteLayerStorage> {
    static constexpr const IID& value = IID_IRouteLayerStorage;
};
template <>
struct InterfaceId<IEnumMapLayer> {
    static constexpr const IID& value = IID_IEnumMapLayer;
};
template <>
struct InterfaceId<IEnumRouteLayer> {
    static constexpr const IID& value = IID_IEnumRouteLayer;
};
}  // namespace com

namespace vlnmap {

// One layer to draw, with the flag it is drawn with.
template <class Layer>
struct LayerToDraw {
    com::Ptr<Layer> layer;
    int32_t flag;
};

// The storage object. StorageI and EnumI are its two interfaces, Layer the layer interface its
// walk draws.
template <class StorageI, class EnumI, class Layer>
class LayerStorageImpl : public StorageI, public EnumI {
public:
    COM_DECLARE_IUNKNOWN()

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<StorageI*>(this));
            return S_OK;
        }
        if (com::AnswerInterface<StorageI>(this, riid, ppv)) return S_OK;
        if (com::AnswerInterface<EnumI>(this, riid, ppv)) return S_OK;
        return E_NOINTERFACE;
    }

    HRESULT Add(BSTR id, IUnknown* layer) override {
        com::Ptr<IUnknown> incoming(layer);
        com::Ptr<IUnknown> old;  // released after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        const int32_t i = Find(id);
        if (i >= 0) {
            old = std::move(entries_[i].layer);
            entries_[i].layer = std::move(incoming);
        } else {
            entries_.push_back(Entry{com::Bstr(Text(id)), std::move(incoming)});
        }
        return S_OK;
    }

    HRESULT Remove(BSTR id) override {
        Entry removed;  // released after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        const int32_t i = Find(id);
        if (i >= 0) {
            removed = std::move(entries_[i]);
            entries_.erase(entries_.begin() + i);
        }
        return S_OK;
    }

    HRESULT Activate(BSTR id) override {
        com::Bstr copy(Text(id));
        com::Bstr previous;
        std::lock_guard<std::mutex> lock(mutex_);
        const int32_t i = Find(id);
        if (i >= 0) {
            Entry moved = std::move(entries_[i]);
            entries_.erase(entries_.begin() + i);
            entries_.push_back(std::move(moved));
        }
        previous = std::move(active_);
        active_ = std::move(copy);
        return S_OK;
    }

    HRESULT Deactivate() override {
        com::Bstr empty(u"");
        std::lock_guard<std::mutex> lock(mutex_);
        active_ = std::move(empty);
        return S_OK;
    }

    HRESULT IndexOf(BSTR id, int32_t* index) override {
        if (!index) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *index = Find(id);
        return S_OK;
    }

    HRESULT GetActiveIndex(int32_t* index) override {
        if (!index) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *index = ActiveIndex();
        return S_OK;
    }

    HRESULT GetCount(int32_t* count) override {
        if (!count) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *count = static_cast<int32_t>(entries_.size());
        return S_OK;
    }

    HRESULT GetItem(int32_t index, IUnknown** layer) override {
        if (!layer) return E_POINTER;
        *layer = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return E_INVALIDARG;
        return entries_[index].layer.CopyTo(layer);
    }

    // The layers to draw, in drawing order, each with one reference and its flag: 1 for the
    // active entry when it is also the last entry (an empty entry counts), else 0. Empty entries
    // and objects without the layer interface are left out.
    std::vector<LayerToDraw<Layer>> Snapshot() {
        std::vector<com::Ptr<IUnknown>> items;
        int32_t active;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items.reserve(entries_.size());
            for (const Entry& e : entries_) items.push_back(e.layer);
            active = ActiveIndex();
        }
        const int32_t count = static_cast<int32_t>(items.size());
        std::vector<LayerToDraw<Layer>> out;
        out.reserve(items.size());
        for (int32_t i = 0; i < count; ++i) {
            if (!items[i]) continue;
            com::Ptr<Layer> layer = com::QueryAs<Layer>(items[i].Get());
            if (!layer) continue;
            out.push_back({std::move(layer), (i == active && i == count - 1) ? 1 : 0});
        }
        return out;
    }

    // Draws every layer of the storage in order with a copy of base carrying its flag.
    void DrawLayers(HDC dc, IDispatch* view, const LayerDrawInfo& base) {
        for (LayerToDraw<Layer>& item : Snapshot()) {
            LayerDrawInfo info = base;
            info.flag = item.flag;
            item.layer->Draw(dc, view, &info);
        }
    }

private:
    struct Entry {
        com::Bstr id;
        com::Ptr<IUnknown> layer;
    };

    static std::u16string_view Text(BSTR s) {
        return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
    }

    // Index of an identifier, compared case-sensitively as whole strings; -1 when absent.
    int32_t Find(BSTR id) const {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (VarBstrCmp(entries_[i].id.Get(), id, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ)
                return static_cast<int32_t>(i);
        }
        return -1;
    }

    // No entry is active before the first Activate and after Deactivate (the empty identifier).
    int32_t ActiveIndex() const {
        if (SysStringLen(active_.Get()) == 0) return -1;
        return Find(active_.Get());
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    com::Bstr active_;
};

using CLayerStorage = LayerStorageImpl<IMapLayerStorage, IEnumMapLayer, IMapLayer>;
using CRouteLayerStorage = LayerStorageImpl<IRouteLayerStorage, IEnumRouteLayer, IRouteLayer>;

// Storages are reached from two threads (the route storage of the request thread), so their
// counts are atomic.
inline com::Ptr<CLayerStorage> CreateLayerStorage() {
    return com::Make<CLayerStorage, com::MultiThreaded>();
}
inline com::Ptr<CRouteLayerStorage> CreateRouteLayerStorage() {
    return com::Make<CRouteLayerStorage, com::MultiThreaded>();
}

// The record screen views draw their layers with.
inline LayerDrawInfo ScreenDrawInfo(int32_t magnify) {
    return {0, magnify * 320, 320, magnify * 240, 240};
}
// The record route layers are drawn with into a picture: the picture's size ratio for x and y.
inline LayerDrawInfo PictureDrawInfo(int32_t sizeMultiplier, int32_t sizeDivisor) {
    return {0, sizeMultiplier, sizeDivisor, sizeMultiplier, sizeDivisor};
}

// A map object's storages of one kind, keyed by storage number. Looking a number up answers its
// storage, making an empty one the first time; storages live as long as the list. Used on the
// GUI thread only.
template <class Storage>
class LayerStorageList {
public:
    com::Ptr<Storage> Get(int32_t number) {
        auto it = storages_.find(number);
        if (it == storages_.end()) {
            com::Ptr<Storage> made = com::Make<Storage, com::MultiThreaded>();
            if (!made) return {};
            it = storages_.emplace(number, std::move(made)).first;
        }
        return it->second;
    }
    size_t Size() const { return storages_.size(); }

private:
    std::map<int32_t, com::Ptr<Storage>> storages_;
};

}  // namespace vlnmap

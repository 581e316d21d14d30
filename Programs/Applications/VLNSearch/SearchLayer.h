// The map layer of search results: the icon layer filled from a range of the result entries a
// search page holds. The search object's CreateLayer makes one; the page hands it to the map
// with Frame.SetObject("Search.Result" or "Search.View", layer) and ActivateObject.
//
// Each entry gives Longitude, Latitude, Icon (a resource name of this module, such as
// "VL01.ico", "gs0000.ico" or "pk0000.ico") and Name (the title, when titles are shown). Every
// icon's hot spot is pixel (5, 26) of its 32 x 32 picture; the item of entry i has the key
// i - start, so Activate(0) highlights the first entry of the range.
#pragma once

#include <cstdint>

#include "Programs/Applications/MapLayerIcon/MapLayerIcon.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnsearch {

// The module's name in its resource addresses (res://app/VLNSearch/...).
inline constexpr char kSearchModuleName[] = "VLNSearch";
inline constexpr int32_t kSearchIconHotSpotX = 5;
inline constexpr int32_t kSearchIconHotSpotY = 26;

// Registers the module's result icons as its resources in this process (once; later calls do
// nothing), so that layers and pages find them as res://app/VLNSearch/<icon>.
void RegisterLayerIcons();

class CSearchLayerObject : public maplayericon::CMapLayerIconSTDImpl {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerLayer(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

    // A new layer for the entries [start, end) of items, held by the answer (null when out of
    // memory). Indexes for which items has no entry are skipped.
    static com::Ptr<CSearchLayerObject> CreateLayer(IDispatch* items, int32_t start, int32_t end,
                                                    bool titles);

    // Rebuilds the items from the entries of the stored range (icons, the active key and the
    // ActivateAll flag stay).
    void LoadItems(IDispatch* items) override;

    int32_t StartIndex() const { return start_; }
    int32_t EndIndex() const { return end_; }
    bool TitleFlag() const { return titles_; }

protected:
    CSearchLayerObject() = default;
    ~CSearchLayerObject() override = default;
    template <class, class>
    friend class com::Object;

private:
    int32_t start_ = 0;
    int32_t end_ = 0;
    bool titles_ = false;
};

}  // namespace vlnsearch

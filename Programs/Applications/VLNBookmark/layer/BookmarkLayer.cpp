/*
 * Builds the icon layer from a script array of bookmark entries. CreateLayer sets the title flag
 * before Fill, which reads it, and gives no layer when Fill fails; Fill collects the items in a
 * local list and swaps it in last.
 */
#include "Programs/Applications/VLNBookmark/layer/BookmarkLayer.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/text/codepage.h"

namespace vlnbookmark {

using maplayericon::ArrayLength;
using maplayericon::CIconLayerItem;
using maplayericon::ReadProperty;
using maplayericon::ValueI4;

com::Ptr<CBookmarkLayerObject> CBookmarkLayerObject::CreateLayer(IDispatch* array, bool titles) {
    com::Ptr<CBookmarkLayerObject> layer = com::Make<CBookmarkLayerObject>();
    if (!layer) return layer;
    layer->titles_ = titles;
    if (FAILED(layer->Fill(array))) return nullptr;
    return layer;
}

HRESULT CBookmarkLayerObject::Fill(IDispatch* array) {
    // Cleared first, so a return on a bad icon leaves the layer empty.
    items_.clear();
    // Built apart and put in place at the end: the reads below run script code.
    std::vector<Item> loaded;
    // The script's array gives the length, limited to kMaxItems.
    const int32_t length = ArrayLength(array, kMaxItems);
    for (int32_t i = 0; i < length; ++i) {
        const std::u16string index = text::Utf8ToUtf16(std::to_string(i));
        com::Variant element;
        if (!ReadProperty(array, index.c_str(), &element)) continue;
        com::DispPtr entry(com::ToDispatch(element));
        if (!entry) continue;
        CIconLayerItem item;
        com::Variant v;
        if (!ReadProperty(entry.Get(), u"Longitude", &v) || !ValueI4(v, &item.position.Longitude))
            continue;
        if (!ReadProperty(entry.Get(), u"Latitude", &v) || !ValueI4(v, &item.position.Latitude))
            continue;
        if (!ReadProperty(entry.Get(), u"Icon", &v)) continue;
        const std::string icon = text::Utf16ToUtf8(com::ToStr(v));
        if (icon.empty()) continue;
        int32_t id = -1;
        if (AddIcon(icon, &id) != 0) return E_FAIL;
        item.iconId = id;
        if (const maplayericon::CIconImages* images = Images(id)) {
            // A 32 by 32 picture gets the hot spot 16, 16.
            item.HotSpotX = images->width / 2;
            item.HotSpotY = images->height / 2;
        }
        if (titles_ && ReadProperty(entry.Get(), u"Title", &v))
            item.SetTitle(text::ToCp932(com::ToStr(v)));
        // The key is the array index, not the place in the list: with element 1 skipped, the keys
        // are 0 and 2.
        loaded.emplace_back(i, item);
    }
    items_ = std::move(loaded);
    return S_OK;
}

}  // namespace vlnbookmark

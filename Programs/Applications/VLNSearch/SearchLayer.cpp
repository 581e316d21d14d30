#include "Programs/Applications/VLNSearch/SearchLayer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "vln_layericons_VLNSearch.h"

namespace vlnsearch {

using maplayericon::ArrayLength;
using maplayericon::CIconLayerItem;
using maplayericon::ReadProperty;
using maplayericon::ValueI4;

void RegisterLayerIcons() { vln_layericons_VLNSearch_bundle(); }

com::Ptr<CSearchLayerObject> CSearchLayerObject::CreateLayer(IDispatch* items, int32_t start,
                                                             int32_t end, bool titles) {
    RegisterLayerIcons();
    com::Ptr<CSearchLayerObject> layer = com::Make<CSearchLayerObject>();
    if (!layer) return layer;
    layer->start_ = start;
    layer->end_ = end;
    layer->titles_ = titles;
    layer->LoadItems(items);
    return layer;
}

void CSearchLayerObject::LoadItems(IDispatch* items) {
    items_.clear();
    // Built apart and put in place at the end: the reads below run script code.
    std::vector<Item> loaded;
    // The range is walked only as far as the array reaches (when it tells its length), and
    // never for more than kMaxItems entries.
    int64_t last = end_;
    com::Variant length;
    int32_t n = 0;
    if (ReadProperty(items, u"length", &length) && ValueI4(length, &n))
        last = std::min<int64_t>(last, n);
    last = std::min<int64_t>(last, static_cast<int64_t>(start_) + kMaxItems);
    for (int64_t i = start_; i < last; ++i) {
        const std::u16string index = text::Utf8ToUtf16(std::to_string(i));
        com::Variant element;
        if (!ReadProperty(items, index.c_str(), &element)) continue;  // no entry: skipped
        com::DispPtr entry(com::ToDispatch(element));
        if (!entry) continue;
        CIconLayerItem item;
        com::Variant v;
        if (!ReadProperty(entry.Get(), u"Longitude", &v) || !ValueI4(v, &item.position.Longitude))
            item.position.Longitude = 0;
        if (!ReadProperty(entry.Get(), u"Latitude", &v) || !ValueI4(v, &item.position.Latitude))
            item.position.Latitude = 0;
        // The icon: a resource of this module; a name that is none keeps the failed load's id.
        int32_t id = -1;
        std::u16string url;
        if (ReadProperty(entry.Get(), u"Icon", &v) &&
            core::GetResourceURL(kSearchModuleName, text::Utf16ToUtf8(com::ToStr(v)), &url)) {
            if (AddIcon(text::Utf16ToUtf8(url), &id) != 0) id = -1;
        }
        item.iconId = id;
        if (titles_ && ReadProperty(entry.Get(), u"Name", &v))
            item.SetTitle(text::ToCp932(com::ToStr(v)));
        item.HotSpotX = kSearchIconHotSpotX;
        item.HotSpotY = kSearchIconHotSpotY;
        loaded.emplace_back(static_cast<int32_t>(i - start_), item);
    }
    items_ = std::move(loaded);
}

}  // namespace vlnsearch

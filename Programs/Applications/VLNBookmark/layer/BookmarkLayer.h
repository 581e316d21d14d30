// The map layer of the selected bookmarks: the icon layer filled from the bookmark list entries
// a page holds (Longitude, Latitude, Icon: the full path of an icon file, Title). The module
// object's CreateLayer makes one; the page hands it to the frame as the object "Bookmark".
//
// Each icon is drawn with its centre on the bookmark's position (the hot spot is half the
// loaded picture's width and height); titles are drawn only with the title flag. The item of
// element i has the key i.
#pragma once

#include <cstdint>

#include "Programs/Applications/MapLayerIcon/MapLayerIcon.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnbookmark {

class CBookmarkLayerObject : public maplayericon::CMapLayerIconSTDImpl {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerLayer(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

    // A new layer filled from array with titles when titles is set; null when an icon cannot
    // be loaded (or out of memory). An array of length 0 gives an empty layer.
    static com::Ptr<CBookmarkLayerObject> CreateLayer(IDispatch* array, bool titles);

    // Fills the layer from array: S_OK, or E_FAIL when an element's icon cannot be loaded
    // (the layer is then empty). Elements without Longitude, Latitude or Icon are skipped.
    HRESULT Fill(IDispatch* array);
    // The script's Create: Fill.
    void LoadItems(IDispatch* items) override { Fill(items); }

    bool TitleFlag() const { return titles_; }

protected:
    CBookmarkLayerObject() = default;
    ~CBookmarkLayerObject() override = default;
    template <class, class>
    friend class com::Object;

private:
    bool titles_ = false;
};

}  // namespace vlnbookmark

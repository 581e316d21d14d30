// The map icon layer: a set of points drawn on the map, each as a small picture with an
// optional title under it (search results, bookmarks, GPS positions). Scripts fill it with an
// array of point objects (Create), pick the highlighted point (Activate) or highlight every
// point (ActivateAll); the map view draws it at every paint through IMapLayer::Draw.
//
// Each distinct icon picture is loaded once per layer and prepared in three looks: normal,
// active (the highlighted point, or every point after ActivateAll) and inactive (another layer
// is the active one: grey silhouettes, no titles).
//
// CMapLayerIconSTDImpl is abstract: a module derives its layer class from it, supplies IUnknown
// (com::Object) and answers IDispatch and IMapLayer in InternalQueryInterface (AnswerLayer).
// GUI thread only (printing calls Draw on the printing caller's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Programs/Applications/MapLayerIcon/IconImage.h"
#include "core/Dispatch.h"
#include "core/MapLayer.h"
#include "platform/gdi/font.h"

namespace maplayericon {

// A position in 1/256 arc-second.
struct MapCoordinate {
    int32_t Longitude = 0;
    int32_t Latitude = 0;
};

// The three looks of one icon: images with their transparent pixels cleared to black, and
// their masks (white where transparent).
struct CIconImages {
    Dib normal;
    Dib active;
    Dib inactive;
    Dib normalMask;
    Dib activeMask;
    Dib inactiveMask;
    int32_t width = 0;
    int32_t height = 0;
};

class CIconLayerItem {
public:
    // Text bytes a title keeps; a longer title is cut and "..." appended.
    static constexpr size_t kTitleTextBytes = 32;
    static constexpr size_t kTitleBytes = 36;

    MapCoordinate position;
    int32_t HotSpotX = 0;  // the pixel of the icon that lies on the point
    int32_t HotSpotY = 0;
    int32_t iconId = -1;   // -1: the icon could not be loaded

    // Stores a Shift_JIS title: double-byte characters are kept whole (a lead byte without a
    // valid trail byte is dropped with the byte after it, a lead byte at the end is dropped);
    // copying stops before the first character that would end beyond the 32nd byte, and then
    // "..." is appended and the cut flag set.
    void SetTitle(std::string_view sjis);
    std::string_view Title() const { return std::string_view(title_, titleLength_); }
    bool Cut() const { return cut_; }

private:
    char title_[kTitleBytes] = {};
    size_t titleLength_ = 0;
    bool cut_ = false;
};

// The drawing base: the icons, the items and IMapLayer::Draw.
class CMapLayerIconObject : public IMapLayer {
public:
    CMapLayerIconObject() = default;
    virtual ~CMapLayerIconObject() = default;
    CMapLayerIconObject(const CMapLayerIconObject&) = delete;
    CMapLayerIconObject& operator=(const CMapLayerIconObject&) = delete;

    // IMapLayer. dc is an id of the device-context table; E_INVALIDARG for an unknown one, a
    // null view or record, or a record with a divisor that is not positive.
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;

    // 0 and the id of the path's icons, loading them on first use; LoadIconImages' negative
    // result when they cannot be loaded. Paths (UTF-8) are compared byte by byte; a path of 260
    // bytes or more in Shift_JIS is refused (-1).
    int AddIcon(const std::string& path, int32_t* iconId);
    // The picture of a path in its three looks: "res://" at the start, a module resource read as
    // an icon file; a ".ico" extension in any case, an icon file; anything else, a picture
    // file; each at 32 x 32 for icons. 0; -1 the picture cannot be loaded; -2 or -3 a copy of
    // it cannot be made (the inactive and the active copy; the message "error create" is shown).
    static int LoadIconImages(const std::string& path, CIconImages* images);

    // What the layer holds, for the module and its tests.
    using Item = std::pair<int32_t, CIconLayerItem>;  // key, item
    const std::vector<Item>& Items() const { return items_; }
    const CIconImages* Images(int32_t iconId) const;
    size_t IconCount() const { return iconImages_.size(); }
    int32_t ActiveKey() const { return activeKey_; }
    bool ActivateAllFlag() const { return activateAll_; }

protected:
    std::vector<std::pair<std::string, int32_t>> iconPaths_;
    std::vector<std::pair<int32_t, std::unique_ptr<CIconImages>>> iconImages_;
    std::vector<Item> items_;
    int32_t activeKey_ = -1;
    int32_t nextIconId_ = 0;
    LayerDrawInfo fontRecord_{};
    bool fontMade_ = false;
    std::shared_ptr<gdi::Font> titleFont_;
    bool activateAll_ = false;
};

// The scriptable layer: Create 1000, Activate 1001, ActivateAll 1002.
class CMapLayerIconSTDImpl : public core::IDispatchNoTIImpl<CMapLayerIconSTDImpl>,
                             public CMapLayerIconObject {
public:
    COM_DECLARE_IUNKNOWN()

    // Rebuilds the item list from a script array (length, then elements "0", "1" ...): an
    // element needs Longitude, Latitude and Path, else it is skipped (its index stays its key);
    // Title, HotSpotX and HotSpotY are optional. The icons, the active key and the ActivateAll
    // flag stay.
    virtual void LoadItems(IDispatch* items);
    virtual void Create(IDispatch* items) { LoadItems(items); }
    // The active key becomes key; an item with that key moves to the end, so it is drawn last.
    virtual void Activate(int32_t key);
    virtual void ActivateAll(bool flag) { activateAll_ = flag; }

    static const core::DispatchEntry<CMapLayerIconSTDImpl>* GetDispatchEntries();

    // For InternalQueryInterface of the concrete class: IUnknown, IDispatch, the member-kind
    // query and IMapLayer.
    bool AnswerLayer(REFIID riid, void** ppv);

    // Elements of a script array read at most.
    static constexpr int32_t kMaxItems = 100000;

protected:
    CMapLayerIconSTDImpl() = default;
    ~CMapLayerIconSTDImpl() override = default;

private:
    HRESULT DispCreate(DISPPARAMS* p, VARIANT* r);
    HRESULT DispActivate(DISPPARAMS* p, VARIANT* r);
    HRESULT DispActivateAll(DISPPARAMS* p, VARIANT* r);
};

// The 32-bit value of a script value: 32-bit integers as they stand, other values converted by
// the automation rules. False for an empty value or one that does not convert.
bool ValueI4(const VARIANT& v, int32_t* out);
// Reads a property of a script object; false when the read fails or answers an empty value.
bool ReadProperty(IDispatch* object, const char16_t* name, com::Variant* out);
// The length of a script array, 0 to max (0 when it cannot be read).
int32_t ArrayLength(IDispatch* array, int32_t max);

}  // namespace maplayericon

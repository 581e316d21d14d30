/*
 * Keeps a map layer's icons and titles and paints them. A script array is read by LoadItems into
 * keyed items, each pointing by id to an image set that AddIcon loads once per path and prepares
 * in three looks with their masks. Draw asks the view for each item's pixel, then paints in list
 * order, so later items lie on top; Activate relies on this when it moves its item to the end.
 * Reading properties and asking the view can run script code that calls back into the layer, so
 * both LoadItems and Draw work on lists of their own.
 */
#include "Programs/Applications/MapLayerIcon/MapLayerIcon.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"
#include "Programs/Applications/VLNWindow/filters/Filters.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace maplayericon {

namespace {

constexpr size_t kMaxPathBytes = 260;  // a path buffer with its terminating zero
// The size asked of icon files and resources, which may hold several images. Other picture files
// keep their own size.
constexpr int32_t kIconSide = 32;
constexpr char16_t kTitleFace[] = u"ＭＳ ゴシック";

// The lead bytes of two-byte Shift_JIS characters. The gap from 0xA0 to 0xDF holds the single-byte
// katakana, which must not take the next byte with them.
bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Multiplied in 64 bits before dividing, so the fraction is lost only once, toward zero: Scale(5,
// 3, 2) is 7 and Scale(-12, 3, 2) is -18. The divisor must not be 0, which Draw checks up front.
int32_t Scale(int32_t v, int32_t multiplier, int32_t divisor) {
    const int64_t r = static_cast<int64_t>(v) * multiplier / divisor;
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Rectangles that only share an edge do not intersect, and an empty one intersects nothing.
bool Intersects(const gdi::Rect& a, const gdi::Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool EndsWithIco(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".ico";
}

// Every pixel that is not the key colour through a chain of filters, in order.
void ApplyChain(Dib* dib, std::initializer_list<const vlnwindow::CFilterBase*> chain) {
    for (int32_t y = 0; y < dib->height; ++y)
        for (int32_t x = 0; x < dib->width; ++x) {
            gdi::ColorRef c = dib->GetPixel(x, y);
            // Transparent pixels are passed over, so a chain cannot recolour them. A chain may
            // still turn other pixels into the key colour, which makes them transparent for later
            // steps; the inactive look is made that way.
            if (c == kKeyColour) continue;
            for (const vlnwindow::CFilterBase* f : chain) c = f->Apply(c) & 0xFFFFFF;
            dib->SetPixel(x, y, c);
        }
}

// The point's pixel from the view, asked by name.
bool ViewPoint(IDispatch* view, const MapCoordinate& p, int32_t* x, int32_t* y) {
    // Local variables take the answer, so the caller's x and y stay as they were when the call
    // fails.
    int32_t px = 0, py = 0;
    // The arguments stand last to first, the order in which IDispatch expects them: the method
    // sees longitude, latitude, then the places for x and y.
    com::Variant args[4] = {com::Variant::ByRef(VT_I4, &py), com::Variant::ByRef(VT_I4, &px),
                            com::Variant(p.Latitude), com::Variant(p.Longitude)};
    if (FAILED(com::DispPtr(view).InvokeN(u"GetViewPoint", args, 4))) return false;
    *x = px;
    *y = py;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------------------------

void CIconLayerItem::SetTitle(std::string_view sjis) {
    // Copies whole characters only, so a title is never cut inside a two-byte one. The buffer
    // needs at least three bytes beyond kTitleTextBytes for the dots added after a cut.
    size_t out = 0;
    cut_ = false;
    size_t i = 0;
    while (i < sjis.size()) {
        const uint8_t b = static_cast<uint8_t>(sjis[i]);
        if (b == 0) break;  // the text ends at a zero byte
        size_t n = 1;
        if (IsLeadByte(b)) {
            if (i + 1 >= sjis.size()) break;  // a lead byte at the end
            if (!IsTrailByte(static_cast<uint8_t>(sjis[i + 1]))) {
                i += 2;  // dropped with the byte after it
                continue;
            }
            n = 2;
        }
        // With one byte left, a two-byte character does not fit and the text is cut before it. A
        // text of exactly kTitleTextBytes is kept whole, without dots.
        if (out + n > kTitleTextBytes) {
            cut_ = true;
            break;
        }
        std::memcpy(title_ + out, sjis.data() + i, n);
        out += n;
        i += n;
    }
    if (cut_) {
        std::memcpy(title_ + out, "...", 3);
        out += 3;
    }
    titleLength_ = out;
    // Clears to the end of the buffer, so nothing of a longer earlier title remains behind the new
    // one.
    std::memset(title_ + out, 0, kTitleBytes - out);
}

// ---------------------------------------------------------------------------------------------
// Icons
// ---------------------------------------------------------------------------------------------

const CIconImages* CMapLayerIconObject::Images(int32_t iconId) const {
    // Gives nullptr for an unknown id, such as the -1 of an item whose icon failed to load. The
    // images stay owned by the list, and adding further icons does not move them.
    for (const auto& [id, images] : iconImages_)
        if (id == iconId) return images.get();
    return nullptr;
}

int CMapLayerIconObject::AddIcon(const std::string& path, int32_t* iconId) {
    // The path text is the cache key, compared exactly: a known path gives its id without loading
    // again, while another spelling of the same file is loaded as a new icon.
    for (const auto& [known, id] : iconPaths_) {
        if (known == path) {
            if (iconId) *iconId = id;
            return 0;
        }
    }
    // The length is counted in code page 932 bytes, without the terminating zero. At most 259
    // pass, so 130 two-byte characters, 260 bytes, are refused.
    if (path.empty() || text::Cp932Length(text::Utf8ToUtf16(path)) >= kMaxPathBytes) return -1;
    auto images = std::make_unique<CIconImages>();
    const int result = LoadIconImages(path, images.get());
    if (result != 0) return result;
    // The id is taken only after a successful load. A failed path uses up no id, is not
    // remembered, and is tried again on the next call.
    const int32_t id = nextIconId_++;
    iconPaths_.emplace_back(path, id);
    iconImages_.emplace_back(id, std::move(images));
    if (iconId) *iconId = id;
    return 0;
}

// Makes the normal, active and inactive looks from one picture. The order matters: recolour, make
// the masks while transparent pixels still have the key colour, and only then clear that colour to
// black.
int CMapLayerIconObject::LoadIconImages(const std::string& path, CIconImages* images) {
    if (!images) return -1;
    Dib picture;
    // The address form is tested first because a resource name may itself end in ".ico". Whatever
    // code the resource loader fails with becomes -1 here, as -2 and -3 mean failed copies in this
    // function.
    if (path.rfind("res://", 0) == 0) {
        if (LoadResourceIcon(path, kIconSide, kIconSide, &picture) != 0) return -1;
    } else if (EndsWithIco(path)) {
        vlnwindow::Dib icon;
        if (vlnwindow::LoadIconFileToDIB(path, kIconSide, kIconSide, &icon) != 0 ||
            !FromWindowDib(icon, &picture))
            return -1;
    } else if (maplayericon::LoadPictureFile(path, &picture) != 0) {
        return -1;
    }

    CIconImages out;
    out.width = picture.width;
    out.height = picture.height;
    if (!CopyToDIBSection(picture.View(), &out.inactive)) {
        ui::MessageBox(ui::WindowRef(), u"error create", u"", ui::MB_OK);
        return -2;
    }
    if (!CopyToDIBSection(picture.View(), &out.active)) {
        ui::MessageBox(ui::WindowRef(), u"error create", u"", ui::MB_OK);
        return -3;
    }
    // The picture is given away last, since both copies above are read from it. The active look
    // stays an unfiltered copy.
    out.normal = std::move(picture);

    // Inactive: a black silhouette of the darker pixels, the rest transparent.
    vlnwindow::CRGBIncFilter brighten;
    brighten.red = brighten.green = brighten.blue = 32;
    vlnwindow::CContrastFilter hard;
    hard.contrast = 12800;
    vlnwindow::CHLSFilter grey;
    grey.saturation = 0;
    grey.hueShift = 0;
    grey.lightness = 100;
    vlnwindow::CRGBMulFilter toKey;
    // Dropping green while keeping red and blue turns white into the key colour and leaves black
    // as it is. This is how the lighter pixels become transparent.
    toKey.red = 255;
    toKey.green = 0;
    toKey.blue = 255;
    ApplyChain(&out.inactive, {&brighten, &hard, &grey, &toKey});
    // Normal: paler than the active look.
    vlnwindow::CContrastFilter soft;
    soft.contrast = 50;
    vlnwindow::CHLSFilter pale;
    pale.saturation = 50;
    pale.hueShift = 0;
    pale.lightness = 100;
    vlnwindow::CGammaFilter gamma;
    gamma.gamma = 2.0;
    ApplyChain(&out.normal, {&soft, &pale, &gamma});

    // The masks come after the chains because the inactive look gets most of its transparency from
    // its chain, and a mask made earlier would miss it.
    if (!CreateKeyColourMask(out.normal, &out.normalMask) ||
        !CreateKeyColourMask(out.active, &out.activeMask) ||
        !CreateKeyColourMask(out.inactive, &out.inactiveMask))
        return -1;
    // The silhouette becomes grey (black turns RGB(103, 103, 103)).
    vlnwindow::CContrastFilter fade;
    // This has to run between masking and clearing. The transparent pixels still have the key
    // colour and are skipped; had they been cleared to black already, they would turn grey too and
    // the OR copy would paint them.
    fade.contrast = 20;
    ApplyChain(&out.inactive, {&fade});
    ClearKeyColour(&out.normal);
    ClearKeyColour(&out.active);
    ClearKeyColour(&out.inactive);
    *images = std::move(out);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

HRESULT CMapLayerIconObject::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !view || !info || info->xDivisor == 0 || info->yDivisor == 0) return E_INVALIDARG;
    // A copy, so that script code run by the view cannot change the scale halfway through. It also
    // serves as the key of the cached font.
    const LayerDrawInfo record = *info;
    const int32_t xm = record.xMultiplier, xd = record.xDivisor;
    const int32_t ym = record.yMultiplier, yd = record.yDivisor;
    const bool scaled = xm != xd || ym != yd;
    const bool activeLayer = IsActiveLayer(record);

    // The title font is kept between calls and made anew when any byte of the draw record differs,
    // not only the scale.
    if (!fontMade_ || std::memcmp(&record, &fontRecord_, sizeof record) != 0) {
        gdi::LogFont log;
        // A negative height asks for the character height rather than the line height: -12 at a
        // scale of 3 to 2 becomes -18.
        log.height = Scale(-12, xm, xd);
        log.width = 0;
        log.weight = 0;
        log.face = kTitleFace;
        titleFont_ = gdi::CreateFont(log);
        fontRecord_ = record;
        fontMade_ = true;
    }
    std::shared_ptr<gdi::Font> previousFont = dc->SelectFont(titleFont_);

    // The items as they are now: the view is a script object that may call back into the layer.
    const std::vector<Item> items = items_;

    // First pass: every point's pixel and title rectangle.
    struct Placed {
        bool shown = false;
        int32_t x = 0;
        int32_t y = 0;
        std::u16string title;
        gdi::Rect rect;  // empty without a title
    };
    // All rectangles must be known before painting starts, because each title is tested against
    // the titles of later items.
    std::vector<Placed> placed(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const CIconLayerItem& item = items[i].second;
        Placed& p = placed[i];
        p.shown = ViewPoint(view, item.position, &p.x, &p.y);
        // An item without a title keeps an empty rectangle and still gets its icon in the second
        // pass.
        if (!p.shown || item.Title().empty() || !titleFont_) continue;
        const CIconImages* images = Images(item.iconId);
        const int32_t iconHeight = images ? images->height : 0;
        // The title starts at the icon's lower edge. Unscaled, with the point at y = 100, an icon
        // 32 high and HotSpotY 16, top is 100 + 32 - 16 = 116. Without images the height counts as
        // 0.
        const int32_t top = p.y + Scale(iconHeight, xm, xd) - Scale(item.HotSpotY, xm, xd);
        p.title = text::FromCp932(item.Title());
        gdi::Rect r{p.x - 10, top, p.x + 10, top + 10};
        dc->DrawText(p.title, &r, gdi::kDtCalcRect | gdi::kDtNoClip | gdi::kDtSingleLine |
                                      gdi::kDtCenter);
        // The measured text replaces the provisional 20-pixel box, so it is centred on the point
        // again: width 45 at x = 100 gives left 78 and right 123.
        const int32_t width = r.right - r.left;
        r.left = p.x - width / 2;
        r.right = r.left + width;
        p.rect = r;
    }

    // Second pass: icons, and on the active layer the titles that no later title covers.
    const gdi::ColorRef previousText = dc->TextColor();
    const bool previousTransparent = dc->SetBkTransparent(false);
    for (size_t i = 0; i < items.size(); ++i) {
        const Placed& p = placed[i];
        if (!p.shown) continue;
        const int32_t key = items[i].first;
        const CIconLayerItem& item = items[i].second;
        const bool activeLook = key == activeKey_ || activateAll_;
        if (const CIconImages* images = Images(item.iconId)) {
            const Dib* image = &images->normal;
            const Dib* mask = &images->normalMask;
            // An inactive layer shows the silhouette for all its items, even for the activated
            // one.
            if (!activeLayer) {
                image = &images->inactive;
                mask = &images->inactiveMask;
            } else if (activeLook) {
                image = &images->active;
                mask = &images->activeMask;
            }
            if (!scaled) {
                DrawIconTransparent(dc, p.x - item.HotSpotX, p.y - item.HotSpotY, *image, *mask);
            } else {
                DrawIconScaled(dc, p.x - Scale(item.HotSpotX, xm, xd),
                               p.y - Scale(item.HotSpotY, xm, xd), Scale(images->width, xm, xd),
                               Scale(images->height, ym, yd), *image, *mask);
            }
        }
        if (!activeLayer || p.rect.Empty()) continue;
        // Only later items count, so the last title is never hidden. A later title hides this one
        // even if it is hidden itself: when A meets B and B meets C, only C is written unless
        // others interfere.
        bool covered = false;
        for (size_t j = i + 1; j < items.size() && !covered; ++j)
            covered = placed[j].shown && !placed[j].rect.Empty() && Intersects(p.rect, placed[j].rect);
        if (covered) continue;
        const int32_t w = activeLook ? 16 : 10;
        // Width 16 gives 255 - 255 = 0, black, for activated items; width 10 gives 255 - 159 = 96,
        // a dark grey, for the others.
        const uint8_t level = static_cast<uint8_t>(255 - (w * 255 / 16));
        dc->SetTextColor(gdi::Rgb(level, level, level));
        // An opaque background: the text's box in the background colour (white) first.
        dc->FillRect(p.rect, gdi::Rgb(255, 255, 255));
        gdi::Rect r = p.rect;
        dc->DrawText(p.title, &r, gdi::kDtNoClip | gdi::kDtSingleLine | gdi::kDtCenter);
    }
    // Font, text colour and background mode go back to the caller's. There is no return between
    // selecting the font and this point; one added there would have to restore them too.
    dc->SetTextColor(previousText);
    dc->SetBkTransparent(previousTransparent);
    dc->SelectFont(std::move(previousFont));
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Script face
// ---------------------------------------------------------------------------------------------

bool ValueI4(const VARIANT& v, int32_t* out) {
    // False leaves out untouched, so callers keep their default. Empty and null are refused before
    // any conversion, which keeps a missing value apart from a real 0.
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return false;
        case VT_I4:
        // Unsigned values are taken by their 32 bits, so 0xFFFFFFFF arrives as -1.
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            *out = v.lVal;
            return true;
        default: {
            bool ok = false;
            com::Variant n = com::ConvertTo(v, VT_I4, &ok);
            if (!ok) return false;
            *out = n.lVal;
            return true;
        }
    }
}

bool ReadProperty(IDispatch* object, const char16_t* name, com::Variant* out) {
    if (!object) return false;
    com::Variant v;
    if (FAILED(com::DispPtr(object).GetPropertyByName(name, &v))) return false;
    // An empty value, which is how a script's undefined arrives, counts as a missing property; a
    // null one is passed on.
    if (v.vt == VT_EMPTY) return false;
    *out = std::move(v);
    return true;
}

int32_t ArrayLength(IDispatch* array, int32_t max) {
    com::Variant length;
    int32_t n = 0;
    // A missing, unreadable or negative length counts as an empty array, so the caller's loop
    // simply does not run.
    if (!ReadProperty(array, u"length", &length) || !ValueI4(length, &n) || n < 0) return 0;
    return std::min(n, max);
}

const core::DispatchEntry<CMapLayerIconSTDImpl>* CMapLayerIconSTDImpl::GetDispatchEntries() {
    using T = CMapLayerIconSTDImpl;
    // The end entry closes the table, so new methods go before it.
    static const core::DispatchEntry<T> kEntries[] = {
        {&T::DispCreate, nullptr, core::kDispatchMethod, u"Create", 1},          // 1000
        {&T::DispActivate, nullptr, core::kDispatchMethod, u"Activate", 1},      // 1001
        {&T::DispActivateAll, nullptr, core::kDispatchMethod, u"ActivateAll", 1},  // 1002
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kEntries;
}

bool CMapLayerIconSTDImpl::AnswerLayer(REFIID riid, void** ppv) {
    if (AnswerDispatch(riid, ppv)) return true;
    if (riid == IID_IMapLayer) {
        *ppv = static_cast<IMapLayer*>(this);
        return true;
    }
    return false;
}

HRESULT CMapLayerIconSTDImpl::DispCreate(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    // The argument's object as it came; anything but an object fills nothing.
    const VARIANT* v = a.Raw(0);
    IDispatch* items = nullptr;
    if (v->vt == VT_DISPATCH)
        items = v->pdispVal;
    else if (v->vt == (VT_BYREF | VT_DISPATCH) && v->ppdispVal)
        items = *v->ppdispVal;
    // Holds the object during Create: script code run there could overwrite the variable that a
    // by-reference argument came from.
    com::Ptr<IDispatch> hold(items);
    Create(items);
    return S_OK;
}

HRESULT CMapLayerIconSTDImpl::DispActivate(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    int32_t key = 0;
    // A value that cannot be read as a number selects key 0, the key of the array's first element.
    if (!ValueI4(*a.Raw(0), &key)) key = 0;
    Activate(key);
    return S_OK;
}

HRESULT CMapLayerIconSTDImpl::DispActivateAll(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    int32_t flag = 0;
    if (!ValueI4(*a.Raw(0), &flag)) flag = 0;
    // Any non-zero value switches it on, including the -1 that a true boolean converts to.
    ActivateAll(flag != 0);
    return S_OK;
}

void CMapLayerIconSTDImpl::Activate(int32_t key) {
    // The key is stored even if no item has it; then no item gets the active look through it and
    // the order stays.
    activeKey_ = key;
    auto it = std::find_if(items_.begin(), items_.end(),
                           [key](const Item& item) { return item.first == key; });
    if (it == items_.end()) return;
    // Moved to the end so that Draw paints it last, over the others, with a title no other can
    // hide. Keys 0, 1, 2 become 0, 2, 1 after Activate(1), and the rest keep their order.
    Item moved = std::move(*it);
    items_.erase(it);
    items_.push_back(std::move(moved));
}

void CMapLayerIconSTDImpl::LoadItems(IDispatch* items) {
    // Emptied before the first script call, so a Draw that comes in during loading finds no items
    // rather than the old ones.
    items_.clear();
    // Built apart and put in place at the end: the reads below run script code.
    std::vector<Item> loaded;
    const int32_t n = ArrayLength(items, kMaxItems);
    for (int32_t i = 0; i < n; ++i) {
        // Array elements are read as properties named by their index: "0", "1" and so on.
        const std::u16string index = text::Utf8ToUtf16(std::to_string(i));
        com::Variant element;
        if (!ReadProperty(items, index.c_str(), &element)) continue;
        com::DispPtr entry(com::ToDispatch(element));
        if (!entry) continue;
        com::Variant lon, lat, path;
        CIconLayerItem item;
        // Position and path are required, and an entry lacking one is left out. Its index is not
        // reused: if element 1 fails, the keys are 0 and 2, so Activate still takes the script's
        // own indexes.
        if (!ReadProperty(entry.Get(), u"Longitude", &lon) ||
            !ReadProperty(entry.Get(), u"Latitude", &lat) ||
            !ReadProperty(entry.Get(), u"Path", &path) ||
            !ValueI4(lon, &item.position.Longitude) || !ValueI4(lat, &item.position.Latitude))
            continue;
        com::Variant title, hotX, hotY;
        // Title and hot spot are optional; what is missing or unreadable keeps the item's initial
        // value.
        if (ReadProperty(entry.Get(), u"Title", &title)) item.SetTitle(text::ToCp932(com::ToStr(title)));
        if (ReadProperty(entry.Get(), u"HotSpotX", &hotX)) ValueI4(hotX, &item.HotSpotX);
        if (ReadProperty(entry.Get(), u"HotSpotY", &hotY)) ValueI4(hotY, &item.HotSpotY);
        int32_t id = -1;
        // A failed icon does not drop the item: with id -1 it is drawn without an icon, and its
        // title can still appear.
        if (AddIcon(text::Utf16ToUtf8(com::ToStr(path)), &id) != 0) id = -1;
        item.iconId = id;
        loaded.emplace_back(i, item);
    }
    items_ = std::move(loaded);
}

}  // namespace maplayericon

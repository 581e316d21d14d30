// Test support of the icon layers: icon files made in memory, script arrays and entries as
// items, a view that answers GetViewPoint by name, and a concrete layer class.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/MapLayerIcon/MapLayerIcon.h"
#include "core/Item.h"
#include "platform/com/object.h"
#include "platform/gdi/types.h"

namespace layertest {

// An icon file with one image of w x h pixels at bits per pixel (1, 2, 4, 8 or 24). For
// paletted images value answers the colour-table index of a pixel (the table is palette), for
// 24 bits its colour; transparent pixels have their mask bit set.
std::string IconFileBytes(int w, int h, int bits, const std::vector<gdi::ColorRef>& palette,
                          const std::function<uint32_t(int x, int y)>& value,
                          const std::function<bool(int x, int y)>& transparent);
bool WriteFile(const std::string& path, const std::string& bytes);

// The 32 x 32 test icon, 24 bits: in rows 0 to 15 the columns 0-7 black, 8-15 RGB(95, 95, 95),
// 16-23 RGB(96, 96, 96), 24-31 red; rows 16 to 31 transparent.
std::string TestIconBytes();
gdi::ColorRef TestIconPixel(int x, int y);  // the key colour where transparent

// An item with the properties, in order.
com::DispPtr Entry(std::initializer_list<std::pair<const char16_t*, com::Variant>> props);
// A script array of the objects: length and "0", "1", ...
com::DispPtr Array(const std::vector<com::DispPtr>& elements);

// A map view whose pixel of a position is (Longitude - originX, Latitude - originY); positions
// with a negative longitude fail. Counts its calls.
class FakeView : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                   UINT*) override;

    int32_t originX = 0;
    int32_t originY = 0;
    int calls = 0;
    std::function<void()> during;  // runs inside every call

protected:
    FakeView() = default;
    virtual ~FakeView() = default;
    template <class, class>
    friend class com::Object;
};

// The icon layer as a module would make it.
class TestLayer : public maplayericon::CMapLayerIconSTDImpl {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerLayer(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

protected:
    TestLayer() = default;
    ~TestLayer() override = default;
    template <class, class>
    friend class com::Object;
};

// Calls a script name of a dispatch object with arguments in source order.
HRESULT Call(IDispatch* target, const char16_t* name, std::vector<com::Variant> args);

}  // namespace layertest

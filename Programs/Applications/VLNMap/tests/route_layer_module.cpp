// A route layer of another module, as a route-drawing plug-in would hand one to the map: built
// into a shared object of its own (with its own copies of the static libraries), it finds the
// map picture's device context through the process-wide handle table and asks the route view
// for pixels by name. It draws a 7-pixel line along the parallel of its position and counts
// its calls and the device contexts it could not find.
#include <atomic>
#include <thread>

#include "core/MapLayer.h"
#include "platform/com/object.h"
#include "platform/gdi/dc.h"

namespace {

std::atomic<int> g_calls{0}, g_missing{0}, g_onCreatorThread{0};

class ForeignRouteLayer : public IRouteLayer {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IRouteLayer) {
            *ppv = static_cast<IRouteLayer*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT Draw(HDC hdc, IDispatch* view, LayerDrawInfo*) override {
        ++g_calls;
        if (std::this_thread::get_id() == creator) ++g_onCreatorThread;
        gdi::DeviceContext* dc = gdi::LookupDC(hdc);
        if (!dc || !view) {
            ++g_missing;
            return E_INVALIDARG;
        }
        int32_t x = 0, y = 0;
        VARIANT args[4];
        args[3].vt = VT_I4;
        args[3].lVal = lon;
        args[2].vt = VT_I4;
        args[2].lVal = lat;
        args[1].vt = VT_BYREF | VT_I4;
        args[1].plVal = &x;
        args[0].vt = VT_BYREF | VT_I4;
        args[0].plVal = &y;
        DISPPARAMS params{args, nullptr, 4, 0};
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(u"GetViewPoint");
        if (FAILED(view->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) ||
            FAILED(view->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                nullptr)))
            return E_FAIL;
        dc->SelectPen({gdi::Pen::Style::Solid, 7, colour});
        const gdi::Point line[2] = {{-100, y}, {dc->Width() + 100, y}};
        dc->Polyline(line, 2);
        return S_OK;
    }

    int32_t lon = 0, lat = 0;
    gdi::ColorRef colour = 0;
    std::thread::id creator = std::this_thread::get_id();
};

}  // namespace

// The test's entry points.
extern "C" __attribute__((visibility("default"))) IUnknown* VlnTestRouteLayerCreate(
    int32_t lon, int32_t lat, uint32_t colour) {
    com::Ptr<ForeignRouteLayer> layer = com::Make<ForeignRouteLayer, com::MultiThreaded>();
    layer->lon = lon;
    layer->lat = lat;
    layer->colour = colour;
    return static_cast<IRouteLayer*>(layer.Detach());
}

extern "C" __attribute__((visibility("default"))) void VlnTestRouteLayerCounts(int* calls,
                                                                              int* missing,
                                                                              int* onCreator) {
    *calls = g_calls.load();
    *missing = g_missing.load();
    *onCreator = g_onCreatorThread.load();
}

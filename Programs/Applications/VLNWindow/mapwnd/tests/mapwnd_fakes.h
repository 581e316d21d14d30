// Stand-ins for what the map windows talk to by name: a scriptable dispatch object (methods
// answered by functions, other names kept as properties, every call logged), a frame, a window
// object and a map view with a linear pixel-to-position mapping.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Dispatch.h"
#include "core/Profile.h"
#include "platform/com/object.h"

namespace mapwnd_test {

class CFake : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    using Method = std::function<HRESULT(core::DispArgs& args, VARIANT* result)>;

    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ti) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

    // Calls of methods (and puts) logged as "Name(arg,arg)" with the arguments as text.
    std::vector<std::string> calls;
    std::map<std::u16string, Method> methods;
    std::map<std::u16string, com::Variant> props;

    std::vector<std::string> CallsOf(const std::string& name) const;
    void Clear() { calls.clear(); }

protected:
    CFake() = default;
    virtual ~CFake() = default;
    template <class, class>
    friend class com::Object;

private:
    std::vector<std::u16string> names_;
};

com::Ptr<CFake> MakeFake();

// A view whose client pixel (x, y) is the position centre + ((x - cx) * 10, (cy - y) * 10),
// (cx, cy) the middle of its view range; Draw fills the drawn rectangle with kViewFill and
// fires OnPainting to the advised sink.
inline constexpr uint32_t kViewFill = 0x00336699;
struct FakeView {
    com::Ptr<CFake> view;
    com::DispPtr sink;
    int32_t cx = 0, cy = 0;
};
void InstallView(FakeView* fv);

// A frame with the real settings store, a map object whose CreateView answers the view, a
// Global with an active spot history, a Home, a NetConnect; SetPosition and SetRealScale are
// logged and, when forward is set, handed back as the window object would.
struct FakeFrame {
    com::Ptr<CFake> frame, map, global, home, net;
    com::Ptr<core::CProfile> profile;
    std::vector<std::pair<int32_t, std::u16string>> spots;  // (longitude, name) per entry
    std::function<void(int32_t lon, int32_t lat)> onPosition;
    std::function<void(const std::u16string& id, int32_t scale)> onScale;
    bool existLogo = false;
};
void InstallFrame(FakeFrame* ff, FakeView* fv);

// The window object's names the map windows call: StartLon/Lat/Scale, SubMapVisible,
// GetSpotPluginName (answers spotPlugin), GetMapRange (answers the given range),
// OnChangedScaleMask, RefreshMap.
struct FakeWindowObject {
    com::Ptr<CFake> object;
    std::u16string spotPlugin;
    int32_t range[4] = {0, 0, 0, 0};
};
void InstallWindowObject(FakeWindowObject* fw);

}  // namespace mapwnd_test

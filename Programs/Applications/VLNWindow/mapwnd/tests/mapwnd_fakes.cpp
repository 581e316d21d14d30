/*
 * Builds scriptable dispatch objects and wires them into the view, frame and window object that
 * the map windows call by name. A caller first turns a name into an id, then invokes the id; the
 * invoke tries a registered function, then a property put or get, and otherwise just logs the
 * call. The install functions fill those functions and properties with lambdas that keep raw
 * pointers to the caller's structs, so the structs must stay in place while the fakes are in use.
 * Tests steer the answers through the struct fields and read the outcome from the call logs.
 */
#include "Programs/Applications/VLNWindow/mapwnd/tests/mapwnd_fakes.h"

#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "core/Item.h"
#include "platform/gdi/dc.h"
#include "platform/text/codepage.h"

namespace mapwnd_test {

HRESULT CFake::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CFake::GetTypeInfoCount(UINT* n) {
    if (n) *n = 0;
    return S_OK;
}
HRESULT CFake::GetTypeInfo(UINT, LCID, ITypeInfo** ti) {
    if (ti) *ti = nullptr;
    return E_NOTIMPL;
}

// A name seen for the first time is added instead of refused, so lookup succeeds even for names no
// test has set up. Ids are 100 plus the index in names_: the third new name gets 102 and keeps it,
// as names_ only grows.
HRESULT CFake::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0 || !names[0]) return E_POINTER;
    const std::u16string name(names[0]);
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) {
            ids[0] = static_cast<DISPID>(100 + i);
            return S_OK;
        }
    names_.push_back(name);
    ids[0] = static_cast<DISPID>(100 + names_.size() - 1);
    return S_OK;
}

HRESULT CFake::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) {
    if (id < 100 || static_cast<size_t>(id - 100) >= names_.size()) return DISP_E_MEMBERNOTFOUND;
    const std::u16string name = names_[static_cast<size_t>(id - 100)];
    core::DispArgs args(p);
    auto text = [&] {
        std::string s = text::Utf16ToUtf8(name) + "(";
        const UINT n = (flags & DISPATCH_PROPERTYPUT) ? 0 : args.Count();
        for (UINT i = 0; i < n; ++i) {
            if (i) s += ",";
            const VARIANT* v = args.Raw(i);
            // By-reference arguments are for answers, so they are logged as a bare &, as in
            // GetMapRange(MapWindow,&,&,&,&).
            s += (v->vt & VT_BYREF) ? std::string("&") : text::Utf16ToUtf8(args.Str(i));
        }
        return s + ")";
    };
    // A function wins over a property of the same name. The log entry is written first, so it is
    // there even when the function fails, and calls the function makes on this object come after
    // it.
    if (auto m = methods.find(name); m != methods.end()) {
        calls.push_back(text());
        return m->second(args, result);
    }
    if (flags & DISPATCH_PROPERTYPUT) {
        const VARIANT* v = args.PutValue();
        if (!v) return DISP_E_BADPARAMCOUNT;
        props[name] = com::Variant(*v);
        calls.push_back(text::Utf16ToUtf8(name) + "=" + text::Utf16ToUtf8(com::ToStr(*v)));
        return S_OK;
    }
    // Gets leave no log entry. A name that was never stored fails here, although GetIDsOfNames
    // accepted it.
    if (flags & DISPATCH_PROPERTYGET) {
        auto it = props.find(name);
        if (it == props.end()) return DISP_E_MEMBERNOTFOUND;
        if (!result) return E_POINTER;
        // Detaching a copy leaves the stored value in place for the next get.
        com::Variant copy(it->second);
        return copy.Detach(result);
    }
    calls.push_back(text());
    return S_OK;
}

// The bracket is part of the match: asking for Set does not return SetPosition(...), and puts,
// logged with an equals sign, are left out.
std::vector<std::string> CFake::CallsOf(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
    return out;
}

com::Ptr<CFake> MakeFake() { return com::Make<CFake>(); }

namespace {

int32_t PropI4(CFake* f, const char16_t* name) {
    auto it = f->props.find(name);
    return it == f->props.end() ? 0 : com::ToI4(it->second);
}

}  // namespace

void InstallView(FakeView* fv) {
    fv->view = MakeFake();
    // Captured raw by lambdas stored in this same object; a counted pointer there would keep the
    // fake alive for good.
    CFake* v = fv->view.Get();
    v->methods[u"Advise"] = [fv](core::DispArgs& a, VARIANT*) {
        fv->sink = a.Obj(0);
        a.WriteLong(1, 7);
        return S_OK;
    };
    v->methods[u"UnAdvise"] = [fv](core::DispArgs&, VARIANT*) {
        fv->sink = nullptr;
        return S_OK;
    };
    v->methods[u"SetViewRange"] = [fv](core::DispArgs& a, VARIANT*) {
        const vlnmap::PixelRect* r = vlnmap::LookupRect(a.ULong(0));
        if (!r) return E_INVALIDARG;
        // Integer halves: (8,15)-(192,184) gives (100,99), as 199 / 2 is cut to 99.
        fv->cx = (r->left + r->right) / 2;
        fv->cy = (r->top + r->bottom) / 2;
        return S_OK;
    };
    // Pixel y grows downwards and latitude upwards, hence cy - y. With the centre pixel at
    // (100,99) and Longitude 500, x = 110 gives 600.
    v->methods[u"GetMapPoint"] = [fv, v](core::DispArgs& a, VARIANT*) {
        a.WriteLong(2, PropI4(v, u"Longitude") + (a.Long(0) - fv->cx) * 10);
        a.WriteLong(3, PropI4(v, u"Latitude") + (fv->cy - a.Long(1)) * 10);
        return S_OK;
    };
    // The inverse of GetMapPoint. The division cuts towards zero, so with Longitude 500 both 491
    // and 509 land on the centre pixel.
    v->methods[u"GetViewPoint"] = [fv, v](core::DispArgs& a, VARIANT*) {
        a.WriteLong(2, fv->cx + (a.Long(0) - PropI4(v, u"Longitude")) / 10);
        a.WriteLong(3, fv->cy - (a.Long(1) - PropI4(v, u"Latitude")) / 10);
        return S_OK;
    };
    v->methods[u"Draw"] = [fv](core::DispArgs& a, VARIANT*) {
        gdi::DeviceContext* dc = gdi::LookupDC(static_cast<HDC>(a.ULong(0)));
        const vlnmap::PixelRect* r = vlnmap::LookupRect(a.ULong(1));
        if (!dc || !r) return E_INVALIDARG;
        // Filled before the event fires, so what the sink paints in OnPainting stays on top.
        dc->FillRect(gdi::Rect{r->left, r->top, r->right, r->bottom}, kViewFill);
        if (fv->sink) {
            com::Variant hdc(a.ULong(0)), zero(int32_t{0});
            std::vector<com::Variant> args{zero, zero, zero, zero, zero, hdc};  // last argument first
            fv->sink.InvokeN(u"OnPainting", args.data(), static_cast<int>(args.size()));
        }
        return S_OK;
    };
    v->methods[u"GetImage"] = [](core::DispArgs&, VARIANT* r) { return core::SetResult(r, com::Variant(true)); };
}

// fv may be null, and CreateView then fails. Otherwise its view is read when CreateView is called,
// so InstallView must have run by then.
void InstallFrame(FakeFrame* ff, FakeView* fv) {
    ff->frame = MakeFake();
    ff->map = MakeFake();
    ff->global = MakeFake();
    ff->home = MakeFake();
    ff->net = MakeFake();
    ff->profile = com::Make<core::CProfile>();
    CFake* f = ff->frame.Get();
    f->props[u"Map"] = com::Variant(static_cast<IDispatch*>(ff->map.Get()));
    f->props[u"Global"] = com::Variant(static_cast<IDispatch*>(ff->global.Get()));
    f->props[u"Home"] = com::Variant(static_cast<IDispatch*>(ff->home.Get()));
    f->props[u"NetConnect"] = com::Variant(static_cast<IDispatch*>(ff->net.Get()));
    f->props[u"Profile"] = com::Variant(ff->profile->Dispatch());
    ff->net->props[u"bOnLine"] = com::Variant(false);
    ff->global->props[u"PrevLongitude"] = com::Variant(int32_t{0});
    ff->global->props[u"PrevLatitude"] = com::Variant(int32_t{0});
    ff->map->methods[u"CreateView"] = [fv](core::DispArgs& a, VARIANT*) {
        const VARIANT* out = a.Raw(0);
        if (!fv || !out || out->vt != (VT_BYREF | VT_DISPATCH) || !out->ppdispVal) return E_FAIL;
        // The caller gets a reference of its own to release; fv keeps the one it holds.
        fv->view->AddRef();
        *out->ppdispVal = fv->view.Get();
        return S_OK;
    };
    f->methods[u"CreateItem"] = [](core::DispArgs&, VARIANT* r) {
        com::DispPtr item = core::NewItem();
        return core::SetResultDispatch(r, item.Get());
    };
    // The first argument is skipped: SetPosition(,900,2000) passes 900 and 2000 on.
    f->methods[u"SetPosition"] = [ff](core::DispArgs& a, VARIANT*) {
        if (ff->onPosition) ff->onPosition(a.Long(1), a.Long(2));
        return S_OK;
    };
    f->methods[u"SetRealScale"] = [ff](core::DispArgs& a, VARIANT*) {
        if (ff->onScale) ff->onScale(a.Str(0), a.Long(1));
        return S_OK;
    };
    f->methods[u"ExistLogo"] = [ff](core::DispArgs&, VARIANT* r) {
        return core::SetResult(r, com::Variant(int16_t(ff->existLogo ? 1 : 0)));
    };
    CFake* g = ff->global.Get();
    // Built anew from spots on each call, so a test can change spots in between. The entries carry
    // no latitude, so each item gets 1000.
    g->methods[u"ActiveSpotList"] = [ff](core::DispArgs&, VARIANT* r) {
        com::Ptr<core::CContainer> list = core::NewContainer();
        for (const auto& [lon, name] : ff->spots) {
            com::DispPtr item = core::NewItem();
            com::Variant l(lon), t(int32_t{1000}), s{std::u16string_view(name)};
            core::PutItemProperty(item, u"Lon", &l);
            core::PutItemProperty(item, u"Lat", &t);
            core::PutItemProperty(item, u"Spot", &s);
            list->Add(item);
        }
        return core::SetResultDispatch(r, list->Dispatch());
    };
    g->methods[u"ActiveSpotAt"] = [ff](core::DispArgs& a, VARIANT* r) {
        const int32_t i = a.Long(0);
        if (i < 0 || static_cast<size_t>(i) >= ff->spots.size()) return DISP_E_BADINDEX;
        com::DispPtr item = core::NewItem();
        com::Variant l(ff->spots[static_cast<size_t>(i)].first), t(int32_t{1000}),
            s{std::u16string_view(ff->spots[static_cast<size_t>(i)].second)};
        core::PutItemProperty(item, u"Lon", &l);
        core::PutItemProperty(item, u"Lat", &t);
        core::PutItemProperty(item, u"Spot", &s);
        return core::SetResultDispatch(r, item.Get());
    };
}

void InstallWindowObject(FakeWindowObject* fw) {
    fw->object = MakeFake();
    CFake* o = fw->object.Get();
    o->props[u"SubMapVisible"] = com::Variant(false);
    o->methods[u"GetSpotPluginName"] = [fw](core::DispArgs&, VARIANT* r) {
        return core::SetResult(r, com::Variant(std::u16string_view(fw->spotPlugin)));
    };
    o->methods[u"GetMapRange"] = [fw](core::DispArgs& a, VARIANT*) {
        // Argument 0 names the window asked about, so range[0] goes to argument 1 and range[3] to
        // argument 4.
        for (UINT i = 0; i < 4; ++i) a.WriteLong(i + 1, fw->range[i]);
        return S_OK;
    };
}

}  // namespace mapwnd_test

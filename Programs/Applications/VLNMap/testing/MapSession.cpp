/*
 * Brings up what a map test runs against and takes it down again. ServeSampleMap writes the data,
 * launches the service on it and stores its port in the registry. StartMapSession then builds the
 * map and its frame and drives the map through CallByName, as a script host would. Each step
 * depends on the one before, so the first failure ends the sequence, and EndMapSession undoes
 * whatever was reached.
 */
#include "Programs/Applications/VLNMap/testing/MapSession.h"

#include "Programs/Applications/VLNMap/reqthread/MapLoader.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "tools/mapgen/SampleData.h"

namespace vlnmap::testing {

HRESULT CallByName(IDispatch* d, const char16_t* name, WORD flags, std::vector<com::Variant> args,
                   VARIANT* result) {
    DISPID id = 0;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // Invoke takes its arguments last first: {frame, cookie} is sent as {cookie, frame}.
    std::vector<com::Variant> rev(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS dp{rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
    // After the reversal the put value, last in args, sits at index 0, where the single named
    // argument must be.
    if (flags == DISPATCH_PROPERTYPUT) {
        dp.rgdispidNamedArgs = &put;
        dp.cNamedArgs = 1;
    }
    com::Variant dummy;
    return d->Invoke(id, IID_NULL, 0, flags, &dp, result ? result : &dummy, nullptr, nullptr);
}

bool ServeSampleMap(const vln::testing::ScratchUserEnv& env,
                    std::optional<standin::testing::StandinProcess>* standin, std::string* error) {
    const std::string data = env.Path("sample-map");
    std::string why;
    if (!vln::mapgen::WriteSampleData(vln::mapgen::GenerateSampleData(), data, &why)) {
        *error = "sample data: " + why;
        return false;
    }
    standin->emplace(std::vector<std::string>{}, std::vector<std::string>{"map.data=" + data});
    if (!(*standin)->ok()) {
        *error = "stand-in: " + (*standin)->error();
        return false;
    }
    reg::Key key;
    if (reg::CreateKey(reg::Hive::kCurrentUser, kMapSettingsKey, &key) != reg::Status::kOk ||
        key.SetString(u"Host", u"127.0.0.1:" +
                                   text::Utf8ToUtf16(std::to_string((*standin)->port()))) !=
            reg::Status::kOk) {
        *error = "the map host could not be set";
        return false;
    }
    return true;
}

MapSession StartMapSession(core::CProfile* profile, bool online) {
    MapSession s;
    com::Ptr<CMapObject> map = com::Make<CMapObject>();
    s.failed = map->FinalConstruct();
    if (FAILED(s.failed)) return s;
    // Kept before the frame is connected, so that after a later failure EndMapSession still has a
    // map to quit and disconnect.
    s.map = map;
    s.frame = MakeFrame();
    // Set before ConnectFrame, so that a look-up of Profile during the connection already finds
    // it.
    s.frame->shared->frame->SetProperty(u"Profile", com::Variant(profile->Dispatch()));
    IDispatch* const frame = s.frame.Get();
    s.failed = CallByName(map->Dispatch(), u"ConnectFrame", DISPATCH_METHOD, {com::Variant(frame)});
    if (FAILED(s.failed)) return s;
    uint32_t cookie = 0;
    s.failed = CallByName(map->Dispatch(), u"Advise", DISPATCH_METHOD,
                          {com::Variant(frame), com::Variant::ByRef(VT_UI4, &cookie)});
    if (FAILED(s.failed)) return s;
    CallByName(map->Dispatch(), online ? u"OnChangedOnLine" : u"OnChangedOffLine",
               DISPATCH_METHOD, {});
    s.failed = CallByName(map->Dispatch(), u"Start", DISPATCH_METHOD, {});
    return s;
}

void EndMapSession(MapSession& s) {
    // Both pointers are null when FinalConstruct failed or the session has already ended, so each
    // is tested first.
    if (s.map) {
        CallByName(s.map->Dispatch(), u"OnQuitApplication", DISPATCH_METHOD, {});
        CallByName(s.map->Dispatch(), u"DisconnectFrame", DISPATCH_METHOD, {});
    }
    // The recorder keeps the arguments it was called with (the map itself among them).
    if (s.frame) s.frame->calls.clear();
    s.map = nullptr;
    s.frame = nullptr;
}

}  // namespace vlnmap::testing

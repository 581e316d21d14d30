/*
 * Answers by name the calls that windows and their pages make on the frame, and keeps a text log
 * of some of them for the tests to check. A call comes in through the table of GetDispatchEntries;
 * its handler returns something the frame holds, changes the sinks or the lock count, or goes
 * through Log, whose entries Called searches. AddRecord fills both the record list and the plug-in
 * map, so that GetPluginList and GetPlugin know the same id. It has to run before Shutdown, which
 * lets these objects go.
 */
#include "Programs/Applications/VLNWindow/shell/tests/shell_frame.h"

#include <algorithm>
#include <fstream>

#include "platform/text/codepage.h"

namespace shell_test {

namespace {

// A plug-in object: GetURL answers its page.
class CShellPlugin : public core::IDispatchNoTIImpl<CShellPlugin> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CShellPlugin>* GetDispatchEntries() {
        // Static because only a pointer to the rows is returned; with no length beside it, the
        // kDispatchEnd row marks where they stop.
        static const core::DispatchEntry<CShellPlugin> rows[] = {
            {&CShellPlugin::GetURL, nullptr, core::kDispatchMethod, u"GetURL"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return rows;
    }
    HRESULT GetURL(DISPPARAMS*, VARIANT* r) { return core::SetResultStr(r, url); }
    std::u16string url;

protected:
    // Construction and destruction are left to com::Object, so that an instance lives by its
    // reference count.
    CShellPlugin() = default;
    virtual ~CShellPlugin() = default;
    template <class, class>
    friend class com::Object;
};

// A 16 x 16 icon file with one opaque 24-bit image.
std::string IconFile() {
    std::string f;
    // Both helpers write the low byte first, as the icon format wants: 872, which is 0x0368,
    // leaves u32 as 68 03 00 00.
    auto u16 = [&f](uint16_t v) {
        f.push_back(char(v & 0xFF));
        f.push_back(char(v >> 8));
    };
    auto u32 = [&f](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // Header, colour rows and mask: 40 + 768 + 64 = 872 bytes. A row of 16 pixels takes 48 colour
    // bytes and needs no padding; its 16 mask bits are 2 bytes, padded to 4.
    const uint32_t imageSize = 40 + 16 * 16 * 3 + 16 * 4;
    u16(0);
    u16(1);
    u16(1);
    f.push_back(16);
    f.push_back(16);
    f.push_back(0);
    f.push_back(0);
    u16(1);
    u16(24);
    u32(imageSize);
    // The image starts after the 6-byte directory and its single 16-byte entry.
    u32(22);
    u32(40);
    u32(16);
    // The height in the bitmap header counts colour and mask rows together: 16 + 16.
    u32(32);
    u16(1);
    u16(24);
    for (int i = 0; i < 6; ++i) u32(0);
    for (int i = 0; i < 16 * 16; ++i) {
        f.push_back(char(0x20));
        f.push_back(char(0x80));
        f.push_back(char(0xC0));
    }
    // Zero mask bits leave the pixels opaque.
    f.append(16 * 4, '\0');
    return f;
}

// Takes the value by copy so that a temporary made in the call has an address to pass on.
void Put(IDispatch* item, const char16_t* name, com::Variant value) { core::PutItemProperty(item, name, &value); }

}  // namespace

const core::DispatchEntry<CShellFrame>* CShellFrame::GetDispatchEntries() {
    using F = CShellFrame;
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    static const core::DispatchEntry<F> rows[] = {
        {&F::Advise, nullptr, M, u"Advise"},
        {&F::UnAdvise, nullptr, M, u"UnAdvise"},
        {&F::LockExecPlugin, nullptr, M, u"LockExecPlugin"},
        {&F::UnlockExecPlugin, nullptr, M, u"UnlockExecPlugin"},
        {&F::GetSelf, nullptr, P, u"Map"},
        {&F::GetSelf, nullptr, P, u"PluginManager"},
        {&F::GetGlobal, nullptr, P, u"Global"},
        {&F::GetProfile, nullptr, P, u"Profile"},
        {&F::GetHome, nullptr, P, u"Home"},
        {&F::GetHelpURL, nullptr, P, u"HelpURL"},
        {&F::GetMagnify, nullptr, P, u"Magnify"},
        {&F::CreateItem, nullptr, M, u"CreateItem"},
        {&F::Refresh, nullptr, M, u"Refresh"},
        {&F::GetPluginList, nullptr, M, u"GetPluginList"},
        {&F::GetPlugin, nullptr, M, u"GetPlugin"},
        {&F::StartPlugin, nullptr, M, u"StartPlugin"},
        {&F::StopPlugin, nullptr, M, u"StopPlugin"},
        {&F::SetPosition, nullptr, M, u"SetPosition"},
        {&F::SetRealScale, nullptr, M, u"SetRealScale"},
        {&F::SetActiveSpot, nullptr, M, u"SetActiveSpot"},
        {&F::QuitApplication, nullptr, M, u"QuitApplication"},
        {&F::ChangeMenuSize, nullptr, M, u"ChangeMenuSize"},
        {&F::CheckAddSpot, nullptr, M, u"CheckAddSpot"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

CShellFrame::CShellFrame()
    : profile(com::Make<core::CProfile>()), global(core::NewItem()), home(core::NewItem()),
      records(core::NewContainer()) {}

// Writes the arguments in index order, unquoted and without spaces: StopPlugin called with Search
// is kept as "StopPlugin(Search)".
HRESULT CShellFrame::Log(const char* name, DISPPARAMS* p) {
    core::DispArgs args(p);
    std::string entry = std::string(name) + "(";
    for (UINT i = 0; i < args.Count(); ++i) {
        if (i) entry += ",";
        entry += text::Utf16ToUtf8(args.Str(i));
    }
    log.push_back(entry + ")");
    return S_OK;
}

// Compares whole entries, arguments included, so "StopPlugin" alone does not find
// "StopPlugin(Search)".
bool CShellFrame::Called(const std::string& call) const {
    return std::find(log.begin(), log.end(), call) != log.end();
}

// Expects the sink at index 0 and a by-reference unsigned long for the cookie at index 1. Both are
// checked before the counter moves, so a refused call leaves sinks and nextCookie as they were.
HRESULT CShellFrame::Advise(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    if (!a.Has(2)) return DISP_E_BADPARAMCOUNT;
    const VARIANT* ref = a.Raw(1);
    if (ref->vt != (VT_BYREF | VT_UI4) || !ref->pulVal) return E_INVALIDARG;
    com::DispPtr sink = a.Obj(0);
    if (!sink) return E_INVALIDARG;
    // Raised before use, so the first sink gets cookie 1.
    const uint32_t cookie = ++nextCookie;
    sinks.emplace(cookie, std::move(sink));
    *ref->pulVal = cookie;
    return S_OK;
}

HRESULT CShellFrame::UnAdvise(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    if (!a.Has(1)) return DISP_E_BADPARAMCOUNT;
    auto it = sinks.find(a.ULong(0));
    if (it == sinks.end()) return E_FAIL;
    com::DispPtr sink = std::move(it->second);  // released after the entry is gone
    sinks.erase(it);
    return S_OK;
}

// Answers the count after the change, 1 for the first lock; a null r just skips the answer.
HRESULT CShellFrame::LockExecPlugin(DISPPARAMS*, VARIANT* r) {
    ++execLock;
    return r ? core::SetResultI4(r, execLock) : S_OK;
}

HRESULT CShellFrame::UnlockExecPlugin(DISPPARAMS*, VARIANT* r) {
    --execLock;
    return r ? core::SetResultI4(r, execLock) : S_OK;
}

HRESULT CShellFrame::GetSelf(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, Dispatch()); }
HRESULT CShellFrame::GetGlobal(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, global.Get()); }
HRESULT CShellFrame::GetProfile(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, profile->Dispatch());
}
HRESULT CShellFrame::GetHome(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, home.Get()); }
HRESULT CShellFrame::GetHelpURL(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, u"https://help.invalid/veloranet/");
}
HRESULT CShellFrame::GetMagnify(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, 1); }

HRESULT CShellFrame::CreateItem(DISPPARAMS*, VARIANT* r) {
    com::DispPtr item = core::NewItem();
    return core::SetResultDispatch(r, item.Get());
}

HRESULT CShellFrame::Refresh(DISPPARAMS*, VARIANT*) {
    log.push_back("Refresh()");
    return S_OK;
}

HRESULT CShellFrame::GetPluginList(DISPPARAMS*, VARIANT* r) {
    // Null once Shutdown has run.
    if (!records) return E_FAIL;
    return core::SetResultDispatch(r, records->Dispatch());
}

HRESULT CShellFrame::GetPlugin(DISPPARAMS* p, VARIANT* r) {
    auto it = plugins.find(core::DispArgs(p).Str(0));
    // An unknown id is a failed call, not a success with an empty result.
    if (it == plugins.end()) return E_FAIL;
    return core::SetResultDispatch(r, it->second.Get());
}

void CShellFrame::AddRecord(const std::u16string& id, int32_t funcType, const std::u16string& url,
                            const std::string& iconFile) {
    // The temporary stream is closed at the end of this statement, so the icon is complete on disk
    // before a record names its path.
    std::ofstream(iconFile, std::ios::binary) << IconFile();
    com::DispPtr record = core::NewItem();
    Put(record.Get(), u"ID", com::Variant(std::u16string_view(id)));
    Put(record.Get(), u"Name", com::Variant(std::u16string_view(id)));
    Put(record.Get(), u"FuncType", com::Variant(funcType));
    const std::u16string icon = text::Utf8ToUtf16(iconFile);
    Put(record.Get(), u"LargeIconPath", com::Variant(std::u16string_view(icon)));
    Put(record.Get(), u"DispName", com::Variant(std::u16string_view(id)));
    Put(record.Get(), u"Important", com::Variant(int16_t{0}));
    records->Add(record.Get());
    com::Ptr<CShellPlugin> plugin = com::Make<CShellPlugin>();
    plugin->url = url;
    // A second call with the same id replaces the plug-in object that GetPlugin answers.
    plugins[id] = com::DispPtr(plugin->Dispatch());
}

// A sink that itself holds the frame would keep both alive; clearing the map breaks that cycle.
// The log and the profile stay, so Called still works afterwards.
void CShellFrame::Shutdown() {
    sinks.clear();
    plugins.clear();
    records.Reset();
    global.Reset();
    home.Reset();
}

}  // namespace shell_test

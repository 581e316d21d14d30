/*
 * Sets up a scripted frame whose properties and methods answer from plain fields that a test can
 * change at any time. The constructor hangs the map and the plug-in manager on the frame; their
 * handlers capture this and look at the fields on each call. AddRecord feeds both lookups, the
 * record list behind GetPluginList and the id map behind GetPlugin. Shutdown empties them and lets
 * go of the objects stored on the frame.
 */
#include "Programs/Applications/VLNWindow/tests/support/WindowFrame.h"

#include <fstream>

#include "Programs/Applications/VLNWindow/tools/iconfile/IconFileWriter.h"
#include "core/Dispatch.h"
#include "platform/text/codepage.h"

namespace vlnwindow_test {

using Args = std::vector<com::Variant>;

std::string IconFileBytes() {
    std::string image;
    vlnwindow::iconfile::PutImageHeader(image, 16, 24);
    // A row takes 16 * 3 = 48 bytes, already a multiple of four, so no padding is needed.
    for (int i = 0; i < 16 * 16; ++i) image += "\x20\x80\xC0";
    // A mask row of 16 bits is 2 bytes padded to 4, which makes 64 bytes for 16 rows.
    image.append(16 * 4, '\0');  // the mask: every pixel opaque
    return vlnwindow::iconfile::IconFile({16}, {image}, 24);
}

WindowFrame::WindowFrame(vln::testing::CallLog mapLog)
    : map(vln::testing::MakeObject("Map", mapLog ? mapLog : log)),
      pluginManager(vln::testing::MakeObject("PluginManager", log)),
      records(core::NewContainer()) {
    AcceptSinks();
    frame->SetProperty(u"Map", com::Variant(map->Dispatch()));
    frame->SetProperty(u"PluginManager", com::Variant(pluginManager->Dispatch()));
    frame->SetProperty(u"HelpURL", com::Variant(std::u16string_view(u"https://help.invalid/veloranet/")));
    frame->SetProperty(u"Magnify", com::Variant(int32_t{1}));
    // Builds both lock methods over the one counter; each answers the count after its own step,
    // and a caller may pass no result.
    auto lock = [this](int32_t step) {
        return [this, step](const Args&, VARIANT* r) {
            execLock += step;
            return r ? core::SetResultI4(r, execLock) : S_OK;
        };
    };
    frame->SetMethod(u"LockExecPlugin", lock(1));
    frame->SetMethod(u"UnlockExecPlugin", lock(-1));
    frame->SetMethod(u"CheckAddSpot", [this](const Args&, VARIANT* r) {
        return core::SetResultI2(r, checkAddSpot ? VARIANT_TRUE : VARIANT_FALSE);
    });
    for (const char16_t* name : {u"QuitApplication", u"ChangeMenuSize"}) frame->SetMethod(name);
    map->SetMethod(u"Refresh");
    pluginManager->SetMethod(u"GetPluginList", [this](const Args&, VARIANT* r) {
        // After Shutdown there are no records, so the call fails just as it does with noPluginList
        // set.
        if (noPluginList || !records) return E_FAIL;
        return core::SetResultDispatch(r, records->Dispatch());
    });
    pluginManager->SetMethod(u"GetPlugin", [this](const Args& args, VARIANT* r) {
        // A call without arguments looks up the empty id.
        auto it = plugins.find(args.empty() ? std::u16string() : com::ToStr(args[0]));
        if (it == plugins.end()) return E_FAIL;
        return core::SetResultDispatch(r, it->second->Dispatch());
    });
}

void WindowFrame::AddRecord(const std::u16string& id, int32_t funcType, const std::u16string& url,
                            const std::string& iconFile, const std::u16string& dispName) {
    // The temporary stream closes at the end of this statement, so the icon is written out before
    // any record names it.
    if (!iconFile.empty()) std::ofstream(iconFile, std::ios::binary) << IconFileBytes();
    const std::u16string icon = text::Utf8ToUtf16(iconFile);
    const std::pair<const char16_t*, com::Variant> values[] = {
        {u"ID", com::Variant(std::u16string_view(id))},
        {u"Name", com::Variant(std::u16string_view(id))},
        {u"FuncType", com::Variant(funcType)},
        {u"LargeIconPath", com::Variant(std::u16string_view(icon))},
        {u"DispName", com::Variant(std::u16string_view(dispName.empty() ? id : dispName))},
        {u"Important", com::Variant(int16_t{0})},
    };
    com::DispPtr record = core::NewItem();
    for (const auto& [name, value] : values) core::PutItemProperty(record.Get(), name, &value);
    records->Add(record.Get());
    com::Ptr<vln::testing::CScriptObject> plugin = vln::testing::MakeObject(text::Utf16ToUtf8(id), nullptr);
    plugin->SetMethod(u"GetURL", [url](const Args&, VARIANT* r) { return core::SetResultStr(r, url); });
    // A repeated id replaces the plug-in here, while the list keeps both records.
    plugins[id] = plugin;
}

void WindowFrame::Shutdown() {
    sinks.clear();
    plugins.clear();
    // AddRecord uses this container, so add no records after Shutdown.
    records.Reset();
    frame->SetProperty(u"MainWindow", com::Variant());
    frame->SetProperty(u"Global", com::Variant());
    frame->SetProperty(u"Home", com::Variant());
    global.Reset();
    home.Reset();
}

}  // namespace vlnwindow_test

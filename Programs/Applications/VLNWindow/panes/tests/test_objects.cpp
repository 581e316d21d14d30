/*
 * Builds the scripted surroundings the panes are tested in and turns call arguments into
 * comparable text. The frame gets its items and logged methods once, in its constructor. The
 * window object's methods instead look at the panes map and the callbacks at each call, so a test
 * may fill those in after construction.
 */
#include "Programs/Applications/VLNWindow/panes/tests/test_objects.h"

#include "platform/text/codepage.h"

namespace panes_test {

using Args = std::vector<com::Variant>;

std::string Text(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_DISPATCH: {
            if (!v.pdispVal) return "null";
            com::DispPtr obj(v.pdispVal);
            com::Variant type;
            // Only a string Type names the item; a missing or numeric one falls through to
            // "[object]".
            if (SUCCEEDED(obj.GetPropertyByName(u"Type", &type)) && type.vt == VT_BSTR)
                return "{Type:" + text::Utf16ToUtf8(com::ToStr(type)) + "}";
            return "[object]";
        }
        case VT_BOOL:
            return v.boolVal ? "true" : "false";
        default:
            return text::Utf16ToUtf8(com::ToStr(v));
    }
}

PaneFrame::PaneFrame()
    : map(core::NewItem()), news(core::NewItem()), productInfo(core::NewItem()), netConnect(core::NewItem()) {
    frame->SetProperty(u"Map", com::Variant(map.Get()));
    frame->SetProperty(u"News", com::Variant(news.Get()));
    frame->SetProperty(u"ProductInfo", com::Variant(productInfo.Get()));
    frame->SetProperty(u"NetConnect", com::Variant(netConnect.Get()));
    frame->SetProperty(u"ProductURL", com::Variant(std::u16string_view(u"http://product.invalid/")));
    for (const char16_t* name : {u"DispNews", u"ExecPlugin", u"MoveMap"}) frame->SetMethod(name);
}

// MakeObject takes the log, so log must stay declared before object in the struct. The handlers
// capture this, which ties them to this one instance.
PaneWindow::PaneWindow() : object(vln::testing::MakeObject("Window", log)) {
    auto route = [this](void (vlnwindow::IShellPane::*step)()) {
        return [this, step](const Args& args, VARIANT*) {
            // The first argument is the pane name. An unknown or missing name reaches no pane and
            // still answers S_OK.
            auto it = panes.find(args.empty() ? std::u16string() : com::ToStr(args[0]));
            if (it != panes.end()) (it->second->*step)();
            return S_OK;
        };
    };
    object->SetMethod(u"CompleteOnLoad", route(&vlnwindow::IShellPane::PageLoaded));
    object->SetMethod(u"CompleteOnUnload", route(&vlnwindow::IShellPane::PageUnloading));
    object->SetMethod(u"CloseNews", [this](const Args&, VARIANT*) {
        if (onCloseNews) onCloseNews();
        return S_OK;
    });
    object->SetMethod(u"DispVersionInfo");
    object->SetMethod(u"ShowContextMenu", [this](const Args& args, VARIANT* r) {
        if (!contextMenu) return E_FAIL;
        // Arguments the script left out are passed on as empty variants instead of reading past
        // the end.
        auto arg = [&](size_t i) { return i < args.size() ? args[i] : com::Variant(); };
        return contextMenu(com::ToI4(arg(0)), com::ToI4(arg(1)), com::ToDispatch(arg(2)), r);
    });
}

void Put(IDispatch* item, const char16_t* name, const com::Variant& value) {
    core::PutItemProperty(item, name, &value);
}

}  // namespace panes_test

// The headless backend: answers from its script and records every call.
#include <cstdio>
#include <utility>

#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace ui {

int HeadlessBackend::MessageBox(WindowRef owner, std::u16string_view text,
                                std::u16string_view caption, uint32_t style) {
    int result = DefaultResult(style);
    if (!results_.empty()) {
        result = results_.front();
        results_.pop_front();
    }
    Call call;
    call.kind = Call::Kind::kMessageBox;
    call.owner = owner;
    call.text = std::u16string(text);
    call.caption = std::u16string(caption);
    call.style = style;
    call.result = result;
    calls_.push_back(std::move(call));
    if (echo_) {
        std::fprintf(stderr, "message box [%s] (style 0x%x, answered %d): %s\n",
                     text::Utf16ToUtf8(caption).c_str(), static_cast<unsigned>(style), result,
                     text::Utf16ToUtf8(text).c_str());
    }
    return result;
}

int HeadlessBackend::RunModalDialog(const ModalDialog& dialog) {
    int result = IDCANCEL;
    if (auto it = dialog_results_.find(dialog.id); it != dialog_results_.end()) {
        if (!it->second.empty()) {
            result = it->second.front();
            it->second.pop_front();
        }
    }
    Call call;
    call.kind = Call::Kind::kDialog;
    call.owner = dialog.owner;
    call.dialog = dialog.id;
    call.result = result;
    calls_.push_back(std::move(call));
    if (echo_) std::fprintf(stderr, "dialog [%s] (answered %d)\n", dialog.id.c_str(), result);
    return result;
}

}  // namespace ui

// The headless backend: answers from its script and records every call.
#include <cstdio>
#include <utility>

#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace ui {

// Scripted results form one queue for all message boxes, used up from the front whatever the
// caption or style. With the queue empty, the default button answers: style 0x104 (MB_YESNO with
// MB_DEFBUTTON2) gives IDNO (7).
int HeadlessBackend::MessageBox(WindowRef owner, std::u16string_view text,
                                std::u16string_view caption, uint32_t style) {
    int result = DefaultResult(style);
    if (!results_.empty()) {
        result = results_.front();
        results_.pop_front();
    }
    // The record takes its own copies of the text and caption, since the views are only good while
    // the caller's strings live.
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

// Unlike message boxes, dialogs have a queue per id. An unknown id or a used-up queue answers
// IDCANCEL, so an unscripted dialog counts as closed.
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

bool HeadlessBackend::RunFileChooser(const FileChooser& chooser,
                                     std::vector<std::string>* paths) {
    // Stays empty, which means cancelled, when nothing is queued for the id; a queued empty list
    // has the same effect.
    std::vector<std::string> answer;
    if (auto it = chooser_results_.find(chooser.id); it != chooser_results_.end()) {
        if (!it->second.empty()) {
            answer = std::move(it->second.front());
            it->second.pop_front();
        }
    }
    // Keeps the promise of one path for the single modes: three paths queued for a kOpenFile
    // chooser are cut to the first, and the record shows just that one.
    if (chooser.mode != FileChooser::Mode::kOpenFiles && answer.size() > 1) answer.resize(1);
    Call call;
    call.kind = Call::Kind::kChooser;
    call.owner = chooser.owner;
    call.caption = chooser.title;
    call.dialog = chooser.id;
    // Copied, not moved, because the result, the echo and the caller's list below still need the
    // answer.
    call.paths = answer;
    call.result = answer.empty() ? IDCANCEL : IDOK;
    calls_.push_back(std::move(call));
    if (echo_) {
        std::fprintf(stderr, "chooser [%s] (answered %zu paths)\n", chooser.id.c_str(),
                     answer.size());
    }
    *paths = std::move(answer);
    return !paths->empty();
}

}  // namespace ui

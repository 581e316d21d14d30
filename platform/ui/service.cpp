// The UI service: the process-wide backend and modal hooks, the GUI-thread check and the rules
// every backend shares (buttons, default button, close result, icon, text).
//
// The state lives once per process, attached to GLib's default main context, so every copy of
// this library (the program and each module link their own) finds the same one. It is only
// touched while the default main context is held by the calling thread; that is the GUI-thread
// check, and it also keeps two threads from touching the state at once.
#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/chooser.h"
#include "platform/ui/dialog.h"
#include "platform/ui/internal.h"
#include "platform/ui/msgbox.h"

namespace ui {
namespace internal {

namespace {

constexpr Button kOk[] = {{IDOK, "OK"}};
constexpr Button kOkCancel[] = {{IDOK, "OK"}, {IDCANCEL, "キャンセル"}};
constexpr Button kAbortRetryIgnore[] = {{IDABORT, "中止"}, {IDRETRY, "再試行"}, {IDIGNORE, "無視"}};
constexpr Button kYesNoCancel[] = {{IDYES, "はい"}, {IDNO, "いいえ"}, {IDCANCEL, "キャンセル"}};
constexpr Button kYesNo[] = {{IDYES, "はい"}, {IDNO, "いいえ"}};
constexpr Button kRetryCancel[] = {{IDRETRY, "再試行"}, {IDCANCEL, "キャンセル"}};

// Indexed by the button-set bits.
constexpr Layout kLayouts[] = {
    {kOk, 1, IDOK},
    {kOkCancel, 2, IDCANCEL},
    {kAbortRetryIgnore, 3, 0},
    {kYesNoCancel, 3, IDCANCEL},
    {kYesNo, 2, 0},
    {kRetryCancel, 2, IDCANCEL},
};

}  // namespace

const Layout& LayoutOf(uint32_t style) {
    const uint32_t type = style & MB_TYPEMASK;
    return type < std::size(kLayouts) ? kLayouts[type] : kLayouts[0];
}

int DefaultIndex(uint32_t style) {
    const int index = static_cast<int>((style & MB_DEFMASK) >> 8);
    return index < LayoutOf(style).count ? index : 0;
}

const char* IconName(uint32_t style) {
    switch (style & MB_ICONMASK) {
        case MB_ICONERROR:
            return "dialog-error";
        case MB_ICONQUESTION:
            return "dialog-question";
        case MB_ICONWARNING:
            return "dialog-warning";
        case MB_ICONINFORMATION:
            return "dialog-information";
        default:
            return nullptr;
    }
}

std::string DisplayText(std::u16string_view text) {
    std::u16string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            lines.push_back(u'\n');
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            lines.push_back(text[i]);
        }
    }
    return text::Utf16ToUtf8(lines);
}

}  // namespace internal

int DefaultResult(uint32_t style) {
    return internal::LayoutOf(style).buttons[internal::DefaultIndex(style)].result;
}

int CloseResult(uint32_t style) { return internal::LayoutOf(style).close_result; }

namespace {

constexpr uint32_t kStateMagic = 0x56554931;  // "VUI1"

struct Hooks {
    ModalHook on_enter;
    ModalHook on_leave;
};

struct State {
    uint32_t magic = kStateMagic;
    size_t size = sizeof(State);
    // The active backend; nullptr until one is set or chosen. A running box holds its own
    // reference, so replacing the backend from inside a box is safe.
    std::shared_ptr<Backend> backend;
    // The copy of this library that installed the backend and the hooks (see CopyTag).
    const void* backend_owner = nullptr;
    std::shared_ptr<const Hooks> hooks;
    const void* hooks_owner = nullptr;
};

// Tells this copy of the library from the others: its address is different in every copy.
const char g_copy_tag = 0;

GQuark StateKey() {
    static const GQuark key = g_quark_from_string("veloranet-ui-state");
    return key;
}

State* FindState() {
    auto* s = static_cast<State*>(g_dataset_id_get_data(g_main_context_default(), StateKey()));
    if (s && (s->magic != kStateMagic || s->size != sizeof(State))) {
        g_error("ui: the process holds a UI state of another build of this library");
    }
    return s;
}

// Only while the default main context is held. The state is never freed.
State& GetState() {
    if (State* s = FindState()) return *s;
    auto* s = new State;
    g_dataset_id_set_data(g_main_context_default(), StateKey(), s);
    return *s;
}

// Holds GLib's default main context for the scope: succeeds on the thread that owns it, or
// on any thread while nobody owns it.
class GuiThreadScope {
public:
    GuiThreadScope() : held_(g_main_context_acquire(g_main_context_default())) {}
    ~GuiThreadScope() {
        if (held_) g_main_context_release(g_main_context_default());
    }
    GuiThreadScope(const GuiThreadScope&) = delete;
    GuiThreadScope& operator=(const GuiThreadScope&) = delete;

    bool held(const char* what) const {
        if (!held_) g_critical("ui: %s needs the GUI thread (the owner of the main context)", what);
        return held_;
    }

private:
    bool held_;
};

std::shared_ptr<Backend> ActiveBackend(State& s) {
    if (!s.backend) {
        const char* choice = g_getenv("VLN_UI");
        std::unique_ptr<Backend> chosen;
        if (!(choice && std::strcmp(choice, "headless") == 0)) chosen = CreateGtkBackend();
        if (!chosen) chosen = std::make_unique<HeadlessBackend>(/*echo=*/true);
        s.backend = std::move(chosen);
        s.backend_owner = &g_copy_tag;
    }
    return s.backend;
}

// Calls the enter hook on construction and the leave hook of the same pair on destruction.
class ModalScope {
public:
    ModalScope(const State& s, WindowRef owner) : hooks_(s.hooks), owner_(owner) {
        if (hooks_ && hooks_->on_enter) hooks_->on_enter(owner_);
    }
    ~ModalScope() {
        if (hooks_ && hooks_->on_leave) hooks_->on_leave(owner_);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    std::shared_ptr<const Hooks> hooks_;
    WindowRef owner_;
};

// When a copy of this library goes away (a module is unloaded, or the process ends), the
// backend and hooks it installed go with it: their code lives in that copy.
__attribute__((destructor)) void DropWhatThisCopyInstalled() {
    State* s = FindState();
    if (!s) return;
    if (s->backend_owner == &g_copy_tag) {
        s->backend_owner = nullptr;
        s->backend.reset();
    }
    if (s->hooks_owner == &g_copy_tag) {
        s->hooks_owner = nullptr;
        s->hooks.reset();
    }
}

}  // namespace

void SetBackend(std::unique_ptr<Backend> backend) {
    GuiThreadScope gui;
    if (!gui.held("SetBackend")) return;
    State& s = GetState();
    std::shared_ptr<Backend> old = std::move(s.backend);
    s.backend = std::move(backend);
    s.backend_owner = s.backend ? &g_copy_tag : nullptr;
    // old is released here, after the state no longer names it.
}

void SetModalHooks(ModalHook on_enter, ModalHook on_leave) {
    GuiThreadScope gui;
    if (!gui.held("SetModalHooks")) return;
    State& s = GetState();
    std::shared_ptr<const Hooks> old = std::move(s.hooks);
    if (on_enter || on_leave) {
        // Not make_shared: its type tag is a process-unique symbol, and a library holding one
        // can never be unloaded.
        s.hooks.reset(new Hooks{std::move(on_enter), std::move(on_leave)});
        s.hooks_owner = &g_copy_tag;
    } else {
        s.hooks_owner = nullptr;
    }
}

bool IsHeadless() {
    GuiThreadScope gui;
    if (!gui.held("IsHeadless")) return false;
    return ActiveBackend(GetState())->IsHeadless();
}

int MessageBox(WindowRef owner, std::u16string_view text, std::u16string_view caption,
               uint32_t style) {
    GuiThreadScope gui;
    if (!gui.held("MessageBox")) return 0;
    State& s = GetState();
    const std::shared_ptr<Backend> backend = ActiveBackend(s);
    ModalScope modal(s, owner);
    return backend->MessageBox(owner, text, caption, style);
}

int RunModalDialog(const ModalDialog& dialog) {
    GuiThreadScope gui;
    if (!gui.held("RunModalDialog")) return 0;
    if (!dialog.build) {
        g_critical("ui: modal dialog \"%s\" has no builder", dialog.id.c_str());
        return 0;
    }
    State& s = GetState();
    const std::shared_ptr<Backend> backend = ActiveBackend(s);
    ModalScope modal(s, dialog.owner);
    return backend->RunModalDialog(dialog);
}

bool RunFileChooser(const FileChooser& chooser, std::vector<std::string>* paths) {
    paths->clear();
    GuiThreadScope gui;
    if (!gui.held("RunFileChooser")) return false;
    State& s = GetState();
    const std::shared_ptr<Backend> backend = ActiveBackend(s);
    ModalScope modal(s, chooser.owner);
    const bool chosen = backend->RunFileChooser(chooser, paths);
    if (!chosen) paths->clear();
    return chosen && !paths->empty();
}

}  // namespace ui

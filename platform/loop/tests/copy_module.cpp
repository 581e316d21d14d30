// A loadable module with its own copy of the loop layer, as the program's modules have.
#include <memory>

#include "platform/loop/tests/copy_module.h"

namespace {

// Gives a loading program one message window and a few C-named calls that act through this
// module's copy of the loop layer. The window's handler passes what it gets to the caller's report
// function, or answers a send. Destroy the window before unloading the module, because the
// handler's code lives here.
std::unique_ptr<loop::MessageWindow> g_window;

}  // namespace

#define COPY_EXPORT extern "C" __attribute__((visibility("default")))

COPY_EXPORT uint64_t copy_create_window(loop_copy::Report report) {
    g_window = std::make_unique<loop::MessageWindow>(
        [report](uint32_t msg, uintptr_t wparam, intptr_t lparam) -> intptr_t {
            switch (msg) {
                case loop_copy::kRecord:
                    report(wparam);
                    return 0;
                case loop_copy::kText: {
                    auto* text = loop::PayloadCast<loop_copy::Text>(lparam);
                    report(text ? text->text.size() : 0);
                    return 0;
                }
                case loop_copy::kAddOne:
                    return static_cast<intptr_t>(wparam + 1);
                default:
                    return 0;
            }
        });
    return g_window->id().value();
}

COPY_EXPORT void copy_destroy_window() { g_window.reset(); }

COPY_EXPORT bool copy_post(uint64_t window, uint32_t msg, uintptr_t wparam) {
    return loop::Post(loop::WindowId::FromValue(window), msg, wparam, 0);
}

COPY_EXPORT bool copy_run_modal_forever() {
    // The predicate never holds, so only a quit can end this loop, with the answer false.
    return loop::RunModal([] { return false; });
}

COPY_EXPORT bool copy_is_gui_thread() { return loop::IsGuiThread(); }

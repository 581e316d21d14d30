// A loadable module with its own copy of the UI service, as the program's modules have.
#include "platform/ui/msgbox.h"
#include "platform/ui/tests/copy_module.h"

#define COPY_EXPORT extern "C" __attribute__((visibility("default")))

COPY_EXPORT int copy_message_box(const char16_t* text, const char16_t* caption, uint32_t style) {
    return ui::MessageBox(ui::WindowRef(), text, caption, style);
}

COPY_EXPORT void copy_set_hooks(ui_copy::Report report) {
    ui::SetModalHooks([report](ui::WindowRef) { report(+1); },
                      [report](ui::WindowRef) { report(-1); });
}

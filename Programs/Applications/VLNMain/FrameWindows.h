// The frame's own small GTK pieces: the closing notice shown while the program shuts down, the
// event handling of the message loop (key events through the pre-translation chain first, see
// PreTranslateKeyEvent in FrameStartup.h) and the clipboard.
//
// GUI thread only. Without a display (GTK not initialised) none of them shows or does anything.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace vlnmain {

// The modeless closing notice: a small undecorated window with one text, centred. Shown and
// taken away again within one call; without a display there is none.
class ClosingNotice {
public:
    ClosingNotice();
    ~ClosingNotice();
    ClosingNotice(const ClosingNotice&) = delete;
    ClosingNotice& operator=(const ClosingNotice&) = delete;

private:
    GtkWidget* window_ = nullptr;
};

// Makes key events go through the pre-translation chain before GTK's own handling; false (and
// nothing done) without a display. RestorePlainEventHandling puts GTK's own handling back.
bool RouteKeyEventsThroughChain();
void RestorePlainEventHandling();

// Puts UTF-8 text on the clipboard; false without a display or clipboard.
bool SetClipboardUtf8(const std::string& utf8);

}  // namespace vlnmain

/*
 * Runs the import tool's window as a small state machine driven by messages. Create makes the
 * message window first and hands its id to the top page, which posts its requests there; OnMessage
 * turns them into calls on the wizard and shows or hides the top page to match. Run loops until
 * End sets ended_, which happens here after the user confirms the exit question.
 */
#include "Programs/Components/VLNImport/MainDlg.h"

#include <gtk/gtk.h>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/TopPageDlg.h"
#include "platform/ui/msgbox.h"

namespace vlnimport {

namespace {

// The dialog's size: 425 x 231 dialog units of the window's font (a unit is a quarter of the
// average character width across and an eighth of the character height down).
void SizeByDialogUnits(GtkWidget* window) {
    PangoContext* context = gtk_widget_get_pango_context(window);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context, pango_context_get_font_description(context), nullptr);
    // Pango gives these metrics in its own units, 1024 to a pixel, so PANGO_PIXELS comes last and
    // little is lost in the divisions. With characters 8 pixels wide and 16 high, the width is 425
    // * 8192 / 4 = 870400 units or 850 pixels, and the height 231 * 16384 / 8 = 473088 units or
    // 462 pixels.
    const int charWidth = pango_font_metrics_get_approximate_char_width(metrics);
    const int charHeight =
        pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    const int width = PANGO_PIXELS(425 * charWidth / 4);
    const int height = PANGO_PIXELS(231 * charHeight / 8);
    gtk_widget_set_size_request(window, width > 0 ? width : 640, height > 0 ? height : 400);
}

}  // namespace

CMainDlg::CMainDlg() = default;

bool CMainDlg::InitToolkit() { return gtk_init_check(nullptr, nullptr) != FALSE; }

CMainDlg::~CMainDlg() {
    // The function and the top page go first, while the window that holds their widgets still
    // exists.
    wizard_.CloseFunction();
    top_.reset();
    messages_.reset();
    if (window_) {
        gtk_widget_destroy(window_);
        g_object_unref(window_);
        window_ = nullptr;
    }
}

void CMainDlg::Create() {
    messages_ = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
            return OnMessage(msg, wparam, lparam);
        });
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK drops its own reference when a toplevel is destroyed; this one keeps window_ a valid
    // pointer until the destructor releases it.
    g_object_ref_sink(window_);
    gtk_widget_set_name(window_, "106");
    gtk_window_set_title(GTK_WINDOW(window_), kMainDlgCaption);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "document-import");
    SizeByDialogUnits(window_);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<CMainDlg*>(self)->OnCancel();
                         // TRUE stops GTK from destroying the window, so closing it goes through
                         // the same question as the cancel button.
                         return TRUE;
                     }),
                     this);
    client_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), client_);
    top_ = std::make_unique<CTopPageDlg>();
    top_->Create(client_, id());
    top_->Show();
    gtk_widget_show_all(window_);
    top_->FocusTabs();
}

void CMainDlg::Run() {
    loop::RunModal([this] { return ended_; });
}

void CMainDlg::End() { ended_ = true; }

void CMainDlg::Present() {
    if (!window_) return;
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
}

void CMainDlg::ShowTopPage() {
    if (!top_) return;
    top_->Show();
    top_->FocusTabs();
}

intptr_t CMainDlg::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    switch (msg) {
        case kOpenFunctionMessage:
            // The top page is hidden after the function has opened; on failure it stays as it was.
            if (wizard_.OpenFunction(static_cast<int>(wparam), client_, id())) {
                wizard_.NextPage();
                if (top_) top_->Hide();
            }
            return 0;
        case kNextPageMessage:
            wizard_.NextPage();
            return 0;
        case kPreviousPageMessage:
            // A result of 0 means there is no function page to go back to, so the top page
            // returns.
            if (wizard_.PreviousPage() == 0) ShowTopPage();
            return 0;
        case kMenuMessage:
            wizard_.CloseFunction();
            ShowTopPage();
            return 0;
        case kCommandMessage:
            if (wparam == kIdCancel) OnCancel();
            return 0;
        default:
            return 0;
    }
}

void CMainDlg::OnCancel() {
    // During a conversion a cancel request stops the conversion and leaves the dialog open;
    // leaving the tool then takes another request.
    if (wizard_.IsBusy()) {
        wizard_.CancelRunning();
        return;
    }
    if (ui::MessageBox(ui::WindowRef(GTK_WINDOW(window_)), kExitQuestion, kExitCaption,
                       ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) {
        End();
    }
}

}  // namespace vlnimport

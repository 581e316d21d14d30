// The upload dialog on a virtual display against the stand-in's web memo service: asking,
// sending, the outcome with OK in Cancel's place, and BookmarkUpload's refusal of a form that
// cannot be built. With VLN_SCREENSHOTS set to a folder, the dialog is saved there as PNGs.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "Programs/Applications/VLNBookmark/upload/UploadDlg.h"
#include "Programs/Applications/VLNBookmark/upload/UploadForm.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnbookmark {
namespace {

// Does nothing unless the variable is set, and a failed save is ignored, so pictures have no
// influence on the result of a test.
void Save(GtkWidget* dialog, const std::string& name) {
    const char* dir = std::getenv("VLN_SCREENSHOTS");
    if (!dir) return;
    // Copies what the window shows at this moment. Callers have to handle the pending events
    // first, or the picture may show an earlier state.
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(dialog), 0, 0,
                                               gtk_widget_get_allocated_width(dialog),
                                               gtk_widget_get_allocated_height(dialog));
    if (!pb) return;
    gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
}

// Answers the first visible label in the content area, or an empty string if there is none.
std::string LabelText(GtkWidget* dialog) {
    for (GtkWidget* w : ui_test::Descendants(dialog))
        if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w) &&
            gtk_widget_is_ancestor(w, gtk_dialog_get_content_area(GTK_DIALOG(dialog))))
            return gtk_label_get_text(GTK_LABEL(w));
    return {};
}

// Steps run one after another from timers while the dialog's loop runs.
struct Script {
    std::function<bool(GtkWidget*)> step;  // answers true when done
    guint source = 0;
    bool finished = false;
    // The timer holds a bare pointer to this object. If the dialog ends before the steps are done,
    // the timer has to go first, or it would run on a destroyed object.
    ~Script() {
        if (source) g_source_remove(source);
    }
    void Start() { source = g_timeout_add(20, &Script::Poll, this); }
    static gboolean Poll(gpointer data) {
        auto* self = static_cast<Script*>(data);
        // The dialog is found by its title. Until it is on the screen the timer keeps trying, so
        // Start may be called before DoModal.
        GtkWidget* dialog = ui_test::FindDialog("Velora Web転送");
        if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
        // A step that answers false is called again about 20 ms later, which lets it wait for a
        // change without blocking the dialog's loop.
        if (!self->step(dialog)) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE destroys the timer. Clearing the number keeps the destructor
        // from removing a source that is already gone.
        self->source = 0;
        self->finished = true;
        return G_SOURCE_REMOVE;
    }
};

class UploadGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        // GTK has to be ready before the backend and the loop are set up. TearDown goes the other
        // way and runs the queued work before the loop is shut down.
        ui_test::PrepareGtk();
        ASSERT_TRUE(ui_test::UseGtkBackend());
        ASSERT_TRUE(loop::Init());
    }
    void TearDown() override {
        loop::Pump();
        loop::Shutdown();
        ui_test::DropGtkBackend();
    }
    vln::testing::ScratchUserEnv env_{"bmuploadgui"};
};

TEST_F(UploadGuiTest, AsksSendsAndShowsTheOutcome) {
    // The memo service refuses (no login session here): the failure text after sending.
    standin::testing::StandinProcess standin;
    ASSERT_TRUE(standin.ok()) << standin.error();
    auto form = BuildUploadForm(u"k", u"p", u"東京", 128000, 64000, 6250, u"");
    ASSERT_TRUE(form);
    CUploadDlg dlg(text::Utf8ToUtf16(standin.Url("/pinnote/cmregist.cgi")), *form);
    int phase = 0;
    // Runs from the timer while DoModal blocks below. Handling events in here cannot start the
    // step a second time, as GLib does not dispatch a source again while its callback is running.
    Script script{[&](GtkWidget* dialog) {
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDOK);
        GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDCANCEL);
        if (phase == 0) {
            while (gtk_events_pending()) gtk_main_iteration();
            Save(dialog, "upload-ask");
            EXPECT_EQ(LabelText(dialog), "選択中のブックマークをVelora Webへ転送しますか？");
            EXPECT_TRUE(gtk_widget_get_visible(ok));
            EXPECT_TRUE(gtk_widget_get_visible(cancel));
            // The first click on OK starts the sending and leaves the dialog open. The phase keeps
            // the next calls from clicking again.
            gtk_button_clicked(GTK_BUTTON(ok));
            phase = 1;
            return false;
        }
        // Sending goes on while the dialog's loop runs, so the step answers false until the model
        // has its outcome.
        if (dlg.Model().GetState() != CUploadModel::kFinished) return false;
        while (gtk_events_pending()) gtk_main_iteration();
        Save(dialog, "upload-done");
        EXPECT_EQ(LabelText(dialog), "サーバー接続に失敗しました。");
        EXPECT_TRUE(gtk_widget_get_visible(ok));
        EXPECT_FALSE(gtk_widget_get_visible(cancel));
        // OK has the focus again, so Enter closes the dialog.
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog)), ok);
        gtk_button_clicked(GTK_BUTTON(ok));
        return true;
    }};
    script.Start();
    // DoModal comes back through the second click on OK, after the outcome has been shown.
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_TRUE(script.finished);
    // One request for two clicks: the second one closed the dialog and sent nothing.
    EXPECT_EQ(standin.RequestsFor("/pinnote/cmregist.cgi").size(), 1u);
}

TEST_F(UploadGuiTest, AFormThatCannotBeBuiltIsRefusedWithoutADialog) {
    vln::testing::RecordingFrame frame;
    com::Ptr<vln::testing::CScriptObject> connect = vln::testing::MakeObject("NetConnect", frame.log);
    // Escaped at three characters a letter, this key needs 9000, which is beyond the length limit
    // of the form.
    connect->SetProperty(u"AuthKey", com::Variant(std::u16string_view(std::u16string(3000, u'k'))));
    connect->SetProperty(u"AuthPassword", com::Variant(std::u16string_view(u"p")));
    frame.frame->SetProperty(u"NetConnect", com::Variant(connect->Dispatch()));
    const auto start = std::chrono::steady_clock::now();
    // The key and password come from the frame's NetConnect object set up above. A form that
    // cannot be built is reported by this number instead of a message.
    EXPECT_EQ(BookmarkUpload(frame.Dispatch(), u"t", 0, 0, 6250, u""), -17);
    EXPECT_EQ(ui_test::FindDialog("Velora Web転送"), nullptr);
    // No script is running to press a button, so a modal dialog would wait here for good. The time
    // limit also rules out a wait before the refusal.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vlnbookmark

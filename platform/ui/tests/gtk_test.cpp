// The GTK backend on a real (virtual) display (each test process has its own Xvfb): shows boxes
// and dialogs and answers them from callbacks that run inside the box's own loop.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scratch_folder.h"
#include "platform/ui/backend.h"
#include "platform/ui/chooser.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"

namespace {

using ui_test::Descendants;
using ui_test::FindButton;
using ui_test::FindDialog;

// Labels of the visible buttons in the order Descendants meets them, so the lists the tests
// compare with check the buttons' order too. A button without a label gives an empty string
// instead of being skipped, and so shows up as a difference.
std::vector<std::string> ButtonLabels(GtkWidget* dialog) {
    std::vector<std::string> labels;
    for (GtkWidget* w : Descendants(dialog)) {
        if (GTK_IS_BUTTON(w) && gtk_widget_get_visible(w)) {
            const char* label = gtk_button_get_label(GTK_BUTTON(w));
            labels.push_back(label ? label : "");
        }
    }
    return labels;
}

// Compares the whole text of a label, not a part of it. gtk_label_get_text answers the text
// without markup, as the user reads it.
bool HasLabelText(GtkWidget* dialog, const std::string& text) {
    for (GtkWidget* w : Descendants(dialog)) {
        if (GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w))) return true;
    }
    return false;
}

// Covers the images that were set by icon name; an image made from a pixbuf or another source is
// passed over. An empty list therefore means that no named icon is in the dialog.
std::vector<std::string> IconNames(GtkWidget* dialog) {
    std::vector<std::string> names;
    for (GtkWidget* w : Descendants(dialog)) {
        if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_ICON_NAME) {
            const char* name = nullptr;
            gtk_image_get_icon_name(GTK_IMAGE(w), &name, nullptr);
            names.push_back(name ? name : "");
        }
    }
    return names;
}

// Delivers a key press and release to the widget's window, as the X server would.
void SendKey(GtkWidget* widget, guint keyval) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    // GTK looks up key bindings by hardware keycode and group, so the keyval alone would not do;
    // both come from the first keymap entry that produces the keyval. When there is none, the
    // ASSERT leaves SendKey alone and the caller goes on.
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval,
                                                  &keys, &n_keys));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so the event needs one of its own. The
        // widget must be realized by now, which holds for a dialog that WhenShown passes on, as it
        // is mapped.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
        gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

using ui_test::WhenShown;

// Clicks a button of a dialog once the dialog has seen a close (delete event) response, to
// show that the close left it open.
class ClickAfterClose {
public:
    ClickAfterClose(std::string title, std::string label)
        : title_(std::move(title)), label_(std::move(label)) {}
    ~ClickAfterClose() {
        if (idle_) g_source_remove(idle_);
    }
    void Watch(GtkWidget* dialog) {
        // Connecting after the default handlers lets those connected in the usual way see the
        // response first; the close is counted once they have had their turn.
        g_signal_connect_after(dialog, "response", G_CALLBACK(&ClickAfterClose::OnResponse), this);
    }
    int closes() const { return closes_; }

private:
    static void OnResponse(GtkDialog*, gint response, gpointer data) {
        auto* self = static_cast<ClickAfterClose*>(data);
        if (response != GTK_RESPONSE_DELETE_EVENT) return;
        ++self->closes_;
        // The click waits for an idle callback so that the response emission can finish first.
        // While one click is pending, a further close is counted but queues no second click.
        if (!self->idle_) self->idle_ = g_idle_add(&ClickAfterClose::Click, self);
    }
    static gboolean Click(gpointer data) {
        auto* self = static_cast<ClickAfterClose*>(data);
        self->idle_ = 0;
        // The dialog is looked up again instead of being kept from Watch. If the close did end the
        // box, nothing is found and nothing is clicked, and no pointer to a destroyed widget is
        // used.
        if (GtkWidget* dialog = FindDialog(self->title_)) {
            if (GtkWidget* button = FindButton(dialog, self->label_)) {
                gtk_button_clicked(GTK_BUTTON(button));
            }
        }
        return G_SOURCE_REMOVE;
    }

    std::string title_;
    std::string label_;
    guint idle_ = 0;
    int closes_ = 0;
};

// Runs each test with the GTK backend in place. When SetUp fails its ASSERT, googletest skips the
// test body but still calls TearDown, so the service is reset in that case too.
class UiGtk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_test::UseGtkBackend()) << "GTK cannot open the test display";
    }
    void TearDown() override { ui_test::DropGtkBackend(); }
};

// MessageBox blocks in its own loop, so the checks on the open box sit in the WhenShown callback
// and run before MessageBox returns. The default button is the second one, but the callback clicks
// the first: IDYES shows that the click decided and not the default.
TEST_F(UiGtk, YesNoBoxOverItsOwnerAnswersTheClickedButton) {
    using namespace ui;
    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(owner), "Norvik Veloranet");
    gtk_widget_show(owner);

    int entered = 0;
    int left = 0;
    WindowRef hooked_owner;
    // The hooks refer to locals of this test and stay set until TearDown clears them, so no box
    // may open between the end of the body and TearDown.
    SetModalHooks(
        [&](WindowRef o) {
            ++entered;
            hooked_owner = o;
        },
        [&](WindowRef) { ++left; });

    WhenShown when("ダイヤルアップ接続", [&](GtkWidget* dialog) {
        // One enter and no leave yet: the box is on display between the two hooks.
        EXPECT_EQ(entered, 1);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(owner));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        // A Yes/No box has no answer that stands for closing it, so it offers no close button.
        EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(dialog)));
        EXPECT_TRUE(HasLabelText(dialog, "インターネットへの接続を終了します。"));
        EXPECT_EQ(ButtonLabels(dialog), (std::vector<std::string>{"はい", "いいえ"}));
        EXPECT_EQ(IconNames(dialog), (std::vector<std::string>{"dialog-question"}));
        GtkWidget* no = FindButton(dialog, "いいえ");
        // A failed ASSERT leaves just this callback, with the box unanswered; the guard of
        // WhenShown then destroys the box after 20 seconds, so the test does not hang.
        ASSERT_NE(no, nullptr);
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog)), no);  // MB_DEFBUTTON2
        EXPECT_TRUE(gtk_widget_has_default(no));
        GtkWidget* yes = FindButton(dialog, "はい");
        ASSERT_NE(yes, nullptr);
        gtk_button_clicked(GTK_BUTTON(yes));
    });
    const int result =
        MessageBox(WindowRef(GTK_WINDOW(owner)), u"インターネットへの接続を終了します。",
                   u"ダイヤルアップ接続", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_TRUE(when.acted());
    EXPECT_EQ(result, IDYES);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(hooked_owner, WindowRef(GTK_WINDOW(owner)));
    EXPECT_EQ(FindDialog("ダイヤルアップ接続"), nullptr);  // gone once answered
    gtk_widget_destroy(owner);
}

// Opens one box per row, ends it by Escape, by the close button or by Enter, and compares its
// buttons, icon, closability and answer with the row.
TEST_F(UiGtk, ButtonsIconsKeysAndClosingFollowTheStyle) {
    using namespace ui;
    enum class How { kEscape, kCloseButton, kEnter };
    struct Row {
        uint32_t style;
        How how;
        std::vector<std::string> buttons;
        const char* icon;  // nullptr: no icon
        bool closable;
        const char* then_click;  // a box that stays open is answered with this button
        int expected;
    };
    // A box can be closed when it has a Cancel button or OK alone, and closing answers that
    // button. Yes/No and Abort/Retry/Ignore have neither, so closing leaves them open and
    // then_click gives the answer. Enter takes the default button: MB_YESNOCANCEL with
    // MB_DEFBUTTON2 answers IDNO. That is why the last row needs no then_click although it cannot
    // be closed.
    const Row rows[] = {
        {MB_OK, How::kEscape, {"OK"}, nullptr, true, nullptr, IDOK},
        {MB_OKCANCEL | MB_ICONWARNING,
         How::kEscape,
         {"OK", "キャンセル"},
         "dialog-warning",
         true,
         nullptr,
         IDCANCEL},
        {MB_OKCANCEL, How::kCloseButton, {"OK", "キャンセル"}, nullptr, true, nullptr, IDCANCEL},
        {MB_YESNOCANCEL | MB_ICONINFORMATION,
         How::kCloseButton,
         {"はい", "いいえ", "キャンセル"},
         "dialog-information",
         true,
         nullptr,
         IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONERROR,
         How::kEscape,
         {"再試行", "キャンセル"},
         "dialog-error",
         true,
         nullptr,
         IDCANCEL},
        {MB_YESNO, How::kEscape, {"はい", "いいえ"}, nullptr, false, "いいえ", IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR,
         How::kCloseButton,
         {"中止", "再試行", "無視"},
         "dialog-error",
         false,
         "無視",
         IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2,
         How::kEnter,
         {"はい", "いいえ", "キャンセル"},
         nullptr,
         true,
         nullptr,
         IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION,
         How::kEnter,
         {"OK", "キャンセル"},
         "dialog-question",
         true,
         nullptr,
         IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
         How::kEnter,
         {"中止", "再試行", "無視"},
         nullptr,
         false,
         nullptr,
         IDIGNORE},
    };
    int n = 0;
    for (const Row& row : rows) {
        // Each row has its own title, "box 1", "box 2" and so on, because FindDialog goes by title
        // and must not pick up the box of another row.
        const std::string title = "box " + std::to_string(++n);
        SCOPED_TRACE(title);
        // Declared outside the callback because the signal handler and the idle source keep a
        // pointer to it until the box has ended.
        ClickAfterClose click_after_close(title, row.then_click ? row.then_click : "");
        WhenShown when(title, [&](GtkWidget* dialog) {
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
            // The text is passed with one "\r\n" and one lone "\r"; both must arrive in the label
            // as a single "\n", which gives three lines.
            EXPECT_TRUE(HasLabelText(dialog, "一行目\n二行目\n三行目"));
            EXPECT_EQ(ButtonLabels(dialog), row.buttons);
            EXPECT_EQ(IconNames(dialog),
                      row.icon ? std::vector<std::string>{row.icon} : std::vector<std::string>{});
            EXPECT_EQ(static_cast<bool>(gtk_window_get_deletable(GTK_WINDOW(dialog))),
                      row.closable);
            // Has to be connected before the close is sent below, or the response would go
            // uncounted.
            if (row.then_click) click_after_close.Watch(dialog);
            switch (row.how) {
                case How::kEscape:
                    // GtkDialog turns Escape into a close request, so this reaches the response
                    // handlers as a delete event, just as the close button does.
                    SendKey(dialog, GDK_KEY_Escape);
                    break;
                case How::kCloseButton:
                    // gtk_window_close just queues the delete event; the box's loop delivers it
                    // after this callback has returned.
                    gtk_window_close(GTK_WINDOW(dialog));
                    break;
                case How::kEnter:
                    SendKey(dialog, GDK_KEY_Return);
                    break;
            }
        });
        // The title is plain ASCII, so widening each char to a char16_t gives the same text in
        // UTF-16.
        const std::u16string caption(title.begin(), title.end());
        EXPECT_EQ(MessageBox(WindowRef(), u"一行目\r\n二行目\r三行目", caption, row.style),
                  row.expected);
        EXPECT_TRUE(when.acted());
        if (row.then_click) {
            // Exactly one close was seen, and the expected answer came from the click that
            // followed it, so the box stayed open in between.
            EXPECT_EQ(click_after_close.closes(), 1);
        }
    }
}

// Runs the same login dialog once per row, each time ended in another way, and checks the answer,
// the hooks and what finish could still read from the dialog.
TEST_F(UiGtk, ModalDialogsRunUntilAnsweredAndAreReadBeforeTheyGo) {
    using namespace ui;
    enum class How { kTypeAndOk, kEscape, kEndedByCode, kGtkResponse, kDestroyedElsewhere };
    struct Row {
        How how;
        int expected;
        bool finished;
        const char* typed;  // the entry's text that finish reads
    };
    // GTK's own responses, from Escape or GTK_RESPONSE_CLOSE, come back as IDCANCEL, while a code
    // of the dialog's own, such as 42, is passed through. A dialog destroyed by other code answers
    // 0 and skips finish, so its typed text is null and must not be compared.
    const Row rows[] = {
        {How::kTypeAndOk, IDOK, true, "taro"},
        {How::kEscape, IDCANCEL, true, ""},
        {How::kEndedByCode, 42, true, ""},
        {How::kGtkResponse, IDCANCEL, true, ""},
        {How::kDestroyedElsewhere, 0, false, nullptr},
    };
    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(owner);
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.how));
        int entered = 0;
        int left = 0;
        // Set anew for each row, since the hooks of the row before refer to counters that have
        // gone out of scope.
        SetModalHooks([&](WindowRef) { ++entered; }, [&](WindowRef) { ++left; });
        bool built_inside_hooks = false;
        // Optional, so that a finish that did not run can be told from one that ran with the
        // result 0.
        std::optional<int> finish_result;
        std::string finish_text;

        ModalDialog login;
        login.id = "login";
        login.owner = WindowRef(GTK_WINDOW(owner));
        login.build = [&]() -> GtkWidget* {
            // True when build runs after the enter hook and before the leave hook, so that the
            // program already knows of the dialog while it is being made.
            built_inside_hooks = entered == 1 && left == 0;
            GtkWidget* dialog = gtk_dialog_new();
            gtk_window_set_title(GTK_WINDOW(dialog), "ログイン");
            GtkWidget* entry = gtk_entry_new();
            gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry,
                               FALSE, FALSE, 0);
            // gtk_box_pack_start leaves the entry hidden, unlike gtk_dialog_add_button, which
            // shows the button it makes. The dialog itself is returned unshown; running it
            // includes showing it.
            gtk_widget_show(entry);
            // The response ids are the answers themselves: a click on OK makes RunModalDialog
            // return IDOK.
            gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", IDOK);
            gtk_dialog_add_button(GTK_DIALOG(dialog), "キャンセル", IDCANCEL);
            return dialog;
        };
        login.finish = [&](GtkWidget* dialog, int result) {
            // finish is the last chance to read the widgets, so the dialog must still be whole
            // when it is called.
            EXPECT_FALSE(gtk_widget_in_destruction(dialog));
            finish_result = result;
            for (GtkWidget* w : Descendants(dialog)) {
                if (GTK_IS_ENTRY(w)) finish_text = gtk_entry_get_text(GTK_ENTRY(w));
            }
        };

        WhenShown when("ログイン", [&](GtkWidget* dialog) {
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(owner));
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
            switch (row.how) {
                case How::kTypeAndOk:
                    for (GtkWidget* w : Descendants(dialog)) {
                        if (GTK_IS_ENTRY(w)) gtk_entry_set_text(GTK_ENTRY(w), row.typed);
                    }
                    gtk_button_clicked(GTK_BUTTON(FindButton(dialog, "OK")));
                    break;
                case How::kEscape:
                    SendKey(dialog, GDK_KEY_Escape);
                    break;
                case How::kEndedByCode:
                    gtk_dialog_response(GTK_DIALOG(dialog), 42);
                    break;
                case How::kGtkResponse:
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
                    break;
                case How::kDestroyedElsewhere:
                    // Destroys the dialog under its running loop; RunModalDialog has to notice
                    // that and return, as no response will come any more.
                    gtk_widget_destroy(dialog);
                    break;
            }
        });
        EXPECT_EQ(RunModalDialog(login), row.expected);
        EXPECT_TRUE(when.acted());
        EXPECT_TRUE(built_inside_hooks);
        EXPECT_EQ(entered, 1);
        EXPECT_EQ(left, 1);
        EXPECT_EQ(finish_result.has_value(), row.finished);
        if (row.finished) {
            EXPECT_EQ(*finish_result, row.expected);
            EXPECT_EQ(finish_text, row.typed);
        }
        EXPECT_EQ(FindDialog("ログイン"), nullptr);
    }
    gtk_widget_destroy(owner);
}

TEST_F(UiGtk, ChosenBackendIsGtkOnADisplayUnlessHeadlessIsAsked) {
    using namespace ui;
    SetBackend(nullptr);
    EXPECT_FALSE(IsHeadless());

    // Cleared again so that the next call chooses a backend afresh, this time with VLN_UI set.
    SetBackend(nullptr);
    setenv("VLN_UI", "headless", 1);
    EXPECT_TRUE(IsHeadless());
    // A box shown on the display would be answered "はい" here; the headless backend answers
    // the default button without showing anything.
    WhenShown when("選択", [](GtkWidget* dialog) {
        gtk_button_clicked(GTK_BUTTON(FindButton(dialog, "はい")));
    });
    EXPECT_EQ(MessageBox(WindowRef(), u"t", u"選択", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_FALSE(when.acted());
    unsetenv("VLN_UI");
}

// The GTK chooser starts in the folder given, filters without regard to case, and answers the
// files chosen in it; cancelling answers nothing.
TEST_F(UiGtk, FileChooserAnswersTheChosenFilesAndNothingWhenCancelled) {
    using namespace ui;
    vln::testing::ScratchFolder scratch("chooser");
    ASSERT_TRUE(scratch.ok());
    const std::string folder = scratch.path();
    for (const char* name : {"a.QMP", "b.qmp", "c.txt"}) {
        FILE* f = std::fopen((folder + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    FileChooser chooser;
    chooser.id = "test-files";
    chooser.mode = FileChooser::Mode::kOpenFiles;
    chooser.title = u"インポートするファイルの選択";
    chooser.filters = {{u"マイスポット(*.qmp)", "*.qmp"}};
    chooser.initial_folder = folder;

    std::vector<std::string> paths;
    {
        // The chooser reads its folder in the background: once it shows the folder asked
        // for, every file shown is selected, and the answer goes once the chooser has them
        // (or after ten seconds, to fail rather than hang).
        struct Wait {
            GtkWidget* dialog = nullptr;
            std::string folder;
            std::string shown;
            int tries = 0;
        } wait;
        wait.folder = folder;
        WhenShown when("インポートするファイルの選択", [&](GtkWidget* dialog) {
            wait.dialog = dialog;
            GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
            ASSERT_NE(gtk_file_chooser_get_filter(files), nullptr);
            // contains tells the filter which fields are filled in; here that is display_name
            // alone, so the check works on names without touching the files.
            GtkFileFilterInfo info{};
            info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
            for (const char* name : {"a.QMP", "b.qmp"}) {
                info.display_name = name;
                EXPECT_TRUE(gtk_file_filter_filter(gtk_file_chooser_get_filter(files), &info))
                    << name;
            }
            info.display_name = "c.txt";
            EXPECT_FALSE(gtk_file_filter_filter(gtk_file_chooser_get_filter(files), &info));
            g_timeout_add(
                50,
                [](gpointer data) -> gboolean {
                    auto* wait = static_cast<Wait*>(data);
                    GtkFileChooser* files = GTK_FILE_CHOOSER(wait->dialog);
                    {
                        // The folder comes as a newly allocated string or as null; it is copied
                        // and then freed, and g_free accepts null.
                        gchar* current = gtk_file_chooser_get_current_folder(files);
                        if (current) wait->shown = current;
                        g_free(current);
                    }
                    // Every file the filter lets through: both spot files, not c.txt.
                    if (wait->shown == wait->folder) gtk_file_chooser_select_all(files);
                    GSList* names = gtk_file_chooser_get_filenames(files);
                    const guint count = g_slist_length(names);
                    // Both the list and the names in it belong to the caller; just their number
                    // was needed.
                    g_slist_free_full(names, g_free);
                    // Polls until both files are selected. The try that raises tries to 200
                    // answers with whatever is selected: 200 tries of 50 ms make 10 seconds, which
                    // comes before the 20-second guard would destroy the dialog that wait still
                    // points to.
                    if (count < 2 && ++wait->tries < 200) return G_SOURCE_CONTINUE;
                    gtk_dialog_response(GTK_DIALOG(wait->dialog), IDOK);
                    return G_SOURCE_REMOVE;
                },
                &wait);
        });
        EXPECT_TRUE(RunFileChooser(chooser, &paths));
        EXPECT_TRUE(when.acted());
        // Holds the last folder the timer saw, so a chooser that did not get to the folder in time
        // is told apart from one that selected the wrong files.
        EXPECT_EQ(wait.shown, folder);
    }
    // Sorted because the test does not depend on the order in which the chooser lists its files.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "/a.QMP", folder + "/b.qmp"}));

    {
        // The first WhenShown is out of scope by now and its guard with it. As the guard searches
        // by title, it could otherwise destroy this second chooser, which has the same title.
        WhenShown when("インポートするファイルの選択", [&](GtkWidget* dialog) {
            gtk_button_clicked(GTK_BUTTON(FindButton(dialog, "キャンセル")));
        });
        EXPECT_FALSE(RunFileChooser(chooser, &paths));
        // paths still held the two files of the first run, so this shows that cancelling clears
        // it.
        EXPECT_TRUE(paths.empty());
    }
}

}  // namespace

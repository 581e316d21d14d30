/*
 * Runs modal GTK dialogs that take one name, and keeps them open while the typed name is refused.
 * CFolderEditDlg::DoModal fills a NameDialogOptions from its model and hands it to RunNameDialog,
 * which builds the widgets and connects a NameEntryWatch to them. The watch passes edits to
 * canAccept and an OK to accept, which for folders ends in CFolderEditModel::Accept, where the
 * name is stored. EndNameDialog then turns the service's result into 1 or 2.
 */
#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "core/EnableAppWindows.h"
#include "core/Utility.h"
#include "platform/com/ptr.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlnbookmark {
namespace {

constexpr char16_t kFolderCaption[] = u"フォルダ名変更";

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// GTK owns the returned text and may replace it on the next edit, so it is converted into a
// separate string at once.
std::u16string EntryText(GtkWidget* entry) {
    return text::Utf8ToUtf16(gtk_entry_get_text(GTK_ENTRY(entry)));
}

// Watch also calls this directly with a null editable, so the text has to come from the watch and
// not from the first argument.
void OnNameChanged(GtkEditable*, gpointer data) {
    auto* watch = static_cast<NameEntryWatch*>(data);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(watch->dialog), ui::IDOK,
                                      watch->canAccept(EntryText(watch->entry)));
}

// Only a refused OK is stopped here; an accepted OK and all other responses go on to the handlers
// connected later.
void OnNameResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* watch = static_cast<NameEntryWatch*>(data);
    if (response != ui::IDOK) return;
    NameRefusal refusal;
    if (watch->accept(EntryText(watch->entry), &refusal)) return;
    // Refused: the dialog stays open with the name selected.
    g_signal_stop_emission_by_name(dialog, "response");
    FrameMessageBox(watch->frame, refusal.message, refusal.caption, ui::MB_ICONEXCLAMATION);
    FocusName(watch->entry);
}

}  // namespace

namespace {

// The provider covers the whole screen, but its rules match only widgets under the class added at
// the end, so other windows keep their font.
void ApplyDialogFont(GtkWidget* dialog) {
    // One style for every dialog of this kind, installed once per screen.
    static GdkScreen* installed = nullptr;
    GdkScreen* screen = gtk_widget_get_screen(dialog);
    if (screen && screen != installed) {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            css, ".vln-dialog-9pt, .vln-dialog-9pt * { font-family: \"ＭＳ Ｐゴシック\"; font-size: 9pt; }",
            -1, nullptr);
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The screen holds its own reference to the provider, so the local one can go.
        g_object_unref(css);
        installed = screen;
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(dialog), "vln-dialog-9pt");
}

}  // namespace

GtkWidget* NewModuleDialog(const char* title, int dluWidth, int dluHeight) {
    GtkWidget* d = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(d), title);
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
    ApplyDialogFont(d);
    // Multiplying first and dropping the fraction last, the default 223 by 75 units give 669 / 2 =
    // 334 by 975 / 8 = 121 pixels. The request is a minimum, so larger content still widens the
    // window.
    gtk_widget_set_size_request(d, dluWidth * 3 / 2, dluHeight * 13 / 8);
    return d;
}

// The handlers keep the raw address of this watch, so it must not move or go away while they can
// fire. canAccept must be set beforehand, because the closing call uses it at once to give OK its
// first state.
void NameEntryWatch::Watch(GtkWidget* d, GtkWidget* e) {
    dialog = d;
    entry = e;
    g_signal_connect(d, "response", G_CALLBACK(OnNameResponse), this);
    g_signal_connect(e, "changed", G_CALLBACK(OnNameChanged), this);
    OnNameChanged(nullptr, this);
}

void FocusName(GtkWidget* entry) {
    gtk_widget_grab_focus(entry);
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
}

// A shown dialog has already run accept in OnNameResponse, so its OK is final and acceptProposal
// is not called. For one never shown, the proposal is tested here for the first time.
int EndNameDialog(int result, bool shown, IDispatch* frame,
                  const std::function<bool(NameRefusal*)>& acceptProposal) {
    if (result != ui::IDOK) return 2;
    if (!shown) {
        NameRefusal refusal;
        if (!acceptProposal(&refusal)) {
            FrameMessageBox(frame, refusal.message, refusal.caption, ui::MB_ICONEXCLAMATION);
            return 2;
        }
    }
    return 1;
}

GtkWidget* AddOkCancel(GtkWidget* dialog) {
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", ui::IDOK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "ｷｬﾝｾﾙ", ui::IDCANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), ui::IDOK);
    return ok;
}

std::u16string ForbiddenCharacterList() { return u"\\ / : , ; * ? \" < > |"; }

// The arguments are moved into the members, so the body reads parent_ and given_. given_ stays
// empty for a new folder even though shown_ gets a proposal; Accept relies on that.
CFolderEditModel::CFolderEditModel(std::string parent, std::u16string name, size_t maxChars)
    : parent_(std::move(parent)), given_(std::move(name)), maxChars_(maxChars) {
    if (!given_.empty()) {
        shown_ = given_;
    } else {
        std::string unique;
        core::MakeUniqueFileName(parent_, Utf8(kNewFolderName), "", &unique);
        shown_ = text::Utf8ToUtf16(unique);
    }
}

// result_ changes only on success, so a refusal leaves the last accepted name in place. refusal
// may be null when the caller needs no message.
bool CFolderEditModel::Accept(std::u16string_view typed, NameRefusal* refusal) {
    // An unchanged name skips the check, in which the folder itself could count as its own
    // namesake. The comparison is exact, so a change of case alone is still checked.
    if (!given_.empty() && typed == given_) {
        result_ = given_;
        return true;
    }
    const int code = CheckItemName(parent_, typed, "");
    if (code == 0) {
        result_ = std::u16string(typed);
        return true;
    }
    if (refusal) {
        refusal->caption = kFolderCaption;
        switch (code) {
            case -4:
                refusal->message = u"同名のフォルダが既に存在します。\n別の名前を指定してください。";
                break;
            case -3:
                refusal->message = u"フォルダ名が長すぎます。\n別の名前を指定してください。";
                break;
            case -2:
                refusal->message =
                    u"フォルダ名には次の文字は使用できません。\n" + ForbiddenCharacterList();
                break;
            default:  // -5, and an empty name
                refusal->message = u"フォルダ名を入力してください。";
                break;
        }
    }
    return false;
}

int32_t FrameMessageBox(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                        uint32_t style) {
    const core::CFrameDispatch f(frame);
    return f.MessageBoxAPI(f.GetMainWindowHWND(), text, caption, style);
}

CFolderEditDlg::CFolderEditDlg(std::string parent, std::u16string name, IDispatch* frame,
                               size_t maxChars)
    : model_(std::move(parent), std::move(name), maxChars), frame_(frame) {
    // This reference is paired with the Release in the destructor; copying is deleted, since a
    // copied pointer would be released twice.
    if (frame_) frame_->AddRef();
}

CFolderEditDlg::~CFolderEditDlg() {
    if (frame_) frame_->Release();
}

// The build callback captures run, lock and options by reference, so it may be called only while
// this function is running.
int RunNameDialog(const NameDialogOptions& options) {
    NameEntryWatch run;
    run.frame = options.frame;
    run.canAccept = options.canAccept;
    run.accept = options.accept;
    std::unique_ptr<core::CEnableAppWindows2> lock;
    if (ui::HasDisplay()) lock = std::make_unique<core::CEnableAppWindows2>(nullptr);
    ui::ModalDialog dialog;
    dialog.id = options.id;
    dialog.build = [&run, &lock, &options]() -> GtkWidget* {
        GtkWidget* d = NewModuleDialog(options.title.c_str(), options.dluWidth, options.dluHeight);
        GtkWidget* box = gtk_box_new(options.labelBeside ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(box), 10);
        GtkWidget* label = gtk_label_new(options.label);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        GtkWidget* entry = gtk_entry_new();
        if (options.entryName) gtk_widget_set_name(entry, options.entryName);
        gtk_entry_set_max_length(GTK_ENTRY(entry), static_cast<gint>(options.maxChars));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        // The maximum length is already set, so a proposal longer than maxChars is cut by the
        // entry as typed text would be.
        gtk_entry_set_text(GTK_ENTRY(entry), Utf8(options.shown).c_str());
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), entry, options.labelBeside, options.labelBeside, 0);
        gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(d))), box);
        // The buttons must exist before Watch, which sets OK's sensitivity at once and would
        // otherwise find no button to act on.
        AddOkCancel(d);
        // Connected before the run's own handler, so a refusal can keep the dialog open.
        run.Watch(d, entry);
        gtk_widget_show_all(box);
        FocusName(entry);
        if (lock) lock->SetDialog(GTK_WINDOW(d));
        return d;
    };
    const int result = ui::RunModalDialog(dialog);
    // run.dialog is set only by Watch inside build, so a null here means that no dialog was shown.
    return EndNameDialog(result, run.dialog != nullptr, options.frame, [&options](NameRefusal* refusal) {
        return options.accept(options.shown, refusal);
    });
}

int CFolderEditDlg::DoModal() {
    NameDialogOptions options;
    options.id = kFolderDialogId;
    options.title = "フォルダ名の編集";
    options.label = "新しい名称：";
    options.shown = model_.ShownName();
    options.maxChars = model_.MaxChars();
    options.frame = frame_;
    options.canAccept = [](const std::u16string& name) { return CFolderEditModel::CanAccept(name); };
    // Capturing this is enough because RunNameDialog returns only after the last use of the
    // callbacks.
    options.accept = [this](const std::u16string& name, NameRefusal* refusal) {
        return model_.Accept(name, refusal);
    };
    return RunNameDialog(options);
}

}  // namespace vlnbookmark

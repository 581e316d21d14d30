/*
 * Asks the user for a GPS log's name in a modal GTK dialog, either to rename a log or to name a
 * new one. Both dialog classes hand their name model and frame to one shared routine, which builds
 * the window and passes each name offered to the model. The model refuses with a caption and
 * message or stores the name, so Name() is meaningful only after an accepted one.
 */
#include "Programs/Applications/VLNGps/dialogs/GpsDialogs.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "core/EnableAppWindows.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlngps {

using vlnbookmark::NameRefusal;

namespace {

constexpr char16_t kCaption[] = u"GPSログファイル編集";

// Runs one of the two dialogs: a label, the name field, and the prompt when given.
int RunNameDialog(const char* id, const char* title, const char* label, const std::u16string* prompt,
                  CGpsNameModel& model, IDispatch* frame) {
    // The callbacks hold model by reference, which is sound because the dialog is modal and ends
    // before this function returns.
    vlnbookmark::NameEntryWatch run;
    run.frame = frame;
    run.canAccept = [](const std::u16string& name) { return CGpsNameModel::CanAccept(name); };
    run.accept = [&model](const std::u16string& name, NameRefusal* refusal) {
        return model.Accept(name, refusal);
    };
    // Declared outside build so that the lock lasts until this function returns, through
    // EndNameDialog as well. Without a display it stays null, hence the test before SetDialog.
    std::unique_ptr<core::CEnableAppWindows2> lock;
    if (ui::HasDisplay()) lock = std::make_unique<core::CEnableAppWindows2>(nullptr);
    ui::ModalDialog dialog;
    dialog.id = id;
    dialog.build = [&]() -> GtkWidget* {
        GtkWidget* d = vlnbookmark::NewModuleDialog(title, 223, prompt ? 95 : 75);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(box), 10);
        if (prompt) {
            GtkWidget* text = gtk_label_new(text::Utf16ToUtf8(*prompt).c_str());
            gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
            gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
        }
        GtkWidget* caption = gtk_label_new(label);
        gtk_label_set_xalign(GTK_LABEL(caption), 0.0f);
        GtkWidget* entry = gtk_entry_new();
        // GTK counts characters here, while the model counts UTF-16 units: 31 characters outside
        // the basic plane fit the field but make 62 units, which Accept refuses as too long.
        gtk_entry_set_max_length(GTK_ENTRY(entry), static_cast<gint>(kGpsNameChars));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_entry_set_text(GTK_ENTRY(entry), text::Utf16ToUtf8(model.ShownName()).c_str());
        gtk_box_pack_start(GTK_BOX(box), caption, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(d))), box);
        vlnbookmark::AddOkCancel(d);
        run.Watch(d, entry);
        gtk_widget_show_all(box);
        vlnbookmark::FocusName(entry);
        if (lock) lock->SetDialog(GTK_WINDOW(d));
        return d;
    };
    const int result = ui::RunModalDialog(dialog);
    // run.dialog tells whether a window was really built. The callback puts the proposed name
    // through the same Accept, so a name nobody typed is still checked.
    return vlnbookmark::EndNameDialog(result, run.dialog != nullptr, frame,
                                      [&model](NameRefusal* refusal) {
                                          return model.Accept(model.ShownName(), refusal);
                                      });
}

}  // namespace

CGpsNameModel::CGpsNameModel(std::string folder, std::u16string shown, std::u16string present)
    : folder_(std::move(folder)), shown_(std::move(shown)), present_(std::move(present)) {}

bool CGpsNameModel::Accept(std::u16string_view typed, NameRefusal* refusal) {
    // An unchanged rename must pass before the folder check, since the log's own file would
    // otherwise count as a duplicate. For a new log present_ is empty and this step is skipped.
    if (!present_.empty() && typed == present_) {
        result_ = present_;
        return true;
    }
    // The length is tested first, so 61 units give -3 without looking at the folder, while 60 go
    // on to CheckItemName.
    const int code = typed.size() > kGpsNameChars ? -3
                                                 : vlnbookmark::CheckItemName(folder_, typed, ".dat");
    if (code == 0) {
        result_ = std::u16string(typed);
        return true;
    }
    // A caller may pass null and learn only that the name was refused; result_ keeps its earlier
    // value.
    if (refusal) {
        refusal->caption = kCaption;
        switch (code) {
            case -4:
                refusal->message =
                    u"同名のログファイルが既に存在します。\n別の名前を指定してください。";
                break;
            case -3:
                refusal->message = u"ログファイル名が長すぎます。\n別の名前を指定してください。";
                break;
            case -2:
                refusal->message = u"ログファイル名には次の文字は使用できません。\n" +
                                   vlnbookmark::ForbiddenCharacterList();
                break;
            default:
                refusal->message = u"ログファイル名を入力してください。";
                break;
        }
    }
    return false;
}

// The present name is both the proposed text and the name exempt from checking, so OK without an
// edit succeeds.
CGpsEditDlg::CGpsEditDlg(std::string folder, std::u16string present, IDispatch* frame)
    : model_(std::move(folder), present, present), frame_(frame) {
    // The dialog holds its own reference to the frame, which may be null, until the destructor;
    // copying is deleted so it is released once.
    if (frame_) frame_->AddRef();
}

CGpsEditDlg::~CGpsEditDlg() {
    if (frame_) frame_->Release();
}

int CGpsEditDlg::DoModal() {
    return RunNameDialog(kGpsEditDialogId, "ログファイル名の編集", "新しい名称：", nullptr, model_,
                         frame_);
}

// No present name is given to the model, so even the untouched preset is checked against the
// folder.
CGpsSaveDlg::CGpsSaveDlg(std::string folder, std::u16string preset, std::u16string prompt,
                         IDispatch* frame)
    : model_(std::move(folder), std::move(preset)), prompt_(std::move(prompt)), frame_(frame) {
    if (frame_) frame_->AddRef();
}

CGpsSaveDlg::~CGpsSaveDlg() {
    if (frame_) frame_->Release();
}

int CGpsSaveDlg::DoModal() {
    return RunNameDialog(kGpsSaveDialogId, "ログファイルの保存", "ログファイル名：", &prompt_,
                         model_, frame_);
}

}  // namespace vlngps

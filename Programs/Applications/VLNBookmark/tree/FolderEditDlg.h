// The folder name dialog of item folder trees ("フォルダ名の編集"): a new folder's name or a
// folder's new name, tested by the tree's name rule before the dialog closes.
//
// The decisions lie in CFolderEditModel, which the tests drive; CFolderEditDlg shows it in GTK
// through the UI service (dialog id "folder-edit"; without a display the headless backend
// answers it by id and the model's proposal stays the answer). While it is open the
// application's windows are locked; refusals are shown through the frame's
// MainWindow.MessageBoxAPI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/com.h"

typedef struct _GtkWidget GtkWidget;

namespace vlnbookmark {

// The UI service's id of the folder dialog.
inline constexpr char kFolderDialogId[] = "folder-edit";
// The name proposed for a new folder.
inline constexpr char16_t kNewFolderName[] = u"新しいフォルダ";
// Longest name typed into the folder dialog, in characters (the GPS module uses 60).
inline constexpr size_t kFolderNameChars = 255;

// A refusal of a dialog's OK: the message and its caption (exclamation icon).
struct NameRefusal {
    std::u16string message;
    std::u16string caption;
};

// The eleven characters a name may not hold, as the messages list them.
std::u16string ForbiddenCharacterList();

class CFolderEditModel {
public:
    // parent: the folder that holds (or will hold) the folder; name: its current name, empty
    // for a new folder, which is then proposed as the first free "新しいフォルダ", "新しいフォルダ(1)" ...
    CFolderEditModel(std::string parent, std::u16string name, size_t maxChars = kFolderNameChars);

    const std::u16string& ShownName() const { return shown_; }
    size_t MaxChars() const { return maxChars_; }
    // OK is offered only while the name typed is not empty.
    static bool CanAccept(std::u16string_view typed) { return !typed.empty(); }
    // OK with the name typed: true (the name is taken) or false with the refusal to show
    // (the dialog stays open with the name selected).
    bool Accept(std::u16string_view typed, NameRefusal* refusal);
    // The accepted name.
    const std::u16string& Name() const { return result_; }

private:
    std::string parent_;
    std::u16string given_;
    std::u16string shown_;
    std::u16string result_;
    size_t maxChars_;
};

// Shows a message box through frame.MainWindow.MessageBoxAPI, owned by the main window
// (MainWindow.GetHWND). The button, or 0 when the frame cannot show it.
int32_t FrameMessageBox(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                        uint32_t style);

// A new dialog of this module's kind (GUI thread): the title, centred, of fixed size given in
// dialog units of its face "ＭＳ Ｐゴシック" 9 point (a unit 1.5 pixels wide and 1.625 high).
GtkWidget* NewModuleDialog(const char* title, int dluWidth, int dluHeight);
// Adds the OK (the default) and Cancel ("ｷｬﾝｾﾙ") buttons; answers OK's button.
GtkWidget* AddOkCancel(GtkWidget* dialog);
// Focuses a name entry with its whole text selected.
void FocusName(GtkWidget* entry);
// The name entry of a name dialog: OK is enabled while canAccept holds for its text; an OK that
// accept refuses keeps the dialog open, shows the refusal through the frame and selects the
// name again. Watch connects it (before the dialog's own response handler runs); the watch
// stays alive, on the caller's side, while the dialog runs. dialog is null until Watch.
struct NameEntryWatch {
    IDispatch* frame = nullptr;
    std::function<bool(const std::u16string&)> canAccept;
    std::function<bool(const std::u16string&, NameRefusal*)> accept;
    GtkWidget* dialog = nullptr;
    GtkWidget* entry = nullptr;
    void Watch(GtkWidget* dialog, GtkWidget* entry);
};
// The end of a name dialog: 1 (OK) or 2. A dialog answered without a display (never shown)
// takes what it proposed, through acceptProposal; a refusal is shown through the frame and
// ends as Cancel.
int EndNameDialog(int result, bool shown, IDispatch* frame,
                  const std::function<bool(NameRefusal*)>& acceptProposal);

// A name dialog of this kind (a label and a name entry, OK and Cancel) run through the UI
// service under its id, with the application's windows locked while it is open: 1 (OK, the name
// accepted) or 2, as EndNameDialog answers (without a display the shown name is what OK takes).
struct NameDialogOptions {
    const char* id = "";
    std::string title;
    int dluWidth = 223;
    int dluHeight = 75;
    const char* label = "";
    bool labelBeside = false;  // the label left of the entry, else above it
    const char* entryName = nullptr;  // the entry's widget name, for tests
    std::u16string shown;
    size_t maxChars = kFolderNameChars;
    IDispatch* frame = nullptr;
    std::function<bool(const std::u16string&)> canAccept;
    std::function<bool(const std::u16string&, NameRefusal*)> accept;
};
int RunNameDialog(const NameDialogOptions& options);

class CFolderEditDlg {
public:
    CFolderEditDlg(std::string parent, std::u16string name, IDispatch* frame,
                   size_t maxChars = kFolderNameChars);
    ~CFolderEditDlg();
    CFolderEditDlg(const CFolderEditDlg&) = delete;
    CFolderEditDlg& operator=(const CFolderEditDlg&) = delete;

    // Runs the dialog: 1 (OK) or 2 (Cancel).
    int DoModal();
    // The name after OK.
    const std::u16string& Name() const { return model_.Name(); }
    CFolderEditModel& Model() { return model_; }

private:
    CFolderEditModel model_;
    IDispatch* frame_;
};

}  // namespace vlnbookmark

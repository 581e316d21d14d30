// The saved-route management dialog ("保存結果管理", or the caller's title): the route files of
// one folder with one extension, listed sorted by name, to open, rename or delete.
//
// The decisions lie in CRouteCtrlModel, which the tests drive on real folders: the rows, the
// selection and the buttons it allows, open, delete (asked first) and rename (never over an
// existing file). CRouteCtrlDlg shows it in GTK through the UI service (dialog id "route-ctrl")
// with a multi-selection list and the list's popup menu; without a display the headless backend
// answers it by id, and an answer of 1 opens the first route listed. While it is open the
// application's windows are locked; messages and questions go through the frame's
// MainWindow.MessageBoxAPI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace vlnroute {

// The UI service's id of the management dialog.
inline constexpr char kRouteCtrlDialogId[] = "route-ctrl";
inline constexpr char16_t kRouteCtrlTitle[] = u"保存結果の管理";
// The dialog's buttons (response ids) and the popup menu's commands.
inline constexpr int kRouteCtrlOpen = 1;
inline constexpr int kRouteCtrlClose = 2;
inline constexpr int kRouteCtrlRename = 3;
inline constexpr int kRouteCtrlDelete = 4;
inline constexpr uint32_t kMenuOpen = 1025;
inline constexpr uint32_t kMenuRename = 1026;
inline constexpr uint32_t kMenuDelete = 1027;

// One listed route: its file's name without the extension as the folder holds it, and the text
// shown for it.
struct RouteRow {
    std::string file;
    std::u16string text;
};

class CRouteCtrlModel {
public:
    CRouteCtrlModel(std::string folder, std::string extension, std::u16string title,
                    IDispatch* frame);
    ~CRouteCtrlModel();
    CRouteCtrlModel(const CRouteCtrlModel&) = delete;
    CRouteCtrlModel& operator=(const CRouteCtrlModel&) = delete;

    // Lists the folder again and forgets the selection: every entry that is a file or a link
    // (judged without following it) whose name ends in the extension exactly, sorted by name.
    // An unreadable folder lists nothing.
    void Fill();
    const std::vector<RouteRow>& Rows() const { return rows_; }
    const std::string& Folder() const { return folder_; }
    const std::string& Extension() const { return extension_; }
    const std::u16string& Title() const { return title_; }
    // The file of a row: folder/file + extension.
    std::string PathOf(const RouteRow& row) const;

    // The selected rows (indexes outside the list are dropped), in list order.
    void Select(std::vector<int> indexes);
    const std::vector<int>& Selection() const { return selection_; }
    // What the selection allows: Open and Rename with one row, Delete with one or more.
    bool CanOpen() const { return selection_.size() == 1; }
    bool CanRename() const { return selection_.size() == 1; }
    bool CanDelete() const { return !selection_.empty(); }

    // Chooses the first selected row: false without a selection.
    bool Open();
    const std::string& ChosenPath() const { return chosen_; }

    // Deletes the selected files after asking (caption "ルートの削除", Yes and No): 1 deleted
    // (the list is filled again), 0 nothing asked or not confirmed, -1 a file could not be
    // deleted ("削除に失敗しました。" shown; the list is filled again from what is left).
    int DeleteSelected();
    // Renames the selected row's file to name + extension, never replacing a file: true when
    // moved (the list is filled again); else "ルート名の変更に失敗しました。" is shown.
    bool RenameSelected(std::u16string_view name);

    // A message box through the frame; its answer.
    int32_t Message(std::u16string_view text, std::u16string_view caption, uint32_t style) const;
    IDispatch* Frame() const { return frame_; }

private:
    std::string folder_;
    std::string extension_;
    std::u16string title_;
    IDispatch* frame_;
    std::vector<RouteRow> rows_;
    std::vector<int> selection_;
    std::string chosen_;
};

class CRouteCtrlDlg {
public:
    CRouteCtrlDlg(std::string folder, std::string extension, std::u16string title,
                  IDispatch* frame);
    ~CRouteCtrlDlg();
    CRouteCtrlDlg(const CRouteCtrlDlg&) = delete;
    CRouteCtrlDlg& operator=(const CRouteCtrlDlg&) = delete;

    // Runs the dialog: 1 when a route was chosen (ChosenPath), else 2.
    int DoModal();
    const std::string& ChosenPath() const { return model_.ChosenPath(); }
    CRouteCtrlModel& Model() { return model_; }

private:
    struct View;
    CRouteCtrlModel model_;
};

}  // namespace vlnroute

// The bookmark dialog ("ブックマークの編集"): a bookmark's name, icon and comment, the name tested
// by the tree's name rule before the dialog closes.
//
// The decisions lie in CBookmarkEditModel, which the tests drive; CBookmarkEditDlg shows it in
// GTK through the UI service (dialog id "bookmark-edit"; without a display the headless
// backend answers it by id and the model's proposal stays the answer). While it is open the
// application's windows are locked; refusals are shown through the frame's
// MainWindow.MessageBoxAPI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNBookmark/bitmap/BitmapHelpers.h"
#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "platform/com/com.h"

namespace vlnbookmark {

inline constexpr char kBookmarkDialogId[] = "bookmark-edit";
// Longest name typed, in characters.
inline constexpr size_t kBookmarkNameChars = 255;
// Side of the pictures of the icon list.
inline constexpr int32_t kIconListSide = 32;

class CBookmarkEditModel {
public:
    struct Icon {
        std::string path;  // full path
        Dib picture;       // kIconListSide square; transparent pixels in the key colour
    };

    // folder: the bookmark's folder; name: its name (edit mode) or the proposed one (new
    // mode); iconPath: the full path of its icon; comment: its comment (LF line ends).
    CBookmarkEditModel(std::string folder, std::u16string name, std::string iconPath,
                       std::u16string comment, bool editMode, std::string iconFolder);

    // What the dialog shows when it opens. A new bookmark proposed as "N(d)" (d from 1 to 9)
    // is shown as the first free "N(n)" when "N(d)" is taken and as it is otherwise; any other
    // proposal as the first free of N, N(1), N(2) ...
    const std::u16string& ShownName() const { return initial_; }
    // The pictures of the icon folder's files that load (".ico", ".bmp", ".dib", ".gif",
    // ".jpg" and every ".jp*", in any case), sorted by name.
    const std::vector<Icon>& Icons() const { return icons_; }
    // The entry of the given icon path, else 0; -1 for an empty list.
    int SelectedIcon() const { return selected_; }
    // The comment cut to 2000 CP932 bytes without splitting a character.
    const std::u16string& ShownComment() const { return shownComment_; }

    static bool CanAccept(std::u16string_view typed) { return !typed.empty(); }
    // OK with what was typed and the chosen entry (-1: none, the given icon stays): true, or
    // false with the refusal to show. The whole name is tested (a name too long is refused,
    // never cut); the comment is cut to 2000 bytes at a character boundary.
    bool Accept(std::u16string_view name, std::u16string_view comment, int icon,
                NameRefusal* refusal);

    // After Accept: the name, the chosen icon's file name (without folder) and the comment.
    const std::u16string& Name() const { return name_; }
    std::u16string IconFileName() const;
    const std::string& IconPath() const { return iconPath_; }
    const std::u16string& Comment() const { return comment_; }

private:
    std::string folder_;
    bool editMode_;
    std::u16string initial_;
    std::vector<Icon> icons_;
    int selected_ = -1;
    std::u16string shownComment_;
    std::u16string name_;
    std::string iconPath_;
    std::u16string comment_;
};

class CBookmarkEditDlg {
public:
    // iconFolder empty: the installation's icon folder.
    CBookmarkEditDlg(std::string folder, std::u16string name, std::string iconPath,
                     std::u16string comment, bool editMode, IDispatch* frame,
                     std::string iconFolder = {});
    ~CBookmarkEditDlg();
    CBookmarkEditDlg(const CBookmarkEditDlg&) = delete;
    CBookmarkEditDlg& operator=(const CBookmarkEditDlg&) = delete;

    // Runs the dialog: 1 (OK) or 2 (Cancel).
    int DoModal();
    CBookmarkEditModel& Model() { return model_; }

private:
    CBookmarkEditModel model_;
    IDispatch* frame_;
};

}  // namespace vlnbookmark

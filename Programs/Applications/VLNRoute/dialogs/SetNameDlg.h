// The route-name dialog ("ルート検索結果の保存", or the caller's title): the name under which a
// route file is saved, or the new name of a saved one, checked by the route name rule before
// the dialog closes. Folder and extension are the caller's, so other kinds of route files (".vlc")
// use the same dialog.
//
// The decisions lie in CSetNameModel, which the tests drive on real folders; CSetNameDlg shows it
// in GTK through the UI service (dialog id "route-name"; without a display the headless backend
// answers it by id and the proposal is what OK takes). While it is open the application's
// windows are locked; refusals are shown through the frame's MainWindow.MessageBoxAPI with the
// dialog's title as caption.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "platform/com/com.h"

namespace vlnroute {

// The UI service's id of the name dialog.
inline constexpr char kRouteNameDialogId[] = "route-name";
// The longest name typed into the dialog, in characters.
inline constexpr size_t kRouteNameChars = 60;
inline constexpr char16_t kRouteSaveTitle[] = u"ルート検索結果の保存";

using vlnbookmark::NameRefusal;

// The message of a name the rule refuses (CheckRouteNameInFolder's -2 to -5); empty for the
// other answers.
std::u16string RouteNameMessage(int code);

// A proposed name as the name rule takes it: every character the rule forbids (NUL, and one that
// CP932 cannot carry, included) becomes "_", and it is cut to maxChars characters.
std::u16string ProposedRouteName(std::u16string_view name, size_t maxChars = kRouteNameChars);

// The default name of a saved route: "YYYYMMDD_" and the first point's name, on the local date
// of now.
std::u16string DatedRouteName(std::u16string_view firstPoint, std::time_t now);

// The first name based on base under which folder holds no base + extension: base, else
// "base(1)", "base(2)" ... (any entry counts, a dangling link too); base itself when the path
// would be too long.
std::u16string UniqueRouteName(const std::string& folder, std::u16string_view base,
                               std::string_view extension);

class CSetNameModel {
public:
    // keep: name is shown as it is (a rename); else the proposal made of name is shown (made
    // fit for a file name, shortened to the entry's length and made unique in folder).
    CSetNameModel(std::string folder, std::u16string name, bool keep, std::string extension,
                  std::u16string title);

    const std::u16string& ShownName() const { return shown_; }
    const std::u16string& Title() const { return title_; }
    // OK is offered only while the name typed is not empty.
    static bool CanAccept(std::u16string_view typed) { return !typed.empty(); }
    // OK with the name typed: true (taken) or false with the refusal to show (the dialog stays
    // open with the name selected; an empty name gives no refusal). Every name is checked; only
    // a rename to the name it had skips the test for an existing file.
    bool Accept(std::u16string_view typed, NameRefusal* refusal);
    // The accepted name and its file: folder/name + extension.
    const std::u16string& Name() const { return result_; }
    std::string Path() const;

private:
    std::string folder_;
    std::u16string given_;
    bool keep_;
    std::string extension_;
    std::u16string title_;
    std::u16string shown_;
    std::u16string result_;
};

class CSetNameDlg {
public:
    CSetNameDlg(std::string folder, std::u16string name, bool keep, std::string extension,
                std::u16string title, IDispatch* frame);
    ~CSetNameDlg();
    CSetNameDlg(const CSetNameDlg&) = delete;
    CSetNameDlg& operator=(const CSetNameDlg&) = delete;

    // Runs the dialog: 1 (OK) or 2 (Cancel).
    int DoModal();
    const std::u16string& Name() const { return model_.Name(); }
    std::string Path() const { return model_.Path(); }
    CSetNameModel& Model() { return model_; }

private:
    CSetNameModel model_;
    IDispatch* frame_;
};

}  // namespace vlnroute

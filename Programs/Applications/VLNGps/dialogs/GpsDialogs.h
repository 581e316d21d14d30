// The log name dialogs: "ログファイル名の編集" renames a log (CGpsEditDlg), "ログファイルの
// 保存" names the log a division or a join writes (CGpsSaveDlg). Both take at most 60
// characters and test the name against the folder with ".dat" before they close.
//
// The decisions lie in CGpsNameModel, which the tests drive; the dialogs show it in GTK through
// the UI service (ids "gps-log-edit" and "gps-log-save"; without a display the headless backend
// answers by id and the proposed name is the answer). While a dialog is open the application's
// windows are locked; refusals are shown through the frame's message box.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "platform/com/com.h"

namespace vlngps {

inline constexpr char kGpsEditDialogId[] = "gps-log-edit";
inline constexpr char kGpsSaveDialogId[] = "gps-log-save";
// Longest name typed into the GPS dialogs (the folder dialog of the log tree too).
inline constexpr size_t kGpsNameChars = 60;
// The name the save dialog proposes.
inline constexpr char16_t kNewLogName[] = u"新しいログファイル";

class CGpsNameModel {
public:
    // folder: where the log is (or will be); shown: the name in the field at the start;
    // present: a log's present name (a rename), empty for a new log.
    CGpsNameModel(std::string folder, std::u16string shown, std::u16string present = {});

    const std::u16string& ShownName() const { return shown_; }
    static bool CanAccept(std::u16string_view typed) { return !typed.empty(); }
    // OK with the name typed: true, or false with the refusal to show.
    bool Accept(std::u16string_view typed, vlnbookmark::NameRefusal* refusal);
    const std::u16string& Name() const { return result_; }

private:
    std::string folder_;
    std::u16string shown_;
    std::u16string present_;
    std::u16string result_;
};

class CGpsEditDlg {
public:
    CGpsEditDlg(std::string folder, std::u16string present, IDispatch* frame);
    ~CGpsEditDlg();
    CGpsEditDlg(const CGpsEditDlg&) = delete;
    CGpsEditDlg& operator=(const CGpsEditDlg&) = delete;
    // 1 (OK) or 2 (Cancel).
    int DoModal();
    const std::u16string& Name() const { return model_.Name(); }

private:
    CGpsNameModel model_;
    IDispatch* frame_;
};

class CGpsSaveDlg {
public:
    CGpsSaveDlg(std::string folder, std::u16string preset, std::u16string prompt,
                IDispatch* frame);
    ~CGpsSaveDlg();
    CGpsSaveDlg(const CGpsSaveDlg&) = delete;
    CGpsSaveDlg& operator=(const CGpsSaveDlg&) = delete;
    int DoModal();
    const std::u16string& Name() const { return model_.Name(); }

private:
    CGpsNameModel model_;
    std::u16string prompt_;
    IDispatch* frame_;
};

}  // namespace vlngps

// The login dialog: member ID and password of the on-line service.
//
// Show() returns at once; the dialog then runs from the message loop through the UI service
// (platform/ui), which disables the application's other windows while it is open, and the
// callback hears the result when it closes. Without a display the UI service's headless
// backend answers the dialog "login"; the values then stay those the dialog was opened with.
#pragma once

#include <memory>
#include <string>

#include "Programs/Applications/VLNConnect/Callbacks.h"
#include "platform/loop/loop.h"

namespace vlnconnect {

// Longest member ID and password (CP932 bytes).
inline constexpr size_t kMaxMemberId = 80;
inline constexpr size_t kMaxPassword = 16;
// The dialog's name in the UI service.
inline constexpr char kLoginDialogId[] = "login";

class CInputKeyDlg {
public:
    // The initial values, cut to 80 and 16 bytes of their CP932 form.
    CInputKeyDlg(std::u16string_view memberId, std::u16string_view password);
    // Deleting an open dialog closes it without a callback.
    ~CInputKeyDlg();
    CInputKeyDlg(const CInputKeyDlg&) = delete;
    CInputKeyDlg& operator=(const CInputKeyDlg&) = delete;

    void SetTexts(std::u16string_view caption, std::u16string_view description);
    void SetCallback(IInputKeyDlgCallback* callback);
    // Opens the dialog from the message loop; false when it cannot be scheduled.
    bool Show();
    bool IsOpen() const;

    // The values typed (valid after OK).
    std::u16string GetMemberID() const;
    std::u16string GetPassword() const;

    // The largest prefix of text whose CP932 form has at most maxBytes bytes, without
    // splitting a character.
    static std::u16string CutCp932(std::u16string_view text, size_t maxBytes);

    struct State;

private:
    std::shared_ptr<State> state_;
    loop::MessageWindow window_;
};

}  // namespace vlnconnect

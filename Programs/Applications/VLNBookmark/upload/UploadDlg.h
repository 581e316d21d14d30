// The web memo upload dialog ("Velora Web転送"): asks, posts the form through core::CHttp on a
// worker, and shows the outcome.
//
// CUploadModel holds the states (0 asking, 1 sending, 2 finished), the request and the texts;
// the tests drive it. CUploadDlg shows it in GTK through the UI service (dialog id
// "bookmark-upload"; without a display the headless backend answers by id and nothing is
// sent). Closing the dialog while sending aborts the request and waits for its worker, so no
// completion reaches a closed dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Http.h"
#include "platform/com/com.h"

namespace vlnbookmark {

inline constexpr char kUploadDialogId[] = "bookmark-upload";
inline constexpr char16_t kUploadAgent[] = u"Veloranet 10.0";

class CUploadModel : public core::IHttpReadyStateSink {
public:
    enum State : int32_t { kAsking = 0, kSending = 1, kFinished = 2 };

    CUploadModel(std::u16string url, std::string form);
    ~CUploadModel();
    CUploadModel(const CUploadModel&) = delete;
    CUploadModel& operator=(const CUploadModel&) = delete;

    State GetState() const { return state_; }
    const std::u16string& Message() const { return message_; }
    bool OkShown() const { return okShown_; }
    bool CancelShown() const { return cancelShown_; }
    // Told after every change of state or text (on the GUI thread).
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // OK: in state 0 starts the request (true: the dialog stays); in 1 and 2 the dialog
    // closes (false).
    bool Ok();
    // Cancel: in state 1 aborts the request (true: the dialog stays, finished); in 0 and 2
    // the dialog closes (false).
    bool Cancel();
    // The dialog closes by other means (close box, Escape): any request is aborted and joined.
    void Close();

    // IHttpReadyStateSink: the end of the request.
    int OnReadyStateChange() override;

    const std::u16string& Url() const { return url_; }
    const std::string& Form() const { return form_; }

private:
    void Finish(std::u16string message);
    void Changed();

    std::u16string url_;
    std::string form_;
    core::CHttp http_;
    State state_ = kAsking;
    std::u16string message_;
    bool okShown_ = true;
    bool cancelShown_ = true;
    std::function<void()> onChange_;
};

class CUploadDlg {
public:
    CUploadDlg(std::u16string url, std::string form) : model_(std::move(url), std::move(form)) {}
    // Runs the dialog until it closes; the UI service's result.
    int DoModal();
    CUploadModel& Model() { return model_; }

private:
    CUploadModel model_;
};

// The whole upload of one bookmark for the module object: reads Frame.NetConnect's AuthKey
// and AuthPassword, builds the form (-17 when it cannot be built: no dialog), runs the dialog
// and answers 0.
int32_t BookmarkUpload(IDispatch* frame, std::u16string_view title, int32_t longitude,
                       int32_t latitude, int32_t realScale, std::u16string_view comment);

}  // namespace vlnbookmark

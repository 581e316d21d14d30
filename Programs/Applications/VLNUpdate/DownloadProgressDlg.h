// The download's progress dialog: the package being fetched, the sizes, a progress bar and a
// cancel button. A GTK window when GTK has a display; without one it keeps the same state
// without a window, so the flow is the same. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
namespace winlock {
class AppWindowLock;
}

namespace vlnupdate {

inline constexpr char16_t kDownloadCaption[] = u"Veloranet プログラムダウンロード";
inline constexpr char16_t kDownloadCancelling[] = u"キャンセル中です．．．";

class CDownloadProgressDlg {
public:
    // onCancel: what the cancel button does besides the dialog's own change (once).
    explicit CDownloadProgressDlg(std::function<void()> onCancel);
    ~CDownloadProgressDlg();
    CDownloadProgressDlg(const CDownloadProgressDlg&) = delete;
    CDownloadProgressDlg& operator=(const CDownloadProgressDlg&) = delete;

    // Creates the dialog over the application's windows, which are locked while it lives.
    void Create();
    void Destroy();

    void OnStart(uint64_t displaySize);
    void OnProgress(int percent, uint64_t count, uint64_t displaySize);
    void OnPackage(const std::u16string& name, const std::u16string& version);
    void PressCancel();

    const std::u16string& PackageText() const { return packageText_; }
    const std::u16string& SizeText() const { return sizeText_; }
    int Percent() const { return percent_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    bool HasWindow() const { return window_ != nullptr; }
    GtkWidget* Window() const { return window_; }

private:
    void Refresh();

    std::function<void()> onCancel_;
    GtkWidget* window_ = nullptr;
    GtkWidget* package_ = nullptr;
    GtkWidget* size_ = nullptr;
    GtkWidget* bar_ = nullptr;
    GtkWidget* cancel_ = nullptr;
    std::unique_ptr<winlock::AppWindowLock> lock_;
    std::u16string packageText_, sizeText_;
    int percent_ = 0;
    bool cancelEnabled_ = true;
};

}  // namespace vlnupdate

// The frame's answers to the map module's cache, disk-space and logo-table callbacks: the
// messages in the user's words, the decision whether to delete, convert or reduce the cache,
// and the two modeless progress dialogs with their cancel buttons.
//
// While the conversion or the reduction runs, the frame's ExecPlugin lock is held (the frame's
// own "LockExecPlugin" / "UnlockExecPlugin", called by name) and the application's windows are
// locked by the dialog's window lock, so the user stays in the dialog. Neither dialog closes
// itself: the map's completion call closes it.
//
// The dialog and its lock are made before the map is asked to start, so a map that completes
// from inside ConvertCacheData or Reduce finds the dialog open and closes it; a call that the
// map refuses closes the dialog at once as a completion would.
//
// The dialogs are GTK windows when GTK has a display; without one (tests, a program started
// without display) they keep the same state without a window, so the flow is the same.
//
// Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Programs/Applications/VLNMain/FrameServices.h"
#include "platform/com/com.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace winlock {
class AppWindowLock;
}

namespace vlnmain {

// Message texts and captions.
inline constexpr char16_t kCaptionMap[] = u"地図";
inline constexpr char16_t kCaptionDiskSpace[] = u"ディスク容量";
inline constexpr char16_t kMsgWriteError[] =
    u"地図データの書き込みに失敗しました。\nアプリケーションの再起動後、同じ現象が再現する場合は、"
    u"サポートまでお問合わせください。";
inline constexpr char16_t kMsgSpaceLow[] =
    u"ハードディスクの容量が残り少なくなっています。\n不要なファイルを削除して下さい。";
inline constexpr char16_t kMsgNoSpace[] =
    u"ハードディスクの空き容量がありません。\n地図データを保存する場合は不要なファイルを削除して"
    u"ください。";
inline constexpr char16_t kMsgLastChance[] =
    u"ハードディスクの容量が残り少なくなっています。\n使用頻度の低い地図データを削除しますか？";
inline constexpr char16_t kMsgPartlyInvalid[] =
    u"参照している地図データが一部無効のため、\n無効なデータを使用しないで処理を続けます。";
inline constexpr char16_t kMsgDelete1[] = u"無効な地図データを削除します。（１）";
inline constexpr char16_t kMsgDelete0[] = u"無効な地図データを削除します。（０）";
inline constexpr char16_t kMsgNoSpaceToConvert[] =
    u"変換処理を行うための空き容量がありません。\n不要なファイルを削除して下さい。";
inline constexpr char16_t kMsgConversionWriteError[] =
    u"変換処理中にファイルの書き込みエラーが発生しました。\nアプリケーションを再起動することで、"
    u"変換処理を再開することが出来ます。";
// The logo-table message: the status goes between the two parts, in brackets.
std::u16string LogoTableMessage(int32_t status);

// Texts of the conversion dialog.
inline constexpr char16_t kConvCaption[] = u"地図データ変換中";
inline constexpr char16_t kConvText[] =
    u"地図の表示速度を向上するため、地図データの変換をしています。\n変換を中断した場合は、"
    u"残りの変換処理を次回起動時におこないます。";
inline constexpr char16_t kConvCancelling[] = u"キャンセル中です．．．";
inline constexpr char16_t kReduceCaption[] = u"地図データ削除中";
inline constexpr char16_t kCancelLabel[] = u"キャンセル";

// The reduction dialog: one cancel button, which only sets the cancel flag.
class CCacheReduceDlg {
public:
    CCacheReduceDlg();
    ~CCacheReduceDlg();
    CCacheReduceDlg(const CCacheReduceDlg&) = delete;
    CCacheReduceDlg& operator=(const CCacheReduceDlg&) = delete;

    // Makes the window lock and, when GTK has a display, the window, and shows it.
    void Create();
    // Destroys the window, then the window lock (the application's windows are usable again).
    void Destroy();

    // What the cancel button does.
    void PressCancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    GtkWindow* Window() const;
    bool HasWindowLock() const { return lock_ != nullptr; }

private:
    GtkWidget* window_ = nullptr;
    bool cancelled_ = false;
    std::unique_ptr<winlock::AppWindowLock> lock_;
};

// The conversion dialog: a progress bar (0 to 99), the explanation, the stage text "(n/10)"
// and a cancel button that sets the cancel flag, disables itself and says it is cancelling.
class CConvCacheDataDlg {
public:
    CConvCacheDataDlg();
    ~CConvCacheDataDlg();
    CConvCacheDataDlg(const CConvCacheDataDlg&) = delete;
    CConvCacheDataDlg& operator=(const CConvCacheDataDlg&) = delete;

    void Create();
    void Destroy();

    // Shows the progress p of the map (0 to 1000).
    void SetProgress(int32_t progress);
    // Puts the bar at its end.
    void SetBarToEnd() { SetBar(kBarMax); }

    void PressCancel();
    bool Cancelled() const { return cancelled_; }

    // What the dialog shows.
    const std::u16string& StageText() const { return stageText_; }
    const std::u16string& Text() const { return text_; }
    int32_t Bar() const { return bar_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    GtkWindow* Window() const;
    bool HasWindowLock() const { return lock_ != nullptr; }

    static constexpr int32_t kBarMax = 99;

private:
    void SetBar(int32_t position);

    GtkWidget* window_ = nullptr;
    GtkWidget* bar_widget_ = nullptr;
    GtkWidget* text_widget_ = nullptr;
    GtkWidget* stage_widget_ = nullptr;
    GtkWidget* cancel_widget_ = nullptr;
    bool cancelled_ = false;
    int32_t lastStage_ = 0;
    int32_t bar_ = 0;
    bool cancelEnabled_ = true;
    std::u16string stageText_ = u"(0/10)";
    std::u16string text_ = kConvText;
    std::unique_ptr<winlock::AppWindowLock> lock_;
};

class CMapCacheDialogs final : public IFrameMapCacheEvents {
public:
    // frame: the frame object; not counted, because the frame owns this object and outlives
    // it. runNextTask runs the frame's next start-up task.
    CMapCacheDialogs(IDispatch* frame, std::function<void()> runNextTask);
    ~CMapCacheDialogs() override;

    void OnCompleteReduce() override;
    void OnProgressReduce(LONG* continueFlag) override;
    void OnWriteError() override;
    void OnLastChance() override;
    void OnBeforeOverflow() override;
    void OnNotEnoughSpace() override;
    void OnCompleteCheckCacheData(int32_t invalid, int32_t state) override;
    void OnProgressConvCacheData(LONG* continueFlag, int32_t progress) override;
    void OnCompleteConvCacheData(int32_t status) override;
    void OnGetLogoTable(int32_t status) override;

    // The open dialogs, or null.
    CConvCacheDataDlg* ConversionDialog() const { return conv_.get(); }
    CCacheReduceDlg* ReductionDialog() const { return reduce_.get(); }

private:
    // A message box over the main window (Frame.MainWindow.MessageBox).
    int32_t Message(const char16_t* text, const char16_t* caption, uint32_t style);
    // Calls a name of the frame's Map object; the call's HRESULT.
    HRESULT CallMap(const char16_t* name, const VARIANT* argument = nullptr);
    void CallFrame(const char16_t* name);
    void StartConversion();
    void EndConversion(int32_t status);
    void EndReduction();
    void RunNextTask();

    IDispatch* frame_;
    std::function<void()> runNextTask_;
    std::unique_ptr<CConvCacheDataDlg> conv_;
    std::unique_ptr<CCacheReduceDlg> reduce_;
};

}  // namespace vlnmain

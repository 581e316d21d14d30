// One print run: the page setup, layout, the preview and the printing of a job, with what the
// user sees of them behind IPrintUI (GTK dialogs in the program, a scripted stand-in in tests).
#pragma once

#include "Programs/Applications/VLNPrint/PageLayout.h"

namespace vlnprint {

struct PageSetupRequest {
    std::u16string title;
    bool editable = false;
    CPrintBase* job = nullptr;
    uint32_t owner = 0;  // the owner window's handle id
};

class IPrintUI {
public:
    virtual ~IPrintUI() = default;
    // 0 print, 2 preview, 1 cancelled, -2 failure. Edits the copies it is given.
    virtual int32_t PageSetup(const PageSetupRequest& request, PrintSettings* settings,
                              printing::PrinterSelection* selection, OptionList* options) = 0;
    // The preview of the job's pages: 1 when the user chose to print from it.
    virtual int32_t Preview(const PageSetupRequest& request, CPrintDev& device,
                            const PrintSettings& settings, PreviewWindowState* placement) = 0;
    // A message box (text, caption, MB_ style) over the owner.
    virtual void Message(std::u16string_view text, std::u16string_view caption, int32_t style) = 0;
    // The progress dialog: pages are reported as they start; the loop asks Cancelled after each
    // page (the dialog's events are served meanwhile).
    virtual void ProgressStart(std::u16string_view title, std::u16string_view printer) = 0;
    virtual void ProgressPage(int32_t page, int32_t count) = 0;
    virtual bool Cancelled() = 0;
    virtual void ProgressEnd() = 0;
};

inline constexpr int32_t kDefaultMargin = 1000;
inline constexpr char16_t kFailedMessage[] = u"印刷に失敗しました。";
inline constexpr char16_t kNoDeviceMessage[] = u"プリンタデバイスを取得できませんでした。";
inline constexpr char16_t kAreaMessage[] =
    u"印字領域が小さすぎます。\n余白の設定を小さくするか、用紙サイズを変更してください。";
inline constexpr char16_t kIconMessage[] =
    u"不正なブックマークアイコンが表示されているため印刷できません。\n該当するブックマークのアイコンを変更して、もう一度お試しください。";

// The message of a run's status (-1, -2, -10, -11), or null.
const char16_t* StatusMessage(int32_t status);

// The printer selection of the system's default printer with the stored paper choices applied
// when the stored identity is that printer's; false when there is no default printer.
bool DefaultPrinterSelection(const PrintSettings& stored, printing::PrinterSelection* out);

// The page setup rounds, layout, preview and printing of a job; then the job's Term. The
// settings, placement and selection are taken over only when the job printed. Answers 0 done,
// 1 cancelled, -1 failure, -2 no printer device.
int32_t RunPrint(IPrintUI& ui, CPrintBase& job, uint32_t owner, PrintSettings* settings,
                 PreviewWindowState* preview, printing::PrinterSelection* selection);

// The page loop on the printer: 0 done (or cancelled: nothing is printed), -1 failure.
int32_t PrintPages(IPrintUI& ui, CPrintBase& job, CPrintDev& device, const PrintSettings& settings);

}  // namespace vlnprint

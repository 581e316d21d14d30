/*
 * Takes a print job from the page setup through layout and optional preview to the printer.
 * RunPrint loops over the dialogs until the user prints or cancels or an error ends it, and
 * PrintPages then sends the selected pages. Negative statuses are failures, which StatusMessage
 * turns into text. The caller's settings, preview placement and selection receive the user's
 * choices only when printing begins.
 */
#include "platform/text/codepage.h"
#include "Programs/Applications/VLNPrint/PrintRun.h"

namespace vlnprint {

// Null means there is nothing to show, as for 0 and 1.
const char16_t* StatusMessage(int32_t status) {
    switch (status) {
        case -1: return kFailedMessage;
        case -2: return kNoDeviceMessage;
        case -10: return kAreaMessage;
        case -11: return kIconMessage;
        default: return nullptr;
    }
}

// Starts from the default printer's own selection and applies the stored paper values only if they
// were saved for that same printer. A negative value counts as not set, and a medium or source the
// printer does not offer leaves its default in place.
bool DefaultPrinterSelection(const PrintSettings& stored, printing::PrinterSelection* out) {
    std::optional<printing::Destination> d = printing::DefaultDestination();
    if (!d) return false;
    printing::PrinterSelection s = printing::DefaultSelection(*d);
    if (printing::PrinterIdentity(d->name) == stored.printer) {
        if (stored.paperSize >= 0) {
            const std::string m = printing::MediumOfPaperCode(stored.paperSize);
            if (!m.empty() && d->FindMedium(m)) s.medium = m;
        }
        if (stored.paperSource >= 0) {
            const std::string src = printing::SourceOfCode(stored.paperSource);
            for (const std::string& have : d->sources)
                if (have == src) s.source = src;
        }
        if (stored.orientation >= 0) s.orientation = stored.orientation == 2 ? 2 : 1;
    }
    *out = s;
    return true;
}

// Returns 0 or -1. A cancel during printing also gives 0, so RunPrint treats it as a completed run
// and its choices are kept.
int32_t PrintPages(IPrintUI& ui, CPrintBase& job, CPrintDev& device, const PrintSettings& settings) {
    ui.ProgressStart(job.GetTitle(), device.Name());
    job.SetPreviewMode(false);
    if (!device.StartDoc(u"Veloranet")) {
        ui.ProgressEnd();
        return -1;
    }
    const printing::DeviceMetrics& m = device.Metrics();
    const gdi::Rect paper{0, 0, m.physicalWidth, m.physicalHeight};
    int32_t started = 0;
    bool failed = false;
    for (int32_t page = 0; page < job.GetPageCount() && !failed; ++page) {
        if (ui.Cancelled()) break;
        if (!job.IsPageSelected(page)) continue;
        // Counts selected pages, not page numbers: with pages 1 and 4 selected, the progress reads
        // 1 of 2 and then 2 of 2.
        ++started;
        gdi::DeviceContext* dc = device.StartPage();
        if (!dc) {
            failed = true;
            break;
        }
        ui.ProgressPage(started, job.GetSelectedPageCount());
        if (!ComposePage(*dc, device, job, settings, paper, page,
                         {m.physicalOffsetX, m.physicalOffsetY}))
            failed = true;
        // The page is closed even when composing it failed; the failure then ends the loop and the
        // document is aborted below.
        if (!device.EndPage()) failed = true;
    }
    // Tested before failed, so a cancel wins over a page error and reports no failure.
    if (ui.Cancelled()) {
        // A cancel drops the document: the printer's job is cancelled, no file is written.
        device.AbortDoc();
        ui.ProgressEnd();
        return 0;
    }
    if (failed) {
        device.AbortDoc();
        ui.ProgressEnd();
        return -1;
    }
    const bool ok = device.EndDoc();
    ui.ProgressEnd();
    return ok ? 0 : -1;
}

// Term is called once on each way out, with true only for status 0.
int32_t RunPrint(IPrintUI& ui, CPrintBase& job, uint32_t owner, PrintSettings* settings,
                 PreviewWindowState* preview, printing::PrinterSelection* selection) {
    OptionList options = job.GetUIList();
    const std::u16string title = job.GetTitle();
    int32_t status = 1;
    if (selection->Empty()) {
        if (!DefaultPrinterSelection(*settings, selection)) {
            job.Term(false, options);
            return -2;
        }
    }
    // Margins never set take the page setup's defaults, 10 mm on every side.
    if (!settings->MarginsSet()) settings->margins = {kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};
    for (;;) {
        // Working copies for this round. A cancel, an error or a return from the preview drops
        // them, while options lies outside the loop and carries its changes into the next page
        // setup.
        PrintSettings s = *settings;
        PreviewWindowState pv = *preview;
        printing::PrinterSelection sel = *selection;
        PageSetupRequest request{title, job.CanEditHeaderFooter(), &job, owner};
        const int32_t setup = ui.PageSetup(request, &s, &sel, &options);
        // The page setup answers 0 to print, 2 to preview and 1 to cancel; other values end the
        // run with -2.
        if (setup == 1) {
            status = 1;
            break;
        }
        if (setup != 0 && setup != 2) {
            status = -2;
            break;
        }
        // The paper choices are stored with the identity of the printer they belong to.
        s.printer = printing::PrinterIdentity(sel.destination);
        s.paperSize = printing::PaperCodeOfMedium(sel.medium);
        s.paperSource = printing::SourceCodeOf(sel.source);
        s.orientation = sel.orientation == 2 ? 2 : 1;
        job.SetSettings(s);
        CPrintDev device;
        if (device.Open(sel) != 0) {
            status = -2;
            break;
        }
        PageGeometry g;
        // Preset so that a page without room for its body gives the same message as a job whose
        // Calc reports -10. Both lead back to the page setup.
        int32_t calc = -10;
        if (ComputeGeometry(device.Metrics(), s, &g)) calc = job.Calc(device, g.bands, options);
        if (calc == -10 || calc == -11) {
            ui.Message(StatusMessage(calc), title, 0);
            continue;
        }
        if (calc < 0) {
            status = -1;
            break;
        }
        if (setup == 2) {
            job.SetPreviewMode(title != u"ルート");
            const int32_t answer = ui.Preview(request, device, s, &pv);
            job.SetPreviewMode(false);
            // Only the answer 1 goes on to print; any other closes the preview and reopens the
            // page setup.
            if (answer != 1) continue;
        }
        *settings = s;
        *preview = pv;
        *selection = sel;
        status = PrintPages(ui, job, device, s);
        break;
    }
    job.Term(status == 0, options);
    return status;
}

}  // namespace vlnprint

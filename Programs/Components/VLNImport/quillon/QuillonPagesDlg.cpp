/*
 * Supplies the pages from which the two imports start. The spot page inherits its file choice and
 * sets only texts, filter and initial folder; the route page offers no choice, gathers the files
 * itself when its button is pressed and passes them to the callback it was built with.
 */
#include <gtk/gtk.h>

#include <utility>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/quillon/QuillonEngines.h"
#include "Programs/Components/VLNImport/quillon/QuillonImport.h"

namespace vlnimport {

CVLQSpotImportDlg2::CVLQSpotImportDlg2(SourceFn start) : CFilePage(std::move(start)) {
    SetText(u"Velora QUILLON で登録されているマイスポットを Veloranet のブックマークとして取り込みます。");
    SetFilter(u"Velora QUILLONマイスポット(*.qmp)", "*.qmp");
}

std::string CVLQSpotImportDlg2::GetInitialFolder() {
    std::string folder;
    return QuillonDataFolder(&folder) ? folder : CFilePage::GetInitialFolder();
}

CVLQRouteImportDlg1::CVLQRouteImportDlg1(SourceFn start) : start_(std::move(start)) {}

void CVLQRouteImportDlg1::Build(GtkWidget* page) {
    PageLabel(page, kIdText,
              u"Velora QUILLON で登録されているマイルートを Veloranet のルートとして取り込みます。");
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(page), spacer, TRUE, TRUE, 0);
    GtkWidget* next = AddWizardButtons(page, "次へ", [this] { OnNext(); });
    // Nothing has to be chosen on this page, so the button is usable from the start.
    gtk_widget_set_sensitive(next, TRUE);
}

void CVLQRouteImportDlg1::OnNext() {
    // A second press must not start a second run; the mark and the disabled button are both set
    // before start_ is called.
    if (IsStarted()) return;
    std::string folder;
    std::vector<std::string> files;
    if (QuillonDataFolder(&folder)) files = FindQuillonRoutes(folder);
    MarkStarted();
    EnableControl(widget(), kIdNext, false);
    // Called with an empty list too, when the data folder is unknown or holds no route file.
    if (start_) start_(folder, files);
    Post(kNextPageMessage);
}

}  // namespace vlnimport

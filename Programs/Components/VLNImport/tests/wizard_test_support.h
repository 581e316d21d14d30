// Test support for the import tool's pages on the real dialog: GTK on the test's display, the
// headless UI backend answering and recording boxes and choosers, a scratch user, and look-ups
// and clicks by control id.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/MainDlg.h"
#include "Programs/Components/VLNImport/TopPageDlg.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/pages/WizardPage.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnimport::testing {

using BoxKind = ui::HeadlessBackend::Call::Kind;

class WizardDialogTest : public ::testing::Test {
protected:
    explicit WizardDialogTest(const std::string& prefix) : env_(prefix) {}

    // Fills the engine table before the dialog makes its engines.
    virtual void RegisterTestEngines() = 0;
    // The engine types the test registered, cleared again at the end.
    virtual std::vector<int> TestTypes() const = 0;

    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(env_.Path("install/System"), ec));
        vfs::SetInstallFolderOverride(env_.Path("install"));
        ui_test::PrepareGtk();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ASSERT_TRUE(loop::Init());
        auto backend = std::make_unique<ui::HeadlessBackend>();
        boxes_ = backend.get();
        ui::SetBackend(std::move(backend));
        RegisterTestEngines();
        dialog_ = std::make_unique<CMainDlg>();
        dialog_->Create();
        Pump();
    }
    void TearDown() override {
        dialog_.reset();
        for (int type : TestTypes()) SetEngineFactory(type, {});
        ui::SetBackend(nullptr);
        Pump();
        loop::Shutdown();
        vfs::SetInstallFolderOverride("");
    }

    static void Pump() {
        for (int i = 0; i < 5; ++i) {
            loop::Pump();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
    }
    // Pumps until done() holds (at most 20 seconds).
    static bool PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            Pump();
            if (!done()) g_usleep(10000);
        }
        return done();
    }

    GtkWidget* Top() { return dialog_->topPage()->widget(); }
    GtkWidget* Shown() {
        CWizardPage* page = dialog_->wizard().CurrentPage();
        return page ? page->widget() : nullptr;
    }
    // Clicks the enabled button id inside root and lets the posts it made arrive.
    static void Click(GtkWidget* root, int id) {
        GtkWidget* w = FindControl(root, id);
        ASSERT_NE(w, nullptr) << id;
        ASSERT_TRUE(gtk_widget_get_sensitive(w)) << id;
        gtk_button_clicked(GTK_BUTTON(w));
        Pump();
    }
    static bool Sensitive(GtkWidget* root, int id) {
        GtkWidget* w = FindControl(root, id);
        return w && gtk_widget_get_sensitive(w);
    }
    static std::string LabelText(GtkWidget* root, int id) {
        GtkWidget* w = FindControl(root, id);
        return w && GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : "<none>";
    }
    // The text of a label or a text view, "<none>" when id names neither.
    static std::string ControlText(GtkWidget* root, int id) {
        GtkWidget* w = FindControl(root, id);
        if (w && GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
        if (!w || !GTK_IS_TEXT_VIEW(w)) return "<none>";
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
        GtkTextIter a, b;
        gtk_text_buffer_get_bounds(buffer, &a, &b);
        gchar* text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
        std::string out = text;
        g_free(text);
        return out;
    }
    // Selects the root row of the folder tree of page.
    static void SelectTreeRoot(GtkWidget* page) {
        GtkTreeView* tree = GTK_TREE_VIEW(FindControl(page, kIdFolderTree));
        GtkTreePath* root = gtk_tree_path_new_first();
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), root);
        gtk_tree_path_free(root);
        Pump();
    }
    // The texts of one column of the list view id, top to bottom.
    static std::vector<std::string> Column(GtkWidget* root, int list, int column) {
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(FindControl(root, list)));
        std::vector<std::string> out;
        GtkTreeIter iter;
        for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar* text = nullptr;
            gtk_tree_model_get(model, &iter, column, &text, -1);
            out.push_back(text ? text : "");
            g_free(text);
        }
        return out;
    }
    // Selects exactly these rows of the list view id.
    static void SelectRows(GtkWidget* root, int list, const std::vector<int>& rows) {
        GtkTreeSelection* selection =
            gtk_tree_view_get_selection(GTK_TREE_VIEW(FindControl(root, list)));
        gtk_tree_selection_unselect_all(selection);
        for (int row : rows) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        Pump();
    }
    // Selects the row of the folder tree whose path (from the root row) is indices, expanding
    // the rows on the way.
    static void SelectTreeRow(GtkWidget* page, const std::vector<int>& indices) {
        GtkTreeView* view = GTK_TREE_VIEW(FindControl(page, kIdFolderTree));
        GtkTreePath* path = gtk_tree_path_new();
        for (size_t i = 0; i < indices.size(); ++i) {
            gtk_tree_path_append_index(path, indices[i]);
            if (i + 1 < indices.size()) gtk_tree_view_expand_row(view, path, FALSE);
        }
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
        gtk_tree_path_free(path);
        Pump();
    }
    // The message boxes shown so far, in order.
    std::vector<ui::HeadlessBackend::Call> Boxes() const {
        std::vector<ui::HeadlessBackend::Call> boxes;
        for (const auto& c : boxes_->calls()) {
            if (c.kind == BoxKind::kMessageBox) boxes.push_back(c);
        }
        return boxes;
    }

    vln::testing::ScratchUserEnv env_;
    ui::HeadlessBackend* boxes_ = nullptr;
    std::unique_ptr<CMainDlg> dialog_;
};

}  // namespace vlnimport::testing

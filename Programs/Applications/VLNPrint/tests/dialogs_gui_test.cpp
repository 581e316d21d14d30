// The print run's dialogs on a display: the page setup with the map print's options and its
// mode locks, the specifier menu and margins; the preview's paging, zoom and map picture
// cache; the progress dialog's cancel, which leaves no file.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "Programs/Applications/VLNPrint/ExtPrint.h"
#include "Programs/Applications/VLNPrint/MapPrint.h"
#include "Programs/Applications/VLNPrint/PrintObject.h"
#include "Programs/Applications/VLNPrint/dialogs/PreviewDlg.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/font.h"
#include "platform/gdi/view_window.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"

using namespace vlnprint;
using vln::testing::CScriptObject;
using vln::testing::MakeObject;
using Args = std::vector<com::Variant>;

namespace {

using ui_test::WhenShown;

// Runs the events that are ready without waiting for new ones. It stops when nothing is pending,
// and after 200 rounds at the latest, so a source that is always ready cannot hang the test.
void Pump() {
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// Lets the window paint what it was asked to (the frame clock runs on timers).
void Repaint(GtkWidget* window) {
    // Queuing only marks the window as dirty; the painting itself happens in the iterations below.
    gtk_widget_queue_draw(window);
    // The monotonic clock counts microseconds, so the loop runs for 0.2 s. It goes on even when no
    // event is ready, because the paint may come from a timer that has yet to fire; the 2 ms sleep
    // keeps it from spinning.
    const gint64 end = g_get_monotonic_time() + 200000;
    while (g_get_monotonic_time() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
}

// A screenshot of a window for whoever looks at the run (VLN_TEST_SHOTS names the folder).
void Shot(GtkWidget* window, const std::string& name) {
    const char* folder = std::getenv("VLN_TEST_SHOTS");
    // Without the variable nothing happens at all, not even the Pump, so a test must not count on
    // Shot to process its events.
    if (!folder) return;
    Pump();
    GdkWindow* w = gtk_widget_get_window(window);
    // Gives null when the window's contents cannot be read; otherwise the caller owns the picture
    // and has to unref it.
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    if (pb) {
        gdk_pixbuf_save(pb, (std::string(folder) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }
}

// Finds the first button whose label matches exactly, mnemonic underscore included: the page
// setup's "_OK" and the preview's "OK" are different labels here. Check and radio buttons are
// found too, since GTK derives them from GtkButton. A button without a label text is passed over,
// and null means no match.
GtkWidget* ByLabel(GtkWidget* root, const std::string& label) {
    for (GtkWidget* w : ui_test::Descendants(root)) {
        if (GTK_IS_BUTTON(w)) {
            const char* l = gtk_button_get_label(GTK_BUTTON(w));
            if (l && label == l) return w;
        }
    }
    return nullptr;
}

// A missing widget counts as not active; any other must be a toggle button.
bool Active(GtkWidget* w) { return w && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)); }

class PrintDialogsGui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(ui_test::UseGtkBackend()) << "GTK cannot open the test display";
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        pdf_ = env_.Path("out.pdf");
        // The one destination is a file in the scratch folder and also the default, so
        // DefaultPrinterSelection finds a printer whatever the machine has installed, and the
        // tests know where the output would appear.
        setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf_).c_str(), 1);
        setenv("VLN_PRINT_DEFAULT", "PDF", 1);
        ui_ = MakeGtkPrintUI();
    }
    void TearDown() override {
        // The print UI goes first, while the GTK backend it was made for is still in place. The
        // variables belong to the whole process and would otherwise reach the next test.
        ui_.reset();
        unsetenv("VLN_PRINT_DESTINATIONS");
        unsetenv("VLN_PRINT_DEFAULT");
        ui_test::DropGtkBackend();
    }
    vln::testing::ScratchUserEnv env_;
    std::string pdf_;
    std::unique_ptr<IPrintUI> ui_;
};

}  // namespace

TEST_F(PrintDialogsGui, PageSetupShowsTheMapOptionsAndLocksThePrintAreaInMultiSheetMode) {
    CMapPrint job;
    OptionList options = job.GetUIList();
    PrintSettings settings;
    // Margins are hundredths of a millimetre: 1050 appears in the dialog as "10.5", 1025 as
    // "10.25" and 1000 as "10".
    settings.margins = {1050, 1025, 1000, 1000};
    settings.texts[kHeaderLeft] = "H";
    printing::PrinterSelection sel;
    ASSERT_TRUE(DefaultPrinterSelection(settings, &sel));
    PageSetupRequest request{kMapPrintTitle, true, &job, 0};
    // PageSetup returns only when its dialog is answered, so the steps are handed over beforehand
    // under the dialog's title. The lambda ends with a response, which lets the call below return.
    WhenShown act("地図印刷", [&](GtkWidget* d) {
        Shot(d, "page_setup");
        // A multiset, because two margins both read "10" and a set would merge them. Entries
        // inside a combo box are left out, as they belong to the combo and not to the margins or
        // texts.
        std::multiset<std::string> texts;
        for (GtkWidget* w : ui_test::Descendants(d))
            if (GTK_IS_ENTRY(w) && !GTK_IS_COMBO_BOX(gtk_widget_get_parent(w))) texts.insert(gtk_entry_get_text(GTK_ENTRY(w)));
        EXPECT_EQ(texts.size(), 10u);  // four margins, six header and footer texts
        EXPECT_EQ(texts.count("10.5"), 1u);
        EXPECT_EQ(texts.count("10.25"), 1u);
        EXPECT_EQ(texts.count("10"), 2u);
        EXPECT_EQ(texts.count("H"), 1u);
        GtkWidget* deca = ByLabel(d, "デカ地図印刷");
        GtkWidget* label = ByLabel(d, "余白にのりしろ番号を印刷");
        GtkWidget* area2 = ByLabel(d, "画面に表示中の範囲のみ印刷");
        GtkWidget* area1 = ByLabel(d, "用紙に入るだけ印刷 (標準）");
        ASSERT_TRUE(deca && label && area1 && area2);
        EXPECT_FALSE(gtk_widget_get_sensitive(label));
        // The second print area is chosen first, so that switching to multi-sheet mode has to move
        // the choice back to the first as well as lock the second. Otherwise the check of area1
        // would prove nothing.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(area2), TRUE);
        gtk_button_clicked(GTK_BUTTON(deca));
        EXPECT_TRUE(gtk_widget_get_sensitive(label));
        EXPECT_FALSE(gtk_widget_get_sensitive(area2));
        EXPECT_TRUE(Active(area1));
        // Possible only now that the mode has unlocked it; the returned options must show it
        // ticked.
        gtk_button_clicked(GTK_BUTTON(label));
        // The specifier menu of the first "▼" appends "%s" (its first entry) to the header's left text.
        GtkWidget* arrow = nullptr;
        // Each arrow button carries its entry under the key "vln-entry". The text "H" was counted
        // exactly once above, so it singles out the button of the header's left text.
        for (GtkWidget* w : ui_test::Descendants(d)) {
            auto* entry = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), "vln-entry"));
            if (GTK_IS_BUTTON(w) && entry && std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "H") arrow = w;
        }
        ASSERT_TRUE(arrow);
        gtk_button_clicked(GTK_BUTTON(arrow));
        Pump();
        // This list belongs to GTK and must not be freed, unlike the list of children taken from
        // the menu below.
        GList* menus = gtk_menu_get_for_attach_widget(arrow);
        ASSERT_TRUE(menus);
        GList* items = gtk_container_get_children(GTK_CONTAINER(menus->data));
        // Activating the entry runs its handler without a pointer click, so the menu has to be
        // closed by hand afterwards.
        gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
        g_list_free(items);
        gtk_menu_popdown(GTK_MENU(menus->data));
        Shot(d, "page_setup_deca");
        gtk_dialog_response(GTK_DIALOG(d), ui::IDOK);
    });
    // The result 0 stands for print. The edited values come back through the pointers, so the
    // checks below read the caller's own settings and options.
    EXPECT_EQ(ui_->PageSetup(request, &settings, &sel, &options), 0);
    EXPECT_TRUE(act.acted());
    EXPECT_TRUE(options[kOptDeca].BoolValue());
    EXPECT_FALSE(options[kOptNormal].BoolValue());
    EXPECT_TRUE(options[kOptDecaLabel].BoolValue());
    EXPECT_TRUE(options[kOptPrintArea1].BoolValue());
    EXPECT_FALSE(options[kOptPrintArea2].BoolValue());
    EXPECT_EQ(settings.texts[kHeaderLeft], "H%s");
    // The margin survives its way through the text "10.25" and back without rounding.
    EXPECT_EQ(settings.margins[1], 1025);

    // The preview button ends the dialog like OK and asks for the preview; cancel changes nothing.
    WhenShown preview("地図印刷", [&](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), 226); });
    // The result 2 asks for the preview, as against 0 for OK and 1 for cancel.
    EXPECT_EQ(ui_->PageSetup(request, &settings, &sel, &options), 2);
    // 700 reads "7" in the dialog, a text that no other entry has, so the lambda can find this
    // margin by it. Were the edit to "33" kept despite the cancel, the margin would come back as
    // 3300.
    settings.margins[0] = 700;
    WhenShown cancel("地図印刷", [&](GtkWidget* d) {
        GtkWidget* m = nullptr;
        for (GtkWidget* w : ui_test::Descendants(d))
            if (GTK_IS_ENTRY(w) && std::string(gtk_entry_get_text(GTK_ENTRY(w))) == "7") m = w;
        ASSERT_TRUE(m);
        gtk_entry_set_text(GTK_ENTRY(m), "33");
        gtk_dialog_response(GTK_DIALOG(d), ui::IDCANCEL);
    });
    EXPECT_EQ(ui_->PageSetup(request, &settings, &sel, &options), 1);
    EXPECT_EQ(settings.margins[0], 700);
}

namespace {

// A script job of two pages, each with a map of a print view that counts its drawings.
struct MapScript {
    // Declared first because the objects below take its log in their initialisers, and members are
    // initialised in order of declaration.
    vln::testing::RecordingFrame frame;
    com::Ptr<CScriptObject> map = MakeObject("Map", frame.log);
    com::Ptr<CScriptObject> view = MakeObject("View", frame.log);
    com::Ptr<CScriptObject> body = MakeObject("Body", frame.log);
    int draws = 0;
    // Called from DrawBody after the map is drawn, so a test can act while a page is still being
    // printed.
    std::function<void()> onDraw;

    MapScript() {
        // Hands the view back through the by-reference argument. The old value is cleared before
        // it is overwritten, and AddRef gives the variant a reference of its own, which its holder
        // will release.
        map->SetMethod(u"CreatePrintView", [this](const Args& a, VARIANT*) {
            if (a.empty() || a[0].vt != (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
            VariantClear(a[0].pvarVal);
            a[0].pvarVal->vt = VT_DISPATCH;
            a[0].pvarVal->pdispVal = view->Dispatch();
            view->AddRef();
            return S_OK;
        });
        frame.frame->SetProperty(u"Map", com::Variant(map->Dispatch()));
        for (const char16_t* m : {u"SetRouteDrawer", u"SetPrintPalette", u"ClearPrintPalette"}) view->SetMethod(m);
        view->SetMethod(u"Draw", [this](const Args& a, VARIANT*) {
            // Counted before the handles are looked up, so a call with a bad handle counts too.
            // The tests read this number to tell a fresh drawing from a cached picture.
            ++draws;
            gdi::DeviceContext* dc = gdi::LookupDC(com::ToUI4(a.at(0)));
            const gdi::Rect* r = gdi::LookupRect(com::ToUI4(a.at(1)));
            if (dc && r) dc->FillRect(*r, gdi::Rgb(0, 160, 0));
            return S_OK;
        });
        body->SetMethod(u"Init", [](const Args&, VARIANT* r) {
            com::Ptr<CScriptObject> o = MakeObject();
            o->SetProperty(u"HeaderState", com::Variant(int32_t{2}));
            o->SetProperty(u"FooterState", com::Variant(int32_t{2}));
            return core::SetResultDispatch(r, o->Dispatch());
        });
        // Reports two pages whatever the paper and margins are, so the paging tests do not depend
        // on the geometry.
        body->SetMethod(u"Calc", [](const Args&, VARIANT* r) {
            com::Ptr<CScriptObject> o = MakeObject();
            o->SetProperty(u"Status", com::Variant(int32_t{0}));
            o->SetProperty(u"PageCount", com::Variant(int32_t{2}));
            return core::SetResultDispatch(r, o->Dispatch());
        });
        body->SetMethod(u"DrawBody", [this](const Args& a, VARIANT*) {
            com::DispPtr draw = com::ToDispatch(a.at(0));
            // The last four numbers are bottom, right, top and left in millimetres: an area from
            // (20, 40) to (190, 150). Both pages pass the same values, which is what lets the
            // preview reuse one picture for them.
            com::Variant args[9] = {com::Variant(), com::Variant(), com::Variant(int32_t{25000}),
                                    com::Variant(int32_t{32837475}), com::Variant(int32_t{128763765}),
                                    com::Variant(150.0), com::Variant(190.0), com::Variant(40.0), com::Variant(20.0)};
            args[0].vt = VT_NULL;
            args[1].vt = VT_NULL;
            draw.InvokeN(u"DrawMap", args, 9);
            if (onDraw) onDraw();
            return S_OK;
        });
        body->SetMethod(u"Term");
    }

    // The job made, laid out for the default printer with 10 mm margins.
    void LayOut(CExtPrint* job, PrintSettings* settings, CPrintDev* device, const char16_t* title = u"検索") {
        // The order matters: the job needs the frame and its script before it can lay out, the
        // device must be open before its metrics are read, and Calc takes the bands that
        // ComputeGeometry derives from those metrics and the margins.
        job->Attach(frame.Dispatch());
        ASSERT_EQ(job->Init(u"Search", title, body->Dispatch()), 0);
        settings->margins = {1000, 1000, 1000, 1000};
        printing::PrinterSelection sel;
        ASSERT_TRUE(DefaultPrinterSelection(*settings, &sel));
        ASSERT_EQ(device->Open(sel), 0);
        job->SetSettings(*settings);
        PageGeometry g;
        ASSERT_TRUE(ComputeGeometry(device->Metrics(), *settings, &g));
        ASSERT_EQ(job->Calc(*device, g.bands, job->GetUIList()), 0);
    }
};

}  // namespace

TEST_F(PrintDialogsGui, PreviewPagesZoomsAndReusesItsMapPictures) {
    MapScript script;
    CExtPrint job;
    PrintSettings settings;
    CPrintDev device;
    script.LayOut(&job, &settings, &device);
    // An ASSERT inside LayOut leaves only LayOut, so the test has to check for the failure itself
    // before it uses a job that was not laid out.
    if (HasFatalFailure()) return;
    job.SetPreviewMode(true);
    PreviewWindowState placement;
    PageSetupRequest request{u"検索", false, &job, 0};
    WhenShown act("印刷プレビュー", [&](GtkWidget* d) {
        GtkWidget* next = ByLabel(d, "次頁(F)");
        GtkWidget* prev = ByLabel(d, "前頁(B)");
        GtkWidget* in = ByLabel(d, "拡大(L)");
        GtkWidget* out = ByLabel(d, "縮小(S)");
        ASSERT_TRUE(next && prev && in && out);
        // On the first of two pages only "next" leads anywhere, and the preview opens at its
        // smallest zoom, so zooming out is disabled.
        EXPECT_TRUE(gtk_widget_get_sensitive(next));
        EXPECT_FALSE(gtk_widget_get_sensitive(prev));
        EXPECT_FALSE(gtk_widget_get_sensitive(out));
        Repaint(d);
        Shot(d, "preview");
        // Taken once the first page has been painted. Going to page 2 and back must leave the
        // count exactly here.
        const int first = script.draws;
        EXPECT_GE(first, 1);
        gtk_button_clicked(GTK_BUTTON(next));
        Repaint(d);
        Shot(d, "preview_page2");
        EXPECT_FALSE(gtk_widget_get_sensitive(next));
        gtk_button_clicked(GTK_BUTTON(prev));
        Repaint(d);
        Shot(d, "preview_back");
        EXPECT_EQ(script.draws, first);  // the same map at the same zoom comes from the cache
        // Two steps reach the largest zoom, after which zooming in is disabled.
        gtk_button_clicked(GTK_BUTTON(in));
        gtk_button_clicked(GTK_BUTTON(in));
        Repaint(d);
        Shot(d, "preview_zoom2");
        EXPECT_FALSE(gtk_widget_get_sensitive(in));
        EXPECT_GT(script.draws, first);  // zoomed: drawn afresh
        // At zoom 2 the page is larger than the frame: it starts 10 pixels in, grey before it.
        GtkWidget* area = nullptr;
        for (GtkWidget* w : ui_test::Descendants(d))
            if (GTK_IS_DRAWING_AREA(w)) area = w;
        ASSERT_TRUE(area);
        // The widget is painted into an image of the test's own, so the pixels do not depend on
        // the screen; 40 by 40 is enough for the top left corner.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(area, cr);
        cairo_destroy(cr);
        // Cairo may hold back drawing, so a flush is needed before the image data is read
        // directly.
        cairo_surface_flush(surface);
        // An RGB24 pixel takes four bytes and its top byte is undefined, hence the mask. The
        // stride is in bytes, so the row is found before the cast to 32-bit pixels.
        auto px = [&](int x, int y) {
            return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                               y * cairo_image_surface_get_stride(surface))[x] & 0xFFFFFF;
        };
        // Columns 5 and 9 are grey and column 10 is white, which puts the edge of the page at
        // exactly 10 pixels.
        EXPECT_EQ(px(5, 20), 0x505050u);
        EXPECT_EQ(px(9, 20), 0x505050u);
        EXPECT_EQ(px(10, 20), 0xFFFFFFu);
        EXPECT_EQ(px(20, 10), 0xFFFFFFu);
        cairo_surface_destroy(surface);
        gtk_dialog_response(GTK_DIALOG(d), ui::IDOK);
    });
    EXPECT_EQ(ui_->Preview(request, device, settings, &placement), 1);
    EXPECT_TRUE(act.acted());
    // Preview hands the window's place back through the last argument.
    EXPECT_FALSE(placement.rect.Empty());
    job.Term(false, {});
    job.Detach();
}

TEST_F(PrintDialogsGui, CancellingTheProgressDialogLeavesNoFile) {
    MapScript script;
    CExtPrint job;
    PrintSettings settings;
    CPrintDev device;
    script.LayOut(&job, &settings, &device);
    if (HasFatalFailure()) return;
    bool sawDialog = false;
    // Runs in the middle of printing the first page, the only time the progress dialog can be
    // found and its button clicked.
    script.onDraw = [&] {
        GtkWidget* progress = ui_test::FindDialog("印刷中...");
        if (!progress) return;
        sawDialog = true;
        Shot(progress, "progress");
        if (GtkWidget* cancel = ByLabel(progress, "ｷｬﾝｾﾙ")) gtk_button_clicked(GTK_BUTTON(cancel));
    };
    // A cancelled run returns 0 too, so the proof of the cancel lies in the drawing count and the
    // missing file below.
    EXPECT_EQ(PrintPages(*ui_, job, device, settings), 0);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(script.draws, 1);  // the second page never started
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    EXPECT_FALSE(ui_test::FindDialog("印刷中..."));
    job.Term(false, {});
    job.Detach();
}

TEST_F(PrintDialogsGui, RoutePreviewPicksThePagesToPrint) {
    MapScript script;
    CExtPrint job;
    PrintSettings settings;
    CPrintDev device;
    // The job keeps the id "Search" from LayOut; the title is what this test changes.
    script.LayOut(&job, &settings, &device, u"ルート");
    if (HasFatalFailure()) return;
    PreviewWindowState placement;
    PageSetupRequest request{u"ルート", false, &job, 0};
    // Searching backwards from position 0 only tests for a prefix, so the label is found whatever
    // numbers follow. It is looked up anew after each click, and an empty result means there is no
    // such label.
    auto labelText = [](GtkWidget* d) {
        for (GtkWidget* w : ui_test::Descendants(d))
            if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).rfind("印刷ページ数", 0) == 0)
                return std::string(gtk_label_get_text(GTK_LABEL(w)));
        return std::string();
    };
    WhenShown act("印刷プレビュー", [&](GtkWidget* d) {
        GtkWidget* all = ByLabel(d, "全てチェック");
        GtkWidget* none = ByLabel(d, "全て外す");
        GtkWidget* check = ByLabel(d, "このページを印刷する");
        ASSERT_TRUE(all && none && check);
        // Both pages start out ticked, so "check all" has nothing to do and is disabled.
        EXPECT_EQ(labelText(d), "印刷ページ数：2/2");
        EXPECT_FALSE(gtk_widget_get_sensitive(all));
        EXPECT_TRUE(gtk_widget_get_sensitive(none));
        EXPECT_TRUE(Active(check));
        // Unticks the page on show: 2 of 2 becomes 1 of 2, and "check all" is of use again.
        gtk_button_clicked(GTK_BUTTON(check));
        EXPECT_EQ(labelText(d), "印刷ページ数：1/2");
        EXPECT_TRUE(gtk_widget_get_sensitive(all));
        gtk_button_clicked(GTK_BUTTON(none));
        EXPECT_EQ(labelText(d), "印刷ページ数：0/2");
        EXPECT_FALSE(gtk_widget_get_sensitive(none));
        Repaint(d);
        Shot(d, "route_preview");
        gtk_button_clicked(GTK_BUTTON(ByLabel(d, "OK")));
    });
    // Accepting the page choice gives 208, where the plain preview above gave 1.
    EXPECT_EQ(ui_->Preview(request, device, settings, &placement), 208);
    EXPECT_TRUE(act.acted());
    EXPECT_EQ(job.GetSelectedPageCount(), 0);
    // Back in the page setup, nothing can be printed: OK is disabled.
    bool okDisabled = false;
    WhenShown setup("ルート", [&](GtkWidget* d) {
        GtkWidget* ok = ByLabel(d, "_OK");
        // A missing button leaves the flag false, so the check after the dialog fails in that case
        // as well.
        okDisabled = ok && !gtk_widget_get_sensitive(ok);
        gtk_dialog_response(GTK_DIALOG(d), ui::IDCANCEL);
    });
    OptionList options = job.GetUIList();
    printing::PrinterSelection sel;
    ASSERT_TRUE(DefaultPrinterSelection(settings, &sel));
    EXPECT_EQ(ui_->PageSetup(request, &settings, &sel, &options), 1);
    EXPECT_TRUE(okDisabled);
    // A cancelled route preview keeps the earlier choice.
    WhenShown cancel("印刷プレビュー", [&](GtkWidget* d) {
        gtk_button_clicked(GTK_BUTTON(ByLabel(d, "全てチェック")));
        gtk_dialog_response(GTK_DIALOG(d), ui::IDCANCEL);
    });
    // Ticking all pages changes only the open dialog; with the cancel, result 2, the job's count
    // stays 0.
    EXPECT_EQ(ui_->Preview(request, device, settings, &placement), 2);
    EXPECT_EQ(job.GetSelectedPageCount(), 0);
    job.Term(false, {});
    job.Detach();
}

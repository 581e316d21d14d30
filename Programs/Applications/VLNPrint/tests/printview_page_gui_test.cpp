// A page's print view handed to the real print object of VLNPrint.so (created by its ProgID
// from the staged tree) as the frame hands it over: Frame.ExecPlugin("Print", request) puts the
// request into the work item's Wakeup and restarts the plug-in, whose OnStartPlugin("Print")
// runs the job. The page setup is answered on the display; the pages go to a PDF file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/gdi/font.h"
#include "platform/loop/loop.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"
#include "platform/web/host.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_VLNPrintTest.h"

namespace {

using vln::testing::CScriptObject;
using vln::testing::MakeObject;
using Args = std::vector<com::Variant>;

// Wires a hosted page and the real print object to one scripted frame, so a request made in page
// script reaches the print job and its result comes back to the page. The page sees the frame
// through its external object, and the print object gets the same frame through ConnectFrame. The
// work item's Wakeup property carries the request between them. SetUp needs the destination
// variables, the frame's members and the print object in place before a page is shown; TearDown
// takes the page down before the print object.
class PrintViewPage : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("print-view-page", {{"VLNPrintTest", vln_pages_VLNPrintTest_bundle()}});
        loopReady_ = loop::Init();
    }
    void SetUp() override {
        PageHost::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested for here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        pdf_ = UserEnv().Path("view.pdf");
        // A document left by an earlier run would otherwise satisfy the checks on the PDF.
        std::filesystem::remove(pdf_);
        ::setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf_).c_str(), 1);
        ::setenv("VLN_PRINT_DEFAULT", "PDF", 1);
        frame_.AcceptSinks();
        for (const char16_t* n : {u"LockExecPlugin", u"UnlockExecPlugin"}) frame_.frame->SetMethod(n);
        work_ = MakeObject("Work", frame_.log);
        // Empty is the idle state; the test expects Wakeup to return to it after the job.
        work_->SetProperty(u"Wakeup", com::Variant());
        manager_ = MakeObject("PluginManager", frame_.log);
        // The arguments are ignored, so every plug-in name gets the same work item.
        manager_->SetMethod(u"GetPluginWork", [this](const Args&, VARIANT* r) {
            return core::SetResultDispatch(r, work_->Dispatch());
        });
        frame_.frame->SetProperty(u"PluginManager", com::Variant(manager_->Dispatch()));
        frame_.mainWindow->SetMethod(u"GetHWND", [](const Args&, VARIANT* r) { return core::SetResultI4(r, 0); });
        // The frame's ExecPlugin: the request goes into Wakeup, then the plug-in starts.
        frame_.frame->SetMethod(u"ExecPlugin", [this](const Args& a, VARIANT*) {
            // a[1] is read below, so a call without a request is refused; a[0], the plug-in name,
            // is not looked at.
            if (a.size() < 2) return DISP_E_BADPARAMCOUNT;
            work_->SetProperty(u"Wakeup", a[1]);
            return frame_.Fire(u"OnStartPlugin", {com::Variant(u"Print")});
        });
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.PrintObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(print_.Out())),
                  S_OK);
        com::Variant f(frame_.Dispatch()), r;
        ASSERT_EQ(com::DispPtr(print_.Get()).Invoke1(u"ConnectFrame", &f, &r), S_OK);
        external_ = MakeObject("External", frame_.log);
        external_->SetProperty(u"Frame", com::Variant(frame_.Dispatch()));
        SetExternal(external_->Dispatch());
    }
    void TearDown() override {
        PageHost::TearDown();
        // Null when SetUp stopped before the object was created.
        if (print_) {
            com::Variant r;
            com::DispPtr(print_.Get()).Invoke0(u"DisconnectFrame", &r);
        }
        print_ = nullptr;
        // Drops a request still held here if the job did not clear it.
        work_->SetProperty(u"Wakeup", com::Variant());
        loop::Pump();
        ::unsetenv("VLN_PRINT_DESTINATIONS");
        ::unsetenv("VLN_PRINT_DEFAULT");
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    static inline bool loopReady_ = false;
    // Declared first, so it is destroyed after the objects below, which were created with its log.
    vln::testing::RecordingFrame frame_;
    com::Ptr<CScriptObject> work_, manager_, external_;
    com::Ptr<IDispatch> print_;
    std::string pdf_;
};

TEST_F(PrintViewPage, ThePagesPrintViewPrintsThroughThePrintModule) {
    Show(web::PageUrl("VLNPrintTest", "PrintViewTest.html"));
    bool ticked = false;
    // Must exist before StartPrint runs, because the page setup is answered while that call is
    // still in progress.
    ui_test::WhenShown setup("検索", [&](GtkWidget* d) {
        // The page's option is a check box of the page setup; the user ticks it.
        for (GtkWidget* w : ui_test::Descendants(d)) {
            // The label may be null, and a std::string must not be built from null, so it is
            // tested first.
            if (GTK_IS_CHECK_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
                std::string(gtk_button_get_label(GTK_BUTTON(w))) == "モノクロ印刷") {
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
                ticked = true;
            }
        }
        gtk_dialog_response(GTK_DIALOG(d), ui::IDOK);
    });
    EXPECT_EQ(Run("StartPrint()"), "started");
    EXPECT_TRUE(setup.acted());
    EXPECT_TRUE(ticked);
    // The && yields "undefined" or "null" instead of a script error when the page's callback never
    // ran.
    EXPECT_EQ(Run("String(termed && termed.ok)"), "true");
    EXPECT_EQ(Run("String(termed && termed.mono)"), "true");
    EXPECT_EQ(Run("String(calcInfo && calcInfo.mono)"), "true");
    EXPECT_EQ(Run("String(calcInfo.width > 150 && calcInfo.width < 200)"), "true");
    // The plug-in left the request and stopped.
    EXPECT_EQ(work_->Property(u"Wakeup").vt, VT_EMPTY);
    EXPECT_TRUE(frame_.Called("Frame.StopPlugin(Print)"));
    const print_test::PdfFacts f = print_test::PdfInfo(pdf_);
    EXPECT_EQ(f.pages, 2);
    const std::string text = print_test::PdfText(pdf_);
    EXPECT_NE(text.find("ページの印刷 1 / 2"), std::string::npos) << text;
    EXPECT_NE(text.find("ページの印刷 2 / 2"), std::string::npos) << text;
    // Still pure blue with the monochrome option ticked: the option reaches the page as a flag,
    // and this pixel keeps its colour.
    EXPECT_EQ(print_test::PdfPixel(pdf_, 50, 118, 187), "0 0 255");
}

}  // namespace

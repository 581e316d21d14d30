// Print jobs through the print object, as the frame starts them: the map print and a page's
// print-view script, printed to a file destination and read back from the PDF (pages, paper,
// text, pixels, the QR code); the failures and cancels of a run; the stored settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Programs/Applications/VLNPrint/ExtPrint.h"
#include "Programs/Applications/VLNPrint/MapPrint.h"
#include "Programs/Applications/VLNPrint/PrintObject.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/font.h"
#include "platform/gdi/view_window.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

using namespace vlnprint;
using vln::testing::CScriptObject;
using vln::testing::MakeArray;
using vln::testing::MakeObject;
using Args = std::vector<com::Variant>;

namespace {

using print_test::PdfInfo;
using print_test::PdfFacts;

// The text comes back with its line end: a page with one code gives the code's text and a newline,
// as the expected values below show.
std::string QrOfPage(const std::string& pdf, int page, const std::string& folder) {
    return print_test::PdfQrCodes(pdf, page, folder);
}

// What the user answers in the print run.
class ScriptedUI : public IPrintUI {
public:
    // Each opening of the page setup takes the next answer from the front; {2, 0} means preview
    // first, then print.
    std::deque<int32_t> setupAnswers;  // 0 print, 2 preview, 1 cancel
    std::deque<int32_t> previewAnswers;
    // Negative never cancels. With 2, Cancelled turns true as soon as the second page has been
    // reported.
    int cancelAfterPages = -1;
    // Plays the user's changes in the dialog: it is called before an answer of 0 or 2 is returned,
    // each time, but not on a cancel.
    std::function<void(PrintSettings*, printing::PrinterSelection*, OptionList*)> edit;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> titles;
    int progressPages = 0;
    int previews = 0;

    int32_t PageSetup(const PageSetupRequest& r, PrintSettings* s, printing::PrinterSelection* sel,
                      OptionList* o) override {
        // Recorded before the answer is chosen, so the size of titles is the number of times the
        // dialog was opened, cancels included.
        titles.push_back(r.title);
        // With no answers left the dialog cancels, so a run that keeps coming back to the page
        // setup ends instead of looping forever.
        if (setupAnswers.empty()) return 1;
        const int32_t a = setupAnswers.front();
        setupAnswers.pop_front();
        if (edit && a != 1) edit(s, sel, o);
        return a;
    }
    int32_t Preview(const PageSetupRequest&, CPrintDev&, const PrintSettings&, PreviewWindowState*) override {
        ++previews;
        // With no answers left the preview gives 2, which leads back to the page setup.
        if (previewAnswers.empty()) return 2;
        const int32_t a = previewAnswers.front();
        previewAnswers.pop_front();
        return a;
    }
    void Message(std::u16string_view text, std::u16string_view, int32_t) override {
        messages.emplace_back(text);
    }
    void ProgressStart(std::u16string_view, std::u16string_view) override {}
    void ProgressPage(int32_t, int32_t) override { ++progressPages; }
    bool Cancelled() override { return cancelAfterPages >= 0 && progressPages >= cancelAfterPages; }
    void ProgressEnd() override {}
};

// Writes an object into a by-reference variant argument.
void WriteObject(const com::Variant& ref, IDispatch* object) {
    // Anything but a by-reference variant is ignored without an error, so the caller's argument
    // simply stays as it was.
    if (ref.vt != (VT_BYREF | VT_VARIANT) || !ref.pvarVal) return;
    // Clearing first releases what the variant held; AddRef below gives it a reference of its own
    // to the new object.
    VariantClear(ref.pvarVal);
    ref.pvarVal->vt = VT_DISPATCH;
    ref.pvarVal->pdispVal = object;
    object->AddRef();
}

class PrintJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        pdf_ = env_.Path("out.pdf");
        // Output goes to a file in the scratch folder, and that destination is also the default,
        // so the tests need no real printer and know which file to read back.
        setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf_).c_str(), 1);
        setenv("VLN_PRINT_DEFAULT", "PDF", 1);
        frame_.AcceptSinks();
        for (const char16_t* n : {u"LockExecPlugin", u"UnlockExecPlugin"}) frame_.frame->SetMethod(n);
        // The plug-in manager and the work item of "Print".
        work_ = MakeObject("Work", frame_.log);
        // An empty Wakeup means that no page has asked for a print, so Start prints the map. Tests
        // put a request object here to print a page instead.
        work_->SetProperty(u"Wakeup", com::Variant());
        manager_ = MakeObject("PluginManager", frame_.log);
        // Returns the same work item on every call and for any arguments, so a test can change
        // work_ and the print object will see it.
        manager_->SetMethod(u"GetPluginWork", [this](const Args&, VARIANT* r) {
            return core::SetResultDispatch(r, work_->Dispatch());
        });
        frame_.frame->SetProperty(u"PluginManager", com::Variant(manager_->Dispatch()));
        // The map and its print view, which paints the map area green with a label.
        map_ = MakeObject("Map", frame_.log);
        map_->SetProperty(u"Magnify", com::Variant(int32_t{1}));
        map_->SetMethod(u"CreatePrintView", [this](const Args& a, VARIANT*) {
            // With noView_ set the call still succeeds but hands over no view, which is how a test
            // makes the map print impossible to create.
            if (!noView_ && !a.empty()) WriteObject(a[0], view_->Dispatch());
            return S_OK;
        });
        frame_.frame->SetProperty(u"Map", com::Variant(map_->Dispatch()));
        view_ = MakeObject("View", frame_.log);
        for (const char16_t* p : {u"Longitude", u"Latitude", u"RealScale"}) view_->SetProperty(p, com::Variant(int32_t{0}));
        view_->SetProperty(u"DispLGauge", com::Variant(true));
        view_->SetProperty(u"DispCenterMark", com::Variant(true));
        view_->SetProperty(u"StorageID", com::Variant(int32_t{0}));
        view_->SetProperty(u"RouteStorageID", com::Variant(int32_t{0}));
        for (const char16_t* m : {u"SetPrintPalette", u"ClearPrintPalette", u"SetObject", u"ActivateObject",
                                  u"SetRouteDrawer", u"ActivateRouteDrawer"})
            view_->SetMethod(m);
        view_->SetMethod(u"GetLandName", [](const Args&, VARIANT* r) { return core::SetResultStr(r, u"テスト町"); });
        // Stores the view's position and marks as they are at the moment of drawing. The job
        // changes these properties from sheet to sheet, so reading them after the run would show
        // only the last state.
        view_->SetMethod(u"Draw", [this](const Args& a, VARIANT*) {
            gdi::DeviceContext* dc = gdi::LookupDC(com::ToUI4(a.at(0)));
            const gdi::Rect* area = gdi::LookupRect(com::ToUI4(a.at(1)));
            const gdi::Rect* range = gdi::LookupRect(com::ToUI4(a.at(2)));
            // The handles are looked up first, so a call with any unknown one is refused and
            // leaves no entry in draws_.
            if (!dc || !area || !range) return E_INVALIDARG;
            draws_.push_back({*area, *range, com::ToI4(view_->Property(u"Longitude")),
                              com::ToI4(view_->Property(u"Latitude")),
                              com::ToBool(view_->Property(u"DispLGauge")), com::ToBool(view_->Property(u"DispCenterMark"))});
            dc->FillRect(*area, gdi::Rgb(0, 160, 0));
            return S_OK;
        });
        // The program's position and the map window's range.
        SetGlobal(503 * 3600 * 256 / 4, 35 * 3600 * 256, 25000);
        // A handle of 0: the program's main window does not exist here.
        frame_.mainWindow->SetMethod(u"GetHWND", [](const Args&, VARIANT* r) { return core::SetResultI4(r, 0); });
        // Fills arguments 1 to 4 with west, south, east and north. Argument 0 is passed over, and
        // one that is not a by-reference 32-bit integer is left alone.
        frame_.mainWindow->SetMethod(u"GetMapRange", [this](const Args& a, VARIANT*) {
            const int32_t v[4] = {window_.west, window_.south, window_.east, window_.north};
            for (size_t i = 1; i < a.size() && i <= 4; ++i)
                if (a[i].vt == (VT_BYREF | VT_I4)) *a[i].plVal = v[i - 1];
            return S_OK;
        });
        object_ = com::Make<CVLNPrintObject>();
        auto ui = std::make_unique<ScriptedUI>();
        // The object owns the UI; ui_ only points into it. A test that makes a new object must
        // therefore set ui_ again, as the old UI goes away with the old object.
        ui_ = ui.get();
        object_->SetUI(std::move(ui));
        // A fixed desktop of 1920 by 1080 makes the check of the stored preview window independent
        // of the display.
        object_->SetDesktop({0, 0, 1920, 1080});
        WriteSection({});  // the settings have their "Print" section
    }
    void TearDown() override {
        com::Variant r;
        // The object lets go of the frame while frame_ still exists. It can be null here, because
        // TearDown also runs after an ASSERT has ended SetUp early.
        if (object_) com::DispPtr(object_->Dispatch()).Invoke0(u"DisconnectFrame", &r);
        unsetenv("VLN_PRINT_DESTINATIONS");
        unsetenv("VLN_PRINT_DEFAULT");
    }

    // Longitude and latitude count 1/256 of a second. The default 503 * 3600 * 256 / 4 is
    // 115891200, or 125.75 degrees, which the texts and codes show as E125.45.0.0. The product
    // comes before the division, since 503 / 4 in integers would lose the 45 minutes.
    void SetGlobal(int32_t lon, int32_t lat, int32_t scale) {
        com::Variant a(lon), b(lat), c(scale);
        frame_.global.PutPropertyByName(u"Longitude", &a);
        frame_.global.PutPropertyByName(u"Latitude", &b);
        frame_.global.PutPropertyByName(u"RealScale", &c);
    }
    // Stores the given keys as the "Print" section of the profile. Tests call it before Connect,
    // because that is when the print object reads its settings; a change after that needs a new
    // object.
    void WriteSection(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
        com::DispPtr item;
        IDispatch* raw = nullptr;
        ASSERT_EQ(core::CreateItemObject(&raw), S_OK);
        item = com::DispPtr(raw);
        // CreateItemObject hands over a reference and the smart pointer takes its own, so the
        // first one is given back.
        raw->Release();
        for (const auto& [k, v] : keys) {
            com::Variant value(v);
            item.PutPropertyByName(k, &value);
        }
        ASSERT_EQ(frame_.profile->Write(u"Print", item.Get()), S_OK);
    }
    HRESULT Connect() {
        com::Variant f(frame_.Dispatch()), r;
        return com::DispPtr(object_->Dispatch()).Invoke1(u"ConnectFrame", &f, &r);
    }
    // The result only tells whether a print job could be started. How the run ended is in
    // LastStatus: a print that fails while writing still gives S_OK here, with a status of -1.
    HRESULT Start(const char16_t* id = u"Print") {
        com::Variant v(id), r;
        return com::DispPtr(object_->Dispatch()).Invoke1(u"OnStartPlugin", &v, &r);
    }
    // The message boxes of the program's main window, taken from the frame's log. Those shown
    // through the print UI are in ui_->messages instead.
    std::vector<std::string> Messages() const { return frame_.Calls("MainWindow.MessageBox"); }
    std::string Text() const { return print_test::PdfText(pdf_); }

    struct Drawn {
        gdi::Rect area, range;
        int32_t lon, lat;
        bool gauge, centre;
    };
    // Members are destroyed in reverse order, so the print object goes before the frame and the
    // scratch folder that it works with.
    vln::testing::ScratchUserEnv env_;
    vln::testing::RecordingFrame frame_;
    std::string pdf_;
    com::Ptr<CScriptObject> work_, manager_, map_, view_;
    com::Ptr<CVLNPrintObject> object_;
    ScriptedUI* ui_ = nullptr;
    std::vector<Drawn> draws_;
    MapRange window_{};
    bool noView_ = false;
};

}  // namespace

TEST_F(PrintJobsTest, AMapPrintWritesOneA4PageWithTheMapTextsAndTheQrCode) {
    ASSERT_EQ(Connect(), S_OK);
    ui_->setupAnswers = {0};
    ui_->edit = [](PrintSettings* s, printing::PrinterSelection*, OptionList*) {
        s->margins = {1000, 1000, 1000, 1000};
        s->texts[kHeaderLeft] = ToSjis(u"Veloranet %s", 128);
    };
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(object_->LastStatus(), 0);
    EXPECT_EQ(ui_->titles, (std::vector<std::u16string>{u"地図印刷"}));
    const PdfFacts f = PdfInfo(pdf_);
    EXPECT_EQ(f.pages, 1);
    // A4 in points: 210 mm / 25.4 * 72 is 595.3, and 297 mm gives 841.9.
    EXPECT_NEAR(f.width, 595.3, 1.0);
    EXPECT_NEAR(f.height, 841.9, 1.0);
    const std::string text = Text();
    // The edit set the header to "Veloranet %s", and %s has become the scale 1/25,000 taken from
    // the program's RealScale.
    EXPECT_NE(text.find("Veloranet 1/25,000"), std::string::npos) << text;
    EXPECT_NE(text.find("E125.45.0.0 N35.0.0.0"), std::string::npos) << text;
    EXPECT_NE(text.find("地名情報なし"), std::string::npos) << text;  // the program's position has no place name
    ASSERT_EQ(draws_.size(), 1u);
    // The body at 300 dpi inside 10 mm margins and the header and footer bands.
    EXPECT_EQ(draws_[0].area.left, 118);
    // 10 mm at 300 dpi is 10 / 25.4 * 300 = 118 dots. The header band adds 31 at the top.
    EXPECT_EQ(draws_[0].area.top, 118 + 31);
    const std::string qr = QrOfPage(pdf_, 1, env_.Path(""));
    EXPECT_EQ(qr, "http://qr.invalid/qr.cgi?MAP=E125.45.0.0N35.0.0.0&ZM=8&PID=PJIi8539\n");
    // The run ended as it should: the lock taken and given back, the plug-in stopped, the map
    // print's choices stored.
    EXPECT_TRUE(frame_.Called("Frame.LockExecPlugin()"));
    EXPECT_TRUE(frame_.Called("Frame.UnlockExecPlugin()"));
    EXPECT_TRUE(frame_.Called("Frame.StopPlugin(Print)"));
    com::DispPtr section = frame_.profile->Read(u"Print");
    std::u16string v;
    ASSERT_TRUE(section && SUCCEEDED(section.GetStr(u"SqueezePrint", &v)));
    EXPECT_EQ(v, u"0");
    // What the user entered in the dialog stays in the object's settings after the run. Paper size
    // 9 is A4.
    EXPECT_EQ(object_->Settings().margins[0], 1000);
    EXPECT_EQ(object_->Settings().paperSize, 9);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PrintJobsTest, MultiSheetPrintsNineSheetsEachWithItsOwnCentreAndCode) {
    // Written before Connect so that the map print starts in multi-sheet mode with its glue
    // numbers on; the edit below need not touch the options.
    WriteSection({{u"SqueezePrint", u"1"}, {u"DecaPrintLabel", u"-1"}});
    ASSERT_EQ(Connect(), S_OK);
    ui_->setupAnswers = {0};
    ui_->edit = [](PrintSettings* s, printing::PrinterSelection*, OptionList*) {
        s->margins = {1500, 1500, 1500, 1500};
        // With empty header and footer texts, what the test finds in the PDF comes from the sheets
        // themselves.
        s->texts = {"", "", "", "", "", ""};
    };
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(PdfInfo(pdf_).pages, 9);
    ASSERT_EQ(draws_.size(), 9u);
    // The nine sheets form a 3 by 3 grid, printed row by row. Index 4 is the middle one and alone
    // has the centre mark; index 6, row 2 and column 0, is the south-west corner and alone has the
    // scale gauge.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(draws_[i].gauge, i == 6) << i;
        EXPECT_EQ(draws_[i].centre, i == 4) << i;
        // The first sheet of a row is skipped, since the one before it ends the row above.
        if (i % 3) EXPECT_GT(draws_[i].lon, draws_[i - 1].lon) << i;  // west to east
        // Three sheets back is the sheet directly to the north.
        if (i >= 3) EXPECT_LT(draws_[i].lat, draws_[i - 3].lat) << i;  // north to south
    }
    // The sheet's neighbours share the seam: the east edge of a sheet is the west of the next.
    EXPECT_EQ(draws_[0].range.right, draws_[1].range.left);
    const std::string text = Text();
    EXPECT_NE(text.find("1 / 9 枚目"), std::string::npos) << text;
    EXPECT_NE(text.find("9 / 9 枚目"), std::string::npos) << text;
    // Glue numbers of sheet 4 on its four sides.
    const std::string page5 = print_test::PdfText(pdf_, 5);
    // Index 4 is page 5 of the PDF, as its pages are counted from 1.
    for (const char* n : {"4", "6", "7", "9"}) EXPECT_NE(page5.find(n), std::string::npos) << n << page5;
    const std::string a = QrOfPage(pdf_, 1, env_.Path("")), b = QrOfPage(pdf_, 9, env_.Path(""));
    EXPECT_NE(a.find("PID=PJIi8539"), std::string::npos) << a;
    // Both codes have the same fixed part, so the difference comes from each sheet's own centre.
    EXPECT_NE(a, b);
    // The view is back at the start position after each sheet.
    EXPECT_EQ(com::ToI4(view_->Property(u"Longitude")), 503 * 3600 * 256 / 4);
}

TEST_F(PrintJobsTest, FailuresEndTheRunWithTheirMessage) {
    ASSERT_EQ(Connect(), S_OK);
    // The file cannot be written: the run fails, never reports done.
    setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + env_.Path("missing/out.pdf")).c_str(), 1);
    // The folder "missing" is never created, so the failure comes only after the user has agreed
    // to print.
    ui_->setupAnswers = {0};
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(object_->LastStatus(), -1);
    // Exactly one message, and it names the job by its title.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("印刷に失敗しました。"), std::string::npos);
    EXPECT_NE(Messages()[0].find("地図印刷"), std::string::npos);
    EXPECT_TRUE(frame_.Called("Frame.StopPlugin(Print)"));

    // No default printer at all.
    setenv("VLN_PRINT_DESTINATIONS", "", 1);
    unsetenv("VLN_PRINT_DEFAULT");
    // A new object brings a new status and a new UI, so nothing from the failed run above can
    // satisfy the checks. The old object's UI is gone with it, hence the new ui_.
    object_ = com::Make<CVLNPrintObject>();
    auto ui = std::make_unique<ScriptedUI>();
    ui_ = ui.get();
    object_->SetUI(std::move(ui));
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(Start(), S_OK);
    // Even without the variables a machine may have a default printer of its own, and then this
    // failure does not occur. In that case the page setup opens, has no answer ready and cancels.
    if (!printing::DefaultDestination()) {
        EXPECT_EQ(object_->LastStatus(), -2);
        EXPECT_NE(Messages().back().find("プリンタデバイスを取得できませんでした。"), std::string::npos);
        // The run gives up before the page setup is shown.
        EXPECT_TRUE(ui_->titles.empty());
    }
}

TEST_F(PrintJobsTest, CancelsLeaveNoFileAndNoMessage) {
    ASSERT_EQ(Connect(), S_OK);
    ui_->setupAnswers = {1};
    ASSERT_EQ(Start(), S_OK);
    // Cancelling in the page setup gives 1, whereas cancelling during the print, below, gives 0.
    EXPECT_EQ(object_->LastStatus(), 1);
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    EXPECT_TRUE(frame_.Called("Frame.StopPlugin(Print)"));

    // The multi-sheet mode provides nine pages, enough to cancel in the middle. The new object is
    // needed because the stored section is read on Connect.
    WriteSection({{u"SqueezePrint", u"1"}});
    object_ = com::Make<CVLNPrintObject>();
    auto ui = std::make_unique<ScriptedUI>();
    ui_ = ui.get();
    ui_->setupAnswers = {0};
    // Cancelled turns true with the second page. That progressPages stays at 2 shows that no third
    // page was begun.
    ui_->cancelAfterPages = 2;
    object_->SetUI(std::move(ui));
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(object_->LastStatus(), 0);
    EXPECT_EQ(ui_->progressPages, 2);
    // The two pages already done must not remain as a partial file.
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PrintJobsTest, TooSmallABodyForTheQrCodeLeadsBackToThePageSetup) {
    ASSERT_EQ(Connect(), S_OK);
    // The first answer tries to print and is turned down with a message; the dialog then opens
    // again and the second answer cancels. This makes two titles, one message and a final status
    // of 1.
    ui_->setupAnswers = {0, 1};
    ui_->edit = [](PrintSettings* s, printing::PrinterSelection*, OptionList*) {
        // Of the 210 mm of A4 width, 95 mm go on each side.
        s->margins = {9500, 1000, 9500, 1000};  // 20 mm wide: narrower than the code needs
    };
    ASSERT_EQ(Start(), S_OK);
    // This message goes through the print UI, not the main window's message box, as the run is
    // still going on.
    ASSERT_EQ(ui_->messages.size(), 1u);
    // Compares the first sentence only, which is 12 characters long with its full stop; the rest
    // of the message is left open.
    EXPECT_EQ(ui_->messages[0].substr(0, 12), u"印字領域が小さすぎます。");
    EXPECT_EQ(ui_->titles.size(), 2u);
    EXPECT_EQ(object_->LastStatus(), 1);
}

TEST_F(PrintJobsTest, ARequestThatCannotBePrintedIsDropped) {
    ASSERT_EQ(Connect(), S_OK);
    com::Ptr<CScriptObject> request = MakeObject("Request", frame_.log);
    request->SetProperty(u"FunctionId", com::Variant(u"Search"));
    request->SetProperty(u"FunctionName", com::Variant(u"検索"));
    // The request differs from the one that prints, in the page script test, by this type and by
    // having no Body.
    request->SetProperty(u"Type", com::Variant(u"list"));
    work_->SetProperty(u"Wakeup", com::Variant(request->Dispatch()));
    // No job could be made, so Start itself fails, unlike a print that fails later and gives S_OK.
    EXPECT_EQ(Start(), E_FAIL);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("印刷オブジェクト生成に失敗しました。"), std::string::npos);
    // The request is gone and the plug-in stopped, so the next start prints the map.
    EXPECT_EQ(work_->Property(u"Wakeup").vt, VT_EMPTY);
    EXPECT_TRUE(frame_.Called("Frame.StopPlugin(Print)"));
    // The lock is taken only once there is a job to run, so a dropped request leaves nothing to
    // unlock.
    EXPECT_FALSE(frame_.Called("Frame.LockExecPlugin()"));
    // No print view: the map print cannot be made either.
    noView_ = true;
    // With Wakeup empty again, Start goes to the map print, which fails for lack of a view.
    EXPECT_EQ(Start(), E_FAIL);
    // A start under another plug-in's id is none of this object's business: it succeeds even
    // though the map print could not be made now.
    EXPECT_EQ(Start(u"Search"), S_OK);
}

TEST_F(PrintJobsTest, APageScriptLaysOutAndDrawsItsPages) {
    ASSERT_EQ(Connect(), S_OK);
    auto log = frame_.log;
    com::Ptr<CScriptObject> body = MakeObject("Body", log);
    // Needed so that the arguments of Term can be read back at the end.
    body->RecordCalls();
    com::Ptr<CScriptObject> opt = MakeObject("", nullptr);
    opt->SetProperty(u"Left", com::Variant(int32_t{0}));
    opt->SetProperty(u"Top", com::Variant(int32_t{0}));
    opt->SetProperty(u"Right", com::Variant(int32_t{150}));
    opt->SetProperty(u"Bottom", com::Variant(int32_t{16}));
    opt->SetProperty(u"Caption", com::Variant(u"モノクロ印刷"));
    opt->SetProperty(u"Class", com::Variant(u"AUTOCHECKBOX"));
    // The option's value travels under this name: Calc reads it from its info object and Term from
    // its item. The script offers it as ticked, and the user's edit unticks it.
    opt->SetProperty(u"ValueName", com::Variant(u"MonochromePrint"));
    opt->SetProperty(u"Value", com::Variant(true));
    com::Ptr<CScriptObject> list = MakeArray({com::Variant(opt->Dispatch())});
    body->SetMethod(u"Init", [&](const Args&, VARIANT* r) {
        com::Ptr<CScriptObject> o = MakeObject();
        o->SetProperty(u"HeaderState", com::Variant(int32_t{2}));
        o->SetProperty(u"FooterState", com::Variant(int32_t{2}));
        o->SetProperty(u"AddUIList", com::Variant(list->Dispatch()));
        return core::SetResultDispatch(r, o->Dispatch());
    });
    // The handlers capture these variables by reference: Calc reports the page count that holds at
    // the time of the run, and its findings come back to the test.
    int32_t pages = 2;
    std::pair<double, double> boxCentre;
    double boxWidth = 0;
    double bodyWidth = 0;
    int32_t dpiWidth = 0;
    bool mono = false;
    // Checks what the script is told about the paper, then reports the page count. It is called
    // during the run, after the page setup, so it sees the option as the user left it.
    body->SetMethod(u"Calc", [&](const Args& a, VARIANT* r) {
        com::DispPtr info = com::ToDispatch(a.at(0));
        com::Variant v;
        info.GetPropertyByName(u"MonochromePrint", &v);
        mono = com::ToBool(v);
        com::Variant rect;
        info.GetPropertyByName(u"BodyRect", &rect);
        com::DispPtr(rect.pdispVal).GetPropertyByName(u"Right", &v);
        bodyWidth = com::ToR8(v);
        info.GetPropertyByName(u"BodyDpiRect", &rect);
        com::DispPtr(rect.pdispVal).GetPropertyByName(u"Right", &v);
        dpiWidth = com::ToI4(v);
        DISPID id = 0;
        // A name that is neither a fixed property nor an option must be reported as unknown rather
        // than come back empty.
        EXPECT_EQ(info.GetIDOfName(u"Unknown", &id), DISP_E_UNKNOWNNAME);
        com::Ptr<CScriptObject> o = MakeObject();
        o->SetProperty(u"Status", com::Variant(int32_t{0}));
        o->SetProperty(u"PageCount", com::Variant(pages));
        return core::SetResultDispatch(r, o->Dispatch());
    });
    body->SetMethod(u"DrawBody", [&](const Args& a, VARIANT*) {
        com::DispPtr draw = com::ToDispatch(a.at(0));
        com::Variant page;
        // Page numbers start at 0, so the text adds 1 and the first page reads 検索結果 1.
        draw.GetPropertyByName(u"PageNo", &page);
        com::Ptr<CScriptObject> style = MakeObject();
        style->SetProperty(u"Face", com::Variant(u"ＭＳ ゴシック"));
        style->SetProperty(u"Size", com::Variant(5.0));
        style->SetProperty(u"Color", com::Variant(int32_t{0}));
        const std::u16string text = u"検索結果 " + ::text::Utf8ToUtf16(std::to_string(com::ToI4(page) + 1));
        com::Variant args[7] = {com::Variant(style->Dispatch()), com::Variant(int32_t{0}), com::Variant(60.0),
                                com::Variant(200.0), com::Variant(50.0), com::Variant(10.0), com::Variant(text)};
        draw.InvokeN(u"DrawText", args, 7);
        com::Variant fill[7] = {com::Variant(int32_t{0}), com::Variant(0.5), com::Variant(int32_t{0xFF0000}),
                                com::Variant(100.0), com::Variant(100.0), com::Variant(80.0), com::Variant(80.0)};
        // The colour keeps blue in its high byte, so 0xFF0000 is blue and is read back as "0 0
        // 255".
        draw.InvokeN(u"FillRect", fill, 7);
        com::Variant img[6] = {com::Variant(int32_t{0}), com::Variant(140.0), com::Variant(140.0),
                               com::Variant(120.0), com::Variant(120.0), com::Variant(u"res://app/Nowhere/x.gif")};
        // There is no such picture, so a red cross takes its place.
        draw.InvokeN(u"DrawImage", img, 6);
        // A text box centred both ways in (10, 200)-(110, 220).
        com::Variant calc[7] = {com::Variant(style->Dispatch()), com::Variant(int32_t{1 | 4}), com::Variant(220.0),
                                com::Variant(110.0), com::Variant(200.0), com::Variant(10.0), com::Variant(u"ABCD")};
        com::Variant box;
        // CalcText returns the box that the text would fill and draws nothing itself, so its
        // result can be checked by numbers alone.
        draw.InvokeN(u"CalcText", calc, 7, &box);
        com::Variant l, r, t, b;
        com::DispPtr(box.pdispVal).GetPropertyByName(u"Left", &l);
        com::DispPtr(box.pdispVal).GetPropertyByName(u"Right", &r);
        com::DispPtr(box.pdispVal).GetPropertyByName(u"Top", &t);
        com::DispPtr(box.pdispVal).GetPropertyByName(u"Bottom", &b);
        // Centring shows in the middle of the box: (10 + 110) / 2 = 60 across and (200 + 220) / 2
        // = 210 down.
        boxCentre = {(com::ToR8(l) + com::ToR8(r)) / 2, (com::ToR8(t) + com::ToR8(b)) / 2};
        boxWidth = com::ToR8(r) - com::ToR8(l);
        // The map of the page with the code of the program's position in its corner.
        com::Variant map[9] = {com::Variant(), com::Variant(), com::Variant(int32_t{25000}),
                               com::Variant(int32_t{35 * 3600 * 256}), com::Variant(int32_t{503 * 3600 * 256 / 4}),
                               com::Variant(280.0), com::Variant(190.0), com::Variant(225.0), com::Variant(20.0)};
        // A default variant is empty; the type is set by hand to pass a script's null.
        map[0].vt = VT_NULL;
        map[1].vt = VT_NULL;
        draw.InvokeN(u"DrawQRMap", map, 9);
        return S_OK;
    });
    body->SetMethod(u"Term");
    com::Ptr<CScriptObject> request = MakeObject("Request", frame_.log);
    request->SetProperty(u"FunctionId", com::Variant(u"Search"));
    request->SetProperty(u"FunctionName", com::Variant(u"検索"));
    request->SetProperty(u"Type", com::Variant(u"view"));
    request->SetProperty(u"Body", com::Variant(body->Dispatch()));
    work_->SetProperty(u"Wakeup", com::Variant(request->Dispatch()));
    // The user looks at the preview, comes back to the page setup and then prints, which is why
    // the title is recorded twice and the edit runs twice.
    ui_->setupAnswers = {2, 0};
    ui_->previewAnswers = {2};
    ui_->edit = [](PrintSettings* s, printing::PrinterSelection*, OptionList* o) {
        s->margins = {1000, 1000, 1000, 1000};
        // The script's AddUIList holds one option; the count is checked before the first element
        // is used.
        ASSERT_EQ(o->size(), 1u);
        (*o)[0].SetBool(false);  // the user unticks the monochrome print
    };
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(object_->LastStatus(), 0);
    EXPECT_EQ(ui_->previews, 1);
    EXPECT_EQ(ui_->titles, (std::vector<std::u16string>{u"検索", u"検索"}));
    EXPECT_FALSE(mono);
    // The value is the right edge in millimetres from the left edge of the paper: 210 - 10 = 200.
    // The drawing calls use the same coordinates.
    EXPECT_NEAR(bodyWidth, 200.0, 0.2);
    // The pixel rectangle instead gives the body's own width: A4 is 2480 dots wide at 300 dpi,
    // less two margins of 118 leaves 2244, which is 718 at 96 dpi.
    EXPECT_EQ(dpiWidth, MulDiv(2480 - 2 * 118, 96, 300));
    EXPECT_EQ(PdfInfo(pdf_).pages, 2);
    EXPECT_NEAR(boxCentre.first, 60.0, 0.2);
    EXPECT_NEAR(boxCentre.second, 210.0, 0.2);
    EXPECT_NEAR(boxWidth, 4 * 2.5, 0.5);  // four half-width characters of 5 mm
    EXPECT_EQ(QrOfPage(pdf_, 1, env_.Path("")), "http://qr.invalid/qr.cgi?MAP=E125.45.0.0N35.0.0.0&ZM=8&PID=PJIi8539\n");
    const std::string text = Text();
    EXPECT_NE(text.find("検索結果 1"), std::string::npos) << text;
    EXPECT_NE(text.find("検索結果 2"), std::string::npos) << text;
    // The rectangle's blue fill and the red cross of the picture that is not there.
    EXPECT_EQ(print_test::PdfPixel(pdf_, 50, 177, 177), "0 0 255");
    EXPECT_EQ(print_test::PdfPixel(pdf_, 50, 256, 256), "255 0 0");
    // Term heard the outcome and the option's last value.
    const auto& calls = body->Calls();
    // Without this check, taking the last call of an empty list would be undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, u"Term");
    com::DispPtr item = com::ToDispatch(calls.back().args.at(0));
    com::Variant ok, m;
    item.GetPropertyByName(u"OK", &ok);
    item.GetPropertyByName(u"MonochromePrint", &m);
    // The type is checked on its own because the script is to receive a real boolean, which the
    // conversion below does not tell.
    EXPECT_EQ(ok.vt, VT_BOOL);
    EXPECT_TRUE(com::ToBool(ok));
    EXPECT_FALSE(com::ToBool(m));
    EXPECT_EQ(work_->Property(u"Wakeup").vt, VT_EMPTY);

    // A page count no layout has fails the job.
    pages = 10000;
    // The first run has emptied Wakeup, so the same request has to be put back; without it the map
    // would be printed.
    work_->SetProperty(u"Wakeup", com::Variant(request->Dispatch()));
    ui_->setupAnswers = {0};
    ASSERT_EQ(Start(), S_OK);
    // The job itself was created, so Start succeeds and only the status shows the failure.
    EXPECT_EQ(object_->LastStatus(), -1);
}

TEST_F(PrintJobsTest, SettingsAreReadAndWrittenBack) {
    // The values cover the cases told apart below: a key with a text, keys with an empty text, and
    // keys such as HeaderRight that are not stored at all.
    WriteSection({{u"Printer", u"1,2,3,4"}, {u"DMPaperSize", u"12"}, {u"Margin", u"1050,1025,1000,0"},
                  {u"HeaderLeft", u"左%s"}, {u"FooterRight", u""}, {u"PreviewWindow", u"10,10,2000,500"},
                  {u"PreviewMaximize", u"-1"}, {u"DMOrientation", u""}});
    ASSERT_EQ(Connect(), S_OK);
    const PrintSettings& s = object_->Settings();
    EXPECT_EQ(s.printer, (std::array<uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(s.paperSize, 12);
    // An empty number counts as not set, which is -1, and not as 0.
    EXPECT_EQ(s.orientation, -1);
    EXPECT_EQ(s.margins, (std::array<int32_t, 4>{1050, 1025, 1000, 0}));
    // The texts are held in Shift-JIS, so this one is converted back before it is compared.
    EXPECT_EQ(FromSjis(s.texts[kHeaderLeft]), u"左%s");
    EXPECT_EQ(s.texts[kFooterRight], "");   // taken even when empty
    // The key was not stored, so the default stays, in contrast to the stored but empty footer
    // above.
    EXPECT_EQ(s.texts[kHeaderRight], "%d %t");
    EXPECT_EQ(object_->Preview().rect, (gdi::Rect{}));  // past the desktop's right edge
    // A stored -1 is the profile's way to write true; it is read as 1 and written as -1 again when
    // the program quits.
    EXPECT_EQ(object_->Preview().maximized, 1);
    com::Variant r;
    // Quitting writes the settings back without any print having taken place.
    ASSERT_EQ(com::DispPtr(object_->Dispatch()).Invoke0(u"OnQuitApplication", &r), S_OK);
    com::DispPtr section = frame_.profile->Read(u"Print");
    std::u16string v;
    section.GetStr(u"Margin", &v);
    EXPECT_EQ(v, u"1050,1025,1000,0");
    section.GetStr(u"PreviewMaximize", &v);
    EXPECT_EQ(v, u"-1");
    // This key was not in the section; the value for not set is written out as -1.
    section.GetStr(u"DMDefaultSource", &v);
    EXPECT_EQ(v, u"-1");

    // The stored paper is applied only to the printer it was stored for.
    printing::PrinterSelection sel;
    PrintSettings stored;
    stored.paperSize = 12;  // B4
    stored.orientation = 2;
    // These settings name no printer, so paper 12 and orientation 2 are ignored and the selection
    // keeps A4 upright.
    ASSERT_TRUE(DefaultPrinterSelection(stored, &sel));
    EXPECT_EQ(sel.medium, "iso_a4_210x297mm");
    EXPECT_EQ(sel.orientation, 1);
    // Once the stored identity is that of the printer in use, the same two values take effect.
    stored.printer = printing::PrinterIdentity("PDF");
    ASSERT_TRUE(DefaultPrinterSelection(stored, &sel));
    EXPECT_EQ(sel.medium, "jis_b4_257x364mm");
    EXPECT_EQ(sel.orientation, 2);
}

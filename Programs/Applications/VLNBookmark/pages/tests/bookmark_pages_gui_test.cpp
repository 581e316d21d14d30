// The bookmark page over the real bookmark object of VLNBookmark.so, created by its ProgID as
// the plug-in manager does; the module serves its own pages. The name dialogs are answered by
// the headless UI backend, the page's message boxes by the test window object.
#include <gtk/gtk.h>

#include <cstdlib>
#include <deque>
#include <sstream>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/web/testing/PageHost.h"
#include "platform/gdi/font.h"
#include "platform/print/testing/pdf_probe.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

// The fake frame reports this point as its map centre. HandOver and the transfer file spell the
// same numbers out as text, and the expected SetActiveSpot call holds them too, so a change here
// has to be made in those strings as well.
constexpr int32_t kCentreLongitude = 503884800;
constexpr int32_t kCentreLatitude = 128252160;

// One call to the window's MessageBox, filled by position from its arguments: text, then caption,
// then style.
struct Box {
    std::string text;
    std::string caption;
    int32_t style;
};

// Fixture that puts a recording frame, a scripted window and a real bookmark and print object
// around one web view. Tests prepare data on disk or in work_, call ShowPage, drive the page's own
// script functions through Run, then check the files, the recorded calls and boxes_.
class BookmarkPages : public web::testing::PageHost {
protected:
    // Runs once for the whole suite. The result of loop::Init is only stored here, and each SetUp
    // asserts on it so that every test reports the failure.
    static void SetUpTestSuite() {
        StartHost("bookmark-pages");
        loopReady_ = loop::Init();
    }

    // The order matters: folders, fonts and map properties are in place before the COM objects are
    // created, and the frame's methods are scripted before ConnectFrame hands the frame over.
    void SetUp() override {
        PageHost::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the rest would run on a half-built host.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards.
        // Tests need it to queue dialog answers.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        common_ = UserEnv().data() + "/NVK Velora Common";
        root_ = common_ + "/RegistPoint";
        std::error_code ec;
        // Every test starts without bookmarks or option data from the one before. The error code
        // is ignored, as the folder need not exist yet.
        vfs::DeleteTree(common_, ec);

        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        log_ = frame_->log;
        // Centre and scale are numbers here, while HandOver passes the same values as strings, so
        // both forms reach the module.
        com::Variant lon(kCentreLongitude), lat(kCentreLatitude), scale(6250);
        core::PutItemProperty(frame_->global, u"Longitude", &lon);
        core::PutItemProperty(frame_->global, u"Latitude", &lat);
        core::PutItemProperty(frame_->global, u"RealScale", &scale);
        // There are two work items, one for each plug-in. GetPluginWork below chooses between
        // them, so a print job does not land in the bookmark page's work.
        work_ = core::NewItem();
        printWork_ = core::NewItem();
        pdf_ = UserEnv().Path("bookmark.pdf");
        std::error_code removed;
        // Removes the last test's output, so that a print which writes nothing cannot pass on an
        // old PDF.
        vfs::RemoveFile(pdf_, removed);
        ::setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf_).c_str(), 1);
        ::setenv("VLN_PRINT_DEFAULT", "PDF", 1);
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        plugins_ = MakeObject("PluginManager", log_);
        // Answers with the bookmark object whatever name is asked for. The lambda reads obj_ at
        // call time, because obj_ is still empty when the method is set.
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            // Detach passes the reference on to the caller's VARIANT. The result pointer is tested
            // first, as a caller may not want the value.
            if (r) com::Variant(obj_.Get()).Detach(r);
            return S_OK;
        });
        plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>& a, VARIANT* r) {
            // Only a first argument of "Print" selects the print work; a missing argument or
            // another name gets the bookmark work.
            const bool print = !a.empty() && com::ToStr(a[0]) == u"Print";
            if (r) com::Variant(print ? printWork_.Get() : work_.Get()).Detach(r);
            return S_OK;
        });
        vln::testing::CScriptObject& frame = *frame_->frame;
        frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame.SetProperty(u"HelpURL", com::Variant(u"https://help.invalid/"));
        frame.SetMethod(u"LockExecPlugin", vln::testing::Returning(com::Variant(1)));
        // AddsAtTheMapCentreAndNestsFoldersFourDeep relies on this name: accepting the dialog
        // unchanged gives a bookmark called 東京駅.
        frame.SetMethod(u"GetPositionName", vln::testing::Returning(com::Variant(u"東京駅")));
        // These get no handler of their own. Tests look for several of them in the call log, for
        // instance SetObject and ActivateObject.
        for (const char16_t* m : {u"UnlockExecPlugin", u"SetObject", u"ActivateObject",
                                  u"SetActiveSpot", u"SetRealScale", u"StopPlugin"})
            frame.SetMethod(m);
        frame_->AcceptSinks();
        frame_->mainWindow->SetMethod(u"GetHWND", vln::testing::Returning(com::Variant(0)));
        // The frame's ExecPlugin: the request goes into the plug-in's work, then it starts.
        frame.SetMethod(u"ExecPlugin", [this](const std::vector<com::Variant>& a, VARIANT*) {
            // The job is the second argument. The first is not looked at, so each accepted call
            // starts the print plug-in.
            if (a.size() < 2) return DISP_E_BADPARAMCOUNT;
            com::Variant job = a[1];
            // The job must be stored before OnStartPlugin is fired, since the event carries only
            // the plug-in's name and the job itself is fetched from the work.
            core::PutItemProperty(printWork_, u"Wakeup", &job);
            return frame_->Fire(u"OnStartPlugin", {com::Variant(u"Print")});
        });
        window_ = MakeObject("Window", log_);
        window_->SetMethod(u"CompleteOnLoad");
        window_->SetMethod(u"CompleteOnUnload");
        window_->SetMethod(u"ShowContextMenu");
        // Records the box first and then answers it, so boxes_ also holds the boxes a test
        // expected not to see. args.at throws if the page passes fewer than three arguments.
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            boxes_.push_back({text::Utf16ToUtf8(com::ToStr(args.at(0))),
                              text::Utf16ToUtf8(com::ToStr(args.at(1))), com::ToI4(args.at(2))});
            // 6 is IDYES, so a test that queues nothing agrees to every question. Queued answers
            // are used up in order, one for each box; tests push 7, IDNO, to refuse.
            int32_t answer = 6;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            if (r) com::Variant(answer).Detach(r);
            return S_OK;
        });
        // The page reaches the application through this item's Frame and Window, so it is set
        // before a test can load the page.
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        SetExternal(external_.Get());

        CLSID clsid{};
        // Both objects are created by ProgID through the class registry, so the test covers
        // registration as well as the classes. The same clsid variable is reused for the print
        // object below.
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.BookmarkObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}), S_OK);
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.PrintObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(print_.Out())),
                  S_OK);
        // The print object must be connected to the same frame, because it is the frame's
        // OnStartPlugin event that tells it to print.
        ASSERT_EQ(CallName(print_.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}), S_OK);
    }
    // Takes things down in the reverse order of use: the page, then the objects' link to the
    // frame, then the objects, and the UI backend last.
    void TearDown() override {
        PageHost::TearDown();
        // SetUp may have stopped at an assertion before the objects were made, hence the null
        // checks here and below.
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        if (print_) CallName(print_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        print_ = nullptr;
        ::unsetenv("VLN_PRINT_DESTINATIONS");
        ::unsetenv("VLN_PRINT_DEFAULT");
        // Lets work still queued in the loop run while the UI backend and the install folder are
        // in place.
        loop::Pump();
        // The backend was handed over in SetUp, so backend_ must not be used from here on.
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // Loads the page and returns when it has reported CompleteOnLoad once more than before. Work
    // for the page has to be in work_ by then, as the page takes it while loading.
    void ShowPage() {
        // The view is made once per test and kept by Reopen. The frame sizes checked in
        // FrameSetWithPictureButtonsAndTreePictures follow from 320 by 640.
        if (!View()) CreateView(320, 640);
        // Counting from the present number makes the wait right for a second load too: with one
        // load in the log it waits for two, and after log_->clear() it waits for one.
        const size_t loads = Calls("Window.CompleteOnLoad").size();
        Show("res://app/VLNBookmark/Bookmark.html",
             [&] { return Calls("Window.CompleteOnLoad").size() > loads; });
    }
    // Going to a blank page first makes the old page unload, so what it saves or takes off the map
    // is done before the new one starts. The bookmark object lives on through this.
    void Reopen() {
        Show("about:blank");
        ShowPage();
    }
    // The titles of a tree's rows in tree order, joined with "|"; selected ones in brackets.
    std::string Rows(const char* tree = "BookMarkList") {
        // querySelectorAll returns a NodeList, which has no map of its own, so the array method is
        // borrowed. tree is the frame's name and goes into the script unescaped.
        return Run(std::string("Array.prototype.map.call(frames['") + tree +
                   "'].document.querySelectorAll('.title'), function (t) { return t.className.indexOf('selected') >= 0 ?"
                   " '[' + t.textContent + ']' : t.textContent; }).join('|')");
    }
    // The answer has to be queued before the script that opens the dialog, since Run does not
    // return until that script has finished.
    void Ok(const char* dialog) { backend_->QueueDialogResult(dialog, ui::IDOK); }
    // Does by script what a click does: makes the bookmark list the active one, selects one row,
    // then lets the page update its buttons and the map. An empty path is the root row.
    void Select(const std::string& path) {
        Run("var t = bmTrees.BM; BM_Activate(t); t.SelectSingle(" + Quoted(path) +
            "); BM_OnSelected(); ''");
    }
    // Makes a JavaScript string literal by escaping backslashes and double quotes: the path f\駅
    // becomes "f\\駅". Line breaks are not escaped, so s must not contain one.
    static std::string Quoted(const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    void Write(const std::string& relative, const std::string& body) {
        std::ofstream(root_ + "/" + relative, std::ios::binary) << body;
    }
    // Stores a bookmark through the object, without the page, 256 units east of the centre. Call
    // it before ShowPage so that the page reads it. An empty folder means the root, and f\g names
    // a nested one.
    void AddThroughObject(const char16_t* name, const char16_t* comment, const char16_t* folder) {
        // The result is not checked, because a test may add several bookmarks to one folder and
        // the folder then exists already.
        CallName(obj_.Get(), u"AddCooperateFolder", {com::Variant(folder)});
        com::Variant r;
        // A failure here leaves only this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_EQ(CallName(obj_.Get(), u"AddCooperateBookmark",
                           {com::Variant(name), com::Variant(kCentreLongitude + 256),
                            com::Variant(kCentreLatitude), com::Variant(6250),
                            com::Variant(u"Bookmark_Icon002.ico"), com::Variant(comment),
                            com::Variant(folder)},
                           &r),
                  S_OK);
    }

    // Work handed over to the page (Wakeup Type 1): bookmarks of those names at one place,
    // for folder.
    void HandOver(const char16_t* folder, std::initializer_list<const char16_t*> names, const char16_t* icon) {
        // The container keeps the order of names, which matters because the page selects and
        // centres on the first one.
        com::Ptr<core::CContainer> marks = core::NewContainer();
        for (const char16_t* name : names) {
            com::DispPtr b = core::NewItem();
            // Coordinates and scale are strings here, unlike the numbers AddThroughObject passes.
            com::Variant n(name), lon(u"503884800"), lat(u"128252160"), scale(u"6250"), i(icon), comment(u"");
            core::PutItemProperty(b, u"Name", &n);
            core::PutItemProperty(b, u"Longitude", &lon);
            core::PutItemProperty(b, u"Latitude", &lat);
            core::PutItemProperty(b, u"RealScale", &scale);
            core::PutItemProperty(b, u"Icon", &i);
            core::PutItemProperty(b, u"Comment", &comment);
            marks->Add(b.Get());
        }
        com::DispPtr job = core::NewItem();
        com::Variant type(1), to(folder), array(marks->Dispatch());
        core::PutItemProperty(job, u"Type", &type);
        core::PutItemProperty(job, u"Folder", &to);
        core::PutItemProperty(job, u"BookmarkArray", &array);
        // The job is stored as Wakeup in the bookmark work. Nothing happens until the page next
        // loads, so call this before ShowPage or Reopen.
        com::Variant wake(job.Get());
        core::PutItemProperty(work_, u"Wakeup", &wake);
    }

    // Static because SetUpTestSuite, which sets it, has no fixture object to write to.
    static inline bool loopReady_ = false;
    // Not owned: ui::SetBackend holds the object, which stays valid until TearDown replaces it.
    ui::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_;
    // Prints the bookmark at path through the page's print button, the page setup taken as
    // it opens, in the given orientation (1 portrait); the last print view's body band in mm
    // as "left,top,right,bottom".
    std::string PrintSelected(const std::string& path) {
        Select(path);
        // Queued first, as the page setup opens while BM_Print is still running.
        backend_->QueueDialogResult("print-page-setup", ui::IDOK);
        Run("BM_Print(); ''");
        // Gives an empty string when no print view was made. Mm turns that into an empty vector,
        // and the caller's size check then fails before anything is indexed.
        return Run("var b = bmLastPrintView && bmLastPrintView.body;"
                   " b ? [b.left, b.top, b.right, b.bottom].join(',') : ''");
    }
    // The rows of page 1 rendered at dpi in grey, top to bottom.
    std::vector<std::string> Gray(int dpi) {
        // pdftoppm adds a page number and the .pgm ending to this base name.
        const std::string base = UserEnv().Path("page");
        print_test::Output("pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 -gray '" + pdf_ +
                           "' '" + base + "'");
        std::vector<std::string> rows;
        // The number is padded to the width of the page count: page 1 is -1 in a document of up to
        // 9 pages, -01 up to 99 and -001 up to 999. The first file found is used.
        for (const char* name : {"-1.pgm", "-01.pgm", "-001.pgm"}) {
            std::ifstream in(base + name, std::ios::binary);
            if (!in) continue;
            std::string magic;
            int w = 0, h = 0, max = 0;
            in >> magic >> w >> h >> max;
            // Skips the single whitespace byte between the PGM header and the pixels. Without it
            // every pixel would be shifted by one.
            in.get();
            for (int y = 0; y < h; ++y) {
                // One byte per pixel, which holds for a maximum grey value below 256.
                std::string row(static_cast<size_t>(w), '\0');
                in.read(row.data(), w);
                rows.push_back(row);
            }
            break;
        }
        return rows;
    }

    // The two work items, the page's external object, and the bookmark and print objects. TearDown
    // releases the last two by hand, after disconnecting them.
    com::DispPtr work_, printWork_, external_, obj_, print_;
    std::string pdf_;
    std::vector<Box> boxes_;
    // Answers for coming message boxes, taken from the front; when it is empty the answer is Yes.
    std::deque<int32_t> answers_;
    std::string common_, root_;
};

TEST_F(BookmarkPages, AddsAtTheMapCentreAndNestsFoldersFourDeep) {
    ShowPage();
    EXPECT_EQ(Rows(), "ブックマーク");
    // Nothing is selected after loading, so there is no folder to add to and the button is off.
    // Selecting the root turns it on.
    EXPECT_EQ(Run("String(!BM_ButtonOn('Add'))"), "true");
    Select("");
    EXPECT_EQ(Run("String(!BM_ButtonOn('Add'))"), "false");
    Ok("bookmark-edit");
    Run("BM_AddAtCentre(); ''");
    EXPECT_EQ(Rows(), "ブックマーク|[東京駅]");
    EXPECT_TRUE(vfs::Exists(root_ + "/東京駅.dat"));
    // Selecting the new bookmark: it is on the map; EditPos waits for the map to move.
    EXPECT_EQ(Run("String(!BM_ButtonOn('EditPos'))"), "true");
    EXPECT_FALSE(Calls("Frame.SetObject(Bookmark").empty());
    com::Variant moved(kCentreLongitude + 1000);
    // The frame's property is changed before the event is sent, so the object sees the same
    // position whether it reads the argument or the property.
    core::PutItemProperty(frame_->global, u"Longitude", &moved);
    CallName(obj_.Get(), u"OnChangedPosition",
             {com::Variant(u""), moved, com::Variant(kCentreLatitude), com::Variant(u"")});
    EXPECT_EQ(Run("String(!BM_ButtonOn('EditPos'))"), "false");

    // Folders nest four deep below the root, no deeper.
    Select("");
    std::string path;
    for (int level = 1; level <= 4; ++level) {
        Ok("folder-edit");
        Run("BM_Create(); ''");
        // Each level lies inside the one before, so after two rounds path is 新しいフォルダ\新しいフォルダ.
        // BM_Create selects what it made, which is why the next round goes one deeper without a
        // Select.
        path += (path.empty() ? "" : "\\") + std::string("新しいフォルダ");
        EXPECT_EQ(Run("bmTrees.BM.selected[0]"), path);
    }
    boxes_.clear();
    // The fifth folder. No dialog answer is queued, because the refusal is expected before a name
    // is asked for.
    Run("BM_Create(); ''");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "これ以上フォルダ階層を深くすることは出来ません。");
    EXPECT_FALSE(vfs::Exists(root_ + "/新しいフォルダ/新しいフォルダ/新しいフォルダ/新しいフォルダ/新しいフォルダ"));
}

// The frame set at the pane's opening width: 60 px top, 110 px bottom, 10 px sides, the lists
// 60 % / 40 %; every button has its four pictures and shows the one of its state; the trees
// draw with their pictures.
TEST_F(BookmarkPages, FrameSetWithPictureButtonsAndTreePictures) {
    AddThroughObject(u"駅", u"memo", u"f");
    ShowPage();
    // The middle band is 640 - 60 - 110 = 470 high and 320 - 2 * 10 = 300 wide. The lower list has
    // 40 % of 470, 188; the upper one comes out at 280, 2 px under its 60 %.
    EXPECT_EQ(Run("['TopFrame', 'LeftSide', 'BookMarkList', 'OptionDataList', 'RightSide', 'BottomFrame']"
                  ".map(function (n) { var f = frames[n]; return n + ':' + f.innerWidth + 'x' + f.innerHeight; }).join(' ')"),
              "TopFrame:320x60 LeftSide:10x470 BookMarkList:300x280 OptionDataList:300x188 RightSide:10x470 "
              "BottomFrame:320x110");
    // Each picture button: four pictures that load, the one shown following its status.
    const std::string looks = Run(
        "(function () { var out = [];"
        " ['Help', 'Close', 'Upload', 'Print', 'EditPos', 'Create', 'Add', 'Edit', 'Delete'].forEach(function (id) {"
        "  var b = BM_El(id), names = ['imgNormal', 'imgRolOver', 'imgDown', 'imgDisable'];"
        "  var ends = names.map(function (n) { return (b.getAttribute(n) || '').replace(/^.*_(.)\\.gif$/, '$1'); }).join('');"
        "  if (ends !== 'NHPD') out.push(id + ' has ' + ends);"
        "  if (!(b.complete && b.naturalWidth > 0)) out.push(id + ' shows nothing');"
        "  var shown = b.src.replace(/^.*_(.)\\.gif$/, '$1');"
        "  if (shown !== (b.getAttribute('status') === 'enable' ? 'N' : 'D')) out.push(id + ' shows ' + shown); });"
        " return out.join('; ') || 'ok'; })()");
    EXPECT_EQ(looks, "ok");
    EXPECT_EQ(Run("BM_El('Add').src.replace(/^.*\\//, '')"), "Add_D.gif");
    Select("");
    EXPECT_EQ(Run("BM_El('Add').src.replace(/^.*\\//, '')"), "Add_N.gif");
    // Backslashes pass through two languages: four in the C++ source are two in the script and one
    // in the path.
    Run("bmTrees.BM.OpenFolder('f', false); bmTrees.BM.ShowComment('f\\\\駅', true); ''");
    Select("f\\駅");
    // The tree's pictures: every one loads; the open folder and the open comment show so.
    EXPECT_EQ(Run("Array.prototype.filter.call(BM_List('BM').images, function (i) {"
                  " return !(i.complete && i.naturalWidth > 0); }).map(function (i) { return i.src; }).join(',')"),
              "");
    // The pictures come in document order, so this also fixes the order of the rows and which one
    // is drawn as the last of its level.
    EXPECT_EQ(Run("Array.prototype.map.call(BM_List('BM').querySelectorAll('img.pic'), function (i) {"
                  " return i.src.replace(/^.*\\//, ''); }).join(',')"),
              "Bookmark_Minus.gif,Bookmark_FolderOpenIcon.gif,Bookmark_Level_Last.gif,Bookmark_OpenIcon.gif,"
              "Bookmark_Continue.gif");
    // Gives GTK about 0.2 s to draw, without blocking when no event is waiting, before the window
    // is copied.
    for (int i = 0; i < 100; ++i) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    // The picture is only for looking at. If there is no window or no image the test still passes.
    if (GdkWindow* window = gtk_widget_get_window(Window())) {
        if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, 320, 640)) {
            gdk_pixbuf_save(shot, (std::string(VLN_TEST_BINARY_DIR) + "/bookmark_page.png").c_str(), "png",
                            nullptr, nullptr);
            // gdk_pixbuf_get_from_window returns a new reference, which is released here.
            g_object_unref(shot);
        }
    }
}

// Dragging with the mouse moves within a list; a release in the other list moves nothing.
TEST_F(BookmarkPages, DraggingMovesWithinAListOnly) {
    AddThroughObject(u"駅", u"", u"");
    std::error_code ec;
    vfs::CreateDirectories(root_ + "/f/h", ec);
    vfs::CreateDirectories(common_ + "/OptionData/g", ec);
    ShowPage();
    // Presses on one title and releases on another. The indices count visible rows with the root
    // as 0, so they change when a folder is opened. For a release in the other list the focus is
    // moved there first.
    auto drag = [&](const char* from, int fromIndex, const char* to, int toIndex) {
        Run(std::string("var a = frames['") + from + "'].document.querySelectorAll('.title')[" +
            std::to_string(fromIndex) + "], b = frames['" + to + "'].document.querySelectorAll('.title')[" +
            std::to_string(toIndex) + "];"
            " a.dispatchEvent(new MouseEvent('mousedown', {button: 0, bubbles: true}));"
            " if (b.ownerDocument !== a.ownerDocument) b.ownerDocument.getElementById('Tree').focus();"
            " b.dispatchEvent(new MouseEvent('mouseup', {button: 0, bubbles: true})); ''");
    };
    ASSERT_EQ(Rows(), "ブックマーク|f|駅");
    ASSERT_EQ(Rows("OptionDataList"), "オプションスポット|g");
    // From the bookmarks onto the option data's folder: nothing moves.
    drag("BookMarkList", 2, "OptionDataList", 1);
    EXPECT_TRUE(vfs::Exists(root_ + "/駅.dat"));
    EXPECT_FALSE(vfs::Exists(common_ + "/OptionData/g/駅.dat"));
    EXPECT_TRUE(boxes_.empty());
    // Onto the folder of its own list: it goes in and stays chosen there. Folders open two
    // levels down stay open while the lists are read again.
    Run("bmTrees.BM.OpenFolder('f', false); bmTrees.BM.OpenFolder('f\\\\h', false); ''");
    // With f open its subfolder h takes row 2, so the bookmark is now row 3.
    ASSERT_EQ(Rows(), "ブックマーク|f|h|駅");
    drag("BookMarkList", 3, "BookMarkList", 1);
    EXPECT_FALSE(vfs::Exists(root_ + "/駅.dat"));
    EXPECT_TRUE(vfs::Exists(root_ + "/f/駅.dat"));
    EXPECT_EQ(Rows(), "ブックマーク|f|h|[駅]");
    // The node objects are built anew when the lists are read again, so h being open shows that
    // the state was carried over by path.
    EXPECT_EQ(Run("String(bmTrees.BM.nodes.get('f\\\\h').open)"), "true");
}

TEST_F(BookmarkPages, CommentsShowMarkupAsTextAndOpenLinksOutside) {
    // The name holds an ampersand and an apostrophe, the comment a tag and an address, so both
    // name and comment would show it if text were put into the page as markup.
    AddThroughObject(u"a&'b", u"<b>x</b> see https://example.jp/x", u"");
    ShowPage();
    EXPECT_EQ(Rows(), "ブックマーク|a&'b");
    Run("bmTrees.BM.ShowComment(\"a&'b\", true); ''");
    EXPECT_EQ(Run("BM_List('BM').querySelector('.comment').textContent"),
              "<b>x</b> see https://example.jp/x");
    // The text alone could match by chance of rendering; no b element proves that the tag was not
    // parsed.
    EXPECT_EQ(Run("String(BM_List('BM').querySelectorAll('.comment b').length)"), "0");
    Run("BM_List('BM').querySelector('.comment a').click(); ''");
    // The window is opened outside the script call, so the test waits up to 5 s for it.
    ASSERT_TRUE(WaitUntil([] { return !OpenedWindows().empty(); }, 5000));
    EXPECT_EQ(OpenedWindows().back(), "https://example.jp/x");
}

TEST_F(BookmarkPages, DeleteAsksByWhatIsSelected) {
    AddThroughObject(u"駅", u"", u"f");
    AddThroughObject(u"港", u"", u"f");
    ShowPage();
    Run("bmTrees.BM.OpenFolder('f', false); ''");
    EXPECT_EQ(Rows(), "ブックマーク|f|駅|港");  // by reading
    // No: nothing removed.
    Select("f\\駅");
    // 7 is IDNO. It serves this box only; the two later deletions get the default Yes.
    answers_.push_back(7);
    Run("BM_Delete(); ''");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "’駅’を削除してもよろしいですか？");
    EXPECT_EQ(boxes_[0].caption, "ブックマーク削除");
    EXPECT_TRUE(vfs::Exists(root_ + "/f/駅.dat"));
    // Two at once.
    Run("var t = bmTrees.BM; t.SelectSingle('f\\\\駅'); t.Toggle('f\\\\港'); BM_OnSelected(); ''");
    // With more than one row selected the question names none of them, unlike the single bookmark
    // above and the single folder below.
    Run("BM_Delete(); ''");
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, "選択している全てのフォルダとブックマークを削除してもよろしいですか？");
    EXPECT_EQ(boxes_[1].caption, "削除");
    EXPECT_FALSE(vfs::Exists(root_ + "/f/駅.dat"));
    EXPECT_FALSE(vfs::Exists(root_ + "/f/港.dat"));
    // The folder.
    Select("f");
    Run("BM_Delete(); ''");
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[2].text, "フォルダ’f’とフォルダに含まれる全てのブックマークを削除してもよろしいですか？");
    EXPECT_FALSE(vfs::Exists(root_ + "/f"));
    // With its selected folder gone, the list falls back to the root.
    EXPECT_EQ(Rows(), "[ブックマーク]");
}

TEST_F(BookmarkPages, SentBookmarksArriveAndTheMapMovesToTheFirst) {
    HandOver(u"受信", {u"一", u"二"}, u"Bookmark_Icon003.ico");
    ShowPage();
    EXPECT_TRUE(vfs::Exists(root_ + "/受信/一.dat"));
    EXPECT_TRUE(vfs::Exists(root_ + "/受信/二.dat"));
    // Only the first of the two is selected, the same one the map moves to below.
    EXPECT_EQ(Rows(), "ブックマーク|受信|[一]|二");
    EXPECT_FALSE(Calls("Frame.SetActiveSpot(,503884800,128252160,一)").empty());
    // The work is taken once.
    com::Variant left;
    // A job left in place would be imported again at every reload, so Wakeup must no longer hold
    // an object.
    com::DispPtr(work_).GetPropertyByName(u"Wakeup", &left);
    EXPECT_FALSE(com::ToDispatch(left));
}

// Each hand-over reloads the page, and the page going takes the bookmark layer off the map.
// A hand-over the page refuses leaves the chosen bookmark chosen, and on the map again.
TEST_F(BookmarkPages, ARefusedHandOverLeavesTheChosenBookmarkOnTheMap) {
    AddThroughObject(u"駅", u"", u"");
    ShowPage();
    // Chosen with the mouse: on the map and centred on.
    Run("var t = BM_List('BM').querySelectorAll('.title')[1];"
        " t.dispatchEvent(new MouseEvent('mousedown', {button: 0, bubbles: true}));"
        " t.dispatchEvent(new MouseEvent('mouseup', {button: 0, bubbles: true})); ''");
    EXPECT_EQ(Rows(), "ブックマーク|[駅]");
    ASSERT_EQ(Calls("Frame.ActivateObject"), std::vector<std::string>{"Frame.ActivateObject(Bookmark)"});
    EXPECT_EQ(Calls("Frame.SetActiveSpot").size(), 1u);
    HandOver(u"連携", {u"駅*前"}, u"Bookmark_Icon001.ico");  // a name the rule refuses
    // From here the log holds only what the reload does, which the checks on first and last calls
    // depend on.
    log_->clear();
    Reopen();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "ブックマーク名が不正です。");
    EXPECT_FALSE(vfs::Exists(root_ + "/連携/駅*前.dat"));
    EXPECT_EQ(Rows(), "ブックマーク|[駅]");
    // The old page took the layer down; the new one put the chosen bookmark back.
    const std::vector<std::string> activations = Calls("Frame.ActivateObject");
    // Calls in between are allowed; only the first, with no object, and the last, with the
    // bookmark layer, are fixed.
    ASSERT_GE(activations.size(), 2u);
    EXPECT_EQ(activations.front(), "Frame.ActivateObject()");
    EXPECT_EQ(activations.back(), "Frame.ActivateObject(Bookmark)");
    const std::vector<std::string> layers = Calls("Frame.SetObject(Bookmark");
    ASSERT_FALSE(layers.empty());
    // A layer call carrying null would mean the layer was emptied, so the last one must not
    // contain it.
    EXPECT_EQ(layers.back().find("null"), std::string::npos) << layers.back();
    // The map stays where it is: the bookmark is shown, not centred on.
    EXPECT_TRUE(Calls("Frame.SetActiveSpot").empty());
}

TEST_F(BookmarkPages, ReopeningThePaneRestoresWhatItShowed) {
    AddThroughObject(u"駅", u"memo", u"f\\g");
    ShowPage();
    Run("bmTrees.BM.OpenFolder('f', false); bmTrees.BM.OpenFolder('f\\\\g', false);"
        " bmTrees.BM.ShowComment('f\\\\g\\\\駅', true); ''");
    Select("f\\g\\駅");
    // Setting checked by script raises no change event, so the page has to read the box itself
    // when it stores its state.
    Run("BM_SetBorder(70); BM_El('DispIconOnly').checked = true; ''");
    const std::string before = Rows();
    EXPECT_EQ(before, "ブックマーク|f|g|[駅]");
    Reopen();
    EXPECT_EQ(Rows(), before);
    // An empty inline display means that the comment is not hidden.
    EXPECT_EQ(Run("BM_List('BM').querySelector('.comment').style.display"), "");
    EXPECT_EQ(Run("String(BM_El('DispIconOnly').checked)"), "true");
    com::Variant section;
    // Reads the profile section as another run would, to show that the state is stored there and
    // not just kept in the object.
    ASSERT_EQ(CallName(frame_->profile->Dispatch(), u"Read", {com::Variant(u"Bookmark")}, &section),
              S_OK);
    com::DispPtr s(com::ToDispatch(section));
    ASSERT_TRUE(s);
    std::u16string size, title;
    s.GetStr(u"ListFrameSize", &size);
    s.GetStr(u"DispIconTitle", &title);
    // The upper list was set to 70, and the lower one gets the remaining 30.
    EXPECT_EQ(size, u"70%,30%");
    EXPECT_EQ(title, u"Icon");
}

TEST_F(BookmarkPages, MovesRefuseTooDeepTreesAndAskBeforeReplacing) {
    std::error_code ec;
    // The folders are made straight on disk before the page loads, which is simpler than going
    // through the dialogs.
    vfs::CreateDirectories(root_ + "/a/b/c", ec);
    vfs::CreateDirectories(root_ + "/deep/x/y", ec);
    vfs::CreateDirectories(root_ + "/flat", ec);
    AddThroughObject(u"駅", u"", u"a");
    AddThroughObject(u"駅", u"", u"");
    ShowPage();
    Run("var t = bmTrees.BM; t.OpenFolder('a', false); t.OpenFolder('a\\\\b', false);"
        " t.OpenFolder('a\\\\b\\\\c', false); ''");
    // A folder with two levels below it cannot go into a level-3 folder.
    Select("deep");
    // c is level 3, so deep would become level 4, x level 5 and y level 6, beyond the limit of
    // four. flat has nothing below it and ends at level 4, which is allowed.
    Run("BM_Move(bmTrees.BM, 'deep', 'a\\\\b\\\\c'); ''");
    ASSERT_EQ(boxes_.size(), 2u);  // the refusal, then nothing moved
    EXPECT_EQ(boxes_[0].text, "フォルダ階層が深すぎます。移動できません。");
    EXPECT_TRUE(vfs::IsDirectory(root_ + "/deep/x/y"));
    // One without subfolders may.
    Select("flat");
    Run("BM_Move(bmTrees.BM, 'flat', 'a\\\\b\\\\c'); ''");
    EXPECT_TRUE(vfs::IsDirectory(root_ + "/a/b/c/flat"));
    // A bookmark of the same name: asked; No keeps both.
    boxes_.clear();
    Select("駅");
    answers_.push_back(7);
    Run("BM_Move(bmTrees.BM, '駅', 'a'); ''");
    // Only the first box is fixed; more may follow after the No.
    ASSERT_GE(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "同一名称のブックマークが存在します。上書きしますか？");
    EXPECT_TRUE(vfs::Exists(root_ + "/駅.dat"));
    // Dropped on a folder, a bookmark goes into it.
    boxes_.clear();
    Select("a\\駅");
    Run("BM_Move(bmTrees.BM, 'a\\\\駅', 'a\\\\b'); ''");
    EXPECT_TRUE(vfs::Exists(root_ + "/a/b/駅.dat"));
    Select("a\\b\\駅");
    // A bookmark adds no folder level, so it may go into c, where deep could not.
    Run("BM_Move(bmTrees.BM, 'a\\\\b\\\\駅', 'a\\\\b\\\\c'); ''");
    EXPECT_TRUE(vfs::Exists(root_ + "/a/b/c/駅.dat"));
}

TEST_F(BookmarkPages, ATransferFileArrivesInItsFolderWithItsCommentOpen) {
    const std::string file = UserEnv().Path("transfer.xml");
    std::ofstream(file, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MapTransport><Name>届いた</Name>"
           "<Longitude>503884800</Longitude><Latitude>128252160</Latitude><RealScale>6250</RealScale>"
           "<Icon>Bookmark_Icon002.ico</Icon><Comment>届いたメモ</Comment></MapTransport>";
    com::DispPtr job = core::NewItem();
    // Type 0 names a file to read, whereas the Type 1 job of HandOver carries the bookmarks
    // themselves.
    com::Variant type(0), path(text::Utf8ToUtf16(file));
    core::PutItemProperty(job, u"Type", &type);
    core::PutItemProperty(job, u"Path", &path);
    com::Variant wake(job.Get());
    core::PutItemProperty(work_, u"Wakeup", &wake);
    ShowPage();
    EXPECT_EQ(Rows(), "ブックマーク|ブックマーク作成ファイルの保存フォルダ|[届いた]");
    EXPECT_EQ(Run("BM_List('BM').querySelector('.comment').textContent"), "届いたメモ");
    // The map also takes the scale written in the file.
    EXPECT_FALSE(Calls("Frame.SetRealScale(MapWindow,6250)").empty());
}

// The lowest dark row of the column x of rows (-1 for none).
int LowestDark(const std::vector<std::string>& rows, int x) {
    // Searches upwards from the last row, so the first hit is the lowest one. The cast is needed
    // because char may be signed: a light 200 would otherwise be negative and count as dark.
    for (int y = static_cast<int>(rows.size()) - 1; y >= 0; --y) {
        if (x < static_cast<int>(rows[y].size()) && static_cast<unsigned char>(rows[y][x]) < 100)
            return y;
    }
    return -1;
}

// Splits the band text from PrintSelected: "10,10,200,280" gives four numbers, an empty string
// none. A part that is not a number makes stod throw.
std::vector<double> Mm(const std::string& text) {
    std::vector<double> v;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) v.push_back(std::stod(part));
    return v;
}

TEST_F(BookmarkPages, PrintsOnePageWhoseMapEndsAboveTheBodyBottom) {
    AddThroughObject(u"地図だけ", u"", u"");
    ShowPage();
    const std::vector<double> body = Mm(PrintSelected("地図だけ"));
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(print_test::PdfInfo(pdf_).pages, 1);
    EXPECT_NE(print_test::PdfText(pdf_).find("地図だけ"), std::string::npos);
    // The map's frame: its lower edge 16 px (4.23 mm) above the body's bottom.
    constexpr int kDpi = 100;
    // At 100 dpi a pixel is 0.254 mm, so the tolerance of 0.6 mm below is a little over two
    // pixels.
    const std::vector<std::string> rows = Gray(kDpi);
    ASSERT_FALSE(rows.empty());
    // The column in the middle of the body, from mm to inches to pixels: a band from 10 to 200 has
    // its middle at 105 mm, which is column 413. Below the map's frame this column must be free of
    // dark pixels.
    const int x = static_cast<int>((body[0] + body[2]) / 2 / 25.4 * kDpi);
    const double edge = LowestDark(rows, x) * 25.4 / kDpi;
    EXPECT_NEAR(edge, body[3] - 16 * 25.4 / 96, 0.6);
    // The print setting came back: the QR option is remembered as ticked.
    EXPECT_EQ(Run("String(bmPrintSettings.QR)"), "true");
}

TEST_F(BookmarkPages, ALongCommentGoesOnToASecondPage) {
    std::u16string comment;
    // 60 short lines, 行0 to 行59, are meant to overflow the first page; the first and last are
    // looked for in the PDF text.
    for (int i = 0; i < 60; ++i) comment += u"行" + text::Utf8ToUtf16(std::to_string(i)) + u"\n";
    // One line longer than the box: broken before the character that no longer fits.
    comment += std::u16string(300, u'長');
    AddThroughObject(u"長いメモ", comment.c_str(), u"");
    ShowPage();
    const std::vector<double> body = Mm(PrintSelected("長いメモ"));
    ASSERT_EQ(body.size(), 4u);
    const int pages = print_test::PdfInfo(pdf_).pages;
    EXPECT_GE(pages, 2);
    const std::string text = print_test::PdfText(pdf_);
    // Each page carries its number and the total, so with two pages the text holds 1/2 and 2/2.
    EXPECT_NE(text.find("1/" + std::to_string(pages)), std::string::npos) << text;
    EXPECT_NE(text.find("2/" + std::to_string(pages)), std::string::npos) << text;
    EXPECT_NE(text.find("行0"), std::string::npos) << text;
    EXPECT_NE(text.find("行59"), std::string::npos);
    // The long line was broken into several; together the lines hold the whole comment.
    EXPECT_GT(std::stoi(Run("String(bmLastPrintView.lines.filter(function (l) {"
                            " return l.text.charAt(0) === '長'; }).length)")),
              1);
    // The comment has 60 line breaks, which are not part of any line's text. 230 units of short
    // lines with their breaks plus 300 make 530, so 470 must remain. JavaScript and u16string both
    // count UTF-16 units.
    EXPECT_EQ(Run("String(bmLastPrintView.lines.map(function (l) { return l.text; }).join('').length)"),
              std::to_string(comment.size() - 60));
}

TEST_F(BookmarkPages, PaperTooSmallAndAMissingIconAreRefusedAndQrStaysAsLeft) {
    AddThroughObject(u"小", u"メモ", u"");
    ShowPage();
    // A body band that leaves the map under 24 mm, and an icon that has gone.
    EXPECT_EQ(Run("var v = new BookmarkPrintView(bmTrees.BM.List('')[0], 1, 1, 6250, {QR: true});"
                  " var info = {BodyRect: {Left: 0, Top: 0, Right: 30, Bottom: 40}, Orientation: 1,"
                  " QR: true, MonochromePrint: false, CalcText: function () {"
                  " return {Left: 0, Top: 0, Right: 2, Bottom: 4}; }};"
                  " String(v.Calc(info).Status)"),
              "-10");
    // The body is 190 by 270 mm here, large enough for the map, so the refusal comes from the icon
    // and not from the size.
    EXPECT_EQ(Run("var e = bmTrees.BM.List('')[0]; e.Icon = '/nonexistent/gone.ico';"
                  " var v = new BookmarkPrintView(e, 1, 1, 6250, {QR: true});"
                  " var info = {BodyRect: {Left: 10, Top: 10, Right: 200, Bottom: 280}, Orientation: 1,"
                  " QR: true, MonochromePrint: false, CalcText: function () {"
                  " return {Left: 0, Top: 0, Right: 2, Bottom: 4}; }};"
                  " String(v.Calc(info).Status)"),
              "-11");
    // QR unticked in the page setup and printed: the page keeps it unticked, also in its
    // profile for the next run.
    Run("var v = new BookmarkPrintView(bmTrees.BM.List('')[0], 1, 1, 6250, bmPrintSettings);"
        " v.Calc({BodyRect: {Left: 10, Top: 10, Right: 200, Bottom: 280}, Orientation: 1, QR: false,"
        " MonochromePrint: false, CalcText: function () { return {Left: 0, Top: 0, Right: 2, Bottom: 4}; }});"
        " v.Term({OK: true, PrintArea1: true, MonochromePrint: false}); ''");
    // Calc was given QR false and Term reported a finished print, and together they must bring the
    // choice back into the page's settings.
    EXPECT_EQ(Run("String(bmPrintSettings.QR)"), "false");
    // Reloading discards the page's script variables, so the false read below can only come from
    // what was stored.
    Reopen();
    EXPECT_EQ(Run("String(new BookmarkPrintView({}, 0, 0, 0, bmPrintSettings).Init().AddUIList[4].Value)"),
              "false");
}

}  // namespace

/*
 * Tests the message boxes, dialogs and choosers of the UI service without showing anything. The
 * UiHeadless fixture installs a HeadlessBackend for each of its tests; a test queues answers in
 * it, calls the service, and reads back the calls it recorded. Tests that need to log the order of
 * events or to change backends inside a box install small backends of their own. UiModuleCopy adds
 * a loaded library that reaches the service through its own copy, and one test without a fixture
 * lets the service choose its backend from the environment.
 */
#include "platform/ui/msgbox.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/backend.h"
#include "platform/ui/chooser.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tests/copy_module.h"

namespace {

using ui::HeadlessBackend;
using Kind = ui::HeadlessBackend::Call::Kind;

// The values every caller of the system passes and compares.
static_assert(ui::MB_OK == 0 && ui::MB_OKCANCEL == 1 && ui::MB_ABORTRETRYIGNORE == 2 &&
              ui::MB_YESNOCANCEL == 3 && ui::MB_YESNO == 4 && ui::MB_RETRYCANCEL == 5);
// The icon flags come in pairs that share a value, such as MB_ICONHAND and MB_ICONERROR, so code
// that compares styles cannot tell the two names apart.
static_assert(ui::MB_ICONHAND == 0x10 && ui::MB_ICONERROR == 0x10 && ui::MB_ICONQUESTION == 0x20 &&
              ui::MB_ICONEXCLAMATION == 0x30 && ui::MB_ICONWARNING == 0x30 &&
              ui::MB_ICONASTERISK == 0x40 && ui::MB_ICONINFORMATION == 0x40);
// Button set, icon and default button take separate hex digits and can be combined with |:
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124.
static_assert(ui::MB_DEFBUTTON1 == 0 && ui::MB_DEFBUTTON2 == 0x100 && ui::MB_DEFBUTTON3 == 0x200);
static_assert(ui::MB_APPLMODAL == 0 && ui::MB_SYSTEMMODAL == 0x1000 && ui::MB_TASKMODAL == 0x2000 &&
              ui::MB_SETFOREGROUND == 0x10000 && ui::MB_TOPMOST == 0x40000);
static_assert(ui::IDOK == 1 && ui::IDCANCEL == 2 && ui::IDABORT == 3 && ui::IDRETRY == 4 &&
              ui::IDIGNORE == 5 && ui::IDYES == 6 && ui::IDNO == 7);

// An owner for the headless backend, which never looks behind it.
GtkWindow* FakeWindow(int n) {
    // Gives four distinct addresses that are not null, for n from 0 to 3. There is no GTK object
    // behind them, so they can be compared but must not be handed to GTK.
    static char windows[4];
    return reinterpret_cast<GtkWindow*>(&windows[n]);
}

// Each test starts with a fresh headless backend and no hooks, and leaves none behind.
class UiHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<HeadlessBackend>();
        // Taken before the move, since SetBackend gets the ownership. The pointer is good until
        // the backend is replaced, so a test that calls SetBackend itself must not use backend_
        // after that.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
    }
    void TearDown() override {
        // Hooks set by a test may refer to its locals, which are gone by now.
        ui::SetModalHooks({}, {});
        ui::SetBackend(nullptr);
    }

    HeadlessBackend* backend_ = nullptr;
};

TEST_F(UiHeadless, UnscriptedBoxesAnswerTheirDefaultButton) {
    using namespace ui;
    struct Row {
        uint32_t style;
        int default_result;
        int close_result;
    };
    // The default flag counts buttons from the left and falls back to the first when there are too
    // few: MB_YESNO | MB_DEFBUTTON3 gives IDYES. Closing answers Cancel where there is one and OK
    // where it stands alone; a 0 marks a box that cannot be closed. Icon and modality flags change
    // neither answer.
    const Row rows[] = {
        {MB_OK, IDOK, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK, IDOK},  // no second button: the first is the default
        {MB_OKCANCEL, IDOK, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT, 0},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, 0},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR, IDIGNORE, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO, IDCANCEL},
        {MB_YESNO, IDYES, 0},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND, IDNO, 0},
        {MB_YESNO | MB_DEFBUTTON3, IDYES, 0},
        {MB_RETRYCANCEL | MB_ICONINFORMATION | MB_SYSTEMMODAL, IDRETRY, IDCANCEL},
        {MB_RETRYCANCEL | MB_DEFBUTTON2 | MB_TASKMODAL, IDCANCEL, IDCANCEL},
        {0x7 | MB_DEFBUTTON2, IDOK, IDOK},  // an unknown button set shows OK alone
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << row.style);
        EXPECT_EQ(DefaultResult(row.style), row.default_result);
        EXPECT_EQ(CloseResult(row.style), row.close_result);
        EXPECT_EQ(MessageBox(WindowRef(), u"text", u"caption", row.style), row.default_result);
    }
    // One recorded call per row: DefaultResult and CloseResult work from the style alone and leave
    // no record.
    EXPECT_EQ(backend_->calls().size(), std::size(rows));
}

TEST_F(UiHeadless, RecordsEveryCallInOrderAndAnswersTheScript) {
    using namespace ui;
    // Box answers are taken in the order they were queued, one per box.
    backend_->QueueResult(IDNO);
    backend_->QueueResult(IDCANCEL);
    backend_->QueueResult(IDABORT);  // answered as given, though the box has no such button

    const std::u16string text = u"地図データを削除しますか？\r\n削除すると元に戻せません。";
    EXPECT_EQ(MessageBox(WindowRef(FakeWindow(0)), text, u"地図", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(MessageBox(WindowRef(), u"", u"", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(WindowRef(FakeWindow(1)), u"回線が切断されました。", u"インターネット接続",
                         MB_ICONINFORMATION),
              IDABORT);
    // The script is used up: the default button answers.
    EXPECT_EQ(MessageBox(WindowRef(), u"t", u"c", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);

    const auto& calls = backend_->calls();
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls) EXPECT_EQ(call.kind, Kind::kMessageBox);
    EXPECT_EQ(calls[0].owner, WindowRef(FakeWindow(0)));
    // The text is recorded as passed, its "\r\n" included.
    EXPECT_EQ(calls[0].text, text);
    EXPECT_EQ(calls[0].caption, u"地図");
    EXPECT_EQ(calls[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(calls[0].result, IDNO);
    EXPECT_TRUE(calls[1].owner.empty());
    EXPECT_EQ(calls[1].text, u"");
    EXPECT_EQ(calls[1].caption, u"");
    EXPECT_EQ(calls[1].style, MB_OKCANCEL);
    EXPECT_EQ(calls[2].owner, WindowRef(FakeWindow(1)));
    EXPECT_EQ(calls[2].text, u"回線が切断されました。");
    EXPECT_EQ(calls[2].caption, u"インターネット接続");
    EXPECT_EQ(calls[2].style, MB_ICONINFORMATION);
    EXPECT_EQ(calls[2].result, IDABORT);
    EXPECT_EQ(calls[3].style, MB_YESNOCANCEL | MB_DEFBUTTON3);
    EXPECT_EQ(calls[3].result, IDCANCEL);
}

TEST_F(UiHeadless, DialogsAnswerTheirOwnScriptAndAreNeverBuilt) {
    using namespace ui;
    int built = 0;
    int finished = 0;
    // Makes a dialog whose build and finish count their runs, so that the zeros checked at the end
    // show the headless backend calls neither.
    auto dialog = [&](std::string id, WindowRef owner) {
        ModalDialog d;
        d.id = std::move(id);
        d.owner = owner;
        d.build = [&built]() -> GtkWidget* {
            ++built;
            return nullptr;
        };
        d.finish = [&finished](GtkWidget*, int) { ++finished; };
        return d;
    };
    // Dialog answers are kept per id. The message box asked in between answers its own default and
    // leaves the 42 queued for "cache-reduce".
    backend_->QueueDialogResult("login", IDOK);
    backend_->QueueDialogResult("cache-reduce", 42);

    EXPECT_EQ(RunModalDialog(dialog("login", WindowRef(FakeWindow(2)))), IDOK);
    EXPECT_EQ(MessageBox(WindowRef(), u"t", u"c", MB_OKCANCEL), IDOK);
    EXPECT_EQ(RunModalDialog(dialog("login", WindowRef())), IDCANCEL);  // its script is used up
    EXPECT_EQ(RunModalDialog(dialog("cache-reduce", WindowRef())), 42);
    EXPECT_EQ(RunModalDialog(dialog("progress", WindowRef())), IDCANCEL);  // never scripted

    ModalDialog no_builder;
    no_builder.id = "login";
    // A dialog without a build function is refused with 0 before the backend sees it, which is why
    // its run is absent from the recorded calls.
    EXPECT_EQ(RunModalDialog(no_builder), 0);

    EXPECT_EQ(built, 0);
    EXPECT_EQ(finished, 0);
    const auto& calls = backend_->calls();
    // Six runs were made above, and the refused one left no record.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Kind::kDialog);
    EXPECT_EQ(calls[0].dialog, "login");
    EXPECT_EQ(calls[0].owner, WindowRef(FakeWindow(2)));
    EXPECT_EQ(calls[1].kind, Kind::kMessageBox);
    EXPECT_EQ(calls[2].dialog, "login");
    EXPECT_EQ(calls[2].result, IDCANCEL);
    EXPECT_EQ(calls[3].dialog, "cache-reduce");
    EXPECT_EQ(calls[3].result, 42);
    EXPECT_EQ(calls[4].dialog, "progress");
}

// A backend that writes what it is asked into a log.
class LoggingBackend : public ui::Backend {
public:
    // The log is borrowed and must outlive the backend. during runs in the middle of a box, after
    // the box has been logged; an empty one is skipped.
    LoggingBackend(std::vector<std::string>* log, std::function<void()> during = {})
        : log_(log), during_(std::move(during)) {}
    int MessageBox(ui::WindowRef, std::u16string_view, std::u16string_view, uint32_t) override {
        log_->push_back("box");
        if (during_) during_();
        return ui::IDOK;
    }
    int RunModalDialog(const ui::ModalDialog& dialog) override {
        log_->push_back("dialog " + dialog.id);
        return ui::IDOK;
    }

private:
    std::vector<std::string>* log_;
    std::function<void()> during_;
};

// Compares one log, written by both the hooks and the backend, with the expected order: enter,
// then the run itself, then leave, and whether an owner was passed.
TEST_F(UiHeadless, ModalHooksSurroundEveryRunOnceEach) {
    using namespace ui;
    std::vector<std::string> log;
    auto hooks = [&log](const std::string& tag) {
        SetModalHooks(
            [&log, tag](WindowRef owner) {
                log.push_back("enter" + tag + (owner.empty() ? " none" : " owner"));
            },
            [&log, tag](WindowRef owner) {
                log.push_back("leave" + tag + (owner.empty() ? " none" : " owner"));
            });
    };
    bool swap_hooks = false;
    // Replaces the fixture's backend, so backend_ must not be used in this test. The function
    // passed in reads swap_hooks at each box, so the test can switch the replacement on for a
    // single one.
    SetBackend(std::make_unique<LoggingBackend>(&log, [&] {
        if (swap_hooks) hooks("2");
    }));
    hooks("1");

    MessageBox(WindowRef(FakeWindow(0)), u"t", u"c", MB_OK);
    ModalDialog login;
    login.id = "login";
    // A dialog without build would be refused before any hook runs. This one is not called, as
    // LoggingBackend only logs the id.
    login.build = [] { return static_cast<GtkWidget*>(nullptr); };
    RunModalDialog(login);
    EXPECT_EQ(log, (std::vector<std::string>{"enter1 owner", "box", "leave1 owner", "enter1 none",
                                             "dialog login", "leave1 none"}));

    // Hooks replaced while a box is open: the box that saw the old enter hook gets the old
    // leave hook; the next box gets the new pair.
    log.clear();
    // The next box starts under pair 1 and installs pair 2 while it is open. Its leave must still
    // come from pair 1, or pair 1 would be left with an enter that has no matching leave.
    swap_hooks = true;
    MessageBox(WindowRef(), u"t", u"c", MB_OK);
    swap_hooks = false;
    MessageBox(WindowRef(), u"t", u"c", MB_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"enter1 none", "box", "leave1 none", "enter2 none",
                                             "box", "leave2 none"}));

    log.clear();
    // Empty hooks are allowed and are skipped, so the log holds the box alone.
    SetModalHooks({}, {});
    MessageBox(WindowRef(), u"t", u"c", MB_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"box"}));
}

// Replaces the active backend from inside its own box, then keeps using its own members.
class SwappingBackend : public ui::Backend {
public:
    SwappingBackend(bool* destroyed, HeadlessBackend** next) : destroyed_(destroyed), next_(next) {}
    // Reports the destruction through a flag of the test, as the object itself cannot be asked
    // afterwards.
    ~SwappingBackend() override { *destroyed_ = true; }
    int MessageBox(ui::WindowRef, std::u16string_view, std::u16string_view, uint32_t) override {
        auto next = std::make_unique<HeadlessBackend>();
        *next_ = next.get();
        // From here on the service's current backend is the new one, and this object lives just
        // for the call in progress. Were it destroyed at once, reading answer_ below would touch
        // freed memory.
        ui::SetBackend(std::move(next));
        EXPECT_FALSE(*destroyed_) << "destroyed while its box runs";
        return answer_;
    }
    int RunModalDialog(const ui::ModalDialog&) override { return 0; }

private:
    bool* destroyed_;
    HeadlessBackend** next_;
    int answer_ = ui::IDRETRY;
};

TEST_F(UiHeadless, BackendReplacedFromItsOwnBoxLivesUntilTheBoxEnds) {
    using namespace ui;
    bool destroyed = false;
    HeadlessBackend* next = nullptr;
    SetBackend(std::make_unique<SwappingBackend>(&destroyed, &next));
    // IDRETRY is read from the replaced backend's member after the swap, so the answer depends on
    // that object still being alive.
    EXPECT_EQ(MessageBox(WindowRef(), u"t", u"c", MB_RETRYCANCEL), IDRETRY);
    // It has to live until its box ends, and no longer.
    EXPECT_TRUE(destroyed);
    ASSERT_NE(next, nullptr);
    // The second box goes to the new backend, whose record holds this call alone.
    EXPECT_EQ(MessageBox(WindowRef(), u"次", u"c", MB_OK), IDOK);
    ASSERT_EQ(next->calls().size(), 1u);
    EXPECT_EQ(next->calls()[0].text, u"次");
}

TEST_F(UiHeadless, CallsOffTheGuiThreadAreRefused) {
    using namespace ui;
    int hooks = 0;
    SetModalHooks([&hooks](WindowRef) { ++hooks; }, [&hooks](WindowRef) { ++hooks; });
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));  // this is the GUI thread
    // Starts at -1, so that the 0 expected below shows a refused call and not a variable that
    // nobody wrote.
    int box = -1;
    int dialog = -1;
    std::thread worker([&] {
        box = MessageBox(WindowRef(), u"t", u"c", MB_OK);
        ModalDialog login;
        login.id = "login";
        login.build = [] { return static_cast<GtkWidget*>(nullptr); };
        dialog = RunModalDialog(login);
    });
    worker.join();
    // Released after the join, so that this thread owned the default context during both of the
    // worker's calls.
    g_main_context_release(g_main_context_default());
    EXPECT_EQ(box, 0);
    EXPECT_EQ(dialog, 0);
    // A refused call runs no hooks and does not reach the backend.
    EXPECT_EQ(hooks, 0);
    EXPECT_TRUE(backend_->calls().empty());
}

// The module's hooks report here.
int g_module_hook_balance = 0;
// The module takes a plain function pointer, which cannot carry captures, so the counts are
// globals and a test that uses them sets them to zero first. One box adds 2 to the calls and +1 -
// 1 = 0 to the balance.
int g_module_hook_calls = 0;
void ModuleReport(int what) {
    g_module_hook_balance += what;
    ++g_module_hook_calls;
}

// Adds a freshly loaded module to the headless fixture, so that calls can come from a second copy
// of the service's code in the same process.
class UiModuleCopy : public UiHeadless {
protected:
    void SetUp() override {
        UiHeadless::SetUp();
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps
        // the module's symbols from being offered to libraries loaded after it.
        module_ = dlopen(VLN_UI_COPY_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        // The lookup by plain name works because the module exports its functions as extern "C".
        message_box_ = reinterpret_cast<ui_copy::MessageBoxFn>(dlsym(module_, "copy_message_box"));
        set_hooks_ = reinterpret_cast<ui_copy::SetHooksFn>(dlsym(module_, "copy_set_hooks"));
        ASSERT_NE(message_box_, nullptr);
        ASSERT_NE(set_hooks_, nullptr);
    }
    void TearDown() override {
        // Null when the module failed to load or when the test has closed it already; a handle
        // must not be closed twice.
        if (module_) dlclose(module_);
        UiHeadless::TearDown();
    }

    void* module_ = nullptr;
    ui_copy::MessageBoxFn message_box_ = nullptr;
    ui_copy::SetHooksFn set_hooks_ = nullptr;
};

// The backend and the hooks are set by the program and the box is opened by the module. The queued
// answer, the recorded call and the hook counts show that both copies use the same ones.
TEST_F(UiModuleCopy, ModulesShareTheProgramsBackendAndHooks) {
    using namespace ui;
    int entered = 0;
    int left = 0;
    SetModalHooks([&](WindowRef) { ++entered; }, [&](WindowRef) { ++left; });
    backend_->QueueResult(IDRETRY);
    EXPECT_EQ(message_box_(u"地図データの保存に失敗しました。", u"地図", MB_RETRYCANCEL), IDRETRY);
    ASSERT_EQ(backend_->calls().size(), 1u);
    EXPECT_EQ(backend_->calls()[0].text, u"地図データの保存に失敗しました。");
    EXPECT_EQ(backend_->calls()[0].style, MB_RETRYCANCEL);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);
}

TEST_F(UiModuleCopy, HooksOfAnUnloadedModuleAreDropped) {
    using namespace ui;
    g_module_hook_balance = 0;
    g_module_hook_calls = 0;
    // The hooks are lambdas compiled into the module, so their code goes away with it; a hook kept
    // after dlclose would jump into unmapped memory.
    set_hooks_(&ModuleReport);
    MessageBox(WindowRef(), u"t", u"c", MB_OK);
    EXPECT_EQ(g_module_hook_calls, 2);
    EXPECT_EQ(g_module_hook_balance, 0);

    ASSERT_EQ(dlclose(module_), 0);
    // Keeps TearDown from closing the handle a second time.
    module_ = nullptr;
    // With RTLD_NOLOAD, dlopen answers a handle only if the library is still in memory. Null
    // therefore shows that dlclose really unloaded it and did not just lower its reference count.
    ASSERT_EQ(dlopen(VLN_UI_COPY_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the module stayed loaded";
    EXPECT_EQ(MessageBox(WindowRef(), u"t", u"c", MB_OKCANCEL), IDOK);  // its hooks are gone
    EXPECT_EQ(g_module_hook_calls, 2);
    // Both boxes were answered by the backend, the second one without hooks.
    EXPECT_EQ(backend_->calls().size(), 2u);
}

// Sets an environment variable for the scope, or removes it (value nullptr).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied at once, because the setenv or unsetenv below may invalidate the pointer getenv
        // returned. An unset variable leaves old_ empty, which differs from one set to an empty
        // string, and the destructor restores either state.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Borrowed, so the name must outlive the object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UiBackendChoice, WithoutADisplayBoxesAreAnsweredHeadlessAndWrittenToStderr) {
    using namespace ui;
    // The first round asks for the headless backend by name; the second leaves VLN_UI unset, so
    // the service finds out by itself that there is no display.
    const char* const choices[] = {"headless", nullptr};
    for (const char* choice : choices) {
        SCOPED_TRACE(choice ? choice : "VLN_UI unset");
        ScopedEnv ui_env("VLN_UI", choice);
        ScopedEnv display("DISPLAY", nullptr);
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        // Holds GDK to X11, so that with DISPLAY removed there is no other way left for GTK to
        // open a display.
        ScopedEnv gdk("GDK_BACKEND", "x11");
        SetBackend(nullptr);

        EXPECT_TRUE(IsHeadless());
        testing::internal::CaptureStderr();
        const int result = MessageBox(WindowRef(), u"起動に失敗しました。", u"Norvik Veloranet",
                                      MB_YESNO | MB_DEFBUTTON2 | MB_ICONERROR);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, IDNO);
        // The text went in as UTF-16 and is searched for here in UTF-8, so this checks the
        // conversion as well.
        EXPECT_NE(err.find("起動に失敗しました。"), std::string::npos) << err;
        EXPECT_NE(err.find("Norvik Veloranet"), std::string::npos) << err;
        // Drops the backend chosen under this environment before the variables are restored, so
        // the next call has to choose again.
        SetBackend(nullptr);
    }
}

// Choosers answer the paths queued for their own id, in order; an empty list, another id or
// nothing queued cancels; a single-file chooser never answers more than one path.
TEST_F(UiHeadless, ChoosersAnswerThePathsQueuedForTheirId) {
    using ui::FileChooser;
    backend_->QueueChooserPaths("files", {"/d/a.csv", "/d/b.csv"});
    // An empty list is an entry of its own: it takes its turn in the queue and cancels the second
    // "files" chooser.
    backend_->QueueChooserPaths("files", {});
    backend_->QueueChooserPaths("one", {"/d/a.csv", "/d/b.csv"});
    FileChooser files;
    files.id = "files";
    files.mode = FileChooser::Mode::kOpenFiles;
    files.title = u"選択";
    FileChooser one = files;
    one.id = "one";
    one.mode = FileChooser::Mode::kOpenFile;
    FileChooser other = files;
    other.id = "other";

    // Filled beforehand, so that the empty result below shows that a cancelled chooser clears what
    // the caller passed in.
    std::vector<std::string> paths{"left over"};
    EXPECT_FALSE(ui::RunFileChooser(other, &paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(ui::RunFileChooser(files, &paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/d/a.csv", "/d/b.csv"}));
    EXPECT_FALSE(ui::RunFileChooser(files, &paths));
    EXPECT_TRUE(ui::RunFileChooser(one, &paths));
    // Two paths were queued, but a kOpenFile chooser answers just the first.
    EXPECT_EQ(paths, std::vector<std::string>{"/d/a.csv"});
    // Both entries for "files" are used up by now, so this run cancels.
    EXPECT_FALSE(ui::RunFileChooser(files, &paths));

    ASSERT_EQ(backend_->calls().size(), 5u);
    // Index 1, because the chooser with the id "other" was asked first and is recorded although it
    // was cancelled.
    const auto& first = backend_->calls()[1];
    EXPECT_EQ(first.kind, Kind::kChooser);
    EXPECT_EQ(first.dialog, "files");
    EXPECT_EQ(first.caption, u"選択");
    EXPECT_EQ(first.result, ui::IDOK);
    EXPECT_EQ(backend_->calls()[2].result, ui::IDCANCEL);
}

}  // namespace

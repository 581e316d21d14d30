// VLNTestWindow.so: stands in for the window module. Its object answers IVLNWindowObject (the
// main program's calls) and IDispatch (the frame's events and the window names other modules
// use), records every call, and on OnQuitApplication writes the section "TestWindow" of the
// settings store (Stamp, and Bulk0... when asked for), as a module saving its settings does.
//
// Options:
//   window-fail-create   Create answers E_FAIL
//   quit-at-start=<n>    once the loop runs after Create, calls Frame.QuitApplication(n)
//   quit-twice           QuitApplication is called again at once, and again from inside
//                        OnQuitApplication
//   quit-on-plugin=<ID>  OnStartPlugin(ID) calls Frame.QuitApplication(0)
//   hold-quit            OnQuitApplication keeps the loop running (nested) until the file
//                        VLN_TEST_RELEASE exists
//   stamp=<text>         the Stamp written at quit (default "1")
//   bulk=<n>             also writes n properties Bulk0... of 200 characters each
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Programs/Applications/VLNMain/tests/modules/core_test_ids.h"
#include "Programs/Applications/VLNMain/tests/modules/test_recorder.h"
#include "core/Dispatch.h"
#include "core/Item.h"
#include "core/WindowObject.h"
#include "platform/com/module.h"
#include "platform/loop/loop.h"

namespace {

using core::DispArgs;
using vlnmain_test::Option;
using vlnmain_test::Record;
using vlnmain_test::Utf8;

// Posted by Create to the object's own window and answered in Handle.
constexpr uint32_t kQuitMessage = loop::kUserMessage + 7;
constexpr uintptr_t kReleaseTimer = 1;
// The longest pause, in milliseconds, that the timer leaves between two looks for the release
// file.
constexpr uint32_t kReleasePollMs = 20;

// Only the existence of the file counts, not its content. With the variable unset the answer stays
// false, so a hold-quit run needs it set in order to end.
bool ReleaseFileExists() {
    const char* path = std::getenv("VLN_TEST_RELEASE");
    struct stat st {};
    return path && stat(path, &st) == 0;
}

// Has two faces on one object: the main program drives it through IVLNWindowObject, and the frame
// sends it events by name through IDispatch. ConnectWindow keeps the frame and registers the
// object as its sink, Create makes the message window that the delayed quit and the hold-quit
// timer need, and DisconnectWindow undoes both.
class CTestWindow : public core::IDispatchNoTIImpl<CTestWindow>, public IVLNWindowObject {
public:
    COM_DECLARE_IUNKNOWN()

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (AnswerDispatch(riid, ppv)) return S_OK;
        // The cast picks the IVLNWindowObject base. With two interface bases, a plain pointer to
        // the object would not be the right one for the caller.
        if (riid == IID_IVLNWindowObject) {
            *ppv = static_cast<IVLNWindowObject*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    static const core::DispatchEntry<CTestWindow>* GetDispatchEntries() {
        constexpr int32_t M = core::kDispatchMethod;
        using O = CTestWindow;
        // Only the names called through IDispatch stand here; the IVLNWindowObject methods are
        // virtual calls and need no row.
        static const core::DispatchEntry<O> kRows[] = {
            {&O::OnQuitApplication, nullptr, M, u"OnQuitApplication"},
            {&O::OnStartPlugin, nullptr, M, u"OnStartPlugin"},
            {&O::OnChangedPosition, nullptr, M, u"OnChangedPosition"},
            {&O::OnChangedRealScale, nullptr, M, u"OnChangedRealScale"},
            {&O::WindowActivate, nullptr, M, u"WindowActivate"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return kRows;
    }

    // --- IVLNWindowObject --------------------------------------------------------------------
    HRESULT ConnectWindow(IDispatch* pFrame) override {
        frame_ = pFrame;
        Record(std::string("Window.ConnectWindow") + (pFrame ? "" : " null"));
        if (frame_) {
            com::Variant sink(static_cast<IDispatch*>(this));
            // Passed by reference as VT_UI4, so the frame can write the cookie straight into
            // cookie_. DisconnectWindow hands the same number back by value.
            com::Variant cookie = com::Variant::ByRef(VT_UI4, &cookie_);
            frame_.Invoke2(u"Advise", &sink, &cookie);
        }
        return S_OK;
    }
    HRESULT DisconnectWindow() override {
        Record("Window.DisconnectWindow");
        // UnAdvise needs the frame, so it comes before frame_ is cleared. After a ConnectWindow
        // with null there is nothing to undo.
        if (frame_) {
            com::Variant cookie(cookie_);
            frame_.Invoke1(u"UnAdvise", &cookie);
        }
        // Drops the window even when Destroy was not called; resetting it twice does no harm.
        window_.reset();
        frame_ = nullptr;
        return S_OK;
    }
    HRESULT Create() override {
        Record("Window.Create");
        if (Option("window-fail-create")) return E_FAIL;
        // The callback holds a bare this, which holds good because the object owns the window.
        // After window-fail-create there is no window at all.
        window_ = std::make_unique<loop::MessageWindow>(
            [this](uint32_t msg, uintptr_t wparam, intptr_t) { return Handle(msg, wparam); });
        // Posted and not called directly, so that Create returns first and the quit runs from the
        // message loop.
        if (Option("quit-at-start")) loop::Post(window_->id(), kQuitMessage, 0, 0);
        return S_OK;
    }
    HRESULT Destroy() override {
        Record("Window.Destroy");
        window_.reset();
        return S_OK;
    }
    HRESULT ShowWindow(LONG lCmdShow) override {
        Record("Window.ShowWindow " + std::to_string(lCmdShow));
        return S_OK;
    }
    HRESULT SetStartPosition(LONG lon, LONG lat, LONG scale) override {
        Record("Window.SetStartPosition " + std::to_string(lon) + " " + std::to_string(lat) + " " +
               std::to_string(scale));
        return S_OK;
    }

    // --- Script names ------------------------------------------------------------------------
    HRESULT OnQuitApplication(DISPPARAMS*, VARIANT*) {
        Record("Window.OnQuitApplication");
        WriteSettings();
        // Calls back into the frame while it is still delivering its quit event. The number is 0
        // here, whatever quit-at-start said.
        if (Option("quit-twice")) Quit(0);
        if (Option("hold-quit")) {
            // The timer does no work itself; its messages wake the nested loop so that it asks for
            // the file again.
            if (window_) loop::SetTimer(window_->id(), kReleaseTimer, kReleasePollMs);
            loop::RunModal([] { return ReleaseFileExists(); });
            // Tested again because the nested loop can run Destroy or DisconnectWindow, and both
            // reset window_.
            if (window_) loop::KillTimer(window_->id(), kReleaseTimer);
            Record("Window.Released");
        }
        return S_OK;
    }
    // Builds one line from whatever the chain of lookups yields; a step that fails only leaves its
    // part out. For ID X and a job with Path a and Type 1 the record reads "Window.OnStartPlugin X
    // Path=a Type=1".
    HRESULT OnStartPlugin(DISPPARAMS* p, VARIANT*) {
        const std::u16string id = DispArgs(p).Str(0);
        std::string line = "Window.OnStartPlugin " + text::Utf16ToUtf8(id);
        // The job, as the plug-in's page reads it: PluginManager.GetPluginWork(ID).Wakeup.
        com::Variant manager;
        if (frame_ && SUCCEEDED(frame_.GetPropertyByName(u"PluginManager", &manager))) {
            com::DispPtr pm = com::ToDispatch(manager);
            com::Variant idArg{std::u16string_view(id)};
            com::Variant work;
            if (pm && SUCCEEDED(pm.Invoke1(u"GetPluginWork", &idArg, &work))) {
                com::DispPtr workItem = com::ToDispatch(work);
                com::Variant wakeup;
                if (workItem && SUCCEEDED(workItem.GetPropertyByName(u"Wakeup", &wakeup))) {
                    com::DispPtr job = com::ToDispatch(wakeup);
                    com::Variant path;
                    com::Variant type;
                    if (job && SUCCEEDED(job.GetPropertyByName(u"Path", &path))) {
                        job.GetPropertyByName(u"Type", &type);
                        line += " Path=" + Utf8(path) + " Type=" + Utf8(type);
                    }
                    // The cooperation's route and bookmark jobs.
                    com::Variant name, blob, folder, marks;
                    // A job may answer RouteName with an empty text, which counts as having no
                    // route.
                    if (job && SUCCEEDED(job.GetPropertyByName(u"RouteName", &name)) &&
                        !Utf8(name).empty()) {
                        job.GetPropertyByName(u"Blob", &blob);
                        line += " RouteName=" + Utf8(name) + " Blob=" + Utf8(blob);
                    }
                    if (job && SUCCEEDED(job.GetPropertyByName(u"Folder", &folder)) &&
                        !Utf8(folder).empty()) {
                        job.GetPropertyByName(u"Type", &type);
                        job.GetPropertyByName(u"BookmarkArray", &marks);
                        com::Variant count;
                        // Without an array object count stays empty, and the Folder part is still
                        // written.
                        if (com::DispPtr array = com::ToDispatch(marks)) {
                            array.GetPropertyByName(u"Count", &count);
                        }
                        line += " Folder=" + Utf8(folder) + " Type=" + Utf8(type) +
                                " Count=" + Utf8(count);
                    }
                }
            }
        }
        Record(line);
        // Checked after the line is recorded, so the plug-in's line comes before the one for
        // QuitApplication. The ID must match exactly.
        if (auto quitOn = Option("quit-on-plugin"); quitOn && *quitOn == text::Utf16ToUtf8(id)) {
            Quit(0);
        }
        return S_OK;
    }
    HRESULT OnChangedPosition(DISPPARAMS* p, VARIANT*) {
        DispArgs a(p);
        // The brackets keep an empty text visible: the texts a and "" around 1 and 2 give "[a] 1 2
        // []".
        Record("Window.OnChangedPosition [" + Utf8(*a.Raw(0)) + "] " + std::to_string(a.Long(1)) +
               " " + std::to_string(a.Long(2)) + " [" + Utf8(*a.Raw(3)) + "]");
        return S_OK;
    }
    HRESULT OnChangedRealScale(DISPPARAMS* p, VARIANT*) {
        DispArgs a(p);
        Record("Window.OnChangedRealScale [" + Utf8(*a.Raw(0)) + "] " + std::to_string(a.Long(1)));
        return S_OK;
    }
    HRESULT WindowActivate(DISPPARAMS*, VARIANT*) {
        Record("Window.WindowActivate");
        return S_OK;
    }

protected:
    CTestWindow() = default;
    ~CTestWindow() = default;
    template <class, class>
    friend class com::Object;

private:
    intptr_t Handle(uint32_t msg, uintptr_t) {
        if (msg == kQuitMessage) {
            // quit-at-start=2 gives 2; the option without a value, or with one that is no number,
            // gives 0.
            const int32_t restart = std::atoi(Option("quit-at-start").value_or("0").c_str());
            Quit(restart);
            if (Option("quit-twice")) Quit(restart);
        }
        return 0;  // the release timer only wakes the nested loop up
    }

    void Quit(int32_t restart) {
        // The local pointer keeps the frame alive through the call even if quitting leads to
        // DisconnectWindow, which clears frame_.
        com::DispPtr frame = frame_;
        if (!frame) return;
        Record("Window.QuitApplication " + std::to_string(restart));
        com::Variant arg(restart);
        frame.Invoke1(u"QuitApplication", &arg);
    }

    // Fills a new item and hands it to the frame's Profile in a single Write, so the section goes
    // over as a whole. With no frame, Profile or item nothing is written.
    void WriteSettings() {
        com::Variant profileValue;
        if (!frame_ || FAILED(frame_.GetPropertyByName(u"Profile", &profileValue))) return;
        com::DispPtr profile = com::ToDispatch(profileValue);
        com::DispPtr item = core::NewItem();
        if (!profile || !item) return;
        const std::string stamp = Option("stamp").value_or("1");
        com::Variant stampValue(std::u16string_view(text::Utf8ToUtf16(stamp)));
        core::PutItemProperty(item, u"Stamp", &stampValue);
        // bulk=3 writes Bulk0, Bulk1 and Bulk2, 600 characters together; zero, a negative number
        // or no number writes none.
        const int bulk = std::atoi(Option("bulk").value_or("0").c_str());
        const std::u16string filler(200, u'x');
        for (int i = 0; i < bulk; ++i) {
            const std::u16string name = u"Bulk" + text::Utf8ToUtf16(std::to_string(i));
            com::Variant v{std::u16string_view(filler)};
            core::PutItemProperty(item, name.c_str(), &v);
        }
        com::Variant section(std::u16string_view(u"TestWindow"));
        com::Variant itemArg(item.Get());
        profile.Invoke2(u"Write", &section, &itemArg);
    }

    com::DispPtr frame_;
    uint32_t cookie_ = 0;
    // Null before Create and after Destroy or DisconnectWindow. Declared last, it is destroyed
    // first, while the members its callback uses still exist.
    std::unique_ptr<loop::MessageWindow> window_;
};

const com::ModuleClass kClasses[] = {
    {&vlnmain_test::CLSID_TestWindow, vlnmain_test::kTestWindowProgId, nullptr,
     &com::ClassFactory<CTestWindow>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

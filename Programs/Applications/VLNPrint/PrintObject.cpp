/*
 * Ties the print plug-in to the life of the frame. Connecting loads the stored settings, a start
 * with the name "Print" runs one job, and quitting writes the settings back. RunJob picks the kind
 * of job from the plug-in's Wakeup property and hands RunPrint pointers to the settings, preview
 * placement and printer selection held here, so what a run accepts is the starting point of the
 * next one. A frame must be connected before a job can run or settings can be saved.
 */
#include "platform/text/codepage.h"
#include "Programs/Applications/VLNPrint/PrintObject.h"

#include <cstdio>
#include <cstdlib>

#include "Programs/Applications/VLNPrint/ExtPrint.h"
#include "Programs/Applications/VLNPrint/MapPrint.h"
#include "Programs/Applications/VLNPrint/PrintFrame.h"
#include "Programs/Applications/VLNPrint/PrintIds.h"

namespace vlnprint {

namespace {

constexpr char16_t kCaption[] = u"印刷";
constexpr char16_t kReadFailed[] = u"設定ファイルの読み込みに失敗しました。";
constexpr char16_t kCreateFailed[] = u"印刷オブジェクト生成に失敗しました。";
const char16_t* const kTextKeys[6] = {u"HeaderLeft", u"HeaderCenter", u"HeaderRight",
                                      u"FooterLeft", u"FooterCenter", u"FooterRight"};

// "%d,%d,%d,%d" into four numbers; false unless the text is exactly that.
bool FourNumbers(const std::u16string& text, std::array<int32_t, 4>* out) {
    // The %n count must equal the length of the text, which refuses trailing characters:
    // "1,2,3,4x" yields four numbers but stops at 7 of 8 bytes. The values are read as long long
    // and saturated afterwards, so large ones do not wrap.
    const std::string s = ::text::Utf16ToUtf8(text);
    std::array<long long, 4> v{};
    int used = 0;
    if (std::sscanf(s.c_str(), "%lld,%lld,%lld,%lld%n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
        static_cast<size_t>(used) != s.size())
        return false;
    for (size_t i = 0; i < 4; ++i) (*out)[i] = Saturate(v[i]);
    return true;
}

bool Number(const std::u16string& text, int32_t* out) {
    const std::string s = ::text::Utf16ToUtf8(text);
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The empty text needs its own test, since strtoll stops at the terminator there and would
    // pass as 0. "12a" fails because end stops at the letter.
    if (s.empty() || *end != '\0') return false;
    *out = Saturate(v);
    return true;
}

std::u16string Four(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Four numbers of at most 11 characters, three commas and the terminator take 48 bytes, so the
    // buffer cannot overflow.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", a, b, c, d);
    return ::text::Utf8ToUtf16(buf);
}

void Put(IDispatch* item, const char16_t* name, std::u16string_view value) {
    com::Variant v(value);
    com::DispPtr(item).PutPropertyByName(name, &v);
}

}  // namespace

// Both records are reset first, so a null section gives plain defaults. After that each key stands
// alone: a missing, empty or malformed number keeps its default and does not disturb the others.
void ReadSettings(IDispatch* section, const gdi::Rect& desktop, PrintSettings* s, PreviewWindowState* p) {
    *s = PrintSettings{};
    *p = PreviewWindowState{};
    if (!section) return;
    std::u16string v;
    std::array<int32_t, 4> four{};
    if (TextProperty(section, u"Printer", &v) && !v.empty() && FourNumbers(v, &four))
        for (size_t i = 0; i < 4; ++i) s->printer[i] = static_cast<uint16_t>(four[i]);
    int32_t n = 0;
    if (TextProperty(section, u"DMPaperSize", &v) && !v.empty() && Number(v, &n)) s->paperSize = n;
    if (TextProperty(section, u"DMDefaultSource", &v) && !v.empty() && Number(v, &n)) s->paperSource = n;
    if (TextProperty(section, u"DMOrientation", &v) && !v.empty() && Number(v, &n)) s->orientation = n;
    if (TextProperty(section, u"Margin", &v) && !v.empty() && FourNumbers(v, &four)) s->margins = four;
    // An empty text is accepted here, unlike for the number keys, so a header or footer the user
    // cleared stays blank on the next start.
    for (size_t i = 0; i < 6; ++i)
        if (TextProperty(section, kTextKeys[i], &v)) s->texts[i] = ToSjis(v, kMaxHeaderBytes);
    if (TextProperty(section, u"PreviewWindow", &v) && !v.empty() && FourNumbers(v, &four))
        p->rect = {four[0], four[1], four[2], four[3]};
    if (TextProperty(section, u"PreviewMaximize", &v) && !v.empty()) p->maximized = v == u"-1" ? 1 : 0;
    // One edge outside the desktop clears the whole rectangle; it is not moved or cut. On a
    // desktop of 0,0,1920,1080 a stored right edge of 2000 is enough.
    const gdi::Rect& r = p->rect;
    if (r.left < desktop.left || r.top < desktop.top || r.right > desktop.right || r.bottom > desktop.bottom)
        p->rect = {};
}

// Must use the same keys and text forms as ReadSettings, or a value falls back to its default on
// the next load. The header and footer texts are held in Shift_JIS and converted back here.
void WriteSettings(IDispatch* item, const PrintSettings& s, const PreviewWindowState& p) {
    Put(item, u"Printer", Four(s.printer[0], s.printer[1], s.printer[2], s.printer[3]));
    Put(item, u"DMPaperSize", ::text::Utf8ToUtf16(std::to_string(s.paperSize)));
    Put(item, u"DMDefaultSource", ::text::Utf8ToUtf16(std::to_string(s.paperSource)));
    Put(item, u"DMOrientation", ::text::Utf8ToUtf16(std::to_string(s.orientation)));
    Put(item, u"Margin", Four(s.margins[0], s.margins[1], s.margins[2], s.margins[3]));
    for (size_t i = 0; i < 6; ++i) Put(item, kTextKeys[i], FromSjis(s.texts[i]));
    Put(item, u"PreviewWindow", Four(p.rect.left, p.rect.top, p.rect.right, p.rect.bottom));
    Put(item, u"PreviewMaximize", p.maximized ? u"-1" : u"0");
}

CVLNPrintObject::CVLNPrintObject() = default;
CVLNPrintObject::~CVLNPrintObject() = default;

HRESULT CVLNPrintObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNPrintObject) ? S_OK : E_NOINTERFACE;
}

std::span<const core::DispRow<CVLNPrintObject>> CVLNPrintObject::DispRows() {
    using O = CVLNPrintObject;
    constexpr MemberKind M = MemberKind::Method;
    static const core::DispRow<O> kRows[] = {
        {1, u"ConnectFrame", M, 0, &O::DispConnectFrame, nullptr},
        {2, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {3, u"OnQuitApplication", M, 0, &O::DispOnQuitApplication, nullptr},
        {4, u"OnStartPlugin", M, 1, &O::DispOnStartPlugin, nullptr},
    };
    return kRows;
}

// A null frame is ignored. On a second connect the old frame is unadvised and released before the
// new one is taken, and the settings are read afresh, replacing those in memory.
HRESULT CVLNPrintObject::DispConnectFrame(core::DispArgs& a, VARIANT*) {
    com::DispPtr frame = a.Obj(0);
    if (!frame) return S_OK;
    if (m_pFrame) {
        UnAdviseFrame();
        CConnectFrameSink::DisconnectFrame();
    }
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    // A rectangle given earlier through SetDesktop is kept; the screen is asked only when there is
    // none.
    if (desktop_.Empty()) desktop_ = DesktopRect();
    com::DispPtr section = ReadPrintSection(m_pFrame.Get());
    ReadSettings(section.Get(), desktop_, &settings_, &preview_);
    // The message comes after ReadSettings, so usable defaults are already in place when it is
    // shown.
    if (!section) FrameMessage(m_pFrame.Get(), kReadFailed, kCaption, 0);
    return S_OK;
}

HRESULT CVLNPrintObject::DispDisconnectFrame(core::DispArgs&, VARIANT*) {
    if (!m_pFrame) return S_OK;
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
    return S_OK;
}

// Without a frame CreateItem gives null and nothing is written. The printer selection is not saved
// itself; a later session rebuilds it from the paper values in the settings.
HRESULT CVLNPrintObject::DispOnQuitApplication(core::DispArgs&, VARIANT*) {
    com::DispPtr item = CreateItem(m_pFrame.Get());
    if (!item) return S_OK;
    WriteSettings(item.Get(), settings_, preview_);
    WritePrintSection(m_pFrame.Get(), item.Get());
    return S_OK;
}

HRESULT CVLNPrintObject::DispOnStartPlugin(core::DispArgs& a, VARIANT*) {
    if (a.Str(0) != u"Print") return S_OK;
    // A job runs dialogs, during which the frame may start the plug-in again; running_ turns such
    // a nested start into a no-op.
    if (running_ || !m_pFrame) return S_OK;
    running_ = true;
    const HRESULT hr = RunJob();
    running_ = false;
    return hr;
}

// Fails with E_FAIL when no job could be created or initialised. Once RunPrint has been called the
// result is S_OK, and the outcome is found in lastStatus_.
HRESULT CVLNPrintObject::RunJob() {
    // Keeps the frame alive to the end of the run even if DisconnectFrame arrives while a dialog
    // is open.
    const com::DispPtr frame = m_pFrame;  // the frame reference of this call
    if (!ui_) ui_ = MakeGtkPrintUI();
    com::DispPtr manager = ObjectProperty(frame.Get(), u"PluginManager");
    auto work = [&]() -> com::DispPtr {
        if (!manager) return {};
        com::Variant id(u"Print"), r;
        if (FAILED(manager.Invoke1(u"GetPluginWork", &id, &r)) || r.vt != VT_DISPATCH) return {};
        return com::DispPtr(r.pdispVal);
    };
    auto clearWakeup = [&] {
        com::DispPtr w = work();
        com::Variant v;
        if (w && SUCCEEDED(w.GetPropertyByName(u"Wakeup", &v)) && v.vt != VT_EMPTY) {
            com::Variant empty;
            w.PutPropertyByName(u"Wakeup", &empty);
        }
    };
    // Undoes LockExecPlugin and then stops the plug-in, so it belongs on the path after the lock.
    // The failure path above the lock calls StopPlugin alone.
    auto stop = [&] {
        frame.Invoke0(u"UnlockExecPlugin");
        com::Variant id(u"Print");
        frame.Invoke1(u"StopPlugin", &id);
    };

    // The job.
    std::unique_ptr<CPrintBase> job;
    com::Variant wakeup;
    if (com::DispPtr w = work()) w.GetPropertyByName(u"Wakeup", &wakeup);
    // Stays -1 for a request whose Type is not "view"; no job is made then and the start ends as a
    // creation failure.
    int32_t init = -1;
    // An object in Wakeup is a request handed over by a page; anything else, such as an empty
    // value, means the map print.
    if (wakeup.vt == VT_DISPATCH && wakeup.pdispVal) {
        IDispatch* request = wakeup.pdispVal;
        std::u16string id, name, type;
        TextProperty(request, u"FunctionId", &id);
        TextProperty(request, u"FunctionName", &name);
        TextProperty(request, u"Type", &type);
        com::DispPtr body = ObjectProperty(request, u"Body");
        if (type == u"view") {
            job = std::make_unique<CExtPrint>();
            job->Attach(frame.Get());
            init = job->Init(id, name, body.Get());
        }
    } else {
        job = std::make_unique<CMapPrint>();
        job->Attach(frame.Get());
        init = job->Init(u"", u"", nullptr);
    }
    if (!job || init != 0) {
        // Attach came before Init, so a job whose Init failed still has to be detached.
        if (job) job->Detach();
        FrameMessage(frame.Get(), kCreateFailed, kCaption, 0);
        // A request that cannot be printed is dropped, or every later start would fail on it.
        if (wakeup.vt == VT_DISPATCH) clearWakeup();
        com::Variant id(u"Print");
        frame.Invoke1(u"StopPlugin", &id);
        lastStatus_ = -1;
        return E_FAIL;
    }

    frame.Invoke0(u"LockExecPlugin");
    uint32_t owner = 0;
    if (com::DispPtr window = ObjectProperty(frame.Get(), u"MainWindow")) {
        com::Variant h;
        if (SUCCEEDED(window.Invoke0(u"GetHWND", &h))) owner = com::ToUI4(h);
    }
    int32_t status = 1;
    WithAppWindowsLocked(owner, [&] {
        status = RunPrint(*ui_, *job, owner, &settings_, &preview_, &selection_);
    });
    lastStatus_ = status;
    // Only -1 and -2 arrive here, because RunPrint shows the messages for -10 and -11 itself and
    // returns to the page setup. A cancel is not negative and stays silent.
    if (status < 0) {
        if (const char16_t* text = StatusMessage(status)) FrameMessage(frame.Get(), text, job->GetTitle(), 0);
    }
    // The request is removed before the plug-in stops, otherwise the next start would find it and
    // print the same page again.
    clearWakeup();
    stop();
    job->Detach();
    return S_OK;
}

}  // namespace vlnprint

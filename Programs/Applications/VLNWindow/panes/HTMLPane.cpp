/*
 * Hosts web pages inside GTK containers and lets native code call functions that a page publishes
 * on a dispatch object. A call looks up the pane's item on the external object, then the function
 * on that item, and invokes it; a function that is still empty makes the base pane queue the call
 * until the page reports that it has loaded. The container and the browser host in it have
 * separate lifetimes, so methods test for whichever they need. One derived pane holds back calls
 * and keys according to its page state, the other turns numbers into display text on their way to
 * the page.
 */
#include "Programs/Applications/VLNWindow/panes/HTMLPane.h"

#include "Programs/Applications/VLNWindow/panes/WindowPages.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"

namespace vlnwindow {

namespace {

// The pane's item, or its named property, read from a dispatch object.
HRESULT ReadProperty(IDispatch* object, const char16_t* name, VARIANT* value) {
    if (!object || !name) return E_FAIL;
    com::Variant v;
    if (FAILED(com::DispPtr(object).GetPropertyByName(name, &v))) return E_FAIL;
    // The value moves out to the caller, who must release it; on failure the caller's variant
    // stays untouched.
    v.Detach(value);
    return S_OK;
}

GdkRectangle ToGdk(const Rect& r) { return GdkRectangle{r.left, r.top, r.Width(), r.Height()}; }

}  // namespace

// The return codes steer the caller: E_POINTER means only "function still empty" and may be
// retried later, E_FAIL is final, and S_OK also covers a removed handler. The result is written
// only after a successful invoke, so S_OK alone does not prove that there is an answer.
HRESULT CallPageFunction(IDispatch* external, const char16_t* pane, const char16_t* function,
                         const VARIANT* args, int count, VARIANT* result) {
    if (count < 0 || (count > 0 && !args)) return E_FAIL;
    com::Variant item;
    if (FAILED(ReadProperty(external, pane, &item))) return E_FAIL;
    if (item.vt != VT_DISPATCH || !item.pdispVal) return E_FAIL;
    com::Variant fn;
    if (FAILED(ReadProperty(item.pdispVal, function, &fn))) return E_FAIL;
    if (fn.vt == VT_EMPTY) return E_POINTER;
    // A handler the page took away (null) is neither queued nor called.
    if (fn.vt == VT_NULL || (fn.vt == VT_DISPATCH && !fn.pdispVal)) return S_OK;
    if (fn.vt != VT_DISPATCH) return E_FAIL;

    // rgvarg holds the arguments last first.
    std::vector<com::Variant> reversed;
    reversed.reserve(static_cast<size_t>(count));
    // With args {a, b, c} and count 3, the loop pushes args[2], args[1], args[0], so rgvarg
    // becomes {c, b, a}.
    for (int i = count; i > 0; --i) reversed.emplace_back(args[i - 1]);
    DISPPARAMS params{};
    // Handing over the vector's data as a VARIANT array requires com::Variant to have exactly the
    // size and layout of VARIANT.
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(count);
    com::Variant answer;
    com::DispPtr target(fn.pdispVal);
    // DISPID_VALUE invokes the function object itself, since the property lookup has already
    // resolved the name.
    HRESULT hr = target->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                &answer, nullptr, nullptr);
    // Failures are folded into E_FAIL, so an E_POINTER from the invoked function is not mistaken
    // for an empty one and queued.
    if (FAILED(hr)) return E_FAIL;
    if (result) {
        // The old content is released before it is overwritten, so the caller must pass an
        // initialized variant.
        VariantClear(result);
        answer.Detach(result);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CHTMLWindowBase
// ---------------------------------------------------------------------------------------------

CHTMLWindowBase::CHTMLWindowBase(const char16_t* paneName) : paneName_(paneName) {}

CHTMLWindowBase::~CHTMLWindowBase() {
    Destroy();
    queue_.clear();
}

void CHTMLWindowBase::Destroy() {
    // The host first (its view lies in the container), then the container.
    host_.reset();
    if (container_) {
        GtkWidget* w = container_;
        // The widget's data points at a member of this object and the signal carries this object
        // as its data; both go before the widget is destroyed, so neither is used during or after
        // the teardown.
        g_object_set_data(G_OBJECT(w), core::kPreTranslateKey, nullptr);
        g_signal_handlers_disconnect_by_data(w, this);
        container_ = nullptr;
        gtk_widget_destroy(w);
        // Gives back the reference taken in Create, which kept the pointer valid through the
        // destroy call.
        g_object_unref(w);
    }
}

void CHTMLWindowBase::OnContainerDestroyed(GtkWidget*, gpointer self) {
    // The main window went away with its children: the host's view is gone too.
    auto* me = static_cast<CHTMLWindowBase*>(self);
    // container_ stays set, because the reference is still owned and Destroy has to release it.
    // Until then Create refuses to run again.
    me->host_.reset();
}

// Returns false only for an existing container or an unusable parent. True does not promise a
// host: if the host cannot be created, the pane stays as an empty container.
bool CHTMLWindowBase::Create(GtkWidget* parent, const Rect& rect) {
    if (container_ || !parent || !GTK_IS_CONTAINER(parent)) return false;
    GtkWidget* fixed = gtk_fixed_new();
    // Turns the floating reference into one of our own, so removal from the parent cannot free the
    // widget under container_.
    g_object_ref_sink(fixed);
    container_ = fixed;
    gtk_widget_set_size_request(fixed, rect.Width(), rect.Height());
    if (GTK_IS_FIXED(parent))
        gtk_fixed_put(GTK_FIXED(parent), fixed, rect.left, rect.top);
    else if (GTK_IS_LAYOUT(parent))
        gtk_layout_put(GTK_LAYOUT(parent), fixed, rect.left, rect.top);
    else
        gtk_container_add(GTK_CONTAINER(parent), fixed);
    g_signal_connect(fixed, "destroy", G_CALLBACK(OnContainerDestroyed), this);
    preTranslate_ = core::PreTranslateHandler{&CHTMLWindowBase::PreTranslate, this};
    // The widget stores the address of preTranslate_, so this object must not move in memory while
    // the container exists.
    g_object_set_data(G_OBJECT(fixed), core::kPreTranslateKey, &preTranslate_);
    gtk_widget_show(fixed);
    // WM_CREATE: the host over the whole client area. Without one the pane shows no page.
    host_ = std::make_unique<web::CHTMLWindow>();
    host_->SetName(text::Utf16ToUtf8(paneName_));
    if (!host_->Create(fixed, GdkRectangle{0, 0, rect.Width(), rect.Height()}, true)) {
        host_.reset();
    } else {
        PrepareWindowPageView(host_->view());
        if (external_) host_->SetExternal(external_);
    }
    return true;
}

void CHTMLWindowBase::Move(const Rect& rect) {
    if (!container_) return;
    gtk_widget_set_size_request(container_, rect.Width(), rect.Height());
    GtkWidget* parent = gtk_widget_get_parent(container_);
    if (parent && GTK_IS_FIXED(parent))
        gtk_fixed_move(GTK_FIXED(parent), container_, rect.left, rect.top);
    else if (parent && GTK_IS_LAYOUT(parent))
        gtk_layout_move(GTK_LAYOUT(parent), container_, rect.left, rect.top);
    // The host's rectangle is relative to the container: a pane moved to (200, 50) still has its
    // host at (0, 0), only the size follows.
    if (host_) host_->Move(ToGdk(Rect{0, 0, rect.Width(), rect.Height()}));
}

// Only stores the object. Page calls use it at once, but an existing host learns of it in
// ConnectFrame.
void CHTMLWindowBase::SetExternal(IDispatch* external) { external_ = external; }

bool CHTMLWindowBase::ConnectFrame(IDispatch* pFrame) {
    if (!core::CConnectFrame<CHTMLWindowBase>::ConnectFrame(pFrame)) return false;
    if (host_) host_->SetExternal(external_);
    return true;
}

bool CHTMLWindowBase::DisconnectFrame() {
    if (host_) host_->ReleaseUIHandler();
    return core::CConnectFrame<CHTMLWindowBase>::DisconnectFrame();
}

HRESULT CHTMLWindowBase::NavigatePage(const char* resource) {
    std::u16string url;
    if (!resource || !WindowPageUrl(resource, &url)) return E_FAIL;
    return Navigate(std::u16string_view(url));
}

HRESULT CHTMLWindowBase::Navigate(std::u16string_view url) {
    if (!host_) return E_FAIL;
    return host_->Navigate(url);
}

intptr_t CHTMLWindowBase::PreTranslate(void* data, GtkWidget*, uint32_t message, GdkEvent* event) {
    if (message != core::kPreTranslateMessage) return 0;
    return static_cast<CHTMLWindowBase*>(data)->PreTranslateMessage(event) ? 1 : 0;
}

bool CHTMLWindowBase::PreTranslateMessage(const GdkEvent* event) {
    if (!host_ || !event) return false;
    // Keys go to the host's filter; the mouse filter of the host runs on the view itself.
    if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE)
        return host_->TranslateAccelerator(&event->key) != FALSE;
    return false;
}

HRESULT CHTMLWindowBase::CallPageFunctionOf(const char16_t* name, const VARIANT* args, int count,
                                            VARIANT* result) {
    return CallPageFunction(external_, paneName_.c_str(), name, args, count, result);
}

// An empty function turns into a queued call and S_OK, with the result left unset; other failures
// are returned and not queued.
HRESULT CHTMLWindowBase::CallPage(const char16_t* name, const VARIANT* args, int count, VARIANT* result) {
    if (!name) return E_FAIL;
    HRESULT hr = CallPageFunctionOf(name, args, count, result);
    if (hr == E_POINTER) {
        QueuePageCall(name, args, count);
        return S_OK;
    }
    return hr;
}

void CHTMLWindowBase::QueuePageCall(const char16_t* name, const VARIANT* args, int count) {
    CPageCall call;
    call.name = name;
    if (count > 0 && args) {
        call.args.reserve(static_cast<size_t>(count));
        // The arguments are copied because the caller's array may be gone by delivery. They keep
        // their order; CallPageFunction does the reversing.
        for (int i = 0; i < count; ++i) call.args.emplace_back(args[i]);
    }
    queue_.push_back(std::move(call));
}

void CHTMLWindowBase::PageLoaded() { DeliverQueuedCalls(); }

void CHTMLWindowBase::DeliverQueuedCalls() {
    // The page functions may call back into the pane (and queue anew): deliver what was queued
    // up to now, from a queue of its own.
    std::vector<CPageCall> calls;
    calls.swap(queue_);
    for (CPageCall& call : calls) {
        // Answers are dropped, and a call whose function is still empty now is not queued again.
        CallPageFunctionOf(call.name.c_str(), call.args.data(), static_cast<int>(call.args.size()), nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// CPluginWindow
// ---------------------------------------------------------------------------------------------

HRESULT CPluginWindow::CallPage(const char16_t* name, const VARIANT* args, int count, VARIANT* result) {
    // Before the page has loaded, calls are dropped rather than queued, yet report S_OK.
    if (!pageLoaded_) return S_OK;
    return CHTMLWindowBase::CallPage(name, args, count, result);
}

void CPluginWindow::PageLoaded() {
    // Set before delivery, so a page function that calls back into CallPage is not turned away.
    pageLoaded_ = true;
    DeliverQueuedCalls();
}

void CPluginWindow::PageUnloading() {
    // Calls queued for the leaving page must not reach the next one.
    FreeQueue();
    pageLoaded_ = false;
}

HRESULT CPluginWindow::Navigate(std::u16string_view url) {
    HRESULT hr = CHTMLWindowBase::Navigate(url);
    SetPluginPageShown(true);
    return hr;
}

HRESULT CPluginWindow::NavigateIdle() {
    std::u16string url;
    if (!WindowPageUrl(kEmptyPage, &url)) return E_FAIL;
    // Uses the base navigation, since this class's own Navigate would mark a plugin page as shown.
    HRESULT hr = CHTMLWindowBase::Navigate(std::u16string_view(url));
    SetPluginPageShown(false);
    return hr;
}

void CPluginWindow::SetPluginPageShown(bool shown) {
    pluginPageShown_ = shown;
    // Keys typed into the pane while the empty page shows are not offered to the browser: the
    // view takes no focus then.
    if (host() && host()->widget()) gtk_widget_set_can_focus(host()->widget(), shown);
}

bool CPluginWindow::PreTranslateMessage(const GdkEvent* event) {
    if (!pluginPageShown_) return false;
    return CHTMLWindowBase::PreTranslateMessage(event);
}

// ---------------------------------------------------------------------------------------------
// CStatusWindow
// ---------------------------------------------------------------------------------------------

HRESULT CStatusWindow::CallPageFunctionOf(const char16_t* name, const VARIANT* args, int count,
                                          VARIANT* result) {
    // The name must not be null here; CallPage checks that before it calls or queues.
    const std::u16string_view n(name);
    // The first two integers become longitude and latitude text, the third argument passes
    // unchanged, and further ones are dropped. With fewer than three, the call falls through to
    // the unconverted path at the end.
    if (n == u"OnChangedPosition" && count >= 3 && args) {
        std::u16string lon, lat;
        core::FormatLongitudeDegMinSec(com::ToI4(args[0]), &lon);
        core::FormatLatitudeDegMinSec(com::ToI4(args[1]), &lat);
        com::Variant texts[3] = {com::Variant(std::u16string_view(lon)), com::Variant(std::u16string_view(lat)),
                                 com::Variant(args[2])};
        return CHTMLWindowBase::CallPageFunctionOf(name, texts, 3, result);
    }
    if (n == u"OnChangedRealScale" && count >= 1 && args) {
        const std::u16string text = FormatScaleText(com::ToI4(args[0]));
        com::Variant scale{std::u16string_view(text)};
        return CHTMLWindowBase::CallPageFunctionOf(name, &scale, 1, result);
    }
    return CHTMLWindowBase::CallPageFunctionOf(name, args, count, result);
}

}  // namespace vlnwindow

/*
 * Gets the map program running and carries out one request-answer exchange with it over a loopback
 * TCP connection. SendRequest starts nothing itself, so EnsureMainProgram has to succeed first.
 * SendRequest lets WriteRequest turn the request item into a POST message, a fresh CSocketClient
 * send it and collect the raw answer, and CClientRecvEdit parse that answer into an item. While
 * the socket waits for the answer, the cancel question travels from it through CCoopClient to the
 * owner.
 */
#include "Programs/Applications/VLNCoopClient/CoopTransport.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "core/Item.h"
#include "core/ItemXml.h"
#include "core/MemoryStream.h"
#include "core/Utility.h"
#include "platform/ipc/ipc.h"
#include "platform/fs/fs.h"
#include "platform/net/coop_port.h"
#include "platform/net/peer_user.h"
#include "platform/net/tcp.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace coopclient {
namespace {

// Part of the body: its 44 bytes, line feed included, count in Content-Length.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n";

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so setting the system time neither stretches nor cuts a wait.
int ElapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Without a source nothing can cancel. The value starts at 0, so a source that writes nothing lets
// the wait go on.
bool Cancelled(CSocketCallback* source) {
    if (!source) return false;
    LONG cancel = 0;
    source->QueryCancel(&cancel);
    return cancel != 0;
}

bool MutexHeld() { return ipc::NamedMutex::IsHeldElsewhere(kInstanceMutexName); }

// False when the install folder is unknown or the starter cannot be run; EnsureMainProgram then
// gives up without waiting.
bool StartStarter() {
    std::string system;
    if (!StarterFolder(&system)) return false;
    const char* mode = HasInternetConnection() ? "/OnLine" : "/OffLine";
    // The map program outlives its caller: a Ctrl+C that ends the caller must not end it.
    return core::RunProgram(system + "/" + kStarterFileName, {mode}, /*ownSession=*/true);
}

// Whether every text of the item (values and names, nested items and containers) is one the
// XML of the request can carry as it stands.
bool HoldsOnlyXmlText(IDispatch* item, int depth) {
    // The depth bound also stops an item that contains itself: the request is depth 0, depth 32
    // still passes, 33 is refused.
    if (!item || depth > 32) return false;
    if (com::Ptr<IContainer> container = com::QueryAs<IContainer>(item)) {
        LONG count = 0;
        if (FAILED(container->GetCount(&count))) return false;
        for (LONG i = 0; i < count; ++i) {
            com::Ptr<IDispatch> entry;
            if (FAILED(container->GetItem(i, entry.Out())) || !HoldsOnlyXmlText(entry, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    for (LONG i = 0;; ++i) {
        com::Variant name, value;
        // No count is asked for: the first index that cannot be read is taken as the end, and
        // everything before it has passed.
        if (FAILED(core::GetItemPropertyAt(item, i, &name, &value))) return true;
        if (!xml::IsXmlText(com::ToStr(name))) return false;
        // Values of other types are not looked into, and a null nested item passes.
        if (value.vt == VT_BSTR && !xml::IsXmlText(value.StrView())) return false;
        if (value.vt == VT_DISPATCH && value.pdispVal &&
            !HoldsOnlyXmlText(value.pdispVal, depth + 1)) {
            return false;
        }
    }
}

// Where the answer's body starts (after the header's empty line) and its declared length,
// once the header is there; the length is -1 when the header declares none.
bool AnswerHeaderEnd(const std::string& data, size_t* bodyStart, long long* length) {
    // With a first line OK, then Content-Length:5, the empty line and the body abcde, end is 19,
    // the body starts at 21 and the answer is complete at 26 bytes.
    const size_t end = data.find("\n\n");
    if (end == std::string::npos) return false;
    *bodyStart = end + 2;
    *length = -1;
    size_t line = data.find('\n') + 1;  // after the first line
    while (line < end + 1) {
        // line is at most end here and data[end] is a line feed, so this search cannot fail.
        const size_t lf = data.find('\n', line);
        const std::string_view text(data.data() + line, lf - line);
        if (text.starts_with("Content-Length:")) {
            const std::string value(text.substr(15));
            char* stop = nullptr;
            const long long n = std::strtoll(value.c_str(), &stop, 10);
            // A value without digits or below zero leaves the length as it was; of several usable
            // lines the last one counts.
            if (stop != value.c_str() && n >= 0) *length = n;
        }
        line = lf + 1;
    }
    return true;
}

}  // namespace

bool StarterFolder(std::string* system) {
    // The install tree this module belongs to, not the calling program's.
    std::string root;
    // The function's own address lies inside this module, which is how the module's file is told
    // from the calling program's.
    if (!vfs::InstallFolderOf(reinterpret_cast<const void*>(&StarterFolder), &root)) return false;
    *system = root + "/System";
    core::CreateDirectoryTree(*system);
    return true;
}

bool HasInternetConnection() {
    // GLib's shared monitor, not a reference of ours, so it is not released. True means that a
    // network is available, not that some server answers.
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    return monitor && g_network_monitor_get_network_available(monitor);
}

// Looks for the server's presence at once and then after each sleep: by default 60 looks a second
// apart, about a minute at most. The result 0 does not tell a cancel from a failed start.
int EnsureMainProgram(CSocketCallback* owner, const Timing& timing) {
    // The mutex is tested without taking it: taking it, even for a moment, could make a main
    // program that starts just then believe another instance runs.
    if (!MutexHeld() && !StartStarter()) return 0;
    const auto start = Clock::now();
    for (int pass = 0; pass < timing.passes; ++pass) {
        // A started program needs a moment to take its mutex, so a free mutex counts as failure
        // only after the grace time. From then on this also ends the wait early if the program has
        // quit.
        if (ElapsedMs(start) > timing.startGraceMs && !MutexHeld()) return 0;
        if (Cancelled(owner)) return 0;
        if (ipc::Find(kSocketServerName)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(timing.passMs));
    }
    return 0;
}

HRESULT WriteRequest(IDispatch* request, std::string* message) {
    com::Ptr<IEnumProperties> properties = com::QueryAs<IEnumProperties>(request);
    LONG count = 0;
    if (!properties || FAILED(properties->GetCount(&count)) || count < 1) return E_FAIL;
    // A text XML cannot hold would arrive changed: refused before anything is sent.
    if (!HoldsOnlyXmlText(request, 0)) return E_INVALIDARG;
    com::Variant xmlText;
    if (FAILED(core::ItemToXmlText(request, u"Request", &xmlText)) || xmlText.vt != VT_BSTR) {
        return E_FAIL;
    }
    com::Variant name, first;
    // Read by position, whatever the property is called: the request must be built with the method
    // first.
    if (FAILED(core::GetItemPropertyAt(request, 0, &name, &first))) return E_FAIL;
    bool ok = false;
    const std::string method = text::ToCp932(com::ToStr(first), &ok);
    // The method becomes part of the request line: it must stay on that line.
    if (!ok || method.find_first_of("\r\n") != std::string::npos) return E_FAIL;
    // Characters Shift_JIS lacks travel as character references.
    const std::string markup = xml::EncodeMarkupCp932(xmlText.StrView());
    if (markup.empty()) return E_FAIL;
    // The size is taken after the conversion because Content-Length counts CP932 bytes, not UTF-16
    // units: 100 bytes of markup give 144 with the declaration.
    const std::string body = kDeclaration + markup;
    *message = "POST " + method + " HTTP/1.0\nContent-Type:text/xml\nContent-Length:" +
               std::to_string(body.size()) + "\n\n" + body;
    return S_OK;
}

// Walks the header line by line, then copies the rest into a memory stream for the XML reader.
// Content-Length is not looked at here, because TransactRequest has already cut the answer to it.
HRESULT CClientRecvEdit::ReadResponse(const std::string& received, IDispatch** answer) {
    *answer = nullptr;
    size_t at = received.find('\n');
    if (at == std::string::npos) return E_FAIL;  // not even a first line
    ++at;
    for (;;) {
        const size_t lf = received.find('\n', at);
        if (lf == std::string::npos) return E_FAIL;  // the header never ended
        const std::string_view line(received.data() + at, lf - at);
        at = lf + 1;
        if (line.empty()) break;
        if (line.size() > kMaxHeaderLine) return E_FAIL;
        if (line.starts_with("Content-Type:")) {
            // The whole text after the colon is compared, so a charset added to the type makes the
            // answer fail. An answer without this line is accepted.
            const std::u16string type = text::Utf8ToUtf16(line.substr(13));
            if (!text::EqualsNoCase(type, u"text/xml")) return E_FAIL;
        }
    }
    core::CMemoryStream* raw = nullptr;
    if (FAILED(core::CreateMemoryStream(&raw))) return E_FAIL;
    com::Ptr<IStream> stream(static_cast<IStream*>(raw));
    const std::string_view body(received.data() + at, received.size() - at);
    ULONG written = 0;
    if (!body.empty() &&
        (FAILED(stream->Write(body.data(), static_cast<ULONG>(body.size()), &written)) ||
         written != body.size())) {
        return E_FAIL;
    }
    // Writing left the position at the end; the XML reader has to start at the first byte.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    return SUCCEEDED(core::LoadItemFromXml(stream.Get(), u"Response", answer)) ? S_OK : E_FAIL;
}

CSocketClient::~CSocketClient() { CloseSocket(); }

void CSocketClient::CloseSocket() {
    if (fd_ >= 0) {
        net::tcp::CloseConnection(fd_);
        fd_ = -1;
    }
}

// Only stores the port. The connection is made in TransactRequest, so S_OK says nothing about a
// listener.
HRESULT CSocketClient::Init(uint16_t port) {
    port_ = port;  // on "LocalHost"
    return S_OK;
}

// Connects, checks the peer, sends and receives, in that order, and leaves no socket open on any
// way out. After a failure *received may hold part of an answer.
HRESULT CSocketClient::TransactRequest(const std::string& message, std::string* received,
                                       const Timing& timing) {
    received->clear();
    CloseSocket();
    fd_ = net::tcp::ConnectLoopback(port_, timing.connectMs);
    if (fd_ < 0) return E_FAIL;
    // Only this user's map program hears the request (and answers the member's key).
    uint32_t owner = 0;
    // Done before the first byte is sent. A peer whose user cannot be determined is refused too.
    if (!net::LoopbackPeerUser(fd_, &owner) || owner != net::CurrentUser()) {
        CloseSocket();
        return E_FAIL;
    }

    size_t sent = 0;
    const auto sendStart = Clock::now();
    while (sent < message.size()) {
        const net::tcp::IoResult put =
            net::tcp::Send(fd_, message.data() + sent, message.size() - sent);
        if (put.status == net::tcp::Io::kMoved) {
            sent += put.bytes;
            continue;
        }
        // The time-out covers the whole sending, not each piece: of 5000 ms with 1200 gone, 3800
        // remain for the socket to become writable. Connecting had its own connectMs before.
        const int left = timing.connectMs - ElapsedMs(sendStart);
        if (put.status == net::tcp::Io::kAgain && left > 0 &&
            net::tcp::WaitWritable(fd_, left) > 0) {
            continue;
        }
        CloseSocket();
        return E_FAIL;
    }

    // The answer: complete after its declared body, or where the server closes.
    const auto answerStart = Clock::now();
    char piece[4096];
    for (;;) {
        size_t bodyStart = 0;
        long long length = -1;
        // Tested before each wait, so a complete answer is not held up until the server closes.
        // Bytes past the declared length are dropped.
        if (AnswerHeaderEnd(*received, &bodyStart, &length) && length >= 0 &&
            received->size() >= bodyStart + static_cast<size_t>(length)) {
            received->resize(bodyStart + static_cast<size_t>(length));
            break;
        }
        const int ready = net::tcp::WaitReadable(fd_, timing.answerStepMs);
        if (ready < 0) {
            CloseSocket();
            return E_FAIL;
        }
        if (ready == 0) {
            // Asked before the limit is tested, so a cancel in the last step is still reported as
            // VLN_E_CANCELED.
            if (Cancelled(cancel_)) {
                CloseSocket();
                return VLN_E_CANCELED;
            }
            if (ElapsedMs(answerStart) > timing.answerLimitMs) {
                CloseSocket();
                return E_FAIL;
            }
            continue;
        }
        const net::tcp::IoResult got = net::tcp::Receive(fd_, piece, sizeof piece);
        if (got.status == net::tcp::Io::kAgain) continue;
        if (got.status == net::tcp::Io::kBroken) {
            CloseSocket();
            return E_FAIL;
        }
        if (got.status == net::tcp::Io::kEnd) break;  // the server closed: what came is the answer
        // Tested before appending, so header and body together stay within kMaxAnswerBytes.
        if (received->size() + got.bytes > kMaxAnswerBytes) {
            CloseSocket();
            return E_FAIL;
        }
        received->append(piece, got.bytes);
    }
    CloseSocket();
    return S_OK;
}

// Without an owner the answer stays 0, and the wait runs to its own limits.
void CCoopClient::QueryCancel(LONG* cancel) {
    *cancel = 0;
    if (owner_) owner_->QueryCancel(cancel);
}

HRESULT CCoopClient::SendRequest(IDispatch* request, IDispatch** answer) {
    if (!answer) return E_POINTER;
    *answer = nullptr;
    CSocketClient socket;
    if (FAILED(socket.Init(net::CoopPort()))) return E_FAIL;
    std::string message;
    const HRESULT written = WriteRequest(request, &message);
    if (FAILED(written)) return written == E_INVALIDARG ? E_INVALIDARG : E_FAIL;
    // The socket keeps a plain pointer; this object outlives it, since the socket is local to this
    // call.
    socket.SetCancelSource(this);
    std::string received;
    const HRESULT hr = socket.TransactRequest(message, &received, timing_);
    // Passed on unchanged, so that VLN_E_CANCELED reaches the caller and is not folded into
    // E_FAIL.
    if (FAILED(hr)) return hr;
    CClientRecvEdit reader;
    return reader.ReadResponse(received, answer);
}

}  // namespace coopclient

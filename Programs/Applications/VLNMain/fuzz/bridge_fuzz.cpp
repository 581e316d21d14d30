// Fuzz target of the script bridge's native end as pages reach the module objects: the
// arguments of each call arrive as wire values, are converted to VARIANTs by the connection and
// passed to the real object of a module, created by its ProgID from the staged tree.
//
// Input: one byte choosing the object, then operations, each an operation byte followed by its
// data:
//   0  name index byte, then one wire frame: GetIDsOfNames of that member through the
//      connection, then the frame's Invoke (its flags and arguments) on the DISPID answered;
//   1  one wire frame, passed to the connection as it stands (the chosen object is the first
//      export, id 1): Invoke with any DISPID, MemberKind, GetIDsOfNames with any text, Release;
//   2  pump the main loop once (answers posted by the object's threads).
// Page objects named by the arguments are answered by a thread playing the page: every call
// on them gets an empty result, so handlers and callbacks run their real paths.
//
// The objects are those of the modules that pages script: the map, connection, window,
// search, update, print, cooperation controller, bookmark, route, GPS, measuring, QR code,
// mail, real-time and door-to-door modules. The cooperation
// client is not among them: each of its calls starts the map program when none runs, and its
// answers have their own target. The session runs in a scratch user environment, with no
// desktop handlers (no browser or mail program is started).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/WindowObject.h"
#include "platform/com/classreg.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"
#include "platform/web/native_bridge.h"
#include "platform/web/wire.h"

namespace {

namespace wire = web::wire;

constexpr const char16_t* kObjects[] = {
    u"Nvk.Veloranet.MapObject",      u"Nvk.Veloranet.ConnectObject",
    u"Nvk.Veloranet.WindowObject",   u"Nvk.Veloranet.SearchObject",
    u"Nvk.Veloranet.UpdateObject",   u"Nvk.Veloranet.PrintObject",
    u"Nvk.Veloranet.CoopControlerObject", u"Nvk.Veloranet.BookmarkObject",
    u"Nvk.Veloranet.RouteObject",    u"Nvk.Veloranet.GpsObject",
    u"Nvk.Veloranet.MeasureObject",  u"Nvk.Veloranet.VLNQRCodeObject",
    u"Nvk.Veloranet.MailObject",     u"Nvk.Veloranet.RealTimeObject",
    u"Nvk.Veloranet.ComplexRouteObject",
};
constexpr size_t kObjectCount = sizeof kObjects / sizeof kObjects[0];

// Members of the objects above (a name one object lacks answers DISP_E_UNKNOWNNAME).
constexpr const char* kNames[] = {
    "ConnectFrame", "DisconnectFrame", "OnQuitApplication", "GetURL", "OnChangedOnLine",
    "OnChangedOffLine", "OnChangedPosition", "OnStartPlugin", "OnCheckAddSpot", "OnAddSpot",
    "CanAddSpot", "Profile", "Read", "Write", "Global", "Status", "Title",
    // map
    "Start", "Reload", "Refresh", "Reduce", "PickNote", "ExistLogo", "GetLogoInfo",
    "GetScaleMask", "CacheFolder", "CreateView", "CreatePrintView", "ApplySetting", "Note",
    "Division", "ObjectColor", "Palette", "Magnify", "Lock", "LockCache", "CheckCacheData",
    "ConvertCacheData", "DeleteCacheData", "DataFolder", "Advise", "UnAdvise",
    // connection
    "Connect", "Key", "Password", "AuthKey", "AuthPassword", "SetOnLine", "SetOffLine",
    "RequestOnLine", "RequestOffLine", "TryReentry", "LoginStatus", "LockExecPlugin",
    "UnlockExecPlugin", "Longitude", "Latitude", "RealScale",
    // window
    "GetPlugin", "GetPluginList", "Item", "Count", "MessageBoxAPI", "GetViewPoint",
    "GetScreenViewPoint", "GetMapRange", "GetSkinFolder", "CheckAddSpot", "MenuSize",
    "RefreshMap", "ShowContextMenu", "StartLon", "StartLat", "StartScale", "SubMapVisible",
    "GetSpotPluginName", "CopyMap", "CloseNews", "CompleteOnLoad", "CompleteOnUnload",
    // search
    "Exec", "Cancel", "CancelExec", "KeywordSearch", "AreaSearch", "ViewSearch", "Download",
    "GenreList", "CodeList", "CountList", "ViewList", "XMLLoad", "CreateLayer",
    "DeleteTemporaryFile", "SearchResult", "StartProcess", "StopProcess",
    // update
    "RequestUpdateInfoList", "RequestDownload", "UpdateInfoListResult", "Accept",
    // print
    "Print", "Printer", "Margin", "PreviewWindow", "Wakeup", "Type", "Body",
    // cooperation controller
    "Request",
    // bookmarks
    "Load", "AddBookmark", "AddFolder", "EditBookmark", "EditFolder", "MoveBookmark",
    "MoveFolder", "RemoveBookmark", "RemoveFolder", "CheckBookmarkExist", "CheckFolderExist",
    "CheckFolderLevel", "GetFolderLevel", "AddCooperateBookmark", "CheckCooperateBookmark",
    "ConvCommentToHTML", "EditPos", "SetActiveSpot", "SetRealScale", "GetPositionName",
    "LoadOptFolder", "AddBookmarkToOptFolder", "Icon", "IconURL", "BookmarkUpload",
    // routes
    "CreateCondition", "CreateSpot", "CreateResult", "CreateRoute", "CreateMail", "Save",
    "AddRoute", "CheckRouteName", "RouteFolder", "RouteLoader", "GetDispSpotName",
    "ShowRouteSaveDlg", "ShowRouteCtrlDlg", "DetailView", "InitDriveMap", "CalcDriveMap",
    "SendMail", "CopyMail", "OpenWebMap",
    // GPS
    "GpsEngine", "GpsLogTree", "GpsLogMng", "GpsLogDiv", "GpsLogJoin",
    // measuring, QR code, mail, real-time information
    "MakeQRCode", "CopyQR", "GetBitmapFilePath", "AddHandler", "IndexURL", "WeatherURL",
    "ContentsURL",
    // door-to-door routes
    "ComplexSearch", "RailSearch", "RouteSearch", "StationSearch", "StationRoundSearch",
    "CreateStationSpot",
    // the crossing map (DetailView)
    "Show", "Hide",
    // the window's control models
    "CreateControl",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// The process's session: a scratch user, the staged tree, the headless dialogs.
struct Session {
    vln::testing::ScratchUserEnv env{"fuzz-bridge"};
    Session() {
        if (!env.ok()) std::abort();
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        // No desktop handlers: nothing is launched for a link or a mail.
        const std::string none = env.Path("no-desktop");
        setenv("XDG_DATA_DIRS", none.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", none.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (!loop::Init()) std::abort();
        if (FAILED(CoInitialize(nullptr))) std::abort();
    }
};

Session& TheSession() {
    static Session* session = new Session;
    return *session;
}

// The page's end of the socket: answers every request with an empty result until the socket
// closes.
void PlayPage(int fd) {
    std::vector<uint8_t> in;
    uint8_t chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        in.insert(in.end(), chunk, chunk + n);
        uint32_t size = 0;
        int r;
        while ((r = wire::PeekFrame(in.data(), in.size(), &size)) > 0) {
            wire::Message m;
            const bool ok = wire::Decode(in.data() + 4, size, &m) == wire::DecodeError::kNone;
            in.erase(in.begin(), in.begin() + 4 + size);
            if (!ok || m.type == wire::MsgType::kRelease || m.call == 0) continue;
            wire::Message reply;
            reply.type = wire::MsgType::kReply;
            reply.call = m.call;
            std::vector<uint8_t> out;
            wire::AppendFrame(reply, &out);
            size_t done = 0;
            while (done < out.size()) {
                ssize_t w = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
                if (w <= 0) return;
                done += static_cast<size_t>(w);
            }
        }
        if (r < 0) break;
    }
}

// Reads one frame at *pos: false at the end of the input or on a frame that does not decode.
bool NextFrame(const uint8_t* data, size_t size, size_t* pos, wire::Message* m) {
    uint32_t payload = 0;
    if (wire::PeekFrame(data + *pos, size - *pos, &payload) <= 0) return false;
    const bool ok = wire::Decode(data + *pos + 4, payload, m) == wire::DecodeError::kNone;
    *pos += 4 + payload;
    return ok;
}

uint32_t ExportedId(const wire::Value& v) {
    return v.type == wire::ValueType::kSenderObject ? v.object : 0;
}

void Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    TheSession();
    ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
    CLSID clsid{};
    com::Ptr<IDispatch> object;
    if (CLSIDFromProgID(kObjects[data[0] % kObjectCount], &clsid) != S_OK ||
        CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                         reinterpret_cast<void**>(object.Out())) != S_OK) {
        std::abort();  // the staged tree is incomplete: the target would test nothing
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    std::thread page(PlayPage, fds[1]);
    {
        auto connection = web::NativeConnection::Create(
            fds[0], [&](uint64_t) { return object; }, std::string());
        wire::Message hello, ask, reply;
        hello.type = wire::MsgType::kHello;
        hello.call = 1;
        connection->OnRequest(hello, &reply);
        ask.type = wire::MsgType::kGetExternal;
        ask.call = 1;
        connection->OnRequest(ask, &reply);
        const uint32_t self = ExportedId(reply.value);

        size_t pos = 1;
        while (pos < size && !connection->closed()) {
            const uint8_t op = data[pos++] % 3;
            if (op == 2) {
                loop::Pump();
                continue;
            }
            std::string name;
            if (op == 0) {
                if (pos >= size) break;
                name = kNames[data[pos++] % kNameCount];
            }
            wire::Message m;
            if (!NextFrame(data, size, &pos, &m)) break;
            if (op == 0) {
                wire::Message ids;
                ids.type = wire::MsgType::kGetIDsOfNames;
                ids.call = 3;
                ids.object = m.object;
                ids.text = name;
                reply = wire::Message{};
                connection->OnRequest(ids, &reply);
                if (reply.hr < 0) continue;
                m.type = wire::MsgType::kInvoke;
                m.dispid = reply.value.i4;
            }
            reply = wire::Message{};
            if (m.type == wire::MsgType::kRelease)
                connection->OnRelease(m.object, m.count);
            else
                connection->OnRequest(m, &reply);
        }
        // As at the program's end: the object is told, then let go.
        if (!connection->closed() && self) {
            wire::Message ids, quit;
            ids.type = wire::MsgType::kGetIDsOfNames;
            ids.call = 4;
            ids.object = self;
            ids.text = "OnQuitApplication";
            connection->OnRequest(ids, &reply);
            if (reply.hr >= 0) {
                quit.type = wire::MsgType::kInvoke;
                quit.call = 5;
                quit.object = self;
                quit.dispid = reply.value.i4;
                quit.flags = 1;
                connection->OnRequest(quit, &reply);
            }
        }
        connection->Close();
    }
    ::shutdown(fds[1], SHUT_RDWR);
    page.join();
    ::close(fds[1]);
    // The main window's object is let go by its frame, as the program does at its end.
    if (com::Ptr<IVLNWindowObject> window = com::QueryAs<IVLNWindowObject>(object.Get()))
        window->DisconnectWindow();
    object = nullptr;
    loop::Pump();
    ui::SetBackend(nullptr);
}

void Append(std::vector<uint8_t>* out, const wire::Message& m) { wire::AppendFrame(m, out); }

wire::Message Invoke(std::vector<wire::Value> args, uint16_t flags = 1) {
    wire::Message m;
    m.type = wire::MsgType::kInvoke;
    m.call = 7;
    m.object = 1;
    m.flags = flags;
    m.args = std::move(args);
    return m;
}

size_t NameIndex(const char* name) {
    for (size_t i = 0; i < kNameCount; ++i)
        if (std::strcmp(kNames[i], name) == 0) return i;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    using V = wire::Value;
    struct Call {
        const char* name;
        std::vector<V> args;
        uint16_t flags;
    };
    // Calls a page makes, with the kinds of values pages pass (texts, numbers, page objects).
    const std::vector<Call> calls = {
        {"ConnectFrame", {V::Sender(1)}, 1},
        {"GetURL", {}, 1},
        {"Profile", {}, 2},
        {"Status", {}, 2},
        {"CanAddSpot", {V::I4(503884800), V::I4(128252160)}, 1},
        {"GetScaleMask", {V::I4(503884800), V::I4(128252160)}, 1},
        {"Note", {V::String("Address")}, 4},
        {"Division", {V::I4(-1)}, 4},
        {"ObjectColor", {V::I4(5), V::I4(0x123456)}, 4},
        {"Key", {V::String("ABCD-EFGH")}, 4},
        {"Longitude", {}, 2},
        {"MessageBoxAPI", {V::String("本文"), V::String("題"), V::I4(0x24)}, 1},
        {"GetPlugin", {V::String("Search")}, 1},
        {"KeywordSearch", {V::String("東京"), V::I4(0), V::I4(1)}, 1},
        {"XMLLoad", {V::String("<a/>")}, 1},
        {"Request", {V::String("<Request><Command>GetLonLat</Command></Request>")}, 1},
        {"CheckBookmarkExist", {V::String("新しいフォルダ"), V::String("名前")}, 1},
        {"GetFolderLevel", {V::String("../a/b")}, 1},
        {"ConvCommentToHTML", {V::String("<b>x</b> http://a.invalid/")}, 1},
        {"CheckRouteName", {V::String("経路"), V::I4(0)}, 1},
        {"CreateCondition", {}, 1},
        {"CreateSpot", {V::I4(503884800), V::I4(128252160), V::String("駅")}, 1},
        {"CreateMail", {V::Null()}, 1},
        {"OpenWebMap", {V::Sender(4)}, 1},
        {"Margin", {V::R8(10.5)}, 4},
        {"Print", {V::Sender(2), V::Bool(true)}, 1},
        {"MakeQRCode", {}, 1},
        {"AddHandler", {V::String("OnLoad"), V::Sender(3)}, 1},
        {"RailSearch", {V::Null()}, 1},
        {"DetailView", {}, 2},
        {"Show", {V::I4(2), V::Null()}, 1},
        {"ShowRouteCtrlDlg", {}, 1},
        {"CreateControl", {V::String("clsid:F1E3DD9F-904D-4046-83AF-7B0F472ECC13")}, 1},
        {"DisconnectFrame", {}, 1},
    };
    for (uint8_t object = 0; object < kObjectCount; ++object) {
        std::vector<uint8_t> seed{object};
        for (const Call& c : calls) {
            seed.push_back(0);
            seed.push_back(static_cast<uint8_t>(NameIndex(c.name)));
            Append(&seed, Invoke(c.args, c.flags));
            seed.push_back(2);
        }
        // A raw call with a DISPID no member has, a member-kind query and a release.
        seed.push_back(1);
        wire::Message raw = Invoke({V::Empty(), V::Receiver(1)});
        raw.dispid = 0x7fff;
        Append(&seed, raw);
        seed.push_back(1);
        wire::Message kind;
        kind.type = wire::MsgType::kMemberKind;
        kind.call = 8;
        kind.object = 1;
        kind.dispid = 1;
        Append(&seed, kind);
        seed.push_back(1);
        wire::Message release;
        release.type = wire::MsgType::kRelease;
        release.object = 1;
        release.count = 1;
        Append(&seed, release);
        emit("bridge", seed.data(), seed.size());
    }
}

// The modules of the staged install tree as the frame and the plug-in manager make them: every
// record of Version/CurrentVersion.xml that names a ProgID, and the classes that pages create by
// ProgID alone. For each class: the record's ProgID, the class id of the version-dependent and
// the version-independent ProgID, creation by CoCreateInstance from the staged module, and what
// the frame first does with the object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/PluginManager.h"
#include "Programs/Applications/VLNMain/coop/CoopControler.h"
#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "core/Item.h"
#include "core/Utility.h"
#include "core/WindowObject.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/image_dc.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/xml/dom.h"

namespace {

using vln::testing::RecordingFrame;

// What a test does with the created object (its IDispatch and the interface it was made for).
using Check = std::function<void(IUnknown* created)>;

// Ties a table of COM classes to one parameterized test, which compares ProgIDs with class ids,
// creates the object and passes it to the row's check function. Most checks play the frame: they
// connect the object to a scripted frame that logs its calls, use the object briefly, disconnect
// it and compare the log. The fixture sets up and takes down process-wide state (install folder,
// UI backend, COM, event loop) around each row, in an order that matters. A final test compares
// the table with the version file in both directions, so a plug-in cannot be added to or dropped
// from one of them alone.
struct ModuleClass {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* label;
    const char16_t* record;       // the record's ID, or null for classes made by ProgID alone
    const char16_t* progId;       // version-dependent
    const char16_t* independent;  // version-independent
    // The id that both ProgIDs must resolve to, and the one the object is created from.
    CLSID clsid;
    // The interface requested at creation: IDispatch for most rows, the class's own interface for
    // Window and CoopControler.
    IID createAs;
    // May be null; the row is then tested for its ids, its creation and its IDispatch alone.
    Check check;
};

// Test names and failure reports show the row's label.
void PrintTo(const ModuleClass& row, std::ostream* os) { *os << row.label; }

// A failed read is reported and gives an empty variant, so the caller's comparison still runs.
com::Variant Get(const com::DispPtr& d, const char16_t* name) {
    com::Variant v;
    EXPECT_EQ(d.GetPropertyByName(name, &v), S_OK) << "reading " << text::Utf16ToUtf8(name);
    return v;
}

// The recording frame with the sink list the modules advise on: Advise writes the next cookie
// through its reference, UnAdvise takes it back.
struct SinkFrame : RecordingFrame {
    // The cookies handed out and not yet taken back; an object that disconnects properly leaves
    // none of its own.
    std::set<uint32_t> sinks;
    // Counts upwards and is never reused within one frame, so the first successful Advise gets 1.
    uint32_t lastCookie = 0;
    SinkFrame() {
        // The handlers capture this, so a SinkFrame must stay where it was constructed and outlive
        // the calls made to it.
        frame->SetMethod(u"Advise", [this](const std::vector<com::Variant>& args, VARIANT*) {
            // The second argument has to be a reference to an unsigned long, because the cookie is
            // written through it. A refused call uses up no number.
            if (args.size() < 2 || args[1].vt != (VT_BYREF | VT_UI4)) return E_INVALIDARG;
            *args[1].pulVal = ++lastCookie;
            sinks.insert(lastCookie);
            return S_OK;
        });
        frame->SetMethod(u"UnAdvise", [this](const std::vector<com::Variant>& args, VARIANT*) {
            if (args.empty()) return E_INVALIDARG;
            bool ok = false;
            // The cookie may come back in another type, provided it converts to an unsigned long.
            const com::Variant cookie = com::ConvertTo(args[0], VT_UI4, &ok);
            // erase returns 0 for a cookie that was never given out or was already returned, so a
            // second UnAdvise with the same cookie fails.
            return ok && sinks.erase(cookie.ulVal) ? S_OK : E_FAIL;
        });
    }
    // Returns a copy, so a list taken earlier does not change when the object makes further calls.
    std::vector<std::string> Log() const { return *log; }
};

// Follows a whole session, and the order counts: connect, start, wait for the cache result, draw,
// quit, disconnect. The frame is a local that outlives the disconnect, because the map still calls
// UnAdvise on it then.
void CheckMap(IUnknown* created) {
    com::DispPtr map = com::QueryAs<IDispatch>(created);
    DISPID id = 0;
    ASSERT_EQ(map.GetIDOfName(u"CheckCacheData", &id), S_OK);
    // Pins the number as well as the name, for callers that bind by id.
    EXPECT_EQ(id, 1015);

    // The frame's start: ConnectFrame, Advise, Start, CheckCacheData; the check answers the
    // frame through the result queue.
    SinkFrame frame;
    std::vector<VARTYPE> checked;
    frame.frame->SetMethod(u"OnCompleteCheckCacheData",
                           [&](const std::vector<com::Variant>& args, VARIANT*) {
                               // Notes the type of the second argument. A call with fewer
                               // arguments is recorded as VT_EMPTY, so it still ends the wait
                               // below and then fails the type check instead of timing out.
                               checked.push_back(args.size() > 1 ? args[1].vt : VT_EMPTY);
                               return S_OK;
                           });
    com::Variant f(frame.Dispatch());
    ASSERT_EQ(map.Invoke1(u"ConnectFrame", &f), S_OK);
    uint32_t cookie = 0;
    // The variant carries the address of the local cookie, which the map fills in.
    com::Variant c = com::Variant::ByRef(VT_UI4, &cookie);
    // The roles are reversed here: the frame registers with the map, and the cookie comes from the
    // map's own count, not from SinkFrame's.
    ASSERT_EQ(map.Invoke2(u"Advise", &f, &c), S_OK);
    EXPECT_EQ(cookie, 1u);
    ASSERT_EQ(map.Invoke0(u"Start"), S_OK);
    ASSERT_EQ(map.Invoke0(u"CheckCacheData"), S_OK);
    // Pumps the loop so that the queued answer can be delivered. It stops as soon as one arrives
    // and gives up after 3000 rounds of 10 ms, at least 30 seconds.
    for (int i = 0; i < 3000 && checked.empty(); ++i) {
        loop::Pump();
        usleep(10000);
    }
    // Exactly one answer is expected, and the assertion also guards the index below.
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0], VT_UI4);
    // Handles registered here name the same objects inside the module: one table per process.
    {
        // The enclosing block lets go of the view, the image and the handles before the map is
        // told to quit.
        com::DispPtr view;
        // CreateView returns its object through this reference, straight into view.
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
        ASSERT_EQ(map.Invoke1(u"CreateView", &ref), S_OK);
        // Starts out white, so a grey pixel afterwards proves that Draw reached this very image.
        gdi::ImageDC image(320, 240, 0xFFFFFF);
        // Locals are destroyed in reverse order, so each handle goes before the image or rectangle
        // it stands for.
        gdi::ScopedDCHandle hdc(&image);
        vlnmap::PixelRect rect{0, 0, 320, 240};
        vlnmap::ScopedRectHandle rh(&rect);
        com::Variant a(static_cast<uint32_t>(hdc.get()));
        // What crosses the call is a number for the rectangle, not its address, so Draw has to
        // look it up in the table.
        com::Variant b(rh.get());
        ASSERT_EQ(view.Invoke2(u"Draw", &a, &b), S_OK);
        EXPECT_EQ(image.Pixel(5, 5), gdi::Rgb(128, 128, 128));  // the missing picture's grey
        // No rectangle was registered under this number, and Draw has to refuse it instead of
        // using it as an address.
        com::Variant bad(uint32_t{0xFFFF0});
        EXPECT_EQ(view.Invoke2(u"Draw", &a, &bad), E_INVALIDARG);
    }
    map.Invoke0(u"OnQuitApplication");
    map.Invoke0(u"DisconnectFrame");
    // One UnAdvise for the whole session: quitting and disconnecting must not both send it.
    EXPECT_EQ(frame.Calls("Frame.UnAdvise").size(), 1u);
}

void CheckConnect(IUnknown* created) {
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    // The answer has VARIANT_TRUE's value, -1, but is typed as a 16-bit integer and not as
    // VT_BOOL. Both parts are pinned.
    EXPECT_EQ(r.vt, VT_I2);
    EXPECT_EQ(r.iVal, -1);
    // Counts live registrations instead of log lines, so together with the zero at the end it
    // shows that the object gave back the very cookie it was given.
    EXPECT_EQ(frame.sinks.size(), 1u);
    com::Variant key(u"member");
    ASSERT_EQ(obj.PutPropertyByName(u"Key", &key), S_OK);
    EXPECT_EQ(com::ToStr(Get(obj, u"Key")), u"member");
    // Being connected to the frame and having a key does not by itself make the object online.
    EXPECT_FALSE(com::ToBool(Get(obj, u"bOnLine")));
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    EXPECT_EQ(frame.sinks.size(), 0u);
}

void CheckUserInfo(IUnknown* created) {
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    com::Variant r;
    // The page address is available without a frame, so no ConnectFrame comes first.
    ASSERT_EQ(obj.Invoke0(u"GetURL", &r), S_OK);
    EXPECT_EQ(com::ToStr(r), u"res://app/VLNConnect/UserInfo.html");
}

// Uses two interfaces of one object: the position goes in through the native one and is read back
// through IDispatch, so both must share the same state.
void CheckWindow(IUnknown* created) {
    com::Ptr<IVLNWindowObject> window = com::QueryAs<IVLNWindowObject>(created);
    ASSERT_TRUE(window);
    com::DispPtr d = com::QueryAs<IDispatch>(created);
    ASSERT_TRUE(d);
    // The third argument is the scale; it must reappear below as StartScale, 3125.
    ASSERT_EQ(window->SetStartPosition(1, 2, 3125), S_OK);
    com::Variant scale;
    ASSERT_EQ(d.GetPropertyByName(u"StartScale", &scale), S_OK);
    EXPECT_EQ(scale.lVal, 3125);
    DISPID id = 0;
    // The window object must not know this name. The bookmark object does, as CheckBookmark shows.
    EXPECT_EQ(d.GetIDOfName(u"OnCheckAddSpot", &id), DISP_E_UNKNOWNNAME);
    // Without a frame the object only lets go of its external item.
    EXPECT_EQ(window->DisconnectWindow(), S_OK);
}

// Shared by the date picker and the history edit rows. The text is a real leap-year date, so it
// suits both, and it must come back as written, with no zero put before the month.
void CheckControlModel(IUnknown* created) {
    com::DispPtr model = com::QueryAs<IDispatch>(created);
    com::Variant value(u"2024/2/29");
    ASSERT_EQ(model.PutPropertyByName(u"Value", &value), S_OK);
    com::Variant back;
    ASSERT_EQ(model.GetPropertyByName(u"Value", &back), S_OK);
    EXPECT_EQ(back.StrView(), u"2024/2/29");
}

// {D29CACC8-F35C-4526-B5FC-EA9775946E0F}, the search object's dual interface.
constexpr IID kSearchDualIid = {
    0xD29CACC8, 0xF35C, 0x4526, {0xB5, 0xFC, 0xEA, 0x97, 0x75, 0x94, 0x6E, 0x0F}};

void CheckSearch(IUnknown* created) {
    // QueryInterface adds a reference, which is released at once. The point is merely that the
    // object answers to this id; the calls below go through IDispatch.
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kSearchDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    // Cuts each log line at its first parenthesis, so the comparison covers which calls were made
    // and in what order, but not their arguments.
    const auto calls = [&] {
        std::vector<std::string> names;
        // A line without a parenthesis is kept whole, since find then returns npos.
        for (const std::string& line : frame.Log()) names.push_back(line.substr(0, line.find('(')));
        return names;
    };
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    // Connecting makes this one call on the frame and no other.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Frame.Advise"}));
    com::Variant status;
    ASSERT_EQ(obj.Invoke0(u"XMLLoad", &status), S_OK);
    EXPECT_EQ(status.lVal, 0);  // the install's default genre list seeds the user copy
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // The full list is compared, so it also shows that loading the genre list called nothing on
    // the frame.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Frame.Advise", "Frame.UnAdvise"}));
}

// {5363CEFE-ECBE-4F05-9690-A8A2836DEF99}, the print object's dual interface.
constexpr IID kPrintDualIid = {
    0x5363CEFE, 0xECBE, 0x4F05, {0x96, 0x90, 0xA8, 0xA2, 0x83, 0x6D, 0xEF, 0x99}};

void CheckPrint(IUnknown* created) {
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kPrintDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    // Fatal, because front on an empty vector is undefined.
    ASSERT_FALSE(frame.Log().empty());
    // "Frame.Advise" has 12 characters, so this compares the name without its arguments. An
    // UnAdvise line cannot match, as its first 12 characters are "Frame.UnAdvi". Unlike
    // CheckSearch, this allows further calls after the first.
    EXPECT_EQ(frame.Log().front().substr(0, 12), "Frame.Advise");
    // Another plug-in's start is not the print module's business.
    const size_t before = frame.Log().size();
    // Names a different plug-in. The call must succeed and yet leave the log at the same length.
    com::Variant other(u"Search");
    EXPECT_EQ(obj.Invoke1(u"OnStartPlugin", &other, &r), S_OK);
    EXPECT_EQ(frame.Log().size(), before);
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Looks at the last entry, since the number of calls before it is not fixed here.
    // "Frame.UnAdvise" has 14 characters.
    EXPECT_EQ(frame.Log().back().substr(0, 14), "Frame.UnAdvise");
}

// The update object: its dual interface, the frame connection and its page.
void CheckUpdate(IUnknown* created) {
    static const IID kUpdateDualIid = {
        0xB20A9C99, 0xF0BC, 0x449A, {0xB6, 0x81, 0x1D, 0xF8, 0xA7, 0xA7, 0xBE, 0x84}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kUpdateDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNUpdate/Update.html");
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Two entries, one from connecting and one from disconnecting, so GetURL asked nothing of the
    // frame. The assertion also guards the index below.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[0].substr(0, 12), "Frame.Advise");
}

// The cooperation controller: connected to a frame, it answers a request with a result item.
void CheckCoopControler(IUnknown* created) {
    com::Ptr<IVLNCoopControlerObject> controler = com::QueryAs<IVLNCoopControlerObject>(created);
    ASSERT_TRUE(controler);
    // The plain frame is enough, since this check looks at the controller's answer and not at
    // registrations.
    RecordingFrame frame;
    com::Variant scale(int32_t{12500});
    // Planted in the frame's global item before connecting. The 12500 expected below can then be
    // traced to the frame and not to a default of the controller.
    ASSERT_EQ(core::PutItemProperty(frame.global, u"RealScale", &scale), S_OK);
    ASSERT_EQ(controler->ConnectFrame(frame.Dispatch()), S_OK);
    // A request is an ordinary item whose Method property names the operation. The answer is an
    // item too, holding a ResultCode and a ResultList.
    com::DispPtr request = core::NewItem();
    com::Variant method(u"GetRealScale");
    core::PutItemProperty(request, u"Method", &method);
    com::DispPtr result;
    ASSERT_EQ(controler->Request(request, result.Out()), S_OK);
    com::Variant code = Get(result, u"ResultCode");
    // Code 0 goes with a filled result list, which is read next.
    EXPECT_EQ(com::ToI4(code), 0);
    com::DispPtr list(com::ToDispatch(Get(result, u"ResultList")));
    ASSERT_TRUE(list);
    // The value sits in the list under the same name it has in the global item.
    EXPECT_EQ(com::ToI4(Get(list, u"RealScale")), 12500);
    EXPECT_EQ(controler->DisconnectFrame(), S_OK);
}

// The bookmark object: its dual interface, the frame connection, its page and the map's
// question whether it adds spots (not before its page has said so).
void CheckBookmark(IUnknown* created) {
    static const IID kBookmarkDualIid = {
        0xCD9CC5FA, 0x9B65, 0x4291, {0xBB, 0xDE, 0x2A, 0x90, 0x94, 0x1A, 0x4F, 0x68}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kBookmarkDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNBookmark/Bookmark.html");
    com::Variant id(u"Bookmark");
    com::Variant answer;
    // Asked while the object is connected but before its page has run. The call itself must
    // succeed; the answer is in the returned text.
    ASSERT_EQ(obj.Invoke1(u"OnCheckAddSpot", &id, &answer), S_OK);
    EXPECT_EQ(std::u16string(answer.bstrVal), u"");
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Neither the page address nor the question about spots may cause a call to the frame.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[0].substr(0, 12), "Frame.Advise");
    EXPECT_EQ(frame.Log()[1].substr(0, 14), "Frame.UnAdvise");
}

// The route object: its dual interface, the frame connection, its page and its loader.
void CheckRoute(IUnknown* created) {
    static const IID kRouteDualIid = {
        0xC8E84462, 0xA0D6, 0x4D6A, {0x8E, 0xB9, 0x8C, 0x72, 0xDE, 0x24, 0x6B, 0x86}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kRouteDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNRoute/route.html");
    com::Variant loader;
    // Read while the object is connected; the property must hold an object and not an empty value.
    ASSERT_EQ(obj.GetPropertyByName(u"RouteLoader", &loader), S_OK);
    EXPECT_TRUE(com::ToDispatch(loader));
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Fetching the loader adds no entry between Advise and UnAdvise.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[0].substr(0, 12), "Frame.Advise");
    EXPECT_EQ(frame.Log()[1].substr(0, 14), "Frame.UnAdvise");
}

// The door-to-door route object: its dual interface, the frame connection, its page and its
// working objects.
void CheckComplexRoute(IUnknown* created) {
    static const IID kCompRouteDualIid = {
        0x235D09A0, 0x757D, 0x49D6, {0xAA, 0x94, 0xEC, 0x6E, 0x31, 0x9E, 0xC0, 0xF6}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kCompRouteDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNComplexRoute/ComplexRoute.html");
    // These six are read as properties, and each must hold a live object once the frame is
    // connected. The first one that cannot be read ends the check.
    for (const char16_t* name : {u"RailSearch", u"RouteSearch", u"ComplexSearch", u"StationSearch",
                                 u"StationRoundSearch", u"StationSearchUI"}) {
        com::Variant member;
        ASSERT_EQ(obj.GetPropertyByName(name, &member), S_OK);
        EXPECT_TRUE(com::ToDispatch(member));
    }
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Still two entries, so the working objects do not register with the frame on their own
    // account.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[0].substr(0, 12), "Frame.Advise");
    EXPECT_EQ(frame.Log()[1].substr(0, 14), "Frame.UnAdvise");
}

// The GPS object: its dual interface, the frame connection, its page and its five working
// objects, each of which takes the frame.
void CheckGps(IUnknown* created) {
    static const IID kGpsDualIid = {
        0x90CB26B6, 0xE2CB, 0x40C2, {0x97, 0x7F, 0xBA, 0x1A, 0xD6, 0x69, 0xCB, 0xD2}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kGpsDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNGps/Gps.html");
    // Read between connecting and disconnecting, when the objects are expected to be in place.
    for (const char16_t* name :
         {u"GpsLogTree", u"GpsLogMng", u"GpsLogDiv", u"GpsLogJoin", u"GpsEngine"}) {
        com::Variant sub;
        ASSERT_EQ(obj.GetPropertyByName(name, &sub), S_OK);
        EXPECT_TRUE(com::ToDispatch(sub));
    }
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Although five objects work behind this one, the frame sees a single registration and a
    // single release.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[0].substr(0, 12), "Frame.Advise");
    EXPECT_EQ(frame.Log()[1].substr(0, 14), "Frame.UnAdvise");
}

// The measuring object: its dual interface, its page, a condition and its layer.
void CheckMeasure(IUnknown* created) {
    static const IID kMeasureDualIid = {
        0x415A537A, 0x6D9C, 0x4048, {0xAB, 0xDD, 0x19, 0xCF, 0x99, 0xBE, 0x0E, 0xC5}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kMeasureDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    // No frame is connected in this check: the page address, the condition and the layer must all
    // be available without one.
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNMeasure/Measure.html");
    com::Variant cond;
    // The new condition is passed on with nothing set, so CreateSpot has to accept a condition in
    // its initial state.
    ASSERT_EQ(obj.Invoke0(u"CreateCondition", &cond), S_OK);
    com::Variant layer;
    ASSERT_EQ(obj.Invoke1(u"CreateSpot", &cond, &layer), S_OK);
    EXPECT_TRUE(com::ToDispatch(layer));
}

// The QR code object: its dual interface, its page, the frame's events.
void CheckQRCode(IUnknown* created) {
    static const IID kQRCodeDualIid = {
        0xDB7825B1, 0x2249, 0x4E2D, {0x86, 0x52, 0xAD, 0x03, 0x89, 0x3E, 0x3A, 0x11}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kQRCodeDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNQRCode/QRCode.html");
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Exactly one call for connecting and one for disconnecting; asking for the page adds none.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[0].substr(0, 12), "Frame.Advise");
}

// The mail object: its dual interface, its page, the frame's events.
void CheckMail(IUnknown* created) {
    static const IID kMailDualIid = {
        0xFF636509, 0xD0AB, 0x427A, {0xB8, 0xCE, 0xEB, 0x62, 0x87, 0x2D, 0x7E, 0x34}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kMailDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNMail/Mail.html");
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // Stops the check before index 1 is read if disconnecting made no call.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[1].substr(0, 14), "Frame.UnAdvise");
}

// The real-time object: its dual interface, its page, the frame's events.
void CheckRealTime(IUnknown* created) {
    static const IID kRealTimeDualIid = {
        0x2085DA47, 0x6B3B, 0x4747, {0xB2, 0x49, 0x7B, 0xE3, 0xAE, 0x3C, 0xB0, 0x4E}};
    IUnknown* dual = nullptr;
    ASSERT_EQ(created->QueryInterface(kRealTimeDualIid, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    com::DispPtr obj = com::QueryAs<IDispatch>(created);
    SinkFrame frame;
    com::Variant f(frame.Dispatch());
    com::Variant r;
    ASSERT_EQ(obj.Invoke1(u"ConnectFrame", &f, &r), S_OK);
    com::Variant url;
    ASSERT_EQ(obj.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), u"res://app/VLNRealTime/RealTime.html");
    ASSERT_EQ(obj.Invoke0(u"DisconnectFrame", &r), S_OK);
    // A module that registered twice, or called the frame for its page address, would fail here.
    ASSERT_EQ(frame.Log().size(), 2u);
    EXPECT_EQ(frame.Log()[0].substr(0, 12), "Frame.Advise");
}

// A row with a record must match a ProgID entry of the version file, as the last test checks.
// Three rows have no record and are outside that comparison: DateTimePicker, HistoryEdit and
// CoopControler. A record's ID can differ from the label, as MapControl is recorded as MCtrl. The
// version suffix is not uniform either: Gps ends in .1, the others in .5. A new plug-in needs its
// row here, with a null check if creating it is all there is to test.
const ModuleClass kClasses[] = {
    {"Map", u"Map", u"Nvk.Veloranet.MapObject.5", u"Nvk.Veloranet.MapObject",
     {0x309ABB9D, 0xFF88, 0x427E, {0xBA, 0x41, 0x38, 0x4B, 0x97, 0x59, 0xF1, 0xB3}},
     IID_IDispatch, CheckMap},
    {"Connect", u"Connect", u"Nvk.Veloranet.ConnectObject.5", u"Nvk.Veloranet.ConnectObject",
     {0x513CEBF2, 0xF6FC, 0x43CC, {0x9E, 0x77, 0x2C, 0xA3, 0x2E, 0xA1, 0x02, 0xAE}},
     IID_IDispatch, CheckConnect},
    {"Window", u"Window", u"Nvk.Veloranet.WindowObject.5", u"Nvk.Veloranet.WindowObject",
     {0x91B83473, 0xAA78, 0x476C, {0x84, 0x48, 0x11, 0x42, 0x02, 0xF7, 0xBB, 0x0C}},
     IID_IVLNWindowObject, CheckWindow},
    {"Search", u"Search", u"Nvk.Veloranet.SearchObject.5", u"Nvk.Veloranet.SearchObject",
     {0x23E1B20D, 0xF1B2, 0x46B0, {0x8A, 0xEB, 0x8F, 0x7E, 0x16, 0x26, 0x7D, 0x62}},
     IID_IDispatch, CheckSearch},
    {"User", u"User", u"Nvk.Veloranet.UserInfoObject.5", u"Nvk.Veloranet.UserInfoObject",
     {0x3FBDAD2D, 0x086A, 0x47B8, {0x93, 0x3F, 0x99, 0xE8, 0x44, 0xCE, 0x02, 0x43}},
     IID_IDispatch, CheckUserInfo},
    {"MapControl", u"MCtrl", u"Nvk.Veloranet.MapControlObject.5",
     u"Nvk.Veloranet.MapControlObject",
     {0xE7A90DFB, 0xDE14, 0x4A05, {0xA7, 0x37, 0xB0, 0x83, 0xDC, 0x78, 0xD7, 0x0D}},
     IID_IDispatch, nullptr},
    {"MapDisplay", u"MDisp", u"Nvk.Veloranet.MapDisplayObject.5",
     u"Nvk.Veloranet.MapDisplayObject",
     {0x0E6B2AE9, 0xD733, 0x45C8, {0xB4, 0x1D, 0x6B, 0x9B, 0xD8, 0xAE, 0x87, 0x07}},
     IID_IDispatch, nullptr},
    {"MapCopy", u"MCopy", u"Nvk.Veloranet.VLNMapCopyObject.5",
     u"Nvk.Veloranet.VLNMapCopyObject",
     {0xA0CC0CFF, 0x8721, 0x4456, {0x8A, 0x27, 0x42, 0x4F, 0xF6, 0xB7, 0xEA, 0x3B}},
     IID_IDispatch, nullptr},
    {"MapFix", u"Mapfix", u"Nvk.Veloranet.VLNMapMapfixObject.5",
     u"Nvk.Veloranet.VLNMapMapfixObject",
     {0x62E83201, 0x47D8, 0x4E19, {0x8D, 0xCB, 0x5F, 0x36, 0x96, 0x83, 0xC9, 0xD6}},
     IID_IDispatch, nullptr},
    {"DateTimePicker", nullptr, u"Nvk.Veloranet.DateTimePickerCtrl.5",
     u"Nvk.Veloranet.DateTimePickerCtrl",
     {0x2AFBB813, 0xFFB2, 0x44B1, {0xB5, 0x65, 0xCF, 0x94, 0x1E, 0xB5, 0x99, 0x9A}},
     IID_IDispatch, CheckControlModel},
    {"Update", u"Update", u"Nvk.Veloranet.UpdateObject.5", u"Nvk.Veloranet.UpdateObject",
     {0x6E8B051C, 0x3FA8, 0x4122, {0x89, 0xCC, 0x77, 0x40, 0xB1, 0x19, 0x3E, 0x96}},
     IID_IDispatch, CheckUpdate},
    {"HistoryEdit", nullptr, u"Nvk.Veloranet.HistoryEditCtrl.5",
     u"Nvk.Veloranet.HistoryEditCtrl",
     {0xF1E3DD9F, 0x904D, 0x4046, {0x83, 0xAF, 0x7B, 0x0F, 0x47, 0x2E, 0xCC, 0x13}},
     IID_IDispatch, CheckControlModel},
    {"Print", u"Print", u"Nvk.Veloranet.PrintObject.5", u"Nvk.Veloranet.PrintObject",
     {0xF4C1052D, 0x34F2, 0x44B9, {0x80, 0x0E, 0x85, 0xA0, 0x89, 0x53, 0x30, 0xFB}},
     IID_IDispatch, CheckPrint},
    {"CoopControler", nullptr, u"Nvk.Veloranet.CoopControlerObject.5",
     u"Nvk.Veloranet.CoopControlerObject", CLSID_VLNCoopControlerObject,
     IID_IVLNCoopControlerObject, CheckCoopControler},
    {"Bookmark", u"Bookmark", u"Nvk.Veloranet.BookmarkObject.5", u"Nvk.Veloranet.BookmarkObject",
     {0xC9C8BE75, 0xF8BC, 0x44F5, {0x92, 0x9B, 0x41, 0xFA, 0x17, 0x16, 0x7A, 0x17}},
     IID_IDispatch, CheckBookmark},
    {"Route", u"Route", u"Nvk.Veloranet.RouteObject.5", u"Nvk.Veloranet.RouteObject",
     {0x92E8CAFD, 0xB5C9, 0x42EE, {0x8A, 0xC8, 0x1C, 0xE5, 0x8E, 0x67, 0x1E, 0x6E}},
     IID_IDispatch, CheckRoute},
    {"Gps", u"Gps", u"Nvk.Veloranet.GpsObject.1", u"Nvk.Veloranet.GpsObject",
     {0xBE2068F8, 0x10AB, 0x4FCB, {0xAA, 0xD2, 0xF6, 0x04, 0xCC, 0x3E, 0xEE, 0x2B}},
     IID_IDispatch, CheckGps},
    {"Measure", u"Measure", u"Nvk.Veloranet.MeasureObject.5", u"Nvk.Veloranet.MeasureObject",
     {0x2B59FE54, 0x7EEA, 0x4DB7, {0xB4, 0x8C, 0xB9, 0x09, 0x07, 0x8F, 0x05, 0xA7}},
     IID_IDispatch, CheckMeasure},
    {"QRCode", u"QRCode", u"Nvk.Veloranet.VLNQRCodeObject.5", u"Nvk.Veloranet.VLNQRCodeObject",
     {0xF25489B7, 0x617D, 0x430D, {0x88, 0xBA, 0x92, 0x3E, 0x4F, 0x4B, 0x4A, 0xCF}},
     IID_IDispatch, CheckQRCode},
    {"Mail", u"Mail", u"Nvk.Veloranet.MailObject.5", u"Nvk.Veloranet.MailObject",
     {0x3A8BCC60, 0x711B, 0x4C29, {0x99, 0x23, 0x2B, 0xF0, 0x5B, 0x81, 0xF2, 0x75}},
     IID_IDispatch, CheckMail},
    {"RealTime", u"RealTime", u"Nvk.Veloranet.RealTimeObject.5", u"Nvk.Veloranet.RealTimeObject",
     {0x41DE45AB, 0x13FF, 0x452D, {0x83, 0x49, 0xD9, 0x58, 0x06, 0xEF, 0xC8, 0x8F}},
     IID_IDispatch, CheckRealTime},
    {"ComplexRoute", u"ComplexRoute", u"Nvk.Veloranet.ComplexRouteObject.5",
     u"Nvk.Veloranet.ComplexRouteObject",
     {0x08E976E6, 0xB25E, 0x4FB3, {0x90, 0xEF, 0x10, 0x3F, 0xF3, 0xEA, 0xF6, 0x9D}},
     IID_IDispatch, CheckComplexRoute},
};

// googletest builds a new fixture for each row, so no plug-in manager or scratch folder carries
// over from one class to the next.
class ModuleRegistration : public ::testing::TestWithParam<ModuleClass> {
protected:
    // If an assertion fails here, googletest skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        // The staged folder is given both as an environment variable and as a direct override, and
        // TearDown undoes both. It has to be in place before LoadVersionFile, which takes no path.
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        // Hands over ownership of the backend; TearDown replaces it with null.
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        // SUCCEEDED also accepts S_FALSE, which means COM was already initialized on this thread.
        // That result needs its CoUninitialize as well.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        manager_ = com::Make<vlnmain::CPluginManager>();
        ASSERT_EQ(manager_->LoadVersionFile(), S_OK);
    }
    // Largely reverses SetUp. COM objects go first, while COM is still up, and the loop stays
    // until nothing needs it any more.
    void TearDown() override {
        manager_.Reset();
        // Runs what the row's objects left in the queue while COM, the backend and the loop still
        // exist.
        loop::Pump();
        CoUninitialize();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        loop::Shutdown();
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    // Declared before manager_, so it is constructed first and destroyed last, and it is still
    // there while TearDown runs.
    vln::testing::ScratchUserEnv env_{"module-registration"};
    // Empty until SetUp fills it, and released explicitly in TearDown, since the destructor would
    // run only after CoUninitialize.
    com::Ptr<vlnmain::CPluginManager> manager_;
};

TEST_P(ModuleRegistration, ProgIdsNameTheClassWhichTheStagedModuleCreates) {
    const ModuleClass& row = GetParam();
    // Classes that pages create by ProgID alone have no record to compare.
    if (row.record) {
        // The manager owns the record, so the pointer is good only while manager_ is.
        const vlnmain::PluginRecord* record = manager_->FindRecord(row.record);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->ProgID, row.progId);
    }
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(row.progId, &clsid), S_OK);
    // Not fatal, so a wrong mapping does not hide whether the class can be created.
    EXPECT_TRUE(clsid == row.clsid);
    CLSID independent{};
    ASSERT_EQ(CLSIDFromProgID(row.independent, &independent), S_OK);
    EXPECT_TRUE(independent == row.clsid);

    // Held as IUnknown whatever createAs asks for, which works because every COM interface begins
    // with IUnknown's methods. The checks therefore query for the interface they want to call.
    com::Ptr<IUnknown> created;
    // Creates from the row's id and not from the ones looked up above, so this step does not
    // depend on the ProgIDs. The null second argument means no aggregation.
    ASSERT_EQ(CoCreateInstance(row.clsid, nullptr, CLSCTX_SERVER, row.createAs,
                               reinterpret_cast<void**>(created.Out())),
              S_OK);
    ASSERT_TRUE(created);
    // Scripts reach every class through its IDispatch.
    EXPECT_TRUE(com::QueryAs<IDispatch>(created.Get()));
    // The test keeps its reference while the check runs and drops it at the end of the body,
    // before TearDown closes COM.
    if (row.check) row.check(created.Get());
}

INSTANTIATE_TEST_SUITE_P(StagedTree, ModuleRegistration, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ModuleClass>& info) {
                             // Names the instances by label instead of by number, so a row can be
                             // filtered by name and keeps its name when rows are added above it.
                             return std::string(info.param.label);
                         });

// Every record of the staged version file that names a ProgID has its row above.
TEST(ModuleRegistrationTable, CoversEveryRecordWithAProgId) {
    // Reads the file directly by its full path, so this test needs neither the fixture nor the
    // plug-in manager, and a manager that skipped a record could not hide it.
    xml::Document doc;
    ASSERT_TRUE(doc.LoadFile(std::string(VLN_STAGE_DIR) + "/Version/CurrentVersion.xml"));
    std::set<std::u16string> listed;
    for (const ModuleClass& row : kClasses) {
        // The null test is needed because building a string from a null pointer is undefined.
        if (row.record) listed.insert(row.record);
    }
    std::set<std::u16string> named;
    for (const xml::Node& group : doc.Root().SelectNodes(u"ProgramGroup")) {
        const std::u16string id = group.SelectSingleNode(u"ID").Text();
        // A group with an empty ProgID is not created through COM by name, so it needs no row.
        if (group.SelectSingleNode(u"ProgID").Text().empty()) continue;
        named.insert(id);
        // Reports each missing row by its ID, which is easier to read than the comparison of the
        // two sets below.
        EXPECT_TRUE(listed.count(id)) << text::Utf16ToUtf8(id) << " has no row";
    }
    // Catches the opposite case as well: a row whose record is gone from the file or has lost its
    // ProgID. Both sides are sets, so order and duplicates do not matter.
    EXPECT_EQ(named, listed);
}

}  // namespace

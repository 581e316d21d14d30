// The plug-in manager with the real frame object and settings store, plug-in records in a
// scratch install tree and plug-in objects created by ProgID from the test module.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/PluginManager.h"
#include "Programs/Applications/VLNMain/tests/modules/plugin_test_ids.h"
#include "core/Item.h"
#include "core/Profile.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/classreg.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/msgbox.h"

namespace {

using vln::testing::CallName;

namespace fs = std::filesystem;
using vlnmain::CPluginManager;
using vlnmain::PluginRecord;

// Each call builds a temporary Variant, so the result can be placed straight into the argument
// list of CallName.
com::Variant Str(std::u16string_view s) { return com::Variant(s); }
com::Variant I4(int32_t v) { return com::Variant(v); }

// A failed read is recorded but not fatal: the caller then gets back whatever the call left in v,
// which starts out empty. A check on the returned value can therefore fail a second time for the
// same cause.
com::Variant Prop(IDispatch* obj, const char16_t* name) {
    com::Variant v;
    EXPECT_EQ(com::DispPtr(obj).GetPropertyByName(name, &v), S_OK);
    return v;
}

// The type check matters because lVal is one member of a union: with another vt it would still
// give a number, just a meaningless one. The expectation marks the test failed, but the value is
// returned all the same.
int32_t PropI4(IDispatch* obj, const char16_t* name) {
    com::Variant v = Prop(obj, name);
    EXPECT_EQ(v.vt, VT_I4) << "property";
    return v.lVal;
}

// COM lets one object hand out different pointers for different interfaces, and promises a stable
// pointer only for IUnknown. Both sides are therefore reduced to IUnknown before they are
// compared. If the first has none, the answer is false, so two missing objects do not count as the
// same.
bool SameObject(IUnknown* a, IUnknown* b) {
    com::Ptr<IUnknown> ua = com::QueryAs<IUnknown>(a);
    com::Ptr<IUnknown> ub = com::QueryAs<IUnknown>(b);
    return ua && ua.Get() == ub.Get();
}

// A sink that records the plug-in and layout events the frame fires into events, as "start:ID",
// "stop:ID", "layout".
com::Ptr<vln::testing::CScriptObject> EventSink(std::vector<std::string>* events) {
    // The handlers below keep the bare address of the caller's vector, so the vector has to
    // outlive every event that can reach this sink. In the fixture, TearDown lets go of the sink
    // while events_ still exists.
    auto sink = vln::testing::MakeObject("Events");
    for (auto [name, tag] : {std::pair{u"OnStartPlugin", "start:"}, std::pair{u"OnStopPlugin", "stop:"}}) {
        // Copied into a string that the lambda captures by value, so each handler owns its tag
        // after the loop has moved on.
        std::string prefix = tag;
        sink->SetMethod(name, [events, prefix](const std::vector<com::Variant>& args, VARIANT*) {
            // An event without arguments is still recorded, as the bare tag "start:" or "stop:",
            // so a missing ID shows up in the comparison instead of reading past the end of args.
            events->push_back(prefix + (args.empty() ? "" : text::Utf16ToUtf8(com::ToStr(args[0]))));
            return S_OK;
        });
    }
    sink->SetMethod(u"OnChangedLayout", [events](const std::vector<com::Variant>&, VARIANT*) {
        events->push_back("layout");
        return S_OK;
    });
    return sink;
}

// One record of CurrentVersion.xml.
struct Rec {
    // The other fields have defaults, so {u"Search"} alone describes a Type 1 plug-in that is not
    // important and has no ProgID. Such a record lands in the normal list and runs without an
    // object.
    std::u16string id;
    int type = 1;
    int important = 0;
    std::u16string progId{};
};

// Has to be the ProgID under which SetUp registers CLSID_PluginObject: the tests expect a record
// carrying it to yield a real object from the test module.
constexpr char16_t kPluginProgId[] = u"Nvk.Veloranet.PmTestPlugin.5";

// Name and DispName are derived from the ID, so "Route" gives "Route name" and "Route disp", which
// the tests rebuild for comparison. Nothing is escaped, so the ID and ProgID must not hold XML
// markup characters. The element name can be changed because the loader is expected to accept any.
std::u16string RecordXml(const Rec& r, const std::u16string& element = u"ProgramGroup") {
    auto num = [](int v) {
        // Digits and a minus sign are plain ASCII, so copying char by char into UTF-16 gives the
        // right text.
        std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    };
    return u"<" + element + u"><ID>" + r.id + u"</ID><Name>" + r.id + u" name</Name><DispName>" +
           r.id + u" disp</DispName><LargeIcon>large.gif</LargeIcon><SmallIcon>small.gif" +
           u"</SmallIcon><ProgID>" + r.progId + u"</ProgID><Version>1.0.0</Version><Type>" +
           num(r.type) + u"</Type><Important>" + num(r.important) + u"</Important></" + element +
           u">";
}

// Each test gets its own install tree, settings store, frame, event sink and connected manager.
// The usual path is to write CurrentVersion.xml, load it through manager_, act through C++ or
// through the script interface, and then check the records, the two lists and events_. A test that
// needs saved settings writes them before loading, because loading is when the lists take their
// order.
class PluginManagerTest : public ::testing::Test {
public:
    // The order counts: the tree and the class records must exist before any object is created by
    // ProgID, and the frame needs its profile and sink before the manager connects to it. An
    // ASSERT that fails here skips the test body, but googletest still runs TearDown.
    void SetUp() override {
        env_ = std::make_unique<vln::testing::ScratchUserEnv>("pm");
        ASSERT_TRUE(env_->ok());
        // Symbolic links are resolved first, so that install_, which the icon path checks use as
        // their prefix, is a real path.
        base_ = fs::canonical(env_->root()).string();
        install_ = base_ + "/install";
        const std::string system = install_ + "/System";
        fs::create_directories(system);
        // create_directories is subject to the umask; setting the mode explicitly gives the
        // folders the same rights whatever umask the test run has.
        for (const std::string& p : {base_, install_, system}) fs::permissions(p, fs::perms(0755));
        setenv("VLN_INSTALL_ROOT", install_.c_str(), 1);
        vfs::SetInstallFolderOverride(install_);

        // The test module in the tree's System folder, and a class whose module is missing.
        fs::copy_file(VLN_PM_TEST_MODULE, system + "/VLNPmTestPlugins.so");
        // The two test classes share one module. The third names a file that is never copied into
        // the tree, so its ProgID resolves to a class while the creation itself has to fail.
        const com::ClassRecord classes[] = {
            {plugintest::CLSID_PluginObject, plugintest::kPluginObjectProgId, "",
             "VLNPmTestPlugins.so"},
            {plugintest::CLSID_FailingObject, plugintest::kFailingObjectProgId, "",
             "VLNPmTestPlugins.so"},
            {plugintest::CLSID_MissingModule, plugintest::kMissingModuleProgId, "",
             "VLNPmMissing.so"},
        };
        ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, classes), S_OK);

        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The pointer is taken before the move, since the unique_ptr is empty afterwards. ui_ does
        // not own the backend and must not be used once TearDown has replaced it.
        ui_ = backend.get();
        ui::SetBackend(std::move(backend));

        frame_ = com::Make<vlnmain::CFrameObject>(static_cast<vlnmain::IFrameHost*>(nullptr));
        profile_ = com::Make<core::CProfile>();
        sink_ = EventSink(&events_);
        frame_->SetProfile(profile_->Dispatch());
        uint32_t cookie = 0;
        // The cookie goes in by reference because Advise returns it through that argument. It is
        // not kept: the sink stays attached for as long as the frame is in use.
        ASSERT_EQ(CallName(frame_->Dispatch(), u"Advise",
                       {com::Variant(static_cast<IDispatch*>(sink_.Get())),
                        com::Variant::ByRef(VT_UI4, &cookie)}),
                  S_OK);
        // Comes last because NewManager hands the manager to frame_ and connects it there.
        manager_ = NewManager();
    }

    // Runs in the reverse sense of SetUp: first the links between managers, plug-in objects and
    // frame are cut, then the pointers are dropped, then unused modules are unloaded, and the
    // scratch tree goes last. Unloading before the objects are released would leave the test
    // module in use.
    void TearDown() override {
        // Covers the managers that a test has replaced as well as the current one. Some tests have
        // already disconnected theirs, so DisconnectFrame has to bear being called again.
        for (auto& m : managers_) m->DisconnectFrame();
        // frame_ is still null when an ASSERT in SetUp failed before the frame was made.
        if (frame_) {
            frame_->SetPluginManager(nullptr);
            frame_->SetProfile(nullptr);
        }
        managers_.clear();
        manager_ = nullptr;
        frame_ = nullptr;
        profile_ = nullptr;
        sink_ = nullptr;
        // Asks COM to unload modules that no longer have live objects, which is why every pointer
        // that could hold a plug-in is cleared above.
        CoFreeUnusedLibraries();
        ui::SetBackend(nullptr);
        unsetenv("VLN_INSTALL_ROOT");
        env_.reset();
    }

    // A manager held by the frame and connected to it, as the start-up makes it.
    com::Ptr<CPluginManager> NewManager() {
        com::Ptr<CPluginManager> m = com::Make<CPluginManager>();
        frame_->SetPluginManager(m.Get());
        EXPECT_TRUE(m->ConnectFrame(frame_->Dispatch()));
        managers_.push_back(m);
        return m;
    }

    std::string VersionFile() const { return install_ + "/Version/CurrentVersion.xml"; }

    // The bytes are written in code page 932 to agree with the Shift_JIS declaration in the header
    // line. A failed ASSERT leaves just this function, not the calling test, so the test would go
    // on with no new file.
    void WriteVersionText(const std::u16string& body) {
        std::string bytes;
        ASSERT_TRUE(text::Encode(text::CodePage::Cp932,
                                 u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n" + body,
                                 &bytes));
        fs::create_directories(install_ + "/Version");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before anything loads it. Binary mode keeps the encoded bytes and the CR LF as they are.
        std::ofstream(VersionFile(), std::ios::binary | std::ios::trunc) << bytes;
    }

    void WriteVersionFile(const std::vector<Rec>& recs) {
        std::u16string body = u"<VersionList>";
        for (const Rec& r : recs) body += RecordXml(r);
        WriteVersionText(body + u"</VersionList>");
    }

    // Writes the records and loads them.
    void Load(const std::vector<Rec>& recs) {
        WriteVersionFile(recs);
        ASSERT_EQ(manager_->LoadVersionFile(), S_OK);
    }

    // A null argument leaves that value out of the section, which differs from an empty string.
    // With both null the section still exists but is empty, and the manager treats that
    // differently from having no section at all.
    void SavePmng(const char16_t* important, const char16_t* normal) {
        com::DispPtr item = core::NewItem();
        if (important) {
            com::Variant v = Str(important);
            core::PutItemProperty(item, u"ImptFunctionList", &v);
        }
        if (normal) {
            com::Variant v = Str(normal);
            core::PutItemProperty(item, u"FunctionList", &v);
        }
        ASSERT_EQ(profile_->Write(u"PMng", item), S_OK);
    }

    // A missing record also gives false, so the expectation is there to tell "stopped" from "not
    // found".
    bool Running(const char16_t* id) const {
        const PluginRecord* rec = manager_->FindRecord(id);
        EXPECT_NE(rec, nullptr) << text::Utf16ToUtf8(id);
        return rec && rec->running;
    }

    // The plug-in's object as a script gets it.
    com::Variant Plugin(const char16_t* id) {
        com::Variant v;
        EXPECT_EQ(CallName(manager_->Dispatch(), u"GetPlugin", {Str(id)}, &v), S_OK);
        return v;
    }

    // The dispatch interfaces below are the route a script takes; tests use them to check argument
    // counts and returned variants, which the direct C++ calls do not show.
    IDispatch* pm() { return manager_->Dispatch(); }
    IDispatch* frame() { return frame_->Dispatch(); }

    std::unique_ptr<vln::testing::ScratchUserEnv> env_;
    std::string base_, install_;
    ui::HeadlessBackend* ui_ = nullptr;
    com::Ptr<vlnmain::CFrameObject> frame_;
    com::Ptr<core::CProfile> profile_;
    com::Ptr<vln::testing::CScriptObject> sink_;
    // The handlers of sink_ write here through a bare pointer, so this vector must stay at its
    // address while the sink is in use. Tests clear it to look only at the events of the next
    // step.
    std::vector<std::string> events_;
    com::Ptr<CPluginManager> manager_;
    std::vector<com::Ptr<CPluginManager>> managers_;
};

using List = std::vector<std::u16string>;

// --- Loading ---------------------------------------------------------------------------------

TEST_F(PluginManagerTest, LoadFailuresShowTheirMessage) {
    struct Case {
        const char* what;
        // The lambdas reach the fixture through a base class pointer, which works because its
        // members are public; protected ones could not be reached that way from a derived test.
        std::function<void(PluginManagerTest*)> prepare;
        std::u16string text;
    };
    const Case cases[] = {
        {"the Version folder cannot be made",
         [](PluginManagerTest* t) { std::ofstream(t->install_ + "/Version") << "not a folder"; },
         u"バージョン情報が取得できません。\nVeloranetを再インストールしてください。\n"},
        {"no CurrentVersion.xml", [](PluginManagerTest*) {},
         u"バージョンファイルが見つかりません。\nVeloranetを再インストールしてください。\n"},
        {"not XML",
         [](PluginManagerTest* t) { t->WriteVersionText(u"<VersionList><ProgramGroup>"); },
         u"バージョンファイルが読み込めません。\nVeloranetを再インストールしてください。\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Needed between the cases: the first leaves a plain file named Version, which would keep
        // the later ones from making the folder. The error_code form reports trouble without
        // throwing.
        fs::remove_all(install_ + "/Version", ec);
        ui_->ClearCalls();
        c.prepare(this);
        EXPECT_EQ(manager_->LoadVersionFile(), E_FAIL);
        // Exactly one box per failure. The ASSERT also guards the calls()[0] reads that follow.
        ASSERT_EQ(ui_->calls().size(), 1u);
        EXPECT_EQ(ui_->calls()[0].text, c.text);
        EXPECT_EQ(ui_->calls()[0].caption, u"Norvik Veloranet");
        EXPECT_EQ(ui_->calls()[0].style, ui::MB_OK);
    }

    // A good file loads without a box.
    std::error_code ec;
    // Clears away the malformed file of the last case, so that the same manager shows it can load
    // after failed attempts.
    fs::remove_all(install_ + "/Version", ec);
    ui_->ClearCalls();
    Load({{u"Search"}});
    EXPECT_TRUE(ui_->calls().empty());
    EXPECT_NE(manager_->FindRecord(u"Search"), nullptr);
}

TEST_F(PluginManagerTest, EveryElementUnderVersionListIsARecord) {
    // Five elements under three different names become five records, and the comment node becomes
    // none. The odd numbers test the conversion: " 12xyz" gives 12 after the leading blank, "x3"
    // has no leading digits and gives 0, and 99999999999 exceeds 32 bits and stops at INT32_MAX.
    WriteVersionText(u"<VersionList>" + RecordXml({u"A", 1, 0, kPluginProgId}) +
                     u"<!-- a comment is no record -->" + RecordXml({u"B", 2, 1}, u"Module") +
                     u"<Other><ID>C</ID><Type> 12xyz</Type><Important>-2</Important></Other>" +
                     u"<Other><ID>D</ID><Type>x3</Type><Important>99999999999</Important></Other>" +
                     RecordXml({u"A", 3, 0}) + u"</VersionList>");
    ASSERT_EQ(manager_->LoadVersionFile(), S_OK);

    const PluginRecord* a = manager_->FindRecord(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Name, u"A name");
    EXPECT_EQ(a->DispName, u"A disp");
    EXPECT_EQ(a->ProgID, kPluginProgId);
    EXPECT_EQ(a->Version, u"1.0.0");
    EXPECT_EQ(a->Type, 1);  // the first of the two records named A
    EXPECT_EQ(a->LargeIcon, text::Utf8ToUtf16(install_) + u"/Plugins/A/large.gif");
    EXPECT_EQ(a->SmallIcon, text::Utf8ToUtf16(install_) + u"/Plugins/A/small.gif");
    EXPECT_FALSE(a->running);
    EXPECT_FALSE(a->object);

    const PluginRecord* b = manager_->FindRecord(u"B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Type, 2);
    EXPECT_EQ(b->Important, 1);

    // Numbers by their leading digits; missing elements are empty.
    const PluginRecord* c = manager_->FindRecord(u"C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type, 12);
    EXPECT_EQ(c->Important, -2);
    EXPECT_EQ(c->Name, u"");
    EXPECT_EQ(c->ProgID, u"");
    const PluginRecord* d = manager_->FindRecord(u"D");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Type, 0);
    EXPECT_EQ(d->Important, INT32_MAX);

    EXPECT_EQ(manager_->FindRecord(u"a"), nullptr);  // IDs compared with case
    EXPECT_EQ(manager_->FindRecord(u"E"), nullptr);
    // C and D have a nonzero Important but Types 12 and 0. Types 1 to 3 count as functions here,
    // so neither record enters a list, although FindRecord still finds both.
    EXPECT_EQ(manager_->ImportantList(), (List{u"B"}));
    EXPECT_EQ(manager_->NormalList(), (List{u"A", u"A"}));  // both records of A are functions
}

// The limits count bytes of the code page 932 form, not UTF-16 units: 19 for the ID, 39 for Name
// and DispName, 99 for ProgID, 31 for Version and 259 for an icon path. The name is 1 + 30 * 2 =
// 61 bytes and is cut to 1 + 19 * 2 = 39.
TEST_F(PluginManagerTest, LongFieldsAreCutOnTheirCp932Form) {
    const std::u16string kanji(30, u'地');  // two bytes each
    const std::u16string longPath(300, u'p');
    WriteVersionText(u"<VersionList><ProgramGroup><ID>" + std::u16string(25, u'i') +
                     u"</ID><Name>a" + kanji + u"</Name><DispName>ab" + kanji +
                     u"</DispName><LargeIcon>" + longPath + u"</LargeIcon><ProgID>" +
                     std::u16string(120, u'P') + u"</ProgID><Version>" + std::u16string(40, u'9') +
                     u"</Version><Type>1</Type></ProgramGroup>" + u"</VersionList>");
    ASSERT_EQ(manager_->LoadVersionFile(), S_OK);

    const std::u16string id(19, u'i');
    // The record is found under its shortened ID; the 25 letters in the file become 19.
    const PluginRecord* rec = manager_->FindRecord(id);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Name, u"a" + std::u16string(19, u'地'));       // 39 bytes
    EXPECT_EQ(rec->DispName, u"ab" + std::u16string(18, u'地'));  // 38: the next would split
    EXPECT_EQ(rec->ProgID, std::u16string(99, u'P'));
    EXPECT_EQ(rec->Version, std::u16string(31, u'9'));
    // The limit applies to the joined path, not to the file name alone: install folder,
    // "/Plugins/", the cut ID and as many letters p as still fit.
    EXPECT_EQ(text::Cp932Length(rec->LargeIcon), 259u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The folder in
    // the path uses the cut ID too.
    EXPECT_EQ(rec->LargeIcon.rfind(text::Utf8ToUtf16(install_) + u"/Plugins/" + id + u"/pp", 0),
              0u);
}

// An icon must be a single file name inside the plug-in's own folder. Slashes and backslashes both
// count as separators, and ".." is refused as a name and as an ID, while "a..b.gif" is an ordinary
// name. A refused icon only empties the path; the record itself is still loaded.
TEST_F(PluginManagerTest, IconNamesThatLeaveThePluginFolderGiveNoPath) {
    struct Case {
        std::u16string id;
        std::u16string icon;
        bool kept;
    };
    const Case cases[] = {
        {u"Plain", u"large.gif", true},
        {u"Dots", u"a..b.gif", true},
        {u"Up", u"../../../System/evil.gif", false},
        {u"Absolute", u"/etc/passwd", false},
        {u"Back", u"sub\\..\\x.gif", false},
        {u"Sub", u"sub/x.gif", false},
        {u"Parent", u"..", false},
        {u"..", u"large.gif", false},
    };
    std::u16string body = u"<VersionList>";
    for (const Case& c : cases) {
        body += u"<ProgramGroup><ID>" + c.id + u"</ID><LargeIcon>" + c.icon +
                u"</LargeIcon><SmallIcon>" + c.icon + u"</SmallIcon><Type>1</Type></ProgramGroup>";
    }
    WriteVersionText(body + u"</VersionList>");
    ASSERT_EQ(manager_->LoadVersionFile(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(text::Utf16ToUtf8(c.id));
        const PluginRecord* rec = manager_->FindRecord(c.id);
        ASSERT_NE(rec, nullptr);
        const std::u16string expected =
            c.kept ? text::Utf8ToUtf16(install_) + u"/Plugins/" + c.id + u"/" + c.icon : u"";
        EXPECT_EQ(rec->LargeIcon, expected);
        EXPECT_EQ(rec->SmallIcon, expected);
    }
}

// --- Function lists --------------------------------------------------------------------------

TEST_F(PluginManagerTest, PluginListPutsImportantFunctionsFirst) {
    // Map has Type 0 and Other has Type 4, so neither is a function and four of the six records
    // remain. A nonzero Important selects the important list, and inside each list the order is
    // that of the file.
    Load({{u"Map", 0, 0, kPluginProgId},
          {u"Search", 1, 0},
          {u"Route", 3, 2},
          {u"Bookmark", 2, 1},
          {u"Other", 4, 1},
          {u"System", 2, 0}});
    EXPECT_EQ(manager_->ImportantList(), (List{u"Route", u"Bookmark"}));
    EXPECT_EQ(manager_->NormalList(), (List{u"Search", u"System"}));

    com::Variant v;
    ASSERT_EQ(CallName(pm(), u"GetPluginList", {}, &v), S_OK);
    ASSERT_EQ(v.vt, VT_DISPATCH);
    auto container = com::QueryAs<IContainer>(v.pdispVal);
    ASSERT_TRUE(container);
    LONG count = 0;
    container->GetCount(&count);
    // Stops the test on a wrong count, because the loop below uses i to index the four entries of
    // expected.
    ASSERT_EQ(count, 4);

    struct Expected {
        std::u16string id;
        int32_t funcType;
        int16_t important;
    };
    const Expected expected[] = {
        {u"Route", 3, 0},  // Important 2: in the important list, but not -1
        {u"Bookmark", 2, -1},
        {u"Search", 1, 0},
        {u"System", 2, 0},
    };
    const std::u16string icons = text::Utf8ToUtf16(install_) + u"/Plugins/";
    for (LONG i = 0; i < count; ++i) {
        com::Ptr<IDispatch> item;
        ASSERT_EQ(container->GetItem(i, item.Out()), S_OK);
        const Expected& e = expected[i];
        SCOPED_TRACE(text::Utf16ToUtf8(e.id));
        EXPECT_EQ(Prop(item, u"ID").StrView(), e.id);
        EXPECT_EQ(Prop(item, u"Name").StrView(), e.id + u" name");
        EXPECT_EQ(Prop(item, u"DispName").StrView(), e.id + u" disp");
        EXPECT_EQ(Prop(item, u"LargeIconPath").StrView(), icons + e.id + u"/large.gif");
        EXPECT_EQ(Prop(item, u"SmallIconPath").StrView(), icons + e.id + u"/small.gif");
        EXPECT_EQ(Prop(item, u"Version").StrView(), u"1.0.0");
        EXPECT_EQ(PropI4(item, u"FuncType"), e.funcType);
        com::Variant important = Prop(item, u"Important");
        // Important is handed out as a 16-bit value holding -1 or 0, the form of a COM boolean,
        // unlike FuncType, which is VT_I4. Scripts see this type, so it is checked separately from
        // the value.
        EXPECT_EQ(important.vt, VT_I2);
        EXPECT_EQ(important.iVal, e.important);
    }
}

// Saved IDs come first in their saved order, then the functions not named are added in file order.
// In the important list they are appended. In the normal list each is put at the front, so they
// end up reversed, and System goes to the end. With nothing saved, Search, Route, Print turn into
// Print, Route, Search, and then System.
TEST_F(PluginManagerTest, SavedOrderIsRebuiltFromTheSettings) {
    const std::vector<Rec> recs = {{u"Search", 1, 0}, {u"Route", 1, 0},    {u"Print", 2, 0},
                                   {u"System", 2, 0}, {u"Bookmark", 1, 1}, {u"Gps", 3, 1},
                                   {u"Mail", 2, 1},   {u"Map", 0, 0}};
    struct Case {
        const char* what;
        const char16_t* important;  // null: no such value in the section
        const char16_t* normal;
        List expectedImportant;
        List expectedNormal;
    };
    const Case cases[] = {
        {"functions not named go first, the system page last",
         u"",
         u"Search,Route",
         {u"Bookmark", u"Gps", u"Mail"},
         {u"Print", u"Search", u"Route", u"System"}},
        {"named order kept, the rest appended",
         u"Mail,Bookmark",
         u"System,Print,Route,Search",
         {u"Mail", u"Bookmark", u"Gps"},
         {u"System", u"Print", u"Route", u"Search"}},
        {"unknown IDs, IDs of the other list, non-functions and untrimmed tokens are passed over",
         u"Nothing,Search,Map,Gps",
         u" Search,Bookmark,Map,Route,,Zz",
         {u"Gps", u"Bookmark", u"Mail"},
         {u"Print", u"Search", u"Route", u"System"}},
        {"an ID given twice is listed twice",
         u"Gps,Gps",
         u"Route,Route",
         {u"Gps", u"Gps", u"Bookmark", u"Mail"},
         {u"Print", u"Search", u"Route", u"Route", u"System"}},
        {"missing values are empty lists",
         nullptr,
         nullptr,
         {u"Bookmark", u"Gps", u"Mail"},
         {u"Print", u"Route", u"Search", u"System"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case, so that a value left out by a null cannot be supplied by the
        // case before. The section must be written before Load, which is when the saved order is
        // read.
        profile_ = com::Make<core::CProfile>();
        frame_->SetProfile(profile_->Dispatch());
        SavePmng(c.important, c.normal);
        Load(recs);
        EXPECT_EQ(manager_->ImportantList(), c.expectedImportant);
        EXPECT_EQ(manager_->NormalList(), c.expectedNormal);
    }

    // Without the section the lists keep file order.
    profile_ = com::Make<core::CProfile>();
    frame_->SetProfile(profile_->Dispatch());
    Load(recs);
    EXPECT_EQ(manager_->ImportantList(), (List{u"Bookmark", u"Gps", u"Mail"}));
    EXPECT_EQ(manager_->NormalList(), (List{u"Search", u"Route", u"Print", u"System"}));
}

TEST_F(PluginManagerTest, SetFunctionOrderRebuildsTheNormalListAndLaysOut) {
    Load({{u"A", 1, 0}, {u"System", 2, 0}, {u"B", 2, 0}, {u"C", 3, 0}, {u"I", 1, 1}});
    events_.clear();

    ASSERT_EQ(CallName(pm(), u"SetFunctionOrder", {Str(u"")}), S_OK);
    // No ID is named, so A, B and C are each put at the front in file order, giving C, B, A, and
    // System follows at the end.
    EXPECT_EQ(manager_->NormalList(), (List{u"C", u"B", u"A", u"System"}));
    EXPECT_EQ(manager_->ImportantList(), (List{u"I"}));
    EXPECT_EQ(events_, (std::vector<std::string>{"layout"}));

    ASSERT_EQ(CallName(pm(), u"SetFunctionOrder", {Str(u"System,A,I")}), S_OK);
    EXPECT_EQ(manager_->NormalList(), (List{u"C", u"B", u"System", u"A"}));
    EXPECT_EQ(manager_->ImportantList(), (List{u"I"}));
    EXPECT_EQ(CallName(pm(), u"SetFunctionOrder"), DISP_E_BADPARAMCOUNT);
}

TEST_F(PluginManagerTest, QuitWritesTheOrderThatTheNextStartReads) {
    const std::vector<Rec> recs = {
        {u"A", 1, 0}, {u"B", 2, 0}, {u"System", 2, 0}, {u"X", 1, 1}, {u"Y", 1, 1}};
    SavePmng(u"Y,X", nullptr);
    Load(recs);
    // FunctionList was not saved, so the list was B, A, System before this call. Naming System and
    // A fixes their order and leaves B in front.
    manager_->SetFunctionOrder(u"System,A");
    EXPECT_EQ(manager_->NormalList(), (List{u"B", u"System", u"A"}));

    frame_->FireOnQuitApplication();
    com::DispPtr section = profile_->Read(u"PMng");
    ASSERT_TRUE(section);
    std::u16string important, normal;
    ASSERT_EQ(section.GetStr(u"ImptFunctionList", &important), S_OK);
    ASSERT_EQ(section.GetStr(u"FunctionList", &normal), S_OK);
    EXPECT_EQ(important, u"Y,X");
    EXPECT_EQ(normal, u"B,System,A");

    // The old manager has to leave the frame first; otherwise it would stay a sink beside the new
    // one and also react to later events.
    manager_->DisconnectFrame();
    manager_ = NewManager();
    ASSERT_EQ(manager_->LoadVersionFile(), S_OK);
    EXPECT_EQ(manager_->ImportantList(), (List{u"Y", u"X"}));
    // All the functions are named in the saved list, so the rebuild has nothing to insert and the
    // order survives the round trip unchanged.
    EXPECT_EQ(manager_->NormalList(), (List{u"B", u"System", u"A"}));
}

// --- Starting and stopping -------------------------------------------------------------------

TEST_F(PluginManagerTest, UnknownIdsAnswerFailure) {
    Load({{u"A", 1, 0}});
    EXPECT_EQ(manager_->StartPlugin(u"Nope"), E_FAIL);
    EXPECT_FALSE(manager_->StopPlugin(u"Nope"));
    EXPECT_EQ(manager_->RestartPlugin(u"Nope"), E_FAIL);
    EXPECT_FALSE(manager_->GetPluginWork(u"Nope"));
    EXPECT_EQ(manager_->GetOrCreatePlugin(u"Nope"), E_FAIL);
    for (const char16_t* name : {u"GetPlugin", u"GetPluginWork"}) {
        // Starts with a value, so that VT_EMPTY afterwards shows that the call really set the
        // result. For scripts an unknown ID is an empty answer with S_OK, whereas the C++ calls
        // above report failure.
        com::Variant v(int32_t{5});
        EXPECT_EQ(CallName(pm(), name, {Str(u"Nope")}, &v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY) << text::Utf16ToUtf8(name);
        EXPECT_EQ(CallName(pm(), name, {}, &v), DISP_E_BADPARAMCOUNT);
    }
}

TEST_F(PluginManagerTest, StartMarksRunningOnceAndFiresThroughTheFrame) {
    Load({{u"A", 1, 0, kPluginProgId}, {u"B", 2, 0}});
    ASSERT_EQ(CallName(frame(), u"StartPlugin", {Str(u"A")}), S_OK);
    ASSERT_EQ(CallName(frame(), u"StartPlugin", {Str(u"A")}), S_OK);
    // Two starts, one event: the second finds the plug-in already running. The manager answers
    // S_FALSE in that case, as checked below, while the frame still gives S_OK.
    EXPECT_EQ(events_, (std::vector<std::string>{"start:A"}));
    EXPECT_TRUE(Running(u"A"));
    EXPECT_EQ(manager_->StartPlugin(u"A"), S_FALSE);

    // A record without ProgID runs without an object.
    EXPECT_EQ(manager_->StartPlugin(u"B"), S_OK);
    EXPECT_TRUE(Running(u"B"));
    com::Variant b = Plugin(u"B");
    EXPECT_EQ(b.vt, VT_DISPATCH);
    EXPECT_EQ(b.pdispVal, nullptr);

    // Stopping keeps the object; starting again reuses it.
    const PluginRecord* a = manager_->FindRecord(u"A");
    ASSERT_TRUE(a->object);
    // A bare pointer suffices for the comparisons, because the record keeps its reference across
    // stop and start.
    IDispatch* object = a->object.Get();
    EXPECT_TRUE(manager_->StopPlugin(u"A"));
    EXPECT_FALSE(Running(u"A"));
    EXPECT_EQ(a->object.Get(), object);
    EXPECT_EQ(manager_->StartPlugin(u"A"), S_OK);
    EXPECT_EQ(a->object.Get(), object);
    // The object is handed the frame when it is created, not at each start, so the count is still
    // 1 after two starts.
    EXPECT_EQ(PropI4(object, u"ConnectCount"), 1);
}

TEST_F(PluginManagerTest, AType3PluginStopsTheOtherType3Plugins) {
    Load({{u"R1", 3, 0}, {u"R2", 3, 0}, {u"R3", 3, 1}, {u"F1", 1, 0}, {u"F2", 1, 0}});
    // The records have no ProgID, so the running flags and events can be checked without creating
    // any object.
    for (const char16_t* id : {u"R1", u"F1", u"F2"}) ASSERT_EQ(manager_->StartPlugin(id), S_OK);
    events_.clear();

    ASSERT_EQ(manager_->StartPlugin(u"R2"), S_OK);
    // The manager sends the stop through the frame, so listeners hear of it. The start of R2 was
    // asked of the manager directly and therefore gives no "start:" event.
    EXPECT_EQ(events_, (std::vector<std::string>{"stop:R1"}));  // through the frame
    EXPECT_FALSE(Running(u"R1"));
    EXPECT_TRUE(Running(u"R2"));
    EXPECT_TRUE(Running(u"F1"));  // Type 1 plug-ins run side by side
    EXPECT_TRUE(Running(u"F2"));

    // R3 is in the important list and R2 in the normal one; the rule goes by Type alone and
    // crosses the two lists.
    ASSERT_EQ(manager_->StartPlugin(u"R3"), S_OK);
    EXPECT_FALSE(Running(u"R2"));
    EXPECT_TRUE(Running(u"R3"));

    // Without a frame the rule still holds.
    manager_->DisconnectFrame();
    // With no frame to pass the stop through, the manager has to stop R3 itself.
    ASSERT_EQ(manager_->StartPlugin(u"R1"), S_OK);
    EXPECT_FALSE(Running(u"R3"));
    EXPECT_TRUE(Running(u"R1"));
}

// A stop cancels when the Type is 1 or 3, Exec reads as true and CancelExec does not. An Exec that
// is not answered counts as no job; a CancelExec that is not answered counts as not yet cancelled.
// Numbers work like booleans, so -1 is true and 0 is false.
TEST_F(PluginManagerTest, StopCancelsARunningJobOfType1And3Only) {
    struct Case {
        int type;
        com::Variant exec;        // VT_EMPTY: the object does not answer Exec
        com::Variant cancelExec;  // VT_EMPTY: the object does not answer CancelExec
        int32_t cancels;
    };
    const com::Variant none;
    const Case cases[] = {
        {1, com::Variant(true), com::Variant(false), 1},
        {3, com::Variant(true), none, 1},
        {3, I4(-1), I4(0), 1},
        {2, com::Variant(true), com::Variant(false), 0},
        {0, com::Variant(true), com::Variant(false), 0},
        {1, com::Variant(true), com::Variant(true), 0},
        {1, com::Variant(false), com::Variant(false), 0},
        {1, none, com::Variant(false), 0},
    };
    std::vector<Rec> recs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case has its own record, P0 to P7, and thus its own object, so every CancelCount
        // starts from zero.
        std::string id = "P" + std::to_string(i);
        recs.push_back({std::u16string(id.begin(), id.end()), cases[i].type, 0, kPluginProgId});
    }
    Load(recs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // Fetching the object creates it before the start, so its Exec and CancelExec answers can
        // be set up in time for the stop.
        com::Variant object = Plugin(recs[i].id.c_str());
        ASSERT_EQ(object.vt, VT_DISPATCH);
        ASSERT_NE(object.pdispVal, nullptr);
        com::DispPtr o(object.pdispVal);
        if (!c.exec.IsEmpty()) {
            ASSERT_EQ(o.PutPropertyByName(u"Exec", &c.exec), S_OK);
        }
        if (!c.cancelExec.IsEmpty()) {
            ASSERT_EQ(o.PutPropertyByName(u"CancelExec", &c.cancelExec), S_OK);
        }
        ASSERT_EQ(manager_->StartPlugin(recs[i].id), S_OK);
        // Each plug-in is stopped before the next one starts, so the rule that one Type 3 plug-in
        // stops another cannot add a stop of its own here.
        EXPECT_TRUE(manager_->StopPlugin(recs[i].id));
        EXPECT_EQ(PropI4(o, u"CancelCount"), c.cancels);
        EXPECT_FALSE(Running(recs[i].id.c_str()));
    }
}

TEST_F(PluginManagerTest, RestartStopsThroughTheFrameThenStarts) {
    Load({{u"A", 1, 0, kPluginProgId}});
    EXPECT_EQ(manager_->RestartPlugin(u"A"), S_OK);  // not running: a plain start
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(manager_->RestartPlugin(u"A"), S_OK);
    // Only the stop goes through the frame; the start that follows is made by the manager itself
    // and fires nothing. ExecPlugin below does fire both events.
    EXPECT_EQ(events_, (std::vector<std::string>{"stop:A"}));
    EXPECT_TRUE(Running(u"A"));

    // The frame's ExecPlugin hands the job over in the work item, then restarts.
    events_.clear();
    com::DispPtr job = core::NewItem();
    ASSERT_EQ(CallName(frame(), u"ExecPlugin", {Str(u"A"), com::Variant(job.Get())}), S_OK);
    EXPECT_EQ(events_, (std::vector<std::string>{"stop:A", "start:A"}));
    com::Variant wakeup = Prop(manager_->GetPluginWork(u"A"), u"Wakeup");
    ASSERT_EQ(wakeup.vt, VT_DISPATCH);
    // Compared by COM identity, since the stored pointer need not be the same interface pointer as
    // job.
    EXPECT_TRUE(SameObject(wakeup.pdispVal, job));
}

// --- Objects ---------------------------------------------------------------------------------

TEST_F(PluginManagerTest, PluginObjectIsCreatedOnceAndConnectedToTheFrame) {
    Load({{u"A", 2, 0, kPluginProgId}, {u"B", 2, 0, kPluginProgId}});
    com::Variant first = Plugin(u"A");
    com::Variant second = Plugin(u"A");
    ASSERT_EQ(first.vt, VT_DISPATCH);
    ASSERT_NE(first.pdispVal, nullptr);
    // Plain pointers are compared here because both variants are expected to hold the very pointer
    // kept in the record.
    EXPECT_EQ(first.pdispVal, second.pdispVal);
    EXPECT_EQ(PropI4(first.pdispVal, u"ConnectCount"), 1);
    com::Variant held = Prop(first.pdispVal, u"Frame");
    ASSERT_EQ(held.vt, VT_DISPATCH);
    EXPECT_TRUE(SameObject(held.pdispVal, frame()));
    EXPECT_FALSE(Running(u"A"));  // GetPlugin starts nothing
    EXPECT_TRUE(events_.empty());

    com::Variant other = Plugin(u"B");
    ASSERT_EQ(other.vt, VT_DISPATCH);
    EXPECT_NE(other.pdispVal, first.pdispVal);
}

TEST_F(PluginManagerTest, ClassesThatCannotBeCreatedAnswerTheirCodes) {
    Load({{u"NoClass", 1, 0, u"Nvk.Veloranet.NotRegistered.5"},
          {u"NoModule", 1, 0, u"Nvk.Veloranet.PmTestMissing.5"},
          {u"Broken", 3, 0, u"Nvk.Veloranet.PmTestFailing.5"},
          {u"Good", 3, 0, kPluginProgId}});
    // Started first so that the attempt on Broken, which is also Type 3, has something to stop.
    // NoClass and NoModule are Type 1 and leave it alone.
    ASSERT_EQ(manager_->StartPlugin(u"Good"), S_OK);
    struct Case {
        const char16_t* id;
        HRESULT code;
    };
    // Three different stages fail: the ProgID names no registered class, the class is registered
    // but its module file is absent, and the module loads but its creation returns a code of its
    // own. The manager passes each code on unchanged.
    const Case cases[] = {
        {u"NoClass", CO_E_CLASSSTRING},
        {u"NoModule", REGDB_E_CLASSNOTREG},
        {u"Broken", plugintest::kFailingCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::Utf16ToUtf8(c.id));
        EXPECT_EQ(manager_->StartPlugin(c.id), c.code);
        // The same code comes back on a second try, so a failure does not leave a half-made object
        // in the record.
        EXPECT_EQ(manager_->GetOrCreatePlugin(c.id), c.code);
        const PluginRecord* rec = manager_->FindRecord(c.id);
        EXPECT_FALSE(rec->object);
        EXPECT_FALSE(rec->running);
        com::Variant v(int32_t{5});
        EXPECT_EQ(CallName(pm(), u"GetPlugin", {Str(c.id)}, &v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY);
        // The work item does not depend on the object.
        EXPECT_TRUE(manager_->GetPluginWork(c.id));
    }
    // The failed Type 3 start still stopped the running Type 3 plug-in (as the rule says, before
    // the creation); the program goes on and the good plug-in starts again.
    EXPECT_FALSE(Running(u"Good"));
    EXPECT_EQ(manager_->StartPlugin(u"Good"), S_OK);
    EXPECT_TRUE(Running(u"Good"));
}

// The ID System is served by the factory, not by its ProgID: without a factory both starting and
// fetching fail. The factory's object is then kept and connected like any other plug-in object.
TEST_F(PluginManagerTest, SystemRecordUsesTheInstalledFactory) {
    Load({{u"System", 2, 0, u"Nvk.Veloranet.SystemObject.5"}});
    EXPECT_EQ(manager_->StartPlugin(u"System"), E_FAIL);  // no factory yet
    EXPECT_EQ(Plugin(u"System").vt, VT_EMPTY);

    int made = 0;
    manager_->SetSystemObjectFactory([&made]() -> com::DispPtr {
        ++made;
        CLSID clsid{};
        com::DispPtr object;
        // Makes the ordinary test object, so that ConnectCount can be read from it below.
        EXPECT_EQ(CLSIDFromProgID(kPluginProgId, &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                   reinterpret_cast<void**>(object.Out())),
                  S_OK);
        return object;
    });
    com::Variant first = Plugin(u"System");
    ASSERT_EQ(first.vt, VT_DISPATCH);
    ASSERT_NE(first.pdispVal, nullptr);
    EXPECT_EQ(Plugin(u"System").pdispVal, first.pdispVal);
    EXPECT_EQ(manager_->StartPlugin(u"System"), S_OK);
    // Two fetches and one start share a single factory call, since the object stays in the record.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(PropI4(first.pdispVal, u"ConnectCount"), 1);

    // A factory that makes nothing is a failure.
    manager_ = NewManager();
    ASSERT_EQ(manager_->LoadVersionFile(), S_OK);
    manager_->SetSystemObjectFactory([] { return com::DispPtr(); });
    EXPECT_EQ(manager_->StartPlugin(u"System"), E_FAIL);
}

TEST_F(PluginManagerTest, WorkItemsLiveForTheWholeRun) {
    // B has Type 0 and is in neither list, yet it has a work item too. Neither record has a
    // ProgID, so the items exist without any plug-in object.
    Load({{u"A", 1, 0}, {u"B", 0, 0}});
    com::DispPtr a = manager_->GetPluginWork(u"A");
    ASSERT_TRUE(a);
    EXPECT_EQ(manager_->GetPluginWork(u"A").Get(), a.Get());
    com::DispPtr b = manager_->GetPluginWork(u"B");
    ASSERT_TRUE(b);
    EXPECT_NE(b.Get(), a.Get());

    // Writes a value into the item and reads it back after a start and a stop, this time through
    // the script interface, to show that the same item with its contents is still there.
    com::Variant state = Str(u"page 2");
    ASSERT_EQ(core::PutItemProperty(a, u"Page", &state), S_OK);
    manager_->StartPlugin(u"A");
    manager_->StopPlugin(u"A");
    com::Variant script;
    ASSERT_EQ(CallName(pm(), u"GetPluginWork", {Str(u"A")}, &script), S_OK);
    ASSERT_EQ(script.vt, VT_DISPATCH);
    EXPECT_EQ(Prop(script.pdispVal, u"Page").StrView(), u"page 2");
}

TEST_F(PluginManagerTest, DisconnectHandsTheFrameBackFromEveryPlugin) {
    Load({{u"A", 1, 0, kPluginProgId}, {u"B", 2, 0, kPluginProgId}, {u"C", 2, 0, kPluginProgId}});
    // The variants hold their own references, so both objects can still be questioned after the
    // manager has disconnected. C is deliberately not fetched.
    com::Variant a = Plugin(u"A");
    com::Variant b = Plugin(u"B");
    ASSERT_EQ(a.vt, VT_DISPATCH);
    ASSERT_EQ(b.vt, VT_DISPATCH);

    EXPECT_FALSE(manager_->ConnectFrame(nullptr));  // keeps the frame
    EXPECT_TRUE(manager_->Frame());
    EXPECT_TRUE(manager_->DisconnectFrame());
    EXPECT_FALSE(manager_->Frame());
    for (IDispatch* o : {a.pdispVal, b.pdispVal}) {
        EXPECT_EQ(PropI4(o, u"DisconnectCount"), 1);
        // Each object must have let go of the frame as well as counted the call; a reference kept
        // here would hold the frame alive.
        EXPECT_EQ(Prop(o, u"Frame").pdispVal, nullptr);
    }
    EXPECT_FALSE(manager_->FindRecord(u"C")->object);  // nothing is created for it

    // No longer a sink of the frame: the quit event writes nothing.
    frame_->FireOnQuitApplication();
    EXPECT_FALSE(profile_->Read(u"PMng"));
}

}  // namespace

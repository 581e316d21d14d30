/*
 * Checks a profile: named sections, each an item of named properties, loaded from XML, read and
 * written by section name, and saved as XML bytes. The fixture gives every test a new profile and
 * a scratch folder. WriteFile puts exact bytes there for Load, and ReadFile or SaveBytes shows
 * what a save produced. Sections are live objects, so some checks compare which item is returned
 * as well as its text.
 */
#include "core/Profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/codepage.h"
#include "platform/testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using com::DispPtr;
using com::Variant;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        profile_ = com::Make<core::CProfile>();
        ASSERT_TRUE(profile_);
    }

    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // Binary mode keeps the bytes and line feeds as given. The temporary stream closes at the end
    // of the statement, so the file is complete before a Load opens it.
    void WriteFile(const char* name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string ReadFile(const char* name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static DispPtr Item(std::initializer_list<std::pair<const char16_t*, Variant>> props) {
        DispPtr item = core::NewItem();
        for (const auto& [name, value] : props) {
            EXPECT_EQ(core::PutItemProperty(item, name, &value), S_OK);
        }
        return item;
    }
    // A property the item does not have also answers S_OK with an empty text, so an empty result
    // does not show that the property exists.
    static std::u16string Get(IDispatch* item, const char16_t* name) {
        std::u16string s;
        EXPECT_EQ(DispPtr(item).GetStr(name, &s), S_OK);
        return s;
    }

    vln::testing::ScratchFolder scratch_{"profile"};
    fs::path dir_;
    com::Ptr<core::CProfile> profile_;
};

TEST_F(Profile, UserFileMergesOverDefaults) {
    WriteFile("defaults.xml", kDecl +
                                  "<ObjectCollection>\n\t<Main>\n\t\t<Skin>Window</Skin>\n\t\t"
                                  "<NewsVisible>1</NewsVisible>\n\t</Main>\n</ObjectCollection>\n");
    WriteFile("user.xml", kDecl +
                              "<ObjectCollection><Main><Skin>Other</Skin></Main>"
                              "<Map><Scale>5</Scale></Map></ObjectCollection>");
    ASSERT_EQ(profile_->Load(Path("defaults.xml")), S_OK);
    // Held across the second Load so that the pointers can be compared: merging must go into the
    // item a caller already has.
    DispPtr before = profile_->Read(u"Main");
    ASSERT_EQ(profile_->Load(Path("user.xml")), S_OK);

    DispPtr main = profile_->Read(u"Main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main.Get(), before.Get());  // merged into the same item
    EXPECT_EQ(Get(main, u"Skin"), u"Other");
    EXPECT_EQ(Get(main, u"NewsVisible"), u"1");
    EXPECT_EQ(Get(profile_->Read(u"Map"), u"Scale"), u"5");
    EXPECT_FALSE(profile_->Read(u"main"));  // names with case
}

// The first Write under a name keeps the very item it is given, so a later change to that item
// shows in the profile. A second Write under the same name copies properties into the stored item:
// B is replaced, C is added, and A stays because the new item lacks it.
TEST_F(Profile, WriteStoresTheItemThenCopiesIntoIt) {
    DispPtr first = Item({{u"A", Variant(u"1")}, {u"B", Variant(u"2")}});
    ASSERT_EQ(profile_->Write(u"X", first), S_OK);
    EXPECT_EQ(profile_->Read(u"X").Get(), first.Get());
    Variant changed(u"changed");
    core::PutItemProperty(first, u"A", &changed);
    EXPECT_EQ(Get(profile_->Read(u"X"), u"A"), u"changed");

    DispPtr other = Item({{u"B", Variant(u"3")}, {u"C", Variant(u"4")}});
    ASSERT_EQ(profile_->Write(u"X", other), S_OK);
    DispPtr stored = profile_->Read(u"X");
    EXPECT_EQ(stored.Get(), first.Get());
    EXPECT_EQ(Get(stored, u"A"), u"changed");
    EXPECT_EQ(Get(stored, u"B"), u"3");
    EXPECT_EQ(Get(stored, u"C"), u"4");
    EXPECT_EQ(Get(other, u"A"), u"");  // the given item is not changed
    EXPECT_EQ(profile_->Write(u"Y", nullptr), E_INVALIDARG);
    EXPECT_FALSE(profile_->Read(u"Y"));
}

// Numbers leave no element in the saved file: Count is dropped from Main, and Numbers, which holds
// just 1.5, becomes an empty section that is still written.
TEST_F(Profile, SavesTheFixedLayoutInShiftJis) {
    EXPECT_EQ(profile_->SaveBytes(), kDecl + "<ObjectCollection>\n</ObjectCollection>\n");

    profile_->Write(u"Main",
                    Item({{u"Skin", Variant(u"Window")}, {u"Count", Variant(int32_t{3})}}));
    profile_->Write(u"Numbers", Item({{u"N", Variant(1.5)}}));
    // The expected bytes are those of code page 932, which has ① and ㈱ among its extra characters.
    // The second byte of 表 is 0x5C, the same as the backslash after it, so the text ends in 5C 5C.
    profile_->Write(u"HomePosition", Item({{u"LandName", Variant(u"①㈱表\\")}}));
    ASSERT_EQ(profile_->Save(Path("user.xml")), S_OK);
    EXPECT_EQ(ReadFile("user.xml"),
              kDecl +
                  "<ObjectCollection>\n"
                  "\t<Main>\n\t\t<Skin>Window</Skin>\n\t</Main>\n"
                  "\t<Numbers>\n\t</Numbers>\n"
                  "\t<HomePosition>\n\t\t<LandName>\x87\x40\x87\x8A\x95\x5C\x5C"
                  "</LandName>\n\t</HomePosition>\n"
                  "</ObjectCollection>\n");
}

TEST_F(Profile, SaveAndLoadRoundTrip) {
    profile_->Write(u"Main", Item({{u"Skin", Variant(u"Window")}, {u"Empty", Variant(u"")}}));
    profile_->Write(u"日本", Item({{u"名前", Variant(u"①㈱ <&> \"q\" \t x")}}));
    ASSERT_EQ(profile_->Save(Path("a.xml")), S_OK);

    com::Ptr<core::CProfile> back = com::Make<core::CProfile>();
    ASSERT_EQ(back->Load(Path("a.xml")), S_OK);
    EXPECT_EQ(Get(back->Read(u"日本"), u"名前"), u"①㈱ <&> \"q\" \t x");
    EXPECT_EQ(Get(back->Read(u"Main"), u"Empty"), u"");
    ASSERT_EQ(back->Save(Path("b.xml")), S_OK);
    EXPECT_EQ(ReadFile("b.xml"), ReadFile("a.xml"));
}

// A save that meets a bad name fails as a whole and leaves the old file as it was. The names fail
// for a blank, a leading digit, a markup character, being empty, and having no Shift_JIS form.
TEST_F(Profile, NamesThatCannotBeWrittenFailTheSave) {
    WriteFile("user.xml", "previous");
    struct Case {
        const char16_t* section;
        const char16_t* property;
    };
    const Case cases[] = {
        {u"Bad Name", u"P"}, {u"1st", u"P"}, {u"Ok", u"a<b"}, {u"Ok", u""}, {u"한국", u"P"},
    };
    for (const Case& c : cases) {
        // A new profile for each case, since a bad name left in a shared one would make the later
        // saves fail too.
        com::Ptr<core::CProfile> p = com::Make<core::CProfile>();
        p->Write(u"Main", Item({{u"Skin", Variant(u"Window")}}));
        p->Write(c.section, Item({{c.property, Variant(u"v")}}));
        EXPECT_EQ(p->Save(Path("user.xml")), E_FAIL);
        EXPECT_EQ(ReadFile("user.xml"), "previous");
    }
    // A bad name on a property that is not text is never written, so it does not matter.
    profile_->Write(u"Main", Item({{u"bad name", Variant(int32_t{1})}}));
    EXPECT_EQ(profile_->Save(Path("user.xml")), S_OK);
    EXPECT_EQ(profile_->Save(Path("missing/user.xml")), E_FAIL);
}

// Four ways to fail: no file, a closing tag that does not match, another root element, and a lead
// byte 0x87 with no valid trail byte after it. None may leave part of a section behind, so the
// saved bytes are compared as well as the one value.
TEST_F(Profile, FailedLoadsChangeNothing) {
    WriteFile("malformed.xml", kDecl + "<ObjectCollection><Main><Skin>X</Main>");
    WriteFile("other.xml", kDecl + "<Settings><Main><Skin>X</Skin></Main></Settings>");
    WriteFile("badbytes.xml", kDecl +
                                  "<ObjectCollection><Main><Skin>\x87</Skin></Main>"
                                  "</ObjectCollection>");
    profile_->Write(u"Main", Item({{u"Skin", Variant(u"Window")}}));
    for (const char* name : {"missing.xml", "malformed.xml", "other.xml", "badbytes.xml"}) {
        EXPECT_EQ(profile_->Load(Path(name)), E_FAIL) << name;
    }
    EXPECT_EQ(Get(profile_->Read(u"Main"), u"Skin"), u"Window");
    EXPECT_EQ(profile_->SaveBytes(),
              kDecl +
                  "<ObjectCollection>\n\t<Main>\n\t\t<Skin>Window</Skin>\n\t</Main>\n"
                  "</ObjectCollection>\n");
}

// The elements of a section are its properties, whatever they contain: the texts below A are
// joined, "1" and "2" giving "12", and the nesting is gone at the next save. The comment and the
// loose text t are dropped, and an empty element is saved in its short form.
TEST_F(Profile, DeeperStructureLoadsAsText) {
    WriteFile("deep.xml", kDecl +
                              "<ObjectCollection><Main><!--c-->t<A><B>1</B><C>2</C></A>"
                              "<A2/></Main></ObjectCollection>");
    ASSERT_EQ(profile_->Load(Path("deep.xml")), S_OK);
    DispPtr main = profile_->Read(u"Main");
    EXPECT_EQ(Get(main, u"A"), u"12");
    EXPECT_EQ(Get(main, u"A2"), u"");
    EXPECT_EQ(profile_->SaveBytes(), kDecl +
                                         "<ObjectCollection>\n\t<Main>\n\t\t<A>12</A>\n\t\t"
                                         "<A2/>\n\t</Main>\n</ObjectCollection>\n");
}

// Scripts reach the profile by name through IDispatch. The ids follow the order of the list, from
// Read at 1000 to Save at 1003.
TEST_F(Profile, ScriptNames) {
    DispPtr d(profile_->Dispatch());
    const char16_t* names[] = {u"Read", u"Write", u"Load", u"Save"};
    for (int i = 0; i < 4; ++i) {
        DISPID id = 0;
        EXPECT_EQ(d.GetIDOfName(names[i], &id), S_OK);
        EXPECT_EQ(id, 1000 + i);
    }
    DISPID id = 0;
    EXPECT_EQ(d.GetIDOfName(u"read", &id), DISP_E_UNKNOWNNAME);

    WriteFile("in.xml", kDecl +
                            "<ObjectCollection><Main><Skin>Other</Skin></Main>"
                            "</ObjectCollection>");
    Variant in(text::Utf8ToUtf16(Path("in.xml")));
    EXPECT_EQ(d.Invoke1(u"Load", &in), S_OK);
    Variant missing(text::Utf8ToUtf16(Path("none.xml")));
    EXPECT_EQ(d.Invoke1(u"Load", &missing), E_FAIL);

    Variant section(u"Main"), result;
    ASSERT_EQ(d.Invoke1(u"Read", &section, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(Get(result.pdispVal, u"Skin"), u"Other");
    Variant none(u"None");
    ASSERT_EQ(d.Invoke1(u"Read", &none, &result), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    // An unknown section answers a null object, still of type VT_DISPATCH, and the call succeeds.
    EXPECT_EQ(result.pdispVal, nullptr);
    EXPECT_EQ(d.Invoke1(u"Read", &section), E_POINTER);

    Variant name(u"New"), item(Item({{u"K", Variant(u"v")}}).Get());
    EXPECT_EQ(d.Invoke2(u"Write", &name, &item), S_OK);
    EXPECT_EQ(Get(profile_->Read(u"New"), u"K"), u"v");

    Variant out(text::Utf8ToUtf16(Path("out.xml")));
    EXPECT_EQ(d.Invoke1(u"Save", &out), S_OK);
    EXPECT_EQ(ReadFile("out.xml"),
              kDecl +
                  "<ObjectCollection>\n\t<Main>\n\t\t<Skin>Other</Skin>\n\t</Main>\n"
                  "\t<New>\n\t\t<K>v</K>\n\t</New>\n</ObjectCollection>\n");
    EXPECT_EQ(d.Invoke0(u"Save"), DISP_E_BADPARAMCOUNT);
}

}  // namespace

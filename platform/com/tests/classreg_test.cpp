// The class registry: module exports, registration, look-ups, creation and module lifetime,
// broken records, unregistration and per-user records.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "platform/com/classreg.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"
#include "platform/com/tests/classreg_test_ids.h"
#include "platform/com/tests/classreg_test_util.h"

namespace classreg_test {
namespace {

// Each byte becomes one UTF-16 unit, so the text is kept for ASCII only; a path with other
// characters would not compare equal.
std::u16string Wide(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::string GuidText(const GUID& g) {
    // A braced GUID takes 38 characters (32 digits, 4 hyphens, 2 braces), and the terminating null
    // makes 39.
    char buf[39];
    GuidToString(g, buf);
    return buf;
}

// The names a shared object exports: defined global and weak symbols of its dynamic table.
std::set<std::string> DynamicExports(const std::string& path) {
    std::string data = ReadText(path);
    std::set<std::string> names;
    // Tells whether size bytes from off lie inside the file. It subtracts instead of adding, so a
    // huge offset cannot wrap round: with 100 bytes, off 90 and size 20 compare 20 with 10 and
    // fail.
    auto at = [&](uint64_t off, uint64_t size) {
        return off <= data.size() && size <= data.size() - off;
    };
    Elf64_Ehdr eh;
    // A file shorter than the header gives an empty set without a failure here; the caller's
    // comparison with the expected names fails instead.
    if (!at(0, sizeof eh)) return names;
    std::memcpy(&eh, data.data(), sizeof eh);
    // The entry size must equal Elf64_Shdr because the section table is copied below as an array
    // of that type, and the whole table must lie inside the file before that copy.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) ||
        !at(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr))) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return names;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), data.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& s : sections) {
        // In a dynamic symbol section sh_link is the index of the string table that holds the
        // names, so it is checked against the section count before it is used.
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
        const Elf64_Shdr& str = sections[s.sh_link];
        if (!at(s.sh_offset, s.sh_size) || !at(str.sh_offset, str.sh_size)) break;
        // Stops before a partial entry at the end of the section. Entries are copied out with
        // memcpy, since the text buffer promises no alignment for them.
        for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, data.data() + s.sh_offset + off, sizeof sym);
            int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are names the object imports, and the empty entry at index 0 is
            // undefined too; symbols with local binding are not exports.
            if (sym.st_shndx == SHN_UNDEF ||
                (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            if (sym.st_name >= str.sh_size) continue;
            const char* name = data.data() + str.sh_offset + sym.st_name;
            // The length is bounded by the rest of the string table, so a name without a
            // terminating null does not run past it.
            names.insert(std::string(name, strnlen(name, str.sh_size - sym.st_name)));
        }
    }
    return names;
}

TEST(ClassRegModule, ExportsOnlyTheFourEntryPoints) {
    // Comparing whole sets catches both directions: a missing entry point fails, and so does an
    // extra symbol that slips through the export list.
    EXPECT_EQ(DynamicExports(VLN_TEST_MODULE),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}));
}

// The build registers every module in the staged tree.
TEST(ClassRegStaged, BuildRegisteredTheTestModule) {
    vln::testing::ScratchUserEnv env("classreg");
    ASSERT_TRUE(env.ok());
    // The staged tree becomes the install root before the first look-up. The scope checked below
    // would differ if a user record had answered instead.
    setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
    com::ClassRecord r;
    com::ClassScope scope{};
    ASSERT_TRUE(com::FindClassRecord(CLSID_TestObject, &r, &scope)) << com::LastClassError();
    EXPECT_EQ(scope, com::ClassScope::kInstall);
    EXPECT_EQ(r.module, "VLNTestModule.so");
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestObjectProgId).c_str(), &found), S_OK);
    EXPECT_EQ(found, CLSID_TestObject);
}

TEST(ClassRegRuntime, InitializeCountsAndTaskMemory) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as a successful call and needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many is harmless
    // S_OK, not S_FALSE, shows that the count is back at zero: two of the three CoUninitialize
    // calls balanced the two initializations and the third left no trace.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
    std::thread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); }).join();  // counted per thread

    void* p = CoTaskMemAlloc(16);
    ASSERT_NE(p, nullptr);
    // Filling all 16 bytes lets a memory checker notice a block shorter than asked for.
    std::memset(p, 0xAB, 16);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

TEST(ClassRegNames, ProgIdSyntax) {
    for (const char* good : {"Nvk.Veloranet.MapObject.5", "CoopClient.VLNCooperate.1", "A",
                             "a_b.c9", "Abcdefghij.Abcdefghij.Abcdefghij.123456"}) {
        EXPECT_TRUE(com::IsValidProgId(good)) << good;
    }
    // The last name has 40 characters, three times 11 and then seven digits, one more than the 39
    // of the last good name, so the two lists together fix the length limit. Brackets and line
    // breaks would also disturb the hive's section lines.
    for (const char* bad : {"", "1Nvk.Map", ".Nvk", "Nvk Map", "Nvk-Map", "Nvk[1]", "Nvk\nMap",
                            "Abcdefghij.Abcdefghij.Abcdefghij.1234567"}) {
        EXPECT_FALSE(com::IsValidProgId(bad)) << bad;
    }
}

// Fixture for the tests that need a tree of their own: it registers through the module's exports
// and creates objects through CoCreateInstance, so both ends of the registry are exercised as a
// program would use them.
class ClassRegTest : public ScratchTree {
protected:
    HRESULT Register() { return CallEntryPoint(module_, "DllRegisterServer"); }
    HRESULT Unregister() { return CallEntryPoint(module_, "DllUnregisterServer"); }

    std::string HiveText() { return ReadText(system_ + "/classes.ini"); }

    // Creates an object by CLSID and hands over the one reference CoCreateInstance gave. A failure
    // gives an empty pointer, with the code in *hr_out when the caller asks for it.
    com::DispPtr Create(const CLSID& clsid, HRESULT* hr_out = nullptr) {
        IDispatch* p = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(&p));
        if (hr_out) *hr_out = hr;
        // Success must come with an object and failure with null; a mix of the two fails the test
        // in whichever case called this.
        EXPECT_EQ(SUCCEEDED(hr), p != nullptr);
        // Adopt takes no further reference. The plain Ptr constructor would add one that nobody
        // releases, and the module could then never be unloaded in the lifetime tests.
        return com::DispPtr(com::Ptr<IDispatch>::Adopt(p));
    }

    static std::u16string Str(const com::DispPtr& d, const char16_t* name) {
        std::u16string s;
        EXPECT_EQ(d.GetStr(name, &s), S_OK) << std::string(name, name + WideLen(name));
        return s;
    }
    static int32_t LockCount(const com::DispPtr& d) {
        // Starts at -1, so a property that could not be read is not mistaken for a count of zero.
        int32_t n = -1;
        EXPECT_EQ(d.GetI4(u"LockCount", &n), S_OK);
        return n;
    }
};

TEST_F(ClassRegTest, RegistrationRecordsClassesAndProgIds) {
    ASSERT_EQ(Register(), S_OK);

    com::ClassRecord r;
    com::ClassScope scope{};
    ASSERT_TRUE(com::FindClassRecord(CLSID_TestObject, &r, &scope));
    EXPECT_EQ(scope, com::ClassScope::kInstall);
    EXPECT_EQ(r.module, "VLNTestModule.so");  // relative to System, so a copied tree works
    EXPECT_EQ(r.prog_id, kTestObjectProgId);
    EXPECT_EQ(r.version_independent_prog_id, kTestObjectIndependentProgId);
    EXPECT_EQ(ModeOf(system_ + "/classes.ini"), 0644u);
    // The version-independent name carries a CurVer entry that names the versioned ProgID.
    EXPECT_NE(HiveText().find(std::string("CurVer=") + kTestObjectProgId), std::string::npos);

    struct {
        const char* prog_id;
        CLSID clsid;
    } known[] = {
        {kTestObjectProgId, CLSID_TestObject},
        {kTestObjectIndependentProgId, CLSID_TestObject},
        {"nvk.veloranet.TESTOBJECT.1", CLSID_TestObject},  // without regard to case
        {kTestOtherProgId, CLSID_TestOther},
        {kTestOtherIndependentProgId, CLSID_TestOther},
        {kTestFailingProgId, CLSID_TestFailing},
    };
    for (const auto& k : known) {
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(Wide(k.prog_id).c_str(), &found), S_OK) << k.prog_id;
        EXPECT_EQ(found, k.clsid) << k.prog_id;
    }
    // Covers an unregistered name, a version that was not registered although version 1 was, the
    // empty string, a name outside ASCII, and a CLSID in text form, which is not taken in place of
    // a ProgID.
    for (const char16_t* unknown :
         {u"Nvk.Veloranet.Unknown.1", u"Nvk.Veloranet.TestObject.2", u"",
          u"Nvk.Veloranet.\u30c6\u30b9\u30c8", u"{0E9E51DC-9F56-4132-AB21-4A73C62CF048}"}) {
        // Preset to a real CLSID, so a failing call that clears its output would be noticed as
        // well as one that fills it.
        CLSID found = CLSID_TestOther;
        EXPECT_EQ(CLSIDFromProgID(unknown, &found), CO_E_CLASSSTRING);
        EXPECT_EQ(found, CLSID_TestOther);  // untouched
    }
    CLSID dummy;
    EXPECT_EQ(CLSIDFromProgID(nullptr, &dummy), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.TestObject.1", nullptr), E_INVALIDARG);

    LPOLESTR name = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestObject, &name), S_OK);
    EXPECT_EQ(std::u16string(name), Wide(kTestObjectProgId));
    CoTaskMemFree(name);
    // A non-null start value shows that the failing call itself sets the pointer to null.
    name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_NotInModule, &name), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(name, nullptr);

    // Registering again changes nothing.
    std::string before = HiveText();
    // The whole text is compared, so doubled or reordered entries would show, not just changed
    // values.
    ASSERT_EQ(Register(), S_OK);
    EXPECT_EQ(HiveText(), before);
}

TEST_F(ClassRegTest, CreatedObjectHoldsTheModuleUntilReleased) {
    ASSERT_EQ(Register(), S_OK);
    com::DispPtr a = Create(CLSID_TestObject);
    ASSERT_TRUE(a);
    EXPECT_EQ(Str(a, u"Name"), u"TestObject");
    EXPECT_EQ(Str(a, u"ModulePath"), Wide(module_));
    EXPECT_EQ(LockCount(a), 1);            // the object; the factory has gone
    EXPECT_EQ(com::ModuleLockCount(), 0);  // this program's own count is another one

    com::DispPtr b = Create(CLSID_TestOther);
    ASSERT_TRUE(b);
    EXPECT_EQ(Str(b, u"Name"), u"TestOther");
    EXPECT_EQ(LockCount(a), 2);  // one module, loaded once

    EXPECT_EQ(CanUnloadNow(module_), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(module_));
    // One of the two objects goes; the other still counts 1 in the module, so the answer stays
    // S_FALSE.
    a = nullptr;
    EXPECT_EQ(CanUnloadNow(module_), S_FALSE);
    b = nullptr;
    EXPECT_EQ(CanUnloadNow(module_), S_OK);
    // The same call left the module loaded above. Now that the module answers S_OK, it is dropped.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(module_));

    // Loaded again on demand.
    com::DispPtr c = Create(CLSID_TestObject);
    ASSERT_TRUE(c);
    // Exactly 1 after the reload: the new object is counted and nothing is carried over from
    // before.
    EXPECT_EQ(LockCount(c), 1);
}

TEST_F(ClassRegTest, ClassFactoryAndServerContexts) {
    ASSERT_EQ(Register(), S_OK);
    IClassFactory* raw = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&raw)),
              S_OK);
    // raw already holds a reference from CoGetClassObject, so it is adopted and not counted twice.
    com::Ptr<IClassFactory> factory = com::Ptr<IClassFactory>::Adopt(raw);

    // Aggregation is refused by the factory and before any loading by CoCreateInstance.
    com::DispPtr outer_object = Create(CLSID_TestOther);
    // The value 1 is a marker that is never dereferenced; the null check after the call proves
    // that the failing call cleared the pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer_object.Get(), IID_IDispatch, &p),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    // This CLSID has no record, so without the early check the answer would be
    // REGDB_E_CLASSNOTREG; CLASS_E_NOAGGREGATION shows that the outer object is looked at first.
    EXPECT_EQ(
        CoCreateInstance(CLSID_NotInModule, outer_object.Get(), CLSCTX_ALL, IID_IDispatch, &p),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    // This object belongs to the same module and would hold it, which would hide the effect of
    // LockServer below.
    outer_object = nullptr;

    // The object does not answer this interface. If it were leaked on that path, the module would
    // still be in use at the final CanUnloadNow check.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    // LockServer holds the module without any object or factory.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // With the factory gone, the count raised by LockServer is all that still holds the module.
    factory = nullptr;
    EXPECT_EQ(CanUnloadNow(module_), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(module_));
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&raw)),
              S_OK);
    // The lock was taken through another factory. Lowering it here works because both change the
    // one count of the module.
    EXPECT_EQ(raw->LockServer(FALSE), S_OK);
    // raw is not in a Ptr this time, so its reference is released by hand; until then the factory
    // itself would hold the module.
    raw->Release();
    EXPECT_EQ(CanUnloadNow(module_), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(module_));

    // Only in-process servers exist; the reserved argument must be null.
    for (DWORD ctx : {DWORD{CLSCTX_LOCAL_SERVER}, DWORD{CLSCTX_REMOTE_SERVER},
                      DWORD{CLSCTX_INPROC_HANDLER}, DWORD{0}}) {
        // Set again on each round, since the previous call left null in it.
        p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, ctx, IID_IDispatch, &p),
                  REGDB_E_CLASSNOTREG)
            << ctx;
        EXPECT_EQ(p, nullptr);
    }
    int server_info = 0;
    EXPECT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_ALL, &server_info, IID_IClassFactory, &p),
              E_INVALIDARG);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IDispatch, nullptr),
              E_POINTER);
}

TEST_F(ClassRegTest, BrokenRecordsAnswerCodesAndNeverCrash) {
    ASSERT_EQ(Register(), S_OK);
    WriteText(system_ + "/Text.so", "this is not a shared object\n");
    fs::copy_file(VLN_NOEXPORTS_MODULE, system_ + "/NoExports.so");
    fs::copy_file(VLN_TEST_MODULE, system_ + "/Open.so");
    // The mode 0666 gives others write access to the file itself, inside a folder that is
    // otherwise fine.
    fs::permissions(system_ + "/Open.so", fs::perms(0666));
    const std::string open_folder = base_ + "/open";
    fs::create_directories(open_folder);
    fs::copy_file(VLN_TEST_MODULE, open_folder + "/VLNTestModule.so");
    // Here the folder is opened and not the file: whoever may write to a folder can replace the
    // files in it.
    fs::permissions(open_folder, fs::perms(0777));

    // Each row stops creation at a different point, from the look-up of the record through the
    // file, its loading and its exports to the factory. The diagnostic is a part of the text
    // expected in LastClassError.
    const struct {
        const char* what;
        CLSID clsid;
        std::string module;  // recorded for clsid; empty: no record written
        HRESULT expected;
        const char* diagnostic;
    } cases[] = {
        {"no record", CLSID_NotInModule, "", REGDB_E_CLASSNOTREG, "not registered"},
        {"missing file", CLSID_NotInModule, "Missing.so", REGDB_E_CLASSNOTREG, "Missing.so"},
        {"not a shared object", CLSID_NotInModule, "Text.so", REGDB_E_CLASSNOTREG, "cannot load"},
        {"no exports", CLSID_NotInModule, "NoExports.so", REGDB_E_CLASSNOTREG,
         "no DllGetClassObject"},
        {"writable by others", CLSID_NotInModule, "Open.so", REGDB_E_CLASSNOTREG,
         "writable by others"},
        {"folder writable by others", CLSID_NotInModule, open_folder + "/VLNTestModule.so",
         REGDB_E_CLASSNOTREG, "folder is writable by others"},
        {"class not in the module", CLSID_NotInModule, "VLNTestModule.so",
         CLASS_E_CLASSNOTAVAILABLE, "DllGetClassObject failed"},
        {"failing construction", CLSID_TestFailing, "VLNTestModule.so", kFailingCode, "factory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first row writes nothing, so its class stays unknown. The last row replaces the
        // record that Register made with one that has no ProgIDs.
        if (!c.module.empty()) {
            com::ClassRecord r{c.clsid, "", "", c.module};
            ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, {&r, 1}), S_OK);
        }
        HRESULT hr = S_OK;
        com::DispPtr d = Create(c.clsid, &hr);
        EXPECT_EQ(hr, c.expected);
        EXPECT_FALSE(d);
        // Six of the eight rows answer the same code, so the text is what proves that the intended
        // check refused the class.
        EXPECT_NE(com::LastClassError().find(c.diagnostic), std::string::npos)
            << com::LastClassError();
        // Most rows share one CLSID, so its record is taken out before the next row.
        com::RemoveClassRecords(com::ClassScope::kInstall, std::span<const CLSID>(&c.clsid, 1));
    }
    // The .so without exports is not kept loaded.
    EXPECT_FALSE(IsLoaded(system_ + "/NoExports.so"));

    // Module values that leave the System folder are refused when read, whoever wrote them.
    const std::string hive = system_ + "/classes.ini";
    // Written as plain text because WriteClassRecords refuses such a value. The path leads back to
    // the good module, so it is refused for its form and not for a missing file.
    WriteText(hive, ReadText(hive) + "\n[CLSID " + GuidText(CLSID_NotInModule) +
                        "]\nModule=../System/VLNTestModule.so\n");
    HRESULT hr = S_OK;
    EXPECT_FALSE(Create(CLSID_NotInModule, &hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    EXPECT_NE(com::LastClassError().find("refused module name"), std::string::npos);

    // A class hive that others may write to is not read at all.
    fs::permissions(hive, fs::perms(0666));
    // This class has a good record and a good module; the mode of the hive is the one thing that
    // changed.
    EXPECT_FALSE(Create(CLSID_TestObject, &hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    EXPECT_NE(com::LastClassError().find("writable by others"), std::string::npos);
    fs::permissions(hive, fs::perms(0644));

    // A good class of the same tree still works after all that.
    EXPECT_TRUE(Create(CLSID_TestObject));
}

TEST_F(ClassRegTest, MalformedHiveIsIgnoredAndNeverOverwritten) {
    const std::string hive = system_ + "/classes.ini";
    // A section line that is never closed, followed by a line that has no key and value.
    const std::string garbage = "[CLSID {0E9E51DC\nnot a key file at all\n";
    WriteText(hive, garbage);
    CLSID found;
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestObjectProgId).c_str(), &found), CO_E_CLASSSTRING);
    EXPECT_NE(com::LastClassError().find("not a class hive"), std::string::npos);
    // Both operations have to keep the other records of the file. As they cannot read it, they
    // fail and leave its bytes as they were, which the last check compares.
    EXPECT_EQ(Register(), SELFREG_E_CLASS);
    EXPECT_EQ(Unregister(), SELFREG_E_CLASS);
    EXPECT_EQ(ReadText(hive), garbage);
}

TEST_F(ClassRegTest, MalformedRecordsAreNotWritten) {
    // Refused are the empty value, steps of one or two dots, an empty step, and a line break,
    // which would start a new line in the hive. "a/../x.so" is refused although it would end
    // inside the folder.
    for (const char* module : {"", "../x.so", "./x.so", "a//x.so", "a/../x.so", "x\n.so"}) {
        com::ClassRecord r{CLSID_NotInModule, "Nvk.Veloranet.X.1", "", module};
        EXPECT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, {&r, 1}), E_INVALIDARG)
            << module;
    }
    for (const char* prog_id : {"1x", "Nvk Map", "Nvk]Map"}) {
        com::ClassRecord r{CLSID_NotInModule, prog_id, "", "x.so"};
        EXPECT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, {&r, 1}), E_INVALIDARG);
        // The bad name moves to the other field. The first must be cleared, or it would still be
        // the cause of the refusal.
        r.prog_id.clear();
        r.version_independent_prog_id = prog_id;
        EXPECT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, {&r, 1}), E_INVALIDARG);
    }
    // The records are checked before anything is written, so not even an empty hive is left.
    EXPECT_FALSE(fs::exists(system_ + "/classes.ini"));
}

TEST_F(ClassRegTest, StoredModuleValueIsRelativeInsideSystem) {
    fs::create_directories(system_ + "/Sub");
    fs::copy_file(VLN_TEST_MODULE, system_ + "/Sub/Deep.so");
    fs::copy_file(VLN_TEST_MODULE, home_ + "/Outside.so");
    // Gives the install root a second name, to show that files and roots are compared after links
    // are resolved.
    fs::create_directory_symlink(install_, base_ + "/link");
    // A file below the root's System folder is stored relative to it: System/Sub/Deep.so becomes
    // Sub/Deep.so, also when the link is used for the file or for the root. Anything else, as in
    // the last two rows, keeps its absolute path.
    const struct {
        std::string file, root, expected;
    } cases[] = {
        {module_, install_, "VLNTestModule.so"},
        {system_ + "/Sub/Deep.so", install_, "Sub/Deep.so"},
        {base_ + "/link/System/VLNTestModule.so", install_, "VLNTestModule.so"},
        {module_, base_ + "/link", "VLNTestModule.so"},
        {home_ + "/Outside.so", install_, home_ + "/Outside.so"},
        {module_, home_, module_},
    };
    for (const auto& c : cases) {
        std::string v;
        ASSERT_TRUE(com::StoredModuleValue(c.file, c.root, &v)) << c.file;
        EXPECT_EQ(v, c.expected) << c.file << " in " << c.root;
    }
    std::string v;
    // A file that does not exist gets no value at all.
    EXPECT_FALSE(com::StoredModuleValue(system_ + "/Missing.so", install_, &v));

    // A relative value in a subfolder loads from there.
    com::ClassRecord r{CLSID_TestObject, "", "", "Sub/Deep.so"};
    ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, {&r, 1}), S_OK);
    com::DispPtr d = Create(CLSID_TestObject);
    ASSERT_TRUE(d);
    // Both copies hold the same classes, so the path the object reports is what tells which one
    // was loaded.
    EXPECT_EQ(Str(d, u"ModulePath"), Wide(system_ + "/Sub/Deep.so"));
}

TEST_F(ClassRegTest, UnregistrationRemovesOnlyItsOwnRecords) {
    ASSERT_EQ(Register(), S_OK);
    // Another module's class, and one of ours that another module has taken over since.
    com::ClassRecord keep{CLSID_NotInModule, "Nvk.Veloranet.Keep.1", "", "Other.so"};
    // Same CLSID and ProgID as the record our module made, but with another module value, so this
    // value alone shows that the record is no longer ours.
    com::ClassRecord taken{CLSID_TestOther, kTestOtherProgId, "", "Elsewhere.so"};
    const com::ClassRecord others[] = {keep, taken};
    ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, others), S_OK);

    ASSERT_EQ(Unregister(), S_OK);
    CLSID found;
    // The ProgIDs of TestOther are left out here, because that class now belongs to the other
    // module.
    for (const char* gone : {kTestObjectProgId, kTestObjectIndependentProgId, kTestFailingProgId}) {
        EXPECT_EQ(CLSIDFromProgID(Wide(gone).c_str(), &found), CO_E_CLASSSTRING) << gone;
    }
    for (const CLSID& c : {CLSID_TestObject, CLSID_TestFailing}) {
        HRESULT hr = S_OK;
        EXPECT_FALSE(Create(c, &hr));
        EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    }
    com::ClassRecord r;
    ASSERT_TRUE(com::FindClassRecord(CLSID_NotInModule, &r));
    EXPECT_EQ(r.module, "Other.so");
    ASSERT_TRUE(com::FindClassRecord(CLSID_TestOther, &r));
    EXPECT_EQ(r.module, "Elsewhere.so");
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestOtherProgId).c_str(), &found), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.Keep.1", &found), S_OK);

    std::string after = HiveText();
    // Having no records of its own left is a success, and the hive keeps the same text.
    EXPECT_EQ(Unregister(), S_OK);  // nothing left to remove
    EXPECT_EQ(HiveText(), after);
}

TEST_F(ClassRegTest, UserRecordsOverrideInstallRecords) {
    ASSERT_EQ(Register(), S_OK);
    // Lies outside the System folder, so it is recorded by its absolute path.
    const std::string user_copy = home_ + "/mods/VLNTestModule.so";
    fs::create_directories(home_ + "/mods");
    fs::copy_file(VLN_TEST_MODULE, user_copy);

    // The user's own module for TestObject, and the version-independent ProgID of TestObject
    // moved to TestOther.
    const com::ClassRecord user[] = {
        {CLSID_TestObject, kTestObjectProgId, "", user_copy},
        {CLSID_TestOther, "Nvk.Veloranet.Moved.1", kTestObjectIndependentProgId,
         "VLNTestModule.so"},
    };
    ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kUser, user), S_OK);
    std::string user_hive;
    ASSERT_TRUE(com::ClassHiveFile(com::ClassScope::kUser, &user_hive));
    EXPECT_EQ(user_hive, config_ + "/Norvik Veloranet/classes.ini");
    // The user's hive and its folder are open to the owner alone, unlike the install hive with its
    // 0644.
    EXPECT_EQ(ModeOf(user_hive), 0600u);
    EXPECT_EQ(ModeOf(config_ + "/Norvik Veloranet"), 0700u);

    CLSID found;
    // The install hive still gives this name to TestObject; the user's entry for the same name is
    // found first.
    ASSERT_EQ(CLSIDFromProgID(Wide(kTestObjectIndependentProgId).c_str(), &found), S_OK);
    EXPECT_EQ(found, CLSID_TestOther);
    ASSERT_EQ(CLSIDFromProgID(Wide(kTestObjectProgId).c_str(), &found), S_OK);
    EXPECT_EQ(found, CLSID_TestObject);
    ASSERT_EQ(CLSIDFromProgID(Wide(kTestOtherProgId).c_str(), &found), S_OK);  // install only
    EXPECT_EQ(found, CLSID_TestOther);

    com::ClassScope scope{};
    com::ClassRecord r;
    ASSERT_TRUE(com::FindClassRecord(CLSID_TestObject, &r, &scope));
    EXPECT_EQ(scope, com::ClassScope::kUser);
    // The user hive exists but has no record of this class, so the fallback to the install hive is
    // made for each class and not for the whole file.
    ASSERT_TRUE(com::FindClassRecord(CLSID_TestFailing, &r, &scope));
    EXPECT_EQ(scope, com::ClassScope::kInstall);
    LPOLESTR name = nullptr;
    // The name comes from the user's record of TestOther, although the install record has its own
    // ProgID for the class.
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestOther, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Nvk.Veloranet.Moved.1");
    CoTaskMemFree(name);

    com::DispPtr mine = Create(CLSID_TestObject);
    ASSERT_TRUE(mine);
    EXPECT_EQ(Str(mine, u"ModulePath"), Wide(user_copy));

    // Without the user's record the install record answers again.
    ASSERT_EQ(com::RemoveClassRecords(com::ClassScope::kUser,
                                      std::span<const CLSID>(&CLSID_TestObject, 1)),
              S_OK);
    // The object from the user's copy is still held at this point, so the module is chosen from
    // the records at each creation and not from what was loaded for the class earlier.
    com::DispPtr installed = Create(CLSID_TestObject);
    ASSERT_TRUE(installed);
    EXPECT_EQ(Str(installed, u"ModulePath"), Wide(module_));
}

TEST_F(ClassRegTest, ConcurrentWritersKeepEveryRecord) {
    constexpr int kThreads = 8, kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                com::ClassRecord r{CLSID_NotInModule, "", "", "x.so"};
                // Rounds stay below 100, so no two threads share a number: thread 3 in round 7
                // makes 307. In all, 80 different records are written.
                r.clsid.Data1 = static_cast<uint32_t>(t * 100 + i);
                r.prog_id = "Nvk.Concurrent.C" + std::to_string(t * 100 + i);
                // Every write has to keep the records already in the one shared hive. If two
                // writers started from the same old text, the later one would drop the record of
                // the earlier.
                EXPECT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, {&r, 1}), S_OK);
            }
        });
    }
    // All writers must be done before the look-ups, or a record not yet written would count as
    // lost.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            CLSID found{};
            std::string prog_id = "Nvk.Concurrent.C" + std::to_string(t * 100 + i);
            ASSERT_TRUE(com::FindProgId(prog_id, &found)) << prog_id;
            // The CLSID is compared too, so a ProgID that ended up with another writer's class is
            // noticed.
            EXPECT_EQ(found.Data1, static_cast<uint32_t>(t * 100 + i));
        }
    }
}

}  // namespace
}  // namespace classreg_test

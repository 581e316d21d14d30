/*
 * Drives the registry through its public calls against real hive files in a scratch folder, then
 * checks both what the calls answer and the bytes left on disk. The fixture fixes where the two
 * hives live before a test body runs, so the body can plant a file, read one back or compare it
 * with an earlier copy. Handles carry a path and no cached data, which is why the tests can change
 * a key through one handle, or in a forked process, and observe it through another. Forked
 * children report back by exit code alone.
 */
#include "platform/registry/registry.h"

#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using reg::Access;
using reg::Hive;
using reg::Key;
using reg::Status;

// Held as a string object because the tests append subpaths with +, which two plain character
// arrays do not support.
const std::u16string kProduct = reg::kProductKey;

// Binary mode keeps the bytes as they are, so that comparisons with an earlier copy are exact. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteText(const std::string& path, const std::string& text) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the next registry call reads the file. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename());
    // Directory iteration has no defined order; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for each test, so a test gets its own environment object
// and cannot rely on keys set by another.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        root_ = env_.root();
        install_ = root_ + "/install";
        // Must come before the first use of the machine hive, whose file and "Path" value both
        // follow from the install folder.
        vfs::SetInstallFolderOverride(install_);
        user_folder_ = root_ + "/config/Norvik Veloranet";
        user_file_ = user_folder_ + "/registry.ini";
    }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a key. After a failure the test goes on, and later calls on the key
    // fail as well.
    Key Create(const std::u16string& path) {
        Key key;
        EXPECT_EQ(reg::CreateKey(Hive::kCurrentUser, path, &key), Status::kOk);
        return key;
    }

    vln::testing::ScratchUserEnv env_{"reg"};
    std::string root_, install_, user_folder_, user_file_;
};

TEST_F(RegistryTest, TextAndNumbersRoundTripThroughTheFile) {
    Key map = Create(kProduct + u"\\Map");
    // Names and texts that the file form has to protect.
    const std::u16string names[] = {u"",    u"@",    u"@x",   u"#x",   u" a ",  u"a=b",
                                    u"[x]", u"100%", u"地図", u"t\tb", u"a\\b", u"Host"};
    // Paired with the names by index. "sz:dword:1" is stored as "sz:sz:dword:1", so reading must
    // strip one prefix and no more; "dword:7" must come back as text, not as a number. "a\\nb" is
    // a backslash followed by n and has to stay distinct from a real line break.
    const std::u16string texts[] = {u"",
                                    u"  lead and trail  ",
                                    u"line\nbreak\r\n",
                                    u"back\\slash",
                                    u"=[x]%20#;",
                                    u"東京都 千代田区",
                                    u"sz:dword:1",
                                    u"\t",
                                    u"dword:7",
                                    u"a\\nb",
                                    u"x",
                                    u"y"};
    // The loops below index both arrays with one counter, so an entry added to one alone would
    // pair wrongly or read past the end.
    static_assert(std::size(names) == std::size(texts));
    for (size_t i = 0; i < std::size(names); ++i) {
        ASSERT_EQ(map.SetString(names[i], texts[i]), Status::kOk) << i;
    }
    // The largest value is written as 4294967295, which does not fit a signed 32-bit number, so
    // this fails if the decimal is parsed or printed as signed.
    ASSERT_EQ(map.SetDword(u"Port", 0xFFFFFFFFu), Status::kOk);
    ASSERT_EQ(map.SetDword(u"Zero", 0), Status::kOk);

    // A fresh handle reads everything back from the file.
    Key again;
    ASSERT_EQ(reg::OpenKey(Hive::kCurrentUser, kProduct + u"\\Map", Access::kRead, &again),
              Status::kOk);
    for (size_t i = 0; i < std::size(names); ++i) {
        std::u16string text;
        ASSERT_EQ(again.QueryString(names[i], &text), Status::kOk) << i;
        EXPECT_EQ(text, texts[i]) << i;
    }
    // Starts at a value that neither query should give. Before "Zero" is read it holds 0xFFFFFFFF,
    // so the 0 has to come from that query.
    uint32_t n = 1;
    ASSERT_EQ(again.QueryDword(u"Port", &n), Status::kOk);
    EXPECT_EQ(n, 0xFFFFFFFFu);
    ASSERT_EQ(again.QueryDword(u"Zero", &n), Status::kOk);
    EXPECT_EQ(n, 0u);

    std::vector<reg::NamedValue> values;
    ASSERT_EQ(again.EnumValues(&values), Status::kOk);
    // Twelve texts plus "Port" and "Zero" make 14. The names are compared by position, which
    // checks the order of first setting as well as the unescaping; "Zero" was set last.
    ASSERT_EQ(values.size(), std::size(names) + 2);
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(values[i].name, names[i]);
    EXPECT_EQ(values.back().name, u"Zero");
    EXPECT_EQ(values.back().value.type, reg::Type::kDword);

    // The file is the user's alone and stays readable text.
    struct stat st {};
    ASSERT_EQ(stat(user_file_.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(user_folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string file = ReadText(user_file_);
    EXPECT_NE(file.find("[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Map]"), std::string::npos);
    EXPECT_NE(file.find("Port=dword:4294967295"), std::string::npos);
    // The search starts at "=" because this text belongs to the name "a=b", which is escaped in
    // the file as "a%3Db".
    EXPECT_NE(file.find("=sz:東京都 千代田区"), std::string::npos);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase) {
    Key route = Create(u"Software\\Norvik Corporation\\Veloranet\\10.0\\Route");
    ASSERT_EQ(route.SetString(u"RouteMethod", u"one"), Status::kOk);

    Key other;
    // Leading, doubled and trailing separators are mixed in with the other spelling, so this one
    // open covers both the dropping of empty parts and the case folding.
    ASSERT_EQ(reg::OpenKey(Hive::kCurrentUser,
                           u"\\SOFTWARE\\\\NORVIK CORPORATION\\VELORANET\\10.0\\route\\",
                           Access::kWrite, &other),
              Status::kOk);
    std::u16string text;
    ASSERT_EQ(other.QueryString(u"ROUTEMETHOD", &text), Status::kOk);
    EXPECT_EQ(text, u"one");

    // Setting under another spelling replaces the value and keeps its first name.
    ASSERT_EQ(other.SetString(u"routemethod", u"two"), Status::kOk);
    std::vector<reg::NamedValue> values;
    ASSERT_EQ(route.EnumValues(&values), Status::kOk);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"RouteMethod");
    EXPECT_EQ(values[0].value.text, u"two");

    // A subkey created through another spelling of its parent is one key, not two.
    Key sub;
    ASSERT_EQ(reg::CreateKey(Hive::kCurrentUser, u"SOFTWARE\\norvik corporation\\Veloranet", &sub),
              Status::kOk);
    Key software;
    ASSERT_EQ(reg::OpenKey(Hive::kCurrentUser, u"software", Access::kRead, &software), Status::kOk);
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(software.EnumSubKeys(&subkeys), Status::kOk);
    // Comparing the whole list proves two things: the second create added no sibling, and the
    // parent kept the spelling it was first created with.
    EXPECT_EQ(subkeys, std::vector<std::u16string>{u"Norvik Corporation"});
}

TEST_F(RegistryTest, MissingKeysAndValuesAnswerNotFound) {
    // Nothing has been written: reads answer "not found" and create nothing, not even the
    // user's configuration folder.
    stdfs::remove(root_ + "/config");
    Key key;
    EXPECT_EQ(reg::OpenKey(Hive::kCurrentUser, kProduct + u"\\News", Access::kRead, &key),
              Status::kNotFound);
    // A failed open must not leave a handle that looks usable.
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(stdfs::exists(root_ + "/config"));

    Key product = Create(kProduct);
    ASSERT_EQ(product.SetDword(u"Count", 3), Status::kOk);
    // The preset values here and in n below show that a failed query leaves its output alone.
    // Callers can therefore store their default first and query over it.
    std::u16string text = u"default";
    EXPECT_EQ(product.QueryString(u"HostURL", &text), Status::kNotFound);
    EXPECT_EQ(text, u"default");
    EXPECT_EQ(product.QueryString(u"Count", &text), Status::kWrongType);
    EXPECT_EQ(text, u"default");
    uint32_t n = 9;
    ASSERT_EQ(product.SetString(u"Name", u"x"), Status::kOk);
    EXPECT_EQ(product.QueryDword(u"Name", &n), Status::kWrongType);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(product.DeleteValue(u"HostURL"), Status::kNotFound);
    EXPECT_EQ(product.DeleteSubKey(u"News"), Status::kNotFound);
    EXPECT_EQ(product.OpenSubKey(u"News", Access::kRead, &key), Status::kNotFound);
}

TEST_F(RegistryTest, DeleteAndEnumerate) {
    Key product = Create(kProduct);
    Key child;
    // "Map" and "Map\\Deep" come into being as missing parents of the last path. The handle is
    // reassigned in each round and ends on "Deeper", which the following lines rely on.
    for (const char16_t* name : {u"update", u"Bookmark", u"VLnet", u"Map\\Deep\\Deeper"}) {
        ASSERT_EQ(product.CreateSubKey(name, &child), Status::kOk);
    }
    ASSERT_EQ(child.SetString(u"v", u"1"), Status::kOk);
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(product.EnumSubKeys(&subkeys), Status::kOk);
    // Plain code unit order would put "VLnet" before "update", since capitals sort first. "Deep"
    // is absent because it is not a direct subkey.
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"Bookmark", u"Map", u"update", u"VLnet"}));

    // A key with subkeys is only deleted as a tree.
    EXPECT_EQ(product.DeleteSubKey(u"Map"), Status::kAccessDenied);
    // "Deeper" still holds the value "v" here: values do not block a delete, subkeys do.
    EXPECT_EQ(product.DeleteSubKey(u"map\\deep\\deeper"), Status::kOk);
    std::u16string text;
    // The handle outlives its key, and the delete went through another handle. The next call
    // notices because it looks the path up in the file again, and a write must report the loss
    // instead of quietly recreating the key.
    EXPECT_EQ(child.QueryString(u"v", &text), Status::kKeyDeleted);
    EXPECT_EQ(child.SetString(u"v", u"2"), Status::kKeyDeleted);
    // Gives "Map" nested subkeys again, so that the tree delete has more than one level to remove.
    ASSERT_EQ(product.CreateSubKey(u"Map\\Deep\\Other", &child), Status::kOk);
    EXPECT_EQ(product.DeleteSubKeyTree(u"MAP"), Status::kOk);
    ASSERT_EQ(product.EnumSubKeys(&subkeys), Status::kOk);
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"Bookmark", u"update", u"VLnet"}));
    // An empty subpath would name the key itself, so it is refused and the product key stays.
    EXPECT_EQ(product.DeleteSubKey(u""), Status::kInvalidArgument);

    // A handle opened for reading changes nothing.
    Key read_only;
    // The hive is writable and the key exists, so the refusals below come from the access stored
    // in the handle.
    ASSERT_EQ(reg::OpenKey(Hive::kCurrentUser, kProduct, Access::kRead, &read_only), Status::kOk);
    EXPECT_EQ(read_only.SetString(u"x", u"y"), Status::kAccessDenied);
    EXPECT_EQ(read_only.DeleteSubKeyTree(u"VLnet"), Status::kAccessDenied);
    EXPECT_EQ(read_only.CreateSubKey(u"New", &child), Status::kAccessDenied);
    ASSERT_EQ(product.EnumSubKeys(&subkeys), Status::kOk);
    EXPECT_EQ(subkeys.size(), 3u);

    // The deleted keys are gone from the file too; the empty keys are kept.
    std::string file = ReadText(user_file_);
    EXPECT_EQ(file.find("Deep"), std::string::npos);
    // "VLnet" has no values; its group line is all that records it, so rewriting the file must
    // keep empty groups.
    EXPECT_NE(file.find("\\VLnet]"), std::string::npos);
}

TEST_F(RegistryTest, MalformedNamesAreRefused) {
    Key key = Create(u"K");
    // The explicit length keeps the embedded NUL; without it the string would end after "a".
    const std::u16string nul(u"a\0b", 3);
    // Half of a surrogate pair has no UTF-8 form, so it could not be stored in the file.
    const std::u16string lone_surrogate(1, char16_t{0xD800});
    const std::u16string long_name(256, u'n');
    Key out;
    EXPECT_EQ(key.SetString(nul, u"x"), Status::kInvalidArgument);
    EXPECT_EQ(key.SetString(u"x", nul), Status::kInvalidArgument);
    EXPECT_EQ(key.SetString(lone_surrogate, u"x"), Status::kInvalidArgument);
    EXPECT_EQ(key.CreateSubKey(long_name, &out), Status::kInvalidArgument);
    // Dropping one unit leaves 255, exactly kMaxKeyNameLength, which is still accepted; 256 is the
    // first length refused.
    EXPECT_EQ(key.CreateSubKey(long_name.substr(1), &out), Status::kOk);
    EXPECT_EQ(key.SetString(std::u16string(reg::kMaxValueNameLength + 1, u'v'), u"x"),
              Status::kInvalidArgument);
    std::vector<reg::NamedValue> values;
    ASSERT_EQ(key.EnumValues(&values), Status::kOk);
    // The refused calls must leave nothing behind. The subkey created above does not count, as
    // values and subkeys are listed separately.
    EXPECT_TRUE(values.empty());
}

TEST_F(RegistryTest, WritersInTwoProcessesKeepEachOthersKeys) {
    constexpr int kPerWriter = 40;
    // The pipe serves as a starting gate: nothing is written to it, and a read returns 0 once no
    // process holds the write end open.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            // The child inherited its own copy of the write end. Left open, it would keep the read
            // below from ever reaching end of file.
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(3);  // wait for the start (pipe closed)
            for (int i = 0; i < kPerWriter; ++i) {
                // Builds names such as "W1\\K7" for writer 1, step 7. The writers use separate
                // parents, so a missing key means that one process overwrote the other's change.
                std::u16string name = u"W" + std::u16string(1, u'0' + w) + u"\\K";
                for (char ch : std::to_string(i)) name.push_back(static_cast<char16_t>(ch));
                Key k;
                // Each round makes two separate changes, create and set, so the two processes
                // rewrite the same file 160 times in all. A key lost between the two steps makes
                // the set fail, and the child exits with 1.
                if (reg::CreateKey(Hive::kCurrentUser, kProduct + u"\\" + name, &k) !=
                        Status::kOk ||
                    k.SetDword(u"N", static_cast<uint32_t>(w * 1000 + i)) != Status::kOk) {
                    _exit(1);
                }
            }
            // _exit ends the child here, so it neither runs the parent's checks nor tears down the
            // fixture the parent still uses.
            _exit(0);
        }
    }
    close(go[0]);
    close(go[1]);  // both start at once
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < 2; ++w) {
        Key writer;
        std::u16string path = kProduct + u"\\W" + std::u16string(1, u'0' + w);
        ASSERT_EQ(reg::OpenKey(Hive::kCurrentUser, path, Access::kRead, &writer), Status::kOk);
        std::vector<std::u16string> subkeys;
        ASSERT_EQ(writer.EnumSubKeys(&subkeys), Status::kOk);
        // Since the processes share one file, a single lost update would leave fewer than 40 keys
        // under one of the writers.
        EXPECT_EQ(subkeys.size(), static_cast<size_t>(kPerWriter)) << "writer " << w;
        Key last;
        ASSERT_EQ(writer.OpenSubKey(u"K39", Access::kRead, &last), Status::kOk);
        uint32_t n = 0;
        ASSERT_EQ(last.QueryDword(u"N", &n), Status::kOk);
        // The number encodes writer and step, so writer 1 must find 1039 in its last key and not a
        // value of writer 0.
        EXPECT_EQ(n, static_cast<uint32_t>(w * 1000 + 39));
    }
}

TEST_F(RegistryTest, FailedWriteLeavesTheOldFile) {
    Key key = Create(kProduct + u"\\Update");
    ASSERT_EQ(key.SetString(u"Host", u"old.example.invalid"), Status::kOk);
    const std::string before = ReadText(user_file_);

    // The file-size limit makes the new file impossible to write. In a child, so the limit
    // stays there.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process at the limit. Ignored, it makes the write fail
        // with an error that the registry can turn into kIoError.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is 4096 bytes, while the text set below takes 20000 bytes in UTF-8. The small
        // file already on disk is not affected.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        Status st = key.SetString(u"Big", std::u16string(20000, u'x'));
        _exit(st == Status::kIoError ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(ReadText(user_file_), before);
    // No partly written temporary file may remain beside the hive. The lock file is expected to
    // stay after use.
    EXPECT_EQ(Names(user_folder_), (std::vector<std::string>{"registry.ini", "registry.ini.lock"}));
    std::u16string text;
    EXPECT_EQ(key.QueryString(u"Big", &text), Status::kNotFound);
    ASSERT_EQ(key.QueryString(u"Host", &text), Status::kOk);
    EXPECT_EQ(text, u"old.example.invalid");
}

TEST_F(RegistryTest, UnreadableHiveIsReportedAndNeverOverwritten) {
    const std::string garbage = "[SOFTWARE\nno closing bracket\n=\n";
    WriteText(user_file_, garbage);
    Key key;
    EXPECT_EQ(reg::OpenKey(Hive::kCurrentUser, u"SOFTWARE", Access::kRead, &key), Status::kBadHive);
    // Creating a key must stop as well: treating the broken file as empty would replace its
    // content with the new key alone.
    EXPECT_EQ(reg::CreateKey(Hive::kCurrentUser, u"SOFTWARE\\X", &key), Status::kBadHive);
    EXPECT_EQ(ReadText(user_file_), garbage);

    // A hand-written entry without a type prefix is text.
    WriteText(user_file_, "[Software\\Hand]\nHost = plain text\nPort=dword:12\nBad=dword:x\n");
    // The replaced file is picked up at once, although the calls just before it answered kBadHive.
    ASSERT_EQ(reg::OpenKey(Hive::kCurrentUser, u"software\\hand", Access::kRead, &key),
              Status::kOk);
    std::u16string text;
    ASSERT_EQ(key.QueryString(u"host", &text), Status::kOk);
    // The spaces around "=" belong to the file form and not to the value.
    EXPECT_EQ(text, u"plain text");
    ASSERT_EQ(key.QueryString(u"Bad", &text), Status::kOk);
    // "x" is not a decimal number, so the entry counts as text and keeps its "dword:" part.
    EXPECT_EQ(text, u"dword:x");
    uint32_t n = 0;
    ASSERT_EQ(key.QueryDword(u"Port", &n), Status::kOk);
    EXPECT_EQ(n, 12u);
}

TEST_F(RegistryTest, MachineHiveIsReadOnlyAndAnswersTheInstallFolder) {
    const std::u16string install_root = reg::kInstallRootKey;
    // Without any machine file the install root is still answered.
    Key key;
    ASSERT_EQ(reg::OpenKey(Hive::kLocalMachine, install_root, Access::kRead, &key), Status::kOk);
    std::u16string path;
    ASSERT_EQ(key.QueryString(reg::kInstallRootValue, &path), Status::kOk);
    // Copies each UTF-16 unit into one byte, which is a correct conversion for ASCII paths only.
    EXPECT_EQ(std::string(path.begin(), path.end()), install_);

    // The file's own Path loses to the folder the program runs from; its other values stand.
    WriteText(install_ + "/System/machine.ini",
              "[SOFTWARE\\NORVIK CORPORATION\\Veloranet]\nName=sz:Veloranet\nVersion=sz:10.0\n"
              "[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\InstallRoot]\n"
              "PATH=sz:/somewhere/else\n"
              "[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLnet]\n"
              "Url2=sz:https://account.example.invalid/\n");
    ASSERT_EQ(reg::OpenKey(Hive::kLocalMachine,
                           u"software\\norvik corporation\\veloranet\\"
                           u"10.0\\installroot",
                           Access::kRead, &key),
              Status::kOk);
    // The planted entry is spelled "PATH", so the install folder has to win over it by a
    // comparison that ignores case, not by exact name.
    ASSERT_EQ(key.QueryString(u"path", &path), Status::kOk);
    EXPECT_EQ(std::string(path.begin(), path.end()), install_);

    Key product;
    ASSERT_EQ(reg::OpenKey(Hive::kLocalMachine, u"SOFTWARE\\NORVIK CORPORATION\\Veloranet",
                           Access::kRead, &product),
              Status::kOk);
    std::u16string name;
    ASSERT_EQ(product.QueryString(u"Name", &name), Status::kOk);
    EXPECT_EQ(name, u"Veloranet");
    Key version;
    // The file has no group for "10.0" itself. The key exists because the groups below it name it
    // as a parent.
    ASSERT_EQ(product.OpenSubKey(u"10.0", Access::kRead, &version), Status::kOk);
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(version.EnumSubKeys(&subkeys), Status::kOk);
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"InstallRoot", u"VLnet"}));

    // Nothing may change the machine hive.
    const std::string before = ReadText(install_ + "/System/machine.ini");
    EXPECT_EQ(reg::OpenKey(Hive::kLocalMachine, install_root, Access::kWrite, &key),
              Status::kAccessDenied);
    EXPECT_EQ(reg::CreateKey(Hive::kLocalMachine, u"SOFTWARE\\New", &key), Status::kAccessDenied);
    // This handle was opened for reading, the one access the machine hive grants, so changes
    // through it are refused too.
    EXPECT_EQ(product.SetString(u"Name", u"x"), Status::kAccessDenied);
    EXPECT_EQ(product.DeleteSubKeyTree(u"10.0"), Status::kAccessDenied);
    EXPECT_EQ(ReadText(install_ + "/System/machine.ini"), before);

    // The install folder comes from the environment once no override is set.
    vfs::SetInstallFolderOverride("");
    setenv("VLN_INSTALL_ROOT", (root_ + "/other").c_str(), 1);
    ASSERT_EQ(reg::OpenKey(Hive::kLocalMachine, install_root, Access::kRead, &key), Status::kOk);
    ASSERT_EQ(key.QueryString(u"Path", &path), Status::kOk);
    EXPECT_EQ(std::string(path.begin(), path.end()), root_ + "/other");
    // The old handle now resolves against the new install folder. Its key still exists as a parent
    // of the install root key, so the answer is a missing value and not kKeyDeleted.
    EXPECT_EQ(product.QueryString(u"Name", &name), Status::kNotFound)
        << "the other install folder has no machine file";
}

}  // namespace

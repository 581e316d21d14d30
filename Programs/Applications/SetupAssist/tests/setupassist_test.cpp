// SetupAssist.so loaded as the installer loads it: its exports by name, CP932 arguments and
// double-NUL lists, the file operations over a scratch folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace {

using FileOp = int32_t (*)(void*, const char*, const char*, uint16_t, int32_t, const char*);

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A double-NUL list of the names.
std::string List(std::initializer_list<std::string> names) {
    std::string out;
    // The NUL is added as a char because a "\0" literal would append nothing. {"a", "b"} becomes
    // a, NUL, b, NUL, NUL, and no names give a single NUL, the empty list.
    for (const std::string& n : names) out += n + '\0';
    return out + '\0';
}

class SetupAssistTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here, with the text from dlerror, instead of in
        // the middle of a test.
        lib_ = dlopen(VLN_SETUPASSIST, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        dir_ = env_.Path("files");
        std::error_code ec;
        vfs::CreateDirectories(dir_, ec);
    }
    void TearDown() override {
        if (lib_) dlclose(lib_);
    }
    template <class F>
    F Get(const char* name) {
        // dlsym knows no types, so F must match the export's declaration exactly; nothing checks
        // it.
        return reinterpret_cast<F>(dlsym(lib_, name));
    }
    int32_t Op(const char* name, const std::string& from, const std::string& to, uint16_t flags) {
        FileOp op = Get<FileOp>(name);
        EXPECT_NE(op, nullptr) << name;
        // An empty target is passed as a null pointer, the form the delete tests use. The answer
        // -1 for a missing export equals neither 0 nor 1, so the caller's expectation fails as
        // well.
        return op ? op(nullptr, from.c_str(), to.empty() ? nullptr : to.c_str(), flags, 0, "x") : -1;
    }
    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }

    vln::testing::ScratchUserEnv env_{"setupassist"};
    void* lib_ = nullptr;
    std::string dir_;
};

TEST_F(SetupAssistTest, ExportsTheTenNamesAndNothingOfAClassServer) {
    for (const char* name : {"SetDebugLevel", "GetDebugLevel", "SHFileCopy", "SHFileDelete",
                             "SHFileMove", "SHFileRename", "setFileAttributes", "getFileAttributes",
                             "moveFileEx", "UpdateDesktop"}) {
        EXPECT_NE(dlsym(lib_, name), nullptr) << name;
    }
    // dlsym on a handle also searches the libraries it depends on, so these names must not be
    // visible there either.
    for (const char* name : {"DllRegisterServer", "DllGetClassObject", "_ZN4vfs8CopyFileERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_RSt10error_codeb"}) {
        EXPECT_EQ(dlsym(lib_, name), nullptr) << name;
    }
    auto set = Get<int32_t (*)(int32_t)>("SetDebugLevel");
    auto get = Get<int32_t (*)()>("GetDebugLevel");
    // The setter answers the previous level, so this expects the initial 0, and the later set(0)
    // returns 3 and restores it.
    EXPECT_EQ(set(3), 0);
    EXPECT_EQ(get(), 3);
    EXPECT_EQ(set(0), 3);
    EXPECT_EQ(Get<int32_t (*)()>("UpdateDesktop")(), 0);
}

TEST_F(SetupAssistTest, CopyMoveRenameAndDeleteAnswerOneOnlyWhenTheyDidIt) {
    std::ofstream(P("a.txt")) << "a";
    // The second CP932 byte of this name equals a backslash, so the copy below fails if separators
    // are replaced before the text is decoded. The stream is a temporary that closes at the end of
    // the statement, which puts the content on disk before the library looks.
    std::ofstream(P("\xe3\x82\xbd.txt")) << "so";  // named in CP932 below: 0x83 0x5C
    std::error_code ec;
    vfs::CreateDirectories(P("tree/sub"), ec);
    std::ofstream(P("tree/sub/b.txt")) << "b";
    std::ofstream(P("secret")) << "secret";
    ASSERT_EQ(::symlink(P("secret").c_str(), P("tree/link").c_str()), 0);
    vfs::CreateDirectories(P("out"), ec);

    // Three sources and one target make "out" a folder to fill. The skipped link in the tree does
    // not spoil the answer 1.
    EXPECT_EQ(Op("SHFileCopy", List({P("a.txt"), P("\x83\x5c.txt"), P("tree")}), List({P("out")}),
                 0x10),
              1);
    EXPECT_EQ(ReadAll(P("out/a.txt")), "a");
    EXPECT_EQ(ReadAll(P("out/\xe3\x82\xbd.txt")), "so");
    EXPECT_EQ(ReadAll(P("out/tree/sub/b.txt")), "b");
    EXPECT_FALSE(vfs::Exists(P("out/tree/link")));  // a link is neither followed nor copied
    EXPECT_EQ(Op("SHFileCopy", List({P("missing")}), List({P("out")}), 0x10), 0);
    EXPECT_EQ(Op("SHFileCopy", List({}), List({P("out")}), 0x10), 0);

    // Backslashes separate as slashes do.
    std::string windowsForm = P("a.txt");
    for (char& c : windowsForm) if (c == '/') c = '\\';
    EXPECT_EQ(Op("SHFileRename", List({windowsForm}), List({P("renamed.txt")}), 0), 1);
    EXPECT_EQ(ReadAll(P("renamed.txt")), "a");
    // The target exists, so the rename is refused and both files stay; the move below still needs
    // renamed.txt.
    EXPECT_EQ(Op("SHFileRename", List({P("renamed.txt")}), List({P("secret")}), 0), 0);
    EXPECT_EQ(ReadAll(P("secret")), "secret");

    EXPECT_EQ(Op("SHFileMove", List({P("renamed.txt")}), List({P("out")}), 0x10), 1);
    EXPECT_EQ(ReadAll(P("out/renamed.txt")), "a");

    EXPECT_EQ(Op("SHFileDelete", List({P("out/tree"), P("out/a.txt")}), "", 0x10), 1);
    EXPECT_FALSE(vfs::Exists(P("out/tree")));
    EXPECT_FALSE(vfs::Exists(P("out/a.txt")));
    // 0x50 is 0x40, allow undo, plus 0x10. The check holds whether the trash takes the file or the
    // permanent deletion steps in, since only its absence is tested.
    EXPECT_EQ(Op("SHFileDelete", List({P("out/renamed.txt")}), "", 0x50), 1);  // to the trash
    EXPECT_FALSE(vfs::Exists(P("out/renamed.txt")));
    EXPECT_EQ(Op("SHFileDelete", List({P("out/none")}), "", 0x10), 0);
    EXPECT_EQ(ReadAll(P("secret")), "secret");
}

TEST_F(SetupAssistTest, AttributesAndTheDelayedMove) {
    auto setAttr = Get<int32_t (*)(const char*, uint32_t)>("setFileAttributes");
    auto getAttr = Get<uint32_t (*)(const char*)>("getFileAttributes");
    auto moveEx = Get<int32_t (*)(const char*, const char*, uint32_t)>("moveFileEx");
    std::ofstream(P("f.txt")) << "f";
    // The mask is needed because a regular file also carries the archive bit 0x20.
    EXPECT_EQ(getAttr(P("f.txt").c_str()) & 0x01u, 0u);
    EXPECT_NE(setAttr(P("f.txt").c_str(), 0x01 | 0x02), 0);
    EXPECT_EQ(getAttr(P("f.txt").c_str()) & 0x01u, 0x01u);
    // 0x80 lacks the read-only bit, and that alone makes the file writable again.
    EXPECT_NE(setAttr(P("f.txt").c_str(), 0x80), 0);
    EXPECT_EQ(getAttr(P("f.txt").c_str()) & 0x01u, 0u);
    EXPECT_EQ(getAttr(dir_.c_str()) & 0x10u, 0x10u);
    EXPECT_EQ(getAttr(P("none").c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(setAttr(P("none").c_str(), 0x01), 0);

    // Without the copy flag 0x2 the move needs one file system, which holds as both names lie in
    // the same folder.
    EXPECT_NE(moveEx(P("f.txt").c_str(), P("g.txt").c_str(), 0x4), 0);  // at once
    EXPECT_EQ(ReadAll(P("g.txt")), "f");
    std::ofstream(P("h.txt")) << "h";
    // Refused because g.txt exists and 0x1 is not given; h.txt must survive this for the next call
    // to move it.
    EXPECT_EQ(moveEx(P("h.txt").c_str(), P("g.txt").c_str(), 0), 0);
    EXPECT_NE(moveEx(P("h.txt").c_str(), P("g.txt").c_str(), 0x1), 0);
    EXPECT_EQ(ReadAll(P("g.txt")), "h");
    EXPECT_NE(moveEx(P("g.txt").c_str(), nullptr, 0x4), 0);  // a delayed delete, at once
    EXPECT_FALSE(vfs::Exists(P("g.txt")));
}

}  // namespace

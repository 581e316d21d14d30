// Cabinets made by gcab, some patched into hostile forms: listing, extraction and refusals.
#include "platform/cab/cab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"

namespace {

// Builds small cabinets with the gcab program in a scratch folder, changes some of them byte by
// byte, and checks what List and Extract make of them. MakeCab writes the source files and runs
// gcab through the shell; Patch then edits the finished cabinet without changing its length. The
// tests for hostile names and for a flipped byte also check that the extraction leaves no file
// behind. Each test runs on its own CabTest object, and so with its own ScratchFolder.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

class CabTest : public ::testing::Test {
protected:
    // A cabinet of the given files (name -> content), optionally compressed.
    std::string MakeCab(const std::string& name, const std::map<std::string, std::string>& files,
                        bool compress = false) {
        const std::string src = dir_.Path("src-" + name);
        std::error_code ec;
        vfs::CreateDirectories(src, ec);
        // The command changes into the source folder so that files are given by bare name. Paths
        // and names are put in single quotes, so none of them may contain one.
        std::string cmd = "cd '" + src + "' && '" VLN_GCAB "' -c -n " + (compress ? "-z " : "") +
                          "'" + dir_.Path(name) + "'";
        for (const auto& [file, content] : files) {
            WriteAll(src + "/" + file, content);
            cmd += " '" + file + "'";
        }
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns a string.
        EXPECT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
        return dir_.Path(name);
    }

    // Replaces the first occurrence of from (same length) in the file.
    static void Patch(const std::string& path, const std::string& from, const std::string& to) {
        // Equal length keeps the offsets stored in the cabinet valid. A failed ASSERT leaves only
        // Patch, and the calling test runs on.
        ASSERT_EQ(from.size(), to.size());
        std::string data = ReadAll(path);
        const size_t at = data.find(from);
        ASSERT_NE(at, std::string::npos);
        data.replace(at, from.size(), to);
        WriteAll(path, data);
    }

    std::string Folder(const std::string& name) {
        std::error_code ec;
        vfs::CreateDirectories(dir_.Path(name), ec);
        return dir_.Path(name);
    }

    vln::testing::ScratchFolder dir_{"cab"};
};

TEST_F(CabTest, ListsEntriesAndSizesAndExtractsThemWhole) {
    // A cabinet data block holds at most 32768 bytes unpacked, so 200000 bytes need at least seven
    // blocks and the file crosses block borders.
    const std::string big(200000, 'x');
    for (bool compress : {false, true}) {
        const std::string cabinet =
            MakeCab(compress ? "z.cab" : "p.cab",
                    {{"VLNInstall.txt", "System/a.so,1,0,0,0,0,0,1\n"}, {"a.so", big}}, compress);
        const cab::Listing listing = cab::List(cabinet);
        ASSERT_TRUE(listing.Ok()) << cab::ErrorName(listing.error);
        ASSERT_EQ(listing.entries.size(), 2u);
        // The text entry is 26 bytes: 11 for the path, 14 for the seven numbers with their commas,
        // and the newline. The total is therefore 200026.
        EXPECT_EQ(listing.total_size, big.size() + 26);
        std::map<std::string, uint64_t> sizes;
        for (const cab::Entry& e : listing.entries) sizes[e.name] = e.size;
        EXPECT_EQ(sizes["a.so"], big.size());
        EXPECT_EQ(sizes["VLNInstall.txt"], 26u);

        const std::string out = Folder(compress ? "outz" : "outp");
        const cab::Extraction x = cab::Extract(cabinet, out);
        ASSERT_TRUE(x.Ok()) << cab::ErrorName(x.error) << " " << x.detail;
        EXPECT_EQ(x.files.size(), 2u);
        EXPECT_EQ(ReadAll(out + "/a.so"), big);
        EXPECT_EQ(ReadAll(out + "/VLNInstall.txt"), "System/a.so,1,0,0,0,0,0,1\n");
    }
}

TEST_F(CabTest, HostileNamesAndDuplicatesAreRefusedBeforeAnythingIsWritten) {
    // Both names of a case have the same length, as Patch demands: "abcd" and the two dots,
    // backslash and x are four bytes each.
    struct Case {
        const char* plain;
        const char* hostile;
        cab::Error error;
    } cases[] = {
        {"abcd", "..\\x", cab::Error::kBadName},
        {"ab", "/x", cab::Error::kBadName},
        {"abc", "a/b", cab::Error::kBadName},
        {"zz", "..", cab::Error::kBadName},
        {"qq", "q\x01", cab::Error::kBadName},
        {"B1", "a1", cab::Error::kDuplicate},  // the other entry is "A1"
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        const std::string name = "h" + std::to_string(n++) + ".cab";
        const std::string cabinet = MakeCab(name, {{c.plain, "evil"}, {"A1", "fine"}});
        // The closing zero byte is part of the search, so the match must be the end of a stored
        // name and not the same letters elsewhere.
        Patch(cabinet, std::string(c.plain) + '\0', std::string(c.hostile) + '\0');
        const cab::Listing listing = cab::List(cabinet);
        EXPECT_EQ(listing.error, c.error);
        EXPECT_TRUE(listing.entries.empty());
        const std::string out = Folder("out" + name);
        const cab::Extraction x = cab::Extract(cabinet, out);
        EXPECT_EQ(x.error, c.error);
        std::vector<vfs::DirEntry> left;
        std::error_code ec;
        ASSERT_TRUE(vfs::ListFolder(out, &left, ec));
        EXPECT_TRUE(left.empty());
        // This is the parent of the target folder, where the name with two dots would land if its
        // backslash were taken as a separator.
        EXPECT_FALSE(vfs::Exists(dir_.Path("x")));
    }
}

TEST_F(CabTest, ACabinetOfASpannedSetIsRefused) {
    const std::string cabinet = MakeCab("s.cab", {{"a.txt", "hello"}});
    std::string data = ReadAll(cabinet);
    // Flag "a next cabinet follows" with its two names after the fixed header, the offsets
    // moved to match.
    auto add32 = [&data](size_t at, uint32_t delta) {
        uint32_t v;
        std::memcpy(&v, data.data() + at, 4);
        v += delta;
        std::memcpy(data.data() + at, &v, 4);
    };
    // With reserve fields, more data would follow the fixed header and the first folder record
    // would not start at 0x24.
    ASSERT_EQ(data[0x1e] & 0x04, 0) << "no reserve fields expected";
    // The two names add four bytes, so the cabinet size at 0x08 and the offset of the file entries
    // at 0x10 grow by four. This is done before the insertion, which moves the folder record from
    // 0x24 to 0x28.
    add32(0x08, 4);
    add32(0x10, 4);
    add32(0x24, 4);  // the first folder's data offset
    data[0x1e] |= 0x02;
    // The explicit length is needed because the literal holds zero bytes; without it the string
    // would end after "n".
    data.insert(0x24, std::string("n\0d\0", 4));
    WriteAll(cabinet, data);
    EXPECT_EQ(cab::List(cabinet).error, cab::Error::kSpanned);
    EXPECT_EQ(cab::Extract(cabinet, Folder("outs")).error, cab::Error::kSpanned);
}

TEST_F(CabTest, AFlippedDataByteFailsTheExtractionAndLeavesNothing) {
    const std::string cabinet =
        MakeCab("f.cab", {{"a.txt", "first file"}, {"b.txt", "hello world, second"}});
    ASSERT_TRUE(cab::List(cabinet).Ok());
    // The cabinet is not compressed, so the text stands in it as written. Names and sizes stay
    // intact and only the block's checksum no longer fits, which shows during extraction and not
    // in List.
    Patch(cabinet, "hello world", "hellO world");
    const std::string out = Folder("outf");
    const cab::Extraction x = cab::Extract(cabinet, out);
    EXPECT_EQ(x.error, cab::Error::kChecksum);
    EXPECT_FALSE(vfs::Exists(out + "/a.txt"));
    EXPECT_FALSE(vfs::Exists(out + "/b.txt"));
}

TEST_F(CabTest, ALinkInTheTargetFolderIsReplacedNotFollowed) {
    const std::string cabinet = MakeCab("l.cab", {{"a.txt", "new"}});
    const std::string out = Folder("outl");
    WriteAll(dir_.Path("victim"), "keep");
    ASSERT_EQ(::symlink(dir_.Path("victim").c_str(), (out + "/a.txt").c_str()), 0);
    ASSERT_TRUE(cab::Extract(cabinet, out).Ok());
    // Had the extraction written through the link, this file would now hold "new".
    EXPECT_EQ(ReadAll(dir_.Path("victim")), "keep");
    EXPECT_EQ(ReadAll(out + "/a.txt"), "new");
}

TEST_F(CabTest, WhatIsNoCabinetIsAFormatErrorAndAMissingFileAnOpenError) {
    // The signature is right, but 21 bytes are fewer than the 36 of the fixed header. The file
    // itself is readable, so the failed read is reported as kFormat.
    WriteAll(dir_.Path("junk.cab"), "MSCF but nothing more");
    EXPECT_EQ(cab::List(dir_.Path("junk.cab")).error, cab::Error::kFormat);
    WriteAll(dir_.Path("empty.cab"), "");
    EXPECT_FALSE(cab::List(dir_.Path("empty.cab")).Ok());
    EXPECT_EQ(cab::List(dir_.Path("missing.cab")).error, cab::Error::kOpen);
}

}  // namespace

// vlncoop's own parts: the bookmark lines it reads, its numbers, the Base64 of route files and
// the names of the answers it reports.
#include "tools/coopclient/Commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "platform/text/codepage.h"

namespace {

// Fields are told apart by position, so the input puts a different value in each of the six.
TEST(VlncoopInput, BookmarkLinesAreTabSeparatedFields) {
    std::vector<vlncoop::BookmarkLine> marks;
    size_t bad = 0;
    // The first line ends in CR LF and an empty line follows it. Two marks from this text show
    // that the empty line yields none, and the comment checked below shows that the CR is not
    // kept.
    ASSERT_TRUE(vlncoop::ParseBookmarkLines(
        "自宅\t503314560\t128755200\t25000\tres://icon.ico\t玄関は北側\r\n\n駅\t1\t2\n", &marks,
        &bad));
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(text::Utf16ToUtf8(marks[0].name), "自宅");
    EXPECT_EQ(marks[0].longitude, 503314560);
    EXPECT_EQ(marks[0].latitude, 128755200);
    EXPECT_EQ(marks[0].realScale, 25000);
    EXPECT_EQ(text::Utf16ToUtf8(marks[0].icon), "res://icon.ico");
    EXPECT_EQ(text::Utf16ToUtf8(marks[0].comment), "玄関は北側");
    // The second mark stops after its latitude, so the scale keeps its default of 0.
    EXPECT_EQ(marks[1].realScale, 0);

    // Line numbers count from 1. The cases are too few fields, a bad longitude on the second line,
    // seven fields, a bad optional scale and a number too large for 32 bits.
    const struct {
        const char* input;
        size_t line;
    } broken[] = {
        {"a\t1\n", 1},
        {"a\t1\t2\nb\tx\t2\n", 2},
        {"a\t1\t2\t3\t4\t5\t6\n", 1},
        {"a\t1\t2\tbig\n", 1},
        {"a\t99999999999\t2\n", 1},
    };
    for (const auto& b : broken) {
        EXPECT_FALSE(vlncoop::ParseBookmarkLines(b.input, &marks, &bad)) << b.input;
        EXPECT_EQ(bad, b.line) << b.input;
    }
}

TEST(VlncoopInput, NumbersAndListsAreWholeDecimals) {
    int32_t v = 0;
    EXPECT_TRUE(vlncoop::ParseLong("-12", &v));
    EXPECT_EQ(v, -12);
    // 2147483648 is one more than an int32_t can hold; the others fail on empty text, trailing or
    // leading characters, or a hexadecimal prefix.
    for (const char* bad : {"", "1x", " 1", "2147483648", "0x10"}) {
        EXPECT_FALSE(vlncoop::ParseLong(bad, &v)) << bad;
    }
    std::vector<int32_t> list;
    EXPECT_TRUE(vlncoop::ParseLongList("13,14,101", &list));
    EXPECT_EQ(list, (std::vector<int32_t>{13, 14, 101}));
    // An empty item is an error, and so is an empty text, which does not count as a list of no
    // numbers.
    EXPECT_FALSE(vlncoop::ParseLongList("13,,14", &list));
    EXPECT_FALSE(vlncoop::ParseLongList("", &list));
}

TEST(VlncoopOutput, Base64AndAnswerNames) {
    EXPECT_EQ(vlncoop::Base64(""), "");
    EXPECT_EQ(vlncoop::Base64("f"), "Zg==");
    EXPECT_EQ(vlncoop::Base64("fo"), "Zm8=");
    EXPECT_EQ(vlncoop::Base64("foo"), "Zm9v");
    // The length is passed because the zero byte would otherwise end the string. The bits split
    // into 63, 48, 3 and 62, which covers the last two letters of the alphabet.
    EXPECT_EQ(vlncoop::Base64(std::string("\xFF\x00\xFE", 3)), "/wD+");
    EXPECT_STREQ(vlncoop::HResultName(VLN_E_NOT_CONNECT_INTERNET), "VLN_E_NOT_CONNECT_INTERNET");
    EXPECT_STREQ(vlncoop::HResultName(E_INVALIDARG), "E_INVALIDARG");
    EXPECT_STREQ(vlncoop::HResultName(static_cast<HRESULT>(0x80001234)), "unknown");
}

TEST(VlncoopCommands, WrongCommandsAnswerInvalidArgumentWithUsage) {
    std::atomic<bool> cancel{false};
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"fly"}, {"call-map", "1", "2"}, {"get-lon-lat", "extra"}, {"add-route"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(vlncoop::Run(args, out, err, cancel), E_INVALIDARG);
        EXPECT_NE(err.str().find("usage: vlncoop"), std::string::npos);
        EXPECT_TRUE(out.str().empty());
    }
}

}  // namespace

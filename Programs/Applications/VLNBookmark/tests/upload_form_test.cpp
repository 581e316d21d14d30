// The upload form: fields and their encoding (read back by python3's euc_jp codec), kana
// widening (python3's NFKC over the half-width kana as the oracle), titles, zoom numbers,
// the length limit and the address setting.
#include "Programs/Applications/VLNBookmark/upload/UploadForm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace vlnbookmark {
namespace {

// The fields of a form, split at "&" and "=" (values still encoded).
std::map<std::string, std::string> Fields(const std::string& form, size_t* count = nullptr) {
    std::map<std::string, std::string> out;
    size_t n = 0, start = 0;
    // The comparison includes the end, so a trailing "&" still yields a last, empty field, and an
    // empty form counts as one.
    while (start <= form.size()) {
        size_t end = form.find('&', start);
        if (end == std::string::npos) end = form.size();
        const std::string pair = form.substr(start, end - start);
        const size_t eq = pair.find('=');
        // Splits at the first "=" and keeps later ones in the value. A repeated name overwrites
        // the earlier one in the map but is still counted, which is why the count is kept apart.
        out[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        ++n;
        start = end + 1;
    }
    if (count) *count = n;
    return out;
}

// Runs python3 with the script on its standard input; its standard output.
std::string Python(const std::string& script) {
    // A file of this process's own: tests run in parallel processes.
    static int count = 0;
    const std::string path = ::testing::TempDir() + "/vln_upload_oracle_" +
                             std::to_string(getpid()) + "_" + std::to_string(++count) + ".py";
    // If the file cannot be written, python3 finds no script and prints nothing, so the caller
    // gets an empty string.
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    std::string out;
    // The pipe carries standard output alone; error messages of python3 go to the test's own error
    // output.
    FILE* p = popen(("python3 '" + path + "'").c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    std::remove(path.c_str());
    return out;
}

// Decodes %XX escapes as python3 reads EUC-JP: the UTF-8 text.
std::string PythonEucJp(const std::string& escaped) {
    // The escapes are pasted into a Python literal in single quotes, so they must not contain a
    // quote or a backslash.
    return Python("import sys, urllib.parse\n"
                  "sys.stdout.buffer.write(urllib.parse.unquote_to_bytes('" + escaped +
                  "').decode('euc_jp').encode('utf-8'))\n");
}

TEST(UploadForm, FieldsAreEncodedAndReadBackAsEucJp) {
    auto form = BuildUploadForm(u"KEY1", u"p&w=d", u"ab", 128000, 64000, 1562, u"東京\nｶﾞｲﾄﾞ");
    ASSERT_TRUE(form);
    size_t count = 0;
    auto f = Fields(*form, &count);
    EXPECT_EQ(count, 6u);  // an "&" in the password adds no field
    EXPECT_EQ(form->substr(0, 3), "ID=");
    // Plain letters are escaped as well: "K" is 0x4B.
    EXPECT_EQ(f["ID"], "%4B%45%59%31");
    EXPECT_EQ(f["PW"], "%70%26%77%3D%64");
    EXPECT_EQ(f["NAME"], "%61%62");
    // The values agree with units of 1/256 second: 128000 / 256 = 500 seconds, which is 8 minutes
    // 20 seconds, and 64000 / 256 = 250 seconds, which is 4 minutes 10 seconds.
    EXPECT_EQ(f["MAP"], "E0.8.20.0N0.4.10.0");
    EXPECT_EQ(f["ZM"], "12");
    // The half-width kana and its separate sound mark arrive as one full-width character, and the
    // line break is kept.
    EXPECT_EQ(PythonEucJp(f["COMMENT"]), "東京\nガイド");

    // The last two characters have 0x5C, the backslash, as their trail byte in CP932; they must
    // come through whole.
    const std::u16string title = u"ﾎﾃﾙﾆｭｰｵｰﾀﾆ 表ソ";
    form = BuildUploadForm(u"k", u"p", title, 0, 0, 6250, u"");
    ASSERT_TRUE(form);
    EXPECT_EQ(PythonEucJp(Fields(*form)["NAME"]), "ホテルニューオータニ 表ソ");
}

TEST(UploadForm, TitlesKeepFortyCharactersAndCommentsTwoThousandBytes) {
    auto form = BuildUploadForm(u"k", u"p", std::u16string(50, u'全'), 0, 0, 6250,
                                u"x" + std::u16string(1200, u'あ'));
    ASSERT_TRUE(form);
    auto f = Fields(*form);
    EXPECT_EQ(text::Utf8ToUtf16(PythonEucJp(f["NAME"])), std::u16string(40, u'全'));
    // 1 + 999 * 2 = 1999 bytes. Another two-byte character would make 2001, so the cut falls
    // before it and not in its middle.
    EXPECT_EQ(text::Utf8ToUtf16(PythonEucJp(f["COMMENT"])), u"x" + std::u16string(999, u'あ'));
    // Forty characters after widening: 45 half-width kana with marks.
    form = BuildUploadForm(u"k", u"p", std::u16string(45, u'ｶ') + u"ﾞ", 0, 0, 6250, u"");
    // The sound mark stands after the 45th kana and falls away with the cut, so none of the forty
    // is voiced.
    EXPECT_EQ(text::Utf8ToUtf16(PythonEucJp(Fields(*form)["NAME"])), std::u16string(40, u'カ'));
}

TEST(UploadForm, ZoomNumbers) {
    const std::pair<int32_t, int32_t> cases[] = {
        {781, 12},    {1562, 12},   {3125, 11},   {6250, 10},    {12500, 9},
        {25000, 8},   {50000, 7},   {100000, 6},  {200000, 5},   {400000, 4},
        {800000, 3},  {1600000, 2}, {3200000, 1}, {6400000, 0},  {5000, 3},
        {0, 3},       {-1562, 3},
    };
    // From 1562 upward each doubling of the scale lowers the number by one, and 781 shares the 12
    // of 1562. A scale that is not in the list, such as 5000, zero or a negative one, gives 3.
    for (auto [scale, zoom] : cases) EXPECT_EQ(ZoomNumber(scale), zoom) << scale;
}

TEST(UploadForm, WideningAgreesWithNfkcOverTheHalfWidthKana) {
    // Every half-width kana alone and with each sound mark, one per line.
    std::u16string input;
    // 63 characters with three lines each make 189 lines, in the same order as the script below
    // prints them.
    for (char16_t c = 0xFF61; c <= 0xFF9F; ++c) {
        input += c;
        input += u'\n';
        input += c;
        input += u"ﾞ\n";
        input += c;
        input += u"ﾟ\n";
    }
    // NFKC joins marks where CP932 has no joined character, as in U+30F7. The script splits those
    // again and swaps the remaining combining marks for standalone ones, which is the form
    // WidenKana is expected to give.
    const std::string expected = Python(
        "import unicodedata, sys\n"
        "out = []\n"
        "for c in range(0xFF61, 0xFFA0):\n"
        "    for tail in ('', '\\uFF9E', '\\uFF9F'):\n"
        "        t = unicodedata.normalize('NFKC', chr(c) + tail)\n"
        "        t = t.replace('\\u3099', '\\u309B').replace('\\u309A', '\\u309C')\n"
        "        for k, b in (('\\u30F7', '\\u30EF'), ('\\u30F8', '\\u30F0'), ('\\u30F9', '\\u30F1'),"
        " ('\\u30FA', '\\u30F2')):\n"
        "            t = t.replace(k, b + '\\u309B')\n"
        "        out.append(t)\n"
        "sys.stdout.buffer.write(''.join(x + '\\n' for x in out).encode('utf-8'))\n");
    // Without python3 the output is empty. Stopping here tells that apart from a wrong conversion.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(text::Utf16ToUtf8(WidenKana(input)), expected);
    // Every widened kana is carried by CP932.
    bool carried = false;
    // The flag starts as false, so the check passes only if the conversion itself sets it.
    text::ToCp932(WidenKana(input), &carried);
    EXPECT_TRUE(carried);
    EXPECT_EQ(WidenKana(u"ｶﾞ"), u"ガ");
    EXPECT_EQ(WidenKana(u"ﾜﾞｦﾞ"), u"ワ゛ヲ゛");
    EXPECT_EQ(WidenKana(u"abc 東京"), u"abc 東京");
}

TEST(UploadForm, RefusedFormsAndValues) {
    // A letter takes three characters once escaped, so this key alone needs 6600 and the next one
    // 3000. The length limit lies between the two forms.
    EXPECT_FALSE(BuildUploadForm(std::u16string(2200, u'k'), u"p", u"t", 0, 0, 6250, u""));
    EXPECT_TRUE(BuildUploadForm(std::u16string(1000, u'k'), u"p", u"t", 0, 0, 6250, u""));
    // The title has no EUC-JP code. The form is refused as a whole and not sent with the character
    // missing.
    EXPECT_FALSE(BuildUploadForm(u"k", u"p", u"\U0001F600", 0, 0, 6250, u""));
}

TEST(UploadForm, TheAddressSetting) {
    vln::testing::ScratchUserEnv env("bmupload");
    ASSERT_TRUE(env.ok());
    // No address has been set yet, so the built-in one is the answer.
    EXPECT_EQ(UploadUrl(), kDefaultUploadUrl);
    EXPECT_LE(std::u16string(kDefaultUploadUrl).size(), kMaxUploadUrl);
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kUploadUrlKey, &key), reg::Status::kOk);
    const std::u16string fits = u"http://127.0.0.1:8080/pinnote/cmregist.cgi?aaaaaa";  // 49
    // Pins the length for the table: 49 characters are accepted, and the same address with one
    // more falls back to the default.
    ASSERT_EQ(fits.size(), 49u);
    const struct {
        std::u16string value;
        bool used;
    } cases[] = {
        {fits, true},
        {fits + u"a", false},
        {u"HTTPS://memo.example/x", true},
        {u"ftp://memo.example/x", false},
        {u"file:///etc/passwd", false},
        {u"127.0.0.1:8080", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(key.SetString(u"UploadURL", c.value), reg::Status::kOk);
        // The same value is rewritten for each case, so the setting has to be read anew on every
        // call. An unusable one gives the default address, not an error.
        EXPECT_EQ(UploadUrl(), c.used ? c.value : std::u16string(kDefaultUploadUrl))
            << text::Utf16ToUtf8(c.value);
    }
}

}  // namespace
}  // namespace vlnbookmark

// Route files: the writer's exact layout and Result framing (checked by xmllint, iconv and
// base64 as outside oracles), the validator, the reader, atomic saves, the name rule and the
// hand-over of whole files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/Utility.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

namespace fs = std::filesystem;
using routetest::MakeCond;
using routetest::MakeStream;
using vlnroute::CRouteCond;
using vlnroute::CRoutePackage;

// The products are 128102400 and 32256000, well inside int32_t, so the small steps AnswerFor adds
// to kLon cannot overflow.
constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;

// Opens in binary so that the bytes compare exactly as stored. A file that cannot be opened gives
// an empty string rather than an error, so a missing file shows up as a failed comparison in the
// caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on to load it. An existing file is truncated first, so tests can reuse
// one path; a failed write is not reported here.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command line of the test's own, answers its exit status and output.
int Shell(const std::string& command, std::string* output = nullptr) {
    // The pipe carries standard output alone. Callers that want a tool's error messages kept off
    // the test log add 2>&1 to the command.
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // Must come after the read loop has reached end of file: closing earlier could cut off a child
    // that is still writing and change its exit status.
    const int status = pclose(p);
    if (output) *output = out;
    // A child ended by a signal has no exit status and gives -1, the same as a failed popen. For a
    // pipeline the shell reports the status of the last command.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An answer with one route record for each point of the condition.
std::string AnswerFor(int points) {
    routeanswer::Answer a;
    // Point i lies at kLon + 2560 * i, so no two records share a position and the number of
    // records equals the argument.
    for (int i = 0; i < points; ++i) a.records.push_back({kLon + 2560 * i, kLat, 0x80, {}});
    return routeanswer::Encode(a);
}

// Builds a package from a condition and an optional answer; a null answer means the condition
// alone. LoadAnswer is expected to return 0 with an answer and 1 without one. The check is
// non-fatal, so the package is returned even when it fails.
com::Ptr<CRoutePackage> Package(com::Ptr<CRouteCond> cond, const std::string* answer) {
    com::Ptr<CRoutePackage> p = CRoutePackage::Make();
    int32_t code = 0;
    // The temporary made by MakeStream lives until the end of this full expression, so the raw
    // pointer from Get() stays valid for the whole call.
    const int r = p->LoadAnswer(cond.Get(), answer ? MakeStream(*answer).Get() : nullptr, &code);
    EXPECT_EQ(r, answer ? 0 : 1);
    return p;
}

// Values are inserted without escaping and coordinates are passed as text, which lets a test write
// something like "12x" that an integer parameter could not express. A name containing < or & would
// break the XML.
std::string PointXml(const char* tag, const std::string& name, const std::string& lon = "1",
                     const std::string& lat = "2") {
    return "<" + std::string(tag) + "><Name>" + name + "</Name><Longitude>" + lon +
           "</Longitude><Latitude>" + lat + "</Latitude></" + tag + ">";
}

std::string SettingXml(const std::string& way = "car", const std::string& speedCar = "") {
    std::string s = "<Setting><Calc>normal</Calc><Cond>normal</Cond><Way>" + way +
                    "</Way><Hw>default</Hw><Fr>default</Fr><Rest>use</Rest>"
                    "<StartTime></StartTime><Carge>compact-car</Carge>"
                    "<SpeedWalk>3</SpeedWalk><SpeedBicycle>10</SpeedBicycle>";
    // An empty argument leaves the element out altogether, so a test can tell a missing SpeedCar
    // from one that is present with the value "0".
    if (!speedCar.empty()) s += "<SpeedCar>" + speedCar + "</SpeedCar>";
    return s + "<SpeedCarfast>80</SpeedCarfast></Setting>";
}

// The declaration says Shift_JIS but the string is not converted. That holds because the callers
// pass ASCII, which has the same bytes in both encodings.
std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Route>" + body + "</Route>";
}

// GoogleTest builds a new fixture object for every test, so files one test leaves in the route
// folder belong to that test's own environment.
class RouteFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        // A fatal failure in SetUp keeps the test body from running, so no test writes to paths
        // built from an empty folder_. The tests create files in the folder right away, so it has
        // to exist once this returns.
        ASSERT_TRUE(core::GetRouteFolder(&folder_, true));
    }
    std::string InFolder(const std::string& name) const { return folder_ + "/" + name; }

    // Being a member, this is constructed before SetUp asks for the route folder and stays alive
    // until the test is over.
    vln::testing::ScratchUserEnv env_{"routefile"};
    std::string folder_;
};

// Compares the written file with a literal layout, then has outside tools parse and decode it, and
// finally loads it again. The outside step matters because the expected text takes its framing
// from FrameRouteAnswer itself, so the text comparison alone could not show that the framing is
// right.
TEST_F(RouteFile, WriterLayoutFramingAndOutsideOracles) {
    com::Ptr<CRouteCond> cond = MakeCond({{u"東京駅", 100, 200},
                                          {u"ソフト", 300, -400},
                                          {u"via2", 500, 600},
                                          {u"終点", 700, 800}});
    // These two options get values other than those SettingXml uses, so the comparison shows that
    // they are written from the condition and are not fixed text.
    cond->Options().way = u"walk";
    cond->Options().startTime = u"2009/03/05 10:00";
    const std::string answer = AnswerFor(4);
    com::Ptr<CRoutePackage> p = Package(cond, &answer);
    const std::string path = InFolder("layout.vlr");
    ASSERT_EQ(vlnroute::SaveRouteFile(path, p.Get()), 0);

    const std::string bytes = ReadFile(path);
    const std::string framed = vlnroute::FrameRouteAnswer(answer);
    // Spells out one point element. Its closing tag is followed directly by the next point's
    // opening tag; line breaks stand before the first point and before Setting, not between
    // points.
    const auto point = [](const std::string& tag, const std::string& name, int lon, int lat) {
        return "<" + tag + ">\n\t\t<Name>" + name + "</Name>\n\t\t<Longitude>" +
               std::to_string(lon) + "</Longitude>\n\t\t<Latitude>" + std::to_string(lat) +
               "</Latitude>\n\t</" + tag + ">";
    };
    const std::string expected =
        "<Route>\n\t" + point("Start", text::ToCp932(u"東京駅"), 100, 200) +
        point("Pass", text::ToCp932(u"ソフト"), 300, -400) + point("Pass", "via2", 500, 600) +
        point("Goal", text::ToCp932(u"終点"), 700, 800) +
        "\n\t<Setting>\n\t\t<Calc>normal</Calc>\n\t\t<Cond>normal</Cond>\n\t\t<Way>walk</Way>"
        "\n\t\t<Hw>default</Hw>\n\t\t<Fr>default</Fr>\n\t\t<Rest>use</Rest>"
        "\n\t\t<StartTime>2009/03/05 10:00</StartTime>\n\t\t<Carge>compact-car</Carge>"
        "\n\t\t<SpeedWalk>3</SpeedWalk>\n\t\t<SpeedBicycle>10</SpeedBicycle>"
        "\n\t\t<SpeedCar>30</SpeedCar>\n\t\t<SpeedCarfast>80</SpeedCarfast>\n\t</Setting>"
        "\n\t<Result>" + framed + "</Result>\n</Route>";
    EXPECT_NE(bytes.find("encoding=\"Shift_JIS\""), std::string::npos) << bytes;
    // Searching for the text instead of comparing the whole file leaves the exact form of the XML
    // declaration open; the line above checks its encoding alone.
    EXPECT_NE(bytes.find(expected), std::string::npos) << bytes;

    // Well-formed, CP932 throughout, and the Result decodes into header, answer and trailer.
    EXPECT_EQ(Shell("xmllint --noout '" + path + "' 2>&1"), 0);
    // iconv exits with a non-zero status on a byte sequence that is not valid CP932, so the
    // converted text itself can be thrown away.
    EXPECT_EQ(Shell("iconv -f CP932 -t UTF-8 '" + path + "' > /dev/null 2>&1"), 0);
    std::string decoded;
    // The framed text breaks its lines with a newline and a tab. base64 -d accepts newlines but
    // rejects tabs, so tr removes the tabs first.
    ASSERT_EQ(Shell("xmllint --xpath 'string(/Route/Result)' '" + path + "' | tr -d '\\t' | base64 -d",
                  &decoded), 0);
    // Whole blocks of 60 bytes stay as they are and the rest is rounded up to a multiple of 3. For
    // 100 bytes that is 60 + ((40 + 2) / 3) * 3 = 60 + 42 = 102.
    const size_t padded = (answer.size() / 60) * 60 + ((answer.size() % 60 + 2) / 3) * 3;
    ASSERT_EQ(decoded.size(), 6 + padded + 8);
    EXPECT_EQ(decoded.substr(0, 6), "\x82\xA9\x82\xA6\x82\xE9");
    EXPECT_EQ(decoded.substr(6, answer.size()), answer);
    EXPECT_EQ(decoded.substr(decoded.size() - 4), "4649");
    // The 8-byte trailer starts with the padded size, low byte first, and ends with the four
    // characters checked above.
    EXPECT_EQ(uint8_t(decoded[decoded.size() - 8]), padded & 0xFF);

    // And it reads back as the same route.
    com::Ptr<CRoutePackage> back = vlnroute::LoadRouteFile(path);
    ASSERT_TRUE(back);
    const CRouteCond* c = CRouteCond::From(back->Condition());
    ASSERT_TRUE(c);
    // Compares the whole condition, so the Japanese names must survive the way to CP932 and back.
    EXPECT_TRUE(c->IsEqual(*cond));
    ASSERT_TRUE(back->DispList());
    EXPECT_EQ(back->DispList()->Count(), 4);
}

TEST_F(RouteFile, HundredByteAnswerIsFramedInTwoBlocks) {
    std::string answer(100, '\0');
    // Multiplying by 7 gives 100 different byte values, so a lost or swapped piece cannot go
    // unnoticed. They include a zero at i = 73 (512 modulo 256) and values above 0x7F; the last
    // byte is not zero, which sets it apart from the padding.
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = char(i * 7 + 1);
    const std::string framed = vlnroute::FrameRouteAnswer(answer);
    // Header 8, a full block of 80 characters and "\n\t", 40 bytes padded to 42 (56
    // characters) and "\n\t", trailer 12 ending in "=".
    ASSERT_EQ(framed.size(), 8u + 80 + 2 + 56 + 2 + 12);
    // Offset 88 is the 8 header characters plus the 80 of the first block. The second break is at
    // 90 + 56 = 146.
    EXPECT_EQ(framed.substr(88, 2), "\n\t");
    EXPECT_EQ(framed.substr(146, 2), "\n\t");
    EXPECT_EQ(framed.back(), '=');
    // The pieces decode as one text because header, full block and padded rest are 6, 60 and 42
    // bytes, all multiples of 3, so no "=" appears before the trailer.
    const std::string all = vlnroute::Base64Decode(framed);
    ASSERT_EQ(all.size(), 6u + 102 + 8);
    EXPECT_EQ(all.substr(6, 100), answer);
    EXPECT_EQ(all.substr(106, 2), std::string(2, '\0'));
    // The stored size counts the padding: 102, not 100. The literal contains NUL bytes, so its
    // length has to be given explicitly.
    EXPECT_EQ(all.substr(108, 4), std::string("\x66\x00\x00\x00", 4));  // 102
    std::string back;
    ASSERT_TRUE(vlnroute::UnframeRouteAnswer(text::Utf8ToUtf16(framed), &back));
    EXPECT_EQ(back.size(), 102u);
    EXPECT_EQ(back.substr(0, 100), answer);

    // A trailer that does not match the decoded size, a wrong header, too short.
    std::string wrong = all;
    // Says 101 where 102 bytes are present.
    wrong[108] = 0x65;
    EXPECT_FALSE(vlnroute::UnframeRouteAnswer(text::Utf8ToUtf16(vlnroute::Base64Encode(wrong)), &back));
    wrong = all;
    wrong[0] = 0;
    EXPECT_FALSE(vlnroute::UnframeRouteAnswer(text::Utf8ToUtf16(vlnroute::Base64Encode(wrong)), &back));
    // These eight characters are just the encoded 6-byte header, with neither an answer nor a
    // trailer behind it.
    EXPECT_FALSE(vlnroute::UnframeRouteAnswer(u"gqmCpoLp", &back));
}

// The inputs cover lengths that leave a remainder of 0, 1 and 2 after division by 3, hence no, two
// and one "=". The bytes FB FF split into the 6-bit values 62, 63 and 60, which brings in "+" and
// "/".
TEST(RouteFileBase64, EncodeAndDecodeAgreeWithTheAlphabetRules) {
    struct Case {
        std::string bytes, text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {std::string("\xFB\xFF", 2), "+/8="}};
    for (const Case& c : cases) {
        EXPECT_EQ(vlnroute::Base64Encode(c.bytes), c.text);
        EXPECT_EQ(vlnroute::Base64Decode(c.text), c.bytes);
    }
    // Characters outside the alphabet are skipped, a lone last character gives nothing.
    EXPECT_EQ(vlnroute::Base64Decode("Zm\n9v\t Yg=*="), "foob");
    // The fifth character carries 6 bits, too few for a byte, so the output ends after the
    // complete group.
    EXPECT_EQ(vlnroute::Base64Decode("Zm9vY"), "foo");
}

// The file lists Goal, P1, Start, P2 on purpose. The reader must put Start first and Goal last
// while the via points keep their order in the file.
TEST_F(RouteFile, ReaderOrdersPointsAndFillsMissingSpeeds) {
    const std::string path = InFolder("order.vlr");
    WriteFile(path, Doc(PointXml("Goal", "G", "9", "9") + PointXml("Pass", "P1", "3", "4") +
                        PointXml("Start", "S", "-1", "-2") + PointXml("Pass", "P2") +
                        SettingXml("bicycle", "0")));
    com::Ptr<CRoutePackage> p = vlnroute::LoadRouteFile(path);
    ASSERT_TRUE(p);
    const CRouteCond* c = CRouteCond::From(p->Condition());
    ASSERT_TRUE(c);
    ASSERT_EQ(c->Count(), 4);
    const char16_t* names[] = {u"S", u"P1", u"P2", u"G"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->Point(i)->Name(), names[i]);
    EXPECT_EQ(c->Point(0)->Longitude(), -1);
    EXPECT_EQ(c->Point(0)->Latitude(), -2);
    EXPECT_EQ(c->Options().way, u"bicycle");
    EXPECT_EQ(c->Options().speedCar, 30);  // "0" reads as the default
    EXPECT_EQ(p->DispList(), nullptr);     // no Result: the condition alone
    EXPECT_EQ(p->AnswerStream(), nullptr);

    // SettingXml without arguments leaves SpeedCar out, so the same default has to appear for an
    // absent element as for "0".
    WriteFile(path, Doc(PointXml("Start", "S") + PointXml("Goal", "G") + SettingXml()));
    p = vlnroute::LoadRouteFile(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(CRouteCond::From(p->Condition())->Options().speedCar, 30);  // missing
}

TEST_F(RouteFile, InvalidFilesLoadAsNull) {
    // The smallest set of points that loads. Many of the cases below add one defect to it.
    const std::string two = PointXml("Start", "S") + PointXml("Goal", "G");
    std::string sixPasses = PointXml("Start", "S");
    for (int i = 0; i < 6; ++i) sixPasses += PointXml("Pass", "P");
    sixPasses += PointXml("Goal", "G") + SettingXml();
    const std::string name127(127, 'n'), name128(128, 'n');
    // A correctly framed answer that also parses. The failing Result cases differ from it in one
    // of those two respects.
    const std::string goodResult =
        "<Result>" + vlnroute::FrameRouteAnswer(AnswerFor(2)) + "</Result>";
    // "no goal" and "no setting" still have three children, like "plain", so counting elements
    // would not catch them. 4294967296 is 2 to the power 32; a reader that kept the low 32 bits
    // would see 0 and accept it. "xyz" is framed correctly but is no answer, and then the whole
    // file is refused rather than loaded without its answer.
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"plain", Doc(two + SettingXml()), true},
        {"with answer", Doc(two + SettingXml() + goodResult), true},
        {"127 characters", Doc(PointXml("Start", name127) + PointXml("Goal", "G") + SettingXml()), true},
        {"six via points", Doc(sixPasses), false},
        {"way train", Doc(two + SettingXml("train")), false},
        {"128 characters", Doc(PointXml("Start", name128) + PointXml("Goal", "G") + SettingXml()), false},
        {"empty name", Doc(PointXml("Start", "") + PointXml("Goal", "G") + SettingXml()), false},
        {"coordinate not decimal", Doc(PointXml("Start", "S", "12x") + PointXml("Goal", "G") + SettingXml()), false},
        {"coordinate too large", Doc(PointXml("Start", "S", "4294967296") + PointXml("Goal", "G") + SettingXml()), false},
        {"no goal", Doc(PointXml("Start", "S") + PointXml("Pass", "P") + SettingXml()), false},
        {"two starts", Doc(PointXml("Start", "S") + two + SettingXml()), false},
        {"no setting", Doc(two + PointXml("Pass", "P")), false},
        {"unknown child", Doc(two + SettingXml() + "<Extra>1</Extra>"), false},
        {"empty result", Doc(two + SettingXml() + "<Result></Result>"), false},
        {"result not framed", Doc(two + SettingXml() + "<Result>QUJD</Result>"), false},
        {"answer does not parse",
         Doc(two + SettingXml() + "<Result>" + vlnroute::FrameRouteAnswer("xyz") + "</Result>"), false},
        {"not a route", "<?xml version=\"1.0\"?><Other/>", false},
        {"not XML", "<Route><Start>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = InFolder("case.vlr");
        WriteFile(path, c.bytes);
        EXPECT_EQ(static_cast<bool>(vlnroute::LoadRouteFile(path)), c.loads);
    }
    EXPECT_FALSE(vlnroute::LoadRouteFile(InFolder("missing.vlr")));
}

TEST_F(RouteFile, SaveRefusesWhatLoadWouldRefuseAndKeepsTheOldFileWhole) {
    const std::string path = InFolder("kept.vlr");
    // The old content is not a route file at all, so any change to it is easy to see.
    WriteFile(path, "old bytes");
    struct Case {
        const char* what;
        com::Ptr<CRouteCond> cond;
    } cases[] = {
        {"one point", MakeCond({{u"S", 1, 1}})},
        {"empty name", MakeCond({{u"", 1, 1}, {u"G", 2, 2}})},
        {"128 characters", MakeCond({{std::u16string(128, u'x').c_str(), 1, 1}, {u"G", 2, 2}})},
        {"six via points", MakeCond({{u"S", 1, 1}, {u"1", 1, 1}, {u"2", 1, 1}, {u"3", 1, 1},
                                     {u"4", 1, 1}, {u"5", 1, 1}, {u"6", 1, 1}, {u"G", 2, 2}})},
        {"unknown word", [] {
             // MakeCond receives the points alone, so the option has to be changed on the finished
             // condition.
             com::Ptr<CRouteCond> c = MakeCond({{u"S", 1, 1}, {u"G", 2, 2}});
             c->Options().way = u"train";
             return c;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Package expects LoadAnswer to return 1 for these conditions too, so the refusal has to
        // come from SaveRouteFile.
        com::Ptr<CRoutePackage> p = Package(c.cond, nullptr);
        EXPECT_EQ(vlnroute::SaveRouteFile(path, p.Get()), -1);
        EXPECT_EQ(ReadFile(path), "old bytes");
    }
    EXPECT_EQ(vlnroute::SaveRouteFile(path, nullptr), -1);
    // A folder that cannot take the file: nothing is left behind.
    com::Ptr<CRoutePackage> good = Package(MakeCond({{u"S", 1, 1}, {u"G", 2, 2}}), nullptr);
    // The folder "no" does not exist, and saving is expected to fail rather than create it.
    EXPECT_EQ(vlnroute::SaveRouteFile(InFolder("no/such.vlr"), good.Get()), -1);
    const std::string locked = InFolder("locked");
    fs::create_directory(locked);
    WriteFile(locked + "/old.vlr", "old");
    // Mode 0500 allows listing the folder but not adding or renaming entries. old.vlr itself stays
    // writable, so a writer that simply opened and overwrote it would succeed; the expected -1
    // requires a save that goes through a new file in the folder.
    chmod(locked.c_str(), 0500);
    // Root is not bound by the mode bits, so as root the save would work and the checks would
    // fail.
    if (geteuid() != 0) {
        EXPECT_EQ(vlnroute::SaveRouteFile(locked + "/old.vlr", good.Get()), -1);
        EXPECT_EQ(ReadFile(locked + "/old.vlr"), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
    }
    // Write permission is needed again for the directories created next.
    chmod(locked.c_str(), 0700);
    // A folder in the file's place cannot be replaced; no temporary file stays beside it.
    const std::string taken = locked + "/taken.vlr";
    // A non-empty directory: renaming a file over it fails, which makes the save fail at its last
    // step instead of its first.
    fs::create_directories(taken + "/inner");
    EXPECT_EQ(vlnroute::SaveRouteFile(taken, good.Get()), -1);
    EXPECT_TRUE(fs::is_directory(taken + "/inner"));
    // The two entries are old.vlr and taken.vlr; the iterator does not descend, so inner is not
    // counted. A leftover temporary file would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 2);
    // A package without an answer is written without Result and reads back as its condition.
    ASSERT_EQ(vlnroute::SaveRouteFile(path, good.Get()), 0);
    EXPECT_EQ(ReadFile(path).find("Result"), std::string::npos);
    com::Ptr<CRoutePackage> back = vlnroute::LoadRouteFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->DispList(), nullptr);
    EXPECT_EQ(CRouteCond::From(back->Condition())->Count(), 2);
}

TEST_F(RouteFile, NameRule) {
    WriteFile(InFolder("exists.vlr"), "x");
    // The link's target does not exist, so a check that follows links would report the name as
    // free. The expected -4 needs a look at the link itself.
    ASSERT_EQ(symlink("/nonexistent/target", InFolder("dangling.vlr").c_str()), 0);
    // The lengths follow a limit of 255 bytes for the file name with ".vlr": 251 + 4 = 255 passes,
    // 252 + 4 = 256 does not. Japanese characters count as 3 UTF-8 bytes: 83 give 249 + 4 = 253,
    // while 85 give 255 + 4 = 259, although they are just 170 bytes in CP932. The 0x5C trail byte
    // equals a backslash, so testing CP932 bytes one by one would wrongly refuse that name.
    struct Case {
        const char* what;
        std::u16string name;
        int status;
    } cases[] = {
        {"plain", u"Tokyo to Osaka", 0},
        {"double-byte with 0x5C trail byte", u"ソフト表", 0},
        {"empty", u"", -1},
        {"slash", u"a/b", -2},
        {"backslash", u"a\\b", -2},
        {"colon", u"a:b", -2},
        {"tab", u"a\tb", -2},
        {"vertical bar", u"a|b", -2},
        {"NUL", std::u16string(u"a\0b", 3), -2},
        {"not in CP932", u"a\U0001F600", -2},
        {"period first", u".hidden", -5},
        {"period later", u"a.b", 0},
        {"259 CP932 bytes, file name too long", std::u16string(259, u'a'), -3},
        {"260 CP932 bytes", std::u16string(260, u'a'), -3},
        {"251 bytes plus .vlr", std::u16string(251, u'a'), 0},
        {"252 bytes plus .vlr", std::u16string(252, u'a'), -3},
        {"85 Japanese characters are 255 UTF-8 bytes", std::u16string(85, u'あ'), -3},
        {"83 Japanese characters", std::u16string(83, u'あ'), 0},
        {"existing file", u"exists", -4},
        {"dangling link", u"dangling", -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vlnroute::CheckRouteName(c.name), c.status);
    }
    // Without an extension the folder and name must stay below 248 bytes.
    EXPECT_EQ(vlnroute::CheckRouteNameInFolder("/f", std::u16string(244, u'a'), ""), 0);
    // The separator counts too: "/f", "/" and 244 letters make 247 bytes, and 245 letters make
    // 248.
    EXPECT_EQ(vlnroute::CheckRouteNameInFolder("/f", std::u16string(245, u'a'), ""), -3);
}

TEST_F(RouteFile, AddRouteSavesOnlyValidFilesInTheRouteFolder) {
    const std::string valid = Doc(PointXml("Start", "S") + PointXml("Goal", "G") + SettingXml() +
                                  "<Result>" + vlnroute::FrameRouteAnswer(AnswerFor(2)) +
                                  "</Result>");
    const std::u16string blob = text::Utf8ToUtf16(vlnroute::Base64Encode(valid));
    const auto b64 = [](const std::string& s) {
        return text::Utf8ToUtf16(vlnroute::Base64Encode(s));
    };
    const std::string outside = env_.Path("outside.vlr");
    // The cases for bad content use an acceptable path, and those for a bad path use the valid
    // blob, so each status has a single cause. The order matters at the end: the replacing case
    // relies on the one before it having saved handed.vlr. An existing file is no obstacle here,
    // unlike in CheckRouteName, which answers -4 for it.
    struct Case {
        const char* what;
        std::string path;
        std::u16string blob;
        int status;
    } cases[] = {
        {"not XML", InFolder("a.vlr"), b64("<Route>"), -1},
        {"not a route file", InFolder("a.vlr"), b64(Doc("")), -2},
        {"framing does not check",
         InFolder("a.vlr"),
         b64(Doc(PointXml("Start", "S") + PointXml("Goal", "G") + SettingXml() +
                 "<Result>QUJD</Result>")),
         -2},
        {"outside the route folder", outside, blob, -3},
        {"in a subfolder", InFolder("sub/a.vlr"), blob, -3},
        {"climbing out", InFolder("../a.vlr"), blob, -3},
        {"another extension", InFolder("a.txt"), blob, -3},
        {"a name the rule refuses", InFolder(".a.vlr"), blob, -3},
        {"saved", InFolder("handed.vlr"), blob, 0},
        {"an existing file is replaced", InFolder("handed.vlr"), blob, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vlnroute::AddRouteFile(c.path, c.blob), c.status);
    }
    EXPECT_FALSE(fs::exists(outside));
    // Three cases aimed at this name with content that is refused, so its absence shows that
    // checking comes before writing.
    EXPECT_FALSE(fs::exists(InFolder("a.vlr")));
    EXPECT_FALSE(fs::exists(env_.Path("data/Norvik Veloranet/a.vlr")));
    com::Ptr<CRoutePackage> p = vlnroute::LoadRouteFile(InFolder("handed.vlr"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->DispList());
    // Line breaks in the Base64 text are skipped.
    std::u16string broken = blob;
    // Position 10 lies inside a group of four characters (8 to 11), so the decoder has to carry
    // its partial bits across the line break.
    broken.insert(10, u"\r\n");
    EXPECT_EQ(vlnroute::AddRouteFile(InFolder("broken.vlr"), broken), 0);
}

}  // namespace

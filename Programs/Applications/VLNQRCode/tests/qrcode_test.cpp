// The QR code object against a recording frame: the link text, the picture and its file
// (sampled back against an independent encoder and read by a barcode reader), and the
// failures of each step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNQRCode/QRCodeObject.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/object.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/testing/scratch_env.h"

namespace {

using vlnqrcode::CVLNQRCodeObject;
using vln::testing::CallName;

// Coordinates count 1/256 of a second, so a degree is 921600.
constexpr int32_t kDeg = 3600 * 256;
// 139°38'45.0" E, 35°40'12.5" N.
constexpr int32_t kLon = 139 * kDeg + 38 * 60 * 256 + 45 * 256;
// The last term, 128, is the half second of 12.5.
constexpr int32_t kLat = 35 * kDeg + 40 * 60 * 256 + 12 * 256 + 128;

// Two lower-case digits a byte. The link contains "&" and "?", which a shell would interpret; as
// hex it can stand bare on the command line.
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte above 127 does not give a negative index into the digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A file that cannot be opened yields an empty string, which the size and content checks of the
// tests then catch.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads a little-endian number from its highest byte down: 66 75 00 00 gives 0x7566 = 30054. The
// caller has to make sure that the bytes exist.
uint32_t Le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Drives the object directly, without class registration, against a recording frame in a scratch
// user environment. Members are destroyed in reverse order, so the object goes before the frame
// and both before the environment.
class QRCode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        SetPosition(kLon, kLat, 6250);
        frame_.AcceptSinks();
        // The constructor fixes the path of the file, so the scratch environment must already
        // stand.
        obj_ = com::Make<CVLNQRCodeObject>();
        ASSERT_EQ(CallName(obj_->Dispatch(), u"ConnectFrame", {com::Variant(frame_.Dispatch())}), S_OK);
    }
    void TearDown() override {
        // obj_ is null when SetUp stopped before making it.
        if (obj_) CallName(obj_->Dispatch(), u"DisconnectFrame");
    }
    // Replaces what the frame answers; the next MakeQRCode reads it without any event.
    void SetPosition(int32_t lon, int32_t lat, int32_t scale) {
        com::Variant a(lon), b(lat), c(scale);
        core::PutItemProperty(frame_.global, u"Longitude", &a);
        core::PutItemProperty(frame_.global, u"Latitude", &b);
        core::PutItemProperty(frame_.global, u"RealScale", &c);
    }
    // Goes through the dispatch interface as a page does. A failed step shows in the returned
    // status, while the call itself still gives S_OK.
    int32_t Make() {
        com::Variant r;
        EXPECT_EQ(CallName(obj_->Dispatch(), u"MakeQRCode", {}, &r), S_OK);
        return com::ToI4(r);
    }

    vln::testing::ScratchUserEnv env_{"qrcode"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<CVLNQRCodeObject> obj_;
};

// Holds the text fixed for known scales: 6250 gives zoom 10 and 3125 gives 11, while 1562 and 781
// share 12. A scale outside the list, 4321, falls to the same zoom as 6250.
TEST(QRText, PositionTextsAndZoomNumbers) {
    struct Row {
        int32_t lon, lat, scale;
        const char* expected;
    } rows[] = {
        {kLon, kLat, 6250, "MAP=E139.38.45.0N35.40.12.5&ZM=10&PID=VLNd0411"},
        {kLon, kLat, 781, "MAP=E139.38.45.0N35.40.12.5&ZM=12&PID=VLNd0411"},
        {kLon, kLat, 1562, "MAP=E139.38.45.0N35.40.12.5&ZM=12&PID=VLNd0411"},
        {kLon, kLat, 3125, "MAP=E139.38.45.0N35.40.12.5&ZM=11&PID=VLNd0411"},
        {kLon, kLat, 6400000, "MAP=E139.38.45.0N35.40.12.5&ZM=0&PID=VLNd0411"},
        {kLon, kLat, 4321, "MAP=E139.38.45.0N35.40.12.5&ZM=10&PID=VLNd0411"},  // not a scale
        // 44.953 seconds: the tenths round to ten and carry into the seconds.
        {kLon - 256 + 244, kLat, 6250, "MAP=E139.38.45.0N35.40.12.5&ZM=10&PID=VLNd0411"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(vlnqrcode::BuildQRText(r.lon, r.lat, r.scale), std::string("http://qr.invalid/qr.cgi?") + r.expected);
}

// Checks each header field by its offset, then compares the file's rows with the picture kept in
// memory.
TEST_F(QRCode, TheFileIsA30054ByteBmpOfThePictureBottomRowFirst) {
    ASSERT_EQ(Make(), vlnqrcode::kQRDone);
    const std::string path = env_.data() + "/Norvik Veloranet/Temp/QRCode.bmp";
    EXPECT_EQ(obj_->BitmapFilePath(), path);
    const std::string bmp = ReadAll(path);
    // Fatal, because the reads at fixed offsets below rely on this length.
    ASSERT_EQ(bmp.size(), 30054u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le(bmp, 2, 4), 30054u);
    // The two reserved 16-bit fields, read as one number.
    EXPECT_EQ(Le(bmp, 6, 4), 0u);
    // The pixels start after both headers: 14 + 40.
    EXPECT_EQ(Le(bmp, 10, 4), 54u);
    EXPECT_EQ(Le(bmp, 14, 4), 40u);
    EXPECT_EQ(Le(bmp, 18, 4), 100u);
    EXPECT_EQ(Le(bmp, 22, 4), 100u);
    EXPECT_EQ(Le(bmp, 26, 2), 1u);
    EXPECT_EQ(Le(bmp, 28, 2), 24u);
    EXPECT_EQ(Le(bmp, 30, 4), 0u);
    EXPECT_EQ(Le(bmp, 34, 4), 30000u);
    const vlnqrcode::QRPicture& picture = obj_->Picture();
    for (int y = 0; y < 100; ++y) {
        // Picture row 0 lies last in the file, at 54 + 99 * 300 = 29754, and row 99 directly after
        // the headers.
        const std::string fileRow = bmp.substr(54 + static_cast<size_t>(99 - y) * 300, 300);
        const std::string pictureRow(reinterpret_cast<const char*>(&picture.bgr[static_cast<size_t>(y) * 300]), 300);
        ASSERT_EQ(fileRow, pictureRow) << "row " << y;
    }
    // The white border of ten pixels.
    for (int i = 0; i < 100; ++i)
        for (int j : {0, 9, 90, 99}) {
            // The symbol covers pixels 10 to 89, so 0 and 9, 90 and 99 are the outermost and
            // innermost lines of the border, checked both down and across.
            EXPECT_FALSE(picture.Dark(i, j));
            EXPECT_FALSE(picture.Dark(j, i));
        }
}

// Encodes the object's text a second time with a separate script and compares module by module, so
// an error in the encoder or in the stretching shows up at its row and column.
TEST_F(QRCode, ThePictureSamplesBackToTheSymbolOfAnIndependentEncoder) {
    for (int32_t scale : {781, 6250, 100000}) {
        // The scale also shifts the position, so each round encodes a different text.
        SetPosition(kLon + scale, kLat - scale, scale);
        ASSERT_EQ(Make(), vlnqrcode::kQRDone);
        const std::string rows = print_test::Output(std::string("/usr/bin/python3 ") + VLN_QR_ORACLE + " " + Hex(obj_->Text()));
        std::vector<std::string> oracle;
        std::istringstream in(rows);
        for (std::string line; std::getline(in, line);) oracle.push_back(line);
        // The script prints one line for each row of modules, so the number of lines is the side.
        const int side = static_cast<int>(oracle.size());
        // 21 modules is the smallest QR symbol; fewer lines mean that the script failed, and the
        // message shows what it printed.
        ASSERT_GE(side, 21) << rows;
        const vlnqrcode::QRPicture& picture = obj_->Picture();
        // Each module's first pixel: the smallest x with x * side / 80 == column.
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
                // The division is rounded up. With side 37, column 1 gives (80 + 36) / 37 = 3, and
                // 3 * 37 / 80 is 1 while 2 * 37 / 80 is still 0. The 10 added below steps over the
                // border.
                const int x = (c * 80 + side - 1) / side, y = (r * 80 + side - 1) / side;
                ASSERT_EQ(picture.Dark(10 + x, 10 + y), oracle[r][c] == '1') << r << "," << c;
            }
    }
}

TEST_F(QRCode, ABarcodeReaderReadsTheLinkFromAnEnlargement) {
    ASSERT_EQ(Make(), vlnqrcode::kQRDone);
    // At 2.16 pixels a module the 100 x 100 picture itself is too coarse for the reader; four
    // times enlarged, nearest neighbour, it reads.
    const vlnqrcode::QRPicture& picture = obj_->Picture();
    std::string pgm = "P5\n400 400\n255\n";
    // Dividing by 4 gives each picture pixel a 4 x 4 block without blending.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) pgm += picture.Dark(x / 4, y / 4) ? '\0' : '\xff';
    const std::string file = env_.Path("code.pgm");
    std::ofstream(file, std::ios::binary) << pgm;
    const std::string read = print_test::Output("zbarimg -q --raw '" + file + "'");
    // The reader adds the newline to the text.
    EXPECT_EQ(read, obj_->Text() + "\n");
}

// Covers both ways of finding something in the file's place: an earlier code, and a symbolic link
// to a foreign file.
TEST_F(QRCode, ARepeatedCodeOverwritesTheFileAndNeverWritesThroughALink) {
    ASSERT_EQ(Make(), vlnqrcode::kQRDone);
    const std::string path = obj_->BitmapFilePath();
    const std::string first = ReadAll(path);
    // The position and scale must differ, or the second file would equal the first and prove
    // nothing.
    SetPosition(kLon + 100000, kLat, 25000);
    ASSERT_EQ(Make(), vlnqrcode::kQRDone);
    EXPECT_NE(ReadAll(path), first);
    // A link put in the file's place is replaced, its target left alone.
    const std::string target = env_.Path("elsewhere.txt");
    std::ofstream(target) << "keep";
    // symlink fails on an existing name, so the file of the last code is removed first.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    ASSERT_EQ(Make(), vlnqrcode::kQRDone);
    EXPECT_EQ(ReadAll(target), "keep");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and report its target as a regular
    // file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadAll(path).size(), 30054u);
}

// Makes the last step fail while the steps before it succeed.
TEST_F(QRCode, AFileInTheTempFoldersPlaceGivesMinusThreeAndKeepsThePicture) {
    const std::string temp = env_.data() + "/Norvik Veloranet/Temp";
    std::error_code ec;
    // The object's constructor has already made the folder, which would keep the file from being
    // created.
    std::filesystem::remove_all(temp, ec);
    std::ofstream(temp) << "not a folder";
    ASSERT_EQ(Make(), vlnqrcode::kQRNotWritten);
    EXPECT_FALSE(obj_->Picture().Empty());
    // The failed write must leave the blocking file as it was.
    EXPECT_EQ(ReadAll(temp), "not a folder");
}

TEST_F(QRCode, NoPositionGivesMinusOneAndNoPictureNothingToCopy) {
    com::Variant r;
    // Nothing has been made yet in this test, so the picture is empty.
    ASSERT_EQ(CallName(obj_->Dispatch(), u"CopyQR", {}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), vlnqrcode::kQRNoClipboard);
    // Never connected to a frame, so there is nothing to read a position from.
    com::Ptr<CVLNQRCodeObject> lone = com::Make<CVLNQRCodeObject>();
    ASSERT_EQ(CallName(lone->Dispatch(), u"MakeQRCode", {}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), vlnqrcode::kQRNoText);
}

// Follows the events from the object's dispatch interface to the page's functions, and the
// subscription from connecting to disconnecting.
TEST_F(QRCode, EventsCallThePagesHandlersAndTheObjectListensToTheFrame) {
    EXPECT_FALSE(frame_.Calls("Frame.Advise").empty());
    auto pos = vln::testing::MakeFunction("pos", frame_.log);
    auto scale = vln::testing::MakeFunction("scale", frame_.log);
    IDispatch* d = obj_->Dispatch();
    // Assigned as a property, the way a script sets it, so the function reaches the object as a
    // put value.
    ASSERT_EQ(CallName(d, u"OnChangedPosHandler", {com::Variant(pos->Dispatch())}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
    ASSERT_EQ(CallName(d, u"OnChangedRealScaleHandler", {com::Variant(scale->Dispatch())}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
    EXPECT_EQ(CallName(d, u"OnChangedPosition", {com::Variant(u""), com::Variant(kLon), com::Variant(kLat), com::Variant(u"")}), S_OK);
    EXPECT_EQ(CallName(d, u"OnChangedRealScale", {com::Variant(u""), com::Variant(3125)}), S_OK);
    // Exactly one call each: a position event must not also run the scale handler, nor the other
    // way round.
    EXPECT_EQ(frame_.Calls("pos").size(), 1u);
    EXPECT_EQ(frame_.Calls("scale").size(), 1u);
    com::Variant url;
    ASSERT_EQ(CallName(d, u"GetBitmapFilePath", {}, &url), S_OK);
    // No code has been made here; the address does not depend on the file.
    EXPECT_EQ(com::ToStr(url), u"vlnfile://qrcode/QRCode.bmp");
    ASSERT_EQ(CallName(d, u"DisconnectFrame"), S_OK);
    EXPECT_FALSE(frame_.Calls("Frame.UnAdvise").empty());
}

}  // namespace

// The QR code page over the real object of VLNQRCode.so, created by its ProgID: the picture
// shown from the Temp folder, made again a second after the map stopped moving, and copied to
// the clipboard, read back with xclip and a barcode reader.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/gdi/picture.h"
#include "platform/loop/loop.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/text/codepage.h"
#include "platform/web/testing/PageHost.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

// Coordinates count 1/256 of a second: a degree is 3600 * 256 = 921600 and a minute 60 * 256 =
// 15360, so this is 139 degrees 42 minutes.
constexpr int32_t kLon = 139 * 921600 + 42 * 15360;
constexpr int32_t kLat = 35 * 921600 + 41 * 15360;

// One message box the page asked for, recorded in place of being shown.
struct Box {
    std::string text, caption;
};

class QRCodePages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("qrcode-pages");
        // Started once for the whole suite; SetUp asserts the kept result before each test.
        loopReady_ = loop::Init();
    }
    void SetUp() override {
        PageHost::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        // The environment variable and this override both point at the staged files; TearDown
        // takes both back.
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        log_ = frame_->log;
        SetPosition(kLon, kLat, 6250);
        plugins_ = MakeObject("PluginManager", log_);
        // Answers the same object for whatever name is asked. obj_ is read at the time of the
        // call, so this can be set up before the object is created below.
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(obj_.Get()).Detach(r);
            return S_OK;
        });
        frame_->frame->SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame_->frame->SetMethod(u"StopPlugin");
        frame_->AcceptSinks();
        window_ = MakeObject("Window", log_);
        // The page's text and caption are its first two arguments; at() throws if the page passes
        // fewer.
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>& a, VARIANT*) {
            boxes_.push_back({text::Utf16ToUtf8(com::ToStr(a.at(0))), text::Utf16ToUtf8(com::ToStr(a.at(1)))});
            return S_OK;
        });
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        SetExternal(external_.Get());
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.VLNQRCodeObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        // Connected before a test shows the page, because the object reads the position from this
        // frame.
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}), S_OK);
    }
    void TearDown() override {
        // The page goes first, then the object is disconnected while frame_ still exists.
        PageHost::TearDown();
        // obj_ is null when SetUp stopped before creating it.
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        loop::Pump();
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    // Changes only what the frame answers; no event is raised, so a test that wants the page to
    // notice must also call OnChangedPosition.
    void SetPosition(int32_t lon, int32_t lat, int32_t scale) {
        com::Variant a(lon), b(lat), c(scale);
        core::PutItemProperty(frame_->global, u"Longitude", &a);
        core::PutItemProperty(frame_->global, u"Latitude", &b);
        core::PutItemProperty(frame_->global, u"RealScale", &c);
    }
    void ShowPage() {
        if (!View()) CreateView(300, 260);
        Show("res://app/VLNQRCode/QRCode.html", [&] {
            // A broken image also counts as complete, but its natural width is 0; asking for 100
            // makes sure the picture was really loaded.
            return Run("(function () { var i = document.getElementById('QRImage');"
                       " return String(!!i && i.complete && i.naturalWidth === 100); })()") == "true";
        });
    }
    // The link a picture holds, read four times enlarged.
    std::string Decode(const gdi::Image24& image) {
        // A binary greyscale file with one byte a pixel; a picture of 100 x 100 becomes 400 x 400.
        std::string pgm = "P5\n" + std::to_string(image.width * 4) + " " + std::to_string(image.height * 4) + "\n255\n";
        // Dividing by 4 repeats each pixel in a 4 x 4 block. One colour byte is enough to tell
        // black from white, with the limit at 128.
        for (int y = 0; y < image.height * 4; ++y)
            for (int x = 0; x < image.width * 4; ++x)
                pgm += (image.GetPixel(x / 4, y / 4) & 0xFF) < 128 ? '\0' : '\xff';
        const std::string file = UserEnv().Path("read.pgm");
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the reader opens it.
        std::ofstream(file, std::ios::binary) << pgm;
        // The reader ends the text with a newline, hence the "\n" in the expectations.
        return print_test::Output("zbarimg -q --raw '" + file + "'");
    }
    // The link for the position and scale set in SetUp: 139 degrees 42 minutes east, 35 degrees 41
    // minutes north, and zoom 10 for scale 6250.
    std::string Link() const {
        return "http://qr.invalid/qr.cgi?MAP=E139.42.0.0N35.41.0.0&ZM=10&PID=VLNd0411";
    }

    static inline bool loopReady_ = false;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_;
    com::DispPtr external_, obj_;
    std::vector<Box> boxes_;
};

TEST_F(QRCodePages, ShowsTheCodeAndMakesItAgainOnceTheMapStandsStill) {
    ShowPage();
    const std::string first = Run("document.getElementById('QRImage').src");
    // The object's own address ends at the file name; what follows the question mark is added by
    // the page and lets a remade picture have a new address.
    EXPECT_EQ(first.rfind("vlnfile://qrcode/QRCode.bmp?", 0), 0u) << first;
    // The picture the page shows is the object's.
    std::string bytes;
    std::error_code ec;
    ASSERT_TRUE(vfs::ReadFile(UserEnv().data() + "/Norvik Veloranet/Temp/QRCode.bmp", &bytes, ec));
    gdi::Image24 image;
    ASSERT_TRUE(gdi::DecodePicture(bytes.data(), bytes.size(), &image));
    EXPECT_EQ(Decode(image), Link() + "\n");

    // The map moves: the page waits until the position has stood for a second.
    SetPosition(kLon + 921600, kLat, 25000);
    // The object ignores the event's arguments and reads the position from the frame, so
    // SetPosition has to come first.
    CallName(obj_.Get(), u"OnChangedPosition",
             {com::Variant(u""), com::Variant(kLon + 921600), com::Variant(kLat), com::Variant(u"")});
    // The file name never changes between codes, so a different src is the sign that the page has
    // loaded the picture anew.
    ASSERT_TRUE(WaitFor("document.getElementById('QRImage').src !== " + std::string("'") + first + "'"));
    ASSERT_TRUE(vfs::ReadFile(UserEnv().data() + "/Norvik Veloranet/Temp/QRCode.bmp", &bytes, ec));
    ASSERT_TRUE(gdi::DecodePicture(bytes.data(), bytes.size(), &image));
    // One degree more gives E140, and scale 25000 gives zoom 8.
    EXPECT_EQ(Decode(image), "http://qr.invalid/qr.cgi?MAP=E140.42.0.0N35.41.0.0&ZM=8&PID=VLNd0411\n");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(QRCodePages, CopyPutsThePictureOnTheClipboard) {
    ShowPage();
    // "0" is kQRDone, passed on by the page's function.
    EXPECT_EQ(Run("String(QR_Copy())"), "0");
    loop::Pump();
    const std::string png = UserEnv().Path("clip.png");
    // xclip waits for the clipboard's owner, this process: it is served meanwhile.
    std::string out;
    const std::string command = "xclip -selection clipboard -t image/png -o > '" + png + "'";
    bool done = false;
    std::thread reader([&] {
        out = print_test::Output(command);
        done = true;
    });
    // Joining the thread straight away would block this one, which has to answer xclip's request
    // before the thread can finish.
    WaitUntil([&] { return done; }, 10000);
    reader.join();
    std::string bytes;
    std::error_code ec;
    ASSERT_TRUE(vfs::ReadFile(png, &bytes, ec));
    gdi::Image24 image;
    ASSERT_TRUE(gdi::DecodePicture(bytes.data(), bytes.size(), &image));
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(Decode(image), Link() + "\n");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(QRCodePages, AFailedCodeIsReportedWithItsStatus) {
    // A file where the Temp folder belongs: the code shows nothing and says why.
    const std::string temp = UserEnv().data() + "/Norvik Veloranet/Temp";
    std::error_code ec;
    // The object created in SetUp has already made the folder, so it is removed before a file can
    // take its name.
    vfs::DeleteTree(temp, ec);
    std::ofstream(temp) << "x";
    if (!View()) CreateView(300, 260);
    // ShowPage would wait for a loaded picture that cannot come here; the message box ends the
    // wait instead.
    Show("res://app/VLNQRCode/QRCode.html", [&] { return !boxes_.empty(); });
    ASSERT_EQ(boxes_.size(), 1u);
    // The number in brackets is kQRNotWritten: encoding and drawing succeeded and only the file
    // failed.
    EXPECT_EQ(boxes_[0].text, "2次元バーコード（QRコード）の表示に失敗しました。[-3]");
    EXPECT_EQ(boxes_[0].caption, "divadav");
    // The kept picture is still copied.
    EXPECT_EQ(Run("String(QR_Copy())"), "0");
    // Clears the way for a Temp folder to be made there again.
    vfs::RemoveFile(temp, ec);
}

}  // namespace

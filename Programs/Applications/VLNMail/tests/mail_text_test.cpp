// The mail text: its exact form for fixed positions, its map part against the QR code's, its
// WGS 84 position against PROJ across Japan, numbers under a decimal-comma locale, and the
// object's calls through its dual interface.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>
#include <string>

#include "Programs/Applications/VLNMail/MailObject.h"
#include "Programs/Applications/VLNMail/MailText.h"
#include "Programs/Applications/VLNPrint/qrencode/QRLink.h"
#include "Programs/Applications/VLNRoute/mail/tests/mail_testing.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/object.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace {

using vln::testing::CallName;

// One degree in 1/256 arc-seconds, 921600. A minute is 15360 and a second 256.
constexpr int32_t kDeg = 3600 * 256;
constexpr int32_t kLon = 139 * kDeg + 45 * 60 * 256 + 30 * 256;  // 139°45'30" E
constexpr int32_t kLat = 35 * kDeg + 40 * 60 * 256 + 15 * 256;   // 35°40'15" N

std::string Utf8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// The expected navigation part is computed with TokyoToWgs84 itself, so the comparison proves the
// form of the text; the conversion is checked on its own below and against PROJ.
TEST(MailText, ExactTextForAFixedPosition) {
    const std::string text = Utf8(vlnmail::MakeMailText(kLon, kLat, 6250, u"m.example.invalid"));
    double lat = 0, lon = 0;
    vlnmail::TokyoToWgs84(kLon, kLat, &lat, &lon);
    char ll[64];
    std::snprintf(ll, sizeof ll, "ll=%.6f,%.6f", lat, lon);
    EXPECT_EQ(text, "地図 URL:\r\nhttp://m.example.invalid/receiven.cgi?MAP=E139.45.30.0N35.40.15.0&ZM=10\r\n"
                    "NaviCon:\r\nnavicon://setPOI?ver=1.3&" + std::string(ll) + "&appName=QbTr7wZe");
    // (106950 × 35.670833 − 17464 × 139.758333 − 4601700) / 1000000000 is about −0.00323, and
    // subtracting it moves the latitude north. The tolerance of 0.0002 degrees is about 22 m.
    EXPECT_NEAR(lat, 35.67083 + 0.00323, 0.0002);  // the datum moves it about 320 m north-west
    // Different scales can share a zoom level, as 781 and 1562 do. The CR LF in each pattern makes
    // sure the number ends there, so that a longer one starting with the same digits does not
    // match.
    struct Row {
        int32_t scale;
        const char* zoom;
    } rows[] = {{6250, "&ZM=10\r\n"}, {781, "&ZM=12\r\n"}, {1562, "&ZM=12\r\n"}, {6400000, "&ZM=0\r\n"}};
    for (const Row& r : rows) {
        const std::string t = Utf8(vlnmail::MakeMailText(kLon, kLat, r.scale, u"h.invalid"));
        EXPECT_NE(t.find(r.zoom), std::string::npos) << r.scale;
        // The map part is the QR code's of the same moment.
        const std::string qr = qrencode::QRLinkText("", kLon, kLat, r.scale, "X");
        // With an empty first argument the QR text begins with the map parameter; cutting it at
        // "&PID=" leaves the part both links share.
        EXPECT_NE(t.find("receiven.cgi?" + qr.substr(0, qr.find("&PID="))), std::string::npos);
    }
}

// Takes the text once before the locale changes and once under it; the two must be equal to the
// last character.
TEST(MailText, NumbersKeepTheirDecimalPointUnderADecimalCommaLocale) {
    const std::string before = vlnmail::WgsParameter(kLon, kLat);
    // Without this locale the comparison would prove nothing, so the test stops here instead of
    // passing.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is missing";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is in force
    EXPECT_EQ(vlnmail::WgsParameter(kLon, kLat), before);
    EXPECT_EQ(before.find(','), before.find(',', 3));  // one comma: the separator
    EXPECT_NE(before.find('.'), std::string::npos);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, "C");
}

// Converts each place with PROJ's cs2cs and with WgsParameter and measures the distance between
// the results in metres.
TEST(MailText, TheWgsPositionIsWithinThirtyMetresOfProjAcrossJapan) {
    struct Place {
        const char* name;
        double lat, lon;
    } places[] = {{"Wakkanai", 45.41, 141.67}, {"Sapporo", 43.06, 141.35}, {"Sendai", 38.26, 140.87},
                  {"Tokyo", 35.68, 139.77},    {"Nagoya", 35.18, 136.91},  {"Osaka", 34.69, 135.50},
                  {"Hiroshima", 34.39, 132.46}, {"Fukuoka", 33.59, 130.40}, {"Kagoshima", 31.60, 130.56},
                  {"Naha", 26.21, 127.68}};
    std::string input;
    for (const Place& p : places) input += std::to_string(p.lat) + " " + std::to_string(p.lon) + "\n";
    // EPSG:4301 is the Tokyo datum and EPSG:4326 is WGS 84; both take and give the latitude first.
    // The program cs2cs has to be installed.
    const std::string out = print_test::Output("printf '" + input + "' | cs2cs -f %.9f EPSG:4301 EPSG:4326");
    std::istringstream lines(out);
    for (const Place& p : places) {
        double projLat = 0, projLon = 0, h = 0;
        // cs2cs prints a height as third column. It has to be read too, or the next place would
        // take it for its latitude.
        ASSERT_TRUE(lines >> projLat >> projLon >> h) << out;
        // Rounds to the nearest unit. One unit is about 0.12 m of latitude, far below the limit of
        // 30 m.
        const int32_t lat = static_cast<int32_t>(std::lround(p.lat * kDeg));
        const int32_t lon = static_cast<int32_t>(std::lround(p.lon * kDeg));
        const std::string ll = vlnmail::WgsParameter(lon, lat);
        // Skips "ll=" for the latitude, where stod stops at the comma, and starts after the comma
        // for the longitude.
        const double ourLat = std::stod(ll.substr(3)), ourLon = std::stod(ll.substr(ll.find(',') + 1));
        const double north = (ourLat - projLat) * 111000.0;
        // A degree of longitude shrinks with the cosine of the latitude: from 111 km at the
        // equator to about 78 km at Wakkanai.
        const double east = (ourLon - projLon) * 111000.0 * std::cos(projLat * M_PI / 180.0);
        EXPECT_LT(std::hypot(north, east), 30.0) << p.name << ": " << ll << " against " << projLat << "," << projLon;
    }
}

// Holds the object and a frame that knows a position but is not connected yet, so that a test can
// also see how the object behaves without one.
class MailObject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        com::Variant a(kLon), b(kLat), c(6250);
        core::PutItemProperty(frame_.global, u"Longitude", &a);
        core::PutItemProperty(frame_.global, u"Latitude", &b);
        core::PutItemProperty(frame_.global, u"RealScale", &c);
        frame_.AcceptSinks();
        obj_ = com::Make<vlnmail::CVLNMailObject>();
    }
    // Declared first, so it is set up before the frame and the object and torn down after them.
    // The object is released before the frame for the same reason.
    vln::testing::ScratchUserEnv env_{"mail-object"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<vlnmail::CVLNMailObject> obj_;
};

// Follows the order a page uses: connect, create, send or copy, receive events, disconnect. The
// calls go by name through IDispatch, so the rows of the object's table are tested as well.
TEST_F(MailObject, CreatesSendsAndCopiesThroughItsInterface) {
    // Has to be in place before SendMail runs, so that the mail address is recorded.
    const std::string recorded = mailtest::InstallMailRecorder(env_);
    IDispatch* d = obj_->Dispatch();
    com::Variant r;
    // Without a frame there is no position: no text.
    EXPECT_EQ(CallName(d, u"CreateMail", {}, &r), E_FAIL);
    ASSERT_EQ(CallName(d, u"ConnectFrame", {com::Variant(frame_.Dispatch())}), S_OK);
    EXPECT_FALSE(frame_.Calls("Frame.Advise").empty());
    ASSERT_EQ(CallName(d, u"CreateMail", {}, &r), S_OK);
    // Copied out of r, because the calls that follow put their own results there.
    const std::u16string text = com::ToStr(r);
    EXPECT_EQ(text, vlnmail::MakeMailText(kLon, kLat, 6250, vlnmail::kDefaultMailMapHost));
    ASSERT_EQ(CallName(d, u"SendMail", {com::Variant(std::u16string_view(text))}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 0);
    // The body recovered from the recorded address must equal the text, Japanese characters and
    // line breaks included.
    EXPECT_EQ(mailtest::UnquotedBody(mailtest::RecordedAddress(recorded)), Utf8(text));
    std::u16string copied;
    // The function refers to the local variable copied, so the clipboard call may come only while
    // this test runs.
    frame_.frame->SetMethod(u"WriteClipboard", [&](const std::vector<com::Variant>& a, VARIANT*) {
        com::Variant v;
        com::DispPtr(com::ToDispatch(a.at(0))).GetPropertyByName(u"Text", &v);
        copied = com::ToStr(v);
        return S_OK;
    });
    ASSERT_EQ(CallName(d, u"CopyMail", {com::Variant(std::u16string_view(text))}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 0);
    EXPECT_EQ(copied, text);
    // The events call the page's handlers.
    auto pos = vln::testing::MakeFunction("pos", frame_.log);
    // The handler's row has only a put function, so the call has to be marked as a property put.
    ASSERT_EQ(CallName(d, u"OnChangedPosHandler", {com::Variant(pos->Dispatch())}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
    // The positions 1 and 2 are arbitrary: the object does not read the event's arguments and just
    // calls the handler, once.
    EXPECT_EQ(CallName(d, u"OnChangedPosition", {com::Variant(u""), com::Variant(1), com::Variant(2), com::Variant(u"")}), S_OK);
    EXPECT_EQ(frame_.Calls("pos").size(), 1u);
    ASSERT_EQ(CallName(d, u"DisconnectFrame"), S_OK);
    EXPECT_FALSE(frame_.Calls("Frame.UnAdvise").empty());
}

// Checks the default before a value is written, then writes one value after another.
// ReadMailMapHost keeps nothing between calls, so each value counts at once.
TEST_F(MailObject, TheMailMapHostIsASettingThatMustBeAHostName) {
    EXPECT_EQ(vlnmail::ReadMailMapHost(), vlnmail::kDefaultMailMapHost);
    reg::Key key;
    // The same path as kMailKey in MailText.cpp. The two have to change together, or the values
    // written here would go unread.
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLNMail", &key),
              reg::Status::kOk);
    struct Row {
        const char16_t* value;
        // A port is accepted after the host. A path or a user part would change where the link
        // leads, so such values give the default.
        const char16_t* expected;
    } rows[] = {{u"127.0.0.1:8080", u"127.0.0.1:8080"},
                {u"evil.invalid/x?", vlnmail::kDefaultMailMapHost},
                {u"user@evil.invalid", vlnmail::kDefaultMailMapHost},
                {u"", vlnmail::kDefaultMailMapHost}};
    for (const Row& r : rows) {
        ASSERT_EQ(key.SetString(u"MailMapHost", r.value), reg::Status::kOk);
        EXPECT_EQ(vlnmail::ReadMailMapHost(), r.expected);
    }
}

}  // namespace

// Sending and copying mail texts: the mailto address, the user's mail program (a recorder in a
// scratch environment), no mail program, and the clipboard through the frame.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNRoute/mail/RouteMail.h"
#include "Programs/Applications/VLNRoute/mail/tests/mail_testing.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/text/codepage.h"

namespace {

// The text mixes double-byte characters, line breaks, quotes and characters with a meaning in a
// URI, so that a slip in escaping, such as a bare & or %, shows in the round trip.
const char16_t kText[] = u"地図 URL:\r\nhttp://m.invalid/receiven.cgi?MAP=E139.0.0.0N35.0.0.0&ZM=10\r\n"
                         u"100% = 50&50? <a href=\"x\">#frag</a> +plus ~tilde";

TEST(MailAddress, EveryByteButTheUnreservedIsPercentEncoded) {
    struct Row {
        std::u16string text;
        std::string address;
    } rows[] = {
        {u"", "mailto:?body="},
        {u"a b", "mailto:?body=a%20b"},
        {u"\r\n", "mailto:?body=%0D%0A"},
        {u"%=&?#+/", "mailto:?body=%25%3D%26%3F%23%2B%2F"},
        {u"Az09-._~", "mailto:?body=Az09-._~"},
        {u"地", "mailto:?body=%E5%9C%B0"},
    };
    for (const Row& r : rows) EXPECT_EQ(vlnroute::MailtoBodyUri(r.text), r.address);
    // Both sides are UTF-8 because the escapes stand for UTF-8 bytes: the single character of the
    // last row becomes three escapes, E5, 9C and B0.
    EXPECT_EQ(mailtest::UnquotedBody(vlnroute::MailtoBodyUri(kText)), text::Utf16ToUtf8(kText));
}

TEST(SendMail, TheUsersMailProgramReceivesTheTextAsTheBody) {
    vln::testing::ScratchUserEnv env("sendmail");
    // The recorder has to be installed before SendMail looks for a mail program.
    const std::string file = mailtest::InstallMailRecorder(env);
    EXPECT_EQ(vlnroute::SendMail(kText), vlnroute::kMailDone);
    const std::string address = mailtest::RecordedAddress(file);
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(mailtest::UnquotedBody(address), text::Utf16ToUtf8(kText));
}

TEST(SendMail, NoMailProgramGivesMinusFourAndABrokenTextMinusThree) {
    vln::testing::ScratchUserEnv env("nomail");
    mailtest::HideSystemPrograms(env);
    EXPECT_EQ(vlnroute::SendMail(u"x"), vlnroute::kMailNoProgram);
    // 0xD800 is the first half of a surrogate pair and 'b' cannot be its second half, so the text
    // has no UTF-8 form. There is still no mail program here, yet the status is about the text: a
    // failed encoding takes precedence.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(vlnroute::SendMail(lone), vlnroute::kMailNotEncoded);
}

TEST(CopyMail, TheTextGoesToTheFramesClipboardAsText) {
    vln::testing::RecordingFrame frame;
    std::u16string written, type;
    bool refuse = false;
    frame.frame->SetMethod(u"WriteClipboard", [&](const std::vector<com::Variant>& a, VARIANT*) {
        com::DispPtr item(com::ToDispatch(a.at(0)));
        com::Variant t, v;
        item.GetPropertyByName(u"type", &t);
        item.GetPropertyByName(u"Text", &v);
        type = com::ToStr(t);
        written = com::ToStr(v);
        // refuse is captured by reference, so setting it below turns the same method from success
        // to failure.
        return refuse ? E_FAIL : S_OK;
    });
    EXPECT_EQ(vlnroute::CopyMail(frame.Dispatch(), kText), vlnroute::kMailDone);
    EXPECT_EQ(type, u"CF_TEXT");
    EXPECT_EQ(written, kText);
    refuse = true;
    EXPECT_EQ(vlnroute::CopyMail(frame.Dispatch(), u"x"), vlnroute::kMailNoClipboard);
    EXPECT_EQ(vlnroute::CopyMail(nullptr, u"x"), vlnroute::kMailNoClipboard);
}

}  // namespace

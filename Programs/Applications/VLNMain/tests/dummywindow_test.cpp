// The command window: a hand-over block becomes the frame's ExecPlugin of the named plug-in,
// later, on the GUI loop; blocks are bounded to their fields and refused when their size is
// wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMain/DummyWindow.h"
#include "Programs/Applications/VLNMain/tests/frame_fakes.h"
#include "core/testing/RecordingFrame.h"
#include "platform/ipc/ipc.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using com::Variant;
using frametest::Call;
using vlnmain::CDummyWindow;
using vlnmain::HandOverBlock;

// Builds a block from raw field bytes (each copied as it stands, zero-filled after it).
std::vector<uint8_t> Block(const std::string& name, const std::string& path) {
    // The vector starts out as zeros, so a name shorter than its field ends in a zero byte while
    // one that fills the field has no terminator. The path begins right after the name field, at
    // byte 32.
    std::vector<uint8_t> bytes(sizeof(HandOverBlock));
    std::memcpy(bytes.data(), name.data(), std::min(name.size(), HandOverBlock::kNameSize));
    std::memcpy(bytes.data() + HandOverBlock::kNameSize, path.data(),
                std::min(path.size(), HandOverBlock::kPathSize));
    return bytes;
}

// What one ExecPlugin call brought to the frame, copied out during the call so that it can be
// compared after the loop has run.
struct Exec {
    std::u16string name;
    std::u16string path;
    Variant type;
};

// Fixture with a command window joined to a recording frame on a real GUI loop. HandOver gives a
// block to the window, Drain lets the loop run what was posted, and execs_ then holds the calls
// that reached the frame.
class DummyWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        frame_.frame->SetMethod(u"ExecPlugin", [this](const std::vector<Variant>& args, VARIANT*) {
            // The second argument is the item with the hand-over's Path and Type. If it is absent
            // the call is still recorded, with an empty path and type.
            com::DispPtr item(args.size() > 1 ? com::ToDispatch(args[1]) : com::DispPtr());
            Exec e{com::ToStr(args[0]), u"", Variant()};
            if (item) {
                item.GetStr(u"Path", &e.path);
                item.GetPropertyByName(u"Type", &e.type);
            }
            execs_.push_back(e);
            return execAnswer_;
        });
        window_.ConnectFrame(frame_.Dispatch());
        ASSERT_TRUE(window_.Create());
    }
    void TearDown() override {
        // The window goes before the loop is shut down, since its waiting hand-overs live on that
        // loop.
        window_.Destroy();
        window_.DisconnectFrame();
        loop::Shutdown();
    }

    // Calls the window's handler directly, without the endpoint. The result says whether the block
    // was taken, not how the plug-in call went.
    bool HandOver(const std::vector<uint8_t>& bytes) {
        return window_.OnCopyData(0, std::span<const uint8_t>(bytes));
    }
    // Pump answers true as long as it had something to do, so this returns once no posted work is
    // left.
    static void Drain() {
        while (loop::Pump()) {
        }
    }

    vln::testing::ScratchUserEnv env_{"dummywindow"};
    vln::testing::RecordingFrame frame_;
    // Result the recording frame gives to ExecPlugin; a test changes it to see how failures are
    // passed on.
    HRESULT execAnswer_ = S_OK;
    std::vector<Exec> execs_;
    // Declared last and so destroyed first, while the frame and the list its handler writes to
    // still exist.
    CDummyWindow window_;
};

TEST_F(DummyWindowTest, HandOversRunLaterAndInOrder) {
    const std::u16string path = u"/home/user/地図/旅行.vlr";
    // The path travels as CP932 bytes and has to arrive as the same UTF-16 text, which the
    // Japanese folder and file names put to the test.
    ASSERT_TRUE(HandOver(Block("Print", text::ToCp932(path))));
    ASSERT_TRUE(HandOver(Block("Route", "/tmp/b.vlr")));
    // The sender is answered first: nothing has run yet.
    EXPECT_TRUE(execs_.empty());
    Drain();
    ASSERT_EQ(execs_.size(), 2u);
    EXPECT_EQ(execs_[0].name, u"Print");
    EXPECT_EQ(execs_[0].path, path);
    EXPECT_EQ(execs_[1].name, u"Route");
    EXPECT_EQ(execs_[1].path, u"/tmp/b.vlr");
    for (const Exec& e : execs_) {
        ASSERT_EQ(e.type.vt, VT_BSTR);
        // The type reaches the plug-in as the text "0", not as a number.
        EXPECT_EQ(e.type.StrView(), u"0");
    }
}

// A field ends at its first zero byte or at its full size, whichever comes first. Half a
// double-byte character at the end is dropped: 31 N's and a lead byte give a name of 31 N's.
TEST_F(DummyWindowTest, FieldsAreBoundedToTheirSizes) {
    struct Case {
        const char* what;
        std::string name, path;
        std::u16string wantName, wantPath;
    };
    const std::string lead = "\x92";  // first byte of a double-byte character
    // Texts with a zero byte inside are built with their length (10 and 5), because the plain
    // constructor would stop at that byte.
    const Case cases[] = {
        {"bytes after the terminator", std::string("Print\0junk", 10), std::string("/a\0/b", 5),
         u"Print", u"/a"},
        {"fields without terminator", std::string(32, 'N'), std::string(260, 'p'),
         std::u16string(32, u'N'), std::u16string(260, u'p')},
        {"double-byte character cut by the field's end", std::string(31, 'N') + lead,
         std::string(259, 'p') + lead, std::u16string(31, u'N'), std::u16string(259, u'p')},
        {"empty fields", "", "", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        execs_.clear();
        ASSERT_TRUE(HandOver(Block(c.name, c.path)));
        Drain();
        ASSERT_EQ(execs_.size(), 1u);
        EXPECT_EQ(execs_[0].name, c.wantName);
        EXPECT_EQ(execs_[0].path, c.wantPath);
    }
}

// Missing bytes count as zeros and surplus ones are ignored. A block of 35 bytes holds the 32 of
// the name and 3 of the path, giving "/so"; 292 is the full size.
TEST_F(DummyWindowTest, ShortBlocksAreZeroFilledAndLongOnesCut) {
    struct Case {
        size_t size;  // of the data sent: the block cut to it, or followed by 'A' bytes
        std::u16string name, path;
    };
    const Case cases[] = {
        {0, u"", u""},
        {3, u"Pri", u""},
        {32, u"Print", u""},
        {35, u"Print", u"/so"},
        {291, u"Print", u"/some/path"},
        {292, u"Print", u"/some/path"},
        {293, u"Print", u"/some/path"},
        {584, u"Print", u"/some/path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> bytes = Block("Print", "/some/path");
        // Either cuts the block or adds 'A' bytes after it, so that surplus data would be visible
        // if it got into a field.
        bytes.resize(c.size, uint8_t{'A'});
        execs_.clear();
        ASSERT_TRUE(HandOver(bytes));
        Drain();
        ASSERT_EQ(execs_.size(), 1u);
        EXPECT_EQ(execs_[0].name, c.name);
        EXPECT_EQ(execs_[0].path, c.path);
    }
}

TEST_F(DummyWindowTest, BlocksWithoutWindowAreRefused) {
    // A hand-over still waiting when the window goes is dropped; a later one is refused.
    ASSERT_TRUE(HandOver(Block("Print", "/x")));
    window_.Destroy();
    EXPECT_FALSE(window_.IsWindow());
    EXPECT_FALSE(HandOver(Block("Print", "/y")));
    Drain();
    EXPECT_TRUE(execs_.empty());
    // The window can be made again, once.
    ASSERT_TRUE(window_.Create());
    // Create answers false while a window exists and leaves that window working, as the next
    // hand-over shows.
    EXPECT_FALSE(window_.Create());
    ASSERT_TRUE(HandOver(Block("Print", "/z")));
    Drain();
    ASSERT_EQ(execs_.size(), 1u);
    // Only the last block ran. The one that waited when the window was destroyed does not come
    // back with the new window.
    EXPECT_EQ(execs_[0].path, u"/z");
}

// Sends a block to the endpoint from another thread, as a second instance does, while the GUI
// loop serves it; answers the sender's result.
std::optional<intptr_t> SendFromOutside(const std::vector<uint8_t>& bytes) {
    // Written by the sender thread and read after join, so it needs no lock.
    std::optional<intptr_t> answer;
    std::atomic<bool> done{false};
    // Its handler does nothing; the message posted to it only wakes the modal loop so that the
    // loop looks at done again.
    loop::MessageWindow waker([](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    // The send waits for the receiver's answer, and the receiver is served by this thread's loop.
    // Sending from here would leave nobody to answer.
    std::thread sender([&] {
        answer = ipc::SendCopyData(vlnmain::kDummyWindowName, 0, bytes);
        done = true;
        loop::Post(waker.id(), loop::kUserMessage, 0, 0);
    });
    // Keeps the loop turning until the answer is in. The flag is set before the wake-up message is
    // posted, so the loop finds it true when it wakes.
    loop::RunModal([&] { return done.load(); });
    sender.join();
    return answer;
}

// Takes the way a second instance uses: the window is found by name and the block comes in through
// the endpoint.
TEST_F(DummyWindowTest, OtherProcessesHandOverThroughTheEndpoint) {
    ASSERT_TRUE(window_.IsRegistered());
    EXPECT_TRUE(ipc::Find(vlnmain::kDummyWindowName));
    // A second command window cannot take the name.
    CDummyWindow other;
    // The second window is made all the same, but without the name, so blocks sent to the name
    // still go to the first one.
    ASSERT_TRUE(other.Create());
    EXPECT_FALSE(other.IsRegistered());
    other.Destroy();

    std::vector<uint8_t> shorter = Block("Print", "/short.vlr");
    // 32 bytes of name and 6 of path, so "/short.vlr" arrives as "/short".
    shorter.resize(32 + 6);
    EXPECT_EQ(SendFromOutside(shorter), intptr_t{1});
    EXPECT_EQ(SendFromOutside(Block("Print", "/from/outside.vlr")), intptr_t{1});
    Drain();
    ASSERT_EQ(execs_.size(), 2u);
    EXPECT_EQ(execs_[0].name, u"Print");
    EXPECT_EQ(execs_[0].path, u"/short");
    EXPECT_EQ(execs_[1].name, u"Print");
    EXPECT_EQ(execs_[1].path, u"/from/outside.vlr");

    window_.Destroy();
    EXPECT_FALSE(ipc::Find(vlnmain::kDummyWindowName));
}

// Success codes become 1, S_FALSE included, while a failure code is passed on unchanged.
TEST_F(DummyWindowTest, ExecAnswersFailureOrOne) {
    struct Case {
        HRESULT frameAnswer;
        intptr_t want;
    };
    for (Case c : {Case{S_OK, 1}, Case{S_FALSE, 1}, Case{E_ACCESSDENIED, E_ACCESSDENIED}}) {
        execAnswer_ = c.frameAnswer;
        EXPECT_EQ(window_.ExecHandOver(u"Print", u"/p"), c.want);
    }
    EXPECT_EQ(execs_.size(), 3u);
    // A frame without the name, and no frame at all.
    auto deaf = frametest::MakeRecorder();
    window_.ConnectFrame(deaf.Get());
    // The two missing cases have different answers: a frame that lacks ExecPlugin gives the
    // unknown-name code, no frame at all gives E_FAIL.
    EXPECT_EQ(window_.ExecHandOver(u"Print", u"/p"), DISP_E_UNKNOWNNAME);
    window_.DisconnectFrame();
    EXPECT_EQ(window_.ExecHandOver(u"Print", u"/p"), E_FAIL);
    // Without a frame the block is still accepted, because the sender is answered before the call
    // is tried. The count stays at 3.
    ASSERT_TRUE(HandOver(Block("Print", "/q")));
    Drain();
    EXPECT_EQ(execs_.size(), 3u);
}

// Uses the real frame from the rig in place of the recording one, to see a hand-over pass through
// its lock and on into the plug-in.
TEST_F(DummyWindowTest, FrameDropsHandOversWhileExecIsLocked) {
    frametest::FrameRig rig;
    rig.plugins->Add(u"Print");
    window_.ConnectFrame(rig.disp);
    // E_POINTER comes from the missing result argument. The count changes in spite of it, as the
    // dropped hand-over shows.
    ASSERT_EQ(Call(rig.disp, u"LockExecPlugin", {}, nullptr), E_POINTER);  // count 1
    ASSERT_TRUE(HandOver(Block("Print", "/locked.vlr")));
    Drain();
    EXPECT_TRUE(rig.plugins->log.empty());

    ASSERT_EQ(Call(rig.disp, u"UnlockExecPlugin", {}, nullptr), E_POINTER);  // count 0
    Drain();
    EXPECT_TRUE(rig.plugins->log.empty());  // the dropped block was not kept
    ASSERT_TRUE(HandOver(Block("Print", "/open.vlr")));
    Drain();
    EXPECT_EQ(rig.plugins->log, (std::vector<std::u16string>{u"restart:Print", u"start:Print"}));
    // The item from the hand-over ends up as Wakeup on the plug-in's work object, where its path
    // can be read.
    com::DispPtr work = rig.plugins->GetPluginWork(u"Print");
    Variant wakeup;
    ASSERT_EQ(work.GetPropertyByName(u"Wakeup", &wakeup), S_OK);
    ASSERT_EQ(wakeup.vt, VT_DISPATCH);
    std::u16string path;
    ASSERT_EQ(com::DispPtr(wakeup.pdispVal).GetStr(u"Path", &path), S_OK);
    EXPECT_EQ(path, u"/open.vlr");
    // The rig ends with this test body, before TearDown runs, so the window must let go of its
    // frame here.
    window_.DisconnectFrame();
}

}  // namespace

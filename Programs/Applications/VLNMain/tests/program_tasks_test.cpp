// The frame's start-up task queue: the cache check first, the login only once the map reports
// the check complete, also when the map reports it from inside CheckCacheData.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/frame_fakes.h"

namespace {

using frametest::Call;
using frametest::FrameRig;
using frametest::I4;
using vlnmain::CFrameObject;

// Keeps call order and repeats, so comparing the result with a one-element list proves both that
// the call was made and that nothing else was called on the object.
std::vector<std::u16string> Names(const frametest::CScriptObject& object) {
    std::vector<std::u16string> names;
    for (const auto& call : object.Calls()) names.push_back(call.name);
    return names;
}

// Map cache handlers that go on with the queue as the cache dialogs do after a check.
class ChainingCacheEvents : public frametest::FakeMapCacheEvents {
public:
    // The frame is given this object as a unique_ptr, so the pointer back to it is borrowed and
    // holds no reference.
    ChainingCacheEvents(std::vector<std::string>* log, CFrameObject* frame)
        : FakeMapCacheEvents(log), frame_(frame) {}
    void OnCompleteCheckCacheData(int32_t invalid, int32_t state) override {
        FakeMapCacheEvents::OnCompleteCheckCacheData(invalid, state);
        // The login also runs in the test case without these handlers, so the frame moves on by
        // itself too. This extra request must not make the login run twice.
        frame_->RunNextStartupTask();
    }

private:
    CFrameObject* frame_;
};

struct TaskRig : FrameRig {
    // synchronous: the map reports the finished check from inside CheckCacheData.
    explicit TaskRig(bool synchronous) {
        // The flag is captured by value because the constructor's parameter is gone by the time
        // the frame calls this method.
        map->SetMethod(u"CheckCacheData", [this, synchronous](const std::vector<com::Variant>&, VARIANT*) {
            if (synchronous) Call(disp, u"OnCompleteCheckCacheData", {I4(0), I4(0)});
            return S_OK;
        });
        netConnect->SetMethod(u"RequestOnLine");
        frame->SetMap(map.Get());
        frame->SetNetConnect(netConnect.Get());
    }
    // The map is a member of this struct and is destroyed before the base that holds the frame.
    // Detaching in the destructor body happens while all of them still exist.
    ~TaskRig() {
        frame->SetMap(nullptr);
        frame->SetNetConnect(nullptr);
    }
    com::Ptr<frametest::CScriptObject> map = frametest::MakeRecorder();
};

TEST(StartupTasks, SynchronousCheckRunsLoginOnceAfterIt) {
    for (bool withCacheEvents : {false, true}) {
        SCOPED_TRACE(withCacheEvents ? "with cache handlers" : "without cache handlers");
        TaskRig rig(/*synchronous=*/true);
        std::vector<std::string> log;
        if (withCacheEvents) {
            rig.frame->SetMapCacheEvents(
                std::make_unique<ChainingCacheEvents>(&log, rig.frame.Get()));
        }
        rig.frame->QueueStartupTask(CFrameObject::kStartupCheckCache);
        rig.frame->QueueStartupTask(CFrameObject::kStartupOnLine);
        // One call is enough for both tasks: the check reports from inside its own call, which
        // lets the login follow, and the queue goes from 2 to 0.
        rig.frame->RunNextStartupTask();
        EXPECT_EQ(Names(*rig.map), std::vector<std::u16string>{u"CheckCacheData"});
        EXPECT_EQ(Names(*rig.netConnect), std::vector<std::u16string>{u"RequestOnLine"});
        EXPECT_EQ(rig.frame->PendingStartupTasks(), 0u);
        if (withCacheEvents) {
            EXPECT_EQ(log, std::vector<std::string>{"CompleteCheck:0,0"});
        }
    }
}

TEST(StartupTasks, LoginWaitsForTheCheckToComplete) {
    TaskRig rig(/*synchronous=*/false);
    rig.frame->QueueStartupTask(CFrameObject::kStartupCheckCache);
    rig.frame->QueueStartupTask(CFrameObject::kStartupOnLine);
    rig.frame->RunNextStartupTask();
    EXPECT_EQ(Names(*rig.map), std::vector<std::u16string>{u"CheckCacheData"});
    EXPECT_TRUE(rig.netConnect->Calls().empty());
    // The check left the queue when it started, so only the login is counted while the report is
    // outstanding.
    EXPECT_EQ(rig.frame->PendingStartupTasks(), 1u);

    EXPECT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(0), I4(0)}), S_OK);
    EXPECT_EQ(Names(*rig.netConnect), std::vector<std::u16string>{u"RequestOnLine"});
    // A later completion finds the queue empty.
    EXPECT_EQ(Call(rig.disp, u"OnCompleteConvCacheData", {I4(0)}), S_OK);
    EXPECT_EQ(rig.netConnect->Calls().size(), 1u);
}

TEST(StartupTasks, UnknownCodeIsDroppedWithoutEffect) {
    TaskRig rig(/*synchronous=*/false);
    // An unknown code uses up a whole turn: the first run takes 7 off and leaves 1 pending, and
    // the login needs a second run.
    rig.frame->QueueStartupTask(7);
    rig.frame->QueueStartupTask(CFrameObject::kStartupOnLine);
    rig.frame->RunNextStartupTask();
    EXPECT_TRUE(rig.map->Calls().empty());
    EXPECT_TRUE(rig.netConnect->Calls().empty());
    EXPECT_EQ(rig.frame->PendingStartupTasks(), 1u);
    rig.frame->RunNextStartupTask();
    EXPECT_EQ(Names(*rig.netConnect), std::vector<std::u16string>{u"RequestOnLine"});
    rig.frame->RunNextStartupTask();  // empty: nothing
    EXPECT_EQ(rig.netConnect->Calls().size(), 1u);
}

}  // namespace

// The hidden command window of the running instance. A second instance hands its /E= job over
// to it, and the running instance replays its own /E= start through it: the 292-byte hand-over
// block names a plug-in and a path, and the window turns it into the frame's ExecPlugin of that
// plug-in with a new item whose "Path" is the path and whose "Type" is "0".
//
// The block is copied at once, while the sender waits; the work is done later, on the GUI loop,
// through a message the window posts to itself, so the sender is answered before the plug-in
// starts. Two hand-overs run in the order they arrived. The window is a message window of the
// GUI loop and, for other processes, the endpoint "NORVIK Veloranet::DummyWindow".
//
// Hand-over block (both fields CP932 text, zero-terminated; a field that fills its size without
// a terminating zero is taken up to its size, and a double-byte character cut by the field's
// end is dropped). A shorter block is taken as zero-filled beyond its data, a longer one as
// its first 292 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/ipc/ipc.h"
#include "platform/loop/loop.h"

namespace vlnmain {

struct HandOverBlock {
    static constexpr size_t kNameSize = 32;
    static constexpr size_t kPathSize = 260;
    char Name[kNameSize];  // the plug-in given with /E=
    char Path[kPathSize];  // the file argument
};
static_assert(sizeof(HandOverBlock) == 292, "the hand-over block crosses processes");

// Name under which other processes find the command window.
inline constexpr char kDummyWindowName[] = "NORVIK Veloranet::DummyWindow";

// The message the window posts to itself with the copied block.
inline constexpr uint32_t kExecHandOverMessage = loop::kUserMessage + 1;

class CDummyWindow : public core::CConnectFrame<CDummyWindow> {
public:
    CDummyWindow();
    ~CDummyWindow() override;
    CDummyWindow(const CDummyWindow&) = delete;
    CDummyWindow& operator=(const CDummyWindow&) = delete;

    // GUI thread: creates the message window, then registers the endpoint under
    // kDummyWindowName. False when the window cannot be made (not on the GUI thread) or exists
    // already. A window whose endpoint could not be registered (IsRegistered() false) still
    // takes the running instance's own hand-over; other processes then find no command window.
    bool Create();
    // Unregisters the endpoint and destroys the window; hand-overs still waiting for the loop
    // are dropped.
    void Destroy();
    bool IsWindow() const;
    // Whether other processes can reach the window.
    bool IsRegistered() const;
    loop::WindowId WindowId() const;

    // The copy-data entry, for the endpoint and for the running instance itself: takes a copy
    // of the hand-over block and queues its work. dwData is not looked at. True (the sender's
    // answer 1) when the block was taken; false (0) when there is no window.
    bool OnCopyData(uintptr_t dwData, std::span<const uint8_t> data);

    // The queued work of one hand-over: ExecPlugin(name, item) on the frame by name. Answers
    // the call's HRESULT when it failed, else 1; E_FAIL when no frame is connected.
    intptr_t ExecHandOver(std::u16string_view name, std::u16string_view path);

private:
    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    std::unique_ptr<loop::MessageWindow> window_;
    std::unique_ptr<ipc::Endpoint> endpoint_;
};

}  // namespace vlnmain

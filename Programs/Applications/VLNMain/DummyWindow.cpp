#include "Programs/Applications/VLNMain/DummyWindow.h"

#include <algorithm>

#include <cstring>
#include <string>
#include <utility>

#include "core/Item.h"
#include "platform/com/ptr.h"
#include "platform/text/codepage.h"

namespace vlnmain {
namespace {

// The texts of one hand-over, carried by the posted message.
struct HandOverTexts : loop::Payload {
    std::u16string name;
    std::u16string path;
};

// The text of one zero-terminated field: up to its terminating zero or, without one, up to the
// field's size, never ending in half a double-byte character.
std::u16string FieldText(const char* field, size_t size) {
    const size_t length = strnlen(field, size);
    return text::FromCp932(text::TruncateCp932(std::string_view(field, length), length));
}

}  // namespace

CDummyWindow::CDummyWindow() = default;

CDummyWindow::~CDummyWindow() { Destroy(); }

bool CDummyWindow::Create() {
    if (IsWindow()) return false;
    auto window = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
            return HandleMessage(msg, wparam, lparam);
        });
    if (!window->IsAlive()) return false;
    window_ = std::move(window);
    auto endpoint = std::make_unique<ipc::Endpoint>();
    endpoint->SetCopyDataHandler([this](uintptr_t data, std::span<const uint8_t> bytes) {
        return static_cast<intptr_t>(OnCopyData(data, bytes));
    });
    if (endpoint->Register(kDummyWindowName) == ipc::Status::kOk) endpoint_ = std::move(endpoint);
    return true;
}

void CDummyWindow::Destroy() {
    endpoint_.reset();
    window_.reset();
}

bool CDummyWindow::IsWindow() const { return window_ && window_->IsAlive(); }

bool CDummyWindow::IsRegistered() const { return endpoint_ && endpoint_->IsRegistered(); }

loop::WindowId CDummyWindow::WindowId() const { return window_ ? window_->id() : loop::WindowId(); }

bool CDummyWindow::OnCopyData(uintptr_t, std::span<const uint8_t> data) {
    if (!IsWindow()) return false;
    // The sender's data is only valid during this call: copy it now. A shorter block is read as
    // far as it goes and is zero beyond; of a longer one only the block's size is read.
    HandOverBlock block{};
    if (!data.empty()) std::memcpy(&block, data.data(), std::min(data.size(), sizeof block));
    auto texts = std::make_unique<HandOverTexts>();
    texts->name = FieldText(block.Name, sizeof block.Name);
    texts->path = FieldText(block.Path, sizeof block.Path);
    return loop::PostPayload(window_->id(), kExecHandOverMessage, 0, std::move(texts));
}

intptr_t CDummyWindow::ExecHandOver(std::u16string_view name, std::u16string_view path) {
    // Held for the call: the frame may disconnect this window while the plug-in starts.
    com::DispPtr frame = m_pFrame;
    if (!frame) return E_FAIL;
    com::DispPtr item = core::NewItem();
    if (!item) return E_OUTOFMEMORY;
    com::Variant pathValue(path);
    com::Variant typeValue(std::u16string_view(u"0"));
    core::PutItemProperty(item, u"Path", &pathValue);
    core::PutItemProperty(item, u"Type", &typeValue);
    com::Variant nameArg(name);
    com::Variant itemArg(item.Get());
    HRESULT hr = frame.Invoke2(u"ExecPlugin", &nameArg, &itemArg);
    return FAILED(hr) ? hr : 1;
}

intptr_t CDummyWindow::HandleMessage(uint32_t msg, uintptr_t, intptr_t lparam) {
    if (msg != kExecHandOverMessage) return 0;
    HandOverTexts* texts = loop::PayloadCast<HandOverTexts>(lparam);
    if (!texts) return E_INVALIDARG;
    // The payload is freed by the loop after this returns; the window may be gone by then.
    const std::u16string name = std::move(texts->name);
    const std::u16string path = std::move(texts->path);
    return ExecHandOver(name, path);
}

}  // namespace vlnmain

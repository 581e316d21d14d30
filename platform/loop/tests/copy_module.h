// What the test module (a library with its own copy of the loop layer) offers the tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/loop/loop.h"

namespace loop_copy {

// A payload type known to both copies.
struct Text : loop::Payload {
    explicit Text(std::string s) : text(std::move(s)) {}
    std::string text;
};

// Messages of the module's window.
inline constexpr uint32_t kRecord = loop::kUserMessage + 1;  // report wParam
inline constexpr uint32_t kText = loop::kUserMessage + 2;    // report the Text payload's length
inline constexpr uint32_t kAddOne = loop::kUserMessage + 3;  // answer wParam + 1

// Called on every message the module's window handles, with what it reports.
using Report = void (*)(uintptr_t value);

using CreateWindowFn = uint64_t (*)(Report report);
using DestroyWindowFn = void (*)();
using PostFn = bool (*)(uint64_t window, uint32_t msg, uintptr_t wparam);
using RunModalForeverFn = bool (*)();
using IsGuiThreadFn = bool (*)();

}  // namespace loop_copy

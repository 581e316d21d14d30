// What the backends share: the button sets, default buttons, icons and the text form of a box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui::internal {

struct Button {
    int result;
    const char* label;  // UTF-8
};

struct Layout {
    const Button* buttons;  // left to right
    int count;
    int close_result;  // what closing the box answers; 0 when it cannot be closed
};

// The buttons of a box of this style (any unknown button set shows OK alone).
const Layout& LayoutOf(uint32_t style);

// Index into LayoutOf(style).buttons of the default button.
int DefaultIndex(uint32_t style);

// The themed icon name for the style's icon bits; nullptr for no icon.
const char* IconName(uint32_t style);

// The box text as UTF-8 with "\r\n" and lone "\r" turned into "\n".
std::string DisplayText(std::u16string_view text);

}  // namespace ui::internal

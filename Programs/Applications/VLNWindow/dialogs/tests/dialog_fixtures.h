// Items for the dialog tests: logo items and a frame whose ProductInfo is an item.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Item.h"
#include "platform/com/ptr.h"

namespace dialogtest {

inline com::DispPtr NewItem(const std::vector<std::pair<const char16_t*, com::Variant>>& values) {
    com::DispPtr item;
    EXPECT_EQ(core::CreateItemObject(item.Out()), S_OK);
    for (const auto& [name, value] : values) {
        EXPECT_EQ(item.PutPropertyByName(name, &value), S_OK);
    }
    return item;
}

inline com::Variant Text(std::u16string_view s) { return com::Variant(s); }

}  // namespace dialogtest

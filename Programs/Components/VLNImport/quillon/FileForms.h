// What the QUILLON import and the tool's route files share in reading and writing files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/dom.h"

namespace vlnimport {

// The decimal number at the start of a text as the files hold it (blanks, a sign, digits); 0
// for no digits and for a value outside 32 bits, which is read as no number rather than
// wrapped or clamped.
int32_t DecimalOf(std::u16string_view text);

// The first child element of node with that name, or the null node.
xml::Node ChildElement(const xml::Node& node, std::u16string_view name);

}  // namespace vlnimport

// libFuzzer target of the search answer readers: every reader over the same input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Programs/Applications/VLNSearch/Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    com::Ptr<core::CContainer> list;
    com::DispPtr levels;
    int32_t total = 0;
    vlnsearch::ReadSpotAnswer(bytes, std::addressof(list));
    vlnsearch::ReadFuelAnswer(bytes, 128763765, 32837475, std::addressof(list));
    vlnsearch::ReadHierarchyAnswer(bytes, u"2Dis", std::addressof(levels), std::addressof(list));
    vlnsearch::ReadCountAnswer(bytes, &total, std::addressof(levels), std::addressof(list));
    return 0;
}

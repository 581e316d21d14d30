// One loaded map data unit: its data key and its descrambled bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace vlnmap {

class CVectorIntermediate {
public:
    CVectorIntermediate() = default;
    CVectorIntermediate(int32_t x, int32_t y, int32_t scaleId, std::vector<uint8_t> bytes)
        : baseX(x), baseY(y), scaleId(scaleId), data(std::move(bytes)) {}
    virtual ~CVectorIntermediate() = default;

    const uint8_t* Bytes() const { return data.data(); }
    uint32_t Length() const { return static_cast<uint32_t>(data.size()); }

    int32_t baseX = 0;    // tile x in grid units
    int32_t baseY = 0;    // tile y in grid units
    int32_t scaleId = -1;  // -1: empty
    std::vector<uint8_t> data;
};

}  // namespace vlnmap

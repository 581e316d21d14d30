// Helpers shared by the screen and print views: the event sink list, reads of the 32-bit and
// 16-bit value fields of arguments and writes through reference arguments, the scale table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnmap {

// The 32-bit value of an argument: integral values as they stand, anything else converted.
int32_t ArgI4(const VARIANT* v);
// The 16-bit value of an argument: 16-bit and boolean values as they stand, 32-bit values
// their low half, anything else converted.
int16_t ArgI2(const VARIANT* v);
// Writes through a reference argument to a 32-bit integer or to a variant; others are left.
void WriteRef(VARIANT* v, int32_t value);

// The scale-table denominator of a ScaleID 0 to 13, -1 for any other; and back (-1 when the
// value is not in the table).
int32_t RealScaleOf(int32_t scaleId);
int32_t ScaleIdOfRealScale(int32_t realScale);

// Event sinks under cookies from a running counter.
class SinkList {
public:
    uint32_t Add(com::DispPtr sink);
    bool Remove(uint32_t cookie);
    size_t Size() const { return sinks_.size(); }
    // Calls the name on every sink in cookie order with the arguments in script order.
    void Fire(const char16_t* name, std::initializer_list<com::Variant> args = {}) const;
    void Clear() { sinks_.clear(); }
    // The sinks in cookie order.
    std::vector<com::DispPtr> Snapshot() const {
        std::vector<com::DispPtr> out;
        for (const Sink& s : sinks_) out.push_back(s.sink);
        return out;
    }

private:
    struct Sink {
        uint32_t cookie;
        com::DispPtr sink;
    };
    std::vector<Sink> sinks_;
    uint32_t counter_ = 0;
};

}  // namespace vlnmap

// Helpers shared by the map object and its views: the event sink list and its Advise, the read
// of the 16-bit value field of arguments, the scale table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnmap {

// The 16-bit value of an argument: 16-bit and boolean values as they stand, 32-bit values
// their low half, anything else converted.
int16_t ArgI2(const VARIANT* v);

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

// Property puts (the row gives the value): a 32-bit value as it converts, a 16-bit value as
// ArgI2 reads it.
HRESULT PutLongValue(DISPPARAMS* p, int32_t* field);
HRESULT PutShortValue(DISPPARAMS* p, int16_t* field);

// Advise(sink, cookie) of a script: keeps the sink (argument 0, E_INVALIDARG when it is not an
// object) and writes its cookie through argument 1.
HRESULT AdviseSink(SinkList* sinks, const core::DispArgs& args);

}  // namespace vlnmap

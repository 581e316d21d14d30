// libFuzzer target of the bridge wire decoder.
#include "fuzz/wire_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return web::wire::FuzzDecode(data, size);
}

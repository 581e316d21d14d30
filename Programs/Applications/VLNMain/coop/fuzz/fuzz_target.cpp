// libFuzzer target of the cooperation server's request parsing.
#include "Programs/Applications/VLNMain/coop/fuzz/CoopFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vlnmain::coop::fuzz::FeedRequest(data, size);
}

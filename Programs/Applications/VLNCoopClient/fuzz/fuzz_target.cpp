// libFuzzer target of the cooperation client's answer parsing.
#include "Programs/Applications/VLNCoopClient/fuzz/AnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return coopclient::fuzz::ReadAnswer(data, size);
}

// The cooperation client's answer parsing: the fuzz entry, and its seeds for the replay test
// (answers as the main program's server writes them, whole and cut short every 7 bytes).
#include <string>

#include "Programs/Applications/VLNCoopClient/fuzz/AnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return coopclient::fuzz::ReadAnswer(data, size);
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    int n = 0;
    for (const std::string& seed : coopclient::fuzz::AnswerSeeds()) {
        const std::string name = "answer" + std::to_string(n++);
        emit(name.c_str(), reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
        for (size_t cut = 0; cut < seed.size(); cut += 7) {
            const std::string part = name + " cut at " + std::to_string(cut);
            emit(part.c_str(), reinterpret_cast<const uint8_t*>(seed.data()), cut);
        }
    }
}

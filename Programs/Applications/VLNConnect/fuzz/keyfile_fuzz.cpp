// Fuzz target of the key file's values: the decoding of a stored pair (text of an element of
// the file) and of the codec's raw form. Seeds: pairs as the writer encodes them.
#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNConnect/codec/KeyCodec.h"
#include "platform/text/codepage.h"

namespace kc = vlnconnect::keycodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::u16string first, second;
    kc::DecodeAndSplit(text::DecodeLenient(text::CodePage::Cp932, bytes), &first, &second);
    std::string plain;
    kc::DecodeAndUnscramble(bytes, &plain, 512);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    uint32_t state = 12345;
    const kc::RandomSource random = [&state] { return state = state * 1103515245u + 12345u; };
    const std::u16string pairs[][2] = {
        {u"member01", u"secret"}, {u"KEY0123456789", u"pw"}, {u"a", u""}, {u"x:y", u"z"}};
    for (const auto& pair : pairs) {
        if (auto encoded = kc::JoinAndEncode(pair[0], pair[1], random)) {
            const std::string bytes = text::ToCp932(*encoded);
            emit("pair", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
    const std::string broken[] = {"", "====", "QUJD", "!!!!", std::string(600, 'A')};
    for (const std::string& b : broken) {
        emit("broken", reinterpret_cast<const uint8_t*>(b.data()), b.size());
    }
}

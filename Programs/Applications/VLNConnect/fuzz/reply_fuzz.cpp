// Fuzz target of the login service's replies: the bytes (CP932, as the service answers) read
// with each reply form. Seeds: replies as the service writes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNConnect/LoginForms.h"
#include "platform/text/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = text::DecodeLenient(
        text::CodePage::Cp932, std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<vlnconnect::ReplyValue> values;
    for (const auto* form : {&vlnconnect::StartupReplyForm(), &vlnconnect::AttestReplyForm(),
                             &vlnconnect::LogoutReplyForm()}) {
        const size_t read = vlnconnect::ScanReply(text, *form, &values);
        if (read > form->size() || values.size() != read) __builtin_trap();
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string seeds[] = {
        "0 abcdefKEY0123 pw01 600 1 \x8e\x52\x93\x63 \x91\xbe\x98\x59 3 0\n",
        "0\n1\n0\nKEY pw\n540 0\n",
        "0",
        "-2147483648 2147483648 +5 - x",
        std::string(100, 'k') + " " + std::string(40, 'p'),
        " \t\r\n",
    };
    for (const std::string& seed : seeds) {
        emit("reply", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}

/*
 * Passes arbitrary bytes to the client's answer reader and supplies complete sample answers to
 * start from. The reader's verdict is dropped, so malformed input is no failure in itself.
 */
#include "Programs/Applications/VLNCoopClient/fuzz/AnswerFuzz.h"

#include "Programs/Applications/VLNCoopClient/CoopTransport.h"
#include "platform/text/codepage.h"

namespace coopclient::fuzz {

int ReadAnswer(const uint8_t* data, size_t size) {
    CClientRecvEdit reader;
    com::DispPtr answer;
    // Built from pointer and size, so zero bytes in the input reach the reader.
    reader.ReadResponse(std::string(reinterpret_cast<const char*>(data), size), answer.Out());
    return 0;
}

std::vector<std::string> AnswerSeeds() {
    std::vector<std::string> seeds;
    const char* const bodies[] = {
        "<Response><ResultCode>-2147467259</ResultCode></Response>\n",
        "<Response><ResultCode>0</ResultCode><ResultList><Longitude>128755200</Longitude>"
        "<Latitude>32882688</Latitude></ResultList></Response>\n",
        "<Response><ResultCode>0</ResultCode><ResultList><LandName>東京都千代田区</LandName>"
        "</ResultList></Response>\n",
    };
    for (const char* xml : bodies) {
        const std::string body = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n" +
                                 text::ToCp932(text::Utf8ToUtf16(xml));
        // The length is taken from the encoded body with its declaration: a kanji counts as two
        // bytes in code page 932, not three as in UTF-8.
        seeds.push_back("HTTP/1.0 200 OK\nContent-Type:text/xml\nContent-Length:" +
                        std::to_string(body.size()) + "\n\n" + body);
    }
    return seeds;
}

}  // namespace coopclient::fuzz

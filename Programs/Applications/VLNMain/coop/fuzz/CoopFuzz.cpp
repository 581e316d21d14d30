/*
 * Plays a byte string into request buffers the way a socket would deliver it, and builds such
 * strings from well-formed requests. FeedRequest hands each completed body to the item reader and
 * goes on with a fresh buffer, so one input can hold several requests. RequestSeeds writes its
 * strings in the layout FeedRequest reads, chunk-size byte first.
 */
#include "Programs/Applications/VLNMain/coop/fuzz/CoopFuzz.h"

#include <algorithm>
#include <memory>

#include "Programs/Applications/VLNMain/coop/RequestBuffer.h"
#include "core/Item.h"
#include "core/ItemXml.h"
#include "platform/text/codepage.h"

namespace vlnmain::coop::fuzz {

int FeedRequest(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Adding one keeps the chunk above zero, without which the outer loop would never advance:
    // byte 0 gives 1, byte 255 gives 256.
    const size_t chunk = static_cast<size_t>(data[0]) + 1;
    ++data;
    --size;
    auto request = std::make_unique<CRequestBuffer>();
    for (size_t at = 0; at < size;) {
        const size_t length = std::min(chunk, size - at);
        size_t offset = 0;
        while (offset < length) {
            size_t used = 0;
            const CRequestBuffer::Status status =
                request->Append(data + at + offset, length - offset, &used);
            offset += used;
            if (status == CRequestBuffer::Status::kNeedMore) break;
            if (status == CRequestBuffer::Status::kRefused) return 0;
            com::Ptr<IStream> body = request->TakeBody();
            com::DispPtr item;
            core::LoadItemFromXml(body.Get(), u"Request", item.Out());
            // The bytes of this chunk after the finished request, from offset on, go to the new
            // buffer.
            request = std::make_unique<CRequestBuffer>();
        }
        at += length;
    }
    return 0;
}

std::vector<std::string> RequestSeeds() {
    std::vector<std::string> seeds;
    const char* const lists[] = {
        "<Longitude>128755200</Longitude><Latitude>32882688</Latitude><RealScale>25000</RealScale>",
        "<Address>東京都千代田区</Address>",
        "<BookmarkArray container=\"\"><Item><Name>駅</Name></Item></BookmarkArray><Folder>f</Folder>",
        "",
    };
    for (const char* list : lists) {
        const std::string xml = "<Request><Method>CallMap</Method><RequestList>" +
                                std::string(list) + "</RequestList></Request>\n";
        const std::string body = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n" +
                                 text::ToCp932(text::Utf8ToUtf16(xml));
        const std::string request = "POST CallMap HTTP/1.0\nContent-Type:text/xml\nContent-Length:" +
                                    std::to_string(body.size()) + "\n\n" + body;
        // Chunks of 1, 7 and 256 bytes.
        for (char chunk : {'\x00', '\x06', '\xff'}) seeds.push_back(std::string(1, chunk) + request);
        // Byte 0x20 gives 33-byte chunks, and the doubled request lets one chunk carry the end of
        // the first and the start of the second.
        seeds.push_back("\x20" + request + request);
    }
    return seeds;
}

}  // namespace vlnmain::coop::fuzz

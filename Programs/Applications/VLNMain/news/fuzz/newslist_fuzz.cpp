// Fuzz target of the news list reader: the bytes as the site's answer (a stream), every entry's
// texts reduced. Seeds: lists as the site writes them.
#include <cstdint>
#include <string>

#include "Programs/Applications/VLNMain/news/News.h"
#include "core/Item.h"
#include "core/MemoryStream.h"

// A failed stream creation ends the run early. ReadNewsList's result and the list it fills go
// unchecked, because malformed input is an ordinary outcome here and the run looks for crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    core::CMemoryStream* raw = nullptr;
    if (FAILED(core::CreateMemoryStream(&raw))) return 0;
    com::Ptr<IStream> stream(static_cast<IStream*>(raw));
    ULONG written = 0;
    if (size > 0) stream->Write(data, static_cast<ULONG>(size), &written);
    // Writing leaves the stream's position behind the last byte, so without this rewind the reader
    // would start at the end and see no input.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    com::Variant source(static_cast<IUnknown*>(stream.Get()));
    com::Ptr<core::CContainer> list;
    vlnmain::CGetNews::ReadNewsList(source, list);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    // Besides a regular Shift_JIS list with raw double-byte text and a CDATA body, the seeds cover
    // an empty list, escaped markup, a foreign root element and a document cut off mid-entry.
    const std::string seeds[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<NewsList><News><Date>2026/12/01</Date>"
        "<Icon>new</Icon><Body>\x82\xa8\x92\x6d\x82\xe7\x82\xb9 <a href=\"http://h.invalid/\">l</a>"
        "</Body></News><News><Date>2026/11/30</Date><Body><![CDATA[<b>x</b>]]></Body></News>"
        "</NewsList>",
        "<NewsList/>",
        "<NewsList><News><Date>1</Date><Icon/><Body>&lt;script&gt;</Body></News></NewsList>",
        "<Other><News/></Other>",
        "<NewsList><News>",
    };
    for (const std::string& seed : seeds) {
        emit("news", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}

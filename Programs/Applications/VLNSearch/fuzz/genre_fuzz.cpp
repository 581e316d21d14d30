// Fuzz target of the genre list: the bytes parsed as the service's answer, then every level of
// the tree listed as the genre pages ask for it. Seeds: small lists of the service's form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNSearch/GenreList.h"

namespace {

void ListAll(const xml::Node& element, int depth) {
    if (depth > vlnsearch::kMaxGenreDepth) return;
    vlnsearch::ListGenres(element);
    for (const xml::Node& child : element.ChildNodes()) {
        if (child.Type() == xml::NodeType::Element) ListAll(child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xml::Document doc;
    if (!doc.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size),
                       xml::Origin::Network)) {
        return 0;
    }
    ListAll(doc.AsNode(), 0);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string seeds[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><gl><Version>2026.12</Version>"
        "<g name=\"\x94\x83\x82\xa4\" code=\"01\"><g name=\"c\" code=\"0101\"/></g>"
        "<g name=\"d\" code=\"03\"><g name=\"e\"><g name=\"f\" code=\"030101\"/></g></g></gl>",
        "<gl><g name=\"a\"><g name=\"a\"><g name=\"a\"><g/></g></g></g></gl>",
        "<gl><Version/><g code=\"x\">text<g name=\"\"/></g></gl>",
    };
    for (const std::string& seed : seeds) {
        emit("genres", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}

// The fuzz entry of the cooperation server's request parsing, and its seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlnmain::coop::fuzz {

// The first byte chooses the chunk size (1 to 256); the rest is fed to request buffers in
// chunks of that size, as a connection would deliver it, and each complete body is read as a
// request item.
int FeedRequest(const uint8_t* data, size_t size);

// Requests as clients write them, with a chunk-size byte in front.
std::vector<std::string> RequestSeeds();

}  // namespace vlnmain::coop::fuzz

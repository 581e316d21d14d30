// The fuzz entry of the cooperation client's answer parsing, and its seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace coopclient::fuzz {

// Reads the bytes as a received answer into an item.
int ReadAnswer(const uint8_t* data, size_t size);

// Answers as the main program's server writes them.
std::vector<std::string> AnswerSeeds();

}  // namespace coopclient::fuzz

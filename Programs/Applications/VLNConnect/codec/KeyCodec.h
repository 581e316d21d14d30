// The key settings file VLKey.xml and the string codec of its values.
//
// The codec scrambles a text reversibly and writes it in Base64, so the stored member ID,
// password and session key pair are not readable at a glance. It is obfuscation, not
// encryption: anyone with this code can read the values back. The file is therefore written
// for its owner only (mode 0600) and replaced atomically.
//
// Each step takes its input and answers the output length, or -1, with the output in *out;
// size is the output buffer's size in bytes (terminating zero included), so an output must be
// shorter than size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vlnconnect::keycodec {

// Size of the codec's input and output buffers.
inline constexpr size_t kBufferSize = 1024;

// A source of random numbers for the inserted characters.
using RandomSource = std::function<uint32_t()>;
// The default source, seeded from the current time.
RandomSource TimeSeededRandom();

int InsertRandomChars(std::string_view in, std::string* out, size_t size,
                      const RandomSource& random);
int RemoveInsertedChars(std::string_view in, std::string* out, size_t size);
int SplitEvenOdd(std::string_view in, std::string* out, size_t size);
int MergeEvenOdd(std::string_view in, std::string* out, size_t size);
int XorScramble(std::string_view in, std::string* out, size_t size);
int XorUnscramble(std::string_view in, std::string* out, size_t size);
int AppendCheckByte(std::string_view in, std::string* out, size_t size);
int VerifyCheckByte(std::string_view in, std::string* out, size_t size);
int InsertLengthBytes(std::string_view in, std::string* out, size_t size);
int RemoveLengthBytes(std::string_view in, std::string* out, size_t size);
int Base64Encode(std::string_view in, std::string* out, size_t size);
int Base64Decode(std::string_view in, std::string* out, size_t size);

// The whole codec. The plain text must not be empty and must consist of single-byte CP932
// characters (no zero byte).
int ScrambleAndEncode(std::string_view plain, std::string* out, size_t size,
                      const RandomSource& random);
int DecodeAndUnscramble(std::string_view encoded, std::string* out, size_t size);

// The two values of a pair, encoded; nothing when that fails (too long for the codec).
// A pair of single-byte texts without a colon is written as first + ":" + second in CP932,
// the form older versions read; any other pair (a colon in a value, characters outside the
// single-byte set, an empty first value before a second) as the two values' UTF-8 bytes
// percent-encoded and joined with "&", a form without a colon.
std::optional<std::u16string> JoinAndEncode(std::u16string_view first,
                                            std::u16string_view second,
                                            const RandomSource& random);
// Decodes text and reads its pair. The colon form is split at colons into the first two runs
// of other characters (a missing run leaves its value empty); an empty text gives two empty
// values. False when the text cannot be decoded (both values then empty).
bool DecodeAndSplit(std::u16string_view text, std::u16string* first, std::u16string* second);

struct KeyValues {
    std::u16string memberId;
    std::u16string password;
    std::u16string authKey;
    std::u16string authPassword;
};

// Writes the key file (atomically, mode 0600); true when it was saved. A pair that cannot be
// encoded is written as an empty element.
bool WriteKeyFile(const std::string& path, const KeyValues& values,
                  const RandomSource& random = TimeSeededRandom());
// Reads the key file; false when it cannot be loaded or has no Authenticate root. A value
// that cannot be decoded reads as empty.
bool ReadKeyFile(const std::string& path, KeyValues* values);

// The key file's place: "VLKey.xml" in the user's settings folder (created when missing).
bool KeyFilePath(std::string* path);

}  // namespace vlnconnect::keycodec

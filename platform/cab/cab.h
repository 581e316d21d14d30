// Cabinet files (".cab"): what a cabinet holds, and extracting it into a folder.
//
// Only whole, plain cabinets are accepted. A cabinet is refused, and nothing of it is
// extracted, when
//  - it is one of a set spanning several cabinets (it continues a previous one or goes on in a
//    next one);
//  - any entry's name is not a plain file name: empty, ".", "..", holding "/" or "\", or a
//    control character (names are CP932 unless the entry says UTF-8; a name that does not
//    decode is refused too);
//  - two entries share a name (letters compared without case).
// While extracting, every data block with a checksum is checked against it and every file must
// come out at its declared size; the first failure ends the extraction, and the files this
// extraction wrote are removed again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cab {

enum class Error {
    kNone,
    kOpen,          // the file cannot be opened or read
    kFormat,        // not a cabinet, or a damaged header
    kSpanned,       // part of a set of cabinets
    kBadName,       // an entry's name is not a plain file name
    kDuplicate,     // two entries share a name
    kChecksum,      // a data block does not match its checksum
    kData,          // the data cannot be decompressed or a file is cut short
    kWrite,         // a file cannot be written into the target folder
};
const char* ErrorName(Error error);

struct Entry {
    std::string name;   // UTF-8, a plain file name
    uint64_t size = 0;  // declared size in bytes
};

struct Listing {
    Error error = Error::kNone;
    std::string detail;  // what was refused (an entry's name as far as it could be read)
    std::vector<Entry> entries;
    uint64_t total_size = 0;  // sum of the declared sizes
    bool Ok() const { return error == Error::kNone; }
};

// The entries of a cabinet with their declared sizes, without extracting anything.
Listing List(const std::string& cabinet);

struct Extraction {
    Error error = Error::kNone;
    std::string detail;
    std::vector<std::string> files;  // full paths written, in cabinet order
    bool Ok() const { return error == Error::kNone; }
};

// Extracts every entry into folder (which must exist) as folder + "/" + its name, replacing an
// entry of that name there (a link is replaced, never followed).
Extraction Extract(const std::string& cabinet, const std::string& folder);

}  // namespace cab

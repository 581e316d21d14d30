// The logo details answer: one record per logo at the asked point, each with its genre pair
// and its texts. The records are read here; the texts an item shows for a record are composed
// from the record and the logo table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNMap/logos/LogoTable.h"

namespace vlnmap {

// Results of ParseLogoDetails.
constexpr int kLogoDetailsOk = 0;
constexpr int kLogoDetailsEmpty = 1;     // an empty answer
constexpr int kLogoDetailsDamaged = -2;  // a record or field runs past the end of the answer

// Texts longer than this many bytes are cut (never inside a double-byte character).
constexpr std::size_t kLogoDetailTextMax = 1023;

struct LogoDetailField {
    const char* name = nullptr;  // one of the names of LogoDetailFieldName
    std::string text;            // Shift_JIS bytes
};

struct LogoDetailRecord {
    std::uint8_t large = 0;
    std::uint8_t small = 0;
    std::vector<LogoDetailField> fields;  // known fields, in answer order
};

// The property name of a field type (the type byte without bit 7), or null for a type the
// details do not show.
const char* LogoDetailFieldName(std::uint8_t type);

// Reads the records up to the one whose first byte is not 0, or up to the end of the answer
// when it ends right after a record; bytes after the last record are not read. On a failure
// `records` is left alone.
int ParseLogoDetails(const std::uint8_t* data, std::size_t size,
                     std::vector<LogoDetailRecord>* records);

// The texts of a record's detail item in their order: LGenreName, SGenreName (empty when the
// table does not know the genre), then the record's fields.
std::vector<std::pair<std::u16string, std::u16string>> LogoDetailTexts(
    const LogoDetailRecord& record, const CLogoTable& table);

}  // namespace vlnmap

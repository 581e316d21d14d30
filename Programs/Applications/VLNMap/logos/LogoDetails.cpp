/*
 * Decodes the bytes of an answer into records and turns a record into named texts.
 * ParseLogoDetails walks the bytes with one position that never passes `size`, fills a local list
 * and hands it over only on success. LogoDetailFieldName decides which field types are kept.
 * LogoDetailTexts later looks up the genre names and converts the Shift_JIS bytes to UTF-16.
 */
#include "Programs/Applications/VLNMap/logos/LogoDetails.h"

#include "platform/text/codepage.h"

namespace vlnmap {

namespace {

constexpr std::size_t kRecordHeader = 11;  // last-record flag, 8 bytes, large and small code
constexpr std::uint8_t kLongLength = 0x80;

}  // namespace

const char* LogoDetailFieldName(std::uint8_t type) {
    // The mask drops the long-length bit, so type bytes 0x10 and 0x90 both mean 16, "Name".
    switch (type & 0x7F) {
        case 16:
            return "Name";
        case 17:
            return "Address";
        case 18:
            return "AddressPronounce";
        case 19:
            return "NamePronounce";
        case 20:
            return "URL";
        case 24:
            return "Description";
        case 25:
            return "Author";
        case 30:
            return "Tel";
        case 31:
            return "Zip";
        default:
            return nullptr;
    }
}

int ParseLogoDetails(const std::uint8_t* data, std::size_t size,
                     std::vector<LogoDetailRecord>* records) {
    if (data == nullptr || size == 0) return kLogoDetailsEmpty;
    std::vector<LogoDetailRecord> read;
    std::size_t pos = 0;
    for (;;) {
        // `pos` is at most `size` here, so the subtraction cannot wrap.
        if (size - pos < kRecordHeader) return kLogoDetailsDamaged;
        const bool last = data[pos] != 0;
        LogoDetailRecord record;
        record.large = data[pos + 9];
        record.small = data[pos + 10];
        pos += kRecordHeader;
        for (;;) {
            if (pos >= size) return kLogoDetailsDamaged;
            const std::uint8_t type = data[pos++];
            if (type == 0) break;
            std::size_t length = 0;
            if (type & kLongLength) {
                if (size - pos < 2) return kLogoDetailsDamaged;
                // The high byte comes first: 0x01 0x2C is a length of 300.
                length = (std::size_t{data[pos]} << 8) | data[pos + 1];
                pos += 2;
            } else {
                if (pos >= size) return kLogoDetailsDamaged;
                length = data[pos++];
            }
            if (length > size - pos) return kLogoDetailsDamaged;
            if (const char* name = LogoDetailFieldName(type)) {
                std::string_view bytes(reinterpret_cast<const char*>(data + pos), length);
                record.fields.push_back({name, text::TruncateCp932(bytes, kLogoDetailTextMax)});
            }
            // Moves on by the full length, also for an unknown type or a text cut to 1023 bytes;
            // otherwise the next field would be read from the middle of this one.
            pos += length;
        }
        read.push_back(std::move(record));
        if (last || pos == size) break;
    }
    *records = std::move(read);
    return kLogoDetailsOk;
}

std::vector<std::pair<std::u16string, std::u16string>> LogoDetailTexts(
    const LogoDetailRecord& record, const CLogoTable& table) {
    std::vector<std::pair<std::u16string, std::u16string>> texts;
    std::string large, small;
    // The two lookups fail separately: a known large code with an unknown small code fills
    // LGenreName and leaves SGenreName empty.
    if (!table.GetLargeGenreName(record.large, &large)) large.clear();
    if (!table.GetSmallGenreName(record.large, record.small, &small)) small.clear();
    texts.emplace_back(u"LGenreName", text::FromCp932(large));
    texts.emplace_back(u"SGenreName", text::FromCp932(small));
    for (const LogoDetailField& field : record.fields)
        texts.emplace_back(text::FromCp932(field.name), text::FromCp932(field.text));
    return texts;
}

}  // namespace vlnmap

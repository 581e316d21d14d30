// Cabinets through libmspack: its decompressor lists the entries and extracts them, with block
// checksums checked (salvage and the damaged-block tolerance stay off).
#include "platform/cab/cab.h"

#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

#include "platform/text/codepage.h"

namespace cab {

namespace {

// Lists and extracts cabinets. Both paths go through OpenChecked, so a cabinet that List refuses
// is refused by Extract before it touches the target folder. OpenChecked opens the cabinet in a
// Decompressor, which closes it and then frees the libmspack object when it leaves scope, and it
// fills a Listing in libmspack's order. Extract walks the same entry list again and pairs it with
// that Listing by position, so the two walks must stay in step. The first failing file ends the
// walk, and the files written so far are removed.
struct Decompressor {
    mscab_decompressor* d = nullptr;
    mscabd_cabinet* cabinet = nullptr;
    Decompressor() : d(mspack_create_cab_decompressor(nullptr)) {
        if (d) {
            d->set_param(d, MSCABD_PARAM_SALVAGE, 0);
            d->set_param(d, MSCABD_PARAM_FIXMSZIP, 0);
        }
    }
    ~Decompressor() {
        if (d && cabinet) d->close(d, cabinet);
        if (d) mspack_destroy_cab_decompressor(d);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// The mapping is coarse, and the callers narrow it by phase. A read error, for instance, becomes
// kOpen here; OpenChecked turns that into kFormat when the file is readable, and Extract turns it
// into kData.
Error FromMspack(int code) {
    switch (code) {
        case MSPACK_ERR_OPEN:
        case MSPACK_ERR_READ:
        case MSPACK_ERR_SEEK:
            return Error::kOpen;
        case MSPACK_ERR_SIGNATURE:
        case MSPACK_ERR_DATAFORMAT:
            return Error::kFormat;
        case MSPACK_ERR_CHECKSUM:
            return Error::kChecksum;
        case MSPACK_ERR_WRITE:
            return Error::kWrite;
        default:
            return Error::kData;
    }
}

// Folds only A to Z, so letters outside ASCII that differ in case still count as different names.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

// The entry's name as UTF-8 when it is a plain file name.
bool PlainName(const mscabd_file* file, std::string* out) {
    if (!file->filename) return false;
    const std::string raw(file->filename);
    std::u16string wide;
    bool ok = true;
    if (file->attribs & MSCAB_ATTRIB_UTF_NAME) {
        wide = text::Utf8ToUtf16(raw);
        // Decoding and encoding again must give back the same bytes; a name that changes on the
        // way is not valid UTF-8 and is refused.
        ok = text::Utf16ToUtf8(wide) == raw;
    } else {
        wide = text::FromCp932(raw, &ok);
    }
    *out = ok ? text::Utf16ToUtf8(wide) : raw;
    // The output is already filled at this point, with the raw bytes when decoding failed, so the
    // caller can still say which name was refused.
    if (!ok || wide.empty() || wide == u"." || wide == u"..") return false;
    // The test runs on decoded characters because a CP932 second byte may equal a backslash: 0x95
    // 0x5C is one character, not a separator.
    for (char16_t c : wide) {
        if (c < 0x20 || c == 0x7f || c == u'/' || c == u'\\') return false;
    }
    return true;
}

// Opens the cabinet and checks what List promises; the listing says why it was refused.
bool OpenChecked(const std::string& path, Decompressor& dec, Listing& listing) {
    if (!dec.d) {
        listing.error = Error::kOpen;
        listing.detail = "no decompressor";
        return false;
    }
    dec.cabinet = dec.d->open(dec.d, path.c_str());
    if (!dec.cabinet) {
        listing.error = FromMspack(dec.d->last_error(dec.d));
        // A file that opens but cannot be read as far as its header claims is no cabinet.
        if (listing.error == Error::kChecksum || listing.error == Error::kData ||
            (listing.error == Error::kOpen && ::access(path.c_str(), R_OK) == 0)) {
            listing.error = Error::kFormat;
        }
        return false;
    }
    const mscabd_cabinet* c = dec.cabinet;
    if ((c->flags & (MSCAB_HDR_PREVCAB | MSCAB_HDR_NEXTCAB)) || c->prevcab || c->nextcab) {
        listing.error = Error::kSpanned;
        return false;
    }
    std::set<std::u16string> seen;
    for (const mscabd_file* f = c->files; f; f = f->next) {
        Entry entry;
        if (!PlainName(f, &entry.name)) {
            listing.error = Error::kBadName;
            listing.detail = entry.name;
            return false;
        }
        std::u16string key = text::Utf8ToUtf16(entry.name);
        // The key is only for comparing: "A1" and "a1" both give "a1", while the entry keeps its
        // own spelling.
        for (char16_t& ch : key) ch = AsciiLower(ch);
        if (!seen.insert(key).second) {
            listing.error = Error::kDuplicate;
            listing.detail = entry.name;
            return false;
        }
        entry.size = f->length;
        listing.total_size += entry.size;
        listing.entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

const char* ErrorName(Error error) {
    switch (error) {
        case Error::kNone: return "none";
        case Error::kOpen: return "open";
        case Error::kFormat: return "format";
        case Error::kSpanned: return "spanned";
        case Error::kBadName: return "bad name";
        case Error::kDuplicate: return "duplicate";
        case Error::kChecksum: return "checksum";
        case Error::kData: return "data";
        case Error::kWrite: return "write";
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn when
    // a new error has no name here.
    return "?";
}

Listing List(const std::string& cabinet) {
    Listing listing;
    Decompressor dec;
    // A refusal partway leaves the entries read before it, so they are dropped here.
    if (!OpenChecked(cabinet, dec, listing)) listing.entries.clear();
    return listing;
}

Extraction Extract(const std::string& cabinet, const std::string& folder) {
    Extraction result;
    Listing listing;
    Decompressor dec;
    if (!OpenChecked(cabinet, dec, listing)) {
        result.error = listing.error;
        result.detail = listing.detail;
        return result;
    }
    size_t index = 0;
    for (const mscabd_file* f = dec.cabinet->files; f; f = f->next, ++index) {
        const Entry& entry = listing.entries[index];
        const std::string target = folder + "/" + entry.name;
        // Whatever stands there goes first, so a link in its place is never written through.
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            // A folder of that name ends up here too, since unlink does not remove folders. The
            // path is not yet in the file list, so the clean-up leaves it alone.
            result.error = Error::kWrite;
            result.detail = entry.name;
            break;
        }
        const int code = dec.d->extract(dec.d, const_cast<mscabd_file*>(f), target.c_str());
        struct stat st {};
        if (code == MSPACK_ERR_OK &&
            (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
             static_cast<uint64_t>(st.st_size) != entry.size)) {
            result.error = Error::kData;
            result.detail = entry.name;
            // The failed file is listed as well, so that the clean-up below also removes what was
            // partly written.
            result.files.push_back(target);
            break;
        }
        if (code != MSPACK_ERR_OK) {
            result.error = FromMspack(code);
            // The cabinet has already been opened and its header read, so such a code now means
            // that the data is cut short or damaged.
            if (result.error == Error::kOpen || result.error == Error::kFormat) {
                result.error = Error::kData;
            }
            result.detail = entry.name;
            result.files.push_back(target);
            break;
        }
        result.files.push_back(target);
    }
    if (!result.Ok()) {
        for (const std::string& path : result.files) ::unlink(path.c_str());
        result.files.clear();
    }
    return result;
}

}  // namespace cab

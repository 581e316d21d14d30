/*
 * Turns a bookmark and its credentials into the form text for the upload, and finds the address to
 * post it to. BuildUploadForm widens the kana of title and comment with WidenKana, cuts both to
 * their limits and passes the text fields through Encode. A field that CP932 cannot carry, or a
 * form that is too long, yields no form at all. UploadUrl works independently of this and reads
 * the user's registry setting.
 */
#include "Programs/Applications/VLNBookmark/upload/UploadForm.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"
#include "Programs/Applications/VLNConnect/codec/PercentEncode.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnbookmark {
namespace {

// The full-width kana that CP932 lacks, and the kana they are made of.
struct Split {
    char16_t composed;
    char16_t base;
};
constexpr Split kSplits[] = {{u'ヷ', u'ワ'}, {u'ヸ', u'ヰ'}, {u'ヹ', u'ヱ'}, {u'ヺ', u'ヲ'}};

bool IsHttpUrl(std::u16string_view url) {
    auto starts = [&](std::u16string_view prefix) {
        return url.size() > prefix.size() && text::EqualsNoCase(url.substr(0, prefix.size()), prefix);
    };
    return starts(u"http://") || starts(u"https://");
}

// ok is only ever cleared, never set, so several calls can share one flag and a single failure
// persists whatever their order.
std::string Encode(std::u16string_view text, bool* ok) {
    bool carried = false;
    const std::string cp932 = text::ToCp932(text, &carried);
    if (!carried) *ok = false;
    return vlnconnect::PercentEncodeEucJp(cp932);
}

}  // namespace

// A missing key or value, an overlong address or one that is not http or https falls back to the
// default.
std::u16string UploadUrl() {
    reg::Key key;
    std::u16string value;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kUploadUrlKey, reg::Access::kRead,
                          &key) == reg::Status::kOk &&
        key.QueryString(u"UploadURL", &value) == reg::Status::kOk &&
        value.size() <= kMaxUploadUrl && IsHttpUrl(value)) {
        return value;
    }
    return kDefaultUploadUrl;
}

// Only U+FF61 to U+FF9F are widened, so half-width Latin letters stay as they are. If the
// transliterator cannot be created, the text is not widened but the loop below still runs. The
// result can be longer than the input: ヷ becomes the two characters ワ゛.
std::u16string WidenKana(std::u16string_view text) {
    static std::once_flag once;
    static std::unique_ptr<icu::Transliterator> widen;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        widen.reset(icu::Transliterator::createInstance(
            icu::UnicodeString(u"[\\uFF61-\\uFF9F] Halfwidth-Fullwidth"), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) widen.reset();
    });
    icu::UnicodeString s(reinterpret_cast<const UChar*>(text.data()),
                         static_cast<int32_t>(text.size()));
    if (widen) {
        static std::mutex mutex;  // a transliterator is not shared between threads
        std::lock_guard<std::mutex> lock(mutex);
        widen->transliterate(s);
    }
    std::u16string out;
    out.reserve(static_cast<size_t>(s.length()));
    for (int32_t i = 0; i < s.length(); ++i) {
        const char16_t c = s.charAt(i);
        // CP932 has no combining marks, so the spacing forms take their place.
        if (c == 0x3099) {  // combining voiced mark
            out.push_back(u'゛');
            continue;
        }
        if (c == 0x309A) {  // combining semi-voiced mark
            out.push_back(u'゜');
            continue;
        }
        bool split = false;
        for (const Split& sp : kSplits) {
            if (c == sp.composed) {
                out.push_back(sp.base);
                out.push_back(u'゛');
                split = true;
                break;
            }
        }
        if (!split) out.push_back(c);
    }
    return out;
}

// From 3125 up, each doubling of the scale lowers the number by one. Only exact values match:
// 50000 gives 7, but 60000 falls to the default 3, the number of 800000.
int32_t ZoomNumber(int32_t realScale) {
    switch (realScale) {
        case 781: case 1562: return 12;
        case 3125: return 11;
        case 6250: return 10;
        case 12500: return 9;
        case 25000: return 8;
        case 50000: return 7;
        case 100000: return 6;
        case 200000: return 5;
        case 400000: return 4;
        case 800000: return 3;
        case 1600000: return 2;
        case 3200000: return 1;
        case 6400000: return 0;
        default: return 3;
    }
}

std::optional<std::string> BuildUploadForm(std::u16string_view id, std::u16string_view password,
                                           std::u16string_view title, int32_t longitude,
                                           int32_t latitude, int32_t realScale,
                                           std::u16string_view comment) {
    bool ok = true;
    // The title's first 40 characters (the widened text has no surrogates CP932 could carry).
    std::u16string name = WidenKana(title);
    // Cut after widening, which can lengthen the text; the title is limited in UTF-16 units, the
    // comment in CP932 bytes.
    if (name.size() > kUploadTitleChars) name.resize(kUploadTitleChars);
    const std::u16string memo = CutToCp932Bytes(WidenKana(comment), kUploadCommentBytes);
    std::u16string lon, lat;
    core::FormatLongitudeDegMinSec(longitude, &lon);
    core::FormatLatitudeDegMinSec(latitude, &lat);
    std::string form = "ID=" + Encode(id, &ok) + "&PW=" + Encode(password, &ok) +
                       "&NAME=" + Encode(name, &ok) + "&MAP=" + text::Utf16ToUtf8(lon + lat) +
                       "&ZM=" + std::to_string(ZoomNumber(realScale)) +
                       "&COMMENT=" + Encode(memo, &ok);
    // The flag is tested once here, after all four encoded fields; BookmarkUpload answers -17 for
    // the empty result.
    if (!ok || form.size() > kMaxUploadForm) return std::nullopt;
    return form;
}

}  // namespace vlnbookmark

/*
 * Turns the member ID into HTTP Basic credentials, sends a query through one CHttp object and
 * reports its end to the search callback. Send reads the URL, the user and the member ID when it
 * is called, so they have to be set before it. It also stores the request kind, which
 * OnReadyStateChange uses to choose the callback method. A request ends in a completed ready state
 * or in Cancel, and the callback may be null in both cases.
 */
#include "Programs/Applications/VLNSearch/Search.h"

#include "platform/text/codepage.h"

namespace vlnsearch {

namespace {

// A start past the end gives an empty string, where substr would throw std::out_of_range. Short
// member IDs rely on this.
std::u16string Cut(std::u16string_view s, size_t from, size_t n) {
    if (from >= s.size()) return {};
    return std::u16string(s.substr(from, n));
}

}  // namespace

// "ABCDEFGHIJKLMNOPQR" gives "ABCDE-F-GHIJKLMNO"; characters 16 to 18 are not used. The hyphens
// stay when parts are empty: "ABC" gives "ABC--" and an empty ID gives "--".
std::u16string ServicePassword(std::u16string_view memberId) {
    const std::u16string_view id = memberId.substr(0, std::min(memberId.size(), kMaxMemberId));
    return Cut(id, 0, 5) + u"-" + Cut(id, 5, 1) + u"-" + Cut(id, 6, 9);
}

std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes from 0x80 up, such as CP932 lead bytes, from being
        // sign-extended into the upper bits where char is signed.
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const size_t rest = bytes.size() - i;
    // One or two bytes are left over and are padded with zero bits. The single byte "M" (0x4D)
    // gives the indexes 19 and 16, so "TQ==".
    if (rest > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool BasicAuthorizationValue(std::u16string_view user, std::u16string_view password,
                             std::u16string* value) {
    std::u16string plain(user);
    plain += u":";
    plain += password;
    const std::string encoded = Base64(text::EncodeLenient(text::CodePage::Cp932, plain));
    // 195 plain bytes encode to exactly 260 characters and pass; 196 encode to 264 and fail,
    // leaving *value unchanged.
    if (encoded.size() > kMaxAuthorizationText) return false;
    *value = u"Basic " + std::u16string(encoded.begin(), encoded.end());
    return true;
}

CSearch::CSearch() : http_(std::make_unique<core::CHttp>()) {}

CSearch::~CSearch() {
    // The sink is taken away before Close, so that a state change during closing does not call
    // into an object being destroyed.
    http_->SetSink(nullptr);
    http_->Close();
}

void CSearch::SetMemberId(std::u16string_view id) {
    memberId_ = std::u16string(id.substr(0, std::min(id.size(), kMaxMemberId)));
}

int CSearch::Send(std::string_view query, int kind) {
    // Stored before the request starts, because OnReadyStateChange reads it when the answer
    // arrives.
    kind_ = kind;
    std::u16string authorization;
    // Credentials that are too long end here, before the HTTP object is touched.
    if (!BasicAuthorizationValue(user_, ServicePassword(memberId_), &authorization)) return -1;
    core::CHttp& h = *http_;
    h.SetPriority(-2);
    h.SetVerb(kind == kKindGenreList ? u"GET" : u"POST");
    h.SetAsync(TRUE);
    h.SetSink(this);
    h.SetAgent(u"Veloranet 10.0");
    h.SetRequestHeader(u"Accept", u"*/*");
    h.SetRequestHeader(u"Accept-Language", u"ja");
    h.SetRequestHeader(u"Authorization", authorization.c_str());
    h.SetRequestHeader(u"Cache-Control", u"no-cache");
    h.SetRequestHeader(u"Pragma", u"no-cache");
    h.SetRequestHeader(u"Content-Type", u"application/x-www-form-urlencoded");
    // The query is ASCII and CP932 bytes; the request object sends a string body as CP932.
    com::Variant body(text::DecodeLenient(text::CodePage::Cp932, query));
    h.SetBody(body);
    if (!h.Open(url_.c_str())) return -1;
    if (!h.Send()) return -2;
    return 0;
}

void CSearch::Cancel() {
    http_->Close();
    if (callback_) callback_->OnSearchCancel();
}

std::u16string CSearch::GetResponseText() {
    com::Bstr text = http_->GetResponseText();
    return std::u16string(text.View());
}

com::Ptr<core::CMemoryStream> CSearch::GetResponseStream() const {
    return http_->GetResponseStream();
}

int CSearch::OnReadyStateChange() {
    if (http_->GetReadyState() != core::kReadyCompleted) return 0;
    const LONG status = http_->GetStatus();
    // An HTTP status such as 404 is passed on as it is, and so is a negative request error.
    const int error = status == 200 ? 0 : static_cast<int>(status);
    if (!callback_) return 0;
    switch (kind_) {
        case kKindHierarchy: callback_->OnViewSearchComplete(error); break;
        case kKindCount: callback_->OnViewCountComplete(error); break;
        case kKindGenreList: callback_->OnDownloadComplete(error); break;
        // Keyword, keyword area, fuel and parking requests share this callback, so the kind goes
        // along to tell them apart.
        default: callback_->OnSearchComplete(error, kind_); break;
    }
    return 0;
}

}  // namespace vlnsearch

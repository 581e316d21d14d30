// The request object of the search module: sends one query at a time to a program of the search
// service over HTTP on a worker thread and reports its end to the search object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Http.h"

namespace vlnsearch {

// Request kinds.
enum RequestKind : int32_t {
    kKindKeyword = 0,
    kKindKeywordArea = 1,
    kKindHierarchy = 2,
    kKindCount = 3,
    kKindGenreList = 4,
    kKindFuel = 5,
    kKindParking = 6,
};

// How the end of a request reaches the search object. error: 0 for HTTP status 200, else the
// HTTP status or the negative request error of CHttp.
class ISearchCallback {
public:
    virtual void OnSearchComplete(int error, int kind) { (void)error, (void)kind; }
    virtual void OnSearchCancel() {}
    virtual void OnViewSearchComplete(int error) { (void)error; }
    virtual void OnViewCountComplete(int error) { (void)error; }
    virtual void OnDownloadComplete(int error) { (void)error; }

protected:
    ~ISearchCallback() = default;
};

// The user name of the service credentials (a setting of the module, this default).
inline constexpr char16_t kDefaultServiceUser[] = u"VLNSRCH1";
// Longest member ID used (characters); longer IDs are cut.
inline constexpr size_t kMaxMemberId = 18;
// Longest Base64 text of an Authorization header.
inline constexpr size_t kMaxAuthorizationText = 260;

// The password of the service credentials: characters 1-5 of the member ID, "-", character 6,
// "-", characters 7-15 (parts shorter when the ID is).
std::u16string ServicePassword(std::u16string_view memberId);
// Standard Base64 with "=" padding.
std::string Base64(std::string_view bytes);
// "Basic " + Base64(CP932 of user ":" password); false when the Base64 text would be longer
// than kMaxAuthorizationText.
bool BasicAuthorizationValue(std::u16string_view user, std::u16string_view password,
                             std::u16string* value);

class CSearch : public core::IHttpReadyStateSink {
public:
    CSearch();
    ~CSearch();
    CSearch(const CSearch&) = delete;
    CSearch& operator=(const CSearch&) = delete;

    void SetCallback(ISearchCallback* callback) { callback_ = callback; }
    void SetMemberId(std::u16string_view id);
    void SetServiceUser(std::u16string_view user) { user_ = std::u16string(user); }
    void SetURL(std::u16string_view url) { url_ = std::u16string(url); }
    const std::u16string& URL() const { return url_; }

    // query is CP932. 0 sent, -1 the request could not be opened (also credentials that cannot
    // be sent), -2 it could not be sent.
    int Send(std::string_view query, int kind);
    // Closes the request (waiting for its worker), then tells the callback OnSearchCancel.
    void Cancel();

    // The body of the last 200 answer as wide text (from CP932); the stream is rewound.
    std::u16string GetResponseText();
    // The body of the last 200 answer (null when there is none).
    com::Ptr<core::CMemoryStream> GetResponseStream() const;

    int OnReadyStateChange() override;

private:
    ISearchCallback* callback_ = nullptr;
    std::u16string memberId_;
    std::u16string user_ = kDefaultServiceUser;
    std::u16string url_;
    int kind_ = kKindKeyword;
    std::unique_ptr<core::CHttp> http_;
};

}  // namespace vlnsearch

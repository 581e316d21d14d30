// The news object (Frame.News): fetches the contents site's news list in the background with
// If-Modified-Since, keeps the last copy as "VLNNews.xml" in the user's Temp folder, hands
// the entries to the pages as NewsResult and reports the end of every request to the frame
// (OnCompleteNews). It listens to the frame's events and saves its state into the settings
// section "Main" at OnQuitApplication.
//
// The list is outside input: the Date, Icon and Body texts of an entry reach pages only in the
// reduced form of SanitizeNewsMarkup (NewsMarkup.h); the cached file keeps the answer as it
// came. Everything runs on the GUI thread; the request's end arrives through the loop.
#pragma once

#include <string>

#include "Programs/Applications/VLNMain/FrameServices.h"
#include "core/Dispatch.h"
#include "core/Http.h"
#include "core/Item.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnmain {

// Where the settings of the news request live (HKEY_CURRENT_USER): HostURL replaces the
// contents address with "http://" + its value, FileURI the list path.
inline constexpr char16_t kNewsKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\News";
inline constexpr char kDefaultNewsList[] = "newswindow/News3.xml";
inline constexpr char kNewsFileName[] = "VLNNews.xml";
// Sent when there is no cached list, so that any list is newer.
inline constexpr char16_t kNewsEpoch[] = u"Tue, 01 Jan 1980 00:00:00 GMT";

// Codes of OnCompleteNews besides the HTTP statuses and the request failures of CHttp.
inline constexpr int kNewsRead = 0;
inline constexpr int kNewsNotModified = 1;  // only inside the request; the reading replaces it
inline constexpr int kNewsNoEntries = 2;
inline constexpr int kNewsNotSaved = 3;
inline constexpr int kNewsNotXml = -4;

class IGetNewsCallback {
public:
    virtual void OnGetNews(int result) = 0;

protected:
    ~IGetNewsCallback() = default;
};

// The news request.
class CGetNews : public core::IHttpReadyStateSink {
public:
    CGetNews() = default;
    void SetCallback(IGetNewsCallback* callback) { callback_ = callback; }
    void SetFile(std::string path) { file_ = std::move(path); }

    // 0, -1 (the request could not be opened) or -2 (not sent). An empty ifModifiedSince
    // leaves the one of an earlier request in place.
    int Request(const std::u16string& url, const std::u16string& ifModifiedSince);
    // Closes a running request; its end is never reported.
    void Cancel() { http_.Close(); }
    int OnReadyStateChange() override;
    // The answer's Last-Modified (empty when absent).
    std::u16string GetLastModified() const;
    com::Ptr<core::CMemoryStream> GetResponseStream() const { return http_.GetResponseStream(); }

    // Reads a news list from a file path (VT_BSTR) or a stream: 0 with the container of its
    // entries, 2 when it has no News entries, -4 when it is no readable document.
    static int ReadNewsList(const VARIANT& source, com::Ptr<core::CContainer>& out);

private:
    IGetNewsCallback* callback_ = nullptr;
    std::string file_;
    core::CHttp http_;
};

class CNews : public core::IDispatchNoTIImpl<CNews>,
              public core::CConnectFrameSink<CNews>,
              public IGetNewsCallback,
              public IFrameNews {
public:
    CNews();
    ~CNews() override;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CNews>* GetDispatchEntries();

    // Keeps the frame and listens to its events; DisconnectFrame undoes both.
    bool ConnectFrame(IDispatch* frame) override;
    bool DisconnectFrame() override;

    // IFrameNews
    HRESULT GetNews(int32_t* status) override;
    void Cancel() override;
    bool IsNewsVisible() override { return visible_; }
    IDispatch* Dispatch() override { return static_cast<IDispatch*>(this); }

    // IGetNewsCallback
    void OnGetNews(int code) override;

    const std::string& NewsFile() const { return newsFile_; }
    bool Running() const { return running_; }

    // Script handlers (DISPID 1000 + row).
    HRESULT DispGetNews(DISPPARAMS* p, VARIANT* r);        // 0 GetNews
    HRESULT DispCancel(DISPPARAMS* p, VARIANT* r);         // 1 Cancel
    HRESULT GetNewsResult(DISPPARAMS* p, VARIANT* r);      // 2 NewsResult
    HRESULT GetNewsVisible(DISPPARAMS* p, VARIANT* r);     // 3 bNewsVisible
    HRESULT PutNewsVisible(DISPPARAMS* p, VARIANT* r);
    HRESULT PutLastModified(DISPPARAMS* p, VARIANT* r);    // 4 LastModified
    HRESULT OnQuitApplication(DISPPARAMS* p, VARIANT* r);  // 5 OnQuitApplication

private:
    int StartRequest();

    std::string contentsAddress_;  // CP932
    std::string hostOverride_;
    std::string listPath_ = kDefaultNewsList;
    std::string newsFile_;
    CGetNews request_;
    com::Ptr<core::CContainer> result_;
    bool running_ = false;
    bool visible_ = false;
    std::u16string lastModified_;
};

// Makes the news object (settings read from the registry now); it becomes Frame.News once
// connected to the frame and handed to CFrameObject::SetNews.
com::Ptr<CNews> CreateFrameNews();

}  // namespace vlnmain

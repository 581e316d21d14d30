// The search module's object (plug-in "Search"): the search pages start keyword, area and
// hierarchy searches through it, one at a time, and hear of their end through script callbacks
// with a status; results are containers of items. It also serves the genre list.
//
// Every request that goes to the network is bracketed with the frame's StartProcess and
// StopProcess: one StopProcess for every StartProcess, at the request's end, at its cancellation,
// or at once when it could not be sent.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNSearch/GenreList.h"
#include "Programs/Applications/VLNSearch/QueryString.h"
#include "Programs/Applications/VLNSearch/Search.h"
#include "core/Dispatch.h"
#include "core/Item.h"

namespace vlnsearch {

// The module's settings: HKEY_CURRENT_USER, key VLWSearch of the product's key. "SearchHost" names the host of the default addresses; "ServiceUser" the user name
// of the service credentials.
struct SearchSettings {
    bool keepReplyCopy = false;
    std::u16string areaUrl;
    std::u16string keywordUrl;
    std::u16string hierarchyUrl;
    std::u16string genreListUrl;
    int32_t returnMaxNo = 200;
    std::u16string serviceUser = kDefaultServiceUser;
};
SearchSettings ReadSearchSettings();

// The answer copy "VLNSearch.xml" in the system's temporary folder.
bool ReplyCopyPath(std::string* path);

class CVLNSearchObject : public core::CConnectFrameSink<CVLNSearchObject>,
                         public core::CDispatchImpl<CVLNSearchObject>,
                         public ISearchCallback {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // The dual interface's names (compared without case) and member ids; a call while the
    // frame or a callback drops the last outside reference keeps the object to its end.
    static std::span<const core::DispRow<CVLNSearchObject>> DispRows();

    // ISearchCallback
    void OnSearchComplete(int error, int kind) override;
    void OnSearchCancel() override;
    void OnViewSearchComplete(int error) override;
    void OnViewCountComplete(int error) override;
    void OnDownloadComplete(int error) override;

    // Native forms of the script names (statuses as the scripts receive them).
    int32_t KeywordSearch(std::u16string_view text, int32_t type, int32_t longitude,
                          int32_t latitude, int32_t radius, IDispatch* prefectures,
                          IDispatch* genres);
    int32_t AreaSearch(int32_t type, int32_t longitude, int32_t latitude, int32_t radius,
                       int32_t maximum, IDispatch* genres);
    int32_t ViewSearch(int32_t category, int32_t step, IDispatch* levelCodes, IDispatch* readings);
    int32_t GetViewCount(int32_t step, IDispatch* levelCodes);
    int32_t Download();
    int32_t XMLLoad() { return genre_.XMLLoad(); }
    void Cancel();

    bool Exec() const { return exec_; }
    bool CancelExec() const { return cancelExec_; }
    CGenreList& Genres() { return genre_; }
    const SearchSettings& Settings() const { return settings_; }
    void SetSettings(const SearchSettings& settings);

protected:
    CVLNSearchObject();
    virtual ~CVLNSearchObject();
    template <class, class>
    friend class com::Object;

private:
    // Script name handlers.
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnQuitApplication(core::DispArgs& a, VARIANT* r);
    HRESULT DispSearchResult(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnComplete(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetOnComplete(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetOnCompleteCancel(core::DispArgs& a, VARIANT* r);
    HRESULT DispKeywordSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispCancel(core::DispArgs& a, VARIANT* r);
    HRESULT DispAreaSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCompleteCancel(core::DispArgs& a, VARIANT* r);
    HRESULT DispExec(core::DispArgs& a, VARIANT* r);
    HRESULT DispCancelExec(core::DispArgs& a, VARIANT* r);
    HRESULT DispCreateLayer(core::DispArgs& a, VARIANT* r);
    HRESULT DispViewSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetViewCount(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCompViewSearch(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCompViewCount(core::DispArgs& a, VARIANT* r);
    HRESULT DispViewList(core::DispArgs& a, VARIANT* r);
    HRESULT DispCountList(core::DispArgs& a, VARIANT* r);
    HRESULT DispCodeList(core::DispArgs& a, VARIANT* r);
    HRESULT DispAllCount(core::DispArgs& a, VARIANT* r);
    HRESULT DispXMLLoad(core::DispArgs& a, VARIANT* r);
    HRESULT DispGenreList(core::DispArgs& a, VARIANT* r);
    HRESULT DispDownload(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCompDownload(core::DispArgs& a, VARIANT* r);

    int32_t StartRequest(const std::string& query, int kind);
    void CallFrame(const char16_t* name);
    std::u16string ReadMemberId();
    void KeepReplyCopy();
    // Ends a request: unless it was cancelled, reads the answer (when the request succeeded)
    // for the status, then tells the page's callback and the frame (the frame first when
    // stopFirst).
    void EndRequest(int error, const com::DispPtr& callback, bool stopFirst,
                    const std::function<int32_t()>& readAnswer);
    void CallBack(const com::DispPtr& callback, const int32_t* status);

    SearchSettings settings_;
    CQueryString query_;
    CSearch request_;
    CGenreList genre_;
    com::Ptr<core::CContainer> searchResult_;
    com::Ptr<core::CContainer> viewList_;
    com::Ptr<core::CContainer> countList_;
    com::DispPtr codeList_;
    int32_t allCount_ = 0;
    com::DispPtr onComplete_, onCompViewSearch_, onCompViewCount_, onCompleteCancel_,
        onCompDownload_;
    bool exec_ = false;
    bool cancelExec_ = false;
    int32_t areaLongitude_ = 0;
    int32_t areaLatitude_ = 0;
    std::u16string levelCode0_;
    std::string queryBuffer_;
    struct ViewCacheEntry {
        std::string query;
        com::Ptr<core::CContainer> list;
    };
    struct CountCacheEntry {
        std::string query;
        com::Ptr<core::CContainer> list;
        int32_t count = 0;
    };
    std::vector<ViewCacheEntry> viewCache_;
    std::vector<CountCacheEntry> countCache_;
};

}  // namespace vlnsearch

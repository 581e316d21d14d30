// The cooperation controller's work: each request that arrived on the local cooperation
// connection ({Method, RequestList}) is carried out on the frame, by name, and answered with a
// result item {ResultCode, ResultList}.
//
// Handlers, by Method (compared with case):
//   CallMap                    moves the map (scale snapped to the map scales), activates
//   GetLonLat, GetRealScale,   read the frame's Global
//   GetLandName
//   GetLonLatFromAddress       an address search of the search plug-in, waited for here in a
//                              nested loop (at most kSearchWaitMs); the plug-in's callbacks are
//                              put back afterwards on every path
//   SearchFromAddress, SearchFromStationName, SearchFromZipcode, SearchFromSpotNameByArea,
//   SearchFromSpotNameByRange  hand a keyword job to the search plug-in (on-line only)
//   AddBookmark, AddRoute      hand the work to the bookmark and route plug-ins
//   GetOnlineStatus            the connection's state and key
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace coopcontroler {

// The longest wait for the search plug-in's answer to an address look-up.
inline constexpr int kSearchWaitMs = 60000;
// Code list texts must be shorter than this many CP932 bytes.
inline constexpr size_t kMaxCodeListBytes = 260;

// The map scale nearest to scale (781 to 6400000; at equal distance the larger map, that is
// the smaller value).
int32_t SnapToMapScale(int32_t scale);

enum class CodeKind { kArea, kGenre };

// 1 to 47, or 100 to 106.
bool CheckAreaCodes(std::span<const int32_t> codes);
// 0, or one of the fourteen genre codes.
bool CheckGenreCodes(std::span<const int32_t> codes);
// The values without repeats, the first of each kept.
std::vector<int32_t> RemoveRepeatedCodes(std::span<const int32_t> codes);
// Regions replaced by their prefectures, repeats removed, each as "%02d"; empty for the whole
// country (100 among them).
std::vector<std::u16string> ExpandAreaCodes(std::span<const int32_t> codes);
// Genre codes as the search's genre texts ("VL01" ... "VLFF"), repeats removed; empty when 0
// (all genres) is among them.
std::vector<std::u16string> MapGenreCodes(std::span<const int32_t> codes);

// An item used as a script array: length and "0", "1", ...
com::DispPtr MakeCodeArray(const std::vector<std::u16string>& entries);

// The code array of a code list text ("13,14,101") with its count: E_INVALIDARG when the count
// is not above 0, the text is empty or kMaxCodeListBytes long or longer, the number of values
// differs from the count, or a value is not a code of the kind.
HRESULT BuildCodeArray(std::u16string_view list, int32_t count, CodeKind kind,
                       com::DispPtr* array);

// A function object for the search plug-in's OnComplete and OnCompleteCancel: any call keeps
// its first argument (read as a 32-bit value; E_FAIL without one) and marks it done.
class CSearchReceiver : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT*, EXCEPINFO*,
                   UINT*) override;

    int32_t CompletionStatus() const { return status_; }
    bool Done() const { return done_; }

protected:
    CSearchReceiver() = default;
    virtual ~CSearchReceiver() = default;
    template <class, class>
    friend class com::Object;

private:
    int32_t status_ = -9999;
    bool done_ = false;
};

class CControler : public core::CConnectFrame<CControler> {
public:
    CControler() = default;
    ~CControler() override = default;
    CControler(const CControler&) = delete;
    CControler& operator=(const CControler&) = delete;

    // Keeps a non-null frame (true); false for null.
    bool ConnectFrame(IDispatch* frame) override;
    bool DisconnectFrame() override;

    // E_FAIL for a null result; else S_OK with the result item.
    HRESULT DispatchRequest(IDispatch* request, IDispatch** result);

    // Tooling for tests: a shorter search wait.
    void SetSearchWaitMs(int ms) { searchWaitMs_ = ms; }

    // The result item {ResultCode, ResultList (or empty)}.
    static com::DispPtr MakeResult(HRESULT code, const com::DispPtr& resultList);

private:
    using Handler = HRESULT (CControler::*)(const com::DispPtr& list, com::DispPtr* resultList);
    struct HandlerRow {
        const char16_t* method;
        Handler handler;
    };
    static std::span<const HandlerRow> Handlers();

    HRESULT CallMap(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT GetLonLat(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT GetRealScale(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT GetLonLatFromAddress(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT SearchFromAddress(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT SearchFromStationName(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT SearchFromZipcode(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT SearchFromSpotNameByArea(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT SearchFromSpotNameByRange(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT AddBookmark(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT AddRoute(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT GetOnlineStatus(const com::DispPtr& list, com::DispPtr* resultList);
    HRESULT GetLandName(const com::DispPtr& list, com::DispPtr* resultList);

    HRESULT ReadGlobal(std::initializer_list<const char16_t*> names, com::DispPtr* resultList);
    // On-line: NetConnect.bOnLine readable, not empty and true; else VLN_E_NOT_CONNECT_INTERNET.
    HRESULT CheckOnLine();
    // MainWindow.WindowActivate(); its outcome is not looked at.
    void ActivateMainWindow();
    // On-line, then a keyword job {Search "Keyword", SearchSelect, SearchString, the limits}
    // for the search plug-in; activate.
    HRESULT HandOverSearch(int32_t select, const com::Variant& text,
                           std::initializer_list<std::pair<const char16_t*, com::Variant>> limits);
    // HandOverSearch of the request's text item.
    HRESULT SearchText(const com::DispPtr& list, const char16_t* name, int32_t select);
    HRESULT ExecPlugin(const char16_t* name, const com::DispPtr& work);
    // The position of the search plug-in's first result: false when there is none.
    static bool GetFirstResultPosition(const com::DispPtr& search, com::Variant* longitude,
                                       com::Variant* latitude);
    // The address search and its wait, with the receiver in the plug-in's callbacks.
    HRESULT RunAddressSearch(const com::DispPtr& search, const std::u16string& address,
                             CSearchReceiver* receiver);

    int searchWaitMs_ = kSearchWaitMs;
};

}  // namespace coopcontroler

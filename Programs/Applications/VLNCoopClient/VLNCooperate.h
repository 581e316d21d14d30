// CVLNCooperateObject: the class behind "CoopClient.VLNCooperate.1". Each forwarding method
// makes sure the map program runs, checks its arguments, sends one request over the local
// cooperation connection and reads the result items of the answer.
#pragma once

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNCoopClient/CoopTransport.h"
#include "platform/com/object.h"

namespace coopclient {

class CVLNCooperateObject : public IVLNCooperate, public CSocketCallback {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // Tooling for tests: shorter waits.
    void SetTiming(const Timing& timing) { timing_ = timing; }

    // IVLNCooperate
    HRESULT CallMap(LONG Longitude, LONG Latitude, LONG RealScale) override;
    HRESULT GetLonLat(LONG* Longitude, LONG* Latitude) override;
    HRESULT GetRealScale(LONG* RealScale) override;
    HRESULT GetLonLatFromAddress(BSTR Address, LONG* Longitude, LONG* Latitude,
                                 LONG* Status) override;
    HRESULT SearchFromAddress(BSTR Address) override;
    HRESULT SearchFromStationName(BSTR StationName) override;
    HRESULT SearchFromZipcode(BSTR Zipcode) override;
    HRESULT SearchFromSpotNameByArea(BSTR SpotName, USHORT* AreaCode, LONG AreaCodeCount,
                                     LONG* Genre, LONG GenreCount) override;
    HRESULT SearchFromSpotNameByRange(BSTR SpotName, LONG Range, LONG* Genre,
                                      LONG GenreCount) override;
    HRESULT CheckInstalled(LONG* Status) override;
    HRESULT GetProductInfo(BSTR* AppName, BSTR* Version) override;
    HRESULT put_CallBack(IVLNCooperateCallBack* CallBack) override;
    HRESULT get_CallBack(IVLNCooperateCallBack** CallBack) override;

    // CSocketCallback: asks the caller's callback, when there is one.
    void QueryCancel(LONG* cancel) override;

    // The common course, for the classes that forward to this object as well.
    // Sends the request (Method and RequestList) and reads its ResultCode; *resultList
    // receives ResultList when asked for (E_FAIL when it is missing).
    HRESULT Forward(const char16_t* method, IDispatch* requestList, com::DispPtr* resultList);
    // Steps 1 and 2: the map program runs (else VLN_E_RUN_APPLICATION) and, for the search
    // methods, the machine is on-line (else VLN_E_NOT_CONNECT_INTERNET).
    HRESULT Begin(bool needsInternet);
    // The three one-text searches.
    HRESULT ForwardText(const char16_t* method, const char16_t* name, BSTR value);
    const Timing& timing() const { return timing_; }

protected:
    CVLNCooperateObject() = default;
    virtual ~CVLNCooperateObject() = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<IVLNCooperateCallBack> callback_;
    Timing timing_;
};

}  // namespace coopclient

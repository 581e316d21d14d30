// VLNTestCoopControler.so: stands in for the cooperation controller. Records every call as a
// line "Coop.<Name> ..." (VLN_TEST_RECORD) and answers by the request's Method:
//   "Fail"       Request answers E_UNEXPECTED (the server then sends its error answer)
//   "Null"       Request answers S_OK without a result item
//   "Big"        ResultList holds RequestList.Count entries "Entry<i>" of about 60 bytes each
//   "CallFrame"  calls the frame's method RequestList.Name (by name, no arguments) first
//   "CallMap"    moves the frame to RequestList's Longitude, Latitude and RealScale first
//   any other    ResultCode 0 and a ResultList with Method and a copy of every request item
// Option "coop-create-fail" makes the creation fail with E_ACCESSDENIED.
#include <string>

#include "Programs/Applications/VLNMain/coop/CoopControler.h"
#include "Programs/Applications/VLNMain/tests/modules/test_recorder.h"
#include "core/Item.h"
#include "core/ItemXml.h"
#include "platform/com/module.h"
#include "platform/text/codepage.h"

namespace {

using vlnmain_test::Record;

// A null item and one that cannot be turned into XML both give "(none)", so the record line is
// written either way.
std::string XmlOf(IDispatch* item, const char16_t* root) {
    com::Variant text;
    if (!item || FAILED(core::ItemToXmlText(item, root, &text))) return "(none)";
    std::string xml = text::Utf16ToUtf8(text.StrView());
    while (!xml.empty() && xml.back() == '\n') xml.pop_back();  // one record, one line
    return xml;
}

// The constructor and destructor are protected, so instances come from com::Object, the friend
// named below. The calls meet in frame_: ConnectFrame sets it, Request drives it for two of the
// methods, and DisconnectFrame clears it.
class CTestControler : public IVLNCoopControlerObject {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVLNCoopControlerObject) {
            *ppv = static_cast<IVLNCoopControlerObject*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT FinalConstruct() {
        // Recorded before the option is looked at, so a refused creation also leaves its line.
        Record("Coop.Create");
        return vlnmain_test::Option("coop-create-fail") ? E_ACCESSDENIED : S_OK;
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo) *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names are not resolved and Invoke finds no member, so callers have to use the interface's
    // own methods, not late binding.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // The out pointer is cleared first, so "Fail" and "Null" both leave the caller with a null
    // result. The request is recorded before its method is examined, which means failing requests
    // show up in the record too.
    HRESULT Request(IDispatch* pRequest, IDispatch** ppResult) override {
        if (!ppResult) return E_FAIL;
        *ppResult = nullptr;
        Record("Coop.Request " + XmlOf(pRequest, u"Request"));
        com::DispPtr request(pRequest);
        std::u16string method;
        request.GetStr(u"Method", &method);
        com::Variant listValue;
        request.GetPropertyByName(u"RequestList", &listValue);
        // list is empty when the request has no RequestList, hence the checks before each use.
        com::DispPtr list = com::ToDispatch(listValue);

        if (method == u"Fail") return E_UNEXPECTED;
        if (method == u"Null") return S_OK;

        com::DispPtr resultList = core::NewItem();
        if (!resultList) return E_OUTOFMEMORY;
        if (method == u"Big") {
            int32_t count = 0;
            // Without a list or a Count, count stays 0 and the answer carries an empty ResultList.
            if (list) list.GetI4(u"Count", &count);
            for (int32_t i = 0; i < count; ++i) {
                const std::string name = "Entry" + std::to_string(i);
                com::Variant value(std::u16string_view(
                    u"地図データの項目・とても長い説明文をここに書きます。0123456789"));
                core::PutItemProperty(resultList, text::Utf8ToUtf16(name).c_str(), &value);
            }
        } else {
            // Without a connected frame the call is skipped and nothing is recorded for it, but
            // the request is still answered with ResultCode 0. Both frame methods go on to the
            // copying below.
            if (method == u"CallFrame" && frame_ && list) {
                std::u16string name;
                list.GetStr(u"Name", &name);
                const HRESULT hr = frame_.Invoke0(name.c_str());
                // The result is written as a signed 32-bit decimal, so DISP_E_UNKNOWNNAME
                // (0x80020006) appears as -2147352570.
                Record("Coop.CallFrame " + text::Utf16ToUtf8(name) + " " +
                       std::to_string(static_cast<int32_t>(hr)));
            }
            if (method == u"CallMap" && frame_ && list) {
                int32_t longitude = 0, latitude = 0, scale = 0;
                list.GetI4(u"Longitude", &longitude);
                list.GetI4(u"Latitude", &latitude);
                list.GetI4(u"RealScale", &scale);
                // IDispatch takes arguments in reverse, so this reads as SetPosition("",
                // longitude, latitude), and the call below as SetRealScale("MapWindow", scale).
                com::Variant position[3] = {com::Variant(latitude), com::Variant(longitude),
                                            com::Variant(u"")};  // last argument first
                frame_.InvokeN(u"SetPosition", position, 3);
                com::Variant realScale[2] = {com::Variant(scale), com::Variant(u"MapWindow")};
                frame_.InvokeN(u"SetRealScale", realScale, 2);
            }
            com::Variant methodValue{std::u16string_view(method)};
            core::PutItemProperty(resultList, u"Method", &methodValue);
            // There is no count to go by: the copy ends at the first index that GetItemPropertyAt
            // fails on, and does not start when list is empty.
            for (LONG i = 0; list; ++i) {
                com::Variant name, value;
                if (FAILED(core::GetItemPropertyAt(list, i, &name, &value))) break;
                core::PutItemProperty(resultList, com::ToStr(name).c_str(), &value);
            }
        }
        com::DispPtr result = core::NewItem();
        if (!result) return E_OUTOFMEMORY;
        com::Variant code(static_cast<int32_t>(0));
        core::PutItemProperty(result, u"ResultCode", &code);
        // The list goes in as a property of the outer item; Detach then hands that item to the
        // caller, who has to release it.
        com::Variant listArg(resultList.Get());
        core::PutItemProperty(result, u"ResultList", &listArg);
        *ppResult = result.Detach();
        return S_OK;
    }

    // A later call replaces the frame, and a null one clears it just as DisconnectFrame does,
    // though the record line differs.
    HRESULT ConnectFrame(IDispatch* pFrameInterface) override {
        Record(std::string("Coop.ConnectFrame ") + (pFrameInterface ? "frame" : "null"));
        frame_ = pFrameInterface;
        return S_OK;
    }
    HRESULT DisconnectFrame() override {
        Record("Coop.DisconnectFrame");
        frame_ = nullptr;
        return S_OK;
    }

protected:
    CTestControler() = default;
    ~CTestControler() = default;
    template <class, class>
    friend class com::Object;

private:
    // Empty until ConnectFrame. The frame's methods are called through it by name.
    com::DispPtr frame_;
};

// Registers the class under the controller's own CLSID, so code that creates the controller from
// this module gets the recording one without any change.
const com::ModuleClass kClasses[] = {
    {&CLSID_VLNCoopControlerObject, nullptr, nullptr,
     &com::ClassFactory<CTestControler>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)

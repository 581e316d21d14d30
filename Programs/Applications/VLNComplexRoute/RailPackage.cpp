/*
 * Turns one received rail answer into objects that page scripts can use. Build reads the stream
 * whole, has it parsed into journeys and makes a guidance list and a scroll object for each; the
 * fields are set together at its end. The accessors and the script getters on top of them then
 * serve these by index. Before a successful Build there are no journeys and no condition to hand
 * out.
 */
#include "Programs/Applications/VLNComplexRoute/RailPackage.h"

namespace vlncomproute {
namespace {

// {3F0B6A18-2C47-4E5D-9A83-61D0B7C4E2F9}: answers the object itself, for From.
constexpr IID IID_CRailPackageSelf = {
    0x3F0B6A18, 0x2C47, 0x4E5D, {0x9A, 0x83, 0x61, 0xD0, 0xB7, 0xC4, 0xE2, 0xF9}};

// 64 MiB, 67108864 bytes; the limit also keeps the size within the ULONG that Read takes.
constexpr ULONGLONG kMaxAnswer = 64ull << 20;

}  // namespace

bool ReadWholeStream(IStream* stream, std::string* bytes) {
    bytes->clear();
    if (!stream) return false;
    ULONGLONG size = 0;
    if (FAILED(stream->GetSize(&size)) || size > kMaxAnswer) return false;
    if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return false;
    bytes->resize(static_cast<size_t>(size));
    ULONG read = 0;
    // An empty stream skips Read, so read stays 0 and the call succeeds with empty bytes.
    const HRESULT hr = size ? stream->Read(bytes->data(), static_cast<ULONG>(size), &read) : S_OK;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return false;
    // Read may deliver less than GetSize promised, so the zero-filled tail is cut off.
    bytes->resize(read);
    return true;
}

HRESULT CRailPackage::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_CRailPackageSelf) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CRailPackage>* CRailPackage::GetDispatchEntries() {
    using C = CRailPackage;
    // The row order fixes the script ids; GetMemberKind counts on the two indexed properties being
    // rows 0 and 1.
    static const core::DispatchEntry<C> rows[] = {
        {&C::GetScrollCtrl, nullptr, core::kDispatchProperty, u"ScrollCtrl", 1},
        {&C::GetDispList, nullptr, core::kDispatchProperty, u"DispList", 1},
        {&C::GetCondition, nullptr, core::kDispatchProperty, u"Condition", 0},
        {&C::GetResultCount, nullptr, core::kDispatchProperty, u"ResultCount", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CRailPackage::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    if (id == core::kFirstTableDispId || id == core::kFirstTableDispId + 1) {
        *pKind = MemberKind::PropertyWithArguments;
        return S_OK;
    }
    return IDispatchNoTIImpl<CRailPackage>::GetMemberKind(id, pKind);
}

com::Ptr<CRailPackage> CRailPackage::Make() { return com::Make<CRailPackage>(); }

CRailPackage* CRailPackage::From(IDispatch* object) {
    if (!object) return nullptr;
    IDispatch* self = nullptr;
    if (FAILED(object->QueryInterface(IID_CRailPackageSelf, reinterpret_cast<void**>(&self))) ||
        !self)
        return nullptr;
    // The reference QueryInterface gave is returned at once; the caller's own reference must keep
    // the package alive while the result is used.
    self->Release();
    return static_cast<CRailPackage*>(self);
}

int CRailPackage::Build(const CRailCond& cond, IStream* stream) {
    // cond_ is set only on success, so a failed Build may be repeated, a successful one not.
    if (cond_) return kRailBroken;
    std::string bytes;
    if (!ReadWholeStream(stream, &bytes)) return kRailBroken;
    std::vector<RailJourney> journeys;
    const int parsed = ParseRailAnswer(bytes, &journeys);
    if (parsed != kRailOk) return parsed;
    com::Ptr<CRailCond> copy = cond.Clone();
    if (!copy) return kRailNoMemory;
    // Work goes into locals first, so a failure halfway leaves the package as it was.
    std::vector<std::shared_ptr<const RailJourney>> shared;
    std::array<com::Ptr<CRailDisp>, kMaxRailJourneys> disp;
    std::array<com::Ptr<CRailScroll>, kMaxRailJourneys> scroll;
    for (size_t i = 0; i < journeys.size(); ++i) {
        shared.push_back(std::make_shared<const RailJourney>(std::move(journeys[i])));
        // disp and scroll have kMaxRailJourneys slots, and the loop relies on the parser giving no
        // more.
        disp[i] = CRailDisp::Make(*shared.back());
        scroll[i] = CRailScroll::Make(shared.back());
        if (!disp[i] || !scroll[i]) return kRailNoMemory;
    }
    cond_ = std::move(copy);
    stream_ = stream;
    answer_ = std::move(bytes);
    journeys_ = std::move(shared);
    disp_ = std::move(disp);
    scroll_ = std::move(scroll);
    return kRailOk;
}

const RailJourney* CRailPackage::Journey(int32_t index) const {
    return index >= 0 && index < ResultCount() ? journeys_[static_cast<size_t>(index)].get() : nullptr;
}
CRailDisp* CRailPackage::DispList(int32_t index) const {
    // ResultCount guards the unused slots: with two journeys, index 2 answers null although the
    // array is longer.
    return index >= 0 && index < ResultCount() ? disp_[static_cast<size_t>(index)].Get() : nullptr;
}
CRailScroll* CRailPackage::Scroll(int32_t index) const {
    return index >= 0 && index < ResultCount() ? scroll_[static_cast<size_t>(index)].Get() : nullptr;
}

HRESULT CRailPackage::GetScrollCtrl(DISPPARAMS* p, VARIANT* r) {
    CRailScroll* s = Scroll(core::DispArgs(p).Long(0));
    return s ? core::SetResultDispatch(r, s) : E_INVALIDARG;
}
HRESULT CRailPackage::GetDispList(DISPPARAMS* p, VARIANT* r) {
    CRailDisp* d = DispList(core::DispArgs(p).Long(0));
    return d ? core::SetResultDispatch(r, d) : E_INVALIDARG;
}
HRESULT CRailPackage::GetCondition(DISPPARAMS*, VARIANT* r) {
    if (!cond_) return E_FAIL;
    return core::SetResultDispatch(r, cond_.Get());
}
HRESULT CRailPackage::GetResultCount(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, ResultCount());
}

}  // namespace vlncomproute

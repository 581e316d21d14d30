/*
 * Exposes one rail search request to page scripts through a fixed dispatch table and to native
 * code through public fields. Scripts reach the fields by the table's getters and setters, which
 * convert between VARIANTs and the stored text or number. From turns a script's object back into
 * the native class, Clone takes a snapshot of it, and ReadDay splits the day text into numbers for
 * the query.
 */
#include "Programs/Applications/VLNComplexRoute/RailCond.h"

#include <cstdio>

#include "platform/text/codepage.h"

namespace vlncomproute {
namespace {

// {7C1E5A02-93D4-4B6F-8E21-5A4C0F9B3D71}: answers the object itself, for From.
constexpr IID IID_CRailCondSelf = {
    0x7C1E5A02, 0x93D4, 0x4B6F, {0x8E, 0x21, 0x5A, 0x4C, 0x0F, 0x9B, 0x3D, 0x71}};

}  // namespace

HRESULT CRailCond::InternalQueryInterface(REFIID riid, void** ppv) {
    // The pointer is stored as IDispatch* because From casts it back from exactly that type;
    // storing another base here would give From a wrong address.
    if (riid == IID_CRailCondSelf) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

std::span<const core::DispRow<CRailCond>> CRailCond::DispRows() {
    using C = CRailCond;
    using K = MemberKind;
    // Id 0 is also DISPID_VALUE, so using the object as a plain value reaches Placeholder and
    // fails as member not found.
    static const core::DispRow<C> rows[] = {
        {0, u"$", K::Property, 0, &C::Placeholder, &C::Placeholder},
        {1, u"Day", K::Property, 0, &C::GetDay, &C::PutDay},
        {2, u"From", K::Property, 0, &C::GetFrom, &C::PutFrom},
        {3, u"To", K::Property, 0, &C::GetTo, &C::PutTo},
        {4, u"RailCount", K::Property, 0, &C::GetRailCount, &C::PutRailCount},
    };
    return rows;
}

com::Ptr<CRailCond> CRailCond::Make() { return com::Make<CRailCond>(); }

CRailCond* CRailCond::From(IDispatch* object) {
    if (!object) return nullptr;
    IDispatch* self = nullptr;
    if (FAILED(object->QueryInterface(IID_CRailCondSelf, reinterpret_cast<void**>(&self))) || !self)
        return nullptr;
    // The caller holds the object; the reference taken here is not kept.
    self->Release();
    return static_cast<CRailCond*>(self);
}

com::Ptr<CRailCond> CRailCond::Clone() const {
    com::Ptr<CRailCond> c = Make();
    if (!c) return nullptr;
    // These are the same four fields that IsEqual compares. A new search field has to be added in
    // both places, or cached answers would be matched to the wrong request.
    c->day = day;
    c->from = from;
    c->to = to;
    c->railCount = railCount;
    return c;
}

void CRailCond::ReadDay(int32_t* year, int32_t* month, int32_t* dayOut) const {
    int y = 0, m = 0, d = 0;
    const std::string text = text::Utf16ToUtf8(day);
    // Scanning stops at the first mismatch and checks no ranges: "7/5/x" gives 7, 5, 0, and a text
    // without a leading number gives 0, 0, 0.
    std::sscanf(text.c_str(), "%d/%d/%d", &y, &m, &d);
    *year = y;
    *month = m;
    *dayOut = d;
}

HRESULT CRailCond::Placeholder(core::DispArgs&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }

namespace {
HRESULT PutText(core::DispArgs& a, std::u16string* field) {
    *field = com::ToStr(*a.PutValue());
    return S_OK;
}
}  // namespace

HRESULT CRailCond::GetDay(core::DispArgs&, VARIANT* r) { return core::SetResultStr(r, day); }
HRESULT CRailCond::PutDay(core::DispArgs& a, VARIANT*) { return PutText(a, &day); }
HRESULT CRailCond::GetFrom(core::DispArgs&, VARIANT* r) { return core::SetResultStr(r, from); }
HRESULT CRailCond::PutFrom(core::DispArgs& a, VARIANT*) { return PutText(a, &from); }
HRESULT CRailCond::GetTo(core::DispArgs&, VARIANT* r) { return core::SetResultStr(r, to); }
HRESULT CRailCond::PutTo(core::DispArgs& a, VARIANT*) { return PutText(a, &to); }
HRESULT CRailCond::GetRailCount(core::DispArgs&, VARIANT* r) {
    return core::SetResultI4(r, railCount);
}
HRESULT CRailCond::PutRailCount(core::DispArgs& a, VARIANT*) {
    // Zero and negative counts are stored as they come; CRailLoader::Search is what refuses them.
    railCount = com::ToI4(*a.PutValue());
    return S_OK;
}

}  // namespace vlncomproute

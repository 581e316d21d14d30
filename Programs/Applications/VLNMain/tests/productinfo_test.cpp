// The product information object, through its script names.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNMain/ProductInfo.h"
#include "Programs/Applications/VLNMain/tests/frame_fakes.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace {

using frametest::Call;
using frametest::Str;

com::Ptr<vlnmain::CProductInfoObj> NewInfo() { return com::Make<vlnmain::CProductInfoObj>(); }

// Gives DISPID_UNKNOWN for a failed lookup whatever the object wrote to id, so a test can compare
// an unknown name with one value.
DISPID IdOf(IDispatch* obj, const char16_t* name) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return SUCCEEDED(hr) ? id : DISPID_UNKNOWN;
}

TEST(ProductInfoTest, NamesAnswerTheirFixedTexts) {
    struct Row {
        const char16_t* name;
        DISPID id;
        std::u16string value;
    };
    const Row rows[] = {
        {u"Name", 1000, u"NORVIK Veloranet"},
        {u"Version", 1001, u"10.1.3"},
        {u"Copyright", 1002, vlnmain::kProductCopyright},
    };
    auto info = NewInfo();
    IDispatch* d = info->Dispatch();
    for (const Row& row : rows) {
        // Each UTF-16 unit is narrowed to one char here. That would garble a character outside
        // ASCII, but only in the trace text, since the comparisons below use the wide value.
        SCOPED_TRACE(std::string(row.value.begin(), row.value.end()));
        EXPECT_EQ(IdOf(d, row.name), row.id);
        // Read as a property and in call syntax alike.
        for (WORD flags : {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD)}) {
            com::Variant v;
            ASSERT_EQ(Call(d, row.name, {}, &v, flags), S_OK);
            ASSERT_EQ(v.vt, VT_BSTR);
            EXPECT_EQ(v.StrView(), row.value);
        }
        // Read-only: assigning fails and changes nothing; a null result pointer is refused.
        EXPECT_EQ(Call(d, row.name, {Str(u"11.0")}, nullptr, DISPATCH_PROPERTYPUT), E_FAIL);
        EXPECT_EQ(Call(d, row.name, {}, nullptr, DISPATCH_PROPERTYGET), E_POINTER);
        // A fresh variant, so the text compared below can only come from this read after the
        // refused assignment and not from an earlier one.
        com::Variant again;
        ASSERT_EQ(Call(d, row.name, {}, &again, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(again.StrView(), row.value);
    }
    EXPECT_FALSE(std::u16string_view(vlnmain::kProductCopyright).empty());
    // Names are compared with case; there is no fourth name.
    EXPECT_EQ(IdOf(d, u"version"), DISPID_UNKNOWN);
    com::Variant v;
    // 1003 is one past the last id of the table. It is passed straight to Invoke because IdOf can
    // only yield ids that belong to a name.
    EXPECT_EQ(d->Invoke(1003, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, nullptr, &v,
                        nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

}  // namespace

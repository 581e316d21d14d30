/*
 * Wraps the frame's scripting objects in plain functions, so that windows need not deal with
 * VARIANTs or dispatch calls. Reads go from the frame to its Profile object, then to a section's
 * item, then to one property, and the text and rectangle readers are layered on that path. Writes
 * build an item first and hand it to the profile. Nothing is cached: each call starts again from
 * the frame pointer, and null objects and failed steps end it early.
 */
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"

#include <cstdio>
#include <string>

#include "core/ScaleTable.h"
#include "platform/text/codepage.h"

namespace vlnwindow {
namespace {

std::u16string Z(std::u16string_view s) { return std::u16string(s); }

// A property of an object that is itself an object; null when it is not one.
com::DispPtr GetObjectProperty(const com::DispPtr& owner, const char16_t* name) {
    if (!owner) return {};
    com::Variant v;
    if (FAILED(owner.GetPropertyByName(name, &v))) return {};
    // Success alone is not enough: a property may hold a number or text, or a dispatch value with
    // a null pointer.
    if (v.vt != VT_DISPATCH || !v.pdispVal) return {};
    return com::DispPtr(v.pdispVal);
}

// Empty text counts as no value, so a setting stored as "" reads as if it had never been written.
bool IsEmptyValue(const VARIANT& v) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return true;
    if (v.vt == VT_BSTR) return SysStringLen(v.bstrVal) == 0;
    return false;
}

std::u16string Ascii(const char* s) {
    std::u16string out;
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a value
    // like 0xFFxx.
    for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
    return out;
}

}  // namespace

HRESULT ProfileRead(IDispatch* frame, std::u16string_view section, std::u16string_view name,
                    com::Variant* value) {
    if (!frame || !value) return E_FAIL;
    com::DispPtr profile = GetObjectProperty(com::DispPtr(frame), u"Profile");
    if (!profile) return E_FAIL;
    com::Variant sectionName(section);
    com::Variant answer;
    if (FAILED(profile.Invoke1(u"Read", &sectionName, &answer))) return E_FAIL;
    if (answer.vt != VT_DISPATCH || !answer.pdispVal) return E_FAIL;
    com::DispPtr item(answer.pdispVal);
    com::Variant v;
    // The view need not end in a zero, but the property call takes a plain pointer, so a
    // terminated copy is made.
    const std::u16string key = Z(name);
    if (FAILED(item.GetPropertyByName(key.c_str(), &v))) return E_FAIL;
    if (IsEmptyValue(v)) return E_FAIL;
    *value = std::move(v);
    return S_OK;
}

HRESULT ProfileReadString(IDispatch* frame, std::u16string_view section,
                          std::u16string_view name, std::u16string* value) {
    if (!value) return E_FAIL;
    com::Variant v;
    if (FAILED(ProfileRead(frame, section, name, &v))) return E_FAIL;
    bool ok = false;
    // The value may be stored as a number, so it is converted rather than expected to be text; ok
    // tells a failed conversion from an empty result.
    com::Variant s = com::ConvertTo(v, VT_BSTR, &ok);
    if (!ok) return E_FAIL;
    *value = std::u16string(s.StrView());
    return S_OK;
}

HRESULT ProfileWrite(IDispatch* frame, std::u16string_view section, std::u16string_view name,
                     std::u16string_view value) {
    if (!frame) return E_FAIL;
    com::DispPtr f(frame);
    com::Variant created;
    if (FAILED(f.Invoke0(u"CreateItem", &created))) return E_FAIL;
    if (created.vt != VT_DISPATCH || !created.pdispVal) return E_FAIL;
    com::DispPtr item(created.pdispVal);
    com::Variant v(value);
    const std::u16string key = Z(name);
    // The item is filled before the profile is even looked up, so a failure up to this point
    // leaves the settings untouched.
    if (FAILED(item.PutPropertyByName(key.c_str(), &v))) return E_FAIL;
    com::DispPtr profile = GetObjectProperty(f, u"Profile");
    if (!profile) return E_FAIL;
    com::Variant sectionName(section);
    com::Variant itemArg(item.Get());
    if (FAILED(profile.Invoke2(u"Write", &sectionName, &itemArg))) return E_FAIL;
    return S_OK;
}

std::u16string FormatRectText(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Four 32-bit numbers of at most 11 characters, three commas and the closing zero need 48
    // bytes, so the text is never cut.
    char buf[64];
    // The stored order is top, left, bottom, right, unlike the parameters: left 50, top 100, right
    // 250, bottom 400 becomes "100,50,400,250". ParseRectText must keep the same order.
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", top, left, bottom, right);
    return Ascii(buf);
}

bool ParseRectText(std::u16string_view text, Rect* rect) {
    if (!rect) return false;
    // The text as scanf sees it: the narrow form, stopping at a character outside ASCII.
    std::string narrow;
    for (char16_t c : text) {
        if (c == 0 || c > 0x7F) break;
        narrow.push_back(static_cast<char>(c));
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    // Blanks before a number and text after the fourth are accepted, so "1, 2,3,4x" is read, while
    // "1,2,3" is refused. The numbers go into locals first, so a refused text leaves rect alone.
    if (std::sscanf(narrow.c_str(), "%d,%d,%d,%d", &top, &left, &bottom, &right) != 4) return false;
    *rect = Rect{left, top, right, bottom};
    return true;
}

HRESULT ProfileReadRect(IDispatch* frame, std::u16string_view section, std::u16string_view name,
                        Rect* rect) {
    std::u16string text;
    if (FAILED(ProfileReadString(frame, section, name, &text))) return E_FAIL;
    // A null rect is caught by ParseRectText, so it also ends in E_FAIL.
    return ParseRectText(text, rect) ? S_OK : E_FAIL;
}

HRESULT ProfileWriteRect(IDispatch* frame, std::u16string_view name, int32_t left, int32_t top,
                         int32_t right, int32_t bottom) {
    return ProfileWrite(frame, u"window", name, FormatRectText(left, top, right, bottom));
}

HRESULT CallFrameStartPlugin(IDispatch* frame, std::u16string_view name) {
    if (!frame) return E_FAIL;
    com::Variant n(name);
    return com::DispPtr(frame).Invoke1(u"StartPlugin", &n);
}

HRESULT CallFrameStopPlugin(IDispatch* frame, std::u16string_view name) {
    if (!frame) return E_FAIL;
    com::Variant n(name);
    return com::DispPtr(frame).Invoke1(u"StopPlugin", &n);
}

HRESULT CallFrameSetPosition(IDispatch* frame, int32_t longitude, int32_t latitude,
                             std::u16string_view identifier) {
    if (!frame) return E_FAIL;
    // rgvarg holds the arguments last first.
    com::Variant args[3] = {com::Variant(latitude), com::Variant(longitude), com::Variant(identifier)};
    // Success codes other than S_OK, such as S_FALSE, are folded into S_OK, unlike in the plug-in
    // calls above, which pass the frame's answer through.
    return SUCCEEDED(com::DispPtr(frame).InvokeN(u"SetPosition", args, 3)) ? S_OK : E_FAIL;
}

HRESULT CallFrameSetRealScale(IDispatch* frame, std::u16string_view identifier, int32_t scale) {
    if (!frame) return E_FAIL;
    com::Variant id(identifier);
    com::Variant s(scale);
    return SUCCEEDED(com::DispPtr(frame).Invoke2(u"SetRealScale", &id, &s)) ? S_OK : E_FAIL;
}

HRESULT CallFrameSetActiveSpot(IDispatch* frame, int32_t longitude, int32_t latitude,
                               std::u16string_view name) {
    if (!frame) return E_FAIL;
    // Last argument first again: the empty text at the end of the array is the method's first
    // argument.
    com::Variant args[4] = {com::Variant(name), com::Variant(latitude), com::Variant(longitude),
                            com::Variant(std::u16string_view())};
    return SUCCEEDED(com::DispPtr(frame).InvokeN(u"SetActiveSpot", args, 4)) ? S_OK : E_FAIL;
}

HRESULT SetGlobalProperty(IDispatch* frame, std::u16string_view name, const VARIANT& value) {
    if (!frame) return E_FAIL;
    com::DispPtr global = GetObjectProperty(com::DispPtr(frame), u"Global");
    if (!global) return E_FAIL;
    const std::u16string key = Z(name);
    return SUCCEEDED(global.PutPropertyByName(key.c_str(), &value)) ? S_OK : E_FAIL;
}

HRESULT GetHomePosition(IDispatch* frame, int32_t* longitude, int32_t* latitude, int32_t* scale) {
    if (!frame || !longitude || !latitude || !scale) return E_FAIL;
    com::DispPtr home = GetObjectProperty(com::DispPtr(frame), u"Home");
    if (!home) return E_FAIL;
    // The three values are gathered here and handed out only after the last one converts, so a
    // caller never gets a new longitude with an old scale.
    int32_t values[3];
    const char16_t* names[3] = {u"Longitude", u"Latitude", u"RealScale"};
    for (int i = 0; i < 3; ++i) {
        com::Variant v;
        if (FAILED(home.GetPropertyByName(names[i], &v))) return E_FAIL;
        bool ok = false;
        com::Variant n = com::ConvertTo(v, VT_I4, &ok);
        if (!ok) return E_FAIL;
        values[i] = n.lVal;
    }
    *longitude = values[0];
    *latitude = values[1];
    *scale = values[2];
    return S_OK;
}

int32_t FrameMessageBox(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                        uint32_t style) {
    if (!frame) return 0;
    com::DispPtr mainWindow = GetObjectProperty(com::DispPtr(frame), u"MainWindow");
    if (!mainWindow) return 0;
    // Reversed for the call: the method sees text, caption, style.
    com::Variant args[3] = {com::Variant(static_cast<int32_t>(style)), com::Variant(caption),
                            com::Variant(text)};
    com::Variant result;
    if (FAILED(mainWindow.InvokeN(u"MessageBox", args, 3, &result))) return 0;
    return com::ToI4(result);
}

// The thousands are grouped by hand, so the text does not depend on the locale: 781 gives "1/781",
// 25000 gives "1/25,000" and 6400000 gives "1/6,400,000". Groups after the first are padded to
// three digits, without which 25000 would read "1/25,0". Below 1000 the single group is padded as
// well, so 50 gives "1/050".
std::u16string FormatScaleText(int32_t realScale) {
    char buf[48];
    if (realScale < 1000) {
        std::snprintf(buf, sizeof buf, "1/%03d", realScale);
    } else if (realScale < 1000000) {
        std::snprintf(buf, sizeof buf, "1/%d,%03d", realScale / 1000, realScale % 1000);
    } else {
        std::snprintf(buf, sizeof buf, "1/%d,%03d,%03d", realScale / 1000000,
                      realScale / 1000 % 1000, realScale % 1000);
    }
    return Ascii(buf);
}

int32_t ScaleIndexToRealScale(int32_t index) { return core::ScaleIndexToRealScale(index); }

// The highest index with a scale of its own; it has to stay in step with the table in core.
int32_t GetMaxScaleIndex() { return 13; }

}  // namespace vlnwindow

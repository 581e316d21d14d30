// Classes and interfaces of the bookmark module VLNBookmark.so.
#pragma once

#include "platform/com/com.h"

namespace vlnbookmark {

// {C9C8BE75-F8BC-44F5-929B-41FA17167A17}
inline constexpr CLSID CLSID_VLNBookmarkObject = {
    0xC9C8BE75, 0xF8BC, 0x44F5, {0x92, 0x9B, 0x41, 0xFA, 0x17, 0x16, 0x7A, 0x17}};
// The dual interface {CD9CC5FA-9B65-4291-BBDE-2A90941A4F68}.
inline constexpr IID IID_IVLNBookmarkObject = {
    0xCD9CC5FA, 0x9B65, 0x4291, {0xBB, 0xDE, 0x2A, 0x90, 0x94, 0x1A, 0x4F, 0x68}};
// The module's type library {646FC312-49F0-4D2C-BE2F-555126C87AE7}.
inline constexpr GUID LIBID_VLNBOOKMARKLib = {
    0x646FC312, 0x49F0, 0x4D2C, {0xBE, 0x2F, 0x55, 0x51, 0x26, 0xC8, 0x7A, 0xE7}};

inline constexpr char kBookmarkObjectProgId[] = "Nvk.Veloranet.BookmarkObject.5";
inline constexpr char kBookmarkObjectIndependentProgId[] = "Nvk.Veloranet.BookmarkObject";

}  // namespace vlnbookmark

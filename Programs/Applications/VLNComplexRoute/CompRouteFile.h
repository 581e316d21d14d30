// Door-to-door route files (".vlc"): the condition and the raw answers of the three legs, so
// that a saved route opens without asking any service.
//
// A Shift_JIS XML document, root ComplexRoute with Setting (13 values), Start (the first road
// leg's Route), Pass (the Rail journey: From, To, Day, Result) and Goal (the second leg's
// Route). A Result is the answer framed in Base64: a 6-byte header of its kind, the answer in
// 60-byte pieces padded to a multiple of 3, the padded length (32-bit little endian), "4649".
#pragma once

#include <string>
#include <string_view>

#include "Programs/Applications/VLNComplexRoute/CompRoute.h"
#include "platform/xml/dom.h"

namespace vlncomproute {

inline constexpr char kCompRouteFileExtension[] = ".vlc";

// The Result text of a rail answer, and the answer inside a rail Result text (false when the
// header or the length does not check; the answer keeps its zero padding).
std::string FrameRailAnswer(std::string_view answer);
bool UnframeRailAnswer(std::u16string_view text, std::string* answer);

// The checks before reading: true when every one holds.
bool ValidateCompRouteDocument(const xml::Document& doc);

// Writes the package to path, atomically: 0 written; -1 when the package is not one Load would
// take back or the document cannot be saved (a file already at path then stays whole).
int SaveCompRouteFile(const std::string& path, IDispatch* package);
// The package of the file at path, or null when it cannot be read, is not a valid door-to-door
// route file or does not make a package.
com::Ptr<CCompRoutePackage> LoadCompRouteFile(const std::string& path);

}  // namespace vlncomproute

// Route files (".vlr"): one route per file, its condition and, when it was saved from a search
// result, the route server's answer exactly as received, so that a saved route opens without
// asking the server again.
//
// The file is an XML document in Shift_JIS with the root element Route holding Start, 0 to 5
// Pass, Goal, Setting and an optional Result. Result is the answer framed in Base64: a 6-byte
// header, the answer in blocks of 60 bytes (each padded with zero bytes to a multiple of 3 and
// encoded alone, followed by "\n\t"), and an 8-byte trailer (the padded length, 32-bit little
// endian, then "4649").
//
// Paths are UTF-8 file-system paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "platform/xml/dom.h"

namespace vlnroute {

inline constexpr char kRouteFileExtension[] = ".vlr";
// The most via points a route file holds, the longest point name in UTF-16 units.
inline constexpr int kMaxRouteFilePasses = 5;
inline constexpr size_t kMaxRoutePointName = 127;

// Base64 of RFC 4648 with "=" padding.
std::string Base64Encode(std::string_view bytes);
// Characters outside the alphabet (and "=") are skipped; every 4 alphabet characters give 3
// bytes, a last group of 2 or 3 characters gives 1 or 2 bytes (a lone last character none).
std::string Base64Decode(std::string_view text);

// The Result text of an answer stream's bytes.
std::string FrameRouteAnswer(std::string_view answer);
// The answer inside a Result text (characters outside the alphabet skipped): false when the
// header, the length or the trailer's length does not check. The answer keeps its zero padding.
bool UnframeRouteAnswer(std::u16string_view text, std::string* answer);

// 1 when word is not empty and equals one of the words (case-sensitive), else 0.
int IsWordInList(std::u16string_view word, const char16_t* const* words, size_t count);

// The checks of a route file's elements: 1 valid, 0 not.
int ValidateRoutePoint(const xml::Node& point);
int ValidateRouteSetting(const xml::Node& setting);
int ValidateRouteElement(const xml::Node& route);
// The first Route element of the document (none is invalid).
int ValidateRouteDocument(const xml::Document& doc);

// Appends the Route element for the condition and the answer bytes (no Result when answer is
// null) under parent, laid out with the writer's line breaks and tabs. False when an element
// cannot be made.
bool WriteRouteFile(xml::Document& doc, const xml::Node& parent, const CRouteCond& condition,
                    const std::string* answer, bool writeSetting = true);

// A new condition with the element's points (start, via points in file order, goal) and
// options, and a rewound memory stream with the answer (null without Result). 0, or -3 when the
// element holds fewer than 2 points or its Result does not check.
int ReadRouteFile(const xml::Node& route, com::Ptr<CRouteCond>& condition,
                  com::Ptr<IStream>& stream);
// ReadRouteFile, then a new package loaded with the answer: 0, -1 when the answer does not
// parse, -3 as ReadRouteFile.
int ReadRoutePackage(const xml::Node& route, com::Ptr<CRoutePackage>& package);

// Writes the package's condition and answer to path, atomically: 0 written; -1 when it is not
// what Load would take back (fewer than 2 or more than 7 points, names empty or over 127
// units, unknown words) or cannot be saved. On failure a file already at path is left whole
// and no new file is made. A package without an answer is written without Result.
int SaveRouteFile(const std::string& path, IDispatch* package);
// The route package of the file at path, or null when the file cannot be loaded, is not a
// valid route file, or its answer does not parse.
com::Ptr<CRoutePackage> LoadRouteFile(const std::string& path);

// The test behind CheckRouteName, on a name as scripts give it: 0 the name can name a new file
// in folder; -1 empty; -2 a forbidden character (\ / : , ; * ? " < > | tab), NUL, or a
// character CP932 cannot carry; -5 begins with "."; -3 too long (260 CP932 bytes or more, the
// file name over 255 UTF-8 bytes, or the path over the system's limit); -4 an entry of that name
// exists (a link counts, even a dangling one).
int CheckRouteNameInFolder(const std::string& folder, std::u16string_view name,
                           std::string_view extension);
// CheckRouteNameInFolder in the route folder (made when missing) with ".vlr"; -3 when the
// folder cannot be made.
int CheckRouteName(std::u16string_view name);

// A whole route file given in Base64 (characters outside the alphabet skipped), saved under
// path: 0 saved; -1 the data is not an XML document; -2 not a valid route file, or its Result
// or answer does not load; -3 path is not a ".vlr" file directly in the route folder whose name
// passes CheckRouteNameInFolder (an existing file is replaced), or the file cannot be saved.
int AddRouteFile(const std::string& path, std::u16string_view blob);

}  // namespace vlnroute

// The map data description: the small XML document of the map server that gives the date of
// the map data (MapDataInfo/Last-Modified, an HTTP date) and the copyright text that goes with
// it (MapDataInfo/Copyright), and what one answer of the description request changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlnmap::names {

// The description's object name on the map server when the VLUpdateURI setting is absent.
inline constexpr std::string_view kDefaultUpdateObjectName = "VLUpdate2.xml";
// Longest Host and VLUpdateURI setting, in bytes.
inline constexpr size_t kMaxSettingBytes = 260;
// Longest copyright text, in bytes of its CP932 form; a longer text is cut.
inline constexpr size_t kMaxCopyrightBytes = 263;

// The object name to request: the setting when it is present, not empty and within 260 bytes,
// else the default.
std::string UpdateObjectName(const std::string* setting);

// Reads the part after the first comma of an RFC 1123 date ("Sat, 19 Dec 2026 05:41:26 GMT")
// into an OLE date (days since 1899-12-30, whole seconds). False for a text without a comma, a
// field that is missing or out of range, a month name that is not one of "Jan" to "Dec" (its
// first three letters), a year outside 100 to 9999 or anything but "GMT" after the time; *date
// is then left as it was.
bool ParseHttpDate(std::string_view text, double* date);

inline constexpr int kMapDataInfoRead = 0;
inline constexpr int kMapDataInfoNotLoaded = -2;

// Reads a description. A node that is missing leaves its value as it was, and so does a
// Last-Modified text that ParseHttpDate refuses. The copyright text is written in CP932, cut to
// 263 bytes without splitting a character. *dateRead tells whether *date was written.
// kMapDataInfoNotLoaded, with nothing changed, when the bytes are no XML document.
int ReadMapDataInfo(std::string_view body, std::string* copyright, double* date, bool* dateRead);

// What the request thread holds of the description.
struct MapDataInfoState {
    double mapDataDate = 0;  // the thread's map-data date, 0 until one was read
    std::string copyright;   // the map object's Copyright setting (CP932)
};

// Applies one answer of the description request. fetched is false when the GET failed: nothing
// changes. Otherwise the description is read into state, and *loaderDate becomes the thread's
// map-data date when a date was read. True when *loaderDate was set.
bool ApplyMapDataInfoAnswer(bool fetched, std::string_view body, MapDataInfoState* state,
                            double* loaderDate);

}  // namespace vlnmap::names

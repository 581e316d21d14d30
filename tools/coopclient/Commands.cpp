/*
 * Runs one vlncoop command against the in-process cooperation classes. Run checks the command and
 * its argument count, creates the client by program id, hooks up a progress callback that relays
 * the cancel flag, makes one client call and prints its results as name=value lines. Bookmark and
 * route commands go through one class and the rest through another. Text is UTF-8 on the command
 * line and in the output, and UTF-16 towards the client. Results are printed only when the call
 * succeeded; complaints about arguments go to the error stream with E_INVALIDARG.
 */
#include "tools/coopclient/Commands.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "core/Item.h"
#include "platform/com/classreg.h"
#include "platform/com/object.h"
#include "platform/text/codepage.h"

namespace vlncoop {
namespace {

// Kept in step by hand with the argument checks in Run: the kShapes table and the two commands
// handled ahead of it. Nothing derives one from the other, so a new command needs an entry in both
// places.
constexpr char kUsage[] =
    "usage: vlncoop <command> [arguments]\n"
    "  call-map LONGITUDE LATITUDE REALSCALE\n"
    "  get-lon-lat\n"
    "  get-real-scale\n"
    "  get-land-name\n"
    "  get-lon-lat-from-address ADDRESS\n"
    "  search-address ADDRESS\n"
    "  search-station STATION\n"
    "  search-zipcode ZIPCODE\n"
    "  search-spot-by-area NAME AREACODES GENRES      (codes comma-separated)\n"
    "  search-spot-by-range NAME RANGE GENRES         (RANGE 500, 1000, 3000, 5000, 10000)\n"
    "  add-bookmark FOLDER [FILE]                     (tab-separated lines; FILE or stdin)\n"
    "  add-route FILE.vlr\n"
    "  get-online-status\n"
    "  check-installed\n"
    "  get-product-info\n"
    "Positions in 1/256 arc-seconds. Results as name=value lines; exit status 0 on success.\n";

std::u16string Wide(const std::string& utf8) { return text::Utf8ToUtf16(utf8); }
std::string Narrow(std::u16string_view text) { return text::Utf16ToUtf8(text); }

// Tells the client to stop waiting once the cancel flag is set.
class CProgress : public IVLNCooperateCallBack {
public:
    // Both ids lead to the same interface pointer, and no reference is taken here. For another id
    // *ppv is left untouched.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IVLNCooperateCallBack) {
            *ppv = static_cast<IVLNCooperateCallBack*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Cancelling is reported through *Cancel and not through the result, which is S_OK either way.
    // Nothing is written while the flag is clear, so the value the client passed in stays. A null
    // Cancel, or a callback without a flag, is accepted.
    HRESULT OnProgress(LONG* Cancel) override {
        if (Cancel && cancel_ && cancel_->load()) *Cancel = 1;
        return S_OK;
    }
    // The flag is borrowed: it has to outlive the calls that may report progress. Run passes the
    // address of its caller's flag.
    void SetFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

protected:
    // Not constructible directly: com::Object is the friend that may build it, and Run obtains one
    // through com::Make.
    CProgress() = default;
    virtual ~CProgress() = default;
    template <class, class>
    friend class com::Object;

private:
    const std::atomic<bool>* cancel_ = nullptr;
};

// The id requested comes from the type of the receiving pointer, so the two cannot disagree, which
// is what the cast below relies on. A program id that does not resolve is reported as
// REGDB_E_CLASSNOTREG whatever the lookup said, while a failure to create the object is passed on
// as it is.
template <class Interface>
HRESULT Create(const char16_t* progId, com::Ptr<Interface>* out) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return REGDB_E_CLASSNOTREG;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, com::InterfaceId<Interface>::value,
                            reinterpret_cast<void**>(out->Out()));
}

// Answers E_INVALIDARG so that callers can print and leave in one statement. With an empty reason
// only the usage text appears.
HRESULT Usage(std::ostream& err, const std::string& why = "") {
    if (!why.empty()) err << "vlncoop: " << why << "\n";
    err << kUsage;
    return E_INVALIDARG;
}

// Passes the address of the value, so callers may hand in a temporary: it lives until the end of
// their statement, which covers the call.
void Put(const com::DispPtr& item, const char16_t* name, const com::Variant& value) {
    core::PutItemProperty(item, name, &value);
}

// Drops the folder and the last extension: "maps/trip.v2.vlr" gives "trip.v2". A dot in first
// place is part of the name, so ".vlr" stays ".vlr". Only '/' separates folders, and a path ending
// in '/' gives "".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Replaces *out with the rest of the stream. Empty input counts as success and gives "". Whether a
// file could be opened is tested by the callers beforehand.
bool ReadWhole(std::istream& in, std::string* out) {
    out->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

// The whole text has to be one decimal number that fits 32 bits. from_chars skips no white space
// and takes a leading '-' but no '+'. "12x" fails because characters remain, yet *out is 12 by
// then; "2147483648" fails as out of range. Do not use *out after a false answer.
bool ParseLong(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && at == end;
}

// Accepts one or more numbers separated by single commas: "1,20" gives 1 and 20. An empty element
// is an error, so "", "1,,2" and "1," are refused. After a failure *out holds the numbers read
// before the bad one.
bool ParseLongList(const std::string& text, std::vector<int32_t>* out) {
    out->clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        int32_t value = 0;
        // Without a further comma the count passed to substr is npos, which takes the rest of the
        // text as the last element.
        if (!ParseLong(text.substr(start, comma == std::string::npos ? comma : comma - start),
                       &value)) {
            return false;
        }
        out->push_back(value);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Stops at the first bad line. *badLine is set only then, while *out keeps the lines read before
// it, so callers have to check the result before using either.
bool ParseBookmarkLines(const std::string& input, std::vector<BookmarkLine>* out,
                        size_t* badLine) {
    out->clear();
    size_t number = 0;
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line)) {
        // Counted before blank lines are skipped, so the number matches what an editor shows,
        // starting at 1.
        ++number;
        // Input with CRLF line ends leaves a '\r' on each line, which would otherwise spoil the
        // last field: "200\r" is not a number.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        // Splits at each tab and keeps empty fields, since a field is known by its position.
        // "Home<TAB>100<TAB>200<TAB><TAB>pin" gives five fields, the fourth of them empty.
        for (;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        BookmarkLine mark;
        // Name, longitude and latitude are required and up to three more fields may follow. An
        // empty scale is allowed, so that an icon or comment can be given without one; realScale
        // then keeps the value BookmarkLine starts with. The size tests come first, which keeps
        // the indexes after them in range.
        const bool ok = fields.size() >= 3 && fields.size() <= 6 &&
                        ParseLong(fields[1], &mark.longitude) &&
                        ParseLong(fields[2], &mark.latitude) &&
                        (fields.size() < 4 || fields[3].empty() ||
                         ParseLong(fields[3], &mark.realScale));
        if (!ok) {
            *badLine = number;
            return false;
        }
        mark.name = Wide(fields[0]);
        if (fields.size() > 4) mark.icon = Wide(fields[4]);
        if (fields.size() > 5) mark.comment = Wide(fields[5]);
        out->push_back(std::move(mark));
    }
    return true;
}

std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        // The bytes are packed from the top of a 24-bit value and read back as four 6-bit indexes.
        // The cast to uint8_t matters, since a negative char would spread its sign over the upper
        // bits. The single byte "M" (0x4D) gives 0x4D0000, indexes 19 and 16, and so "TQ==".
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (n > 1) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (n > 2) v |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // The last group may hold only one or two bytes. Each missing byte turns one character
        // into '=', which keeps the length a multiple of four.
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Answers a pointer to static text that the caller must not free. A code outside the table gives
// "unknown" and never null, so the result can be printed directly.
const char* HResultName(HRESULT hr) {
    struct Name {
        HRESULT hr;
        const char* name;
    };
    static const Name kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_POINTER, "E_POINTER"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_ABORT, "E_ABORT"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {VLN_E_RUN_APPLICATION, "VLN_E_RUN_APPLICATION"},
        {VLN_E_CONNECT_APPLICATION, "VLN_E_CONNECT_APPLICATION"},
        {VLN_E_SERVER_OUT_OF_SERVICE, "VLN_E_SERVER_OUT_OF_SERVICE"},
        {VLN_E_TIMEOUT, "VLN_E_TIMEOUT"},
        {VLN_E_CANCELED, "VLN_E_CANCELED"},
        {VLN_E_UNAUTHRIZED, "VLN_E_UNAUTHRIZED"},
        {VLN_E_NOT_CONNECT_INTERNET, "VLN_E_NOT_CONNECT_INTERNET"},
    };
    for (const Name& n : kNames) {
        if (n.hr == hr) return n.name;
    }
    return "unknown";
}

// Answers the result of the client call, or an error from the steps before it. The cancel flag is
// read while the call runs and may be set from another thread.
HRESULT Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::atomic<bool>& cancel) {
    if (args.empty()) return Usage(err);
    const std::string& command = args[0];
    // The command itself is not counted, and arg(0) is the first argument after it. arg does no
    // range check, so the count has to be tested before it is used.
    const size_t count = args.size() - 1;
    auto arg = [&](size_t i) -> const std::string& { return args[i + 1]; };

    com::Ptr<CProgress> progress = com::Make<CProgress>();
    if (!progress) return E_OUTOFMEMORY;
    progress->SetFlag(&cancel);

    // The methods of the second class (bookmarks and routes).
    if (command == "add-bookmark" || command == "add-route") {
        // The file name of add-bookmark is optional: with one argument the lines come from
        // standard input.
        if ((command == "add-bookmark" && count != 1 && count != 2) ||
            (command == "add-route" && count != 1)) {
            return Usage(err, "wrong number of arguments for " + command);
        }
        com::Ptr<IVLNCooperate2> client;
        HRESULT hr = Create(u"CoopClient.VLNCooperate.2", std::addressof(client));
        if (FAILED(hr)) return hr;
        client->put_CallBack(progress.Get());
        if (command == "add-route") {
            std::ifstream file(arg(0), std::ios::binary);
            std::string bytes;
            if (!file || !ReadWhole(file, &bytes)) {
                err << "vlncoop: cannot read " << arg(0) << "\n";
                return E_INVALIDARG;
            }
            // The route is named after the file, so "routes/trip.vlr" is added as "trip". Its
            // bytes travel as Base64, because the wide string they are put into goes through a
            // UTF-8 conversion that arbitrary bytes would not survive.
            const com::Bstr name(Wide(BaseName(arg(0))));
            const com::Bstr blob(Wide(Base64(bytes)));
            hr = client->AddRoute(name, blob);
        } else {
            std::string input;
            if (count == 2) {
                std::ifstream file(arg(1), std::ios::binary);
                if (!file || !ReadWhole(file, &input)) {
                    err << "vlncoop: cannot read " << arg(1) << "\n";
                    return E_INVALIDARG;
                }
            } else if (!ReadWhole(std::cin, &input)) {
                return E_INVALIDARG;
            }
            std::vector<BookmarkLine> marks;
            size_t bad = 0;
            // The whole input is parsed before the first item is built, so one bad line means that
            // no bookmark is added, not even the good ones above it.
            if (!ParseBookmarkLines(input, &marks, &bad)) {
                err << "vlncoop: bookmark line " << bad
                    << " is not Name<TAB>Longitude<TAB>Latitude[<TAB>RealScale<TAB>Icon<TAB>"
                       "Comment]\n";
                return E_INVALIDARG;
            }
            // The bookmarks as a script array of items.
            com::DispPtr array = core::NewItem();
            if (!array) return E_OUTOFMEMORY;
            // The item imitates a script array: a length property, then one property for each
            // element named by its decimal index. Two bookmarks give length 2 and the names "0"
            // and "1". The length has to match the number of elements put in below.
            Put(array, u"length", com::Variant(static_cast<int32_t>(marks.size())));
            for (size_t i = 0; i < marks.size(); ++i) {
                com::DispPtr item = core::NewItem();
                if (!item) return E_OUTOFMEMORY;
                Put(item, u"Name", com::Variant(std::u16string_view(marks[i].name)));
                Put(item, u"Longitude", com::Variant(marks[i].longitude));
                Put(item, u"Latitude", com::Variant(marks[i].latitude));
                Put(item, u"RealScale", com::Variant(marks[i].realScale));
                Put(item, u"Icon", com::Variant(std::u16string_view(marks[i].icon)));
                Put(item, u"Comment", com::Variant(std::u16string_view(marks[i].comment)));
                Put(array, Wide(std::to_string(i)).c_str(), com::Variant(item.Get()));
            }
            const com::Bstr folder(Wide(arg(0)));
            hr = client->AddBookmark(array, folder);
        }
        client->put_CallBack(nullptr);
        return hr;
    }

    // The rest through the fourth class (IVLNCooperate and its own two methods).
    struct Shape {
        const char* name;
        size_t arguments;
    };
    static const Shape kShapes[] = {
        {"call-map", 3},           {"get-lon-lat", 0},         {"get-real-scale", 0},
        {"get-land-name", 0},      {"get-lon-lat-from-address", 1},
        {"search-address", 1},     {"search-station", 1},      {"search-zipcode", 1},
        {"search-spot-by-area", 3}, {"search-spot-by-range", 3}, {"get-online-status", 0},
        {"check-installed", 0},    {"get-product-info", 0},
    };
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes) {
        if (command == s.name) shape = &s;
    }
    if (!shape) return Usage(err, "unknown command " + command);
    // The exact count is settled here, so the branches below use arg(0) to arg(2) without testing
    // again. A changed count in kShapes therefore needs a look at the matching branch.
    if (count != shape->arguments) return Usage(err, "wrong number of arguments for " + command);

    com::Ptr<IVLNCooperate4> client;
    HRESULT hr = Create(u"CoopClient.VLNCooperate", std::addressof(client));
    if (FAILED(hr)) return hr;
    client->put_CallBack(progress.Get());
    // Takes the callback off at each return below, so the client does not keep an object that
    // points to the caller's cancel flag. It is declared after client and so destroyed before it,
    // which means the reference is still valid when the destructor runs.
    struct Release {
        com::Ptr<IVLNCooperate4>& client;
        ~Release() { client->put_CallBack(nullptr); }
    } release{client};

    if (command == "call-map") {
        int32_t lon = 0, lat = 0, scale = 0;
        if (!ParseLong(arg(0), &lon) || !ParseLong(arg(1), &lat) || !ParseLong(arg(2), &scale)) {
            return Usage(err, "call-map takes three numbers");
        }
        return client->CallMap(lon, lat, scale);
    }
    if (command == "get-lon-lat") {
        LONG lon = 0, lat = 0;
        hr = client->GetLonLat(&lon, &lat);
        if (SUCCEEDED(hr)) out << "Longitude=" << lon << "\nLatitude=" << lat << "\n";
        return hr;
    }
    if (command == "get-real-scale") {
        LONG scale = 0;
        hr = client->GetRealScale(&scale);
        if (SUCCEEDED(hr)) out << "RealScale=" << scale << "\n";
        return hr;
    }
    if (command == "get-land-name") {
        // A string the client hands out belongs to this function and is freed on failure too. A
        // null one is harmless: SysStringLen answers 0 for it, which gives an empty view, and
        // SysFreeString ignores it.
        BSTR name = nullptr;
        hr = client->GetLandName(&name);
        if (SUCCEEDED(hr)) out << "LandName=" << Narrow({name, SysStringLen(name)}) << "\n";
        SysFreeString(name);
        return hr;
    }
    if (command == "get-lon-lat-from-address") {
        LONG lon = 0, lat = 0, status = 0;
        const com::Bstr address(Wide(arg(0)));
        hr = client->GetLonLatFromAddress(address, &lon, &lat, &status);
        if (SUCCEEDED(hr)) {
            out << "Longitude=" << lon << "\nLatitude=" << lat << "\nStatus=" << status << "\n";
        }
        return hr;
    }
    // The temporary string lives until the end of the statement, so it stays valid for the whole
    // call. The searches after this one rely on the same rule.
    if (command == "search-address") return client->SearchFromAddress(com::Bstr(Wide(arg(0))));
    if (command == "search-station") {
        return client->SearchFromStationName(com::Bstr(Wide(arg(0))));
    }
    if (command == "search-zipcode") return client->SearchFromZipcode(com::Bstr(Wide(arg(0))));
    if (command == "search-spot-by-area" || command == "search-spot-by-range") {
        std::vector<int32_t> genres;
        // The genres are checked ahead of the range or area codes, so when both are wrong the
        // message is about GENRES.
        if (!ParseLongList(arg(2), &genres)) return Usage(err, "GENRES are comma-separated numbers");
        std::vector<LONG> genreCodes(genres.begin(), genres.end());
        const com::Bstr name(Wide(arg(0)));
        if (command == "search-spot-by-range") {
            int32_t range = 0;
            if (!ParseLong(arg(1), &range)) return Usage(err, "RANGE is a number");
            // The range only has to be a number here. The values listed in the usage text are not
            // enforced, and another number goes on to the client.
            return client->SearchFromSpotNameByRange(name, range, genreCodes.data(),
                                                     static_cast<LONG>(genreCodes.size()));
        }
        std::vector<int32_t> areas;
        if (!ParseLongList(arg(1), &areas)) {
            return Usage(err, "AREACODES are comma-separated numbers");
        }
        std::vector<USHORT> areaCodes;
        for (int32_t a : areas) {
            // The client takes 16-bit area codes, and the cast below would wrap silently: 70000
            // would turn into 4464 and search a different area.
            if (a < 0 || a > 0xFFFF) return Usage(err, "an area code is 0 to 65535");
            areaCodes.push_back(static_cast<USHORT>(a));
        }
        // The client receives bare pointers, so each list goes with its own length. The vectors
        // live until the call has returned.
        return client->SearchFromSpotNameByArea(name, areaCodes.data(),
                                                static_cast<LONG>(areaCodes.size()),
                                                genreCodes.data(),
                                                static_cast<LONG>(genreCodes.size()));
    }
    if (command == "get-online-status") {
        // Zeroed first, so a field the client does not fill prints as 0 or as empty text and not
        // as leftover memory.
        ONLINE_INFO info{};
        hr = client->GetOnlineStatus(&info);
        if (SUCCEEDED(hr)) {
            // The access key arrives as CP932 bytes, unlike the wide strings of the other calls,
            // so it goes through UTF-16 before it is printed as UTF-8.
            out << "Online=" << info.bOnline << "\nStatus=" << info.lStatus
                << "\nExpire=" << info.Expire << "\nAccessKey="
                << Narrow(text::FromCp932(info.strAccessKey)) << "\n";
        }
        return hr;
    }
    if (command == "check-installed") {
        LONG status = 0;
        hr = client->CheckInstalled(&status);
        if (SUCCEEDED(hr)) out << "Status=" << status << "\n";
        return hr;
    }
    // get-product-info
    BSTR name = nullptr, version = nullptr;
    // Reached only for get-product-info: other names were refused by the kShapes lookup or
    // returned from their own branch. A command added to that table without a branch would end up
    // here.
    hr = client->GetProductInfo(&name, &version);
    if (SUCCEEDED(hr)) {
        out << "AppName=" << Narrow({name, SysStringLen(name)})
            << "\nVersion=" << Narrow({version, SysStringLen(version)}) << "\n";
    }
    // Both strings are freed whatever the result, since a failed call may have filled one of them,
    // and null is accepted.
    SysFreeString(name);
    SysFreeString(version);
    return hr;
}

}  // namespace vlncoop

/*
 * Turns a single spot or route file into a file of the importing program, and locates the data
 * folder and the route files to convert. A spot goes from XML through ReadQuillonSpot into a
 * BookmarkRecord, its texts converted to CP932 and cut to their field sizes, and from there to
 * CBookmarkData. A route goes through CRouteData, with its setting words validated between reading
 * and writing. Both Import functions reduce every failure to 1.
 */
#include "Programs/Components/VLNImport/quillon/QuillonImport.h"

#include <system_error>

#include "Programs/Components/VLNImport/quillon/FileForms.h"
#include "Programs/Components/VLNImport/quillon/RouteData.h"
#include "core/MapShortcut.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport {

namespace {

// The largest my-spot file read: a bookmark of a few kilobytes.
constexpr uint64_t kMaxSpotFileBytes = 1u << 20;

// Texts of a my-spot file cut to what the bookmark takes, in bytes.
constexpr size_t kSpotCommentBytes = 2000;
constexpr size_t kSpotYomiBytes = 140;
constexpr size_t kSpotAddressBytes = 104;
constexpr size_t kSpotPhoneNoBytes = 14;

// At most bytes bytes of the CP932 form of a text, never half a character.
std::string Cut(std::string_view cp932, size_t bytes) {
    // The size given to CopySjisString counts the terminating zero, hence the extra byte: a limit
    // of 14 lets 14 bytes of text through.
    return core::CopySjisString(cp932, bytes + 1);
}

// A missing child and an empty one give the same result, so optional fields need no test at the
// call.
std::string ChildCp932(const xml::Node& node, std::u16string_view name) {
    const xml::Node child = ChildElement(node, name);
    return child ? text::ToCp932(child.Text()) : std::string();
}

}  // namespace

bool QuillonDataFolder(std::string* out) {
    std::string appData;
    if (!vfs::AppDataFolder(&appData)) return false;
    *out = appData + "/" + kQuillonDataFolder;
    return true;
}

int32_t RealScaleToScaleId(int32_t realScale) {
    struct Row {
        int32_t bound;
        int32_t scaleId;
    };
    static constexpr Row kRows[] = {
        {780, 3},       {1171, 0},      {2343, 1},      {4687, 2},      {9375, 3},
        {18750, 4},     {37500, 5},     {75000, 6},     {150000, 7},    {300000, 8},
        {600000, 9},    {1200000, 10},  {2400000, 11},  {4800000, 12},  {6400000, 13},
    };
    for (const Row& row : kRows) {
        // The bounds ascend, so the first match is the tightest one: 6250 exceeds 4687 but not
        // 9375 and gives 3. A text without a number arrives as 0 and takes the first row.
        // Inserting a row out of order would hide the rows after it that have smaller bounds.
        if (realScale <= row.bound) return row.scaleId;
    }
    return kDefaultScaleId;
}

std::string ConvertIconName(std::string_view icon) {
    return text::ToCp932(core::ConvertOldBookmarkIcon(text::FromCp932(icon)));
}

bool ReadQuillonSpot(const std::string& path, BookmarkRecord* record) {
    std::string bytes;
    std::error_code ec;
    xml::Document doc;
    if (!vfs::ReadRegularFile(path, &bytes, ec, kMaxSpotFileBytes) || !doc.LoadBytes(bytes)) {
        return false;
    }
    const xml::Node root = doc.Root();
    if (!root || root.NodeName() != u"MapShortcut") return false;
    const xml::Node longitude = ChildElement(root, u"Longitude");
    const xml::Node latitude = ChildElement(root, u"Latitude");
    if (!longitude || !latitude) return false;

    // Clearing waits until the file has proved usable, so a false result leaves the caller's
    // record unchanged.
    record->Clear();
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Only the last extension goes: "a.b.qmp" becomes "a.b". A name whose only dot is its first
    // character stays whole, as cutting there would leave it empty.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    record->Name = core::CopySjisString(text::ToCp932(text::Utf8ToUtf16(name)), kNameSize);
    record->Longitude = DecimalOf(longitude.Text());
    record->Latitude = DecimalOf(latitude.Text());
    const xml::Node scale = ChildElement(root, u"RealScale");
    record->ScaleId = RealScaleToScaleId(scale ? DecimalOf(scale.Text()) : 6250);
    const xml::Node icon = ChildElement(root, u"Icon");
    record->Icon = core::CopySjisString(
        ConvertIconName(icon ? text::ToCp932(icon.Text()) : std::string(kDefaultIcon)), kIconSize);
    // Line breaks are widened before the cut, so the added CR bytes count toward the 2000.
    record->Comment = Cut(core::LfToCrLf(ChildCp932(root, u"Comment")), kSpotCommentBytes);
    record->Yomi = Cut(ChildCp932(root, u"Yomi"), kSpotYomiBytes);
    record->Address = Cut(ChildCp932(root, u"Address"), kSpotAddressBytes);
    record->PhoneNo = Cut(ChildCp932(root, u"PhoneNo"), kSpotPhoneNoBytes);
    record->ParkFlag = "0";
    record->ExpFlag = "0";
    return true;
}

int ImportQuillonSpot(const std::string& source, const std::string& destination) {
    BookmarkRecord record;
    if (!ReadQuillonSpot(source, &record)) return 1;
    CBookmarkData data;
    return data.WriteBookmark(record, &destination) ? 0 : 1;
}

int ImportQuillonRoute(const std::string& source, const std::string& destination) {
    CRouteData data;
    RouteRecord record;
    if (data.Read(source, &record) != kRouteRead) return 1;
    // A setting missing from the source reads as an empty word. Replacing it here, between Read
    // and Write, means the new file has an accepted word in every setting.
    ValidateRouteSettings(&record);
    // Write answers 1 for success, while this function answers 0.
    return data.Write(destination, record) == 1 ? 0 : 1;
}

std::vector<std::string> FindQuillonRoutes(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    vfs::WalkTree(
        folder,
        [&found](const std::string& relative, const vfs::FileInfo& info) {
            if (info.type != vfs::EntryType::kFile || relative.size() < 4) return true;
            // The length test above keeps this subtraction from wrapping around for names shorter
            // than the extension.
            const std::u16string ext = text::Utf8ToUtf16(relative.substr(relative.size() - 4));
            if (text::EqualsNoCase(ext, u".qmr")) found.push_back(relative);
            return true;
        },
        ec);
    return found;
}

}  // namespace vlnimport

/*
 * Serves a script's tree view of the GPS folder: it lists, creates, renames, moves, removes and
 * checks folders and logs. Each path from the script is relative and goes through Expand before
 * the disk is touched; the work itself is then done by file_. Logs are named without ".dat", which
 * is added here. Operations with a dialog answer an item with Title and Status, the others mostly
 * a plain number, where negative values tell the kind of failure. Failures are thus answered as
 * results and not as failing HRESULTs, apart from an item that cannot be created.
 */
#include "Programs/Applications/VLNGps/log/GpsLogTree.h"

#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "Programs/Applications/VLNGps/dialogs/GpsDialogs.h"
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "core/Item.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlngps {

namespace {

// A folder of its own (a symbolic link to one is not).
bool IsRealFolder(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kDirectory;
}

// A path that does not exist or cannot be queried gives false, the same as one of another type.
bool IsRealFile(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kFile;
}

HRESULT Answer(VARIANT* r, int32_t value) { return core::SetResult(r, com::Variant(value)); }

// The result item {Title, Status} of the dialog operations.
HRESULT AnswerItem(VARIANT* r, const std::u16string& title, int32_t status) {
    com::DispPtr item = core::NewItem();
    if (!item) return E_OUTOFMEMORY;
    const com::Variant t(title), s(status);
    core::PutItemProperty(item.Get(), u"Title", &t);
    core::PutItemProperty(item.Get(), u"Status", &s);
    return core::SetResult(r, com::Variant(item.Get()));
}

// Answered as 16 bits holding 1 or 0, while Answer gives 32 bits; the two existence checks use
// both forms.
HRESULT AnswerFlag(VARIANT* r, bool flag) {
    return core::SetResult(r, com::Variant(static_cast<int16_t>(flag ? 1 : 0)));
}

}  // namespace

// LoadList walks the folder and calls back for a file to get its entry. For "/gps/trip.dat" the
// name is "trip.dat", and cutting the four characters of ".dat" leaves the title "trip". False is
// returned when the item or one of its two properties cannot be made.
int CGpsFile::LoadGpsList(const std::string& path, com::Ptr<core::CContainer>& list) {
    return LoadList(path, [](const std::string& file, com::DispPtr& entry) {
        const std::string name = file.substr(file.rfind('/') + 1);
        entry = core::NewItem();
        if (!entry) return false;
        const com::Variant type(int32_t{1});
        const com::Variant title(text::Utf8ToUtf16(name.substr(0, name.size() - 4)));
        return SUCCEEDED(core::PutItemProperty(entry.Get(), u"Type", &type)) &&
               SUCCEEDED(core::PutItemProperty(entry.Get(), u"Title", &title));
    }, list);
}

CGpsLogTree::CGpsLogTree() { GetGpsFolder(&folder_, true); }

// As the rows hold no ids, the order gives the numbers noted beside them. Add new members just
// before the end row, or the ids that scripts use will shift.
const core::DispatchEntry<CGpsLogTree>* CGpsLogTree::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using O = CGpsLogTree;
    static const core::DispatchEntry<O> kRows[] = {
        {&O::Load, nullptr, M, u"Load", 1},                          // 1000
        {&O::AddFolder, nullptr, M, u"AddFolder", 1},                // 1001
        {&O::EditFolder, nullptr, M, u"EditFolder", 2},              // 1002
        {&O::EditGps, nullptr, M, u"EditGps", 2},                    // 1003
        {&O::RemoveFolder, nullptr, M, u"RemoveFolder", 1},          // 1004
        {&O::RemoveGps, nullptr, M, u"RemoveGps", 1},                // 1005
        {&O::CheckFolderExist, nullptr, M, u"CheckFolderExist", 1},  // 1006
        {&O::CheckGpsExist, nullptr, M, u"CheckGpsExist", 1},        // 1007
        {&O::MoveFolder, nullptr, M, u"MoveFolder", 2},              // 1008
        {&O::MoveGps, nullptr, M, u"MoveGps", 2},                    // 1009
        {&O::GetFolderLevel, nullptr, M, u"GetFolderLevel", 1},      // 1010
        {&O::CheckFolderLevel, nullptr, M, u"CheckFolderLevel", 2},  // 1011
        {nullptr, &O::PutFrame, P, u"FrameInterface"},               // 1012
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// The one way from a script's path to a path on disk. Without a GPS folder it fails, so operations
// end here instead of working on some other place.
bool CGpsLogTree::Expand(const std::u16string& relative, std::string* out) const {
    return !folder_.empty() && vlnbookmark::ExpandScriptPath(folder_, relative, out);
}

// An empty variant is the answer for a bad path, for something that is not a real folder and for a
// list that could not be loaded; the script cannot tell these apart.
HRESULT CGpsLogTree::Load(DISPPARAMS* p, VARIANT* r) {
    std::string path;
    com::Ptr<core::CContainer> list;
    if (!Expand(core::DispArgs(p).Str(0), &path) || !IsRealFolder(path) ||
        !file_.LoadGpsList(path, list) || !list)
        return core::SetResult(r, com::Variant());
    return core::SetResult(r, com::Variant(static_cast<IDispatch*>(list.Get())));
}

// Status is 0 when the folder was made, 1 when the dialog was not confirmed and -3 when the parent
// is unusable or the creation failed. After a failed creation Title still holds the name the user
// chose.
HRESULT CGpsLogTree::AddFolder(DISPPARAMS* p, VARIANT* r) {
    std::string parent;
    if (!Expand(core::DispArgs(p).Str(0), &parent) || !IsRealFolder(parent))
        return AnswerItem(r, u"", -3);
    vlnbookmark::CFolderEditDlg dialog(parent, u"", frame_.Get(), kGpsNameChars);
    if (dialog.DoModal() != 1) return AnswerItem(r, u"", 1);
    const std::u16string name = dialog.Name();
    const int ok = file_.CreateFolder(parent + "/" + text::Utf16ToUtf8(name));
    return AnswerItem(r, name, ok ? 0 : -3);
}

// Status is -1 for an empty name, -2 when no such folder is found, 1 when the dialog was not
// confirmed and -4 when the rename failed. Title is the old name until the dialog is confirmed and
// the new one from then on, even after a failed rename.
HRESULT CGpsLogTree::EditFolder(DISPPARAMS* p, VARIANT* r) {
    const core::DispArgs a(p);
    const std::u16string name = a.Str(1);
    if (name.empty()) return AnswerItem(r, name, -1);
    std::string parent, path;
    // Expanded in two steps, the parent in the GPS folder and then the name in the parent, because
    // the dialog needs the parent by itself.
    if (!Expand(a.Str(0), &parent) || !vlnbookmark::ExpandScriptPath(parent, name, &path) ||
        !IsRealFolder(path))
        return AnswerItem(r, name, -2);
    vlnbookmark::CFolderEditDlg dialog(parent, name, frame_.Get(), kGpsNameChars);
    if (dialog.DoModal() != 1) return AnswerItem(r, name, 1);
    const std::u16string newName = dialog.Name();
    const int ok = file_.RenameItem(path, text::Utf16ToUtf8(newName));
    return AnswerItem(r, newName, ok ? 0 : -4);
}

// The same steps and codes as EditFolder, for a log. The name comes without its extension, so
// "trip" is checked as "trip.dat", shown in the dialog as "trip" and renamed to the new name with
// ".dat" added.
HRESULT CGpsLogTree::EditGps(DISPPARAMS* p, VARIANT* r) {
    const core::DispArgs a(p);
    const std::u16string name = a.Str(1);
    if (name.empty()) return AnswerItem(r, name, -1);
    std::string folder, path;
    if (!Expand(a.Str(0), &folder) || !vlnbookmark::ExpandScriptPath(folder, name, &path) ||
        !IsRealFile(path + ".dat"))
        return AnswerItem(r, name, -2);
    CGpsEditDlg dialog(folder, name, frame_.Get());
    if (dialog.DoModal() != 1) return AnswerItem(r, name, 1);
    const std::u16string newName = dialog.Name();
    const int ok = file_.RenameItem(path + ".dat", text::Utf16ToUtf8(newName) + ".dat");
    return AnswerItem(r, newName, ok ? 0 : -4);
}

// An empty path is refused with -1 before it is expanded, so this call is not carried out for a
// script that names no folder.
HRESULT CGpsLogTree::RemoveFolder(DISPPARAMS* p, VARIANT* r) {
    const std::u16string relative = core::DispArgs(p).Str(0);
    std::string path;
    if (relative.empty() || !Expand(relative, &path)) return Answer(r, -1);
    // A folder that is already gone counts as removed, so repeating the call does no harm.
    if (!vfs::Exists(path)) return Answer(r, 0);
    return Answer(r, file_.RemoveFolder(path) ? 0 : -5);
}

HRESULT CGpsLogTree::RemoveGps(DISPPARAMS* p, VARIANT* r) {
    const std::u16string relative = core::DispArgs(p).Str(0);
    std::string path;
    if (relative.empty() || !Expand(relative, &path)) return Answer(r, -1);
    // There is no check for existence as in RemoveFolder; what a log that is not there answers is
    // up to DeleteItemFile.
    return Answer(r, file_.DeleteItemFile(path + ".dat") ? 0 : -6);
}

// A path that cannot be expanded is answered like a folder that does not exist.
HRESULT CGpsLogTree::CheckFolderExist(DISPPARAMS* p, VARIANT* r) {
    std::string path;
    if (!Expand(core::DispArgs(p).Str(0), &path)) return Answer(r, 0);
    return AnswerFlag(r, IsRealFolder(path));
}

HRESULT CGpsLogTree::CheckGpsExist(DISPPARAMS* p, VARIANT* r) {
    std::string path;
    // The 4 is the length of ".dat", which is added below. The longest path accepted is thus
    // kMaxPath - 5 bytes, counted in UTF-8 and not in characters.
    if (!Expand(core::DispArgs(p).Str(0), &path) || path.size() + 4 >= core::kMaxPath)
        return Answer(r, 0);
    return AnswerFlag(r, IsRealFile(path + ".dat"));
}

// Argument 0 is the folder to move and argument 1 its destination. The destination is checked
// first, so a bad one gives -7 even when the source does not exist either.
HRESULT CGpsLogTree::MoveFolder(DISPPARAMS* p, VARIANT* r) {
    const core::DispArgs a(p);
    const std::u16string source = a.Str(0);
    if (source.empty()) return Answer(r, -1);
    std::string from, to;
    // Counts the bytes of the expanded path, GPS folder included: 247 is accepted, 248 is not.
    if (!Expand(a.Str(1), &to) || to.size() > 247) return Answer(r, -7);
    if (!Expand(source, &from) || !IsRealFolder(from)) return Answer(r, -2);
    return Answer(r, file_.MoveFolder(from, to) ? 0 : -7);
}

// Both arguments are log paths without ".dat", so the second has to name the log itself and not
// just the folder it goes to. As in MoveFolder, the destination is checked first (-8) and then the
// source (-2).
HRESULT CGpsLogTree::MoveGps(DISPPARAMS* p, VARIANT* r) {
    const core::DispArgs a(p);
    const std::u16string source = a.Str(0);
    if (source.empty()) return Answer(r, -1);
    std::string from, to;
    if (!Expand(a.Str(1), &to) || to.size() + 4 >= core::kMaxPath) return Answer(r, -8);
    if (!Expand(source, &from) || !IsRealFile(from + ".dat")) return Answer(r, -2);
    return Answer(r, file_.MoveItemFile(from + ".dat", to + ".dat") ? 0 : -8);
}

// The level is counted from the GPS folder. A negative level from the helper is turned into -9, so
// that it cannot be mistaken for another code such as -2.
HRESULT CGpsLogTree::GetFolderLevel(DISPPARAMS* p, VARIANT* r) {
    std::string path;
    if (!Expand(core::DispArgs(p).Str(0), &path) || !IsRealFolder(path)) return Answer(r, -2);
    const int level = vlnbookmark::CBookmarkFile::GetFolderLevel(folder_, path);
    return Answer(r, level < 0 ? -9 : level);
}

// Tells how deep the tree would reach if the source folder were put into the target: a depth of 2
// and a target level of 3 give 5. Nothing is moved and no limit is applied; the script has to
// compare the number itself before it calls MoveFolder.
HRESULT CGpsLogTree::CheckFolderLevel(DISPPARAMS* p, VARIANT* r) {
    const core::DispArgs a(p);
    const std::u16string source = a.Str(0);
    if (source.empty()) return Answer(r, -1);
    std::string from, to;
    if (!Expand(source, &from) || !Expand(a.Str(1), &to) || !IsRealFolder(from) ||
        !IsRealFolder(to))
        return Answer(r, -2);
    const int level = vlnbookmark::CBookmarkFile::GetFolderLevel(folder_, to);
    if (level < 0) return Answer(r, -9);
    return Answer(r, file_.GetFolderDepth(from) + level);
}

// The frame is handed to the dialogs of AddFolder, EditFolder and EditGps, so it should be put
// before they are called.
HRESULT CGpsLogTree::PutFrame(DISPPARAMS* p, VARIANT*) {
    frame_ = core::DispArgs(p).Obj(0);
    return S_OK;
}

}  // namespace vlngps

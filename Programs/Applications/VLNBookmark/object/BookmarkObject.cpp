/*
 * Serves the bookmark page's script calls and the frame's plug-in events. A call passes from the
 * dispatch table to a handler, which expands the script's relative path below the root of the
 * bookmark or option tree, tests it, asks the user through a dialog where needed, and leaves the
 * disk work to tree_ and the file functions. Results go back as a number or as an item with Title
 * and Status, where refusals are negative statuses and the HRESULT mostly stays S_OK. The frame,
 * the roots and the script's handlers are state shared by the calls.
 */
#include "Programs/Applications/VLNBookmark/object/BookmarkObject.h"

#include <memory>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNBookmark/BookmarkIds.h"
#include "Programs/Applications/VLNBookmark/dialogs/BookmarkEditDlg.h"
#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"
#include "Programs/Applications/VLNBookmark/layer/BookmarkLayer.h"
#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "Programs/Applications/VLNBookmark/upload/UploadDlg.h"
#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/toplevels.h"
#include "platform/web/host.h"

namespace vlnbookmark {

namespace {

using core::DispArgs;

constexpr char16_t kPluginId[] = u"Bookmark";
constexpr char16_t kDefaultBookmarkName[] = u"新しいブックマーク";
// Longest folder of a transferred or sent bookmark, and longest file path (CP932 bytes).
constexpr size_t kMaxReceivedFolder = 245;
// With the longest folder of 245 bytes, 13 are left for the separator, the name and the four bytes
// of the extension, so the name may then have 8.
constexpr size_t kMaxReceivedFile = 258;

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// A regular file itself (a link is no bookmark).
bool IsFile(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    return vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kFile;
}

// Builds the answer of the calls that report a title: 0 is done, 1 a cancelled dialog, 2 a name
// already present, and negative values are refusals. A caller that wants no result passes no r,
// and nothing is built.
HRESULT StatusItem(VARIANT* r, std::u16string_view title, int32_t status) {
    if (!r) return S_OK;
    com::DispPtr item = core::NewItem();
    if (!item) return E_OUTOFMEMORY;
    com::Variant t(title);
    com::Variant s(status);
    core::PutItemProperty(item.Get(), u"Title", &t);
    core::PutItemProperty(item.Get(), u"Status", &s);
    return core::SetResultDispatch(r, item.Get());
}

HRESULT Long(VARIANT* r, int32_t v) { return r ? core::SetResultI4(r, v) : S_OK; }

// A put always has its value: the base answers DISP_E_BADPARAMCOUNT for a put without one.
HRESULT PutHandler(DispArgs& a, com::DispPtr* target) {
    *target = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

// Calls a script handler; the copy keeps it alive while it runs (it may replace itself), and a
// gone page's handler answers an error that is of no consequence here.
void CallHandler(const com::DispPtr& handler, std::vector<com::Variant> args) {
    if (!handler) return;
    com::DispPtr target = handler;
    // IDispatch takes its arguments last first, so {x, y} is passed as y, x. raw holds plain
    // VARIANT copies; args keeps the values alive until the call returns.
    std::vector<VARIANT> raw(args.rbegin(), args.rend());
    target.InvokeN(DISPID_VALUE, raw.empty() ? nullptr : raw.data(), static_cast<int>(raw.size()));
}

// Calls a frame method with arguments in their order.
HRESULT CallFrame(const com::DispPtr& frame, const char16_t* name, std::vector<com::Variant> args,
                  VARIANT* result = nullptr) {
    // Without a frame the call fails like any other, so AddBookmark falls back to its default name
    // with no test of its own.
    if (!frame) return E_FAIL;
    std::vector<VARIANT> raw(args.rbegin(), args.rend());
    return frame.InvokeN(name, raw.empty() ? nullptr : raw.data(), static_cast<int>(raw.size()),
                         result);
}

// Gives up quietly at each step: the bookmark is already saved when this runs, and a frame without
// Global must not turn that into a failure.
void SetActiveSpotName(const com::DispPtr& frame, std::u16string_view name) {
    if (!frame) return;
    com::Variant global;
    if (FAILED(frame.GetPropertyByName(u"Global", &global))) return;
    com::DispPtr g(com::ToDispatch(global));
    if (!g) return;
    com::Variant value(name);
    g.PutPropertyByName(u"ActiveSpot", &value);
}

// Moves the map to a bookmark: the active spot at its position, then its scale.
void ShowOnMap(const com::DispPtr& frame, std::u16string_view name, int32_t longitude,
               int32_t latitude, int32_t realScale) {
    // Neither result is tested, since the bookmark is stored by now and only the view depends on
    // these calls.
    CallFrame(frame, u"SetActiveSpot",
              {com::Variant(u""), com::Variant(longitude), com::Variant(latitude),
               com::Variant(name)});
    CallFrame(frame, u"SetRealScale", {com::Variant(u"MapWindow"), com::Variant(realScale)});
}

// The eleven characters an icon name may not hold.
bool IconNameAllowed(std::u16string_view icon) {
    return icon.find_first_of(u"\\/:,;*?\"<>|") == std::u16string_view::npos;
}

// Converts to a table index and back. Only a value that is itself in the scale table survives
// this; one between two steps comes back as a different number and is refused.
bool IsScale(int32_t realScale) {
    return core::ScaleIndexToRealScale(core::RealScaleToScaleIndex(realScale)) == realScale;
}

// A comment as received: CR before every LF, cut to 2000 bytes without splitting a character.
std::u16string ReceivedComment(std::u16string_view comment) {
    // "a\nb\r\nc" becomes "a\r\nb\r\nc": an LF that already has its CR is left alone. The CRs go
    // in before the cut, so they count towards the byte limit.
    std::u16string out;
    for (size_t i = 0; i < comment.size(); ++i) {
        if (comment[i] == u'\n' && (i == 0 || comment[i - 1] != u'\r')) out.push_back(u'\r');
        out.push_back(comment[i]);
    }
    return CutToCp932Bytes(out, kMaxCommentBytes);
}

std::u16string ParentOf(std::u16string_view path) {
    const size_t sep = path.rfind(u'\\');
    return sep == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, sep));
}

}  // namespace

// The option folder is placed beside the bookmark folder: "/x/Points" gives "/x/OptionData". When
// the bookmark folder is unknown both roots stay empty, and Expand then refuses all paths of both
// trees.
BookmarkRoots DefaultBookmarkRoots() {
    BookmarkRoots roots;
    core::GetRegistPointFolder(&roots.bookmarks, false);
    if (!roots.bookmarks.empty()) {
        const size_t slash = roots.bookmarks.rfind('/');
        roots.optionData = roots.bookmarks.substr(0, slash) + "/OptionData";
    }
    GetIconFolder(&roots.icons);
    return roots;
}

// ---------------------------------------------------------------------------------------------
// The dispatch table of the dual interface
// ---------------------------------------------------------------------------------------------

std::span<const core::DispRow<CVLNBookmarkObject>> CVLNBookmarkObject::DispRows() {
    using O = CVLNBookmarkObject;
    // Each row gives the id, name, kind, argument count, method handler and put handler. Callers
    // may hold on to an id, so a new member needs a new number rather than a used one. The count
    // must cover the highest argument a handler reads: CheckCooperateBookmark reads Str(6) and so
    // has 7. The four properties have a put handler only.
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    static const core::DispRow<O> kRows[] = {
        {1, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {2, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {3, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {4, u"Load", M, 1, &O::DispLoad, nullptr},
        {5, u"AddFolder", M, 1, &O::DispAddFolder, nullptr},
        {6, u"EditFolder", M, 2, &O::DispEditFolder, nullptr},
        {7, u"AddBookmark", M, 4, &O::DispAddBookmark, nullptr},
        {8, u"EditBookmark", M, 4, &O::DispEditBookmark, nullptr},
        {9, u"RemoveBookmark", M, 1, &O::DispRemoveBookmark, nullptr},
        {10, u"RemoveFolder", M, 1, &O::DispRemoveFolder, nullptr},
        {11, u"CheckFolderExist", M, 1, &O::DispCheckFolderExist, nullptr},
        {12, u"CheckBookmarkExist", M, 1, &O::DispCheckBookmarkExist, nullptr},
        {13, u"MoveBookmark", M, 2, &O::DispMoveBookmark, nullptr},
        {14, u"MoveFolder", M, 2, &O::DispMoveFolder, nullptr},
        {15, u"GetFolderLevel", M, 1, &O::DispGetFolderLevel, nullptr},
        {16, u"CheckFolderLevel", M, 2, &O::DispCheckFolderLevel, nullptr},
        {17, u"CreateLayer", M, 2, &O::DispCreateLayer, nullptr},
        {18, u"OnStartPlugin", M, 1, &O::DispOnStartPlugin, nullptr},
        {19, u"AddTransferBookmark", M, 1, &O::DispAddTransferBookmark, nullptr},
        {20, u"AddTransferFolder", M, 0, &O::DispAddTransferFolder, nullptr},
        {21, u"AddCooperateFolder", M, 1, &O::DispAddCooperateFolder, nullptr},
        {22, u"CheckCooperateBookmark", M, 7, &O::DispCheckCooperateBookmark, nullptr},
        {23, u"AddCooperateBookmark", M, 7, &O::DispAddCooperateBookmark, nullptr},
        {24, u"CooperateBookmarkExist", M, 2, &O::DispCooperateBookmarkExist, nullptr},
        {25, u"ConvCommentToHTML", M, 1, &O::DispConvCommentToHTML, nullptr},
        {26, u"OnCheckAddSpot", M, 1, &O::DispOnCheckAddSpot, nullptr},
        {27, u"OnAddSpot", M, 3, &O::DispOnAddSpot, nullptr},
        {28, u"CanAddSpot", P, 0, nullptr, &O::DispPutCanAddSpot},
        {29, u"OnAddSpotHandler", P, 0, nullptr, &O::DispPutOnAddSpotHandler},
        {30, u"LoadOptFolder", M, 1, &O::DispLoadOptFolder, nullptr},
        {31, u"AddFolderToOptFolder", M, 1, &O::DispAddFolderToOptFolder, nullptr},
        {32, u"EditFolderInOptFolder", M, 2, &O::DispEditFolderInOptFolder, nullptr},
        {33, u"AddBookmarkToOptFolder", M, 4, &O::DispAddBookmarkToOptFolder, nullptr},
        {34, u"EditBookmarkInOptFolder", M, 4, &O::DispEditBookmarkInOptFolder, nullptr},
        {35, u"RemoveFolderFromOptFolder", M, 1, &O::DispRemoveFolderFromOptFolder, nullptr},
        {36, u"RemoveBookmarkFromOptFolder", M, 1, &O::DispRemoveBookmarkFromOptFolder, nullptr},
        {37, u"CheckFolderExistInOptFolder", M, 1, &O::DispCheckFolderExistInOptFolder, nullptr},
        {38, u"CheckBookmarkExistInOptFolder", M, 1, &O::DispCheckBookmarkExistInOptFolder,
         nullptr},
        {39, u"MoveFolderInOptFolder", M, 2, &O::DispMoveFolderInOptFolder, nullptr},
        {40, u"MoveBookmarkInOptFolder", M, 2, &O::DispMoveBookmarkInOptFolder, nullptr},
        {41, u"GetFolderLevelInOptFolder", M, 1, &O::DispGetFolderLevelInOptFolder, nullptr},
        {42, u"CheckFolderLevelInOptFolder", M, 2, &O::DispCheckFolderLevelInOptFolder, nullptr},
        {43, u"OnChangedPosition", M, 3, &O::DispOnChangedPosition, nullptr},
        {44, u"OnChangedPosHandler", P, 0, nullptr, &O::DispPutOnChangedPosHandler},
        {45, u"OnChangedRealScale", M, 2, &O::DispOnChangedRealScale, nullptr},
        {46, u"OnChangedRealScaleHandler", P, 0, nullptr, &O::DispPutOnChangedRealScaleHandler},
        {47, u"EditPos", M, 5, &O::DispEditPos, nullptr},
        {48, u"EditPosInOptFolder", M, 5, &O::DispEditPosInOptFolder, nullptr},
        {49, u"BookmarkUpload", M, 5, &O::DispBookmarkUpload, nullptr},
    };
    // The table is static, so the span stays valid after the return.
    return kRows;
}

HRESULT CVLNBookmarkObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNBookmarkObject) ? S_OK : E_NOINTERFACE;
}

// ---------------------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------------------

CVLNBookmarkObject::CVLNBookmarkObject() : roots_(DefaultBookmarkRoots()) {
    // The tree needs the icon folder before the first Load, because BookmarkItemReader copies it
    // from there.
    tree_.SetIconFolder(roots_.icons);
    CreateRoots();
}

// The page shows the icons through the browser host, which exists only where there is a
// display: the icon folder is registered with it before the first list is handed out.
void CVLNBookmarkObject::RegisterIconFolder() {
    // The flag takes the outcome of the registration, so a failed one is tried again at the next
    // Load, and a successful one is not repeated.
    if (iconsRegistered_ || roots_.icons.empty() || !ui::HasDisplay()) return;
    iconsRegistered_ = web::RegisterLocalFolder(kIconFolderTag, roots_.icons);
}

CVLNBookmarkObject::~CVLNBookmarkObject() = default;

// Runs at construction and again when the plug-in starts. An unknown root is skipped, since there
// is no path to create.
void CVLNBookmarkObject::CreateRoots() {
    if (!roots_.bookmarks.empty()) tree_.CreateFolder(roots_.bookmarks);
    if (!roots_.optionData.empty()) tree_.CreateFolder(roots_.optionData);
}

// The way from a script path to a full path for both trees. An empty root is refused before the
// relative path is looked at, as there would be nothing to hold the result below.
bool CVLNBookmarkObject::Expand(Tree t, std::u16string_view relative, std::string* out) const {
    const std::string& root = Root(t);
    return !root.empty() && ExpandScriptPath(root, relative, out);
}

bool CVLNBookmarkObject::ExpandChild(Tree t, std::u16string_view folder, std::u16string_view name,
                                     std::string* out) const {
    // An empty name would leave just the folder, and the caller would work on the folder in place
    // of its child.
    if (name.empty()) return false;
    // The name is joined first and the whole path expanded afterwards, so the path rules apply to
    // the name as well. "Trips" and "Home" give "Trips\Home"; an empty folder gives "Home"
    // directly below the root.
    std::u16string joined(folder);
    if (!joined.empty()) joined += u'\\';
    joined += name;
    return Expand(t, joined, out);
}

// Transferred bookmarks go to one fixed folder of the bookmark tree; this only forms its path, the
// folder itself may not exist yet.
bool CVLNBookmarkObject::TransferFolder(std::string* out) const {
    return Expand(kBookmarks, kTransferFolderName, out);
}

// ---------------------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------------------

HRESULT CVLNBookmarkObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNBookmark", "Bookmark.html", &url);
    return r ? core::SetResultStr(r, url) : S_OK;
}

HRESULT CVLNBookmarkObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    com::DispPtr frame = a.Obj(0);
    // A call without an object leaves the present connection in place.
    if (!frame) return S_OK;
    if (m_pFrame) {
        // An older frame is released before the new one is taken, in the reverse order of the
        // set-up: events first, then the connection.
        UnAdviseFrame();
        CConnectFrameSink::DisconnectFrame();
    }
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    // A second disconnect finds no frame and still succeeds.
    if (!m_pFrame) return S_OK;
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
    return S_OK;
}

// Every path here is absolute, so the start changes no current folder (that would move the
// relative paths of other threads).
HRESULT CVLNBookmarkObject::DispOnStartPlugin(DispArgs& a, VARIANT*) {
    // The start of other plug-ins is ignored. For this one the root folders are created again, in
    // case they went away since construction.
    if (a.Str(0) == kPluginId) CreateRoots();
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispOnCheckAddSpot(DispArgs& a, VARIANT* r) {
    // Answers with this plug-in's id only when the question is meant for it and the script has set
    // CanAddSpot to something other than zero; otherwise the answer is an empty string.
    const bool mine = a.Str(0) == kPluginId && canAddSpot_ != 0;
    return r ? core::SetResultStr(r, mine ? kPluginId : u"") : S_OK;
}

// Passes the second and third argument on to the script's handler; the plug-in id is used only to
// tell whether the event is meant for this object.
HRESULT CVLNBookmarkObject::DispOnAddSpot(DispArgs& a, VARIANT*) {
    if (a.Str(0) == kPluginId)
        CallHandler(onAddSpot_, {com::Variant(a.Long(1)), com::Variant(a.Long(2))});
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispPutCanAddSpot(DispArgs& a, VARIANT*) {
    canAddSpot_ = com::ToI4(*a.PutValue());
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispPutOnAddSpotHandler(DispArgs& a, VARIANT*) {
    // std::addressof gives the address of the member itself, even for a smart pointer class that
    // overloads the & operator.
    return PutHandler(a, std::addressof(onAddSpot_));
}

HRESULT CVLNBookmarkObject::DispOnChangedPosition(DispArgs&, VARIANT*) {
    // The handler is told only that something changed; the event's own three values are not passed
    // on.
    CallHandler(onChangedPos_, {});
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispPutOnChangedPosHandler(DispArgs& a, VARIANT*) {
    return PutHandler(a, std::addressof(onChangedPos_));
}

HRESULT CVLNBookmarkObject::DispOnChangedRealScale(DispArgs&, VARIANT*) {
    CallHandler(onChangedRealScale_, {});
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispPutOnChangedRealScaleHandler(DispArgs& a, VARIANT*) {
    return PutHandler(a, std::addressof(onChangedRealScale_));
}

// ---------------------------------------------------------------------------------------------
// Lists, folders and bookmarks of both trees
// ---------------------------------------------------------------------------------------------

HRESULT CVLNBookmarkObject::Load(Tree t, DispArgs& a, VARIANT* r) {
    // list stays null when the path is refused or names no directory, and the script then receives
    // a null object instead of an error.
    std::string folder;
    com::Ptr<core::CContainer> list;
    if (Expand(t, a.Str(0), &folder) && vfs::IsDirectory(folder)) {
        // Must come before the entries are read, because their addresses refer to the folder
        // registered here.
        RegisterIconFolder();
        const ItemReader read = BookmarkItemReader(tree_);
        const std::string icons = roots_.icons;
        // Each entry also gets the address of its icon, which the page shows.
        const ItemReader reader = [read, icons](const std::string& path, com::DispPtr& entry) {
            // A file that cannot be read is reported to the tree as such and gets no address.
            if (!read(path, entry)) return false;
            std::u16string icon;
            if (SUCCEEDED(entry.GetStr(u"Icon", &icon))) {
                const std::string full = Utf8(icon);
                // The separator is tested as well as the prefix: for the folder "/p/DispIcon" the
                // path "/p/DispIcon/a.ico" gives "a.ico", while "/p/DispIconX/a.ico" is left
                // without an address.
                if (full.size() > icons.size() + 1 && full.compare(0, icons.size(), icons) == 0 &&
                    full[icons.size()] == '/') {
                    com::Variant url(text::Utf8ToUtf16(
                        web::LocalFileUrl(kIconFolderTag, full.substr(icons.size() + 1))));
                    core::PutItemProperty(entry.Get(), u"IconURL", &url);
                }
            }
            return true;
        };
        tree_.LoadList(folder, reader, list);
    }
    if (!r) return S_OK;
    return core::SetResultDispatch(r, list ? list->Dispatch() : nullptr);
}

HRESULT CVLNBookmarkObject::AddFolder(Tree t, DispArgs& a, VARIANT* r) {
    std::string parent;
    // -3 stands both for a parent that is missing or refused and for a folder that could not be
    // created after the dialog; 1 means that the user cancelled.
    if (!Expand(t, a.Str(0), &parent) || !vfs::IsDirectory(parent)) return StatusItem(r, u"", -3);
    CFolderEditDlg dialog(parent, u"", m_pFrame.Get());
    if (dialog.DoModal() != 1) return StatusItem(r, u"", 1);
    const std::u16string name = dialog.Name();
    if (!tree_.CreateFolder(parent + "/" + Utf8(name))) return StatusItem(r, u"", -3);
    return StatusItem(r, name, 0);
}

HRESULT CVLNBookmarkObject::EditFolder(Tree t, DispArgs& a, VARIANT* r) {
    const std::u16string path = a.Str(0);
    const std::u16string title = a.Str(1);
    // The title is tested first, so a call without one answers -1 whatever its path is.
    if (title.empty()) return StatusItem(r, u"", -1);
    std::string parent, folder;
    if (!Expand(t, path, &parent) || !ExpandChild(t, path, title, &folder) ||
        !vfs::IsDirectory(folder))
        return StatusItem(r, u"", -2);
    CFolderEditDlg dialog(parent, title, m_pFrame.Get());
    if (dialog.DoModal() != 1) return StatusItem(r, u"", 1);
    const std::u16string name = dialog.Name();
    // The first argument is the full path of the folder, the second a bare name: the folder keeps
    // its place in the tree.
    if (!tree_.RenameItem(folder, Utf8(name))) return StatusItem(r, u"", -4);
    return StatusItem(r, name, 0);
}

HRESULT CVLNBookmarkObject::AddBookmark(Tree t, DispArgs& a, VARIANT* r) {
    const int32_t longitude = a.Long(0), latitude = a.Long(1), realScale = a.Long(2);
    std::string folder;
    // The trees report a refused path differently: -2 in the option tree, -5 in the bookmark tree.
    // Only the option tree has its folder tested before the dialog opens; in the bookmark tree the
    // write at the end decides.
    if (!Expand(t, a.Str(3), &folder)) return StatusItem(r, u"", t == kOptionData ? -2 : -5);
    if (t == kOptionData && !vfs::IsDirectory(folder)) return StatusItem(r, u"", -2);

    // A reference of its own: the frame calls and the dialog may let script run that disconnects
    // the frame, and it is still used after them.
    com::DispPtr frame = m_pFrame;
    std::u16string name;
    com::Variant answer;
    if (SUCCEEDED(CallFrame(frame, u"GetPositionName",
                            {com::Variant(longitude), com::Variant(latitude),
                             com::Variant(realScale)},
                            &answer)) &&
        answer.vt == VT_BSTR)
        name = com::ToStr(answer);
    // Reached when there is no frame, its call fails, or its answer is no string or an empty one.
    if (name.empty()) name = kDefaultBookmarkName;

    CBookmarkEditDlg dialog(folder, name, roots_.icons + "/" + Utf8(kDefaultIconFile), u"", false,
                            frame.Get(), roots_.icons);
    if (dialog.DoModal() != 1) return StatusItem(r, u"", 1);
    const CBookmarkEditModel& model = dialog.Model();
    // Text and icon come from the dialog, while the position and scale are those the script
    // passed.
    core::CMapShortcutRecord record;
    record.Name = model.Name();
    record.Icon = model.IconFileName();
    record.Comment = model.Comment();
    record.Longitude = longitude;
    record.Latitude = latitude;
    record.RealScale = realScale;
    // A file that appeared meanwhile is never replaced.
    if (!WriteBookmark(folder + "/" + Utf8(record.Name) + kItemExtension, record))
        return StatusItem(r, u"", -5);
    // Only after the file is written, so the frame does not name a spot that was not stored.
    SetActiveSpotName(frame, record.Name);
    return StatusItem(r, record.Name, 0);
}

HRESULT CVLNBookmarkObject::EditBookmark(Tree t, DispArgs& a, VARIANT* r) {
    const std::u16string path = a.Str(0);
    const std::u16string title = a.Str(1);
    if (title.empty()) return StatusItem(r, u"", -1);
    std::string folder, base;
    if (!Expand(t, path, &folder) || !ExpandChild(t, path, title, &base))
        return StatusItem(r, u"", -2);
    // Script paths carry no extension; it is added after the expansion.
    const std::string file = base + kItemExtension;
    if (!IsFile(file)) return StatusItem(r, u"", -2);

    // Held here for the same reason as in AddBookmark: the dialog runs before the frame's last
    // use.
    com::DispPtr frame = m_pFrame;
    CBookmarkEditDlg dialog(folder, title, Utf8(a.Str(3)), a.Str(2), true, frame.Get(),
                            roots_.icons);
    if (dialog.DoModal() != 1) return StatusItem(r, u"", 1);
    const CBookmarkEditModel& model = dialog.Model();
    const std::string newName = Utf8(model.Name()) + kItemExtension;
    const std::string oldName = Utf8(title) + kItemExtension;
    // The rename comes first because EditBookmarkFile takes the stored Name from the file's name.
    // If it fails, nothing has changed yet and the answer is -4.
    if (!tree_.RenameItem(file, newName)) return StatusItem(r, u"", -4);
    const std::string renamed = folder + "/" + newName;
    if (!EditBookmarkFile(renamed, model.IconFileName(), model.Comment())) {
        // The bookmark stays as it was.
        tree_.RenameItem(renamed, oldName);
        return StatusItem(r, u"", -6);
    }
    SetActiveSpotName(frame, model.Name());
    return StatusItem(r, model.Name(), 0);
}

HRESULT CVLNBookmarkObject::RemoveBookmark(Tree t, DispArgs& a, VARIANT* r) {
    const std::u16string path = a.Str(0);
    // An empty path is refused before the extension is added; it would otherwise be appended to
    // whatever the empty path expands to.
    if (path.empty()) return Long(r, -1);
    std::string base;
    if (!Expand(t, path, &base)) return Long(r, -8);
    // The tree deletes the file and decides what may go; a refused path and a failed deletion both
    // answer -8.
    return Long(r, tree_.DeleteItemFile(base + kItemExtension) ? 0 : -8);
}

HRESULT CVLNBookmarkObject::RemoveFolder(Tree t, DispArgs& a, VARIANT* r) {
    const std::u16string path = a.Str(0);
    // Refused with its own status before the expansion, so a missing argument is not taken for a
    // folder to remove.
    if (path.empty()) return Long(r, -1);
    std::string folder;
    if (!Expand(t, path, &folder)) return Long(r, -7);
    return Long(r, tree_.RemoveFolder(folder) ? 0 : -7);
}

HRESULT CVLNBookmarkObject::CheckFolderExist(Tree t, DispArgs& a, VARIANT* r) {
    std::string folder;
    const bool found = Expand(t, a.Str(0), &folder) && vfs::IsDirectory(folder);
    return Long(r, found ? 1 : 0);
}

HRESULT CVLNBookmarkObject::CheckBookmarkExist(Tree t, DispArgs& a, VARIANT* r) {
    std::string base;
    // The 4 is the length of the extension. With a kMaxPath of 260 a base of 255 bytes still
    // passes (259), one of 256 does not; a path too long counts as absent instead of being looked
    // up.
    const bool found = Expand(t, a.Str(0), &base) && NarrowLength(base) + 4 < kMaxPath &&
                       IsFile(base + kItemExtension);
    return Long(r, found ? 1 : 0);
}

HRESULT CVLNBookmarkObject::MoveBookmark(Tree t, DispArgs& a, VARIANT* r) {
    const std::u16string from = a.Str(0);
    if (from.empty()) return Long(r, -1);
    std::string source;
    // The source is tested before the destination, so with both wrong the answer is -2 and not
    // -10.
    if (!Expand(t, from, &source) || !IsFile(source + kItemExtension))
        return Long(r, -2);
    std::string destination;
    // The same length limit as in CheckBookmarkExist, so a bookmark cannot be moved to a place
    // where that test would no longer find it.
    if (a.Str(1).empty() || !Expand(t, a.Str(1), &destination) ||
        NarrowLength(destination) + 4 >= kMaxPath)
        return Long(r, -10);
    // Both sides get the extension, so the second argument is the bookmark's whole new path with
    // its title, not just the target folder.
    const bool moved =
        tree_.MoveItemFile(source + kItemExtension, destination + kItemExtension) != 0;
    return Long(r, moved ? 0 : -10);
}

HRESULT CVLNBookmarkObject::MoveFolder(Tree t, DispArgs& a, VARIANT* r) {
    const std::u16string from = a.Str(0);
    if (from.empty()) return Long(r, -1);
    std::string source;
    if (!Expand(t, from, &source) || !vfs::IsDirectory(source)) return Long(r, -2);
    std::string destination;
    // Folders have their own limit, kMaxFolderPath, and no extension is added to the length.
    if (a.Str(1).empty() || !Expand(t, a.Str(1), &destination) ||
        NarrowLength(destination) > kMaxFolderPath)
        return Long(r, -9);
    return Long(r, tree_.MoveFolder(source, destination) ? 0 : -9);
}

HRESULT CVLNBookmarkObject::GetFolderLevel(Tree t, DispArgs& a, VARIANT* r) {
    std::string folder;
    if (!Expand(t, a.Str(0), &folder)) return Long(r, -11);
    if (!vfs::IsDirectory(folder)) return Long(r, -2);
    // A negative level is turned into -11, so the script cannot mistake an internal value for one
    // of the other statuses.
    const int level = CBookmarkFile::GetFolderLevel(Root(t), folder);
    return Long(r, level < 0 ? -11 : level);
}

// Works out how deep the tree would reach if the source were put into the destination, and moves
// nothing: a source of depth 2 and a destination at level 3 give 5. No limit is applied here; the
// number goes back to the script to be compared.
HRESULT CVLNBookmarkObject::CheckFolderLevel(Tree t, DispArgs& a, VARIANT* r) {
    const std::u16string from = a.Str(0);
    if (from.empty()) return Long(r, -1);
    std::string source, destination;
    if (!Expand(t, from, &source) || !vfs::IsDirectory(source)) return Long(r, -2);
    if (!Expand(t, a.Str(1), &destination)) return Long(r, -11);
    if (!vfs::IsDirectory(destination)) return Long(r, -2);
    const int level = CBookmarkFile::GetFolderLevel(Root(t), destination);
    if (level < 0) return Long(r, -11);
    return Long(r, tree_.GetFolderDepth(source) + level);
}

HRESULT CVLNBookmarkObject::EditPos(Tree t, DispArgs& a, VARIANT* r) {
    const int32_t longitude = a.Long(0), latitude = a.Long(1), realScale = a.Long(2);
    const std::u16string title = a.Str(3);
    // Unlike EditBookmark, this call returns the title it was given with every status.
    if (title.empty()) return StatusItem(r, title, -1);
    std::string base;
    if (!ExpandChild(t, a.Str(4), title, &base) || !IsFile(base + kItemExtension))
        return StatusItem(r, title, -2);
    // Only position and scale are rewritten; name, icon and comment stay, so no rename is needed.
    if (!EditBookmarkPos(longitude, latitude, realScale, base + kItemExtension))
        return StatusItem(r, title, -16);
    return StatusItem(r, title, 0);
}

HRESULT CVLNBookmarkObject::DispCreateLayer(DispArgs& a, VARIANT* r) {
    com::Ptr<CBookmarkLayerObject> layer =
        CBookmarkLayerObject::CreateLayer(a.Obj(0).Get(), a.Bool(1));
    if (!r) return S_OK;
    // When an icon cannot be loaded there is no layer, and the script receives a null object with
    // a successful call.
    return core::SetResultDispatch(r, layer ? static_cast<IDispatch*>(layer.Get()) : nullptr);
}

HRESULT CVLNBookmarkObject::DispConvCommentToHTML(DispArgs& a, VARIANT* r) {
    // CommentToHtml works on CP932 text, so the comment is converted there and back. Characters
    // that the code page lacks do not survive the trip.
    const std::string narrow = text::ToCp932(a.Str(0));
    const std::u16string html = text::FromCp932(CBookmarkFile::CommentToHtml(narrow));
    return r ? core::SetResultStr(r, html) : S_OK;
}

HRESULT CVLNBookmarkObject::DispBookmarkUpload(DispArgs& a, VARIANT* r) {
    com::DispPtr frame = m_pFrame;
    const int32_t status =
        vlnbookmark::BookmarkUpload(frame.Get(), a.Str(0), a.Long(1), a.Long(2), a.Long(3),
                                    a.Str(4));
    // The upload's own status is passed on unchanged, with no title.
    return StatusItem(r, u"", status);
}

// ---------------------------------------------------------------------------------------------
// Transferred and sent bookmarks
// ---------------------------------------------------------------------------------------------

HRESULT CVLNBookmarkObject::DispAddTransferFolder(DispArgs&, VARIANT*) {
    std::string folder;
    // Gives the script no result; AddTransferBookmark creates the folder again when it needs it.
    if (TransferFolder(&folder)) tree_.CreateFolder(folder);
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispAddTransferBookmark(DispArgs& a, VARIANT* r) {
    TransferBookmark read;
    const int status = ReadTransferFile(Utf8(a.Str(0)), &read);
    // The reader's negative codes go to the script as they are, so its statuses and those given
    // below share one set of numbers.
    if (status < 0) return StatusItem(r, u"", status);
    std::string folder;
    if (!TransferFolder(&folder) || NarrowLength(folder) > kMaxReceivedFolder)
        return StatusItem(r, u"", -3);
    std::string file = folder + "/" + Utf8(read.name) + kItemExtension;
    // A path too long is blamed on the name (-12), because the folder alone has already passed its
    // limit.
    if (NarrowLength(file) > kMaxReceivedFile) return StatusItem(r, u"", -12);
    // The reader has already refused separators; this adds the other characters, such as the colon
    // and the asterisk.
    if (!IconNameAllowed(read.icon)) return StatusItem(r, u"", -13);
    const std::string iconPath = roots_.icons + "/" + Utf8(read.icon);
    if (NarrowLength(iconPath) > kMaxReceivedFile) return StatusItem(r, u"", -3);

    com::DispPtr frame = m_pFrame;
    core::CMapShortcutRecord record;
    record.Longitude = read.longitude;
    record.Latitude = read.latitude;
    record.RealScale = read.realScale;
    if (vfs::Exists(file)) {
        // The name is taken: the user chooses another (the dialog refuses the taken one).
        CBookmarkEditDlg dialog(folder, read.name, iconPath, read.comment, false, frame.Get(),
                                roots_.icons);
        if (dialog.DoModal() != 1) return StatusItem(r, u"", 1);
        // After the dialog the name, icon and comment are the user's, and the path must be formed
        // again from the new name. Position and scale still come from the transfer file.
        record.Name = dialog.Model().Name();
        record.Icon = dialog.Model().IconFileName();
        record.Comment = dialog.Model().Comment();
        file = folder + "/" + Utf8(record.Name) + kItemExtension;
    } else {
        record.Name = read.name;
        record.Icon = read.icon;
        // Only a comment that did not pass through the dialog needs its line ends completed and
        // its length cut here.
        record.Comment = ReceivedComment(read.comment);
    }
    // Created only after all checks and the dialog, so a refused or cancelled transfer leaves no
    // empty folder behind.
    tree_.CreateFolder(folder);
    // The earlier test for the name does not settle it: WriteBookmark refuses a file that has
    // appeared since, and the answer is then -5.
    if (!WriteBookmark(file, record)) return StatusItem(r, u"", -5);
    ShowOnMap(frame, record.Name, record.Longitude, record.Latitude, record.RealScale);
    return StatusItem(r, record.Name, 0);
}

int32_t CVLNBookmarkObject::CheckCooperate(std::u16string_view name, int32_t longitude,
                                           int32_t latitude, int32_t realScale,
                                           std::u16string_view icon,
                                           std::u16string_view path) const {
    // The tests run in a fixed order and the first failure gives the status: name, folder, whole
    // path, position, scale, icon. Whether a bookmark of that name exists is not asked;
    // CooperateBookmarkExist answers that.
    if (CheckNameCharacters(name) != 0) return -12;
    std::string folder;
    if (!Expand(kBookmarks, path, &folder) || NarrowLength(folder) > kMaxReceivedFolder) return -3;
    if (NarrowLength(folder + "/" + Utf8(name) + kItemExtension) > kMaxReceivedFile) return -12;
    // Zero is refused along with negative values, so a position left at 0 does not pass.
    if (longitude < 1 || latitude < 1) return -15;
    if (!IsScale(realScale)) return -14;
    if (!IconNameAllowed(icon)) return -13;
    if (NarrowLength(roots_.icons + "/" + Utf8(icon)) > kMaxReceivedFile) return -13;
    return 0;
}

HRESULT CVLNBookmarkObject::DispCheckCooperateBookmark(DispArgs& a, VARIANT* r) {
    const std::u16string name = a.Str(0);
    // The arguments are name, longitude, latitude, scale, icon, comment and folder. The comment,
    // number 5, is not tested, since it is cut to fit when stored.
    const int32_t status =
        CheckCooperate(name, a.Long(1), a.Long(2), a.Long(3), a.Str(4), a.Str(6));
    return StatusItem(r, status == 0 ? name : u"", status);
}

HRESULT CVLNBookmarkObject::DispCooperateBookmarkExist(DispArgs& a, VARIANT* r) {
    const std::u16string name = a.Str(0);
    std::string base;
    // Anything at that path counts as present, not only a regular file. A path that cannot be
    // expanded answers 0 like a free name; CheckCooperate is what refuses it.
    if (ExpandChild(kBookmarks, a.Str(1), name, &base) && vfs::Exists(base + kItemExtension))
        return StatusItem(r, u"", 2);
    return StatusItem(r, name, 0);
}

HRESULT CVLNBookmarkObject::DispAddCooperateFolder(DispArgs& a, VARIANT*) {
    std::string folder;
    const std::u16string name = a.Str(0);
    // A name that is empty, refused or too long is passed over without a sign to the script, which
    // gets no result from this call. AddCooperateBookmark then finds no folder and answers -5.
    if (!name.empty() && Expand(kBookmarks, name, &folder) &&
        NarrowLength(folder) <= kMaxReceivedFolder)
        tree_.CreateFolder(folder);
    return S_OK;
}

HRESULT CVLNBookmarkObject::DispAddCooperateBookmark(DispArgs& a, VARIANT* r) {
    const std::u16string name = a.Str(0);
    const std::u16string path = a.Str(6);
    // Scripts may call this directly: the checks of CheckCooperateBookmark hold here too.
    const int32_t status = CheckCooperate(name, a.Long(1), a.Long(2), a.Long(3), a.Str(4), path);
    if (status != 0) return StatusItem(r, u"", status);
    std::string folder;
    // The folder is not created here; AddCooperateFolder has to come first.
    if (!Expand(kBookmarks, path, &folder) || !vfs::IsDirectory(folder))
        return StatusItem(r, u"", -5);
    core::CMapShortcutRecord record;
    record.Name = name;
    record.Icon = a.Str(4);
    record.Longitude = a.Long(1);
    record.Latitude = a.Long(2);
    record.RealScale = a.Long(3);
    record.Comment = ReceivedComment(a.Str(5));
    // The user agreed to replace a bookmark of the same name: the new file is written under a
    // free name beside it and then moved over it in one step.
    const std::string file = folder + "/" + Utf8(name) + kItemExtension;
    std::string spare;
    // WriteBookmark refuses a name that is taken, so it cannot be given the target itself. The
    // spare name comes back without its extension, which is added on the next line.
    if (!core::MakeUniqueFileName(folder, ".coop-" + Utf8(name), ".tmp", &spare))
        return StatusItem(r, u"", -5);
    const std::string temp = folder + "/" + spare + ".tmp";
    if (!WriteBookmark(temp, record)) return StatusItem(r, u"", -5);
    // Until this move the old bookmark is untouched, so a failed write or move loses nothing; the
    // spare file is then removed.
    if (!tree_.MoveItemFile(temp, file)) {
        tree_.DeleteItemFile(temp);
        return StatusItem(r, u"", -5);
    }
    // Success carries no title here, unlike AddTransferBookmark, which returns the name because
    // the user may have changed it.
    return StatusItem(r, u"", 0);
}

}  // namespace vlnbookmark

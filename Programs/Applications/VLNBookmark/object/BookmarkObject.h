// The bookmark module's object (plug-in "Bookmark"). Its page shows two trees, the bookmarks
// (RegistPoint) and the option data (OptionData, the store the import tool fills), and calls it
// for every change: the object does the file work on the trees, opens the name dialogs, builds
// map layers, uploads a bookmark, takes transferred bookmarks and those sent by the cooperation
// controller, and hands three frame events to the page's handlers.
//
// Scripts name folders and bookmarks by "\"-separated paths relative to a root; a path that
// leaves its root by any means ("..", ".", an empty part, "/") is refused, so nothing outside
// the two roots is touched. Most methods answer a status item: Title and Status (0 done, 1
// cancelled in a dialog, negative a failure).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "core/Dispatch.h"
#include "platform/com/ptr.h"

namespace vlnbookmark {

// The folder transferred bookmarks go to, directly under the bookmark root.
inline constexpr char16_t kTransferFolderName[] = u"ブックマーク作成ファイルの保存フォルダ";
// The tag of the icon folder's vlnfile:// addresses.
inline constexpr char kIconFolderTag[] = "bookmark-icons";

// The roots of the object: the bookmark tree, the option-data tree beside it, the icon folder.
struct BookmarkRoots {
    std::string bookmarks;
    std::string optionData;
    std::string icons;
};
// The roots of the current user and installation (folders are not created).
BookmarkRoots DefaultBookmarkRoots();

class CVLNBookmarkObject : public core::CConnectFrameSink<CVLNBookmarkObject>,
                           public core::CDispatchImpl<CVLNBookmarkObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // The dual interface's names (compared without case), DISPIDs 1 to 49.
    static std::span<const core::DispRow<CVLNBookmarkObject>> DispRows();

    const BookmarkRoots& Roots() const { return roots_; }

protected:
    CVLNBookmarkObject();
    virtual ~CVLNBookmarkObject();
    template <class, class>
    friend class com::Object;

private:
    // Which tree a method works on.
    enum Tree { kBookmarks, kOptionData };
    const std::string& Root(Tree t) const {
        return t == kBookmarks ? roots_.bookmarks : roots_.optionData;
    }
    bool Expand(Tree t, std::u16string_view relative, std::string* out) const;
    bool ExpandChild(Tree t, std::u16string_view folder, std::u16string_view name,
                     std::string* out) const;

    // The shared forms of the methods of both trees.
    HRESULT Load(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT AddFolder(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT EditFolder(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT AddBookmark(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT EditBookmark(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT RemoveBookmark(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT RemoveFolder(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT CheckFolderExist(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT CheckBookmarkExist(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT MoveBookmark(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT MoveFolder(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT GetFolderLevel(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT CheckFolderLevel(Tree t, core::DispArgs& a, VARIANT* r);
    HRESULT EditPos(Tree t, core::DispArgs& a, VARIANT* r);

    // Script names.
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispLoad(core::DispArgs& a, VARIANT* r) { return Load(kBookmarks, a, r); }
    HRESULT DispAddFolder(core::DispArgs& a, VARIANT* r) { return AddFolder(kBookmarks, a, r); }
    HRESULT DispEditFolder(core::DispArgs& a, VARIANT* r) { return EditFolder(kBookmarks, a, r); }
    HRESULT DispAddBookmark(core::DispArgs& a, VARIANT* r) { return AddBookmark(kBookmarks, a, r); }
    HRESULT DispEditBookmark(core::DispArgs& a, VARIANT* r) {
        return EditBookmark(kBookmarks, a, r);
    }
    HRESULT DispRemoveBookmark(core::DispArgs& a, VARIANT* r) {
        return RemoveBookmark(kBookmarks, a, r);
    }
    HRESULT DispRemoveFolder(core::DispArgs& a, VARIANT* r) {
        return RemoveFolder(kBookmarks, a, r);
    }
    HRESULT DispCheckFolderExist(core::DispArgs& a, VARIANT* r) {
        return CheckFolderExist(kBookmarks, a, r);
    }
    HRESULT DispCheckBookmarkExist(core::DispArgs& a, VARIANT* r) {
        return CheckBookmarkExist(kBookmarks, a, r);
    }
    HRESULT DispMoveBookmark(core::DispArgs& a, VARIANT* r) {
        return MoveBookmark(kBookmarks, a, r);
    }
    HRESULT DispMoveFolder(core::DispArgs& a, VARIANT* r) { return MoveFolder(kBookmarks, a, r); }
    HRESULT DispGetFolderLevel(core::DispArgs& a, VARIANT* r) {
        return GetFolderLevel(kBookmarks, a, r);
    }
    HRESULT DispCheckFolderLevel(core::DispArgs& a, VARIANT* r) {
        return CheckFolderLevel(kBookmarks, a, r);
    }
    HRESULT DispCreateLayer(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnStartPlugin(core::DispArgs& a, VARIANT* r);
    HRESULT DispAddTransferBookmark(core::DispArgs& a, VARIANT* r);
    HRESULT DispAddTransferFolder(core::DispArgs& a, VARIANT* r);
    HRESULT DispAddCooperateFolder(core::DispArgs& a, VARIANT* r);
    HRESULT DispCheckCooperateBookmark(core::DispArgs& a, VARIANT* r);
    HRESULT DispAddCooperateBookmark(core::DispArgs& a, VARIANT* r);
    HRESULT DispCooperateBookmarkExist(core::DispArgs& a, VARIANT* r);
    HRESULT DispConvCommentToHTML(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnCheckAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispPutCanAddSpot(core::DispArgs& a, VARIANT* r);
    HRESULT DispPutOnAddSpotHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispLoadOptFolder(core::DispArgs& a, VARIANT* r) { return Load(kOptionData, a, r); }
    HRESULT DispAddFolderToOptFolder(core::DispArgs& a, VARIANT* r) {
        return AddFolder(kOptionData, a, r);
    }
    HRESULT DispEditFolderInOptFolder(core::DispArgs& a, VARIANT* r) {
        return EditFolder(kOptionData, a, r);
    }
    HRESULT DispAddBookmarkToOptFolder(core::DispArgs& a, VARIANT* r) {
        return AddBookmark(kOptionData, a, r);
    }
    HRESULT DispEditBookmarkInOptFolder(core::DispArgs& a, VARIANT* r) {
        return EditBookmark(kOptionData, a, r);
    }
    HRESULT DispRemoveFolderFromOptFolder(core::DispArgs& a, VARIANT* r) {
        return RemoveFolder(kOptionData, a, r);
    }
    HRESULT DispRemoveBookmarkFromOptFolder(core::DispArgs& a, VARIANT* r) {
        return RemoveBookmark(kOptionData, a, r);
    }
    HRESULT DispCheckFolderExistInOptFolder(core::DispArgs& a, VARIANT* r) {
        return CheckFolderExist(kOptionData, a, r);
    }
    HRESULT DispCheckBookmarkExistInOptFolder(core::DispArgs& a, VARIANT* r) {
        return CheckBookmarkExist(kOptionData, a, r);
    }
    HRESULT DispMoveFolderInOptFolder(core::DispArgs& a, VARIANT* r) {
        return MoveFolder(kOptionData, a, r);
    }
    HRESULT DispMoveBookmarkInOptFolder(core::DispArgs& a, VARIANT* r) {
        return MoveBookmark(kOptionData, a, r);
    }
    HRESULT DispGetFolderLevelInOptFolder(core::DispArgs& a, VARIANT* r) {
        return GetFolderLevel(kOptionData, a, r);
    }
    HRESULT DispCheckFolderLevelInOptFolder(core::DispArgs& a, VARIANT* r) {
        return CheckFolderLevel(kOptionData, a, r);
    }
    HRESULT DispOnChangedPosition(core::DispArgs& a, VARIANT* r);
    HRESULT DispPutOnChangedPosHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnChangedRealScale(core::DispArgs& a, VARIANT* r);
    HRESULT DispPutOnChangedRealScaleHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispEditPos(core::DispArgs& a, VARIANT* r) { return EditPos(kBookmarks, a, r); }
    HRESULT DispEditPosInOptFolder(core::DispArgs& a, VARIANT* r) {
        return EditPos(kOptionData, a, r);
    }
    HRESULT DispBookmarkUpload(core::DispArgs& a, VARIANT* r);

    // The cooperation checks: 0 or the status.
    int32_t CheckCooperate(std::u16string_view name, int32_t longitude, int32_t latitude,
                           int32_t realScale, std::u16string_view icon,
                           std::u16string_view path) const;
    void CreateRoots();
    void RegisterIconFolder();
    bool TransferFolder(std::string* out) const;

    BookmarkRoots roots_;
    CBookmarkFile tree_;
    int32_t canAddSpot_ = 0;
    bool iconsRegistered_ = false;
    com::DispPtr onAddSpot_, onChangedPos_, onChangedRealScale_;
};

}  // namespace vlnbookmark

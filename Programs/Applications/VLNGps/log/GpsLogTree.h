// The log folder tree: the GPS folder's folders and logs for the log page.
//
// CGpsFile is the item folder tree over the GPS folder; a log is listed by its name alone
// (Type 1, Title the file name without ".dat", any case), never read. CGpsLogTree is its script
// object (DISPID 1000 + row): Load, AddFolder, EditFolder, EditGps, RemoveFolder, RemoveGps,
// CheckFolderExist, CheckGpsExist, MoveFolder, MoveGps, GetFolderLevel, CheckFolderLevel,
// FrameInterface. Paths are relative to the GPS folder, "\" between names, never with an empty,
// "." or ".." name; the empty path names the GPS folder. Deleting and moving never follow a
// symbolic link; renames never replace an entry.
#pragma once

#include <string>

#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "core/Dispatch.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlngps {

class CGpsFile : public vlnbookmark::CBookmarkFile {
public:
    // The listing of one folder: folders, then logs, each sorted by title.
    int LoadGpsList(const std::string& path, com::Ptr<core::CContainer>& list);
};

class CGpsLogTree : public core::IDispatchNoTIImpl<CGpsLogTree> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CGpsLogTree>* GetDispatchEntries();

    const std::string& Folder() const { return folder_; }
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    void SetFrame(IDispatch* frame) { frame_ = frame; }

    HRESULT Load(DISPPARAMS* p, VARIANT* r);
    HRESULT AddFolder(DISPPARAMS* p, VARIANT* r);
    HRESULT EditFolder(DISPPARAMS* p, VARIANT* r);
    HRESULT EditGps(DISPPARAMS* p, VARIANT* r);
    HRESULT RemoveFolder(DISPPARAMS* p, VARIANT* r);
    HRESULT RemoveGps(DISPPARAMS* p, VARIANT* r);
    HRESULT CheckFolderExist(DISPPARAMS* p, VARIANT* r);
    HRESULT CheckGpsExist(DISPPARAMS* p, VARIANT* r);
    HRESULT MoveFolder(DISPPARAMS* p, VARIANT* r);
    HRESULT MoveGps(DISPPARAMS* p, VARIANT* r);
    HRESULT GetFolderLevel(DISPPARAMS* p, VARIANT* r);
    HRESULT CheckFolderLevel(DISPPARAMS* p, VARIANT* r);
    HRESULT PutFrame(DISPPARAMS* p, VARIANT* r);

protected:
    CGpsLogTree();
    virtual ~CGpsLogTree() = default;
    template <class, class>
    friend class com::Object;

private:
    bool Expand(const std::u16string& relative, std::string* out) const;

    std::string folder_;
    CGpsFile file_;
    com::DispPtr frame_;
};

}  // namespace vlngps

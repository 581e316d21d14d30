// Bookmark position edit: the bookmarks of a chosen store folder get the position and scale
// that the running map program shows, taken through the cooperation client (ProgID
// "CoopClient.VLNCooperate.1", interface IVLNCooperate), which starts the map program when it
// does not run. CEdit is the engine the two pages drive; CPositionEditList is what the second
// page shows and does, without its widgets.
//
// Everything runs on the GUI thread; each cooperation call blocks until the map program has
// answered. A failed GetLonLat or GetRealScale rewrites nothing. A rewrite replaces the
// bookmark file atomically, so a failure leaves the old file whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "platform/com/ptr.h"

namespace vlnimport {

inline constexpr char16_t kEditCaption[] = u"位置編集";
inline constexpr char16_t kMapProgramMissing[] = u"Veloranetがインストールされていません。";
inline constexpr char16_t kTakePositionQuestion[] =
    u"「Veloranet」で表示中の位置に変更しますか？";
inline constexpr char16_t kPositionNotTaken[] =
    u"Veloranetで表示している位置情報を取得できませんでした。";
// "<name>の編集に失敗しました。[<code>]"; the code is the errno value for a file that could not
// be saved, else the reader's code (CBookmarkData).
std::u16string EditFailedMessage(const std::string& name, int code);

// Width of the name column: 365 pixels, less a vertical scroll bar's with more than 13 rows.
inline int NameColumnWidth(size_t rows, int scrollBarWidth) {
    return rows > 13 ? 365 - scrollBarWidth : 365;
}

class CEdit {
public:
    CEdit() = default;
    virtual ~CEdit() = default;
    CEdit(const CEdit&) = delete;
    CEdit& operator=(const CEdit&) = delete;

    // Clears the folder (the function is opened anew).
    void Reset();
    virtual int32_t GetFolderLevel(const std::string& root, const std::string& folder);
    virtual void SetFolder(const std::string& folder);
    virtual std::string GetFolder() const { return folder_; }
    // CBookmarkData's on the chosen folder.
    virtual int32_t ReadBookmark(const std::string& fileName, BookmarkRecord* record);
    virtual int32_t UpdateBookmarkPosition(const std::string& name, const BookmarkRecord& record);
    int LastError() const { return data_.LastError(); }

private:
    std::string folder_;
    CBookmarkData data_;
};

// One row of the list: the bookmark, the name of the file it was read from (without ".dat")
// and the texts shown.
struct EditRow {
    std::string file;
    BookmarkRecord record;
    std::u16string name;
    std::u16string latitude;   // "N35.39.29.1"; "-" for 0
    std::u16string longitude;  // "E139.44.28.8"; "-" for 0
    std::u16string scale;      // "1/25,000"
};

struct EditPrompts {
    // The Yes/No question before a rewrite (question icon); false leaves everything.
    std::function<bool(const std::u16string& question)> ask;
    // An error message (error icon).
    std::function<void(const std::u16string& message)> showError;
};

class CPositionEditList {
public:
    explicit CPositionEditList(CEdit* engine) : engine_(engine) {}

    // Creates the cooperation client; false, with no client, when that fails (the page then
    // shows kMapProgramMissing and offers no position taking).
    bool CreateClient();
    bool HasClient() const { return static_cast<bool>(client_); }

    // Reads the list anew: every regular file directly in the engine's folder whose extension
    // is ".dat" in any case, in name order; a file that does not read is left out.
    void Load();
    void Clear() { rows_.clear(); }
    const std::vector<EditRow>& Rows() const { return rows_; }

    // The selection changed: answers whether "位置情報を取得" is enabled (a client and at
    // least one row). With exactly one row whose bookmark has a position, the map program is
    // asked to show it.
    bool OnSelectionChanged(const std::vector<size_t>& selected);

    // "位置情報を取得": asks, takes the map program's position and scale and rewrites every
    // selected bookmark in row order, each failure reported by name. False when nothing could
    // be taken (no client, or the map program did not answer): then nothing is rewritten.
    bool TakePosition(const std::vector<size_t>& selected, const EditPrompts& prompts);

private:
    void SetTexts(EditRow* row) const;

    CEdit* engine_;
    com::Ptr<IVLNCooperate> client_;
    std::vector<EditRow> rows_;
};

}  // namespace vlnimport

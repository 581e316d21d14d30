// The conversion of the previous version's bookmarks. Each old bookmark is a ".llx" file in
// the user's Bookmark folder tree (the first run copies them there); at every start, while
// such files or sub-folders remain, the user is asked to convert them into bookmark files of
// the current form (".dat", core/MapShortcut.h) in the RegistPoint folder tree. Converted old
// files are moved into the product's Temp folder as ".txt" files, emptied sub-folders go, and
// everything else stays where it is, so the question comes again at the next start.
//
// Files are safe at every step: the new bookmark file is written whole (over an existing one,
// atomically) before the old file is moved away, and an existing bookmark file is never
// deleted first, so a failed write loses neither. Symbolic links are never followed: a link in
// the Bookmark tree is left alone, a link where a RegistPoint sub-folder or a Temp folder
// belongs is not written through (the entry counts as an error).
//
// GUI thread; the dialogs run their own modal loops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/MapShortcut.h"

typedef struct _GtkWidget GtkWidget;

namespace vlnmain {

inline constexpr char16_t kConvBookmarkCaption[] = u"ブックマークデータ変換";
inline constexpr char16_t kConvBookmarkQuestion[] =
    u"旧バージョンのブックマークを新しい形式に変換します。\n[OK]ボタンを押すと変換を行います。\n"
    u"[キャンセル]ボタンを押すと変換を行いません。\n\n※変換を実行すると、Ver.5.53以前の"
    u"アプリケーションでは表示されなくなります。\n　全てのブックマークデータの変換を行うまでは、"
    u"起動時に毎回このメッセージが表示されます。";
inline constexpr char16_t kConvBookmarkProgress[] = u"ブックマークデータを変換しています…";

// Dialog names for the UI service.
inline constexpr char kConvDlgQuestion[] = "bookconv-question";
inline constexpr char kConvDlgNotConverted[] = "bookconv-not-converted";
inline constexpr char kConvDlgResult[] = "bookconv-result";
inline constexpr char kConvDlgOverwrite[] = "bookconv-overwrite";

// The texts of the dialogs that show a folder, counts or a name (folders are UTF-8 paths).
std::u16string NotConvertedText(const std::string& folder);
std::u16string ResultText(uint32_t converted, uint32_t errors, const std::string& folder);
std::u16string OverwriteText(std::u16string_view name, bool isBookmark);

// The dialogs of the conversion. The default implementation shows them through the UI
// service (platform/ui), so a test answers them by name.
class CBookmarkConvDialogs {
public:
    virtual ~CBookmarkConvDialogs();
    // The question: IDOK (1) converts, IDCANCEL (2) does not.
    virtual int AskConvert();
    // The notice when the user chose not to convert.
    virtual void ShowNotConverted(const std::string& folder);
    // The progress window while the files are converted.
    virtual void OpenProgress();
    virtual void CloseProgress();
    // The result.
    virtual void ShowResult(uint32_t converted, uint32_t errors, const std::string& folder);
    // Whether to overwrite an existing bookmark or merge into an existing folder: はい (1) or
    // いいえ (2). Owned by the progress window.
    virtual int AskOverwrite(std::u16string_view name, bool isBookmark);

private:
    GtkWidget* progress_ = nullptr;
};

// The file steps of one old bookmark; replaced in tests.
class CBookmarkFiles {
public:
    virtual ~CBookmarkFiles() = default;
    virtual bool ReadOld(core::CMapShortcutRecord* record, const std::string& path) {
        return core::ReadOldBookmark(record, path);
    }
    // Writes the whole file, replacing an existing one only once the new one is complete.
    virtual bool Write(const core::CMapShortcutRecord& record, const std::string& path) {
        return core::WriteMapShortcut(record, path);
    }
    // Moves a file, never replacing an existing target.
    virtual bool Move(const std::string& from, const std::string& to);
};

class CBookmarkConverter {
public:
    // Both may be null: the defaults above. Neither is owned.
    CBookmarkConverter(CBookmarkConvDialogs* dialogs = nullptr, CBookmarkFiles* files = nullptr);

    // Finds (and makes when missing) the Bookmark and RegistPoint folders; false when either
    // cannot be had.
    bool Init();
    // Init and the whole conversion with its dialogs; always 1.
    int ConvertOldBookmarks();

    // 1 when folder holds a sub-folder or a ".llx" file (any case), 0 otherwise or when it does
    // not exist. Links are neither.
    static int HasOldBookmarks(const std::string& folder);
    // Converts source into destination; 0 when source is missing or cannot be listed or the
    // destination cannot be made, else 1.
    int ConvertFolder(const std::string& source, const std::string& destination);
    // Moves a converted old file below the Temp folder ("Bookmark/..." with the extension
    // ".txt", made unique); 1 when it was moved.
    int MoveOldFileToTemp(const std::string& bookmarkFolder, const std::string& oldFile);

    uint32_t Converted() const { return converted_; }
    uint32_t Errors() const { return errors_; }
    const std::string& BookmarkFolder() const { return bookmarkFolder_; }
    const std::string& RegistPointFolder() const { return registPointFolder_; }
    // For tests: the roots without Init.
    void SetFolders(std::string bookmark, std::string registPoint) {
        bookmarkFolder_ = std::move(bookmark);
        registPointFolder_ = std::move(registPoint);
    }

private:
    void CountConverted() {
        if (converted_ < UINT32_MAX) ++converted_;
    }
    void CountError() {
        if (errors_ < UINT32_MAX) ++errors_;
    }
    void ConvertFile(const std::string& source, const std::string& destination,
                     const std::string& name, bool topLevel);

    CBookmarkConvDialogs defaultDialogs_;
    CBookmarkFiles defaultFiles_;
    CBookmarkConvDialogs* dialogs_;
    CBookmarkFiles* files_;
    std::string bookmarkFolder_;
    std::string registPointFolder_;
    uint32_t converted_ = 0;
    uint32_t errors_ = 0;
};

// The frame's start-up step: the whole conversion with the default dialogs and files.
int ConvertOldBookmarks();

}  // namespace vlnmain

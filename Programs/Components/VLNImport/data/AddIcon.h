// Bookmark icon adding: icon files the user chooses are copied into the folder from which the
// bookmark module offers its icons, <install>/Plugins/Bookmark/DispIcon.
//
// The chosen paths are kept once each, sorted without regard to case as titles are
// (vlnbookmark::CompareTitles). A copy replaces a file of the same name atomically: the icon
// goes to a temporary file beside it first, so a failed copy leaves the old icon whole. The
// questions and messages go through AddIconPrompts, which the page answers with its message
// boxes (caption kAddIconCaption).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vlnimport {

inline constexpr char16_t kAddIconCaption[] = u"アイコンの追加";
inline constexpr char16_t kAddIconDone[] = u"アイコンの追加が完了しました。";
inline constexpr char16_t kAddIconTitle[] = u"追加するアイコンの選択";
inline constexpr char16_t kAddIconFilter[] = u"アイコンファイル(*.ico)";
// Longest chosen path in bytes of its CP932 form.
inline constexpr size_t kMaxIconPathBytes = 259;

// "'<path>'は既に存在します。\n上書きしますか？" (question icon, Yes/No).
std::u16string OverwriteQuestion(const std::string& path);
// "'<path>'のコピーに失敗しました。[<error>]" (error icon).
std::u16string CopyFailedMessage(const std::string& path, int error);

// The chosen paths of the page, in their order.
class CIconPathList {
public:
    // Adds path unless exactly that path is listed already, before the first path that sorts
    // after it. False (nothing added) for a path already listed, an empty one or one longer
    // than kMaxIconPathBytes.
    bool Add(const std::string& path);
    // Removes the paths at the given rows (any order; rows outside the list are ignored).
    void Remove(std::vector<size_t> rows);
    void Clear() { paths_.clear(); }
    const std::vector<std::string>& Paths() const { return paths_; }
    size_t size() const { return paths_.size(); }

private:
    std::vector<std::string> paths_;
};

struct AddIconPrompts {
    // Asked before a file of the same name is replaced; false skips the file.
    std::function<bool(const std::u16string& question)> askOverwrite;
    std::function<void(const std::u16string& message)> showError;
    // Shown once at the end when at least one file was copied.
    std::function<void(const std::u16string& message)> showDone;
};

class CAddIcon {
public:
    CAddIcon() = default;
    virtual ~CAddIcon() = default;
    CAddIcon(const CAddIcon&) = delete;
    CAddIcon& operator=(const CAddIcon&) = delete;

    // Takes the destination folder anew: Plugins/Bookmark of the install tree (created when
    // missing) and its DispIcon folder (created too). False when the install folder is unknown.
    bool Reset();
    const std::string& Destination() const { return destination_; }

    // 1 when the destination holds an entry with the source file's name, else 0.
    virtual int32_t IconExists(const std::string& source);
    // Copies the source file into the destination under its own name, replacing a file of
    // that name; non-zero on success, 0 on failure (LastError: an errno value).
    virtual int32_t CopyIcon(const std::string& source);
    int LastError() const { return lastError_; }

    // Copies every path in order, asking before a replacement and reporting each failure;
    // answers the number of files copied (the completion message is shown when it is not 0).
    int32_t AddAll(const std::vector<std::string>& paths, const AddIconPrompts& prompts);

private:
    std::string destination_;
    int lastError_ = 0;
};

}  // namespace vlnimport

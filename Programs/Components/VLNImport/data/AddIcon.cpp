/*
 * Collects icon files and copies them into the DispIcon folder of the bookmark plug-in.
 * CIconPathList keeps the chosen paths sorted and free of duplicates, while CAddIcon does the
 * copying and asks or reports through callbacks. Reset must succeed first, since it sets the
 * destination that the other calls depend on.
 */
#include "Programs/Components/VLNImport/data/AddIcon.h"

#include <algorithm>
#include <system_error>

#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

// Icons are small; a larger file is no icon the bookmark module could use.
constexpr uint64_t kMaxIconBytes = 16u << 20;

// "a/b.ico" gives "b.ico"; a path ending in a slash gives an empty name, which CopyIcon refuses.
std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::u16string OverwriteQuestion(const std::string& path) {
    return u"'" + text::Utf8ToUtf16(path) + u"'は既に存在します。\n上書きしますか？";
}

std::u16string CopyFailedMessage(const std::string& path, int error) {
    const std::string code = std::to_string(error);
    return u"'" + text::Utf8ToUtf16(path) + u"'のコピーに失敗しました。[" +
           std::u16string(code.begin(), code.end()) + u"]";
}

bool CIconPathList::Add(const std::string& path) {
    // The limit counts bytes in code page 932, where a kanji takes two, not the UTF-8 bytes of the
    // string.
    if (path.empty() || text::Cp932Length(text::Utf8ToUtf16(path)) > kMaxIconPathBytes) {
        return false;
    }
    if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) return false;
    const std::u16string wide = text::Utf8ToUtf16(path);
    // Inserting before the first greater entry keeps the list sorted; a path that compares equal
    // goes behind those already there.
    auto at = std::find_if(paths_.begin(), paths_.end(), [&](const std::string& listed) {
        return vlnbookmark::CompareTitles(text::Utf8ToUtf16(listed), wide) > 0;
    });
    paths_.insert(at, path);
    return true;
}

void CIconPathList::Remove(std::vector<size_t> rows) {
    std::sort(rows.begin(), rows.end());
    // A row given twice would otherwise remove its neighbour as well. Rows {3, 1, 1} become {1, 3}
    // and are erased from the back, 3 before 1, so the smaller index still fits.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row < paths_.size()) paths_.erase(paths_.begin() + static_cast<ptrdiff_t>(*row));
    }
}

bool CAddIcon::Reset() {
    // Cleared first, so after a failure IconExists answers 0 and CopyIcon reports a missing
    // folder.
    destination_.clear();
    std::string bookmark;
    if (!core::GetPluginsFolder("Bookmark", &bookmark, true)) return false;
    destination_ = bookmark + "/DispIcon";
    std::error_code ec;
    vfs::CreateDirectories(destination_, ec);
    return true;
}

int32_t CAddIcon::IconExists(const std::string& source) {
    if (destination_.empty()) return 0;
    return vfs::Exists(destination_ + "/" + FileName(source)) ? 1 : 0;
}

int32_t CAddIcon::CopyIcon(const std::string& source) {
    lastError_ = 0;
    const std::string name = FileName(source);
    if (destination_.empty() || name.empty()) {
        lastError_ = static_cast<int>(std::errc::no_such_file_or_directory);
        return 0;
    }
    std::string bytes;
    std::error_code ec;
    if (!vfs::ReadFile(source, &bytes, ec, kMaxIconBytes) ||
        !vfs::WriteFileAtomic(destination_ + "/" + name, bytes, ec, 0644)) {
        // A failure that leaves ec unset is reported as an I/O error, so lastError_ is not 0 after
        // a failed copy.
        lastError_ = ec ? ec.value() : static_cast<int>(std::errc::io_error);
        return 0;
    }
    return 1;
}

int32_t CAddIcon::AddAll(const std::vector<std::string>& paths, const AddIconPrompts& prompts) {
    int32_t copied = 0;
    for (const std::string& path : paths) {
        // Without an askOverwrite callback an existing icon is kept. The check runs just before
        // each copy, so two sources with the same file name raise the question at the second.
        if (IconExists(path) && !(prompts.askOverwrite && prompts.askOverwrite(OverwriteQuestion(path)))) {
            continue;
        }
        if (CopyIcon(path)) {
            ++copied;
        } else if (prompts.showError) {
            prompts.showError(CopyFailedMessage(path, lastError_));
        }
    }
    // A failed file does not stop the rest, and the closing message appears if at least one icon
    // was copied.
    if (copied > 0 && prompts.showDone) prompts.showDone(kAddIconDone);
    return copied;
}

}  // namespace vlnimport

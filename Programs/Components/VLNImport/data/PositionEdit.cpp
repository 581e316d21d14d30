/*
 * Gives existing bookmark files the position and scale that a map client currently shows. CEdit
 * passes the file work for one folder to its data_, while CPositionEditList keeps a row for each
 * bookmark it could read and talks to the map through client_. The engine needs its folder before
 * Load, and CreateClient has to succeed before OnSelectionChanged or TakePosition can do their
 * work. Rows are addressed by their index in rows_, so indices from before a new Load no longer
 * apply.
 */
#include "Programs/Components/VLNImport/data/PositionEdit.h"

#include <algorithm>

#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

constexpr char16_t kClientProgId[] = u"CoopClient.VLNCooperate.1";

std::u16string PositionText(int32_t value, bool latitude) {
    // Zero stands for no position here, in line with OnSelectionChanged, which does not send such
    // a record to the map.
    if (value == 0) return u"-";
    std::u16string out;
    if (latitude) {
        core::FormatLatitudeDegMinSec(value, &out);
    } else {
        core::FormatLongitudeDegMinSec(value, &out);
    }
    return out;
}

bool HasDatExtension(const std::string& name) {
    // More than four bytes are required, so a file named just ".dat" is refused and Load never
    // ends up with an empty row name.
    return name.size() > 4 &&
           text::EqualsNoCase(text::Utf8ToUtf16(name.substr(name.size() - 4)), u".dat");
}

}  // namespace

std::u16string EditFailedMessage(const std::string& name, int code) {
    const std::string number = std::to_string(code);
    return text::FromCp932(name) + u"の編集に失敗しました。[" +
           std::u16string(number.begin(), number.end()) + u"]";
}

void CEdit::Reset() {
    folder_.clear();
    data_.SetRoot("");
}

int32_t CEdit::GetFolderLevel(const std::string& root, const std::string& folder) {
    data_.SetRoot(root);
    return data_.GetFolderLevel(folder);
}

void CEdit::SetFolder(const std::string& folder) {
    folder_ = folder;
    // GetFolderLevel moves the root of data_ without touching folder_; a call here brings the two
    // back together.
    data_.SetRoot(folder);
}

int32_t CEdit::ReadBookmark(const std::string& fileName, BookmarkRecord* record) {
    return data_.ReadBookmark(fileName, record);
}

int32_t CEdit::UpdateBookmarkPosition(const std::string& name, const BookmarkRecord& record) {
    return data_.UpdateBookmarkPosition(name, record);
}

bool CPositionEditList::CreateClient() {
    // Released first so that a failure leaves client_ empty, which is what the other methods test.
    // COM must already be initialized on the calling thread.
    client_.Reset();
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kClientProgId, &clsid))) return false;
    const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    if (FAILED(CoCreateInstance(clsid, nullptr, context, IID_IVLNCooperate,
                                reinterpret_cast<void**>(client_.Out())))) {
        client_.Reset();
        return false;
    }
    return static_cast<bool>(client_);
}

// The texts are derived from row->record and have to be rebuilt whenever the record changes.
void CPositionEditList::SetTexts(EditRow* row) const {
    row->name = text::FromCp932(row->record.Name);
    row->latitude = PositionText(row->record.Latitude, true);
    row->longitude = PositionText(row->record.Longitude, false);
    row->scale.clear();
    core::FormatRealScaleText(core::ScaleIndexToRealScale(row->record.ScaleId), &row->scale);
}

void CPositionEditList::Load() {
    // Cleared before the folder is checked, so a missing or unreadable folder gives an empty list,
    // not the old rows.
    rows_.clear();
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    const std::string folder = engine_->GetFolder();
    if (folder.empty() || !vfs::ListFolder(folder, &entries, ec)) return;
    for (const vfs::DirEntry& entry : entries) {
        // Regular files only: a link in the folder is never followed.
        if (entry.info.type != vfs::EntryType::kFile || !HasDatExtension(entry.name)) continue;
        EditRow row;
        // A file that cannot be read as a bookmark is left out of the list without a message.
        if (engine_->ReadBookmark(entry.name, &row.record) != kBookmarkOk) continue;
        // Reading takes the full file name, but the row keeps it without the extension ("a.dat"
        // becomes "a"), and that is the form TakePosition passes on for the update.
        row.file = entry.name.substr(0, entry.name.size() - 4);
        SetTexts(&row);
        rows_.push_back(std::move(row));
    }
}

bool CPositionEditList::OnSelectionChanged(const std::vector<size_t>& selected) {
    std::vector<size_t> rows;
    for (size_t row : selected) {
        if (row < rows_.size()) rows.push_back(row);
    }
    if (!client_) return false;
    // With several rows selected there is no single place to show, so the map stays where it is.
    if (rows.size() == 1) {
        const BookmarkRecord& record = rows_[rows.front()].record;
        if (record.Longitude != 0 && record.Latitude != 0) {
            client_->CallMap(record.Longitude, record.Latitude,
                             core::ScaleIndexToRealScale(record.ScaleId));
        }
    }
    // Tells whether a valid row is selected, even when the map was not moved.
    return !rows.empty();
}

bool CPositionEditList::TakePosition(const std::vector<size_t>& selected,
                                     const EditPrompts& prompts) {
    if (!client_) return false;
    std::vector<size_t> rows;
    for (size_t row : selected) {
        if (row < rows_.size()) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    // Repeated indices are dropped so that each row is updated once: 3, 1, 3 becomes 1, 3. unique
    // needs the sort before it.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return false;
    // Declining gives true with nothing changed; without an ask callback the update goes ahead
    // unasked.
    if (prompts.ask && !prompts.ask(kTakePositionQuestion)) return true;

    LONG longitude = 0, latitude = 0, realScale = 0;
    // Only S_OK carries a position: the client answers a map program's non-zero result code as
    // it came, and with it positions of 0.
    if (client_->GetLonLat(&longitude, &latitude) != S_OK ||
        client_->GetRealScale(&realScale) != S_OK) {
        if (prompts.showError) prompts.showError(kPositionNotTaken);
        return false;
    }
    const int32_t scaleId = core::RealScaleToScaleIndex(realScale);
    for (size_t index : rows) {
        EditRow& row = rows_[index];
        // Changes go into a copy, so a row whose update fails keeps its old values and texts.
        BookmarkRecord record = row.record;
        record.Longitude = longitude;
        record.Latitude = latitude;
        record.ScaleId = scaleId;
        const int32_t code = engine_->UpdateBookmarkPosition(row.file, record);
        if (code != kBookmarkOk) {
            if (prompts.showError) {
                prompts.showError(EditFailedMessage(
                    row.record.Name, code == kNotSaved ? engine_->LastError() : code));
            }
            // One failed row does not stop the others, and the method still returns true at the
            // end.
            continue;
        }
        row.record = record;
        SetTexts(&row);
    }
    return true;
}

}  // namespace vlnimport

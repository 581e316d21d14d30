/*
 * Reads a CP932 CSV file record by record, cuts each record into fields, and hands the assigned
 * ones to data_, which writes a bookmark for each record it accepts. ConvertOne drives that loop.
 * Start runs it on worker_ through Run, and the result travels as a CsvImportEnd to the handler.
 * SetDestination and SetSource belong before Start, because the run uses source_, skipFirstLine_
 * and the settings already given to data_. Only cancel_ and running_ are atomic, so the other
 * members must stay untouched while a run is going.
 */
#include "Programs/Components/VLNImport/data/CsvImport.h"

#include <algorithm>
#include <utility>

#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

constexpr int kErrNameTooLong = static_cast<int>(std::errc::filename_too_long);

// Expects 0 to 255, so a plain char has to be widened through unsigned char first. Bytes 0xA0 to
// 0xDF fall in the gap because CP932 has its single-byte katakana there.
bool IsLeadByte(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// The range holds 0x5C but not 0x22, 0x2C or 0x0A, so a quote, comma or line feed is never taken
// as the second half of a character.
bool IsTrailByte(int c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Appends bytes while they fit limit, else marks the text cut.
void Append(std::string* out, size_t limit, bool* cut, char a) {
    if (out->size() + 1 > limit) {
        *cut = true;
        return;
    }
    out->push_back(a);
}
void Append(std::string* out, size_t limit, bool* cut, char a, char b) {
    // Both bytes go in or neither does, so the limit never leaves half a character: at 5119 of
    // 5120 bytes, 5119 + 2 is too much and the pair is left out.
    if (out->size() + 2 > limit) {
        *cut = true;
        return;
    }
    out->push_back(a);
    out->push_back(b);
}

// A line of CP932 bytes as the error list holds it.
std::u16string ErrorLine(const std::string& cp932) {
    return text::FromCp932(core::CopySjisString(cp932, kMaxErrorLineBytes + 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records and fields
// ---------------------------------------------------------------------------------------------

bool CCsvReader::Open(const std::string& path) {
    in_.close();
    // A byte pushed back from an earlier file would otherwise come out as the first byte of this
    // one.
    pending_ = -1;
    vfs::FileInfo info;
    std::error_code ec;
    // A FIFO or device in the file's place would keep the reader waiting.
    if (!vfs::GetTargetInfo(path, &info, ec) || info.type != vfs::EntryType::kFile) return false;
    in_.open(path, std::ios::binary);
    return in_.is_open();
}

int CCsvReader::Next() {
    // One slot is enough: ReadRecord only pushes back a byte it has just got from Next, and that
    // call emptied the slot.
    if (pending_ >= 0) {
        const int c = pending_;
        pending_ = -1;
        return c;
    }
    using Traits = std::ifstream::traits_type;
    // Reading from the buffer bypasses the stream's state flags, so in_ still counts as open at
    // the end of the file and further calls simply answer -1 again.
    std::filebuf* buffer = in_.rdbuf();
    const Traits::int_type c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) return -1;
    // sgetc only peeks, so a CR without a following LF is returned as an ordinary byte and nothing
    // after it is lost.
    if (c == '\r' && buffer->sgetc() == '\n') {
        buffer->sbumpc();
        return '\n';
    }
    // The mask keeps bytes from 0x80 up positive; a sign-extended 0xFF would look like the -1 that
    // means the end.
    return Traits::to_char_type(c) & 0xFF;
}

bool CCsvReader::ReadRecord(std::string* record, bool* truncated) {
    bool cut = false;
    record->clear();
    if (!in_.is_open()) return false;
    int c = Next();
    // An empty line gives true with an empty record, while a file that ends in a line feed gives
    // no extra record after it.
    if (c < 0) return false;
    bool quoted = false;
    for (; c >= 0; c = Next()) {
        if (IsLeadByte(c)) {
            const int trail = Next();
            if (trail >= 0 && IsTrailByte(trail)) {
                Append(record, kMaxRecordBytes, &cut, static_cast<char>(c),
                       static_cast<char>(trail));
                continue;
            }
            // A lead byte without its trail byte is dropped; a line feed after it still ends
            // the record, so the next record is not swallowed.
            if (trail == '\n') pending_ = trail;
            if (trail < 0) break;
            continue;
        }
        if (c == '\\') {
            const int after = Next();
            if (after == '"') {
                Append(record, kMaxRecordBytes, &cut, '\\', '"');
                continue;
            }
            Append(record, kMaxRecordBytes, &cut, '\\');
            if (after < 0) break;
            // Pushed back, not appended, since it may be a lead byte, a line feed or another
            // backslash. With two backslashes before a quote, the second one still pairs with the
            // quote.
            pending_ = after;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\n' && !quoted) {
            break;
        }
        // A full record does not stop the loop: quotes are still tracked, so the record ends at
        // its real line feed.
        Append(record, kMaxRecordBytes, &cut, static_cast<char>(c));
    }
    if (truncated) *truncated = cut;
    return true;
}

void NextField(std::string_view* record, std::string* field, bool* truncated) {
    const std::string_view s = *record;
    field->clear();
    bool cut = false;
    bool quoted = false;
    size_t i = 0;
    while (i < s.size()) {
        const int c = static_cast<unsigned char>(s[i]);
        if (IsLeadByte(c)) {
            if (i + 1 < s.size() && IsTrailByte(static_cast<unsigned char>(s[i + 1]))) {
                Append(field, kMaxFieldBytes, &cut, s[i], s[i + 1]);
            }
            // A lone lead byte at the very end advances by 1 instead of 2, which keeps i within
            // s.size() for the substr below.
            i += std::min<size_t>(2, s.size() - i);
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            ++i;
            continue;
        }
        // The comma is consumed but not copied: a,,b gives "a", an empty field, then "b", whereas
        // "a,b",c with its quotes gives a,b first.
        if (c == ',' && !quoted) {
            ++i;
            break;
        }
        if (c == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
            Append(field, kMaxFieldBytes, &cut, '"');
            i += 2;
            continue;
        }
        Append(field, kMaxFieldBytes, &cut, s[i]);
        ++i;
    }
    *record = s.substr(i);
    if (truncated) *truncated = cut;
}

// An empty record gives no fields, and a comma at the very end adds no empty field after it.
std::vector<std::string> SplitRecord(std::string_view record) {
    std::vector<std::string> fields;
    std::string field;
    while (!record.empty()) {
        NextField(&record, &field);
        fields.push_back(field);
    }
    return fields;
}

ColumnAssignment EmptyAssignment() {
    ColumnAssignment assignment{};
    for (int kind = 0; kind < kCsvFieldKinds; ++kind) {
        // Each pair sits at the index of its kind; CAssignmentModel relies on this to look kinds
        // up without searching.
        assignment[static_cast<size_t>(kind)] = {static_cast<CsvFieldKind>(kind), -1};
    }
    return assignment;
}

// Works on a copy, since the sorted result can no longer be indexed by kind.
ColumnAssignment SortedByColumn(ColumnAssignment assignment) {
    std::stable_sort(assignment.begin(), assignment.end(),
                     [](const ColumnPair& a, const ColumnPair& b) { return a.column < b.column; });
    return assignment;
}

void CAssignmentModel::Assign(CsvFieldKind kind, int32_t column) {
    for (ColumnPair& pair : assignment_) {
        // Runs before the new value is set, so a kind that already held this column is cleared and
        // then gets it back.
        if (pair.column == column) pair.column = -1;
    }
    assignment_[static_cast<size_t>(kind)].column = column < 0 ? -1 : column;
}

void CAssignmentModel::Unassign(CsvFieldKind kind) {
    assignment_[static_cast<size_t>(kind)].column = -1;
}

int32_t CAssignmentModel::ColumnOf(CsvFieldKind kind) const {
    return assignment_[static_cast<size_t>(kind)].column;
}

// ---------------------------------------------------------------------------------------------
// Error lines
// ---------------------------------------------------------------------------------------------

std::u16string ImportFailedLine(std::string_view name, int error) {
    return ErrorLine("'" + std::string(name) + "'" +
                     text::ToCp932(u"のインポートに失敗しました。[") + std::to_string(error) +
                     "]");
}

std::u16string LongRecordLine(int64_t record) {
    // The figure in this text is written out by hand and has to change together with
    // kMaxRecordBytes; LongFieldLine has the same tie to kMaxFieldBytes.
    return ErrorLine(std::to_string(record) +
                     text::ToCp932(u"件目のレコードが51,200バイトを超えています。"
                                   u"超えた部分は取り込みませんでした。"));
}

std::u16string LongFieldLine(int64_t record) {
    return ErrorLine(std::to_string(record) +
                     text::ToCp932(u"件目のレコードに5,120バイトを超えるフィールドがあります。"
                                   u"超えた部分は取り込みませんでした。"));
}

// ---------------------------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------------------------

CImport::~CImport() {
    // The worker uses this object, and destroying a joinable std::thread terminates the program.
    // Setting the flag first limits the wait to the record in progress and the handler.
    cancel_ = true;
    Join();
}

void CImport::Reset() {
    destination_.clear();
    source_.clear();
    skipFirstLine_ = false;
    precision_ = false;
    assignment_ = EmptyAssignment();
}

int32_t CImport::GetFolderLevel(const std::string& root, const std::string& folder) {
    // Replaces the root that SetDestination gave data_, so SetDestination has to be called again
    // before a run.
    data_.SetRoot(root);
    return data_.GetFolderLevel(folder);
}

void CImport::SetDestination(const std::string& folder) {
    destination_ = folder;
    data_.SetRoot(folder);
}

void CImport::SetSource(const std::string& file, bool skipFirstLine, bool precision) {
    source_ = file;
    skipFirstLine_ = skipFirstLine;
    precision_ = precision;
    // Column numbers belong to one file's layout, so they do not carry over to another source.
    assignment_ = EmptyAssignment();
    data_.SetPrecision(precision);
}

int32_t CImport::ReadFirstRecord(std::string* destination, std::string* source,
                                 std::string* record) {
    CCsvReader reader;
    if (!reader.Open(source_)) return kFirstRecordNoFile;
    std::string first;
    // The outputs are written only after this check, so a failed call leaves the caller's strings
    // as they were.
    if (!reader.ReadRecord(&first) || first.empty()) return kFirstRecordEmpty;
    if (destination) *destination = destination_;
    if (source) *source = source_;
    if (record) *record = std::move(first);
    return kFirstRecordOk;
}

void CImport::Join() {
    // Also waits for the end handler, which runs on the same thread; the handler must therefore
    // not call Join or Start.
    if (worker_.joinable()) worker_.join();
}

void CImport::Start(const ColumnAssignment& assignment, EndHandler onEnd) {
    Join();
    assignment_ = assignment;
    // Cleared only after Join; earlier, it would revive a cancelled run that had not yet seen the
    // flag.
    cancel_ = false;
    // Set before the thread exists, so a very short run cannot have its false overwritten by this
    // true.
    running_ = true;
    worker_ = std::thread([this, onEnd = std::move(onEnd)]() mutable { Run(std::move(onEnd)); });
}

void CImport::Run(EndHandler onEnd) {
    int previous = 0;
    std::error_code ec;
    proc::SetThreadPriorityLowest(&previous, ec);
    CsvImportEnd end = ConvertOne(source_, assignment_);
    // Cleared before the handler is called, so IsRunning is already false when the end arrives.
    running_ = false;
    if (onEnd) onEnd(std::move(end));
}

CsvImportEnd CImport::ConvertOne(const std::string& source, const ColumnAssignment& assignment) {
    CsvImportEnd end;
    CCsvReader reader;
    if (!reader.Open(source)) {
        end.errors.push_back(kFileOpenError);
        end.cancelled = cancel_;
        return end;
    }
    const ColumnAssignment pairs = SortedByColumn(assignment);
    std::string record;
    int64_t number = 0;
    bool cut = false;
    // The skipped line is counted, so the first data record is number 2 and error lines match
    // positions in the file.
    if (skipFirstLine_ && reader.ReadRecord(&record)) ++number;

    while (!cancel_ && reader.ReadRecord(&record, &cut)) {
        ++number;
        if (cut) end.errors.push_back(LongRecordLine(number));
        BookmarkRecord bookmark;
        std::string_view rest = record;
        std::string field;
        int32_t next = 0;  // the column NextField gives next
        bool longField = false;
        bool take = true;
        for (const ColumnPair& pair : pairs) {
            if (pair.column < 0) continue;
            // A column assigned twice reads its field again.
            if (pair.column < next) {
                rest = record;
                next = 0;
            }
            // Sorted columns allow one pass: for columns 0 and 2, the first pair reads one field,
            // the second reads two and keeps the last.
            while (next <= pair.column) {
                bool fieldCut = false;
                NextField(&rest, &field, &fieldCut);
                // Fields passed over on the way to an assigned column count too, but a record gets
                // one such line at most.
                longField = longField || fieldCut;
                ++next;
            }
            const int32_t taken = data_.SetCsvField(field, pair.kind, &bookmark);
            if (taken == kCsvFieldEmpty) {
                // The record is skipped without an error line, unlike a name that does not fit.
                take = false;
                break;
            }
            if (taken == kCsvNameNoRoom) {
                end.errors.push_back(ImportFailedLine(field, kErrNameTooLong));
                take = false;
                break;
            }
        }
        // Comes before the take check so that a rejected record still reports its long field.
        if (longField) end.errors.push_back(LongFieldLine(number));
        if (!take) continue;
        if (data_.WriteBookmark(bookmark, nullptr)) {
            ++end.written;
        } else {
            end.errors.push_back(ImportFailedLine(bookmark.Name, data_.LastError()));
        }
    }
    end.cancelled = cancel_;
    return end;
}

CImport::EndHandler PostEndTo(loop::WindowId window, uint32_t msg) {
    return [window, msg](CsvImportEnd end) {
        // The payload owns the result and the lambda holds only the window and message number, so
        // neither depends on the CImport that ran.
        auto payload = std::make_unique<CsvImportEndMessage>();
        payload->end = std::move(end);
        loop::PostPayload(window, msg, 0, std::move(payload));
    };
}

}  // namespace vlnimport

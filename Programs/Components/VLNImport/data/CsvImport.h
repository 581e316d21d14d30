// CSV bookmark import: the records of a comma-separated text file (CP932) become bookmark files
// of a store folder, one per record, with the user's assignment of columns to the name,
// latitude, longitude, scale, icon file and comment.
//
// Records: the file is read byte by byte (CR LF read as LF). A double-byte character is kept
// whole when its trail byte is valid, else both bytes are dropped, so the trail byte 0x5C of a
// character such as "ソ" is never a backslash. A double quote toggles quoting (and is kept in the
// record); a backslash before a double quote makes a literal quote (both kept); a line feed
// outside quotes ends the record. A record holds at most kMaxRecordBytes bytes: what follows up
// to the record's end is dropped (with an error line), never read as the next record.
//
// Fields (NextField): a comma outside quotes ends a field; quotes are not copied; a backslash
// before a quote gives the quote; a backslash before anything else is kept. A field holds at
// most kMaxFieldBytes bytes: the rest of it, up to its comma, is dropped with an error line,
// never read as the next field.
//
// The conversion runs on a worker thread at the lowest priority. The cancel flag is atomic and
// read before each record; Start joins an earlier run first, and the engine joins its run
// before it dies. The end is handed over by the end handler, which runs on the worker: it must
// not touch GUI objects (PostEndTo makes one that posts the end to a message window).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "platform/loop/loop.h"

namespace vlnimport {

inline constexpr size_t kMaxRecordBytes = 51200;
inline constexpr size_t kMaxFieldBytes = 5120;
// Longest error line in bytes of its CP932 form.
inline constexpr size_t kMaxErrorLineBytes = 1023;

// Texts of the CSV pages and the run.
inline constexpr char16_t kRowTexts[kCsvFieldKinds][16] = {
    u"名称（必須）", u"緯度", u"経度", u"縮尺", u"アイコンファイル", u"コメント",
};
inline constexpr char16_t kOpenFailed[] = u"インポート元ファイルのオープンに失敗しました。";
inline constexpr char16_t kFormatError[] = u"インポート元ファイルの形式エラーです。";
inline constexpr char16_t kImportCaption[] = u"インポート";
inline constexpr char16_t kFileOpenError[] = u"ファイルオープンエラー";
inline constexpr char16_t kImportDone[] = u"インポートが完了しました。";
inline constexpr char16_t kImportCancelled[] = u"キャンセルしました。";

// Reads the records of a CSV file.
class CCsvReader {
public:
    // Opens the file for reading; false when it cannot be opened or is not a regular file.
    bool Open(const std::string& path);
    bool IsOpen() const { return in_.is_open(); }
    // The next record without its line end. False at the end of the file before any byte.
    // *truncated (when given) tells whether bytes beyond kMaxRecordBytes were dropped.
    bool ReadRecord(std::string* record, bool* truncated = nullptr);

private:
    // The next byte with CR LF read as LF; -1 at the end.
    int Next();

    std::ifstream in_;
    int pending_ = -1;
};

// Takes the next field off the front of *record (advancing it past the field and its comma);
// after the last field *record is empty and further fields read as empty. *truncated (when
// given) tells whether bytes beyond kMaxFieldBytes were dropped.
void NextField(std::string_view* record, std::string* field, bool* truncated = nullptr);

// Every field of a record as the assignment page lists them: NextField until nothing is left.
std::vector<std::string> SplitRecord(std::string_view record);

// One pair of the column assignment: the 0-based column of a field kind, or -1.
struct ColumnPair {
    CsvFieldKind kind;
    int32_t column;
};
using ColumnAssignment = std::array<ColumnPair, kCsvFieldKinds>;
// Every kind unassigned, in kind order.
ColumnAssignment EmptyAssignment();
// The pairs sorted by column (unassigned kinds first), as the run walks them.
ColumnAssignment SortedByColumn(ColumnAssignment assignment);

// What the assignment page keeps: which source column each kind takes. One column serves at
// most one kind; the import can start once the name has a column.
class CAssignmentModel {
public:
    // All kinds unassigned.
    void Clear() { assignment_ = EmptyAssignment(); }
    // Gives kind the column, taking it from any other kind that held it.
    void Assign(CsvFieldKind kind, int32_t column);
    void Unassign(CsvFieldKind kind);
    // The column of a kind, or -1.
    int32_t ColumnOf(CsvFieldKind kind) const;
    bool CanImport() const { return ColumnOf(CsvFieldKind::kName) >= 0; }
    // The pairs as Start takes them, sorted by column.
    ColumnAssignment Sorted() const { return SortedByColumn(assignment_); }

private:
    ColumnAssignment assignment_ = EmptyAssignment();
};

// How a run ended.
struct CsvImportEnd {
    bool cancelled = false;
    int32_t written = 0;                // bookmark files written
    std::vector<std::u16string> errors;  // the error lines, in order
};

// ReadFirstRecord answers.
inline constexpr int32_t kFirstRecordOk = 0;
inline constexpr int32_t kFirstRecordNoFile = -1;
inline constexpr int32_t kFirstRecordEmpty = -2;

class CImport {
public:
    // Runs on the worker thread when a run ends.
    using EndHandler = std::function<void(CsvImportEnd)>;

    CImport() = default;
    virtual ~CImport();
    CImport(const CImport&) = delete;
    CImport& operator=(const CImport&) = delete;

    // Clears the folder and the file (the function is opened anew).
    void Reset();
    // The level of folder below root (CBookmarkData::GetFolderLevel), root becoming the
    // bookmark data's root.
    virtual int32_t GetFolderLevel(const std::string& root, const std::string& folder);
    virtual void SetDestination(const std::string& folder);
    // Keeps the source, resets the assignment and sets the precision flag.
    virtual void SetSource(const std::string& file, bool skipFirstLine, bool precision);
    // The destination, the source and the first record's text: kFirstRecordOk,
    // kFirstRecordNoFile (not openable) or kFirstRecordEmpty.
    virtual int32_t ReadFirstRecord(std::string* destination, std::string* source,
                                    std::string* record);
    // Starts the run with the assignment and returns at once (an earlier run is joined first).
    // The handler gets the end on the worker thread.
    virtual void Start(const ColumnAssignment& assignment, EndHandler onEnd);
    virtual void Cancel() { cancel_ = true; }
    // Waits for the run to end (nothing when none runs).
    void Join();
    bool IsRunning() const { return running_; }

    // One conversion of the source file into the destination folder on the calling thread,
    // as the worker runs it: what it wrote and the error lines.
    CsvImportEnd ConvertOne(const std::string& source, const ColumnAssignment& assignment);

    const std::string& Destination() const { return destination_; }
    const std::string& Source() const { return source_; }
    const ColumnAssignment& Assignment() const { return assignment_; }

private:
    void Run(EndHandler onEnd);

    std::string destination_;
    std::string source_;
    bool skipFirstLine_ = false;
    bool precision_ = false;
    ColumnAssignment assignment_ = EmptyAssignment();
    CBookmarkData data_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::thread worker_;
};

// The payload PostEndTo posts.
struct CsvImportEndMessage : loop::Payload {
    CsvImportEnd end;
};
// An end handler that posts the end to the window as message msg (payload CsvImportEndMessage);
// the end is dropped when the window is gone.
CImport::EndHandler PostEndTo(loop::WindowId window, uint32_t msg);

// Error lines of the run (each at most kMaxErrorLineBytes bytes of CP932).
std::u16string ImportFailedLine(std::string_view name, int error);
std::u16string LongRecordLine(int64_t record);
std::u16string LongFieldLine(int64_t record);

}  // namespace vlnimport

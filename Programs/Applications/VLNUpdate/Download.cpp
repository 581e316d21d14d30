/*
 * Downloads the packages of a table into one folder, resuming partial files where the server still
 * offers the same entity. Run first matches the table against the folder, then asks the size of
 * what is missing, checks the free space, fetches range by range, and renames the results once all
 * of them are whole. Fetch drives FetchRange until the file on disk has the announced size. Cancel
 * may come from another thread: it shares an atomic flag with the worker and, under a mutex, a
 * pointer to the running request's abort handle.
 */
#include "Programs/Applications/VLNUpdate/Download.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <system_error>

#include "Programs/Applications/VLNUpdate/common/Packages.h"
#include "platform/fs/fs.h"

namespace vlnupdate {

namespace {

// The most one request asks for: a total of 26214400 bytes is fetched as 10485760, 10485760 and
// 5242880.
constexpr uint64_t kRangeBytes = 0xA00000;
// 30 MiB that must be free beyond the bytes still to fetch.
constexpr uint64_t kSpaceMargin = 31457280;
constexpr char kAgent[] = "Veloranet 10.0";

// Names shorter than 7 bytes never match, so a short name is not taken for another version of a
// package.
bool SameFirst7(std::string_view a, std::string_view b) {
    return a.size() >= 7 && b.size() >= 7 && EqualNamesNoCase(a.substr(0, 7), b.substr(0, 7));
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool ParseNumber(std::string_view s, uint64_t* out) {
    // 19 digits reach at most 9999999999999999999, which fits in 64 bits, so the loop below cannot
    // overflow.
    if (s.empty() || s.size() > 19) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

// "bytes first-last/total"; "bytes */total" gives first = last = UINT64_MAX.
bool ParseContentRange(std::string_view v, uint64_t* first, uint64_t* last, uint64_t* total) {
    if (v.substr(0, 6) != "bytes ") return false;
    v.remove_prefix(6);
    const size_t slash = v.find('/');
    // The total must be a number; an unknown one, written as *, is refused here.
    if (slash == std::string_view::npos || !ParseNumber(v.substr(slash + 1), total)) return false;
    const std::string_view range = v.substr(0, slash);
    if (range == "*") {
        *first = *last = UINT64_MAX;
        return true;
    }
    const size_t dash = range.find('-');
    // last is inclusive, so it must stay below total: 0-499/500 passes, 0-500/500 does not.
    return dash != std::string_view::npos && ParseNumber(range.substr(0, dash), first) &&
           ParseNumber(range.substr(dash + 1), last) && *first <= *last && *last < *total;
}

// A missing file and a directory count as 0 bytes, which Fetch takes as starting from the
// beginning.
uint64_t FileSize(const std::string& path) {
    vfs::FileInfo info;
    std::error_code ec;
    if (!vfs::GetInfo(path, &info, ec) || info.type != vfs::EntryType::kFile) return 0;
    return info.size;
}

// True means nothing is left at the path, so a path that was never there is a success.
bool RemoveIfThere(const std::string& path) {
    std::error_code ec;
    if (!vfs::Exists(path)) return true;
    vfs::FileInfo info;
    if (vfs::GetInfo(path, &info, ec) && info.type == vfs::EntryType::kDirectory) {
        return vfs::DeleteTree(path, ec);
    }
    return vfs::RemoveFile(path, ec);
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

std::string EntityRecordPath(const std::string& partialPath) { return partialPath + ".entity"; }

// The ETag decides as soon as either side has one, even if the dates agree. The date counts only
// when both lack an ETag, and with neither there is no match, so such a partial file is not
// resumed.
bool CDownload::Entity::Matches(const Entity& other) const {
    if (total != other.total) return false;
    if (!etag.empty() || !other.etag.empty()) return etag == other.etag;
    return !modified.empty() && modified == other.modified;
}

CDownload::CDownload() : space_(&AvailableSpace) {}

// The worker uses members of this class, so it must have ended before they are destroyed.
// Cancelling first keeps the wait from lasting the whole download.
CDownload::~CDownload() {
    Cancel();
    if (HasThread()) Wait();
}

// The cancel flag stays set after a cancel; without clearing it the next Run would stop at its
// first check.
void CDownload::Reset() {
    packages_.clear();
    cancel_.store(false);
}

bool CDownload::AddPackage(DownloadPackage package) {
    if (package.host.size() > 259 || package.path.size() > 259 || package.name.size() > 63 ||
        package.version.size() > 31) {
        return false;
    }
    packages_.push_back(std::move(package));
    return true;
}

// The flag is set before abort_ is read, while a request publishes its handle before it reads the
// flag. So either this call finds the handle or the request sees the flag. The lock also keeps the
// handle, a local of the request, alive during Abort.
void CDownload::Cancel() {
    cancel_.store(true);
    std::lock_guard<std::mutex> lock(abortMutex_);
    if (abort_) abort_->Abort();
}

std::string CDownload::Url(const DownloadPackage& package) const {
    return "https://" + package.host + package.path;
}

// count is already scaled to display units and is not the bytes received: 500 of a display size of
// 2000 gives 25 percent.
void CDownload::Progress(double count) {
    if (!progress_) return;
    const int percent = displaySize_ ? static_cast<int>(count * 100.0 / displaySize_) : 0;
    progress_->OnProgress(percent, static_cast<uint64_t>(count), displaySize_);
}

int CDownload::Run() {
    // The destructor reports the end on every return below, so OnStart is paired with OnEnd on
    // failures too.
    struct EndGuard {
        IDownloadProgress* p;
        ~EndGuard() {
            if (p) p->OnEnd();
        }
    } end{progress_};
    if (progress_) progress_->OnStart(displaySize_);

    // Nothing is asked of a server for a package whose address could lead anywhere else.
    std::vector<Plan> plans;
    // The whole table is checked before the folder is touched; one bad entry ends the run for all
    // packages.
    for (size_t i = 0; i < packages_.size(); ++i) {
        if (PackageFileName(packages_[i].path).empty() || !IsPlainHost(packages_[i].host)) {
            return kDownloadNotFound;
        }
    }
    std::error_code ec;
    if (!vfs::CreateDirectories(folder_, ec)) return kDownloadWrite;
    if (cancel_) return kDownloadCancelled;

    std::vector<std::string> listed;
    CCheckDownloadFolder(folder_).ListPackages(true, &listed);
    for (size_t i = 0; i < packages_.size(); ++i) {
        Plan plan;
        plan.index = i;
        plan.name = PackageFileName(packages_[i].path);
        plan.partial = folder_ + "/-" + plan.name;
        bool complete = false;
        // The first listed file that fits decides. For the name abcdefg-2.cab, a listed
        // abcdefg-2.cab means nothing to do, abcdefg-1.cab is the older version to delete at the
        // end, -abcdefg-2.cab is a partial file to resume, and -abcdefg-1.cab is a stale partial
        // file that goes now.
        for (const std::string& path : listed) {
            const std::string b = BaseName(path);
            if (b[0] != '-') {
                if (EqualNamesNoCase(b, plan.name)) {
                    complete = true;
                    break;
                }
                if (SameFirst7(b, plan.name)) {
                    plan.older = path;
                    break;
                }
            } else {
                const std::string_view rest = std::string_view(b).substr(1);
                if (EqualNamesNoCase(rest, plan.name)) {
                    // The comparison ignores case, so the spelling found on disk replaces the one
                    // built above.
                    plan.partial = path;
                    break;
                }
                if (SameFirst7(rest, plan.name)) {
                    if (!RemoveIfThere(path)) return kDownloadOldNotDeleted;
                    RemoveIfThere(EntityRecordPath(path));
                    break;
                }
            }
        }
        // A complete package gets no plan and so costs no request; if all are complete, the steps
        // below have nothing to do and the run succeeds.
        if (!complete) plans.push_back(std::move(plan));
    }
    if (cancel_) return kDownloadCancelled;

    uint64_t toFetch = 0;
    for (Plan& plan : plans) {
        const int r = SizeQuery(packages_[plan.index], &plan.entity);
        if (r != 0) return r;
        if (cancel_) return kDownloadCancelled;
        // Resume only the same entity; else start again from 0.
        Entity kept;
        std::string record;
        bool haveRecord = vfs::ReadFile(EntityRecordPath(plan.partial), &record, ec, 4096);
        if (haveRecord) {
            // The record is three lines: total, ETag, date. With 500, x1 and Mon the line breaks
            // are at a = 3, b = 6 and c = 10, giving x1 from 4 and Mon from 7. Without the third
            // line break the record is ignored, so a cut-off one is not used.
            const size_t a = record.find('\n');
            const size_t b = a == std::string::npos ? a : record.find('\n', a + 1);
            const size_t c = b == std::string::npos ? b : record.find('\n', b + 1);
            haveRecord = c != std::string::npos &&
                         ParseNumber(std::string_view(record).substr(0, a), &kept.total);
            if (haveRecord) {
                kept.etag = record.substr(a + 1, b - a - 1);
                kept.modified = record.substr(b + 1, c - b - 1);
            }
        }
        vfs::FileInfo info;
        const bool partialIsFile = vfs::GetInfo(plan.partial, &info, ec) &&
                                   info.type == vfs::EntryType::kFile;
        // A size equal to the total is accepted: the offset is then the total, Fetch has nothing
        // to ask for, and the file goes on to the rename. A longer file is started again.
        if (partialIsFile && haveRecord && kept.Matches(plan.entity) &&
            info.size <= plan.entity.total) {
            plan.offset = info.size;
        } else {
            if (!RemoveIfThere(plan.partial)) return kDownloadWrite;
            plan.offset = 0;
        }
        const std::string text = std::to_string(plan.entity.total) + "\n" + plan.entity.etag +
                                 "\n" + plan.entity.modified + "\n";
        // Written before the first byte is fetched, so a partial file left by an interrupted run
        // has a record to be matched against.
        if (!vfs::WriteFileAtomic(EntityRecordPath(plan.partial), text, ec)) return kDownloadWrite;
        toFetch += plan.entity.total - plan.offset;
    }

    uint64_t available = 0;
    // For 10485760 bytes to fetch, 41943040 must be available. A failed space query counts as no
    // space.
    if (!plans.empty() && (!space_ || !space_(folder_, &available) ||
                           available < toFetch + kSpaceMargin)) {
        if (progress_) {
            progress_->OnNoSpace(folder_ + "には空き容量がありません。ダウンロードには約" +
                                 FormatByteSize(toFetch) + "バイトの空き容量が必要です。");
        }
        return kDownloadNoSpace;
    }
    // Display units per byte still to fetch: a display size of 2000 over 8000 bytes gives 0.25.
    // With nothing to fetch the scale is 0, which avoids dividing by zero.
    const double scale = toFetch ? static_cast<double>(displaySize_) / toFetch : 0.0;

    double count = 0;
    for (Plan& plan : plans) {
        if (cancel_) return kDownloadCancelled;
        if (progress_) progress_->OnPackage(plan.index, packages_[plan.index]);
        const int r = Fetch(packages_[plan.index], plan, scale, &count);
        if (r != 0) return r;
    }
    if (cancel_) return kDownloadCancelled;

    // Renaming starts only after all plans are fetched, so a failed fetch leaves finished packages
    // under their partial names with their records, and the next run can pick them up.
    for (const Plan& plan : plans) {
        if (!vfs::Move(plan.partial, folder_ + "/" + plan.name, ec, false)) {
            // Plans renamed before the failure no longer have a partial file, so this clears the
            // others and leaves the renamed files in place.
            for (const Plan& p : plans) {
                RemoveIfThere(p.partial);
                RemoveIfThere(EntityRecordPath(p.partial));
            }
            return kDownloadRename;
        }
        RemoveIfThere(EntityRecordPath(plan.partial));
    }
    // Older versions go last, so a run that fails before this point still has them. If a deletion
    // fails here, the new files are already in place.
    for (const Plan& plan : plans) {
        if (!plan.older.empty() && !RemoveIfThere(plan.older)) return kDownloadOldNotDeleted;
    }
    if (progress_) progress_->OnProgress(100, displaySize_, displaySize_);
    return kDownloadDone;
}

// Asks for one byte to learn the total: an answer of bytes 0-0/500 gives 500. Returns 0 on
// success, a DownloadResult, or the HTTP status itself for answers not handled here, so callers
// must treat any nonzero value as the end.
int CDownload::SizeQuery(const DownloadPackage& package, Entity* entity) {
    net::Request req;
    req.url = Url(package);
    req.user_agent = kAgent;
    req.headers = {{"Range", "bytes=0-0"}};
    req.settings = settings_;
    net::AbortHandle abort;
    {
        std::lock_guard<std::mutex> lock(abortMutex_);
        abort_ = &abort;
    }
    // A Cancel that came before the handle was published could not abort it, so the flag is read
    // again here.
    if (cancel_) abort.Abort();
    bool stopped = false;
    const net::Response res = net::PerformToSink(
        req, [&](int status, const net::ResponseHeaders&, const char*, size_t) {
            // A server that ignores the range would send the whole package; returning false ends
            // the transfer after the head.
            if (status == 206) return true;
            stopped = true;  // the size is in the head; the rest is not needed
            return false;
        },
        &abort);
    {
        std::lock_guard<std::mutex> lock(abortMutex_);
        abort_ = nullptr;
    }
    if (res.aborted || cancel_) return kDownloadCancelled;
    // Ending the transfer from the sink leaves the response not Ok at the Body stage; with stopped
    // set that is expected and not a read error.
    if (!res.Ok() && !(stopped && res.stage == net::Stage::Body)) {
        return res.stage == net::Stage::Body ? kDownloadRead : kDownloadConnection;
    }
    if (res.status == 404) return kDownloadNotFound;
    entity->etag = res.headers.Find("ETag").value_or("");
    entity->modified = res.headers.Find("Last-Modified").value_or("");
    uint64_t first = 0, last = 0;
    if (res.status == 206 || res.status == 416) {
        if (!ParseContentRange(res.headers.Find("Content-Range").value_or(""), &first, &last,
                               &entity->total)) {
            return kDownloadRead;
        }
    } else if (res.status == 200) {
        if (!ParseNumber(res.headers.Find("Content-Length").value_or(""), &entity->total)) {
            return kDownloadRead;
        }
    } else {
        return res.status;
    }
    // An empty entity is refused, so a plan that reaches Fetch has a total above 0.
    return entity->total == 0 ? kDownloadRead : 0;
}

int CDownload::Fetch(const DownloadPackage& package, Plan& plan, double scale, double* count) {
    bool restarted = false;
    while (plan.offset < plan.entity.total) {
        if (cancel_) return kDownloadCancelled;
        // Inclusive end: from offset 20971520 with a total of 26214400 this is 26214399.
        const uint64_t last = std::min(plan.offset + kRangeBytes, plan.entity.total) - 1;
        bool restart = false;
        const int r = FetchRange(package, plan, plan.offset, last, scale, count, &restart);
        if (r != 0) return r;
        if (restart) {
            // Another entity than the one the size query saw: once from the start, then give up.
            if (restarted) return kDownloadRead;
            restarted = true;
            if (!RemoveIfThere(plan.partial)) return kDownloadWrite;
            plan.offset = 0;
            continue;
        }
        // Taken from the file and not from the range asked for, because a 200 answer may have
        // brought the whole entity at once; the loop then ends.
        plan.offset = FileSize(plan.partial);
    }
    // A file that grew past the total is an error, not a finished package.
    return plan.offset == plan.entity.total ? 0 : kDownloadRead;
}

int CDownload::FetchRange(const DownloadPackage& package, Plan& plan, uint64_t first,
                          uint64_t last, double scale, double* count, bool* restart) {
    net::Request req;
    req.url = Url(package);
    req.user_agent = kAgent;
    char range[64];
    std::snprintf(range, sizeof range, "bytes=%" PRIu64 "-%" PRIu64, first, last);
    req.headers = {{"Range", range}, {"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
    req.settings = settings_;

    std::unique_ptr<std::FILE, FileCloser> file;
    bool writeFailed = false, decided = false, accepted = false, refused = false;
    uint64_t written = 0;
    // The total is copied from the plan, so this compares only ETag and date; the 206 branch
    // checks the total itself.
    auto sameEntity = [&](const net::ResponseHeaders& h) {
        Entity now = plan.entity;
        now.etag = h.Find("ETag").value_or("");
        now.modified = h.Find("Last-Modified").value_or("");
        return now.Matches(plan.entity);
    };
    net::AbortHandle abort;
    {
        std::lock_guard<std::mutex> lock(abortMutex_);
        abort_ = &abort;
    }
    if (cancel_) abort.Abort();
    const net::Response res = net::PerformToSink(
        req,
        [&](int status, const net::ResponseHeaders& h, const char* data, size_t n) {
            // The answer is judged once, on the first data, before the file is opened, so a
            // refused answer leaves the partial file untouched.
            if (!decided) {
                decided = true;
                uint64_t f = 0, l = 0, total = 0;
                if (status == 206) {
                    // The file is opened for appending, so the answer must begin exactly at first;
                    // bytes from another offset would land in the wrong place.
                    if (!ParseContentRange(h.Find("Content-Range").value_or(""), &f, &l, &total) ||
                        f != first || total != plan.entity.total || !sameEntity(h)) {
                        *restart = true;
                        return false;
                    }
                } else if (status == 200) {
                    // The range was ignored: the whole entity comes, from byte 0.
                    if (!sameEntity(h)) {
                        *restart = true;
                        return false;
                    }
                    // Appending byte 0 after the old bytes would spoil the file, so it is removed
                    // first.
                    RemoveIfThere(plan.partial);
                } else {
                    refused = true;  // an error answer: its status tells
                    return false;
                }
                vfs::FileInfo info;
                std::error_code ec;
                if (vfs::GetInfo(plan.partial, &info, ec) &&
                    info.type != vfs::EntryType::kFile) {
                    RemoveIfThere(plan.partial);
                }
                file.reset(std::fopen(plan.partial.c_str(), "ab"));
                if (!file) {
                    writeFailed = true;
                    return false;
                }
                accepted = true;
            }
            if (!accepted || cancel_) return false;
            // Flushed at once: what arrived survives a crash and is resumed next time.
            if (std::fwrite(data, 1, n, file.get()) != n || std::fflush(file.get()) != 0) {
                writeFailed = true;
                return false;
            }
            written += n;
            *count += scale * static_cast<double>(n);
            Progress(*count);
            return true;
        },
        &abort);
    {
        std::lock_guard<std::mutex> lock(abortMutex_);
        abort_ = nullptr;
    }
    if (file && std::fflush(file.get()) != 0) writeFailed = true;
    // Closed before its size is read below and before the callers measure, delete or rename it.
    file.reset();
    // Checked first, because a cancel also makes the sink return false and would otherwise look
    // like a failed read.
    if (res.aborted || cancel_) return kDownloadCancelled;
    if (writeFailed) return kDownloadWrite;
    if (*restart) return 0;
    if (res.status == 416) {
        // Nothing left to fetch only when the file holds the whole entity.
        uint64_t f = 0, l = 0, total = 0;
        const bool whole = FileSize(plan.partial) == plan.entity.total &&
                           ParseContentRange(res.headers.Find("Content-Range").value_or(""), &f,
                                             &l, &total) &&
                           total == plan.entity.total;
        if (!whole) *restart = true;
        return 0;
    }
    // A refused answer was stopped by the sink itself, so it passes on to the status checks below.
    if (!res.Ok() && !(refused && res.stage == net::Stage::Body)) {
        if (res.stage == net::Stage::Body) return kDownloadRead;
        return kDownloadConnection;
    }
    if (res.status == 404) return kDownloadNotFound;
    if (res.status != 206 && res.status != 200) return res.status;
    if (!accepted) {
        // An empty 206 body where bytes were asked for.
        return kDownloadRead;
    }
    // The range 0-99 must bring 100 bytes. A 200 is exempt, since it carries the whole entity.
    // After a short answer the bytes received stay in the partial file for a later run.
    if (res.status == 206 && written != last - first + 1) return kDownloadRead;
    return 0;
}

}  // namespace vlnupdate

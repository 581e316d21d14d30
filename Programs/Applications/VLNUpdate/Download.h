// Downloading update packages into the download folder, with resume, on a worker thread.
//
// Every package comes over verified HTTPS from its Host, in ranges of at most 0xA00000 bytes,
// into "-<name>" beside a record of the entity ("-<name>.entity": total size, ETag and
// Last-Modified of the first answer). A partial file is resumed only when the record matches
// what the server answers now; anything else starts the package again from byte 0. A package
// is complete only when the file reaches the total the server announced; then it is renamed
// to <name> (never over an existing file), and only then is an older version of the same
// package (same first 7 bytes of the name) deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Thread.h"
#include "platform/net/http.h"

namespace vlnupdate {

// Results of CDownload::Run.
enum DownloadResult : int {
    kDownloadDone = 0,
    kDownloadCancelled = 1,
    kDownloadNoSpace = -1,
    kDownloadOldNotDeleted = -2,
    kDownloadConnection = -3,
    kDownloadNotFound = -4,
    kDownloadWrite = -5,
    kDownloadRead = -6,
    kDownloadRename = -7,
};

struct DownloadPackage {
    std::string host;     // up to 259 bytes
    std::string path;     // up to 259 bytes
    std::string name;     // up to 63 bytes
    std::string version;  // up to 31 bytes
};

// What the worker reports, called on the worker's thread.
class IDownloadProgress {
public:
    virtual ~IDownloadProgress() = default;
    virtual void OnStart(uint64_t displaySize) = 0;
    virtual void OnPackage(size_t index, const DownloadPackage& package) = 0;
    virtual void OnProgress(int percent, uint64_t count, uint64_t displaySize) = 0;
    // Not enough free space: the message the user must see.
    virtual void OnNoSpace(const std::string& message) = 0;
    virtual void OnEnd() = 0;
};

class CDownload : public core::CThread {
public:
    CDownload();
    ~CDownload() override;

    // Before Start: clears the table and the cancel flag.
    void Reset();
    // Sizes are checked; false when a field is too long.
    bool AddPackage(DownloadPackage package);
    void SetDisplaySize(uint64_t size) { displaySize_ = size; }
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    void SetProgress(IDownloadProgress* progress) { progress_ = progress; }
    // Free bytes available to the user where path lies (vfs::GetSpace unless replaced).
    void SetSpaceQuery(std::function<bool(const std::string&, uint64_t*)> query) {
        space_ = std::move(query);
    }
    // Settings of every request (time-outs; the CA file for tests comes from the environment).
    void SetRequestSettings(const net::Settings& settings) { settings_ = settings; }

    // From any thread: ends the download as soon as the worker notices (a running request is
    // aborted).
    void Cancel();
    bool Cancelled() const { return cancel_.load(); }

    int Run() override;

    const std::vector<DownloadPackage>& Packages() const { return packages_; }

private:
    struct Entity {
        uint64_t total = 0;
        std::string etag, modified;
        bool Matches(const Entity& other) const;
    };
    struct Plan {
        size_t index = 0;
        std::string name, partial;
        std::string older;  // complete file of an older version, deleted once this is done
        Entity entity;
        uint64_t offset = 0;
    };
    int SizeQuery(const DownloadPackage& package, Entity* entity);
    int Fetch(const DownloadPackage& package, Plan& plan, double scale, double* count);
    int FetchRange(const DownloadPackage& package, Plan& plan, uint64_t first, uint64_t last,
                   double scale, double* count, bool* restart);
    std::string Url(const DownloadPackage& package) const;
    void Progress(double count);

    std::vector<DownloadPackage> packages_;
    std::string folder_;
    uint64_t displaySize_ = 0;
    IDownloadProgress* progress_ = nullptr;
    std::function<bool(const std::string&, uint64_t*)> space_;
    net::Settings settings_;
    std::atomic<bool> cancel_{false};
    net::AbortHandle* abort_ = nullptr;  // the running request's, under abortMutex_
    std::mutex abortMutex_;
};

// The entity record kept beside a partial file.
std::string EntityRecordPath(const std::string& partialPath);

}  // namespace vlnupdate

// The conversion engines' common ground: what the controller asks of every function, the run
// on a worker thread that all six engine bases share, and the six bases with their callback
// bases (the operations through which the pages drive an engine, in slot order).
//
// A run: Start keeps its arguments, waits for an earlier worker to end, resets the counters and
// the cancel flag and starts a worker at the lowest priority. The worker converts the files in
// list order while the cancel flag is clear (the file being converted when the user cancels is
// finished first), then posts the end (counters, or cancelled) to the result page's message
// window; the page shows it on the GUI thread, and a page that is gone never gets it. The
// worker is waited for before the next Start and before the engine goes away.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "platform/loop/loop.h"

namespace vlnimport {

class CWizardPage;

struct Counters {
    int32_t converted = 0;
    int32_t failed = 0;
    int32_t conditional = 0;  // GPS log import only
};

// The payload of kRunEndedMessage.
struct RunEnded : loop::Payload {
    bool cancelled = false;
    Counters counters;
};

// What the main dialog's controller asks of the function it opened.
class IWizardFunction {
public:
    virtual ~IWizardFunction() = default;
    // Makes the function's page objects afresh (their widgets are made by the controller).
    virtual void OpenPages() = 0;
    // The page objects in slot order.
    virtual std::vector<CWizardPage*> PageList() = 0;
    // Deletes the page objects (the function is closed).
    virtual void ClosePages() = 0;
    // True from the start of a conversion until its result page has shown the end.
    virtual bool IsBusy() = 0;
    // Asks the result page to cancel the running conversion.
    virtual void CancelRunning() = 0;
    // Cancels and waits for a running conversion (the program ends).
    virtual void Shutdown() = 0;
};

// The run every engine base shares.
class CConversionRun {
public:
    CConversionRun() = default;
    ~CConversionRun();  // waits for the worker
    CConversionRun(const CConversionRun&) = delete;
    CConversionRun& operator=(const CConversionRun&) = delete;

    // Converts one file: 0 success, non-zero failure; GPS log import also adds to *outcome.
    using ConvertFn = std::function<int(const std::string& source, const std::string& destination,
                                        Counters* outcome)>;
    struct Job {
        std::string sourceFolder;
        std::vector<std::string> files;
        std::string destinationFolder;
        std::string extension;
        // Route import: the base name is the file part of the name (names may hold folders).
        bool fileBaseName = false;
        // GPS log import: ConvertOne reports its three outcomes.
        bool outcomes = false;
        loop::WindowId resultWindow;
    };

    // Waits for an earlier worker, keeps job and convert, resets the counters and the cancel
    // flag, and starts a worker at the lowest priority that calls body (the engine's Run).
    void Start(Job job, ConvertFn convert, std::function<void()> body);
    // The worker's body: converts the kept job's files and posts the end to its result page.
    void Execute();
    void Cancel() { cancel_.store(true); }
    bool IsCancelling() const { return cancel_.load(); }
    // Waits for the worker to end (nothing when none runs).
    void Wait();
    // The counters of the current or last run (any thread).
    Counters counters() const;

private:
    std::thread worker_;
    Job job_;
    ConvertFn convert_;
    std::atomic<bool> cancel_{false};
    mutable std::mutex mutex_;
    Counters counters_;
};

// The source path and the unique destination path of one file of a run; false when the
// destination name cannot be made (too long for a path buffer), which fails the file.
bool DestinationFor(const CConversionRun::Job& job, const std::string& name, std::string* source,
                    std::string* destination);

// ---------------------------------------------------------------------------------------------
// Callback bases: the operations of each engine base in slot order.
// ---------------------------------------------------------------------------------------------

class CBookmarkExportCallBackBase {
public:
    virtual int GetFolderLevel(const std::string& root, const std::string& folder) = 0;
    virtual void SetSource(const std::string& folder, const std::vector<std::string>& files) = 0;
    virtual void Start(const std::string& destination) = 0;
    virtual void Cancel() = 0;
    virtual ~CBookmarkExportCallBackBase() = default;
    virtual void CreatePages() = 0;
    virtual void ReleasePagesSlot() = 0;
    virtual void ReleasePages() = 0;
    virtual void Run() = 0;
    virtual int ConvertOne(const std::string& source, const std::string& destination) = 0;
};
using CGPSExportCallBackBase = CBookmarkExportCallBackBase;

class CBookmarkImportCallBackBase {
public:
    virtual int GetFolderLevel(const std::string& root, const std::string& folder) = 0;
    virtual void SetDestination(const std::string& folder) = 0;
    virtual void Start(const std::string& source, const std::vector<std::string>& files) = 0;
    virtual void Cancel() = 0;
    virtual ~CBookmarkImportCallBackBase() = default;
    virtual void CreatePages() = 0;
    virtual void ReleasePagesSlot() = 0;
    virtual void ReleasePages() = 0;
    virtual void Run() = 0;
    virtual int ConvertOne(const std::string& source, const std::string& destination) = 0;
};

class CGPSImportCallBackBase {
public:
    virtual int GetFolderLevel(const std::string& root, const std::string& folder) = 0;
    virtual void SetDestination(const std::string& folder) = 0;
    virtual void Start(const std::string& source, const std::vector<std::string>& files) = 0;
    virtual void Cancel() = 0;
    virtual ~CGPSImportCallBackBase() = default;
    virtual void CreatePages() = 0;
    virtual void ReleasePagesSlot() = 0;
    virtual void ReleasePages() = 0;
    virtual void Run() = 0;
    // outcome: exactly one of its counts set to 1 (KML import: several tracks may count).
    virtual int ConvertOne(const std::string& source, const std::string& destination,
                           Counters* outcome) = 0;
};

class CRouteExportCallBackBase {
public:
    virtual void SetSource(const std::string& folder, const std::vector<std::string>& files) = 0;
    virtual void Start(const std::string& destination) = 0;
    virtual void Cancel() = 0;
    virtual ~CRouteExportCallBackBase() = default;
    virtual void CreatePages() = 0;
    virtual void ReleasePagesSlot() = 0;
    virtual void ReleasePages() = 0;
    virtual void Run() = 0;
    virtual int ConvertOne(const std::string& source, const std::string& destination) = 0;
};

class CRouteImportCallBackBase {
public:
    virtual void Start(const std::string& source, const std::vector<std::string>& files) = 0;
    virtual void Cancel() = 0;
    virtual ~CRouteImportCallBackBase() = default;
    virtual void CreatePages() = 0;
    virtual void ReleasePagesSlot() = 0;
    virtual void ReleasePages() = 0;
    virtual void Run() = 0;
    virtual int ConvertOne(const std::string& source, const std::string& destination) = 0;
};

// ---------------------------------------------------------------------------------------------
// What the pages of one function share with their engine.
// ---------------------------------------------------------------------------------------------

// The result page as the engine and the controller see it (pages/ConvertPages.h has it).
class CResultPage;
// A page that starts the run (file, destination or own first page).
class CStartingPage;

// State every engine base keeps: its three pages, folders, list, extension and run.
class CEngineState : public IWizardFunction {
public:
    ~CEngineState() override;

    std::vector<CWizardPage*> PageList() override;
    bool IsBusy() override;
    void CancelRunning() override;
    void Shutdown() override;

    const std::string& sourceFolder() const { return source_; }
    const std::string& destinationFolder() const { return destination_; }
    const std::vector<std::string>& files() const { return files_; }
    const std::string& extension() const { return extension_; }
    Counters counters() const { return run_.counters(); }

protected:
    // Pages in slot order: first (selection, store folder or file), second, result.
    void SetPages(std::unique_ptr<CWizardPage> first, std::unique_ptr<CWizardPage> second,
                  std::unique_ptr<CWizardPage> result, CStartingPage* starting,
                  CResultPage* resultPage);
    void DeletePages();
    // The common pages of an export (selection over the store, destination, result) and of an
    // import (store folder, file, result), linked to the engine by these functions.
    using LevelFunction = std::function<int(const std::string& root, const std::string& folder)>;
    using SourceFunction =
        std::function<void(const std::string& folder, const std::vector<std::string>& files)>;
    using FolderFunction = std::function<void(const std::string& folder)>;
    void MakeExportPages(const std::string& root, std::u16string label, std::u16string warning,
                         LevelFunction level, SourceFunction setSource, FolderFunction start,
                         std::function<void()> cancel);
    void MakeImportPages(const std::string& root, std::u16string label, std::u16string warning,
                         bool gpsTexts, LevelFunction level, FolderFunction accept,
                         SourceFunction start, std::function<void()> cancel);
    // Starts the run over the kept folders and list.
    void StartRun(CConversionRun::ConvertFn convert, bool fileBaseName, bool outcomes,
                  std::function<void()> body);
    void WaitForRun() { run_.Wait(); }

    std::string source_;
    std::string destination_;
    std::vector<std::string> files_;
    std::string extension_;
    CConversionRun run_;

private:
    // Deleted in the order result, second, first.
    std::unique_ptr<CWizardPage> first_;
    std::unique_ptr<CWizardPage> second_;
    std::unique_ptr<CWizardPage> result_;
    CStartingPage* starting_ = nullptr;
    CResultPage* resultPage_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The six engine bases. A derived engine overrides CreatePages (its page subclasses) and
// ConvertOne; one whose ConvertOne uses members of its own calls WaitForRun in its destructor.
// ---------------------------------------------------------------------------------------------

// Folder levels below a store root, compared by the components of lexically normal paths:
// 0 the root itself, n for n components below it, -1 outside it.
int StoreFolderLevel(const std::string& root, const std::string& folder);
// The deepest level below a store root that the tool accepts.
inline constexpr int kMaxStoreLevel = 4;

class CBookmarkExportBase : public CBookmarkExportCallBackBase, public CEngineState {
public:
    CBookmarkExportBase();
    int GetFolderLevel(const std::string& root, const std::string& folder) override;
    void SetSource(const std::string& folder, const std::vector<std::string>& files) override;
    void Start(const std::string& destination) override;
    void Cancel() override;
    ~CBookmarkExportBase() override;
    void CreatePages() override;
    void ReleasePagesSlot() override { ReleasePages(); }
    void ReleasePages() override;
    void Run() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;

    void OpenPages() override { CreatePages(); }
    void ClosePages() override { ReleasePagesSlot(); }
    // The bookmark store's root, which the pages show.
    virtual std::string StoreRoot();
};

class CGPSExportBase : public CBookmarkExportBase {
public:
    std::string StoreRoot() override;
    void CreatePages() override;
};

class CBookmarkImportBase : public CBookmarkImportCallBackBase, public CEngineState {
public:
    CBookmarkImportBase();
    int GetFolderLevel(const std::string& root, const std::string& folder) override;
    void SetDestination(const std::string& folder) override;
    void Start(const std::string& source, const std::vector<std::string>& files) override;
    void Cancel() override;
    ~CBookmarkImportBase() override;
    void CreatePages() override;
    void ReleasePagesSlot() override { ReleasePages(); }
    void ReleasePages() override;
    void Run() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;

    void OpenPages() override { CreatePages(); }
    void ClosePages() override { ReleasePagesSlot(); }
    virtual std::string StoreRoot();
};

class CGPSImportBase : public CGPSImportCallBackBase, public CEngineState {
public:
    CGPSImportBase();
    int GetFolderLevel(const std::string& root, const std::string& folder) override;
    void SetDestination(const std::string& folder) override;
    void Start(const std::string& source, const std::vector<std::string>& files) override;
    void Cancel() override;
    ~CGPSImportBase() override;
    void CreatePages() override;
    void ReleasePagesSlot() override { ReleasePages(); }
    void ReleasePages() override;
    void Run() override;
    int ConvertOne(const std::string& source, const std::string& destination,
                   Counters* outcome) override;

    void OpenPages() override { CreatePages(); }
    void ClosePages() override { ReleasePagesSlot(); }
    virtual std::string StoreRoot();
};

class CRouteExportBase : public CRouteExportCallBackBase, public CEngineState {
public:
    CRouteExportBase();
    void SetSource(const std::string& folder, const std::vector<std::string>& files) override;
    void Start(const std::string& destination) override;
    void Cancel() override;
    ~CRouteExportBase() override;
    void CreatePages() override;
    void ReleasePagesSlot() override { ReleasePages(); }
    void ReleasePages() override;
    void Run() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;

    void OpenPages() override { CreatePages(); }
    void ClosePages() override { ReleasePagesSlot(); }
};

class CRouteImportBase : public CRouteImportCallBackBase, public CEngineState {
public:
    CRouteImportBase();
    void Start(const std::string& source, const std::vector<std::string>& files) override;
    void Cancel() override;
    ~CRouteImportBase() override;
    void CreatePages() override;
    void ReleasePagesSlot() override { ReleasePages(); }
    void ReleasePages() override;
    void Run() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;

    void OpenPages() override { CreatePages(); }
    void ClosePages() override { ReleasePagesSlot(); }
};

}  // namespace vlnimport

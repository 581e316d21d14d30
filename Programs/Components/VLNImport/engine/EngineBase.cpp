/*
 * Runs the file conversions of the export and import engines on a worker thread and builds the
 * wizard pages that start, watch and cancel them. CreatePages() hands the pages callbacks into the
 * engine; the page that starts the run calls Start(), which stores the last folders and files and
 * has StartRun() copy them into a job. The worker then goes through Run() to Execute(), which
 * picks a free destination name for each file, calls ConvertOne() and adds to the counters under a
 * mutex. At the end it posts the totals to the result page's window. Engines must end the run
 * before they are destroyed, since the worker calls back into them.
 */
#include "Programs/Components/VLNImport/engine/EngineBase.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "Programs/Components/VLNImport/pages/ConvertPages.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"

namespace vlnimport {

// ---------------------------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------------------------

CConversionRun::~CConversionRun() {
    // Cancelling first keeps the wait short: Execute() stops before its next file. The join is
    // required, as destroying a joinable std::thread ends the process.
    Cancel();
    Wait();
}

void CConversionRun::Wait() {
    // Not joinable before the first start or after an earlier join, so repeated calls do nothing.
    if (worker_.joinable()) worker_.join();
}

Counters CConversionRun::counters() const {
    // Returns a copy of all the counts taken at one moment. The mutex is not recursive, so a
    // caller must not hold it already.
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

void CConversionRun::Start(Job job, ConvertFn convert, std::function<void()> body) {
    // Blocks until an earlier run has ended, without cancelling it. The worker reads job_ and
    // convert_ without a lock, so they may change only after the join, and assigning to a joinable
    // std::thread would end the process.
    Wait();
    job_ = std::move(job);
    convert_ = std::move(convert);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counters_ = Counters{};
    }
    // Cleared before the thread exists. If the worker cleared it, a cancel made right after
    // Start() could be lost.
    cancel_.store(false);
    worker_ = std::thread([body = std::move(body)]() {
        int previous = 0;
        std::error_code ec;
        // The error code is not looked at: if the priority cannot be lowered, the run goes on at
        // the one it has.
        proc::SetThreadPriorityLowest(&previous, ec);
        body();
    });
}

// Runs on the worker thread and works through the files in order. One failing file is counted and
// the next one is still tried.
void CConversionRun::Execute() {
    const Job& job = job_;
    const ConvertFn& convert = convert_;
    for (const std::string& name : job.files) {
        // Cancelling takes effect between files only; a conversion under way is finished and
        // counted.
        if (cancel_.load()) break;
        std::string source;
        std::string destination;
        Counters add;
        // Without a destination the converter is not called, and the file counts as failed.
        if (!DestinationFor(job, name, &source, &destination)) {
            add.failed = 1;
        } else {
            Counters outcome;
            const int failed = convert(source, destination, &outcome);
            // With outcomes set, the converter's own counts are taken and its return value is
            // ignored, so it must fill them in even for a failure. Otherwise 0 counts as one
            // converted file and any other value as one failed.
            if (job.outcomes) {
                add = outcome;
            } else if (failed != 0) {
                add.failed = 1;
            } else {
                add.converted = 1;
            }
        }
        // Locked only for the additions, so counters() never has to wait for a conversion.
        std::lock_guard<std::mutex> lock(mutex_);
        counters_.converted += add.converted;
        counters_.failed += add.failed;
        counters_.conditional += add.conditional;
    }
    // Posted after a cancelled run and for an empty file list too, so the result page learns of
    // the end in those cases as well. The payload carries its own copy of the totals.
    auto ended = std::make_unique<RunEnded>();
    ended->cancelled = cancel_.load();
    ended->counters = counters();
    loop::PostPayload(job.resultWindow, kRunEndedMessage, 0, std::move(ended));
}

// Builds both paths for one file. For "shop.old.txt" and the extension ".dat" the base is
// "shop.old" and the destination "shop.old.dat", or another free name if that one is taken. The
// source is set even when the result is false.
bool DestinationFor(const CConversionRun::Job& job, const std::string& name, std::string* source,
                    std::string* destination) {
    *source = job.sourceFolder + "/" + name;
    // The file part of the name without its extension: the destination stays in its folder
    // whatever the name holds.
    const std::string base = std::filesystem::path(name).stem().string();
    // A name ending in a slash has no file part, and "." and ".." are their own stems; none of
    // them can name a file.
    if (base.empty() || base == "." || base == "..") return false;
    std::string unique;
    // A name that cannot be made unique (too long) fails instead of replacing a file.
    if (!core::MakeUniqueFileName(job.destinationFolder, base, job.extension, &unique)) {
        return false;
    }
    *destination = job.destinationFolder + "/" + unique + job.extension;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Engine state
// ---------------------------------------------------------------------------------------------

CEngineState::~CEngineState() {
    // The worker is joined here, before any member is destroyed, so the order in which the members
    // are declared does not matter to it.
    run_.Cancel();
    run_.Wait();
}

// Lists the pages in wizard order and leaves out absent ones, such as the second page of the route
// import. The engine keeps ownership, so the pointers are invalid after DeletePages().
std::vector<CWizardPage*> CEngineState::PageList() {
    std::vector<CWizardPage*> pages;
    for (CWizardPage* p : {first_.get(), second_.get(), result_.get()}) {
        if (p) pages.push_back(p);
    }
    return pages;
}

// Busy lasts from the start until the result page is finished, not until the thread ends. Without
// pages the answer is false.
bool CEngineState::IsBusy() {
    return starting_ && resultPage_ && starting_->IsStarted() && !resultPage_->IsFinished();
}

void CEngineState::CancelRunning() {
    // Goes through the result page, which was given the engine's cancel callback when it was
    // created.
    if (resultPage_) resultPage_->RequestCancel();
}

// Blocks until the file being converted is done.
void CEngineState::Shutdown() {
    run_.Cancel();
    run_.Wait();
}

// Takes ownership of the three pages. The last two arguments are plain pointers to pages among
// them, kept for IsBusy(), CancelRunning() and StartRun(). The second page may be null.
void CEngineState::SetPages(std::unique_ptr<CWizardPage> first, std::unique_ptr<CWizardPage> second,
                            std::unique_ptr<CWizardPage> result, CStartingPage* starting,
                            CResultPage* resultPage) {
    DeletePages();
    first_ = std::move(first);
    second_ = std::move(second);
    result_ = std::move(result);
    starting_ = starting;
    resultPage_ = resultPage;
}

void CEngineState::DeletePages() {
    // The plain pointers are cleared before the pages they point to are destroyed, so they never
    // dangle.
    starting_ = nullptr;
    resultPage_ = nullptr;
    result_.reset();
    second_.reset();
    first_.reset();
}

// For an export, the first page picks the files in the store and the second picks the destination
// and starts the run.
void CEngineState::MakeExportPages(const std::string& root, std::u16string label,
                                   std::u16string warning, LevelFunction level,
                                   SourceFunction setSource, FolderFunction start,
                                   std::function<void()> cancel) {
    auto result = std::make_unique<CResultPage>(CResultPage::ExportTexts(), std::move(cancel));
    auto second = std::make_unique<CDestinationPage>(std::move(start));
    auto first = std::make_unique<CSelectionPage>(root, std::move(label), std::move(warning),
                                                  std::move(level), std::move(setSource));
    // Taken before the moves below, which leave the unique_ptrs empty.
    CStartingPage* starting = second.get();
    CResultPage* page = result.get();
    SetPages(std::move(first), std::move(second), std::move(result), starting, page);
}

// The reverse of the export: the first page picks the store folder to import into, and the second
// picks the source files and starts the run.
void CEngineState::MakeImportPages(const std::string& root, std::u16string label,
                                   std::u16string warning, bool gpsTexts, LevelFunction level,
                                   FolderFunction accept, SourceFunction start,
                                   std::function<void()> cancel) {
    CResultPage::Texts texts = CResultPage::ImportTexts();
    // Only the GPS import reports conditional results, so only it needs a text for them.
    if (gpsTexts) texts.conditionalSuffix = u"件条件付インポート";
    auto result = std::make_unique<CResultPage>(std::move(texts), std::move(cancel));
    auto second = std::make_unique<CFilePage>(std::move(start));
    auto first = std::make_unique<CStoreFolderPage>(root, std::move(label), std::move(warning),
                                                    std::move(level), std::move(accept));
    CStartingPage* starting = second.get();
    CResultPage* page = result.get();
    SetPages(std::move(first), std::move(second), std::move(result), starting, page);
}

// Gives the run its own copy of the engine's folders and files, so later changes on the pages do
// not reach a running worker. The source, files and destination must be set before this call.
void CEngineState::StartRun(CConversionRun::ConvertFn convert, bool fileBaseName, bool outcomes,
                            std::function<void()> body) {
    CConversionRun::Job job;
    job.sourceFolder = source_;
    job.files = files_;
    job.destinationFolder = destination_;
    job.extension = extension_;
    job.fileBaseName = fileBaseName;
    job.outcomes = outcomes;
    // The window is read at this moment, so the result page's window has to exist by now for the
    // end message to reach it.
    if (resultPage_) job.resultWindow = resultPage_->window();
    run_.Start(std::move(job), std::move(convert), std::move(body));
}

// ---------------------------------------------------------------------------------------------
// Folder levels
// ---------------------------------------------------------------------------------------------

int StoreFolderLevel(const std::string& root, const std::string& folder) {
    // Returns how many folders lie between root and folder, or -1 if folder is not inside root.
    // With the root "/d/store", "/d/store" gives 0, "/d/store/a/b" gives 2, and "/d/store2" gives
    // -1, because whole path parts are compared.
    if (root.empty() || folder.empty()) return -1;
    // Works on the text alone: "a/../b" becomes "b", but links are not followed and the folders
    // need not exist.
    const std::filesystem::path r = std::filesystem::path(root).lexically_normal();
    const std::filesystem::path f = std::filesystem::path(folder).lexically_normal();
    auto ri = r.begin();
    auto fi = f.begin();
    for (; ri != r.end(); ++ri) {
        // "/d/store/" ends in an empty part, which must not be compared with a folder name.
        if (ri->empty()) continue;  // a trailing separator
        if (fi == f.end() || *fi != *ri) return -1;
        ++fi;
    }
    int level = 0;
    for (; fi != f.end(); ++fi) {
        if (fi->empty()) continue;
        // Normalizing leaves ".." only at the start of a relative path. With the root ".." and the
        // folder "../..", one is left over here and means a folder above the root.
        if (*fi == "..") return -1;
        ++level;
    }
    return level;
}

namespace {

std::string BookmarkStore() {
    std::string root;
    core::GetRegistPointFolder(&root, true);
    return root;
}

std::string GpsStore() {
    std::string base;
    // An empty result makes StoreFolderLevel() answer -1 for every folder.
    if (!core::GetProductDataFolder(&base, true)) return {};
    const std::string root = base + "/GPS";
    std::error_code ec;
    // A failure to create the folder is not reported; the path is returned all the same.
    vfs::CreateDirectories(root, ec);
    return root;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Export bases
// ---------------------------------------------------------------------------------------------

CBookmarkExportBase::CBookmarkExportBase() { extension_ = ".dat"; }
// The worker's callbacks hold this, so the run has to be over before this object goes.
CBookmarkExportBase::~CBookmarkExportBase() { WaitForRun(); }

int CBookmarkExportBase::GetFolderLevel(const std::string& root, const std::string& folder) {
    return StoreFolderLevel(root, folder);
}

// Only remembers the selection; nothing runs until the destination page calls Start().
void CBookmarkExportBase::SetSource(const std::string& folder,
                                    const std::vector<std::string>& files) {
    source_ = folder;
    files_ = files;
}

// The last step of the export pages: SetSource() must have been called, or the job has no files.
// The counters argument is dropped because this run counts by return value.
void CBookmarkExportBase::Start(const std::string& destination) {
    destination_ = destination;
    StartRun([this](const std::string& s, const std::string& d,
                    Counters*) { return ConvertOne(s, d); },
             false, false, [this] { Run(); });
}

void CBookmarkExportBase::Cancel() { run_.Cancel(); }

std::string CBookmarkExportBase::StoreRoot() { return BookmarkStore(); }

void CBookmarkExportBase::CreatePages() {
    // Calling this again replaces the old pages; the engine's stored folders and files stay.
    ReleasePages();
    MakeExportPages(
        StoreRoot(), u"ブックマーク", CSelectionPage::kBookmarkLevelWarning,
        [this](const std::string& r, const std::string& f) { return GetFolderLevel(r, f); },
        [this](const std::string& folder, const std::vector<std::string>& files) {
            SetSource(folder, files);
        },
        [this](const std::string& destination) { Start(destination); }, [this] { Cancel(); });
}


void CBookmarkExportBase::ReleasePages() { DeletePages(); }

void CBookmarkExportBase::Run() { run_.Execute(); }

// The base converts nothing and returns 0, so each file would count as converted without being
// written.
int CBookmarkExportBase::ConvertOne(const std::string&, const std::string&) { return 0; }

std::string CGPSExportBase::StoreRoot() { return GpsStore(); }

// Wired like the bookmark export, but with the GPS store, label and level warning.
void CGPSExportBase::CreatePages() {
    ReleasePages();
    MakeExportPages(
        StoreRoot(), u"GPS", CSelectionPage::kGpsLevelWarning,
        [this](const std::string& r, const std::string& f) { return GetFolderLevel(r, f); },
        [this](const std::string& folder, const std::vector<std::string>& files) {
            SetSource(folder, files);
        },
        [this](const std::string& destination) { Start(destination); }, [this] { Cancel(); });
}


// ---------------------------------------------------------------------------------------------
// Import bases
// ---------------------------------------------------------------------------------------------

CBookmarkImportBase::CBookmarkImportBase() { extension_ = ".dat"; }
CBookmarkImportBase::~CBookmarkImportBase() { WaitForRun(); }

int CBookmarkImportBase::GetFolderLevel(const std::string& root, const std::string& folder) {
    return StoreFolderLevel(root, folder);
}

// Called by the first page. Start() relies on it, as it is given only the source.
void CBookmarkImportBase::SetDestination(const std::string& folder) { destination_ = folder; }

void CBookmarkImportBase::Start(const std::string& source, const std::vector<std::string>& files) {
    source_ = source;
    files_ = files;
    StartRun([this](const std::string& s, const std::string& d,
                    Counters*) { return ConvertOne(s, d); },
             false, false, [this] { Run(); });
}

void CBookmarkImportBase::Cancel() { run_.Cancel(); }

std::string CBookmarkImportBase::StoreRoot() { return BookmarkStore(); }

void CBookmarkImportBase::CreatePages() {
    ReleasePages();
    MakeImportPages(
        StoreRoot(), u"ブックマーク", CSelectionPage::kBookmarkLevelWarning, false,
        [this](const std::string& r, const std::string& f) { return GetFolderLevel(r, f); },
        [this](const std::string& folder) { SetDestination(folder); },
        [this](const std::string& folder, const std::vector<std::string>& files) {
            Start(folder, files);
        },
        [this] { Cancel(); });
}


void CBookmarkImportBase::ReleasePages() { DeletePages(); }
void CBookmarkImportBase::Run() { run_.Execute(); }
int CBookmarkImportBase::ConvertOne(const std::string&, const std::string&) { return 0; }

CGPSImportBase::CGPSImportBase() { extension_ = ".dat"; }
CGPSImportBase::~CGPSImportBase() { WaitForRun(); }

int CGPSImportBase::GetFolderLevel(const std::string& root, const std::string& folder) {
    return StoreFolderLevel(root, folder);
}

void CGPSImportBase::SetDestination(const std::string& folder) { destination_ = folder; }

// Passes true for outcomes, unlike the other engines here, so that ConvertOne() can report
// conditional imports through the counters.
void CGPSImportBase::Start(const std::string& source, const std::vector<std::string>& files) {
    source_ = source;
    files_ = files;
    StartRun([this](const std::string& s, const std::string& d,
                    Counters* outcome) { return ConvertOne(s, d, outcome); },
             false, true, [this] { Run(); });
}

void CGPSImportBase::Cancel() { run_.Cancel(); }

std::string CGPSImportBase::StoreRoot() { return GpsStore(); }

void CGPSImportBase::CreatePages() {
    ReleasePages();
    MakeImportPages(
        StoreRoot(), u"GPS", CSelectionPage::kGpsLevelWarning, true,
        [this](const std::string& r, const std::string& f) { return GetFolderLevel(r, f); },
        [this](const std::string& folder) { SetDestination(folder); },
        [this](const std::string& folder, const std::vector<std::string>& files) {
            Start(folder, files);
        },
        [this] { Cancel(); });
}


void CGPSImportBase::ReleasePages() { DeletePages(); }
void CGPSImportBase::Run() { run_.Execute(); }

int CGPSImportBase::ConvertOne(const std::string&, const std::string&, Counters* outcome) {
    // Must be set here: with outcomes on, returning 0 alone would leave the file uncounted.
    outcome->converted = 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Route bases
// ---------------------------------------------------------------------------------------------

CRouteExportBase::CRouteExportBase() { extension_ = ".vlr"; }
CRouteExportBase::~CRouteExportBase() { WaitForRun(); }

void CRouteExportBase::SetSource(const std::string& folder, const std::vector<std::string>& files) {
    source_ = folder;
    files_ = files;
}

void CRouteExportBase::Start(const std::string& destination) {
    destination_ = destination;
    StartRun([this](const std::string& s, const std::string& d,
                    Counters*) { return ConvertOne(s, d); },
             false, false, [this] { Run(); });
}

void CRouteExportBase::Cancel() { run_.Cancel(); }

// Builds its pages itself instead of using MakeExportPages(), because routes have a selection page
// of their own that takes no label, warning or level check.
void CRouteExportBase::CreatePages() {
    ReleasePages();
    auto result = std::make_unique<CResultPage>(CResultPage::ExportTexts(),
                                                [this] { Cancel(); });
    auto second = std::make_unique<CDestinationPage>(
        [this](const std::string& destination) { Start(destination); });
    second->SetLabel(u"エクスポート先を指定");
    std::string routes;
    core::GetRouteFolder(&routes, true);
    auto first = std::make_unique<CRouteSelectionPage>(
        routes, [this](const std::string& folder, const std::vector<std::string>& files) {
            SetSource(folder, files);
        });
    CStartingPage* starting = second.get();
    CResultPage* page = result.get();
    SetPages(std::move(first), std::move(second), std::move(result), starting, page);
}

void CRouteExportBase::ReleasePages() { DeletePages(); }
void CRouteExportBase::Run() { run_.Execute(); }
int CRouteExportBase::ConvertOne(const std::string&, const std::string&) { return 0; }

CRouteImportBase::CRouteImportBase() {
    extension_ = ".vlr";
}
CRouteImportBase::~CRouteImportBase() { WaitForRun(); }

void CRouteImportBase::Start(const std::string& source, const std::vector<std::string>& files) {
    source_ = source;
    files_ = files;
    // There is no page for choosing the destination, so the route folder is looked up again at
    // each start.
    core::GetRouteFolder(&destination_, true);
    StartRun([this](const std::string& s, const std::string& d,
                    Counters*) { return ConvertOne(s, d); },
             true, false, [this] { Run(); });
}

void CRouteImportBase::Cancel() { run_.Cancel(); }

void CRouteImportBase::CreatePages() {
    ReleasePages();
    auto result = std::make_unique<CResultPage>(CResultPage::ImportTexts(),
                                                [this] { Cancel(); });
    auto first = std::make_unique<CFilePage>(
        [this](const std::string& folder, const std::vector<std::string>& files) {
            Start(folder, files);
        });
    // The file page is both the first page and the one that starts the run. With no second page,
    // PageList() returns two pages.
    CStartingPage* starting = first.get();
    CResultPage* page = result.get();
    SetPages(std::move(first), nullptr, std::move(result), starting, page);
}

void CRouteImportBase::ReleasePages() { DeletePages(); }
void CRouteImportBase::Run() { run_.Execute(); }
int CRouteImportBase::ConvertOne(const std::string&, const std::string&) { return 0; }

}  // namespace vlnimport

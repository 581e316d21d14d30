/*
 * Fetches map data over HTTP and keeps it in a cache. The loader looks in the cache first, asks
 * the server when an entry is missing, stale or damaged, checks what arrives, and stores it before
 * handing it out. Beneath it the transport carries out one GET at a time, while a watchdog thread
 * ends a request that outlasts its total limit. The two threads, and whoever calls Abort, meet in
 * the state under mutex_. Server addresses come from the registry, with defaults where a value is
 * missing or unusable.
 */
#include "Programs/Applications/VLNMap/reqthread/MapLoader.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnmap {
namespace {

// The whole text must be one decimal number once blanks are trimmed: " 120 " gives 120, while "12,
// 12", "-5", an empty text or a number beyond 64 bits gives nullopt.
std::optional<uint64_t> ParseLength(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    uint64_t value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Writes to out only when the value exists, converts to code page 932 without loss and passes
// IsUsableSetting. On false the caller's default therefore stays in place.
bool ReadString(const reg::Key& key, const char16_t* name, std::string* out) {
    std::u16string value;
    if (key.QueryString(name, &value) != reg::Status::kOk) return false;
    bool ok = true;
    const std::string bytes = text::ToCp932(value, &ok);
    if (!ok || !IsUsableSetting(bytes)) return false;
    *out = bytes;
    return true;
}

}  // namespace

net::Settings CNetTransport::DefaultSettings() {
    net::Settings s;
    s.connect_timeout_ms = 20000;
    s.low_speed_bytes = 1;
    s.low_speed_seconds = 30;
    // 16 MiB, that is 16777216 bytes.
    s.max_body_bytes = 16u * 1024u * 1024u;
    s.body_only_for_200 = true;
    return s;
}

CNetTransport::CNetTransport(net::Settings settings, std::chrono::milliseconds totalLimit)
    : settings_(std::move(settings)), totalLimit_(totalLimit) {
    // Set whatever the caller passed, because HttpGet judges any other status by its code alone
    // and has no use for that body.
    settings_.body_only_for_200 = true;
}

CNetTransport::~CNetTransport() {
    {
        // The flag changes under the lock so that Watch can't test it, miss the notification and
        // then sleep on; the join below would never return.
        std::lock_guard<std::mutex> lock(mutex_);
        stopWatch_ = true;
    }
    watch_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

// HttpGet tests aborted_ and publishes running_ under this same lock. So an abort either stops a
// request before it starts or finds its handle here; none slips through between the two.
void CNetTransport::Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    if (running_) running_->Abort();
}

// Body of the watchdog thread. It sleeps while no request runs, then waits for the current one to
// end or for its deadline. The lock is held except while waiting, so running_ can't change between
// a test and its use.
void CNetTransport::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopWatch_) {
        if (!running_) {
            watch_.wait(lock);
            continue;
        }
        const uint64_t serial = runSerial_;
        // The serial tells a new request from the one being timed. If one ends and the next begins
        // before this thread wakes, running_ is set again, and only the changed serial shows that
        // deadline_ now belongs to another request.
        const auto over = [&] { return stopWatch_ || !running_ || runSerial_ != serial; };
        // True means the request ended or the watch is stopping, so the loop starts over. False
        // means the deadline passed with the same request still running.
        if (watch_.wait_until(lock, deadline_, over)) continue;
        running_->Abort();
        // Waits for the aborted request to leave; going round the loop instead would find the
        // deadline still past and abort it again and again.
        watch_.wait(lock, over);
    }
}

// Body is filled only on kGetOk and is empty after any other result. Blocks until the request
// completes, fails or is aborted.
int32_t CNetTransport::HttpGet(const std::string& host, const std::string& object,
                               double ifModifiedSince, std::vector<uint8_t>* body) {
    body->clear();
    std::shared_ptr<net::AbortHandle> abort = std::make_shared<net::AbortHandle>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (aborted_) return kGetSendFailed;
        running_ = abort;
        ++runSerial_;
        deadline_ = std::chrono::steady_clock::now() + totalLimit_;
        // The watchdog starts with the first request and serves all later ones. It is created with
        // the lock held, so it first sees running_, the serial and the deadline as a complete set.
        if (!watchdog_.joinable()) {
            try {
                watchdog_ = std::thread(&CNetTransport::Watch, this);
            } catch (const std::system_error&) {
                // Without a watchdog nothing would enforce the total limit, so the request is
                // given up before anything is sent.
                running_.reset();
                return kGetNoInternet;
            }
        }
    }
    watch_.notify_all();
    net::Request request;
    request.method = "GET";
    request.url = "http://" + host;
    if (object.empty() || object.front() != '/') request.url.push_back('/');
    request.url += object;
    request.user_agent = text::ToCp932(kLoaderAgent);
    if (ifModifiedSince > 0) {
        // "If-Modified-Since: <date>\r\n", sent as it stands (with the blank after the colon).
        const std::optional<std::string> line = IfModifiedSinceHeader(ifModifiedSince);
        if (line) {
            const size_t colon = line->find(':');
            // The length leaves out the colon and the closing CR LF. With a 29-character date the
            // line has 50 characters and its colon at 17: 50 - 17 - 3 = 30, the blank and the
            // date.
            request.headers.push_back(
                {line->substr(0, colon), line->substr(colon + 1, line->size() - colon - 3)});
        }
    }
    request.settings = settings_;
    net::Response response = net::Perform(request, abort.get());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // From here on a late Abort or deadline no longer reaches this finished request; the
        // notification below sends the watchdog back to its idle wait.
        running_.reset();
    }
    watch_.notify_all();
    // Tested before the stage, so a request ended by Abort or by the watchdog gives the same
    // result however far it had got.
    if (response.aborted) return kGetSendFailed;
    switch (response.stage) {
        case net::Stage::Setup:
            return kGetOpenFailed;
        case net::Stage::Connect:
        case net::Stage::Send:
            return kGetSendFailed;
        case net::Stage::Status:
            return kGetStatusFailed;
        case net::Stage::Body:
            // A body that breaks off matters only for a 200; for any other status the code already
            // is the answer.
            return response.status == 200 ? kGetReadFailed : HttpResultOfStatus(response.status);
        case net::Stage::Complete:
            break;
    }
    if (response.status != 200) return HttpResultOfStatus(response.status);
    // A body that is not what its Content-Length announced is not the answer.
    if (const std::optional<std::string> length = response.headers.Find("Content-Length")) {
        const std::optional<uint64_t> announced = ParseLength(*length);
        // An unreadable length counts as a mismatch. An answer without the header is accepted at
        // the size it came.
        if (!announced || *announced != response.body.size()) return kGetReadFailed;
    }
    body->assign(response.body.begin(), response.body.end());
    return kGetOk;
}

// Each value is read on its own, so one that is missing or unusable leaves just that setting at
// its default.
LoaderSettings ReadLoaderSettings() {
    LoaderSettings s;
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kMapSettingsKey, reg::Access::kRead, &key) !=
        reg::Status::kOk) {
        return s;
    }
    ReadString(key, u"Host", &s.host);
    ReadString(key, u"MapURI", &s.mapUri);
    ReadString(key, u"ScaleMaskURI", &s.scaleMaskUri);
    ReadString(key, u"LandNameURI", &s.landNameUri);
    ReadString(key, u"LogoTableURI", &s.logoTableUri);
    ReadString(key, u"MapPoiURI", &s.mapPoiUri);
    ReadString(key, u"MultiMapPoiURI", &s.multiMapPoiUri);
    ReadString(key, u"DetailPoiURI", &s.detailPoiUri);
    return s;
}

std::string ReadUpdateObjectName() {
    std::string value = "VLUpdate2.xml";
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kMapSettingsKey, reg::Access::kRead, &key) ==
        reg::Status::kOk) {
        ReadString(key, u"VLUpdateURI", &value);
    }
    return value;
}

CMapLoader::CMapLoader(IMapTransport* transport, LoaderSettings settings)
    : transport_(transport), settings_(std::move(settings)) {}

int32_t CMapLoader::HttpGet(const std::string& object, double ifModifiedSince,
                            std::vector<uint8_t>* out) {
    // A loader may be built without a transport; it then works from the cache, and each download
    // reports no connection.
    if (!transport_) return kGetNoInternet;
    return transport_->HttpGet(settings_.host, object, ifModifiedSince, out);
}

// The two notices stay paired whatever the result, so a listener that shows activity at the first
// can rely on the second.
int32_t CMapLoader::Download(const std::string& object, double ifModifiedSince,
                             std::vector<uint8_t>* out) {
    sink_->Notify(kNotifyDownloadBegins);
    const int32_t result = HttpGet(object, ifModifiedSince, out);
    sink_->Notify(kNotifyDownloadEnds);
    return result;
}

// Returns kCacheOk only for bytes that pass the check. A failed read comes back with its own code
// and leaves the entry alone.
int CMapLoader::ReadChecked(const std::string& key, const CDtCheck& check,
                            std::vector<uint8_t>* out) {
    const int read = cache_.Read(key, out);
    if (read != kCacheOk) return read;
    if (check.Check(out->data(), out->size())) return kCacheOk;
    // A damaged entry is of no use to anyone: it goes, and answers as missing.
    out->clear();
    cache_.Delete(key);
    return kCacheNotFound;
}

// Returns 0 when the caller may go on and deliver the data, even if it was not stored: a full or
// switched-off cache costs only the copy. Any other result is a loader status, and the callers
// then drop the downloaded data.
int32_t CMapLoader::StoreAnswer(const std::string& key, const std::vector<uint8_t>& data) {
    cache_.SetStoringEnabled(storing_.load());
    const int stored = cache_.Store(key, data.data(), static_cast<uint32_t>(data.size()),
                                    mapDataDate_);
    switch (stored) {
        case kCacheOk:
        case kCacheStoringOff:
        case kCacheNotOpen:
            return 0;
        case kCacheBeforeOverflow:
            sink_->Notify(kNotifyBeforeOverflow);
            return 0;
        case kCacheLastChance:
            sink_->Notify(kNotifyLastChance);
            return 0;
        case kCacheNoSpace:
            sink_->Notify(kNotifyNotEnoughSpace);
            return 0;
        default:
            sink_->Notify(kNotifyWriteError);
            return LoaderStatusOfCache(stored);
    }
}

// Offline, any entry that passes its check will do, however old. Online, a fresh entry is used as
// it is, a stale one is confirmed or replaced by a conditional request, and everything else is
// downloaded whole.
int32_t CMapLoader::FetchData(const MapRequest& request, const CDtCheck& check,
                              std::vector<uint8_t>* out) {
    out->clear();
    const std::string& key = request.cacheKey;
    CacheEntryDates dates;
    const int found = cache_.Lookup(key, &dates);
    if (!online_.load()) {
        if (found != kCacheOk) return LoaderStatusOfCache(found);
        const int read = ReadChecked(key, check, out);
        return read == kCacheOk ? kLoadFromCache : LoaderStatusOfCache(read);
    }
    if (found == kCacheOk) {
        // A mapDataDate_ of 0 switches the age test off. With 45000 there, an entry dated 44990 is
        // stale and one dated 45000 is not.
        const bool stale = mapDataDate_ != 0 && dates.map_data_date < mapDataDate_;
        if (!stale) {
            if (ReadChecked(key, check, out) == kCacheOk) return kLoadFromCache;
            // The entry was damaged and is gone: fetched again below.
        } else {
            std::vector<uint8_t> answer;
            const int32_t got = Download(request.object, dates.map_data_date, &answer);
            if (got == kGetNotModified) {
                if (ReadChecked(key, check, out) == kCacheOk) return kLoadFromCache;
                // Not modified, but the copy is unusable: fetched again whole below.
            } else if (got == kGetNotFound) {
                // The server has no such data any more, so the old copy goes too. The other
                // failures below leave it in the cache.
                cache_.Delete(key);
                return kLoadNoSuchData;
            } else if (got != kGetOk) {
                return LoaderStatusOfHttp(got);
            } else {
                if (!check.Check(answer.data(), answer.size())) return kLoadInvalidData;
                // The old entry is replaced only now that the new one is here.
                if (cache_.Delete(key) == kCacheOk) {
                    const int32_t stored = StoreAnswer(key, answer);
                    if (stored != 0) return stored;
                }
                *out = std::move(answer);
                return kLoadDownloaded;
            }
        }
    }
    std::vector<uint8_t> answer;
    const int32_t got = Download(request.object, 0, &answer);
    if (got != kGetOk) return LoaderStatusOfHttp(got);
    if (!check.Check(answer.data(), answer.size())) return kLoadInvalidData;
    const int32_t stored = StoreAnswer(key, answer);
    if (stored != 0) return stored;
    *out = std::move(answer);
    return kLoadDownloaded;
}

int32_t CMapLoader::FetchMapTile(int32_t x, int32_t y, int32_t scaleId,
                                 std::vector<uint8_t>* out) {
    out->clear();
    MeshTile tile{};
    if (!PositionToMeshTile(x, y, scaleId, &tile)) return kLoadOtherError;
    return FetchData(TileRequest(settings_, tile), CMapPOIDtCheck(), out);
}

int32_t CMapLoader::FetchScaleMask(const MeshTile& tile, std::vector<uint8_t>* out) {
    return FetchData(ScaleMaskRequest(settings_, tile), CScaleMaskDtCheck(), out);
}

int32_t CMapLoader::FetchLandNames(const MeshTile& tile, std::vector<uint8_t>* out) {
    return FetchData(LandNameRequest(settings_, tile), CLandNameDtCheck(), out);
}

int32_t CMapLoader::FetchLogoTable(std::vector<uint8_t>* out) {
    return FetchData(LogoTableRequest(settings_), CLogoTableDtCheck(), out);
}

// Details bypass the cache and call HttpGet directly, so no download notices are sent. An empty
// answer means there are no details and is told apart from one that fails the check.
int32_t CMapLoader::FetchLogoDetails(int32_t word1, int32_t word2, int32_t scaleId, int32_t range,
                                     std::vector<uint8_t>* out) {
    out->clear();
    const std::optional<std::string> object =
        LogoDetailObject(settings_, word1, word2, scaleId, range);
    if (!object) return kLoadOtherError;
    std::vector<uint8_t> answer;
    const int32_t got = HttpGet(*object, 0, &answer);
    if (got != kGetOk) return LoaderStatusOfHttp(got);
    if (answer.empty()) return kLoadNoDetails;
    if (!CPOIDetailDtCheck().Check(answer.data(), answer.size())) return kLoadInvalidDetails;
    *out = std::move(answer);
    return kLoadDownloaded;
}

// Works in three passes: settle what the cache can answer and collect the rest, download that in
// groups, then copy outcomes to the duplicates. Entries without loadNeeded are left untouched.
void CMapLoader::FetchTileBatch(std::span<BatchLoad> entries) {
    const bool online = online_.load();
    const CMapPOIDtCheck check;
    struct Pending {
        size_t index;
        std::string key;
        bool cached;  // a stale entry that stays until its successor has arrived
    };
    struct Same {
        size_t index;  // takes the outcome of entry from
        size_t from;
    };
    std::vector<Pending> pending;
    std::vector<BatchTile> tiles;
    std::vector<Same> same;
    for (size_t i = 0; i < entries.size(); ++i) {
        BatchLoad& e = entries[i];
        if (!e.loadNeeded) continue;
        e.data.clear();
        MeshTile tile{};
        if (!PositionToMeshTile(e.x, e.y, e.scaleId, &tile)) {
            e.status = kLoadOtherError;
            continue;
        }
        const std::string key = CacheKeyOf(settings_.host, TileQuery(settings_.mapUri, tile));
        // Pictures that share a data tile load it once (the first of them loads it).
        size_t from = i;
        // The scan starts at 0 and stops at the first match, so from is never itself a duplicate.
        // If entries 0, 2 and 5 are alike, both 2 and 5 point to 0.
        for (size_t k = 0; k < i && from == i; ++k) {
            if (entries[k].loadNeeded && entries[k].x == e.x && entries[k].y == e.y &&
                entries[k].scaleId == e.scaleId) {
                from = k;
            }
        }
        if (from != i) {
            same.push_back({i, from});
            continue;
        }
        CacheEntryDates dates;
        const int found = cache_.Lookup(key, &dates);
        const bool stale = found == kCacheOk && mapDataDate_ != 0 &&
                           dates.map_data_date < mapDataDate_;
        // Offline, a stale entry falls through to the cache read below and is used.
        if (online && (found != kCacheOk || stale)) {
            pending.push_back({i, key, stale});
            // tiles and pending grow together: the same index means the same tile in both, which
            // the grouping below relies on.
            tiles.push_back({e.x, e.y, tile});
            continue;
        }
        if (found == kCacheOk && ReadChecked(key, check, &e.data) == kCacheOk) {
            e.status = kLoadFromCache;
        } else if (online) {
            // A damaged entry was dropped: it is downloaded with the others.
            pending.push_back({i, key, false});
            tiles.push_back({e.x, e.y, tile});
        } else {
            e.status = kLoadNotCached;
        }
    }
    // Batches are made of tiles of one ScaleID (the query names one); at most 32 a request.
    size_t start = 0;
    // Only neighbours are grouped: 40 tiles of one ScaleID make requests of 32 and 8, while
    // ScaleIDs 1, 1, 2, 1 make three requests.
    while (start < pending.size()) {
        size_t end = start + 1;
        while (end < pending.size() && end - start < kMaxBatchTiles &&
               tiles[end].tile.scaleId == tiles[start].tile.scaleId) {
            ++end;
        }
        const std::span<const BatchTile> group(tiles.data() + start, end - start);
        const std::optional<std::string> object = BatchObject(settings_, group);
        std::vector<uint8_t> answer;
        // Stale tiles are fetched whole too, as the date is 0. If no query can be built, nothing
        // is sent and the whole group gets the status for kGetOpenFailed.
        const int32_t got = object ? Download(*object, 0, &answer) : kGetOpenFailed;
        std::vector<std::span<const uint8_t>> blocks;
        BatchSplit split = BatchSplit::kMalformed;
        if (got == kGetOk) split = SplitBatchAnswer(answer, group.size(), &blocks);
        for (size_t n = start; n < end; ++n) {
            const Pending& p = pending[n];
            BatchLoad& e = entries[p.index];
            if (got != kGetOk) {
                e.status = LoaderStatusOfHttp(got);
                continue;
            }
            if (split != BatchSplit::kOk) {
                e.status = kLoadOtherError;
                continue;
            }
            // Blocks answer the group by position: in a group starting at 32, pending tile 35
            // takes block 3.
            const std::span<const uint8_t> block = blocks[n - start];
            if (block.empty()) {
                // An empty block means the server has no data for this tile, so a stale copy goes
                // as well. A block that fails the check below leaves that copy in place.
                if (p.cached) cache_.Delete(p.key);
                e.status = kLoadNoSuchData;
                continue;
            }
            if (!check.Check(block.data(), block.size())) {
                e.status = kLoadInvalidData;
                continue;
            }
            std::vector<uint8_t> data(block.begin(), block.end());
            if (p.cached) cache_.Delete(p.key);
            const int32_t stored = StoreAnswer(p.key, data);
            if (stored != 0) {
                e.status = stored;
                continue;
            }
            e.data = std::move(data);
            e.status = kLoadDownloaded;
        }
        start = end;
    }
    // Runs last because the entries copied from are settled only after all groups. The data is
    // copied, not moved, since several duplicates may share one source.
    for (const Same& s : same) {
        entries[s.index].status = entries[s.from].status;
        entries[s.index].data = entries[s.from].data;
    }
}

}  // namespace vlnmap

#include "Programs/Applications/VLNGps/engine/GpsEngine.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "core/Item.h"
#include "platform/serial/serial.h"

namespace vlngps {

// The reader's part: the port, the stop signal and the log, shared by the engine and its
// reader thread; the thread is the only user of port and log while it runs.
struct GpsReaderState {
    explicit GpsReaderState(GpsLocalClock clock) : log(std::move(clock)) {}

    serial::Port port;
    serial::StopSignal stop;
    CGpsLogFile log;
    bool saveLog = false;
    std::string folder;
    loop::WindowId window;
    std::atomic<bool> running{true};
    std::atomic<uint64_t> latest{0};
    std::mutex pathLock;
    std::string logPath;
};

namespace {

// One notification: the copy of a chunk's record, or an error code.
struct GpsNotice : loop::Payload {
    const GpsReaderState* owner = nullptr;
    uint64_t sequence = 0;
    bool hasRecord = false;
    CGpsInfo record;
    int32_t error = 0;
};

// A carry without any checksum is held up to this size, then written out as it is.
constexpr size_t kMaxCarry = 64 * 1024;

// The end of the last whole checksum ('*' and two characters) of text; 0 when none.
size_t AfterLastChecksum(std::string_view text) {
    for (size_t p = text.size(); p >= 3; --p)
        if (text[p - 3] == '*') return p;
    return 0;
}

void PostError(GpsReaderState& s, int32_t code) {
    auto notice = std::make_unique<GpsNotice>();
    notice->owner = &s;
    notice->error = code;
    loop::PostPayload(s.window, kGpsNotifyMessage, 0, std::move(notice));
}

void RunReader(std::shared_ptr<GpsReaderState> shared) {
    GpsReaderState& s = *shared;
    std::error_code ec;
    // An error ends the run; it is reported only while the engine still runs (a stop under
    // way reports nothing).
    auto fail = [&s](int32_t code) {
        s.port.Close();
        if (s.running.exchange(false)) PostError(s, code);
    };
    auto setPath = [&s] {
        std::lock_guard<std::mutex> lock(s.pathLock);
        s.logPath = s.log.Path();
    };
    if (s.saveLog) {
        if (s.folder.empty() || !s.log.Create(s.folder, ec)) {
            fail(kGpsLogFailed);
            return;
        }
        setPath();
    }

    std::string area, carry;
    char buffer[kGpsReceiveArea];
    while (s.running) {
        size_t got = 0;
        const serial::Port::ReadResult result =
            s.port.Read(buffer, kGpsReceiveArea - area.size(), &got, &s.stop, -1, ec);
        if (result == serial::Port::ReadResult::kStopped) break;
        if (result == serial::Port::ReadResult::kTimeout) continue;
        if (result == serial::Port::ReadResult::kFailed) {
            fail(kGpsDetached);
            break;
        }
        area.append(buffer, got);
        if (area.size() < kGpsReceiveArea) continue;

        // A full area is cut just after its last checksum; without one it is carried whole.
        const size_t cut = AfterLastChecksum(area);
        if (cut == 0) {
            carry += area;
            area.clear();
            if (carry.size() > kMaxCarry) {
                if (s.log.IsOpen() && !s.log.Write(carry, ec)) {
                    fail(kGpsLogFailed);
                    break;
                }
                carry.clear();
            }
            continue;
        }
        std::string chunk = carry;
        chunk.append(area, 0, cut);
        carry.assign(area, cut);
        area.clear();
        if (s.log.IsOpen() && !s.log.Write(chunk, ec)) {
            fail(kGpsLogFailed);
            break;
        }
        auto notice = std::make_unique<GpsNotice>();
        notice->owner = &s;
        notice->hasRecord = true;
        ParseNmea(chunk, &notice->record);
        notice->sequence = ++s.latest;
        loop::PostPayload(s.window, kGpsNotifyMessage, 0, std::move(notice));
    }

    // The text held at the end goes into the log up to its last checksum; then the log takes
    // its final name.
    if (s.log.IsOpen()) {
        const std::string held = carry + area;
        const size_t cut = AfterLastChecksum(held);
        bool ok = cut == 0 || s.log.Write(std::string_view(held).substr(0, cut), ec);
        ok = s.log.Finish(ec) && ok;
        setPath();
        if (!ok) PostError(s, kGpsLogFailed);
    }
}

}  // namespace

bool GpsRateAllowed(uint32_t settableRates, uint32_t rate) {
    if (rate == 0) return false;
    if (settableRates == 0 || (settableRates & serial::kBaudUser)) return true;
    const uint32_t bit = serial::RateCapability(rate);
    return bit != 0 && (settableRates & bit) != 0;
}

// ---------------------------------------------------------------------------------------------
// CGpsEngine
// ---------------------------------------------------------------------------------------------
CGpsEngine::CGpsEngine()
    : window_([this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
          return OnMessage(msg, wparam, lparam);
      }) {}

CGpsEngine::~CGpsEngine() {
    Stop();
    window_.Destroy();
}

const core::DispatchEntry<CGpsEngine>* CGpsEngine::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using O = CGpsEngine;
    static const core::DispatchEntry<O> kRows[] = {
        {&O::DispStart, nullptr, M, u"StartGpsEngine", 1},   // 1000
        {&O::DispStop, nullptr, M, u"StopGpsEngine"},         // 1001
        {nullptr, &O::PutFrame, P, u"FrameInterface"},        // 1002
        {nullptr, &O::PutCallback, P, u"GpsStatusCB"},        // 1003
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

bool CGpsEngine::ReaderRunning() const { return reader_ && reader_->running; }

int32_t CGpsEngine::Start(int32_t portNo, uint32_t rate, bool saveLog) {
    if (IsRunning()) return 0;
    // A run that ended by itself (an error) leaves its thread to be collected.
    if (thread_.joinable()) {
        if (reader_) reader_->stop.Raise();
        thread_.join();
    }
    reader_.reset();
    running_ = false;

    std::string path;
    if (!serial::PortPath(portNo, &path)) return 0;
    auto state = std::make_shared<GpsReaderState>(clock_);
    if (!state->stop.ok()) return 0;
    std::error_code ec;
    if (!state->port.Open(path, ec)) return 0;
    if (!GpsRateAllowed(state->port.SettableRates(), rate) || !state->port.Configure(rate, ec))
        return 0;
    if (settleMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settleMs_));

    state->saveLog = saveLog;
    state->folder = logFolder_;
    if (saveLog && state->folder.empty() && !GetGpsFolder(&state->folder, true))
        state->folder.clear();  // the reader reports the log as failed
    state->window = window_.id();
    try {
        thread_ = std::thread(RunReader, state);
    } catch (...) {
        return 0;
    }
    reader_ = std::move(state);
    running_ = true;
    lastFixMode_ = 0;
    return 1;
}

void CGpsEngine::Stop() {
    ReleaseLayer();
    if (reader_) {
        reader_->running = false;
        reader_->stop.Raise();
    }
    if (thread_.joinable()) thread_.join();
    if (reader_) reader_->port.Close();
    lastFixMode_ = 0;
    running_ = false;
}

std::string CGpsEngine::LastLogPath() const {
    if (!reader_) return {};
    std::lock_guard<std::mutex> lock(reader_->pathLock);
    return reader_->logPath;
}

void CGpsEngine::ReleaseLayer() {
    if (!layer_) return;
    layer_ = nullptr;
    if (frame_) {
        // No layer: a null object, which the map takes as taking the layer away (an empty
        // value is not an object and would leave the mark on the map).
        com::Variant name(u"Gps"), none(static_cast<IDispatch*>(nullptr));
        frame_.Invoke2(u"SetObject", &name, &none);
    }
}

intptr_t CGpsEngine::OnMessage(uint32_t msg, uintptr_t, intptr_t lparam) {
    if (msg != kGpsNotifyMessage) return 0;
    const GpsNotice* notice = loop::PayloadCast<GpsNotice>(lparam);
    if (!notice) {
        CallStatus(-3);
        return 0;
    }
    if (!notice->hasRecord) {
        CallStatus(notice->error);
        return 0;
    }
    // Only the newest record of the running reader; a newer one is waiting behind an older.
    if (!reader_ || notice->owner != reader_.get() || notice->sequence != reader_->latest) return 0;
    // The page's callback runs (and may run a loop): records meanwhile are passed over.
    if (inCallback_) return 0;
    HandleRecord(notice->record);
    return 0;
}

void CGpsEngine::HandleRecord(const CGpsInfo& record) {
    if (!running_) return;
    if (record.IsFix()) UpdateLayer(record);
    if (callback_ && record.FixMode != 0 && record.FixMode != lastFixMode_) {
        lastFixMode_ = record.FixMode;
        CallStatus(record.FixMode);
    }
}

void CGpsEngine::CallStatus(int32_t code) {
    if (!callback_) return;
    if (inCallback_) {
        pendingCodes_.push_back(code);
        return;
    }
    // The page may drop the engine from inside its callback.
    com::Ptr<CGpsEngine> self(this);
    inCallback_ = true;
    for (;;) {
        com::DispPtr callback = callback_;
        if (callback) {
            com::Variant value = code > 0 ? com::Variant(static_cast<uint32_t>(code))
                                          : com::Variant(code);
            callback.Invoke1(DISPID_VALUE, &value);
        }
        if (pendingCodes_.empty()) break;
        code = pendingCodes_.front();
        pendingCodes_.erase(pendingCodes_.begin());
    }
    inCallback_ = false;
}

void CGpsEngine::UpdateLayer(const CGpsInfo& record) {
    if (!layer_) {
        layer_ = com::Make<CGpsIconLayer>();
        if (!layer_) return;
    }
    com::DispPtr item = core::NewItem();
    if (!item) return;
    com::Variant longitude(record.Longitude), latitude(record.Latitude);
    item.PutPropertyByName(u"Longitude", &longitude);
    item.PutPropertyByName(u"Latitude", &latitude);
    layer_->Create(item.Get());
    layer_->ActivateAll(true);
    if (!frame_) return;
    com::DispPtr frame = frame_;
    com::Variant name(u"Gps"), layer(layer_->Dispatch());
    frame.Invoke2(u"SetObject", &name, &layer);
    frame.Invoke1(u"ActivateObject", &name);
    // Arguments in reverse order: source name, longitude, latitude.
    com::Variant args[3] = {com::Variant(record.Latitude), com::Variant(record.Longitude),
                            com::Variant(u"")};
    frame.InvokeN(u"SetPosition", args, 3);
}

HRESULT CGpsEngine::DispStart(DISPPARAMS* p, VARIANT* r) {
    com::DispPtr settings = core::DispArgs(p).Obj(0);
    int32_t portNo = 0, rate = 0, saveLog = 0;
    if (settings) {
        com::Variant v;
        if (SUCCEEDED(settings.GetPropertyByName(u"PortNo", &v))) portNo = com::ToI4(v);
        v = com::Variant();
        if (SUCCEEDED(settings.GetPropertyByName(u"BaudRate", &v))) rate = com::ToI4(v);
        v = com::Variant();
        if (SUCCEEDED(settings.GetPropertyByName(u"SaveLog", &v))) saveLog = com::ToI4(v);
    }
    const int32_t result = rate > 0 ? Start(portNo, static_cast<uint32_t>(rate), saveLog != 0) : 0;
    return core::SetResult(r, com::Variant(result));
}

HRESULT CGpsEngine::DispStop(DISPPARAMS*, VARIANT*) {
    Stop();
    return S_OK;
}

HRESULT CGpsEngine::PutFrame(DISPPARAMS* p, VARIANT*) {
    frame_ = core::DispArgs(p).Obj(0);
    return S_OK;
}

HRESULT CGpsEngine::PutCallback(DISPPARAMS* p, VARIANT*) {
    callback_ = core::DispArgs(p).Obj(0);
    return S_OK;
}

}  // namespace vlngps

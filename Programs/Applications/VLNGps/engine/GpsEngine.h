// The GPS engine: a receiver on a serial port, its text recorded into a GPS log, each chunk
// parsed into a position handed to the GUI thread, the position mark moved and the map
// centred, fix-mode changes and errors reported to the page's callback.
//
// Script names (DISPID 1000 + row): StartGpsEngine(settings) 1000, StopGpsEngine() 1001,
// FrameInterface (write) 1002, GpsStatusCB (write) 1003. The callback receives a new fix mode
// (1, 2, 3), -1 when the receiver is gone, -2 when the log cannot be created, written or named.
//
// Threads: the reader thread owns the port and the log while it runs; everything else is the
// GUI thread's. Each chunk's record is posted as a copy (message 1124); only the newest waiting
// record is handled. A stop wakes the reader through its stop signal and waits for it to end:
// the reader writes the text it holds up to its last checksum and gives the log its final name
// before it ends. The thread is never killed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNGps/engine/GpsIconLayer.h"
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "core/Dispatch.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"
#include "platform/loop/loop.h"

namespace vlngps {

// The message of the reader's notifications (WM_USER + 100).
inline constexpr uint32_t kGpsNotifyMessage = loop::kUserMessage + 100;
// The receive area of the reader: text is handled in chunks of this many bytes.
inline constexpr size_t kGpsReceiveArea = 255;
// Codes of the status callback.
inline constexpr int32_t kGpsDetached = -1;
inline constexpr int32_t kGpsLogFailed = -2;

// Whether a port with these settable rates takes the rate: any rate when the mask is 0 or has
// the flag for rates of the port's own, else only a rate whose capability bit is set.
bool GpsRateAllowed(uint32_t settableRates, uint32_t rate);

struct GpsReaderState;

class CGpsEngine : public core::IDispatchNoTIImpl<CGpsEngine> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CGpsEngine>* GetDispatchEntries();

    // 1 when the port is open and the reader runs; 0 when already running or the port
    // cannot be opened or set up.
    int32_t Start(int32_t portNo, uint32_t rate, bool saveLog);
    void Stop();
    // Between a successful start and the stop or a reader error.
    bool IsRunning() const { return running_ && ReaderRunning(); }
    void SetFrame(IDispatch* frame) { frame_ = frame; }
    void SetStatusCallback(IDispatch* callback) { callback_ = callback; }

    // Where new logs go (the GPS folder unless set) and the clock that names them.
    void SetLogFolder(std::string folder) { logFolder_ = std::move(folder); }
    void SetClock(GpsLocalClock clock) { clock_ = std::move(clock); }
    // Time the receiver is given after the port is set up (1000 ms).
    void SetSettleTime(int ms) { settleMs_ = ms; }
    // The log of the last run (its final name once the reader has ended).
    std::string LastLogPath() const;
    CGpsIconLayer* Layer() const { return layer_.Get(); }

    HRESULT DispStart(DISPPARAMS* p, VARIANT* r);
    HRESULT DispStop(DISPPARAMS* p, VARIANT* r);
    HRESULT PutFrame(DISPPARAMS* p, VARIANT* r);
    HRESULT PutCallback(DISPPARAMS* p, VARIANT* r);

protected:
    CGpsEngine();
    virtual ~CGpsEngine();
    template <class, class>
    friend class com::Object;

private:
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    void HandleRecord(const CGpsInfo& record);
    void CallStatus(int32_t code);
    void UpdateLayer(const CGpsInfo& record);
    void ReleaseLayer();
    bool ReaderRunning() const;

    loop::MessageWindow window_;
    com::Ptr<CGpsIconLayer> layer_;
    com::DispPtr frame_;
    com::DispPtr callback_;
    std::thread thread_;
    std::shared_ptr<GpsReaderState> reader_;
    std::string logFolder_;
    GpsLocalClock clock_ = SystemLocalClock;
    int settleMs_ = 1000;
    int32_t lastFixMode_ = 0;
    bool running_ = false;
    bool inCallback_ = false;
    std::vector<int32_t> pendingCodes_;
};

}  // namespace vlngps

// The map object: the map engine as the frame and the scripts see it (the frame's Map). It
// holds the request thread, the picture managers, the style tables, its views, the layer
// storages and the settings of profile section "Map", receives the request thread's results on
// the GUI thread and hands them on to its views, its Advise sinks or the frame.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/LayerStorage.h"
#include "Programs/Applications/VLNMap/canvas/Palette.h"
#include "Programs/Applications/VLNMap/MapIds.h"
#include "Programs/Applications/VLNMap/object/PictureBuilderAdapter.h"
#include "Programs/Applications/VLNMap/pictures/MapPictures.h"
#include "Programs/Applications/VLNMap/pictures/PrintUnits.h"
#include "Programs/Applications/VLNMap/render/MapStyles.h"
#include "Programs/Applications/VLNMap/reqthread/RequestDataThread.h"
#include "Programs/Applications/VLNMap/view/MapViewInterface.h"
#include "Programs/Applications/VLNMap/view/ViewCommon.h"
#include "core/Dispatch.h"

namespace vlnmap {

// Answers of the Note mode.
inline constexpr int kNoteUnknown = -1;

// The settings of section "Map".
struct MapSettings {
    std::u16string palette = u"標準.plx";
    std::u16string note = u"AllDisplay";
    int16_t division = 0;
    int16_t centerMark = -1;
    int16_t lGage = -1;
    int16_t logo = -1;
    int16_t arrow = 0;
    int16_t tSignal = -1;
    int32_t magnify = 1;
    std::u16string copyright;
    std::string dataFolder;  // UTF-8 path
    int16_t cache = -1;
    int32_t cache32 = -1;
};

// What the map object is built from; tests give fakes.
struct MapObjectParts {
    std::unique_ptr<IMapTransport> transport;
    LoaderSettings loader;
    // When set, used in place of the picture managers (tests).
    IPictureBuilder* builder = nullptr;
    WaitClock clock = WaitClock::System();
    std::chrono::milliseconds startDelay{1000};
    FreeSpaceFunction freeSpace;
    // The map data's default folder; empty: the user's application data MapCache folder.
    std::string defaultFolder;
};

class CMapObject : public core::IDispatchNoTIImpl<CMapObject>,
                   public core::CConnectFrame<CMapObject>,
                   public CRequestDataThreadCallBack,
                   public CMapViewHost {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CMapObject>* GetDispatchEntries();

    // Made by the class factory: the real parts.
    HRESULT FinalConstruct();
    // Builds the request thread and the picture managers from parts (once).
    HRESULT Init(MapObjectParts parts);

    // ---- CMapViewHost ----
    CRequestDataThread* RequestThread() override { return thread_.get(); }
    CMapPictureManager* Pictures() override { return pictures_.get(); }
    CMapPrintManager* PrintPictures() override { return print_.get(); }
    com::Ptr<CLayerStorage> LayerStorageOf(int32_t number) override { return layers_.Get(number); }
    com::Ptr<CRouteLayerStorage> RouteLayerStorageOf(int32_t number) override {
        return routeLayers_.Get(number);
    }
    void UsePictureRoutes(int32_t number) override;
    int32_t MapMagnify() const override { return settings_.magnify; }
    bool MapCenterMark() const override { return settings_.centerMark != 0; }
    bool MapLGage() const override { return settings_.lGage != 0; }
    std::u16string MapCopyright() const override { return settings_.copyright; }
    void InvalidateViews() override;
    void QueueReload() override;
    int64_t& LastInvalidation() override { return lastInvalidation_; }
    int64_t NowMs() override { return clock_.nowMs(); }
    void SleepMs(int64_t ms) override { clock_.sleepMs(ms); }
    void RemoveView(IMapView* view) override;
    void ViewNeedsPictures(IMapView* view, size_t pictures) override;

    // ---- CRequestDataThreadCallBack ----
    void OnPictureDone(const MapPictureKey& key, int32_t status) override;
    void OnPrintPictureDone(int32_t x, int32_t y, int32_t scaleId, int32_t status) override;
    void OnLandNameDone(int32_t longitude, int32_t latitude) override;
    void OnScaleMaskDone(int32_t longitude, int32_t latitude) override;
    bool OnReduceProgress() override;
    void OnReduceComplete() override;
    void OnViewsReset() override;
    void OnUpdateInfoDone() override;
    void OnLogoTableDone(int32_t status) override;
    void OnLabelAnswer(const std::array<int32_t, 5>& words, const std::string& text) override;
    void OnWriteError() override;
    void OnLastChance() override;
    void OnBeforeOverflow() override;
    void OnNotEnoughSpace() override;
    void OnCheckCacheDataDone(int32_t status, uint32_t flags) override;
    bool OnConvertProgress(int32_t permille) override;
    void OnConvertDone(int32_t status) override;
    void OnLogoAnswer(bool near) override;
    void OnLogoInfoDone(int32_t status, IDispatch* container) override;
    void OnDrainTick() override;

    // ---- for the module and tests ----
    const MapSettings& Settings() const { return settings_; }
    const MapStyleTables& Styles() const { return styles_; }
    const Palette& ScreenPalette() const { return palette_; }
    // Whether display changes wait for the request thread's pause.
    bool DisplayChangesWaiting() const {
        return pending_.palette || pending_.note || !pending_.colours.empty();
    }
    int NoteModeSwitch() const { return modeSwitch_; }
    std::string UsedFolder() const { return usedFolder_; }
    size_t ViewCount() const { return views_.size(); }
    // Applies the Note mode: 0, or kNoteUnknown when the value names no mode (nothing changes).
    int ApplyNoteMode();
    // Loads the palette: 0, or -1 when the file cannot be read (nothing changes).
    int LoadPalette();

    // Script names.
    HRESULT Advise(DISPPARAMS* p, VARIANT* r);
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT* r);
    HRESULT ConnectFrameCall(DISPPARAMS* p, VARIANT* r);
    HRESULT DisconnectFrameCall(DISPPARAMS* p, VARIANT* r);
    HRESULT CreateView(DISPPARAMS* p, VARIANT* r);
    HRESULT CreatePrintView(DISPPARAMS* p, VARIANT* r);
    HRESULT Reduce(DISPPARAMS* p, VARIANT* r);
    HRESULT Reload(DISPPARAMS* p, VARIANT* r);
    HRESULT PickNote(DISPPARAMS* p, VARIANT* r);
    HRESULT Refresh(DISPPARAMS* p, VARIANT* r);
    HRESULT Lock(DISPPARAMS* p, VARIANT* r);
    HRESULT OnQuitApplication(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOnLine(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOffLine(DISPPARAMS* p, VARIANT* r);
    HRESULT GetScaleMask(DISPPARAMS* p, VARIANT* r);
    HRESULT CheckCacheData(DISPPARAMS* p, VARIANT* r);
    HRESULT ConvertCacheData(DISPPARAMS* p, VARIANT* r);
    HRESULT DeleteCacheData(DISPPARAMS* p, VARIANT* r);
    HRESULT Start(DISPPARAMS* p, VARIANT* r);
    HRESULT LockCache(DISPPARAMS* p, VARIANT* r);
    HRESULT ApplySetting(DISPPARAMS* p, VARIANT* r);
    HRESULT ExistLogo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLogoInfo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCacheFolder(DISPPARAMS* p, VARIANT* r);
    HRESULT PutCacheFolder(DISPPARAMS* p, VARIANT* r);
    HRESULT GetObjectColor(DISPPARAMS* p, VARIANT* r);
    HRESULT PutObjectColor(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPalette(DISPPARAMS* p, VARIANT* r);
    HRESULT PutPalette(DISPPARAMS* p, VARIANT* r);
    HRESULT GetNote(DISPPARAMS* p, VARIANT* r);
    HRESULT PutNote(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDivision(DISPPARAMS* p, VARIANT* r);
    HRESULT PutDivision(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCenterMark(DISPPARAMS* p, VARIANT* r);
    HRESULT PutCenterMark(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLGage(DISPPARAMS* p, VARIANT* r);
    HRESULT PutLGage(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLogo(DISPPARAMS* p, VARIANT* r);
    HRESULT PutLogo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetArrow(DISPPARAMS* p, VARIANT* r);
    HRESULT PutArrow(DISPPARAMS* p, VARIANT* r);
    HRESULT GetSignal(DISPPARAMS* p, VARIANT* r);
    HRESULT PutSignal(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMagnify(DISPPARAMS* p, VARIANT* r);
    HRESULT PutMagnify(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCache(DISPPARAMS* p, VARIANT* r);
    HRESULT PutCache(DISPPARAMS* p, VARIANT* r);

    bool ConnectFrame(IDispatch* frame) override;
    bool DisconnectFrame() override;

protected:
    CMapObject();
    ~CMapObject() override;
    template <class, class>
    friend class com::Object;

private:
    // Pauses the request thread before the tables it draws with change: true when it is paused
    // (or not running), false when it did not pause in time (it is let go again, the change
    // waits for a later drain period).
    bool PauseDrawing();
    void ResumeDrawing();
    void SetObjectColour(int32_t index, ColorRef colour);
    void ReadSettings();
    void WriteSettings();
    void CheckMapFolder(const std::string& path);
    std::string DefaultFolder();
    void ForEachView(const std::function<void(IMapView*)>& f);
    void FireToSinks(const char16_t* name, std::initializer_list<com::Variant> args = {});
    void FireToFrame(const char16_t* name, std::initializer_list<com::Variant> args = {});
    // Fires a name with a continue flag by reference (preset to 1) to sinks; false when one
    // of them wrote 0.
    bool AskSinks(const char16_t* name);
    // Makes a view, keeps it among the views and hands it out through the by-reference
    // argument 0 (an object or a variant reference).
    template <class View>
    HRESULT CreateViewInto(DISPPARAMS* p);

    MapObjectParts parts_;
    WaitClock clock_ = WaitClock::System();
    MapStyleTables styles_;
    Palette palette_{};
    std::unique_ptr<CMapPictureManager> pictures_;
    std::unique_ptr<CMapPrintManager> print_;
    std::unique_ptr<CPictureBuilderAdapter> adapter_;
    std::unique_ptr<CRequestDataThread> thread_;

    uint32_t frameCookie_ = 0;
    com::DispPtr settingsItem_;
    std::vector<IMapView*> views_;
    std::map<IMapView*, size_t> viewPictures_;  // pictures of each view's screen
    SinkList sinks_;
    MapSettings settings_;
    std::string usedFolder_;
    int32_t online_ = 0;
    int modeSwitch_ = 1;
    int64_t lastInvalidation_ = 0;
    // Display changes that wait for the request thread's pause.
    struct PendingChanges {
        bool palette = false;
        bool note = false;
        std::map<int32_t, ColorRef> colours;
    } pending_;
    bool heldForRetry_ = false;  // the drain tick holds the thread paused for them
    LayerStorageList<CLayerStorage> layers_;
    LayerStorageList<CRouteLayerStorage> routeLayers_;
};

}  // namespace vlnmap

/*
 * Implements the scriptable map object, which joins a host frame, a set of map views and the
 * request thread that loads and draws map data. Script calls arrive through the dispatch table;
 * long work is posted to the thread as a request, and the On...Done callbacks pass the results on
 * to views, event sinks or the frame. Init has to build the managers and the thread before
 * anything can be requested, and Start sets the thread running. Tables read by the drawing thread
 * change between PauseDrawing and ResumeDrawing; a change that cannot get the pause waits in
 * pending_ until OnDrainTick applies it.
 */
#include "Programs/Applications/VLNMap/object/MapObject.h"

#include <algorithm>
#include <filesystem>
#include <type_traits>

#include "Programs/Applications/VLNMap/cache/CacheConvert.h"
#include "Programs/Applications/VLNMap/view/MapPrintView.h"
#include "Programs/Applications/VLNMap/view/MapView.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace vlnmap {

using core::DispArgs;
using core::SetResultI2;
using core::SetResultI4;

namespace {
constexpr int32_t M = core::kDispatchMethod;
constexpr int32_t P = core::kDispatchProperty;
constexpr char16_t kCaption[] = u"地図";
// The limit is exclusive: both places that test it refuse a CP932 length of 260 or more, so 259
// bytes is the longest accepted path.
constexpr size_t kMaxPathBytes = 260;
// Counted in UTF-16 units, unlike the two byte limits beside it.
constexpr size_t kMaxCopyrightChars = 263;
constexpr size_t kMaxLabelBytes = 255;

void Box(std::u16string_view text, uint32_t style) {
    ui::MessageBox(ui::WindowRef(), text, kCaption, style);
}

// Tells whether a stored setting should be ignored in favour of its default. VT_ERROR is included
// because automation uses it for an omitted value. A numeric 0 is not empty, so a switch stored as
// 0 really overrides the default.
bool IsEmptyValue(const VARIANT& v) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL || v.vt == VT_ERROR) return true;
    if (v.vt == VT_BSTR) return SysStringLen(v.bstrVal) == 0;
    return false;
}

// A folder is read-only by its attribute (no write bit set) or when we cannot write into it.
bool Writable(const std::string& path) {
    std::error_code ec;
    bool readOnly = false;
    // When the attribute query itself returns false, the folder is not refused; the answer then
    // rests on the write test alone.
    if (vfs::IsReadOnly(path, &readOnly, ec) && readOnly) return false;
    return vfs::CanWrite(path);
}

// Replaces from left to right in a single pass. The searched text must not be empty, since an
// empty pattern matches at every position and the loop would not end.
std::u16string ReplaceAll(std::u16string s, std::u16string_view what, std::u16string_view with) {
    size_t pos = 0;
    while ((pos = s.find(what, pos)) != std::u16string::npos) {
        s.replace(pos, what.size(), with);
        // Continues behind the inserted text, so a folder name that itself contains %s is not
        // expanded a second time.
        pos += with.size();
    }
    return s;
}

}  // namespace

// The numbers behind the rows count up from 1000 in table order and are not stored in the rows, so
// inserting or moving a row puts them out of step. The row with kDispatchEnd closes the table and
// must stay last.
const core::DispatchEntry<CMapObject>* CMapObject::GetDispatchEntries() {
    using O = CMapObject;
    static const core::DispatchEntry<O> rows[] = {
        {&O::Advise, nullptr, M, u"Advise", 2},                                 // 1000
        {&O::UnAdvise, nullptr, M, u"UnAdvise", 1},                             // 1001
        {&O::ConnectFrameCall, nullptr, M, u"ConnectFrame", 1},                 // 1002
        {&O::DisconnectFrameCall, nullptr, M, u"DisconnectFrame"},              // 1003
        {&O::CreateView, nullptr, M, u"CreateView", 1},                         // 1004
        {&O::CreatePrintView, nullptr, M, u"CreatePrintView", 1},               // 1005
        {&O::Reduce, nullptr, M, u"Reduce"},                                    // 1006
        {&O::Reload, nullptr, M, u"Reload"},                                    // 1007
        {&O::PickNote, nullptr, M, u"PickNote", 5},                             // 1008
        {&O::Refresh, nullptr, M, u"Refresh"},                                  // 1009
        {&O::Lock, nullptr, M, u"Lock", 1},                                     // 1010
        {&O::OnQuitApplication, nullptr, M, u"OnQuitApplication"},              // 1011
        {&O::OnChangedOnLine, nullptr, M, u"OnChangedOnLine"},                  // 1012
        {&O::OnChangedOffLine, nullptr, M, u"OnChangedOffLine"},                // 1013
        {&O::GetScaleMask, nullptr, M, u"GetScaleMask", 2},                     // 1014
        {&O::CheckCacheData, nullptr, M, u"CheckCacheData"},                    // 1015
        {&O::ConvertCacheData, nullptr, M, u"ConvertCacheData"},                // 1016
        {&O::DeleteCacheData, nullptr, M, u"DeleteCacheData", 1},               // 1017
        {&O::Start, nullptr, M, u"Start"},                                      // 1018
        {&O::LockCache, nullptr, M, u"LockCache", 1},                           // 1019
        {&O::ApplySetting, nullptr, M, u"ApplySetting"},                        // 1020
        {&O::ExistLogo, nullptr, M, u"ExistLogo", 4},                           // 1021
        {&O::GetLogoInfo, nullptr, M, u"GetLogoInfo", 4},                       // 1022
        {&O::GetCacheFolder, &O::PutCacheFolder, P, u"CacheFolder"},            // 1023
        {&O::GetObjectColor, &O::PutObjectColor, P, u"ObjectColor", 1},         // 1024
        {&O::GetPalette, &O::PutPalette, P, u"Palette"},                        // 1025
        {&O::GetNote, &O::PutNote, P, u"Note"},                                 // 1026
        {&O::GetDivision, &O::PutDivision, P, u"Division"},                     // 1027
        {&O::GetCenterMark, &O::PutCenterMark, P, u"CenterMark"},               // 1028
        {&O::GetLGage, &O::PutLGage, P, u"LGage"},                              // 1029
        {&O::GetLogo, &O::PutLogo, P, u"Logo"},                                 // 1030
        {&O::GetArrow, &O::PutArrow, P, u"Arrow"},                              // 1031
        {&O::GetSignal, &O::PutSignal, P, u"Signal"},                           // 1032
        {&O::GetMagnify, &O::PutMagnify, P, u"Magnify"},                        // 1033
        {&O::GetCache, &O::PutCache, P, u"Cache"},                              // 1034
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

CMapObject::CMapObject() = default;

CMapObject::~CMapObject() {
    // Views hold plain pointers to this object; they outlive it only when a caller leaked one.
    for (IMapView* v : views_) {
        // Attach is not reached through IMapView here, so both concrete view types are tried.
        // Clearing the back pointer keeps a surviving view from calling into a destroyed object.
        if (auto* view = dynamic_cast<CMapView*>(v)) view->Attach(nullptr);
        if (auto* pv = dynamic_cast<CMapPrintView*>(v)) pv->Attach(nullptr);
    }
    views_.clear();
    thread_.reset();  // stops the thread before the pictures go
    // The adapter was built with raw pointers to both managers, so it goes before them.
    adapter_.reset();
    pictures_.reset();
    print_.reset();
}

HRESULT CMapObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

// Builds the parts for normal use, a network transport and the stored loader settings, and leaves
// the other parts at their defaults for Init.
HRESULT CMapObject::FinalConstruct() {
    MapObjectParts parts;
    parts.transport = std::make_unique<CNetTransport>();
    parts.loader = ReadLoaderSettings();
    return Init(std::move(parts));
}

// Creates the managers, the adapter and the request thread, but does not start the thread; the
// script method Start does that. An existing thread_ marks the object as initialised, so a second
// call is refused with E_UNEXPECTED before anything is replaced.
HRESULT CMapObject::Init(MapObjectParts parts) {
    if (thread_) return E_UNEXPECTED;
    parts_.builder = parts.builder;
    parts_.defaultFolder = parts.defaultFolder;
    clock_ = parts.clock;
    // Both managers, and the adapter below, are given the address of the one styles_ member, which
    // ApplyNoteMode edits in place.
    pictures_ = std::make_unique<CMapPictureManager>(1920, 1200, &styles_);
    print_ = std::make_unique<CMapPrintManager>(&styles_);
    // The symbol sheet is optional: if it cannot be loaded, the managers get none and Init still
    // succeeds.
    if (auto sheet = LoadSymbolSheet(SymbolSheetPath())) {
        pictures_->SetSymbolSheet(sheet);
        print_->SetSymbolSheet(sheet);
    }
    adapter_ = std::make_unique<CPictureBuilderAdapter>(pictures_.get(), print_.get(), &styles_);
    // A builder supplied in the parts takes the place of the adapter, which is created in either
    // case.
    IPictureBuilder* builder = parts.builder ? parts.builder : adapter_.get();
    // Copied now because parts.loader is moved into the thread below, while the converter still
    // needs the host afterwards.
    const std::string host = parts.loader.host;
    FreeSpaceFunction freeSpace = parts.freeSpace;
    thread_ = std::make_unique<CRequestDataThread>(this, builder, std::move(parts.transport),
                                                   std::move(parts.loader));
    thread_->SetWaitClock(parts.clock);
    thread_->SetLogoBitmaps(ProcessLogoBitmaps());
    thread_->SetStartDelay(parts.startDelay);
    if (parts.freeSpace) thread_->SetFreeSpaceFunction(parts.freeSpace);
    // The conversion of a cache of the previous layout (request kind 11), on the request thread.
    thread_->SetCacheConverter([host, freeSpace](const std::string& folder,
                                                 const std::function<bool(int32_t)>& progress) {
        // Bridges the converter's callback interface to the progress function. It can live on the
        // stack because the conversion runs to its end inside this lambda.
        struct Sink : CCCDThreadCallBack {
            const std::function<bool(int32_t)>* progress;
            bool ProgressConvCacheData(int32_t perMille) override {
                // An empty progress function counts as consent to continue; otherwise its false
                // result is handed to the converter.
                return !*progress || (*progress)(perMille);
            }
        } sink;
        sink.progress = &progress;
        CConvertCacheData converter(host);
        converter.SetCallBack(&sink);
        if (freeSpace) converter.SetFreeSpaceFunction(freeSpace);
        return static_cast<int32_t>(converter.ConvertCacheData(folder));
    });
    // Storage 0 serves until CreateViewInto switches to the storage of a new screen view.
    UsePictureRoutes(0);
    return S_OK;
}

// ---- frame connection and settings ----

bool CMapObject::ConnectFrame(IDispatch* frame) {
    // A null frame keeps the present connection, so such a call reads the settings again from the
    // frame already connected. It fails only when there has never been one or it was disconnected.
    if (frame && frame != m_pFrame.Get()) m_pFrame = frame;
    if (!m_pFrame) return false;
    com::Variant self(static_cast<IUnknown*>(Dispatch()));
    // Passed by reference so that the frame can write its cookie into frameCookie_;
    // DisconnectFrame hands that value back to UnAdvise.
    com::Variant cookie = com::Variant::ByRef(VT_UI4, &frameCookie_);
    m_pFrame.Invoke2(u"Advise", &self, &cookie);
    // The settings must come first: LoadPalette uses the palette name and Division, and
    // ApplyNoteMode uses the note mode and the Logo, TSignal and Arrow switches.
    ReadSettings();
    LoadPalette();
    ApplyNoteMode();
    return true;
}

// Dropping settingsItem_ together with the frame turns WriteSettings into a no-op until the next
// connection. The values in settings_ stay in use. Calling this without a frame is harmless and
// also returns true.
bool CMapObject::DisconnectFrame() {
    if (m_pFrame) {
        com::Variant cookie(frameCookie_);
        m_pFrame.Invoke1(u"UnAdvise", &cookie);
    }
    m_pFrame = nullptr;
    settingsItem_ = nullptr;
    return true;
}

// Rebuilds settings_ from defaults, then overlays what the frame's Profile object returns for the
// section "Map". A missing frame, profile, section or key therefore leaves the default in place.
// The item is kept in settingsItem_, because WriteSettings puts the values back into the same
// object. It ends by choosing the cache folder, which may show message boxes.
void CMapObject::ReadSettings() {
    settings_ = MapSettings();
    settingsItem_ = nullptr;
    if (m_pFrame) {
        com::Variant profile;
        if (SUCCEEDED(m_pFrame.GetPropertyByName(u"Profile", &profile))) {
            com::DispPtr prof = com::ToDispatch(profile);
            com::Variant section(std::u16string_view(u"Map"));
            com::Variant item;
            if (prof && SUCCEEDED(prof.Invoke1(u"Read", &section, &item)))
                settingsItem_ = com::ToDispatch(item);
        }
    }
    bool haveFolder = false;
    if (settingsItem_) {
        // Fetches one key and reports success only for a non-empty value, so that the callers
        // below leave the default alone otherwise.
        auto get = [&](const char16_t* key, com::Variant* out) {
            return SUCCEEDED(settingsItem_.GetPropertyByName(key, out)) && !IsEmptyValue(*out);
        };
        com::Variant v;
        if (get(u"Palette", &v)) settings_.palette = com::ToStr(v);
        if (get(u"Note", &v)) settings_.note = com::ToStr(v);
        const std::pair<const char16_t*, int16_t*> shorts[] = {
            {u"Division", &settings_.division}, {u"CenterMark", &settings_.centerMark},
            {u"LGage", &settings_.lGage},       {u"Logo", &settings_.logo},
            {u"Arrow", &settings_.arrow},       {u"TSignal", &settings_.tSignal},
            {u"Cache", &settings_.cache},
        };
        for (const auto& [key, field] : shorts) {
            // Keeps the low 16 bits instead of rejecting larger numbers: 65535 is read as -1, and
            // 65536 as 0.
            if (get(key, &v))
                *field = static_cast<int16_t>(static_cast<uint32_t>(com::ToI4(v)) & 0xFFFF);
        }
        // cache32 mirrors cache, and PutCache has to keep the same pairing.
        settings_.cache32 = settings_.cache;
        if (get(u"Magnify", &v)) {
            const int32_t m = com::ToI4(v);
            // An invalid stored factor falls back to 1 here, whereas PutMagnify refuses it with an
            // error.
            settings_.magnify = IsValidMagnify(m) ? m : 1;
        }
        if (get(u"Copyright", &v)) {
            settings_.copyright = com::ToStr(v);
            if (settings_.copyright.size() > kMaxCopyrightChars)
                settings_.copyright.resize(kMaxCopyrightChars);
        }
        if (get(u"DataFolder", &v)) {
            const std::u16string folder = com::ToStr(v);
            // Paths are kept to the 260 bytes their CP932 form may take.
            if (text::Cp932Length(folder) < kMaxPathBytes) {
                settings_.dataFolder = text::Utf16ToUtf8(folder);
                // Stays false for a path that is too long, which then counts as if no folder had
                // been stored.
                haveFolder = true;
            }
        }
    }
    if (thread_) thread_->SetCacheEnabled(settings_.cache != 0);
    // An empty string asks for the default folder. haveFolder is needed because
    // settings_.dataFolder may hold a value that did not come from the profile.
    CheckMapFolder(haveFolder ? settings_.dataFolder : std::string());
}

// Gives the folder from the parts if one was set, otherwise one below the user's application data,
// and tries to create it. The result is empty only when the application data folder cannot be
// found; CheckMapFolder then leaves the thread's folder as it is.
std::string CMapObject::DefaultFolder() {
    std::string folder = parts_.defaultFolder;
    if (folder.empty()) {
        std::string appData;
        if (!core::GetAppDataFolder(&appData)) return {};
        folder = appData + "/Norvik Veloranet/MapCache";
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// Decides which folder the cache really uses and hands it to the thread. An empty argument makes
// the default folder the configured one. In the other fallbacks only usedFolder_ changes:
// settings_.dataFolder keeps the user's choice, so WriteSettings stores that choice and it is
// tried again at the next reading, for example when a drive is back.
void CMapObject::CheckMapFolder(const std::string& p) {
    namespace fs = std::filesystem;
    std::string use;
    std::error_code ec;
    if (p.empty()) {
        use = DefaultFolder();
        settings_.dataFolder = use;
    } else if (fs::exists(fs::path(p), ec)) {
        // A file in the folder's place cannot hold the cache either.
        if (!fs::is_directory(fs::path(p), ec) || !Writable(p)) {
            Box(u"地図フォルダが書込み禁止の為、一時的に初期設定フォルダに戻します。",
                ui::MB_ICONWARNING);
            use = DefaultFolder();
        } else {
            use = p;
        }
    } else {
        const std::u16string text =
            ReplaceAll(u"地図フォルダが存在しません。\n地図フォルダを\n'%s'\nに作成しますか？",
                       u"%s", text::Utf8ToUtf16(p));
        const int answer =
            ui::MessageBox(ui::WindowRef(), text, kCaption, ui::MB_ICONWARNING | ui::MB_YESNO);
        if (answer == ui::IDYES) {
            fs::create_directories(fs::path(p), ec);
            // Success is judged by the directory being there, because create_directories returns
            // false when it had nothing to create.
            if (fs::is_directory(fs::path(p), ec)) {
                use = p;
            } else {
                Box(u"フォルダの作成に失敗しました、一時的に初期設定フォルダに戻します。",
                    ui::MB_ICONWARNING);
                use = DefaultFolder();
            }
        } else {
            Box(u"一時的に初期設定フォルダに戻します。", ui::MB_ICONWARNING);
            use = DefaultFolder();
        }
    }
    usedFolder_ = use;
    if (thread_ && !use.empty()) {
        const int status = thread_->SetCacheFolder(use);
        // A thread that could not be paused is a different failure, so it must not produce the
        // message about a full disk.
        if (status < 0 && status != kThreadNotPaused) {
            Box(u"ハードディスクの空き容量がありません。\n地図データを保存するには不要なファイルを"
                u"削除して、\nアプリケーションを再起動をしてください。",
                ui::MB_ICONERROR);
        }
    }
}

// Copies settings_ into the item obtained by ReadSettings, then passes the item to the profile's
// Write for the section "Map". Without an item nothing happens, and without a reachable profile
// the values get no further than the item.
void CMapObject::WriteSettings() {
    if (!settingsItem_) return;
    // The keys have to match those in ReadSettings, or a value would be saved under a name that is
    // not read back. TSignal, for instance, is the stored key of the script property Signal.
    auto put = [&](const char16_t* key, com::Variant v) { settingsItem_.PutPropertyByName(key, &v); };
    put(u"Palette", com::Variant(std::u16string_view(settings_.palette)));
    put(u"Note", com::Variant(std::u16string_view(settings_.note)));
    put(u"Division", com::Variant(settings_.division));
    put(u"CenterMark", com::Variant(settings_.centerMark));
    put(u"LGage", com::Variant(settings_.lGage));
    put(u"Logo", com::Variant(settings_.logo));
    put(u"Arrow", com::Variant(settings_.arrow));
    put(u"TSignal", com::Variant(settings_.tSignal));
    put(u"Magnify", com::Variant(settings_.magnify));
    put(u"Copyright", com::Variant(std::u16string_view(settings_.copyright)));
    // The folder is held as UTF-8 in memory but exchanged with the profile as UTF-16.
    put(u"DataFolder", com::Variant(std::u16string_view(text::Utf8ToUtf16(settings_.dataFolder))));
    put(u"Cache", com::Variant(settings_.cache));
    com::Variant profile;
    if (!m_pFrame || FAILED(m_pFrame.GetPropertyByName(u"Profile", &profile))) return;
    com::DispPtr prof = com::ToDispatch(profile);
    if (!prof) return;
    com::Variant section(std::u16string_view(u"Map"));
    com::Variant item(settingsItem_.Get());
    prof.Invoke2(u"Write", &section, &item);
}

// Loads the named palette file into the screen and print palettes. It returns -1 if the name or
// file is refused, with the old colours kept, and 0 on success. It also returns 0 when the thread
// could not be paused; OnDrainTick then runs the whole method again, including the file read.
int CMapObject::LoadPalette() {
    // The palette names a file of the Palettes folder, never a path elsewhere.
    const std::u16string& name = settings_.palette;
    if (name.empty() || name.find(u'/') != std::u16string::npos || name == u"." || name == u"..")
        return -1;
    std::string root;
    if (!core::GetInstallRoot(&root)) return -1;
    const std::u16string path = text::Utf8ToUtf16(root + "/Palettes/") + name;
    std::vector<ColorRef> colours;
    int count = 0;
    // Requiring 128 entries also makes the access to entry 38 below valid. The file is read before
    // the pause, so drawing stops only for the copying.
    if (ReadPaletteFile(path, &colours, &count) != kPaletteOk || colours.size() < 128) return -1;
    // With Division on, entry 38 becomes pure red. Changing the loaded list rather than a palette
    // gives screen and print the same colour.
    if (settings_.division) colours[38] = MakeColorRef(255, 0, 0);
    // The request thread draws with the palette: it changes only while the thread is paused.
    if (!PauseDrawing()) {
        pending_.palette = true;
        return 0;
    }
    pending_.palette = false;
    // Starts from the palette in use, not from a blank one, so that entries CopyMapColours does
    // not set, such as logo colours added by the request thread, survive.
    Palette p = pictures_ ? pictures_->GetPalette() : palette_;
    CopyMapColours(colours, &p);
    palette_ = p;
    if (pictures_) pictures_->SetPalette(palette_);
    if (print_) {
        // The print manager has a palette of its own, which is updated from its own current state
        // for the same reason.
        Palette pp = print_->GetPalette();
        CopyMapColours(colours, &pp);
        print_->SetPalette(pp);
    }
    ResumeDrawing();
    return 0;
}

// Turns the note mode named in settings_.note into feature and symbol switches in styles_. An
// unknown name returns kNoteUnknown and changes nothing. A result of 0 can also mean that the
// change is waiting for OnDrainTick.
int CMapObject::ApplyNoteMode() {
    // Both ends are included, so {50, 50} names the single code 50.
    struct Range {
        int from, to;
    };
    // One row per mode. The disabled ranges are style codes for SetFeature; hidden and master
    // ranges index symbolSwitch, where hidden sets 0 and master copies the thread's flag.
    struct Mode {
        const char16_t* name;
        std::vector<Range> disabled;
        std::vector<Range> hidden;
        std::vector<Range> master;
        int modeSwitch;
    };
    static const Mode kModes[] = {
        {u"AllDisplay", {}, {}, {{0, 199}}, 1},
        {u"Address", {{48, 52}}, {{0, 199}}, {}, 0},
        {u"Road", {{32, 36}, {50, 50}, {52, 52}, {99, 99}}, {{0, 199}}, {{0, 0}, {2, 11}, {131, 162}}, 1},
        {u"Railway", {{40, 46}, {48, 51}, {102, 105}}, {{1, 199}}, {}, 0},
        {u"NoDisplay", {{47, 52}}, {{0, 199}}, {}, 0},
    };
    const Mode* mode = nullptr;
    for (const Mode& m : kModes)
        if (settings_.note == m.name) mode = &m;
    if (!mode) return kNoteUnknown;
    const SymbolFlags master =
        thread_ ? thread_->MasterSymbolFlags() : SymbolFlags{};
    // The request thread reads the style tables while it draws.
    if (!PauseDrawing()) {
        pending_.note = true;
        return 0;
    }
    pending_.note = false;
    // Turns all 128 features on first, so that codes disabled by the previous mode come back.
    for (int c = 0; c < 128; ++c) styles_.SetFeature(static_cast<uint8_t>(c), true);
    for (const Range& r : mode->disabled)
        for (int c = r.from; c <= r.to; ++c) styles_.SetFeature(static_cast<uint8_t>(c), false);
    // Hidden ranges are cleared before the master ranges are filled, since they overlap. In
    // "Road", 0 to 199 are cleared and then 0, 2 to 11 and 131 to 162 take the master flag: symbol
    // 5 follows master[5], while symbol 1 stays off. "Railway" starts at 1 and so leaves symbol 0
    // as it was.
    for (const Range& r : mode->hidden)
        for (int c = r.from; c <= r.to; ++c) styles_.symbolSwitch[static_cast<size_t>(c)] = 0;
    for (const Range& r : mode->master)
        for (int c = r.from; c <= r.to; ++c)
            styles_.symbolSwitch[static_cast<size_t>(c)] = master[static_cast<size_t>(c)] ? 1 : 0;
    modeSwitch_ = mode->modeSwitch;
    // The Logo, TSignal and Arrow settings reach the style tables only here, so a changed property
    // has no effect on drawing until this method runs again.
    styles_.display.logos = settings_.logo != 0;
    styles_.display.fixedSymbols = settings_.tSignal != 0;
    styles_.display.variantSymbols = settings_.arrow != 0;
    ResumeDrawing();
    return 0;
}

// Returns true when the caller may change the drawing tables, and each true result must be
// followed by ResumeDrawing. Without a running thread there is nothing to pause, and during
// OnDrainTick the pause is already held. On false the caller must leave the tables alone and
// record the change in pending_.
bool CMapObject::PauseDrawing() {
    if (!thread_ || !thread_->Running() || heldForRetry_) return true;
    if (thread_->Lock(true)) return true;
    // Not paused in time: the thread may be drawing with the tables right now.
    thread_->Lock(false);
    return false;
}

// Does nothing while heldForRetry_ is set. Otherwise the first change applied by OnDrainTick would
// let the thread go on drawing while the next one is still being written.
void CMapObject::ResumeDrawing() {
    if (thread_ && thread_->Running() && !heldForRetry_) thread_->Lock(false);
}

// Applies changes that found the thread busy. It is meant to be called repeatedly: as long as
// AskPause reports no pause it returns and keeps everything in pending_. Once paused, it applies
// all waiting changes under one pause, releases the thread and has the pictures rebuilt.
void CMapObject::OnDrainTick() {
    if (!pending_.palette && !pending_.note && pending_.colours.empty()) return;
    // Asks for the pause without waiting on this thread; a later period finds it paused.
    if (thread_ && thread_->Running() && !thread_->AskPause()) return;
    heldForRetry_ = true;
    const bool palette = pending_.palette, note = pending_.note;
    pending_.palette = pending_.note = false;
    // The palette comes before the single colours, because loading the file afterwards would
    // overwrite a colour set by script.
    if (palette) LoadPalette();
    if (note) ApplyNoteMode();
    // Moves the waiting colours out before applying them, so that pending_ is empty while
    // SetObjectColour runs.
    const std::map<int32_t, ColorRef> colours = std::move(pending_.colours);
    pending_.colours.clear();
    for (const auto& [index, colour] : colours) SetObjectColour(index, colour);
    // Has to be cleared before ResumeDrawing, which would otherwise skip the unlock and leave the
    // thread paused.
    heldForRetry_ = false;
    ResumeDrawing();
    // Pictures built while the change waited show the old tables.
    QueueReload();
    InvalidateViews();
}

// ---- views ----

void CMapObject::UsePictureRoutes(int32_t number) {
    // Hands the same storage object to the request thread and the picture manager, so both work
    // with one set of routes.
    com::Ptr<CRouteLayerStorage> storage = routeLayers_.Get(number);
    if (thread_) thread_->SetRouteStorage(storage);
    if (pictures_) pictures_->SetRouteStorage(com::Ptr<IRouteLayerStorage>(storage.Get()));
}

void CMapObject::ForEachView(const std::function<void(IMapView*)>& f) {
    // A view may go away during a call: walk a copy and skip views removed meanwhile.
    const std::vector<IMapView*> copy = views_;
    for (IMapView* v : copy) {
        if (std::find(views_.begin(), views_.end(), v) == views_.end()) continue;
        // views_ holds plain pointers, so a reference is taken for the duration of the call; a
        // view released by its own callback then lives until the call returns.
        com::Ptr<IMapView> view = com::QueryAs<IMapView>(v);
        if (view) f(view.Get());
    }
}

void CMapObject::InvalidateViews() {
    ForEachView([](IMapView* v) { v->Invalidate(); });
}

void CMapObject::QueueReload() {
    if (thread_) thread_->PostRequest(std::make_unique<CReqSimple>(kReqReload));
}

// The picture count goes as well, or a view that no longer exists would still be added to the
// total in ViewNeedsPictures.
void CMapObject::RemoveView(IMapView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    viewPictures_.erase(view);
}

// Replaces the view's earlier figure and asks for room for the sum over all views. With two views
// needing 12 and 20 pictures, room for 32 is requested; if the first later reports 6, the request
// is for 26.
void CMapObject::ViewNeedsPictures(IMapView* view, size_t pictures) {
    viewPictures_[view] = pictures;
    size_t total = 0;
    for (const auto& [v, n] : viewPictures_) total += n;
    if (pictures_) pictures_->EnsureRoomFor(total);
}

// ---- events ----

void CMapObject::FireToSinks(const char16_t* name, std::initializer_list<com::Variant> args) {
    sinks_.Fire(name, args);
}

void CMapObject::FireToFrame(const char16_t* name, std::initializer_list<com::Variant> args) {
    if (!m_pFrame) return;
    // Callers list the arguments in the order of the event's signature, but an automation call
    // stores the last argument first. {status, flags} is therefore sent as flags, status.
    std::vector<com::Variant> reversed(std::rbegin(args), std::rend(args));
    m_pFrame.InvokeN(name, reversed.data(), static_cast<int>(reversed.size()));
}

// Asks the sinks one after another whether to continue. Each gets a fresh 1 by reference, so a
// sink that does not touch it agrees. The first one to set 0 ends the round with false, and later
// sinks are not asked.
bool CMapObject::AskSinks(const char16_t* name) {
    for (const com::DispPtr& sink : sinks_.Snapshot()) {
        int32_t cont = 1;
        com::Variant ref = com::Variant::ByRef(VT_I4, &cont);
        sink.Invoke1(name, &ref);
        if (cont == 0) return false;
    }
    return true;
}

// ---- request thread results ----

void CMapObject::OnPictureDone(const MapPictureKey& key, int32_t status) {
    ForEachView([&](IMapView* v) { v->OnCompleteMap(key, status); });
}
void CMapObject::OnPrintPictureDone(int32_t x, int32_t y, int32_t scaleId, int32_t status) {
    ForEachView([&](IMapView* v) { v->OnCompletePrintMap(x, y, scaleId, status); });
}
void CMapObject::OnLandNameDone(int32_t longitude, int32_t latitude) {
    if (!thread_) return;
    // The callback carries only the position; the answer itself is read from the thread's table.
    // Anything but a final answer is dropped, so views are not given a provisional name.
    const names::LandNameAnswer a = thread_->LandNames().LookUpLandName(longitude, latitude);
    if (a.status != names::kLandNameFinal) return;
    const std::u16string t1 = text::FromCp932(a.prefecture);
    const std::u16string t2 = text::FromCp932(a.name);
    ForEachView([&](IMapView* v) { v->OnCompleteLandName(longitude, latitude, t1, t2); });
}
void CMapObject::OnScaleMaskDone(int32_t longitude, int32_t latitude) {
    if (!thread_) return;
    const ScaleMaskAnswer a = thread_->ScaleMasks().LookupScaleMask(longitude, latitude);
    // An answer that is not loaded is dropped, so the views do not take its mask for a real one.
    if (!a.loaded) return;
    ForEachView([&](IMapView* v) {
        v->OnCompleteScaleMask(longitude, latitude, static_cast<int32_t>(a.mask));
    });
}
bool CMapObject::OnReduceProgress() { return AskSinks(u"OnProgressReduce"); }
void CMapObject::OnReduceComplete() { FireToSinks(u"OnCompleteReduce"); }
void CMapObject::OnViewsReset() {
    ForEachView([](IMapView* v) { v->Reset(); });
    InvalidateViews();
}
void CMapObject::OnUpdateInfoDone() {
    if (thread_) {
        const names::MapDataInfoState info = thread_->MapDataInfo();
        if (!info.copyright.empty()) {
            settings_.copyright = text::FromCp932(info.copyright);
            if (settings_.copyright.size() > kMaxCopyrightChars)
                settings_.copyright.resize(kMaxCopyrightChars);
        }
    }
    WriteSettings();
    FireToSinks(u"OnUpdateInfo");
}
void CMapObject::OnLogoTableDone(int32_t status) {
    // The request thread has put the table's colours into the screen palette; the print
    // palette (drawn on this thread) and our copy take them here.
    const std::vector<ColorRef> logos = thread_ ? thread_->LogoColours() : std::vector<ColorRef>();
    // Colours are copied only for status 0 with a non-empty table, but the frame is told the
    // status in either case.
    if (status == 0 && !logos.empty()) {
        CopyLogoColours(logos.data(), logos.size(), &palette_);
        if (print_) {
            Palette pp = print_->GetPalette();
            CopyLogoColours(logos.data(), logos.size(), &pp);
            print_->SetPalette(pp);
        }
    }
    FireToFrame(u"OnGetLogoTable", {com::Variant(status)});
}
// The label itself is not passed on; the views only learn that an answer has arrived.
void CMapObject::OnLabelAnswer(const std::array<int32_t, 5>&, const std::string&) {
    ForEachView([](IMapView* v) { v->OnCompletePickNote(); });
}
void CMapObject::OnWriteError() { FireToSinks(u"OnWriteError"); }
void CMapObject::OnLastChance() { FireToSinks(u"OnLastChance"); }
void CMapObject::OnBeforeOverflow() { FireToSinks(u"OnBeforeOverflow"); }
void CMapObject::OnNotEnoughSpace() { FireToSinks(u"OnNotEnoughSpace"); }
void CMapObject::OnCheckCacheDataDone(int32_t status, uint32_t flags) {
    FireToFrame(u"OnCompleteCheckCacheData", {com::Variant(status), com::Variant(flags)});
}
// Returns false when the frame sets the by-reference value to 0, which asks for the conversion to
// stop. Without a frame the conversion simply goes on.
bool CMapObject::OnConvertProgress(int32_t permille) {
    if (!m_pFrame) return true;
    int32_t cont = 1;
    com::Variant ref = com::Variant::ByRef(VT_I4, &cont);
    com::Variant progress(permille);
    m_pFrame.Invoke2(u"OnProgressConvCacheData", &ref, &progress);
    return cont != 0;
}
void CMapObject::OnConvertDone(int32_t status) {
    FireToFrame(u"OnCompleteConvCacheData", {com::Variant(status)});
}
void CMapObject::OnLogoAnswer(bool) {}
void CMapObject::OnLogoInfoDone(int32_t status, IDispatch* container) {
    FireToSinks(u"OnCompleteGetLogoInfo", {com::Variant(status), com::Variant(container)});
}

// ---- script names ----

HRESULT CMapObject::Advise(DISPPARAMS* p, VARIANT*) {
    return AdviseSink(&sinks_, DispArgs(p));
}

HRESULT CMapObject::UnAdvise(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    return sinks_.Remove(a.ULong(0)) ? S_OK : E_FAIL;
}

HRESULT CMapObject::ConnectFrameCall(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    return ConnectFrame(a.Obj(0).Get()) ? S_OK : E_FAIL;
}

HRESULT CMapObject::DisconnectFrameCall(DISPPARAMS*, VARIANT*) {
    DisconnectFrame();
    return S_OK;
}

// Creates a view, connects it to this object and stores its dispatch pointer in the caller's
// by-reference argument. That argument may be an object variable or a variant.
template <class View>
HRESULT CMapObject::CreateViewInto(DISPPARAMS* p) {
    VARIANT* out = DispArgs(p).RawMutable(0);
    if (!(out->vt & VT_BYREF) || !out->byref) return E_INVALIDARG;
    com::Ptr<View> view = com::Make<View>();
    if (!view) return E_OUTOFMEMORY;
    view->Attach(this);
    // Only the screen view has a route storage id. Creating one switches the thread and the
    // picture manager to that view's storage, so the newest screen view decides which routes are
    // used.
    if constexpr (std::is_same_v<View, CMapView>) UsePictureRoutes(view->RouteStorageId());
    // No reference is counted here, so the view must be taken out through RemoveView before it is
    // gone.
    views_.push_back(static_cast<IMapView*>(view.Get()));
    const VARTYPE base = static_cast<VARTYPE>(out->vt & ~VT_BYREF);
    if (base == VT_DISPATCH) {
        // The variable may already hold an object, whose reference has to be released before the
        // pointer is overwritten.
        if (*out->ppdispVal) (*out->ppdispVal)->Release();
        *out->ppdispVal = view->Dispatch();
        // This reference belongs to the caller. Without it the view would be destroyed when the
        // local pointer goes out of scope.
        view->Dispatch()->AddRef();
    } else if (base == VT_VARIANT) {
        // The temporary variant holds a reference, and Detach hands it over to the caller's
        // variant instead of releasing it.
        com::Variant(view->Dispatch()).Detach(out->pvarVal);
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CMapObject::CreateView(DISPPARAMS* p, VARIANT*) { return CreateViewInto<CMapView>(p); }

HRESULT CMapObject::CreatePrintView(DISPPARAMS* p, VARIANT*) {
    return CreateViewInto<CMapPrintView>(p);
}

// Only queues the work. Progress and the end are reported later through OnReduceProgress and
// OnReduceComplete.
HRESULT CMapObject::Reduce(DISPPARAMS*, VARIANT*) {
    if (thread_) thread_->PostRequest(std::make_unique<CReqSimple>(kReqReduceCache));
    return S_OK;
}

HRESULT CMapObject::Reload(DISPPARAMS*, VARIANT*) {
    QueueReload();
    return S_OK;
}

HRESULT CMapObject::PickNote(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    std::string label;
    if (thread_) {
        label = thread_->PickNote({a.Long(0), a.Long(1), a.Long(2),
                                   a.Long(3), a.Long(4)});
    }
    std::string clean;
    // Removing single bytes is correct in CP932, because the second byte of a two-byte character
    // is never CR or LF.
    for (char c : label)
        if (c != '\r' && c != '\n') clean.push_back(c);
    // A plain cut at 255 bytes could split a two-byte character, hence the CP932 function.
    if (clean.size() > kMaxLabelBytes) clean = text::TruncateCp932(clean, kMaxLabelBytes);
    return core::SetResultStr(r, text::FromCp932(clean));
}

HRESULT CMapObject::Refresh(DISPPARAMS*, VARIANT*) {
    InvalidateViews();
    return S_OK;
}

// Any non-zero argument locks, including the -1 that scripts use for true. Without a running
// thread there is nothing to hold, and the result is 1.
HRESULT CMapObject::Lock(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    const bool lock = ArgI2(a.Raw(0)) != 0;
    int result = 1;
    if (thread_ && thread_->Running()) result = thread_->Lock(lock);
    return SetResultI4(r, result);
}

HRESULT CMapObject::OnQuitApplication(DISPPARAMS*, VARIANT*) {
    if (thread_) thread_->Stop();
    return S_OK;
}

HRESULT CMapObject::OnChangedOnLine(DISPPARAMS*, VARIANT*) {
    // Stays 0 if the frame, its NetConnect object or the property is missing, so the views are
    // then set as for a slow connection.
    int32_t broadband = 0;
    if (m_pFrame) {
        com::Variant net;
        if (SUCCEEDED(m_pFrame.GetPropertyByName(u"NetConnect", &net))) {
            com::DispPtr conn = com::ToDispatch(net);
            com::Variant bb;
            if (conn && SUCCEEDED(conn.GetPropertyByName(u"bBroadBand", &bb)))
                broadband = com::ToI4(bb);
        }
    }
    ForEachView([&](IMapView* v) { v->SetDrawFlag(broadband); });
    online_ = 1;
    if (thread_) {
        // Set before the requests are posted, so that none of them is taken up while the thread
        // still counts as off line.
        thread_->SetOnLine(true);
        thread_->PostRequest(std::make_unique<CReqSimple>(kReqGetUpdateInfo));
        thread_->PostRequest(std::make_unique<CReqSimple>(kReqGetLogoTableInfo));
        thread_->PostRequest(std::make_unique<CReqSimple>(kReqReload));
    }
    return S_OK;
}

HRESULT CMapObject::OnChangedOffLine(DISPPARAMS*, VARIANT*) {
    online_ = 0;
    if (thread_) thread_->SetOnLine(false);
    return S_OK;
}

HRESULT CMapObject::GetScaleMask(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    // This is the result if there is no thread. OnScaleMaskDone later informs the views when a
    // mask has been loaded.
    uint32_t mask = kMaskUnknown;
    if (thread_) mask = thread_->GetScaleMask(a.Long(0), a.Long(1));
    return SetResultI4(r, static_cast<int32_t>(mask));
}

HRESULT CMapObject::CheckCacheData(DISPPARAMS*, VARIANT*) {
    if (thread_) thread_->PostRequest(std::make_unique<CReqCheckCacheData>());
    return S_OK;
}

HRESULT CMapObject::ConvertCacheData(DISPPARAMS*, VARIANT*) {
    if (thread_) thread_->PostRequest(std::make_unique<CReqSimple>(kReqConvCacheData));
    return S_OK;
}

HRESULT CMapObject::DeleteCacheData(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    if (thread_) thread_->PostRequest(std::make_unique<CReqDeleteCacheData>(a.Long(0)));
    return S_OK;
}

// Calling it again while the thread runs has no effect and still succeeds; only a missing thread
// is an error.
HRESULT CMapObject::Start(DISPPARAMS*, VARIANT*) {
    if (!thread_) return E_FAIL;
    if (!thread_->Running()) thread_->Start();
    return S_OK;
}

HRESULT CMapObject::LockCache(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    const bool lock = ArgI2(a.Raw(0)) != 0;
    int status = kCacheOk;
    if (thread_) {
        status = thread_->LockCache(lock);
        thread_->SetCacheEnabled(!lock);
    }
    // The result pointer is null when the script ignores the return value.
    if (r) SetResultI4(r, status);
    return S_OK;
}

// Makes stored property values take effect, since setters such as those for Palette, Note,
// Division and Logo only record them. The tables are changed before the reload is queued, so that
// the new pictures use them. If a change has to wait, OnDrainTick queues another reload.
HRESULT CMapObject::ApplySetting(DISPPARAMS*, VARIANT*) {
    LoadPalette();
    ApplyNoteMode();
    QueueReload();
    WriteSettings();
    return S_OK;
}

HRESULT CMapObject::ExistLogo(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    bool near = false;
    if (thread_)
        near = thread_->ExistLogo(
            {a.Long(0), a.Long(1), a.Long(2), a.Long(3)});
    // -1 is the automation value for true.
    return SetResultI2(r, near ? -1 : 0);
}

HRESULT CMapObject::GetLogoInfo(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    if (thread_)
        thread_->PostGetLogoInfo(
            {a.Long(0), a.Long(1), a.Long(2), a.Long(3)});
    return S_OK;
}

// Reports the folder the thread is using, which differs from settings_.dataFolder after
// CheckMapFolder has fallen back to the default.
HRESULT CMapObject::GetCacheFolder(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, text::Utf8ToUtf16(thread_ ? thread_->CacheFolder() : ""));
}

// Unlike CheckMapFolder, this shows no message and does not fall back: each refusal is E_FAIL, and
// the settings keep their old folder. The new folder is recorded only after the thread has
// accepted it, and reaches the profile with the next WriteSettings.
HRESULT CMapObject::PutCacheFolder(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    const std::u16string folder = com::ToStr(*a.PutValue());
    if (!thread_ || folder.empty() || text::Cp932Length(folder) >= kMaxPathBytes) return E_FAIL;
    const std::string path = text::Utf16ToUtf8(folder);
    // A file in the folder's place cannot hold the cache.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec)) return E_FAIL;
    const int status = thread_->SetCacheFolder(path);
    if (status < 0) return E_FAIL;
    settings_.dataFolder = path;
    usedFolder_ = path;
    return S_OK;
}

HRESULT CMapObject::GetObjectColor(DISPPARAMS* p, VARIANT* r) {
    const DispArgs a(p);
    const int32_t i = a.Long(0);
    if (i < 0 || i >= kPaletteSize) return E_INVALIDARG;
    // Reads this object's own copy, so a colour still waiting in pending_ is not visible yet.
    return SetResultI4(r, static_cast<int32_t>(palette_[static_cast<size_t>(i)]));
}

HRESULT CMapObject::PutObjectColor(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    // The setter receives (index, colour): the value is rgvarg[0], the index the first argument.
    const int32_t i = a.Long(0);
    const int32_t colour = com::ToI4(*a.PutValue());
    if (i < 0 || i >= kPaletteSize) return E_INVALIDARG;
    // Drops the top byte and keeps the three colour bytes, so 0xFF0000FF becomes 0x0000FF, which
    // is red in this format.
    SetObjectColour(i, static_cast<ColorRef>(colour) & 0xFFFFFF);
    return S_OK;
}

// Changes one entry of the screen palette; the print palette is not touched. The index is used
// unchecked, so callers must have tested it against kPaletteSize, as PutObjectColor does before a
// colour can be stored in pending_.
void CMapObject::SetObjectColour(int32_t index, ColorRef colour) {
    if (!PauseDrawing()) {
        // Keyed by index, so of several changes to one entry made during the wait only the last is
        // applied.
        pending_.colours[index] = colour;
        return;
    }
    // The screen palette as the request thread holds it: the logo colours included.
    if (pictures_) palette_ = pictures_->GetPalette();
    palette_[static_cast<size_t>(index)] = colour;
    if (pictures_) pictures_->SetPalette(palette_);
    ResumeDrawing();
}

HRESULT CMapObject::GetPalette(DISPPARAMS*, VARIANT* r) { return core::SetResultStr(r, settings_.palette); }
HRESULT CMapObject::PutPalette(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    // Only the name is stored; the file is read and checked by LoadPalette when ApplySetting runs.
    settings_.palette = com::ToStr(*a.PutValue());
    return S_OK;
}
HRESULT CMapObject::GetNote(DISPPARAMS*, VARIANT* r) { return core::SetResultStr(r, settings_.note); }
HRESULT CMapObject::PutNote(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    // An unknown mode name is accepted here and first noticed in ApplyNoteMode, which then leaves
    // the switches unchanged.
    settings_.note = com::ToStr(*a.PutValue());
    return S_OK;
}

HRESULT CMapObject::GetDivision(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, settings_.division); }
HRESULT CMapObject::PutDivision(DISPPARAMS* p, VARIANT*) { return PutShortValue(p, &settings_.division); }
HRESULT CMapObject::GetCenterMark(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, settings_.centerMark); }
HRESULT CMapObject::PutCenterMark(DISPPARAMS* p, VARIANT*) { return PutShortValue(p, &settings_.centerMark); }
HRESULT CMapObject::GetLGage(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, settings_.lGage); }
HRESULT CMapObject::PutLGage(DISPPARAMS* p, VARIANT*) { return PutShortValue(p, &settings_.lGage); }
HRESULT CMapObject::GetLogo(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, settings_.logo); }
HRESULT CMapObject::PutLogo(DISPPARAMS* p, VARIANT*) { return PutShortValue(p, &settings_.logo); }
HRESULT CMapObject::GetArrow(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, settings_.arrow); }
HRESULT CMapObject::PutArrow(DISPPARAMS* p, VARIANT*) { return PutShortValue(p, &settings_.arrow); }
HRESULT CMapObject::GetSignal(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, settings_.tSignal); }
HRESULT CMapObject::PutSignal(DISPPARAMS* p, VARIANT*) { return PutShortValue(p, &settings_.tSignal); }
HRESULT CMapObject::GetMagnify(DISPPARAMS*, VARIANT* r) { return SetResultI4(r, settings_.magnify); }
HRESULT CMapObject::PutMagnify(DISPPARAMS* p, VARIANT*) {
    const DispArgs a(p);
    const int32_t m = com::ToI4(*a.PutValue());
    // Views divide by the Magnify and scale pictures by it: only 1 and 2 are taken.
    if (!IsValidMagnify(m)) return E_INVALIDARG;
    settings_.magnify = m;
    return S_OK;
}
HRESULT CMapObject::GetCache(DISPPARAMS*, VARIANT* r) { return SetResultI2(r, settings_.cache); }
HRESULT CMapObject::PutCache(DISPPARAMS* p, VARIANT*) {
    HRESULT hr = PutShortValue(p, &settings_.cache);
    // The mirror and the thread are set from the field's current value whatever PutShortValue
    // returned; its result goes back to the script.
    settings_.cache32 = settings_.cache;
    if (thread_) thread_->SetCacheEnabled(settings_.cache != 0);
    return hr;
}

}  // namespace vlnmap
